// Several open logs as one list in time order: the shown records of every log, merged by
// their times, with records of the same second in the order of the logs, then in their
// order in their log. A log whose clock went back is merged as it stands: each log's
// records keep their order, and the merge always takes the earliest head.
//
// The merged list costs one byte per record (the number of the log it comes from) and,
// every MERGE_MARK_STRIDE records, how many records of each log lie before: the place of
// any record in its own log's index is found from the mark before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/aggregate.h"
#include "log/control.h"
#include "log/filter.h"
#include "log/listline.h"
#include "log/logformat.h"
#include "log/recordcache.h"

struct OpenLog;

constexpr int MAX_MERGED_LOGS = 16;
constexpr int MERGE_MARK_STRIDE = 256;
constexpr int MERGED_NOT_FOUND = -1;
constexpr int MERGED_SEARCH_STOPPED = -2;

struct MergedLog {
    // The logs merged, in their order (the command line's), each open and indexed with the
    // same choice of records; the merged list reads them and leaves them as they are.
    OpenLog* logs[MAX_MERGED_LOGS] = {};
    int logCount = 0;
    int recordCount = 0;
    // recordCount bytes: the log each merged record comes from.
    uint8_t* sources = nullptr;
    size_t sourcesBytes = 0;
    // For every MERGE_MARK_STRIDE-th merged record k, logCount counts at
    // marks[k / MERGE_MARK_STRIDE * logCount]: the records of each log before k.
    uint32_t* marks = nullptr;
    size_t marksBytes = 0;

    // The merged list's record cache (its own, as the logs' are theirs) and the log of each
    // record in its windows; the record and log of the last line, and the line.
    RecordCache recordCache = NO_RECORD_CACHE;
    uint8_t* windowSources = nullptr;  // 2 * CACHE_WINDOW_RECORDS
    LogRecord* runBuffer = nullptr;    // CACHE_WINDOW_RECORDS, a log's run while refilling
    LogRecord currentRecord = {};
    int currentLog = 0;
    LocalDay listDay = NO_LOCAL_DAY;
    char lineText[LIST_LINE_SIZE] = "";
};

enum class MergeEnd {
    Complete,
    Stopped,   // control said stop: the merged list is empty
    NoMemory,  // no memory for it: the merged list is empty
};

// Merges the shown records of count logs (at most MAX_MERGED_LOGS), each open and indexed,
// into merged (its list dropped first, its cache kept and emptied): their times read on the
// workers, the merge split by time over them. control is asked on the calling thread and
// told the share done.
MergeEnd mergeLogs(MergedLog& merged, OpenLog* const* logs, int count,
                   const ScanControl& control = {});
// Gives back the merged list's memory and its cache (not the logs'); merged is empty
// afterwards.
void releaseMergedLog(MergedLog& merged);
// Gives back the merged list's memory but keeps its cache, emptied, for the next merge.
void releaseMergedList(MergedLog& merged);

// Where merged record n (0 <= n < recordCount) lies: its log and its index in that log.
struct MergedPlace {
    int log;
    int entry;
};
MergedPlace mergedPlace(const MergedLog& merged, int n);
// The merged index of record entry of log number log; MERGED_NOT_FOUND when there is none.
int mergedIndexOf(const MergedLog& merged, int log, int entry);
// How many records of each log lie before merged record n (0 <= n <= recordCount), into
// counts[0..logCount-1].
void mergedCounts(const MergedLog& merged, int n, int* counts);

// Reads up to count merged records from first on into records, and the number of the log
// of each into logs (when not null). Returns how many were read: fewer when a log shrank.
int readMergedRecords(const MergedLog& merged, int first, int count, LogRecord* records,
                      uint8_t* logs);

// Allocates the merged list's record cache; false when out of memory.
bool allocateMergedCache(MergedLog& merged);
// Text of merged record n, valid until the next call; leaves the record in currentRecord
// and its log's number in currentLog. The cache is emptied by mergeLogs.
const char* mergedListLine(MergedLog& merged, int n);

// ---- passes over the merged list -----------------------------------------------------
// Each looks in every log for its nearest answer after the merged position, on the
// workers, and takes the nearest of them in the merged order.

// findInList over the merged list: SEARCH_NOT_FOUND or SEARCH_ABORTED as it returns them.
int findInMerged(const MergedLog& merged, const char* text, int from, int direction,
                 const ScanControl& control);
// findShownRecord over the merged list: RECORD_NOT_FOUND or RECORD_SEARCH_STOPPED.
int findShownInMerged(const MergedLog& merged, const LogFilter& wanted, int from, int direction,
                      const ScanControl& control);
// firstShownAtOrAfter over the merged list: the first merged record at or after moment, the
// last one when none is, RECORD_NOT_FOUND on an empty list, RECORD_SEARCH_STOPPED.
int firstMergedAtOrAfter(MergedLog& merged, int64_t moment, const ScanControl& control);
// sumLog over every merged log at once (the distinct addresses of them all counted together).
WorkEnd sumMergedLog(const MergedLog& merged, TrafficSummary& summary,
                     const ScanControl& control);
