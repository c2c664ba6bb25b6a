// The colours of the windows over the main list, in one place: the details, version, help,
// summary and file windows, the prompts over the list, and the boxes that say work runs.
#pragma once

#include "screen/screen.h"

inline constexpr TextAttr WINDOW_ATTR = 0x31;            // a window's frame and text
inline constexpr TextAttr WINDOW_HIGHLIGHT_ATTR = 0x70;  // the highlighted line of a list in one
inline constexpr TextAttr FIELD_ATTR = 0x07;             // a prompt's text field
inline constexpr TextAttr WAIT_BOX_ATTR = 0xF0;          // " Wait... ", " Searching... "
