// The pop-up kit: one typed way to open a modal window over the list, as a layer that a
// change of the screen's size draws again (screen/region.h), and how a pop-up reads its
// keys: a resize draws the screen again and the pop-up goes on waiting, and a notch of the
// mouse wheel is no key to a pop-up.
#pragma once

#include <type_traits>

#include "input/keys.h"
#include "screen/region.h"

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
