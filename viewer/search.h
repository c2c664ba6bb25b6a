// Searching the list lines for a text, forward or backward from the highlighted record.
#pragma once

#include "log/searchengine.h"

struct ViewerState;

inline constexpr int SEARCH_FIELD_LENGTH = 55;

// Asks for a text (forward for +1, backward for -1) and searches for it.
void searchForward(ViewerState& viewer);
void searchBackward(ViewerState& viewer);
// Searches again with the stored text and direction; says so when there is none.
void repeatSearch(ViewerState& viewer);
// As repeatSearch, the other way; the stored direction stays.
void repeatSearchReversed(ViewerState& viewer);
// Searches with the viewer's searchText and searchDirection; on a match moves the current
// file's highlight there.
void runSearch(ViewerState& viewer);

// Empty text, forward direction (start of a session).
void resetSearch(ViewerState& viewer);
