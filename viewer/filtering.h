// The filter on screen: the prompt that sets it, the keys that go to the next record that
// tells of a problem, and going to a date.
#pragma once

#include <cstdint>

struct ViewerState;

// & : asks for the filter's words, holding the ones in force. Enter applies them to every
// log (the list indexed anew; the highlighted record stays if it still shows, else the
// nearest shown one after it, else the last); an empty text clears the filter; Esc leaves
// everything as it was; a bad word says so and keeps the filter in force.
void promptFilter(ViewerState& viewer);
// e / E: highlights the next (+1) or previous (-1) shown record that `problem` names, or
// says " No more problems ".
void goToProblem(ViewerState& viewer, int direction);
// g: asks for a WHEN and highlights the first shown record at or after it (the last record
// when none is).
void goToDate(ViewerState& viewer);
// Highlights the first shown record at or after moment (the last record when none is),
// looked for under the Wait box; a key stops the looking and leaves the highlight.
void highlightFirstAtOrAfter(ViewerState& viewer, int64_t moment);
