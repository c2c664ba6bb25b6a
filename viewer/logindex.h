// Reading records of a log and the index of the records the list shows: one 32-bit
// scan offset per shown record, and the filter between sessions only and all records.
#pragma once

#include <cstdint>
#include <cstdio>

#include "viewer/logformat.h"

struct ViewerState;

constexpr int INDEX_GROWTH = 4096;  // entries added each time the index is full
constexpr uint32_t NO_REMEMBERED_OFFSET = 0xFFFFFFFFu;
constexpr int32_t NO_REFOUND_INDEX = -1;
// Highest scan offset an entry can hold; all bits set stays free as "none".
constexpr uint64_t MAX_INDEX_OFFSET = 0xFFFFFFFEu;

// Reads the next record the filter lets through (every record with showAll, else sessions
// only): true when one was read, false at the end of the log or on any short read. The
// stream is left right behind the record returned.
bool readLogRecord(LogRecord& record, FILE* stream, bool showAll);
// Reads up to n shown records into records[0..n-1]; stops at the first failure, leaving
// the slots from there on as they were. Returns how many were read. The stream is left
// right behind the last record read.
int readLogRecords(FILE* stream, LogRecord* records, int n, bool showAll);
// Builds the viewer's recordIndex and recordCount with its showAll filter from the
// stream's position on. Its rememberedOffset is looked for on the way and used up: returns
// the list index that is to take the highlight, or NO_REFOUND_INDEX when there was none to
// look for or no record is shown.
int32_t buildRecordIndex(ViewerState& viewer, FILE* stream);
// Frees the index; recordCount becomes 0.
void releaseRecordIndex(ViewerState& viewer);

// Test seam: the highest scan offset the index takes (MAX_INDEX_OFFSET normally), so
// that the 4 GiB limit can be tried on a small file.
void setIndexOffsetLimit(uint64_t limit);
