// The saved-region stack that pop-ups restore when they close, the layers that draw the
// screen again after a change of size, and the cursor stack.
#include "screen/region.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "screen/screen.h"

namespace {

std::array<SavedRegion, MAX_SAVED_REGIONS> regions{};
int regionTop = -1;
// Opens refused because the stack was full; their closes are no-ops, so pairs still match.
int refusedRegions = 0;

struct Layer {
    LayerDraw draw;
    void* context;     // the caller's bytes, copied
    int regionsBelow;  // regions open when the layer was last drawn
    bool ownsRegions;  // its draw opened regions: it ends with the last of them
};
std::array<Layer, MAX_LAYERS> layers{};
int layerCount = 0;

std::array<CursorState, MAX_CURSOR_STATES> cursorStates{};
int cursorTop = -1;
int refusedCursorStates = 0;

constexpr uint16_t CURSOR_VISIBLE_ATTR = 0x0E;

}  // namespace

void openRegion(int row, int column, int rows, int columns) {
    int screenRows = 0;
    int screenColumns = 0;
    getScreenSize(&screenRows, &screenColumns, nullptr);
    if (regionTop + 1 >= MAX_SAVED_REGIONS) {
        ++refusedRegions;
        return;
    }
    // Only the part on the screen is saved: cells outside it are neither read nor
    // written back, and the stored bytes then always fit.
    long long top = std::max<long long>(row, 0);
    long long left = std::max<long long>(column, 0);
    long long bottom = std::min<long long>(static_cast<long long>(row) + rows, screenRows);
    long long right = std::min<long long>(static_cast<long long>(column) + columns, screenColumns);
    if (bottom <= top || right <= left) top = left = bottom = right = 0;

    SavedRegion& region = regions[regionTop + 1];
    region.row = static_cast<int>(top);
    region.column = static_cast<int>(left);
    region.rows = static_cast<int>(bottom - top);
    region.columns = static_cast<int>(right - left);
    size_t bytes = static_cast<size_t>(region.rows) * region.columns * 2;
    region.cells = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
    if (region.cells == nullptr) std::exit(4);
    ++regionTop;
    for (int i = 0; i < region.rows; ++i) {
        platform::videoReadCells(region.row + i, region.column,
                                 region.cells + static_cast<size_t>(i) * region.columns * 2,
                                 region.columns);
    }
}

namespace {

// Drops the top region without writing it back; false when none is open.
bool dropTopRegion() {
    if (refusedRegions > 0) {
        --refusedRegions;
        return true;
    }
    if (regionTop < 0) return false;
    std::free(regions[regionTop].cells);
    regions[regionTop].cells = nullptr;
    --regionTop;
    return true;
}

// Writes the top region back, cut at the screen as it is now, and drops it.
bool closeTopRegion() {
    if (refusedRegions == 0 && regionTop >= 0) {
        const SavedRegion& region = regions[regionTop];
        int screenRows = 0;
        int screenColumns = 0;
        getScreenSize(&screenRows, &screenColumns, nullptr);
        int rows = std::min(region.rows, screenRows - region.row);
        int columns = std::min(region.columns, screenColumns - region.column);
        for (int i = 0; i < rows && columns > 0; ++i) {
            platform::videoWriteCells(region.row + i, region.column,
                                      region.cells + static_cast<size_t>(i) * region.columns * 2,
                                      columns);
        }
    }
    return dropTopRegion();
}

// A pop-up's layer lasts as long as the regions it opened.
void endClosedLayers() {
    while (layerCount > 0) {
        Layer& top = layers[layerCount - 1];
        if (!top.ownsRegions || openRegionCount() > top.regionsBelow) return;
        std::free(top.context);
        top = Layer{};
        --layerCount;
    }
}

void drawLayer(Layer& layer) {
    layer.regionsBelow = openRegionCount();
    layer.draw(layer.context);
    layer.ownsRegions = openRegionCount() > layer.regionsBelow;
}

}  // namespace

void closeRegion() {
    if (!closeTopRegion()) {
        std::fputs("\nremenu error\n", stdout);
        std::fflush(stdout);
        return;
    }
    endClosedLayers();
}

int openRegionCount() {
    return regionTop + 1 + refusedRegions;
}

void openLayer(LayerDraw draw, const void* context, size_t size) {
    if (draw == nullptr) return;
    void* copy = std::malloc(std::max<size_t>(size, 1));
    if (copy == nullptr) std::exit(4);
    if (size > 0) std::memcpy(copy, context, size);
    Layer layer{draw, copy, 0, false};
    // Past the capacity a layer is drawn once and not kept; no caller nests that deep.
    if (layerCount == MAX_LAYERS) {
        drawLayer(layer);
        std::free(copy);
        return;
    }
    layers[layerCount] = layer;
    ++layerCount;
    drawLayer(layers[layerCount - 1]);
}

void closeLayer() {
    if (layerCount == 0) return;
    Layer& top = layers[layerCount - 1];
    while (openRegionCount() > top.regionsBelow && closeTopRegion()) {
    }
    std::free(top.context);
    top = Layer{};
    --layerCount;
}

void redrawLayers() {
    if (layerCount == 0) return;
    while (openRegionCount() > layers[0].regionsBelow && dropTopRegion()) {
    }
    for (int i = 0; i < layerCount; ++i) drawLayer(layers[i]);
}

int openLayerCount() {
    return layerCount;
}

int pushCursorState() {
    if (cursorTop + 1 >= MAX_CURSOR_STATES) {
        ++refusedCursorStates;
        return 0;
    }
    CursorState& state = cursorStates[++cursorTop];
    int row = 0;
    int column = 0;
    platform::videoGetCursorPos(row, column);
    platform::CursorShape shape;
    platform::videoGetCursorShape(shape);
    state.row = static_cast<uint16_t>(row);
    state.column = static_cast<uint16_t>(column);
    state.startLine = shape.startLine;
    state.endLine = shape.endLine;
    state.width = shape.width;
    state.attribute = shape.attribute;
    return 0;
}

int popCursorState() {
    if (refusedCursorStates > 0) {
        --refusedCursorStates;
        return 0;
    }
    if (cursorTop < 0) return 0;
    const CursorState& state = cursorStates[cursorTop];
    platform::videoSetCursorPos(state.row, state.column);
    platform::CursorShape shape;
    shape.startLine = state.startLine;
    shape.endLine = state.endLine;
    shape.width = state.width;
    shape.attribute = state.attribute;
    platform::videoSetCursorShape(shape);
    --cursorTop;
    return 0;
}

void hideCursor() {
    platform::CursorShape shape;
    platform::videoGetCursorShape(shape);
    shape.attribute = platform::CURSOR_HIDDEN;
    platform::videoSetCursorShape(shape);
}

void showCursor() {
    platform::CursorShape shape;
    platform::videoGetCursorShape(shape);
    shape.attribute = CURSOR_VISIBLE_ATTR;
    platform::videoSetCursorShape(shape);
}

void resetScreenStacks() {
    for (int i = 0; i < layerCount; ++i) {
        std::free(layers[i].context);
        layers[i] = Layer{};
    }
    layerCount = 0;
    for (int i = 0; i <= regionTop; ++i) {
        std::free(regions[i].cells);
        regions[i].cells = nullptr;
    }
    regionTop = -1;
    refusedRegions = 0;
    cursorTop = -1;
    refusedCursorStates = 0;
}
