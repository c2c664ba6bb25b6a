// The function-key bar on the bottom line, following Shift, Ctrl and Alt.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

extern int keyBarRow;
extern TextAttr keyBarLabelAttr;
extern TextAttr keyBarKeyAttr;
extern TextAttr keyBarChosenAttr;

// Four label sets of 60 characters (ten labels of 6) for no shift, Shift, Ctrl, Alt.
KeyCode runKeyBar(const char* plain, const char* shifted, const char* ctrl, const char* alt);

// Start values again (tests).
void resetKeyBar();
