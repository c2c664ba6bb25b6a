// The links table over the main list: a line per remote address of the log on show, sorted
// by any column, with a way into each link's sessions and to its summary.
#pragma once

#include <cstdint>

#include "log/filter.h"
#include "log/links.h"

struct ViewerState;

// Where Enter on a link left the table, for l to take the user back: the filter in force
// before and the one Enter set, the record highlighted before, and the table's order,
// folding and place.
struct LinksReturn {
    bool set = false;
    bool merged = false;  // Enter was in the merged view, not in one log's list
    int file = 0;
    char filterBefore[FILTER_TEXT_SIZE] = "";
    char filterSet[FILTER_TEXT_SIZE] = "";
    int highlightedLog = 0;    // merged: the number of the record's log
    int64_t highlighted = -1;  // the record's offset in its log
    LinkOrder order;
    bool folded = false;
    int current = 0;
    int top = 0;
};

// l: builds the table of the log on show (in the merged view, of all its logs at once) over
// what the filter lets through (the Wait box meanwhile, any key aborts it) and runs it full
// screen in the list's frame: the list's keys and mouse, 1 to 9 and 0 sort by a column
// (again: the other way), + by sent and received, p folds points into their boss node and
// back, F3 or a click on the highlighted line shows the link's summary, Enter shows the
// link's sessions (the filter in force and the link's address), Esc closes it. Right after
// Enter, l again gives back the filter before and the table as it was.
void showLinks(ViewerState& viewer);

// The filter that lets through the sessions of link (of the node and its points, folded)
// among those filter does: its words, its address masks narrowed to the link's address (each
// that meets it, with its domain), or the link's address alone where it has none. False when
// the words don't fit a filter.
bool linkFilterText(const LogFilter& filter, const LinkRow& link, bool folded,
                    char (&text)[FILTER_TEXT_SIZE]);
