// The list's vertical scroll bar, its level stack, and its mouse handling.
#pragma once

#include "input/keys.h"

inline constexpr int MAX_SCROLLBAR_LEVELS = 10;
inline constexpr uint8_t SCROLL_ARROW_ATTR = 0x70;
inline constexpr int DRAG_POLL_MS = 30;

inline constexpr KeyCode KEY_SCROLLBAR_MOVED = 0xBA1C;
inline constexpr KeyCode KEY_SCROLLBAR_CLICK = 0xBA2C;
inline constexpr KeyCode KEY_SCROLLBAR_UP_HELD = 0xBA2D;
inline constexpr KeyCode KEY_SCROLLBAR_DOWN_HELD = 0xBA2E;
inline constexpr KeyCode KEY_SCROLLBAR_PAGE_UP_HELD = 0xBA2F;
inline constexpr KeyCode KEY_SCROLLBAR_PAGE_DOWN_HELD = 0xBA30;

// One list's scroll bar, owned by the list's run: where the bar stands, the position it
// shows, its thumb, and a thumb drag under way. The bars of the lists that run form the
// level stack; only the top one is drawn and handled.
struct ScrollBar {
    int barRow = 0;
    int barColumn = 0;
    int barHeight = 0;  // 0: this list shows no bar
    int itemCount = 0;
    int position = 0;     // the list's top index that the thumb shows
    int thumbLength = 1;  // rows of the thumb
    int thumbOffset = 0;  // track rows above the thumb
    bool dragActive = false;
    int dragGrabOffset = 0;  // rows from the thumb's first row down to the pointer
    int dragLastRow = 0;     // pointer row at which the drag last moved the thumb
};

// Puts bar on the level stack as the top level and draws it if the list needs one. The
// bar must stay in place until its closeScrollBar.
void openScrollBar(ScrollBar& bar, int barRow, int barColumn, int height, int count, int position);
// Sets bar up and draws it if the list needs one, without putting it on the level stack:
// the bar as a list would show it, for a list that is drawn but not run.
void layOutScrollBar(ScrollBar& bar, int barRow, int barColumn, int height, int count,
                     int position);
// Takes the top level off the stack; the level below, if it shows a bar, is drawn again.
void closeScrollBar();
int getScrollBarPos(const ScrollBar& bar);
// Stores the position in the bar and draws its track and thumb.
void drawScrollThumb(ScrollBar& bar, int position);
// The thumb's offset in the track for a list top position, and the position that a thumb
// dragged to an offset stands for (the bar's count, height and thumb length as opened).
int thumbOffsetFor(const ScrollBar& bar, int position);
int positionForThumbOffset(const ScrollBar& bar, int offset);
// Levels open, those past the capacity included.
int openScrollBarCount();
// The top level, or null when none is open (or the top is past the capacity).
ScrollBar* topScrollBar();

// Mouse handlers bound to the bar's codes; they act on the top level.
void onScrollBarClick();
void onUpArrowHeld();
void onDownArrowHeld();
void onPageUpHeld();
void onPageDownHeld();
void dragThumb();

// Empties the level stack and drops the bindings (tests).
void resetScrollBars();
