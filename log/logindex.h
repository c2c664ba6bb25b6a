// Reading records of a log and the index of the records the list shows: one 32-bit
// scan offset per shown record, and the filter between sessions only and all records.
#pragma once

#include <cstdint>
#include <cstdio>

#include "log/logformat.h"
#include "log/logsource.h"
#include "log/openlog.h"

constexpr int INDEX_GROWTH = 4096;  // the index's capacity is a multiple of this many entries
constexpr int32_t NO_REFOUND_INDEX = -1;
// Highest scan offset an entry can hold; all bits set stays free as "none".
constexpr uint64_t MAX_INDEX_OFFSET = 0xFFFFFFFEu;

// How the building of an index ended.
enum class IndexEnd {
    Complete,     // the whole log was read (a record cut short at its end is not shown)
    Stopped,      // the ScanControl stopped it: the records before that point are indexed
    OffsetLimit,  // a record begins past the highest offset an entry can hold: the records
                  // before it are indexed, and nothing from there on is read
    NoMemory,     // the index couldn't be had or grown: it is empty
};

struct IndexResult {
    IndexEnd end;
    // The list index that is to take the highlight (the log's rememberedOffset found
    // again), or NO_REFOUND_INDEX when there was none to look for or no record is shown.
    int32_t refound;
};

// Reads the next record the list shows (every record with showAll, else sessions only, and
// of those what filter lets through, when given): true when one was read, false at the end
// of the log or on any short read. The stream is left right behind the record returned.
bool readLogRecord(LogRecord& record, FILE* stream, bool showAll,
                   const LogFilter* filter = nullptr);
// Reads up to n shown records into records[0..n-1]; stops at the first failure, leaving
// the slots from there on as they were. Returns how many were read. The stream is left
// right behind the last record read.
int readLogRecords(FILE* stream, LogRecord* records, int n, bool showAll,
                   const LogFilter* filter = nullptr);
// The same from offset on of the open log (readLogBytes) with the log's own choice of what
// is shown, leaving every stream where it was.
int readLogRecordsAt(const OpenLog& log, uint64_t offset, LogRecord* records, int n);

// Builds the log's recordIndex and recordCount over its open bytes with its showAll
// filter: a pipe's copy as it is, a regular file up to the size it has when the scan
// begins and then up to what was appended meanwhile. A large log is scanned in chunks on
// all cores; the index is the same as one pass from the start. control is asked on the
// calling thread. The log's rememberedOffset is looked for and used up.
IndexResult indexOpenLog(OpenLog& log, const ScanControl& control = {});
// The same over stream from its position on: a stream on a regular file like the open
// log, any other stream in one pass on the calling thread. Returns the refound index.
int32_t buildRecordIndex(OpenLog& log, FILE* stream);
// What became of the open log's file since its index was made, as its name leads now.
enum class LogChange {
    Grown,      // the same file, as long as it was or longer: indexAppended adds what came
    PastLimit,  // the same file, grown or not, already indexed up to the highest offset an
                // entry can hold: nothing of it can be added
    Other,      // shorter, replaced, gone, not a regular file, or an index that can't be added
                // to (stopped, or out of memory): to be read anew
};
LogChange classifyLogChange(const OpenLog& log, const char* name);
// Adds to the index the records appended to the open log's file since the index was made
// (classifyLogChange says Grown): only the bytes from where the index ends are read, with
// the log's filter, as indexOpenLog would have found them reading the whole file again.
// Returns as indexOpenLog does; out of memory, the index is empty.
IndexResult indexAppended(OpenLog& log, const ScanControl& control = {});
// Frees the index; recordCount becomes 0.
void releaseRecordIndex(OpenLog& log);
// Gives back all the log holds (an index begun ahead, the source, the index, the record
// cache) and puts it back to its start values.
void releaseOpenLog(OpenLog& log);

// The index of the open log, a regular file, begun ahead on threads of their own
// while the caller goes on, as indexOpenLog would build it. One at a time. Until it is
// finished or cancelled, the log's source, filter and index must be left alone.
// False when it can't begin (another runs, the log is no regular file, no thread).
bool startIndexAhead(OpenLog& log);
bool indexAheadRunning(const OpenLog& log);
// Waits for the index begun ahead and makes it the log's: returns as indexOpenLog does.
// control is asked on the calling thread meanwhile, as a scan on it would ask it; when it
// says stop, the scan stops at its next block.
IndexResult finishIndexAhead(OpenLog& log, const ScanControl& control);
// Stops the index begun ahead, if one runs, and waits for its threads; its entries are
// dropped. The thread of one taken over, which may still be giving memory back, is
// waited for too.
void cancelIndexAhead(OpenLog& log);

// Test seam: the highest scan offset the index takes (MAX_INDEX_OFFSET normally), so
// that the 4 GiB limit can be tried on a small file.
void setIndexOffsetLimit(uint64_t limit);
uint64_t indexOffsetLimit();
// The most bytes of a log kept in memory (a pipe, a packed log): records begin at offsets
// up to the index's limit, and one more byte tells whether anything lies behind the last.
size_t wholeLogLimit();
// Test seam: how many threads a scan may use (0: one per core) and the size of the chunks
// a log is cut into (0: chosen by its size, and small logs are not cut), so that a small
// log can be cut in many places.
void setIndexParallelism(int threads, uint64_t chunkBytes);
// Test seam: the scan waits ms after each of its blocks (small ones when it runs on the
// calling thread) and asks its control at every block, so that a key can come while it
// runs.
void setIndexBlockDelay(int ms);
// Test seam: the bytes the index's scans have read from files (not from a pipe's copy in
// memory) since the seams were last reset.
uint64_t indexBytesRead();
// Every test seam of the index back at its start value.
void resetIndexSeams();
