// The list's vertical scroll bar: a stack of levels (one per running list), the thumb
// arithmetic, and the mouse handlers that turn clicks, held buttons and drags into keys.
#include "widgets/scrollbar.h"

#include <algorithm>

#include "input/handlers.h"
#include "input/mouse.h"
#include "input/zones.h"
#include "platform/kernel.h"
#include "screen/screen.h"

ScrollBarLevel scrollBarLevels[MAX_SCROLLBAR_LEVELS];
int scrollBarTop = -1;
int thumbLength = 1;
int thumbOffset = 0;
bool dragActive = false;
int dragGrabOffset = 0;
int dragLastRow = 0;

namespace {

constexpr char UP_ARROW = 0x18;
constexpr char DOWN_ARROW = 0x19;
constexpr char TRACK_CHAR = static_cast<char>(0xB0);
constexpr char THUMB_CHAR = static_cast<char>(0xB2);

// The top level, or null when no counted level is open.
ScrollBarLevel* topLevel() {
    if (scrollBarTop < 0 || scrollBarTop >= MAX_SCROLLBAR_LEVELS) return nullptr;
    return &scrollBarLevels[scrollBarTop];
}

// The top level if it shows a bar.
ScrollBarLevel* shownBar() {
    ScrollBarLevel* level = topLevel();
    return level != nullptr && level->barHeight != 0 ? level : nullptr;
}

int trackLength(const ScrollBarLevel& level) {
    return level.barHeight - 2;
}
int freeRows(const ScrollBarLevel& level) {
    return trackLength(level) - thumbLength;
}
int maxPosition(const ScrollBarLevel& level) {
    return level.itemCount - level.barHeight;
}

// The thumb's share of the track is about the window's share of the list. Short bars
// can make the formula overshoot, so the result is held inside the track.
int computeThumbLength(const ScrollBarLevel& level) {
    int h = level.barHeight;
    int n = level.itemCount;
    int length = 1 + (h * (h - 2) - n / 2) / n;
    return std::clamp(length, 1, std::max(trackLength(level), 1));
}

int computeThumbOffset(const ScrollBarLevel& level, int position) {
    int free = freeRows(level);
    int maxPos = maxPosition(level);
    if (free <= 0) return 0;
    int offset;
    if (free == 1) {
        offset = position > (maxPos - 1) / 2 ? 1 : 0;
    } else if (maxPos <= 1) {
        offset = position >= 1 ? free : 0;  // two positions: top or bottom
    } else {
        offset = ((free - 1) * (position - 1) + (maxPos - 1)) / (maxPos - 1);
    }
    return std::clamp(offset, 0, free);
}

void bindHandlers(bool bind) {
    setKeyHandler(KEY_SCROLLBAR_CLICK, bind ? onScrollBarClick : nullptr);
    setKeyHandler(KEY_SCROLLBAR_UP_HELD, bind ? onUpArrowHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_DOWN_HELD, bind ? onDownArrowHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_PAGE_UP_HELD, bind ? onPageUpHeld : nullptr);
    setKeyHandler(KEY_SCROLLBAR_PAGE_DOWN_HELD, bind ? onPageDownHeld : nullptr);
}

bool shiftHeld() {
    int state = getShiftState();
    return state != -1 && (state & 0x0003) != 0;
}

int pointerCellRow() {
    return mouseRow / MOUSE_UNITS_PER_CELL;
}
int pointerCellColumn() {
    return mouseColumn / MOUSE_UNITS_PER_CELL;
}

enum class BarPart { UpArrow, TrackAbove, TrackBelow, DownArrow };

bool pointerOn(const ScrollBarLevel& level, BarPart part) {
    if (pointerCellColumn() != level.barColumn) return false;
    int r = pointerCellRow();
    int first = level.barRow;
    switch (part) {
        case BarPart::UpArrow:
            return r == first;
        case BarPart::TrackAbove:
            return r >= first + 1 && r <= first + thumbOffset;
        case BarPart::TrackBelow:
            return r >= first + 1 + thumbOffset + thumbLength && r <= first + level.barHeight - 2;
        case BarPart::DownArrow:
            return r == first + level.barHeight - 1;
    }
    return false;
}

// One repeat of a held button: push the key again while the pointer stays on the part,
// the list can still move that way, and the previous key has been read.
void repeatHeld(BarPart part, KeyCode key) {
    ScrollBarLevel* level = shownBar();
    if (level == nullptr) return;
    if (!pointerOn(*level, part)) {
        stopRepeat();
        return;
    }
    bool towardsTop = part == BarPart::UpArrow || part == BarPart::TrackAbove;
    if (towardsTop ? level->position <= 0 : level->position >= maxPosition(*level)) return;
    if (peekKey() != 0) return;
    pushKeyFront(key);
}

}  // namespace

void openScrollBar(int barRow, int barColumn, int height, int count, int position) {
    dragActive = false;  // a new list never inherits a drag
    ++scrollBarTop;
    if (scrollBarTop >= MAX_SCROLLBAR_LEVELS) return;
    if (scrollBarTop == 0) bindHandlers(true);
    pushZoneLevel();

    ScrollBarLevel& level = scrollBarLevels[scrollBarTop];
    level = ScrollBarLevel{barRow, barColumn, 0, count, position};
    if (height < 3 || count <= height) return;
    level.barHeight = height;

    writeChar(barRow, barColumn, UP_ARROW);
    fillAttr(SCROLL_ARROW_ATTR, barRow, barColumn, 1);
    writeChar(barRow + height - 1, barColumn, DOWN_ARROW);
    fillAttr(SCROLL_ARROW_ATTR, barRow + height - 1, barColumn, 1);

    thumbLength = computeThumbLength(level);
    addMouseZone(barColumn * MOUSE_UNITS_PER_CELL, barRow * MOUSE_UNITS_PER_CELL, 7,
                 height * MOUSE_UNITS_PER_CELL - 1, KEY_SCROLLBAR_CLICK);
    drawScrollThumb(position);
}

void closeScrollBar() {
    if (scrollBarTop < 0) return;
    stopRepeat();
    // Levels past the capacity were only counted: they own no zone level.
    bool counted = scrollBarTop < MAX_SCROLLBAR_LEVELS;
    --scrollBarTop;
    if (counted) popZoneLevel();
    if (scrollBarTop < 0) {
        bindHandlers(false);
        dragActive = false;
        return;
    }
    ScrollBarLevel* level = shownBar();
    if (counted && level != nullptr) {
        thumbLength = computeThumbLength(*level);
        drawScrollThumb(level->position);
    }
}

int getScrollBarPos() {
    const ScrollBarLevel* level = topLevel();
    return level != nullptr ? level->position : -1;
}

void drawScrollThumb(int position) {
    ScrollBarLevel* level = topLevel();
    if (level == nullptr) return;
    // Kept even without a bar, so that getScrollBarPos always tells the list's top.
    level->position = position;
    if (level->barHeight == 0) return;

    thumbOffset = computeThumbOffset(*level, position);
    int track = trackLength(*level);
    for (int i = 0; i < track; ++i) {
        bool onThumb = i >= thumbOffset && i < thumbOffset + thumbLength;
        writeChar(level->barRow + 1 + i, level->barColumn, onThumb ? THUMB_CHAR : TRACK_CHAR);
    }
}

void onScrollBarClick() {
    if (dragActive) {
        dragThumb();
        return;
    }
    ScrollBarLevel* level = shownBar();
    if (level == nullptr) return;
    int r = pointerCellRow();
    int first = level->barRow;
    if (r == first) {
        startRepeat(KEY_SCROLLBAR_UP_HELD);
        pushKeyFront(shiftHeld() ? KEY_SHIFT_UP : KEY_UP);
    } else if (r == first + level->barHeight - 1) {
        startRepeat(KEY_SCROLLBAR_DOWN_HELD);
        pushKeyFront(shiftHeld() ? KEY_SHIFT_DOWN : KEY_DOWN);
    } else if (r < first + 1 + thumbOffset) {
        startRepeat(KEY_SCROLLBAR_PAGE_UP_HELD);
        pushKeyFront(KEY_PAGE_UP);
    } else if (r > first + thumbOffset + thumbLength) {
        startRepeat(KEY_SCROLLBAR_PAGE_DOWN_HELD);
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
    ScrollBarLevel* level = shownBar();
    if (level == nullptr) {
        dragActive = false;
        return;
    }
    showPointer();
    if (!dragActive) {
        dragActive = true;
        int r = pointerCellRow();
        dragGrabOffset = r - (level->barRow + 1 + thumbOffset);
        dragLastRow = r;
    }
    int free = freeRows(*level);
    int r = 0;
    for (;;) {
        platform::sleepMs(DRAG_POLL_MS);
        if (pollMouse() != 1) {  // released, or another button joined
            dragActive = false;
            hidePointer();
            return;
        }
        r = pointerCellRow();
        if (pointerCellColumn() != level->barColumn) continue;
        if (r <= level->barRow || r >= level->barRow + level->barHeight - 1) continue;
        if (r == dragLastRow) continue;
        if (r < dragLastRow && thumbOffset == 0) continue;
        if (r > dragLastRow && thumbOffset >= free) continue;
        break;
    }

    dragLastRow = r;
    int offset = dragLastRow - (level->barRow + 1) - dragGrabOffset;
    if (offset < 0) {
        offset = 0;
        dragLastRow = level->barRow + 1 + dragGrabOffset;
    }
    if (offset > free) {
        offset = free;
        dragLastRow = level->barRow + 1 + dragGrabOffset + free;
    }
    int position = free > 0 ? (maxPosition(*level) * offset + free / 2) / free : 0;
    drawScrollThumb(position);

    pushKeyFront(KEY_SCROLLBAR_MOVED);
    const KeyCode resume[] = {KEY_SCROLLBAR_CLICK, 0};
    pushKeys(resume);
    hidePointer();
}

void resetScrollBars() {
    while (scrollBarTop >= 0) closeScrollBar();
    dragActive = false;
    dragGrabOffset = 0;
    dragLastRow = 0;
    thumbLength = 1;
    thumbOffset = 0;
}
