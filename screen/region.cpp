// The saved-region stack that pop-ups restore when they close, and the cursor stack.
#include "screen/region.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "screen/screen.h"

namespace {

std::array<SavedRegion, MAX_SAVED_REGIONS> regions{};
int regionTop = -1;
// Opens refused because the stack was full; their closes are no-ops, so pairs still match.
int refusedRegions = 0;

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
    region.row = static_cast<uint8_t>(top);
    region.column = static_cast<uint8_t>(left);
    region.rows = static_cast<uint8_t>(bottom - top);
    region.columns = static_cast<uint8_t>(right - left);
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

void closeRegion() {
    if (refusedRegions > 0) {
        --refusedRegions;
        return;
    }
    if (regionTop < 0) {
        std::fputs("\nremenu error\n", stdout);
        std::fflush(stdout);
        return;
    }
    SavedRegion& region = regions[regionTop];
    for (int i = 0; i < region.rows; ++i) {
        platform::videoWriteCells(region.row + i, region.column,
                                  region.cells + static_cast<size_t>(i) * region.columns * 2,
                                  region.columns);
    }
    --regionTop;
    std::free(region.cells);
    region.cells = nullptr;
}

int openRegionCount() {
    return regionTop + 1 + refusedRegions;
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
    for (int i = 0; i <= regionTop; ++i) {
        std::free(regions[i].cells);
        regions[i].cells = nullptr;
    }
    regionTop = -1;
    refusedRegions = 0;
    cursorTop = -1;
    refusedCursorStates = 0;
}
