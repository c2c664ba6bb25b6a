// The record cache (two windows of consecutive list records, refilled from the log on
// demand) and the text of one list line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/listline.h"
#include "log/logformat.h"

struct OpenLog;

constexpr int CACHE_WINDOW_RECORDS = 1074;
constexpr int CACHE_HALF_WINDOW = 537;
constexpr size_t RECORD_CACHE_SIZE = 2 * CACHE_WINDOW_RECORDS * LOG_RECORD_SIZE;  // 131,028

struct CacheWindow {
    LogRecord* slots;  // CACHE_WINDOW_RECORDS slots inside the cache block
    int32_t start;     // list index of slot 0, -1 when empty
};

struct RecordCache {
    LogRecord* storage;  // one block of RECORD_CACHE_SIZE bytes, null when not allocated
    CacheWindow windows[2];
};

inline constexpr RecordCache NO_RECORD_CACHE = {nullptr, {{nullptr, -1}, {nullptr, -1}}};

// Allocates the cache block (zeroed) with both windows empty; false when out of memory.
bool allocateRecordCache(RecordCache& cache);
void releaseRecordCache(RecordCache& cache);
// Marks both windows empty; done after every indexing.
void emptyRecordCache(RecordCache& cache);
// Marks empty the windows that reach past the first count records, whose slots there were
// never read: done when records are added behind those count.
void emptyCacheWindowsPast(RecordCache& cache, int count);

// The window that holds list record n (0 <= n < count) of a list of count records, or, with
// refill, the one to be refilled with wanted records from start on, which holds none until
// the caller has read them and set its start.
struct CacheSlot {
    CacheWindow* window;
    int number;  // 0 or 1
    int start;
    int wanted;
    bool refill;
};
CacheSlot cacheSlotFor(RecordCache& cache, int n, int count);

// Text of list record n of the log (0 <= n < recordCount), in the log's lineText, valid
// until the next call; leaves the record in the log's currentRecord.
const char* listLine(OpenLog& log, int n);
