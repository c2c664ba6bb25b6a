// The pop-up kit: one typed way to open a modal window over the list, as a layer that a
// change of the screen's size draws again (screen/region.h), and how a pop-up reads its
// keys: a resize draws the screen again and the pop-up goes on waiting, and a notch of the
// mouse wheel is no key to a pop-up.
#pragma once

#include <type_traits>

#include "input/keys.h"
#include "screen/box.h"
#include "screen/region.h"

// Windows are laid out for a screen of this size and placed for the screen as it is.
inline constexpr int LAYOUT_ROWS = 25;
inline constexpr int LAYOUT_COLUMNS = 80;

// Where a window stands on the screen: its top left corner, frame included.
struct WindowPlace {
    int row;
    int column;
};

// The top left of a window of height × width (frame included) that stands at (row, column)
// on a screen of LAYOUT_ROWS × LAYOUT_COLUMNS, placed for the screen as it is now: there it
// stays where it is; elsewhere it keeps its place against the screen's centre (moved by
// (columns − 80) / 2 and (rows − 25) / 2, rounded towards 0), and is moved inward as far as
// it must to lie on the screen. A window larger than the screen starts at its top or left
// edge and is cut at the other (drawBox cuts it). Every window over the list is placed so.
WindowPlace placeWindow(int row, int column, int height, int width);
// drawBox of a window placed by placeWindow; returns where the box was drawn, its top left
// the placed one.
BoxPlace drawWindowBox(TextAttr attribute, int row, int column, int height, int width);

// A notch of the mouse wheel, which pop-ups pass over.
bool isWheelKey(KeyCode key);

// Reads through getKeyHook until a key that a pop-up acts on arrives, and returns it.
KeyCode readPopupKey();
// Does not wait: when a key is pending, reads it and returns it if a pop-up acts on it;
// 0 when nothing was pending or what was read was a resize or a wheel notch.
KeyCode pollPopupKey();

// A window's draw function and its context, copied as they are into the layer: the
// context's bytes are all the draw may rely on, so it must be trivially copyable (no
// pointer into a stack frame that ends before the window closes, no owner of memory).
template <typename Context>
struct PopupWindow {
    void (*draw)(const Context& context);
    Context context;
};

// Opens the window as a new layer and draws it; it ends with the last region its draw
// opened (closeRegion), or with closeLayer.
template <typename Context>
void openPopup(void (*draw)(const Context& context), const Context& context) {
    static_assert(std::is_trivially_copyable_v<Context>,
                  "a pop-up's context is copied as bytes into its layer");
    const PopupWindow<Context> window{draw, context};
    openLayer(
        [](const void* bytes) {
            const auto& copy = *static_cast<const PopupWindow<Context>*>(bytes);
            copy.draw(copy.context);
        },
        &window, sizeof window);
}

// Opens the window, hides the cursor and waits for a key a pop-up acts on; the window is
// closed then, and the key returned.
template <typename Context>
KeyCode showPopup(void (*draw)(const Context& context), const Context& context) {
    openPopup(draw, context);
    hideCursor();
    KeyCode key = readPopupKey();
    closeRegion();
    return key;
}
