// The function-key bar on the bottom line, following Shift, Ctrl and Alt.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

// The row the bar was last drawn on: the screen's last row at that moment (-1 before).
extern int keyBarRow;
extern TextAttr keyBarLabelAttr;
extern TextAttr keyBarKeyAttr;
extern TextAttr keyBarChosenAttr;

// While set, asked at every poll of the key bar's wait: a key it returns (not 0) ends the
// wait as if it had been read, for what comes from elsewhere than the keyboard.
using KeyBarIdleCheck = KeyCode (*)();
extern KeyBarIdleCheck keyBarIdleCheck;

// Four label sets of 60 characters (ten labels of 6) for no shift, Shift, Ctrl, Alt.
KeyCode runKeyBar(const char* plain, const char* shifted, const char* ctrl, const char* alt);
// Draws the bar as the last runKeyBar left it (labels, mark), on the last row of the
// screen as it is now; nothing before the first runKeyBar.
void redrawKeyBar();

// Start values again (tests).
void resetKeyBar();
