// The merged view's pieces the session uses: its logs closed, the column of the log's name
// on wide screens, the highlighted record found again after the list is merged anew, and
// following every log at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/keys.h"
#include "log/merge.h"

struct OpenLog;
struct ViewerState;

// The column of the log's name behind the list line on wide screens: a separator, the
// name's last part (the file's own name, or the member's) cut to fit, and a blank.
constexpr size_t LOG_COLUMN_SIZE = 17;
// Writes the column of log number log at out and returns its end.
char* putLogColumn(char* out, const ViewerState& viewer, int log);
// Works out the names the column shows, once the view opens.
void nameLogColumns(const ViewerState& viewer);

// The logs the list on show is made of, for the passes over it: the merged view's, in their
// order, or the log on show alone.
struct ShownLogs {
    const OpenLog* logs[MAX_MERGED_LOGS];
    int count;
};
ShownLogs shownLogs(const ViewerState& viewer);
// The name of the list on show as the titles give it, "Merged: N logs" or the current file's
// name for the screen, at out (FILE_NAME_SIZE bytes), terminated; returns its length.
int putViewName(const ViewerState& viewer, char* out);

// Closes the merged view's logs (their sources and indexes) and drops the merged list; the
// pipes' and packed logs' copies stay, as for a single log.
void closeMergedLogs(ViewerState& viewer);

// The highlighted record of the merged view: its log and its own offset there (-1: none).
struct MergedRecord {
    int log;
    int64_t offset;
};
MergedRecord highlightedMergedRecord(ViewerState& viewer);
// The log of the merged view's highlighted record (the current file on an empty list): the
// log the keys that leave the view count from.
int mergedViewLog(ViewerState& viewer);
// Highlights, in the merged view as it is now, that record, or the first shown record of its
// log after it, or the last record when there is none.
void highlightMergedRecord(ViewerState& viewer, const MergedRecord& record);

// Following the merged view: the logs' sizes and times of change as they are now, and the
// key bar's look at them between its polls of the keyboard (KEY_LOG_CHANGED when one of
// them changed; looked at about four times a second).
void watchMergedLogs(const ViewerState& viewer);
KeyCode mergedLogsChanged();
