// The record cache (two windows of consecutive list records, refilled from the log on
// demand) and the text of one list line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/listline.h"
#include "viewer/logformat.h"

struct ViewerState;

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

// Text of list record n of the viewer's log (0 <= n < recordCount), valid until the next
// call; leaves the record in the viewer's currentRecord.
const char* listLine(ViewerState& viewer, int n);
// The main list's line callback: listLine over the session's state.
const char* getListLine(int n);

