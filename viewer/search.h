// Searching the list lines for a text, forward or backward from the highlighted record.
#pragma once

#include "input/keys.h"

inline constexpr int SEARCH_FIELD_LENGTH = 55;

// The last accepted search text (lower-cased once a search ran with it), and +1 or -1.
extern char searchText[SEARCH_FIELD_LENGTH + 1];
extern int searchDirection;

// Asks for a text (forward for +1, backward for -1) and searches for it.
void searchForward();
void searchBackward();
// Searches again with the stored text and direction; says so when there is none.
void repeatSearch();
// Searches with searchText and searchDirection; on a match moves the current file's
// highlight there.
void runSearch();

// Empty text, forward direction (start of a session, tests).
void resetSearch();
