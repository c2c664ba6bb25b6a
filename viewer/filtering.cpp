// The filter's prompt, the problem keys and going to a date, over the log on show.
#include "viewer/filtering.h"

#include <cstring>
#include <ctime>

#include "log/filter.h"
#include "log/merge.h"
#include "log/recordfind.h"
#include "screen/region.h"
#include "viewer/longwork.h"
#include "viewer/mergeview.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/messagebox.h"
#include "widgets/prompt.h"

namespace {

// Three ways of moving through the shown records: narrowing them by a filter, stepping to a
// problem and jumping to a date. Input is read and parsed into locals first, so Esc or a bad word
// returns before the viewer's state changes. Searches pack their arguments into a Finding, run
// under the wait box and move the highlight only after finishing with a match. Each path handles
// both a single log and the merged list.
constexpr int FIELD_LENGTH = SEARCH_FIELD_LENGTH;

// The prompt of the search, with label and the field holding text at first; false on Esc.
// text receives what was typed, its trailing blanks cut.
bool askFor(const char* label, const char* start, char (&text)[FIELD_LENGTH + 1]) {
    std::strncpy(text, start, FIELD_LENGTH);
    // strncpy writes no terminator when start fills the whole field, so it is set here before
    // padding reads the text.
    text[FIELD_LENGTH] = '\0';
    padToLength(text, FIELD_LENGTH);
    KeyCode key = promptDialog(WINDOW_ATTR, FIELD_ATTR, 10, 4, 3, 71, 13, label, text, 0);
    // The dialog's region is closed before the key is looked at, so Esc and Enter both restore the
    // screen.
    closeRegion();
    if (key == 0) return false;
    trimTrailingBlanks(text);
    return true;
}

FileSlot& shownSlot(ViewerState& viewer) {
    return listSlot(viewer);
}

// A search over the records that the wait box shows and any key stops: over the log on
// show, or the merged list.
struct Finding {
    OpenLog* log;
    // Null when a single log is on show; the search callbacks choose their function by this.
    MergedLog* merged;
    // This, from and direction serve the problem search; the date search reads only moment.
    const LogFilter* wanted;
    int from;
    int direction;
    int64_t moment;
    int found;
};

}  // namespace

void promptFilter(ViewerState& viewer) {
    char text[FIELD_LENGTH + 1];
    if (!askFor(" Filter:", viewer.log.filter.text, text)) return;
    LogFilter filter;
    FilterError error;
    if (!parseFilter(text, std::time(nullptr), filter, error)) {
        messageBox(10, 20, " Bad filter word: %s ", error.word);
        return;
    }
    if (viewer.merged) {
        // Taken before the reopening, which rebuilds the list under the new filter and so changes
        // what an index refers to.
        const MergedRecord highlighted = highlightedMergedRecord(viewer);
        viewer.log.filter = filter;
        openCurrentLog(viewer);
        highlightMergedRecord(viewer, highlighted);
        return;
    }
    FileSlot& slot = shownSlot(viewer);
    // A record's offset in the log outlives the new index, while its position in the list does
    // not; a negative one means there is no record to return to.
    const int64_t highlighted = shownRecordOffset(viewer.log, slot.currentIndex);
    viewer.log.filter = filter;
    openCurrentLog(viewer);
    int index = highlighted < 0 ? RECORD_NOT_FOUND : shownRecordFrom(viewer.log, highlighted);
    // With no match the last record is taken; in an empty list that gives 0 - 1 = -1, which the
    // next line raises to 0.
    slot.currentIndex = index == RECORD_NOT_FOUND ? viewer.log.recordCount - 1 : index;
    if (slot.currentIndex < 0) slot.currentIndex = 0;
}

void goToProblem(ViewerState& viewer, int direction) {
    Finding finding{&viewer.log, viewer.merged ? &viewer.merge : nullptr,
                    &problemFilter(), shownSlot(viewer).currentIndex,
                    direction,        0,
                    RECORD_NOT_FOUND};
    // The lambda captures nothing, so that it can be passed as a plain callback; its arguments and
    // result travel through context.
    auto find = [](void* context) {
        Finding& f = *static_cast<Finding*>(context);
        f.found = f.merged != nullptr
                      ? findShownInMerged(*f.merged, *f.wanted, f.from, f.direction,
                                          keyStopControl())
                      : findShownRecord(*f.log, *f.wanted, f.from, f.direction, keyStopControl());
        return f.found == RECORD_SEARCH_STOPPED ? WorkEnd::Stopped : WorkEnd::Done;
    };
    // A stopped search returns here, before found is read as an index.
    if (!runUnderWaitBox(" Searching... ", " Search aborted ", find, &finding)) return;
    if (finding.found == RECORD_NOT_FOUND) {
        messageBox(10, 30, " No more problems ");
    } else {
        shownSlot(viewer).currentIndex = finding.found;
    }
}

void goToDate(ViewerState& viewer) {
    char text[FIELD_LENGTH + 1];
    if (!askFor(" Go to:", "", text) || text[0] == '\0') return;
    // askFor cuts only trailing blanks, so leading ones are skipped here.
    const char* when = text;
    while (*when == ' ') ++when;
    int64_t start = 0;
    int64_t end = 0;
    if (!parseWhen(when, std::strlen(when), std::time(nullptr), start, end)) {
        messageBox(10, 20, " Bad date: %s ", when);
        return;
    }
    // Only the start of the parsed range matters for the jump; end is left unused.
    highlightFirstAtOrAfter(viewer, start);
}

void highlightFirstAtOrAfter(ViewerState& viewer, int64_t moment) {
    Finding finding{
        &viewer.log, viewer.merged ? &viewer.merge : nullptr, nullptr, 0, 1, moment,
        RECORD_NOT_FOUND};
    auto find = [](void* context) {
        Finding& f = *static_cast<Finding*>(context);
        f.found = f.merged != nullptr ? firstMergedAtOrAfter(*f.merged, f.moment, keyStopControl())
                                      : firstShownAtOrAfter(*f.log, f.moment, keyStopControl());
        return f.found == RECORD_SEARCH_STOPPED ? WorkEnd::Stopped : WorkEnd::Done;
    };
    if (!runUnderWaitBox(" Searching... ", " Search aborted ", find, &finding)) return;
    // Without a match the highlight stays where it was.
    if (finding.found != RECORD_NOT_FOUND) shownSlot(viewer).currentIndex = finding.found;
}
