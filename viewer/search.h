// Searching the list lines for a text, forward or backward from the highlighted record.
#pragma once

struct ViewerState;

inline constexpr int SEARCH_FIELD_LENGTH = 55;

// Asks for a text (forward for +1, backward for -1) and searches for it.
void searchForward(ViewerState& viewer);
void searchBackward(ViewerState& viewer);
// Searches again with the stored text and direction; says so when there is none.
void repeatSearch(ViewerState& viewer);
// Searches with the viewer's searchText and searchDirection; on a match moves the current
// file's highlight there.
void runSearch(ViewerState& viewer);

// Empty text, forward direction (start of a session).
void resetSearch(ViewerState& viewer);

constexpr int SEARCH_NOT_FOUND = -1;
constexpr int SEARCH_ABORTED = -2;

// The list index of the nearest record after from (from itself is not searched) in
// direction (+1 or -1) whose list line, lower-cased in A to Z, holds text (lower-cased
// likewise); SEARCH_NOT_FOUND when none does, SEARCH_ABORTED when a key came first (it is
// left pending). The lines are made from the log's bytes on the worker threads; the record
// cache is left alone.
int findInList(const ViewerState& viewer, const char* text, int from, int direction);
