// The traffic summary's window and the summary key: the sums of the highlighted session's
// address, or of the whole log, shown over the list.
#pragma once

#include "log/aggregate.h"
#include "log/summarytext.h"

// The text, a blank on either side, and the frame.
constexpr int SUMMARY_WIDTH = SUMMARY_TEXT_WIDTH + 4;

struct ViewerState;

// The summary as a modal window over the list; closes on any key and gives back the
// screen beneath. With filterText, the title says that the filter's words chose what was
// summed.
void showTrafficSummary(const TrafficSummary& summary, const char* filterText = nullptr);

// Sums the current log on every core (sumLog) until a key comes: Stopped when one came
// first, which has then been read; NoMemory when the summing's memory can't be had.
WorkEnd sumCurrentLog(const ViewerState& viewer, TrafficSummary& summary);
// The summary key: sums the current log, with a text box meanwhile that any key aborts, and
// shows the summary of the highlighted session's address, or of the whole log on any other
// record and on an empty list (or says it was aborted, or that memory ran out).
void showSummary(ViewerState& viewer);
