// One chunk of a pass over a log, or over several as one, on the workers: the records
// between two index entries, read from the log's bytes in blocks, those that the log's
// filter lets through handed to the caller one by one.
#pragma once

#include <algorithm>
#include <array>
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

// The most logs one pass walks at once, as one.
constexpr int MAX_WALKED_LOGS = 16;

// The chunks of a pass over one log or several at once, numbered through the logs in their
// order: log k's are firstChunks[k] to firstChunks[k + 1] - 1, each of entriesPerChunk index
// entries but its last, which runs to the end of the file; a log without entries is one
// chunk.
struct ChunkSplit {
    int chunks = 0;  // of all the logs
    int entriesPerChunk = 1;
    int logCount = 0;
    std::array<const OpenLog*, MAX_WALKED_LOGS> logs{};
    std::array<int, MAX_WALKED_LOGS + 1> firstChunks{};
};

// The index entries a pass can cut a log at: none where it holds no index.
inline int indexEntries(const OpenLog& log) {
    return log.recordIndex == nullptr ? 0 : log.recordCount;
}

// count logs (at most MAX_WALKED_LOGS; more are left out) cut into chunks of entriesPerChunk
// index entries each.
inline ChunkSplit splitLogsEvery(const OpenLog* const* logs, int count, int entriesPerChunk) {
    ChunkSplit split;
    split.entriesPerChunk = std::max(1, entriesPerChunk);
    split.logCount = std::min(count, MAX_WALKED_LOGS);
    for (int i = 0; i < split.logCount; ++i) {
        const auto k = static_cast<size_t>(i);
        split.logs[k] = logs[i];
        const int entries = indexEntries(*logs[i]);
        const auto chunks = static_cast<int>(std::max<int64_t>(
            1, (int64_t{entries} + split.entriesPerChunk - 1) / split.entriesPerChunk));
        split.firstChunks[k + 1] = split.firstChunks[k] + chunks;
    }
    split.chunks = split.firstChunks[static_cast<size_t>(split.logCount)];
    return split;
}

// The chunks of a pass over count logs of about leastEntries index entries each (at least one
// chunk, at most perWorker per worker in all), as even as the logs let them be.
inline ChunkSplit splitLogs(const OpenLog* const* logs, int count, int leastEntries,
                            int perWorker) {
    int64_t entries = 0;
    for (int i = 0; i < std::min(count, MAX_WALKED_LOGS); ++i) entries += indexEntries(*logs[i]);
    int chunks = static_cast<int>(std::max<int64_t>(1, entries / leastEntries));
    chunks = std::min(chunks, perWorker * workerCountFor(chunks));
    const int64_t each = entries == 0 ? 1 : (entries + chunks - 1) / chunks;
    return splitLogsEvery(logs, count, static_cast<int>(std::min<int64_t>(each, INT32_MAX)));
}
inline ChunkSplit splitLog(const OpenLog& log, int leastEntries, int perWorker) {
    const OpenLog* const logs[] = {&log};
    return splitLogs(logs, 1, leastEntries, perWorker);
}

// Where chunk number chunk of a split lies: its log's number and its place among the log's
// chunks.
struct ChunkPlace {
    int log;
    int chunk;
};
inline ChunkPlace chunkPlace(const ChunkSplit& split, int chunk) {
    int log = 0;
    while (log + 1 < split.logCount && chunk >= split.firstChunks[static_cast<size_t>(log) + 1]) {
        ++log;
    }
    return {log, chunk - split.firstChunks[static_cast<size_t>(log)]};
}

// Visits the records of chunk number chunk of split: in its log (chunkPlace), from index
// entry chunk * entriesPerChunk (the start of the file for the log's first) to the next
// chunk's first entry, the log's last one to the end of the file; every record the log's
// filter lets through, whatever the list shows, whole in the file's layout. visit(record)
// returns false to end the walk. block holds CHUNK_WALK_BLOCK bytes; stop is looked at
// between blocks. A record cut at the end of the log is not visited. afterBlock() runs once
// a block's records are visited, while they still lie where visit saw them.
struct NoBlockEnd {
    void operator()() const {}
};
template <typename Visit, typename AfterBlock = NoBlockEnd>
void walkChunk(const ChunkSplit& split, int chunk, uint8_t* block, const std::atomic<bool>& stop,
               Visit visit, AfterBlock afterBlock = {}) {
    const ChunkPlace place = chunkPlace(split, chunk);
    const OpenLog& log = *split.logs[static_cast<size_t>(place.log)];
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    const int64_t first = int64_t{place.chunk} * split.entriesPerChunk;
    const int64_t next = first + split.entriesPerChunk;
    uint64_t offset = place.chunk == 0 ? 0 : log.recordIndex[first];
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
