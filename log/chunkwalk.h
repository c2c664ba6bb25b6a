// One chunk of a pass over a log on the workers: the records between two index entries,
// read from the log's bytes in blocks, those that the log's filter lets through handed to
// the caller one by one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log/filter.h"
#include "log/logformat.h"
#include "log/logsource.h"
#include "log/openlog.h"
#include "log/workers.h"

// Log bytes a walk reads at once: few enough to stay in the core's cache.
constexpr size_t CHUNK_WALK_BLOCK = 64 * 1024;
static_assert(CHUNK_WALK_BLOCK <= WORKER_SCRATCH_LIMIT);

// How many chunks of about entries index entries each (at least one chunk, at most perWorker
// per worker) a pass over a log of entries takes, and the entries in each.
struct ChunkSplit {
    int chunks;
    int entriesPerChunk;
};
inline ChunkSplit splitLog(const OpenLog& log, int leastEntries, int perWorker) {
    const int entries = log.recordIndex == nullptr ? 0 : log.recordCount;
    int chunks = std::max(1, entries / leastEntries);
    chunks = std::min(chunks, perWorker * workerCountFor(chunks));
    return {chunks, entries == 0 ? 1 : (entries + chunks - 1) / chunks};
}

// Visits the records of chunk number chunk of split: from index entry chunk *
// entriesPerChunk (the start of the file for the first) to the next chunk's first entry, the
// last one to the end of the file; every record the log's filter lets through, whatever the
// list shows, whole in the file's layout. visit(record) returns false to end the walk. block
// holds CHUNK_WALK_BLOCK bytes; stop is looked at between blocks. A record cut at the end
// of the log is not visited. afterBlock() runs once a block's records are visited, while they
// still lie where visit saw them.
struct NoBlockEnd {
    void operator()() const {}
};
template <typename Visit, typename AfterBlock = NoBlockEnd>
void walkChunk(const OpenLog& log, const ChunkSplit& split, int chunk, uint8_t* block,
               const std::atomic<bool>& stop, Visit visit, AfterBlock afterBlock = {}) {
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    const int64_t first = int64_t{chunk} * split.entriesPerChunk;
    const int64_t next = first + split.entriesPerChunk;
    uint64_t offset = chunk == 0 ? 0 : log.recordIndex[first];
    const uint64_t end = next < log.recordCount ? log.recordIndex[next] : ~uint64_t{0};
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    while (offset < end && !stop.load(std::memory_order_relaxed)) {
        size_t want = CHUNK_WALK_BLOCK - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        const size_t got = readLogBytes(log, offset, block + kept, want);
        offset += got;
        const size_t size = kept + got;
        size_t at = 0;
        while (size - at >= RECORD_HEADER_SIZE) {
            const uint8_t* record = block + at;
            const size_t length = RECORD_LENGTHS[record[FIELD_TYPE]];
            if (size - at < length) break;
            at += length;
            if (filter != nullptr && !filterHolds(*filter, record)) continue;
            if (!visit(record)) return;
        }
        afterBlock();
        kept = size - at;
        std::memmove(block, block + at, kept);
        if (got < want) break;  // the end of the log
    }
}
