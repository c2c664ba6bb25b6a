// The traffic summary's window, in the style of the details window, and the summary key.
#include "viewer/summary.h"

#include <cstdio>
#include <cstring>

#include "log/merge.h"
#include "log/recordcache.h"
#include "log/summarytext.h"
#include "viewer/longwork.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/popup.h"

namespace {

// Centred on a screen of 25 rows and 80 columns, like the other pop-ups, and placed for the
// screen as they are.
constexpr int WINDOW_COLUMN = (LAYOUT_COLUMNS - SUMMARY_WIDTH) / 2;
constexpr int INTERIOR_WIDTH = SUMMARY_WIDTH - 2;

// The window as its layer draws it, at first and after a change of the screen's size.
void drawSummaryWindow(const SummaryText& text) {
    int height = text.count + 2;
    int row = (LAYOUT_ROWS - height) / 2;
    BoxPlace box = drawWindowBox(WINDOW_ATTR, row, WINDOW_COLUMN, height, SUMMARY_WIDTH);
    const char* title = text.lines[0].data();
    int titleLength = static_cast<int>(std::strlen(title));
    writeInBox(box, box.row + 1, box.column + 1 + (INTERIOR_WIDTH - titleLength) / 2, title);
    for (int i = 1; i < text.count; ++i) {
        writeInBox(box, box.row + 1 + i, box.column + 2, text.lines[i].data());
    }
}

}  // namespace

void showTrafficSummary(const TrafficSummary& summary, const char* filterText) {
    SummaryText text = formatTrafficSummary(summary);
    if (filterText != nullptr && filterText[0] != '\0') {
        // " [words]" behind the title, its end cut to "...]" where the window is too narrow.
        char* title = text.lines[0].data();
        size_t length = std::strlen(title);
        std::snprintf(title + length, SUMMARY_LINE_SIZE - length, " [%s]", filterText);
        if (std::strlen(title) > static_cast<size_t>(SUMMARY_TEXT_WIDTH)) {
            std::memcpy(title + SUMMARY_TEXT_WIDTH - 4, "...]", 5);
        }
    }
    showPopup(drawSummaryWindow, text);
}

WorkEnd sumCurrentLog(const ViewerState& viewer, TrafficSummary& summary) {
    if (viewer.merged) return sumMergedLog(viewer.merge, summary, keyStopControl());
    return sumLog(viewer.log, summary, keyStopControl());
}

void showSummary(ViewerState& viewer) {
    TrafficSummary summary = startLogSummary();
    const int index = listSlot(viewer).currentIndex;
    if (index >= 0 && index < listCount(viewer)) {
        const LogRecord& record =
            viewer.merged ? (mergedListLine(viewer.merge, index), viewer.merge.currentRecord)
                          : (listLine(viewer.log, index), viewer.log.currentRecord);
        if (isSessionType(recordType(record))) summary = startNodeSummary(record);
    }
    struct Run {
        const ViewerState& viewer;
        TrafficSummary& summary;
    } run{viewer, summary};
    auto sum = [](void* context) {
        Run& run = *static_cast<Run*>(context);
        return sumCurrentLog(run.viewer, run.summary);
    };
    if (runUnderWaitBox(" Summing... ", " Summary aborted ", sum, &run)) {
        showTrafficSummary(summary, viewer.log.filter.active ? viewer.log.filter.text : nullptr);
    }
}
