// Searching the list lines, exactly as shown, for a text: forward or backward from the
// highlighted record, ignoring the case of A to Z, interrupted by any key.
#include "viewer/search.h"

#include <cstring>

#include "log/merge.h"
#include "log/searchengine.h"
#include "screen/region.h"
#include "viewer/longwork.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/messagebox.h"
#include "widgets/prompt.h"

namespace {

// The stored text and direction change only once a text that isn't blank has been entered, so
// leaving the prompt or entering blanks keeps the earlier search for repeatSearch.
void promptAndSearch(ViewerState& viewer, int direction, const char* label) {
    char input[SEARCH_FIELD_LENGTH + 1];
    input[0] = '\0';
    padToLength(input, SEARCH_FIELD_LENGTH);
    KeyCode key = promptDialog(WINDOW_ATTR, FIELD_ATTR, 10, 4, 3, 71, 13, label, input, 0);
    closeRegion();
    if (key == 0) return;
    // Blanks typed at the end go along with the padding; a field of blanks alone becomes empty and
    // ends here.
    trimTrailingBlanks(input);
    if (input[0] == '\0') return;
    std::strcpy(viewer.searchText, input);
    viewer.searchDirection = direction;
    runSearch(viewer);
}

}  // namespace

void searchForward(ViewerState& viewer) {
    promptAndSearch(viewer, 1, " Search fwd:");
}
void searchBackward(ViewerState& viewer) {
    promptAndSearch(viewer, -1, " Search bck:");
}

void repeatSearch(ViewerState& viewer) {
    if (viewer.searchText[0] == '\0') {
        messageBox(10, 20, " Nothing to search! ");
        return;
    }
    runSearch(viewer);
}

void repeatSearchReversed(ViewerState& viewer) {
    // The next repeat goes the search's own way again.
    viewer.searchDirection = -viewer.searchDirection;
    // Runs between the two negations: a stored 1 is -1 during the search and 1 again after it,
    // also when there is no text and only the message shows.
    repeatSearch(viewer);
    viewer.searchDirection = -viewer.searchDirection;
}

void runSearch(ViewerState& viewer) {
    struct Run {
        ViewerState& viewer;
        int found;
    } run{viewer, SEARCH_NOT_FOUND};
    // Lowers the stored text in place, so a repeat starts from the lowered form.
    lowerAsciiLetters(viewer.searchText);
    // Captures nothing: run brings the viewer in and carries the result out.
    auto search = [](void* context) {
        Run& run = *static_cast<Run*>(context);
        ViewerState& viewer = run.viewer;
        const int from = listSlot(viewer).currentIndex;
        run.found = viewer.merged ? findInMerged(viewer.merge, viewer.searchText, from,
                                                 viewer.searchDirection, keyStopControl())
                                  : findInList(viewer.log, viewer.searchText, from,
                                               viewer.searchDirection, keyStopControl());
        // A text not found still counts as Done, which leaves its message to the code below.
        return run.found == SEARCH_ABORTED ? WorkEnd::Stopped : WorkEnd::Done;
    };
    if (!runUnderWaitBox(" Searching... ", " Search aborted ", search, &run)) return;
    if (run.found == SEARCH_NOT_FOUND) {
        messageBox(10, 30, " String not found! ");
    } else {
        // Only currentIndex moves; topIndex stays, and browseList gets both on its next run.
        listSlot(viewer).currentIndex = run.found;
    }
}

void resetSearch(ViewerState& viewer) {
    viewer.searchText[0] = '\0';
    viewer.searchDirection = 1;
}
