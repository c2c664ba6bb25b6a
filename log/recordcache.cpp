// The record cache and the list line: two windows of consecutive list records refilled
// from the log, and the line of the record asked for.
#include "log/recordcache.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "log/logindex.h"
#include "log/openlog.h"

namespace {

bool holds(const CacheWindow& window, int n) {
    return window.start != -1 && window.start <= n && n < window.start + CACHE_WINDOW_RECORDS;
}

// How far n lies outside a window (n is never inside it here).
long distanceTo(const CacheWindow& window, int n) {
    if (n < window.start) return static_cast<long>(window.start) - n;
    return static_cast<long>(n) - (static_cast<long>(window.start) + CACHE_WINDOW_RECORDS);
}

int chooseWindowToRefill(const RecordCache& cache, int n) {
    const CacheWindow* windows = cache.windows;
    if (windows[0].start == -1) return 0;
    if (windows[1].start == -1) return 1;
    return distanceTo(windows[1], n) > distanceTo(windows[0], n) ? 1 : 0;
}

// Where the chosen window is to start so that it holds n: n in its middle, not over the
// other window, not past the list's end.
int windowStart(const RecordCache& cache, int chosen, int n, int count) {
    const CacheWindow& other = cache.windows[1 - chosen];
    int start = n - CACHE_HALF_WINDOW;  // n in the middle of the window
    if (other.start != -1) {
        int otherStart = other.start;
        if (start < otherStart && start + CACHE_WINDOW_RECORDS > otherStart) {
            start = otherStart - CACHE_WINDOW_RECORDS;
        } else if (start > otherStart && start < otherStart + CACHE_WINDOW_RECORDS) {
            start = otherStart + CACHE_WINDOW_RECORDS;
        }
    }
    if (start + CACHE_WINDOW_RECORDS > count) start = count - CACHE_WINDOW_RECORDS;
    if (start < 0) start = 0;
    return start;
}

}  // namespace

bool allocateRecordCache(RecordCache& cache) {
    releaseRecordCache(cache);
    // Zeroed, so that slots a short refill leaves behind hold no uninitialised bytes.
    cache.storage = static_cast<LogRecord*>(std::calloc(1, RECORD_CACHE_SIZE));
    if (cache.storage == nullptr) return false;
    cache.windows[0] = {cache.storage, -1};
    cache.windows[1] = {cache.storage + CACHE_WINDOW_RECORDS, -1};
    return true;
}

void releaseRecordCache(RecordCache& cache) {
    std::free(cache.storage);
    cache = NO_RECORD_CACHE;
}

CacheSlot cacheSlotFor(RecordCache& cache, int n, int count) {
    CacheWindow* windows = cache.windows;
    int holder = holds(windows[0], n) ? 0 : holds(windows[1], n) ? 1 : -1;
    if (holder != -1) return {&windows[holder], holder, windows[holder].start, 0, false};
    holder = chooseWindowToRefill(cache, n);
    CacheWindow& window = windows[holder];
    window.start = -1;
    int start = windowStart(cache, holder, n, count);
    // Records past the count are never asked for, so they are not read.
    int wanted = count - start < CACHE_WINDOW_RECORDS ? count - start : CACHE_WINDOW_RECORDS;
    return {&window, holder, start, wanted, true};
}

void emptyRecordCache(RecordCache& cache) {
    cache.windows[0].start = -1;
    cache.windows[1].start = -1;
}

void emptyCacheWindowsPast(RecordCache& cache, int count) {
    for (CacheWindow& window : cache.windows) {
        if (window.start != -1 && window.start + CACHE_WINDOW_RECORDS > count) window.start = -1;
    }
}

const char* listLine(OpenLog& log, int n) {
    RecordCache& cache = log.recordCache;
    if (cache.storage == nullptr || n < 0 || n >= log.recordCount) {
        log.lineText[0] = '\0';
        return log.lineText;
    }
    CacheSlot slot = cacheSlotFor(cache, n, log.recordCount);
    if (slot.refill) {
        // A short read (the log shrank) leaves the slots behind it as they were.
        readLogRecordsAt(log, log.recordIndex[slot.start], slot.window->slots, slot.wanted);
        slot.window->start = slot.start;
    }
    log.currentRecord = slot.window->slots[n - slot.window->start];
    *putListLine(log.lineText, log.currentRecord.bytes, log.listDay, false) = '\0';
    return log.lineText;
}
