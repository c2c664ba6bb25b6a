// The stack of saved screen rectangles that pop-ups restore when they close, the layers
// that can draw the screen again at another size, and the cursor stack.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int MAX_SAVED_REGIONS = 15;
inline constexpr int MAX_CURSOR_STATES = 32;
inline constexpr int MAX_LAYERS = MAX_SAVED_REGIONS + 1;

// The rectangle as it lies on the screen: cut at the screen's edges when it was saved.
struct SavedRegion {
    int row;
    int column;
    int rows;
    int columns;
    uint8_t* cells;  // rows × columns × 2 bytes: character, attribute
};

struct CursorState {
    uint16_t row;
    uint16_t column;
    uint16_t startLine;
    uint16_t endLine;
    uint16_t width;
    uint16_t attribute;  // 0xFFFF = hidden
};

// Saves the rectangle's cells as the new top region. Ends the program with exit code 4
// when the buffer can't be had.
void openRegion(int row, int column, int rows, int columns);
// Writes the top region back and drops it; "\nremenu error\n" when none is open. The
// cells go back as far as the screen now reaches: a region saved before the screen
// shrank is cut at its new edges.
void closeRegion();
// Number of regions open (for tests and the end of the session).
int openRegionCount();

// ---- layers ---------------------------------------------------------------------------
//
// What is on the screen, bottom to top: the base layout, then each pop-up open over it,
// each with the function that draws it. When the screen changes size, redrawLayers draws
// every layer again from the bottom up at the new size, each saving what then lies
// beneath it, so that closing a pop-up gives back the new layout, never cells of the old
// size.

// Draws a layer at the screen's present size. A pop-up's draw opens the regions it covers
// (drawBox, openRegion) and draws into them; the base layer opens none.
using LayerDraw = void (*)(const void* context);

// Copies size bytes of context, registers the layer and draws it. A layer that opened
// regions ends when the last of them is closed (closeRegion or closeLayer); one that
// opened none lasts until closeLayer. Ends the program with exit code 4 when the copy's
// memory can't be had.
void openLayer(LayerDraw draw, const void* context, size_t size);
// Closes the top layer's regions, giving back what lay beneath, and drops the layer.
void closeLayer();
// After a change of the screen's size: drops the regions of every layer unwritten and
// draws each layer again, bottom first. Regions below the bottom layer (the user's screen
// saved at start-up) are kept.
void redrawLayers();
int openLayerCount();

int pushCursorState();
int popCursorState();
void hideCursor();
void showCursor();

// Drops every region, layer and cursor state (tests).
void resetScreenStacks();
