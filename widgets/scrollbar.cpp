// The list's vertical scroll bar: the stack of the running lists' bars, the thumb
// arithmetic, and the mouse handlers that turn clicks, held buttons and drags into keys.
#include "widgets/scrollbar.h"

#include <algorithm>
#include <cstdint>

#include "input/handlers.h"
#include "input/mouse.h"
#include "input/timing.h"
#include "input/zones.h"
#include "screen/screen.h"

namespace {

constexpr char UP_ARROW = 0x18;
constexpr char DOWN_ARROW = 0x19;
constexpr char TRACK_CHAR = static_cast<char>(0xB0);
constexpr char THUMB_CHAR = static_cast<char>(0xB2);

// The bars of the running lists, innermost on top. Lists nested deeper than the capacity
// are only counted: openCount goes past MAX_SCROLLBAR_LEVELS, levels doesn't.
ScrollBar* levels[MAX_SCROLLBAR_LEVELS] = {};
int openCount = 0;

// The top level, or null when no counted level is open.
ScrollBar* topLevel() {
    if (openCount <= 0 || openCount > MAX_SCROLLBAR_LEVELS) return nullptr;
    return levels[openCount - 1];
}

// The top level if it shows a bar.
ScrollBar* shownBar() {
    ScrollBar* bar = topLevel();
    return bar != nullptr && bar->barHeight != 0 ? bar : nullptr;
}

int trackLength(const ScrollBar& bar) {
    return bar.barHeight - 2;
}
int freeRows(const ScrollBar& bar) {
    return trackLength(bar) - bar.thumbLength;
}
int maxPosition(const ScrollBar& bar) {
    return bar.itemCount - bar.barHeight;
}

// The thumb's share of the track is about the window's share of the list. Short bars
// can make the formula overshoot, so the result is held inside the track.
int computeThumbLength(const ScrollBar& bar) {
    int h = bar.barHeight;
    int n = bar.itemCount;
    int length = 1 + (h * (h - 2) - n / 2) / n;
    return std::clamp(length, 1, std::max(trackLength(bar), 1));
}

}  // namespace

// Counts and positions reach 2^31 - 1 on a 4 GiB log, and a bar may be hundreds of rows
// high: every product of the two is taken in 64 bits.
int thumbOffsetFor(const ScrollBar& bar, int position) {
    int free = freeRows(bar);
    int64_t maxPos = maxPosition(bar);
    if (free <= 0) return 0;
    int64_t offset;
    if (free == 1) {
        offset = position > (maxPos - 1) / 2 ? 1 : 0;
    } else if (maxPos <= 1) {
        offset = position >= 1 ? free : 0;  // two positions: top or bottom
    } else {
        offset = (int64_t{free - 1} * (position - 1) + (maxPos - 1)) / (maxPos - 1);
    }
    return static_cast<int>(std::clamp<int64_t>(offset, 0, free));
}

int positionForThumbOffset(const ScrollBar& bar, int offset) {
    int free = freeRows(bar);
    if (free <= 0) return 0;
    return static_cast<int>((int64_t{maxPosition(bar)} * offset + free / 2) / free);
}

namespace {

void bindHandlers(bool bind) {
    setKeyHandler(KEY_SCROLLBAR_CLICK, bind ? onScrollBarClick : nullptr);
    setKeyHandler(KEY_SCROLLBAR_UP_HELD, bind ? onUpArrowHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_DOWN_HELD, bind ? onDownArrowHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_PAGE_UP_HELD, bind ? onPageUpHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_PAGE_DOWN_HELD, bind ? onPageDownHeld : nullptr);
}

// A held button follows the keyboard's Shift as it is now.
bool shiftHeld() {
    return shiftStateHas(getShiftState(), SHIFT_STATE_EITHER_SHIFT);
}

// A click keeps the Shift its report carried: a quick one is over before it is read.
bool clickWithShift() {
    return (mouseModifiers & SHIFT_STATE_EITHER_SHIFT) != 0;
}

int pointerCellRow() {
    return mouseRow / MOUSE_UNITS_PER_CELL;
}
int pointerCellColumn() {
    return mouseColumn / MOUSE_UNITS_PER_CELL;
}

enum class BarPart { UpArrow, TrackAbove, TrackBelow, DownArrow };

bool pointerOn(const ScrollBar& bar, BarPart part) {
    if (pointerCellColumn() != bar.barColumn) return false;
    int r = pointerCellRow();
    int first = bar.barRow;
    switch (part) {
        case BarPart::UpArrow:
            return r == first;
        case BarPart::TrackAbove:
            return r >= first + 1 && r <= first + bar.thumbOffset;
        case BarPart::TrackBelow:
            return r >= first + 1 + bar.thumbOffset + bar.thumbLength &&
                   r <= first + bar.barHeight - 2;
        case BarPart::DownArrow:
            return r == first + bar.barHeight - 1;
    }
    return false;
}

// One repeat of a held button: push the key again while the pointer stays on the part,
// the list can still move that way, and the previous key has been read.
void repeatHeld(BarPart part, KeyCode key) {
    ScrollBar* bar = shownBar();
    if (bar == nullptr) return;
    // A repeat that the release has overtaken ends here, before it acts.
    if ((mouseButtonsHeld() & 1) == 0 || !pointerOn(*bar, part)) {
        stopRepeat();
        return;
    }
    bool towardsTop = part == BarPart::UpArrow || part == BarPart::TrackAbove;
    if (towardsTop ? bar->position <= 0 : bar->position >= maxPosition(*bar)) return;
    if (peekKey() != 0) return;
    pushKeyFront(key);
}

}  // namespace

void layOutScrollBar(ScrollBar& bar, int barRow, int barColumn, int height, int count,
                     int position) {
    bar = ScrollBar{barRow, barColumn, 0, count, position};
    if (height < 3 || count <= height) return;
    bar.barHeight = height;

    writeChar(barRow, barColumn, UP_ARROW);
    fillAttr(SCROLL_ARROW_ATTR, barRow, barColumn, 1);
    writeChar(barRow + height - 1, barColumn, DOWN_ARROW);
    fillAttr(SCROLL_ARROW_ATTR, barRow + height - 1, barColumn, 1);

    bar.thumbLength = computeThumbLength(bar);
    drawScrollThumb(bar, position);
}

void openScrollBar(ScrollBar& bar, int barRow, int barColumn, int height, int count, int position) {
    ++openCount;
    if (openCount <= MAX_SCROLLBAR_LEVELS) {
        levels[openCount - 1] = &bar;
        if (openCount == 1) bindHandlers(true);
        pushZoneLevel();
    }
    layOutScrollBar(bar, barRow, barColumn, height, count, position);
    if (openCount <= MAX_SCROLLBAR_LEVELS && bar.barHeight != 0) {
        addMouseZone(barColumn * MOUSE_UNITS_PER_CELL, barRow * MOUSE_UNITS_PER_CELL, 7,
                     height * MOUSE_UNITS_PER_CELL - 1, KEY_SCROLLBAR_CLICK);
    }
}

void closeScrollBar() {
    if (openCount <= 0) return;
    stopRepeat();
    // Levels past the capacity were only counted: they own no zone level.
    bool counted = openCount <= MAX_SCROLLBAR_LEVELS;
    if (counted) levels[openCount - 1] = nullptr;
    --openCount;
    if (counted) popZoneLevel();
    if (openCount == 0) {
        bindHandlers(false);
        return;
    }
    // The inner list may have covered the bar below.
    ScrollBar* bar = shownBar();
    if (counted && bar != nullptr) drawScrollThumb(*bar, bar->position);
}

int getScrollBarPos(const ScrollBar& bar) {
    return bar.position;
}

void drawScrollThumb(ScrollBar& bar, int position) {
    // Kept even without a bar, so that the position always tells the list's top.
    bar.position = position;
    if (bar.barHeight == 0) return;

    bar.thumbOffset = thumbOffsetFor(bar, position);
    int track = trackLength(bar);
    for (int i = 0; i < track; ++i) {
        bool onThumb = i >= bar.thumbOffset && i < bar.thumbOffset + bar.thumbLength;
        writeChar(bar.barRow + 1 + i, bar.barColumn, onThumb ? THUMB_CHAR : TRACK_CHAR);
    }
}

int openScrollBarCount() {
    return openCount;
}

ScrollBar* topScrollBar() {
    return topLevel();
}

void onScrollBarClick() {
    ScrollBar* top = topLevel();
    if (top != nullptr && top->dragActive) {
        dragThumb();
        return;
    }
    ScrollBar* bar = shownBar();
    if (bar == nullptr) return;
    int r = pointerCellRow();
    int first = bar->barRow;
    // One click acts once; only a button still held goes on repeating.
    if (r == first) {
        startHeldRepeat(KEY_SCROLLBAR_UP_HELD);
        pushKeyFront(clickWithShift() ? KEY_SHIFT_UP : KEY_UP);
    } else if (r == first + bar->barHeight - 1) {
        startHeldRepeat(KEY_SCROLLBAR_DOWN_HELD);
        pushKeyFront(clickWithShift() ? KEY_SHIFT_DOWN : KEY_DOWN);
    } else if (r < first + 1 + bar->thumbOffset) {
        startHeldRepeat(KEY_SCROLLBAR_PAGE_UP_HELD);
        pushKeyFront(KEY_PAGE_UP);
    } else if (r > first + bar->thumbOffset + bar->thumbLength) {
        startHeldRepeat(KEY_SCROLLBAR_PAGE_DOWN_HELD);
        pushKeyFront(KEY_PAGE_DOWN);
    } else {
        dragThumb();
    }
}

void onUpArrowHeld() {
    repeatHeld(BarPart::UpArrow, shiftHeld() ? KEY_SHIFT_UP : KEY_UP);
}
void onDownArrowHeld() {
    repeatHeld(BarPart::DownArrow, shiftHeld() ? KEY_SHIFT_DOWN : KEY_DOWN);
}
void onPageUpHeld() {
    repeatHeld(BarPart::TrackAbove, KEY_PAGE_UP);
}
void onPageDownHeld() {
    repeatHeld(BarPart::TrackBelow, KEY_PAGE_DOWN);
}

void dragThumb() {
    ScrollBar* top = topLevel();
    ScrollBar* bar = shownBar();
    if (bar == nullptr) {
        if (top != nullptr) top->dragActive = false;
        return;
    }
    showPointer();
    if (!bar->dragActive) {
        bar->dragActive = true;
        int r = pointerCellRow();
        bar->dragGrabOffset = r - (bar->barRow + 1 + bar->thumbOffset);
        bar->dragLastRow = r;
    }
    int free = freeRows(*bar);
    int r = 0;
    for (;;) {
        pauseMs(DRAG_POLL_MS);
        // Released, another button joined, or the terminal is gone with the button down.
        if (pollMouse() != 1 || inputEnded()) {
            bar->dragActive = false;
            hidePointer();
            return;
        }
        r = pointerCellRow();
        if (pointerCellColumn() != bar->barColumn) continue;
        if (r <= bar->barRow || r >= bar->barRow + bar->barHeight - 1) continue;
        if (r == bar->dragLastRow) continue;
        if (r < bar->dragLastRow && bar->thumbOffset == 0) continue;
        if (r > bar->dragLastRow && bar->thumbOffset >= free) continue;
        break;
    }

    bar->dragLastRow = r;
    int offset = bar->dragLastRow - (bar->barRow + 1) - bar->dragGrabOffset;
    if (offset < 0) {
        offset = 0;
        bar->dragLastRow = bar->barRow + 1 + bar->dragGrabOffset;
    }
    if (offset > free) {
        offset = free;
        bar->dragLastRow = bar->barRow + 1 + bar->dragGrabOffset + free;
    }
    int position = positionForThumbOffset(*bar, offset);
    drawScrollThumb(*bar, position);

    pushKeyFront(KEY_SCROLLBAR_MOVED);
    const KeyCode resume[] = {KEY_SCROLLBAR_CLICK, 0};
    pushKeys(resume);
    hidePointer();
}

void resetScrollBars() {
    // The bars themselves may be gone with the test that opened them: only the stack, its
    // zone levels and the bindings are undone.
    if (openCount > 0) {
        stopRepeat();
        for (int i = std::min(openCount, MAX_SCROLLBAR_LEVELS); i > 0; --i) popZoneLevel();
        bindHandlers(false);
    }
    openCount = 0;
    for (ScrollBar*& level : levels) level = nullptr;
}
