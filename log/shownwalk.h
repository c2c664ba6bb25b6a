// Walking a run of an open log's shown records straight from its bytes, block by block,
// between their index entries: what the passes over shown records on the workers share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log/filter.h"
#include "log/logformat.h"
#include "log/logsource.h"
#include "log/openlog.h"

constexpr size_t SHOWN_BLOCK_BYTES = 64 * 1024;  // log bytes read at once

// Visits the shown records [low, high) of the log in order, read from its bytes between
// their index entries: visit(index, record) sees each in the file's layout, whole, and
// returns false to end the walk. block holds SHOWN_BLOCK_BYTES.
template <typename Visit>
inline void visitShown(const OpenLog& log, int low, int high, uint8_t* block,
                       const std::atomic<bool>& stop, Visit visit) {
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    uint64_t offset = log.recordIndex[low];
    const uint64_t end = high < log.recordCount ? log.recordIndex[high] : ~uint64_t{0};
    int next = low;
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    while (next < high && !stop.load(std::memory_order_relaxed)) {
        size_t want = SHOWN_BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        size_t got = want == 0 ? 0 : readLogBytes(log, offset, block + kept, want);
        if (got == 0) return;  // the log ended before the index does: it shrank
        offset += got;
        size_t size = kept + got;
        size_t at = 0;
        while (size - at >= RECORD_HEADER_SIZE && next < high) {
            const uint8_t* record = block + at;
            size_t length = RECORD_LENGTHS[record[FIELD_TYPE]];
            if (size - at < length) break;
            at += length;
            if (!recordShown(log.showAll, filter, record)) continue;
            if (!visit(next++, record)) return;
        }
        kept = size - at;
        std::memmove(block, block + at, kept);
    }
}
