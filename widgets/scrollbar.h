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

struct ScrollBarLevel {
    int32_t barRow;
    int32_t barColumn;
    int32_t barHeight;  // 0: this level shows no bar
    int32_t itemCount;
    int32_t position;
};

extern ScrollBarLevel scrollBarLevels[MAX_SCROLLBAR_LEVELS];
extern int scrollBarTop;
extern int thumbLength;
extern int thumbOffset;
extern bool dragActive;
extern int dragGrabOffset;
extern int dragLastRow;

void openScrollBar(int barRow, int barColumn, int height, int count, int position);
void closeScrollBar();
int getScrollBarPos();
void drawScrollThumb(int position);

// Mouse handlers bound to the bar's codes.
void onScrollBarClick();
void onUpArrowHeld();
void onDownArrowHeld();
void onPageUpHeld();
void onPageDownHeld();
void dragThumb();

// Closes every level and clears the drag (tests).
void resetScrollBars();
