// The merged list of several logs: their shown records' times read on the workers, each
// log's times raised to the latest before them (so that a log whose clock went back merges
// as the earliest-head rule merges it, and every log's keys are in order), the merged order
// cut by time into parts that the workers merge at once, and the places of the merged
// records in their logs found again from marks every so many records.
#include "log/merge.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/logindex.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/recordfind.h"
#include "log/searchengine.h"
#include "log/shownwalk.h"
#include "log/workers.h"

namespace {

constexpr int TIME_CHUNK = 8192;       // shown records whose times a worker reads at a time
constexpr int PART_RECORDS = 1 << 16;  // merged records a part holds at least, on average
constexpr int PARTS_PER_WORKER = 4;
constexpr uint64_t NO_HEAD = ~uint64_t{0};

// ---- the times ------------------------------------------------------------------------

struct TimeChunk {
    int log;
    int low;
    int high;
    uint32_t first = 0;  // the chunk's first and latest times, once read
    uint32_t latest = 0;
};

struct TimeReading {
    const MergedLog* merged;
    uint32_t* const* times;  // of each log, one per shown record
    std::vector<TimeChunk> chunks;
    const ScanControl* control;
};

// A chunk's times, each raised to the latest before it in the chunk.
void readTimes(void* context, int, int number, uint8_t* block, const std::atomic<bool>& stop) {
    auto& reading = *static_cast<TimeReading*>(context);
    TimeChunk& chunk = reading.chunks[static_cast<size_t>(number)];
    const OpenLog& log = *reading.merged->logs[chunk.log];
    uint32_t* times = reading.times[chunk.log];
    uint32_t latest = 0;
    visitShown(log, chunk.low, chunk.high, block, stop, [&](int index, const uint8_t* record) {
        latest = std::max(latest, loadLe32(record + FIELD_TIME));
        times[index] = latest;
        return true;
    });
    chunk.first = times[chunk.low];
    chunk.latest = latest;
    reportWork(*reading.control, static_cast<uint64_t>(chunk.high - chunk.low));
}

// The chunks' times raised to the latest of the chunks before them in their log: every
// log's times are then in order. Only where a clock went back is anything raised.
void raiseAcrossChunks(TimeReading& reading) {
    uint32_t carry = 0;
    int log = -1;
    for (const TimeChunk& chunk : reading.chunks) {
        if (chunk.log != log) {
            log = chunk.log;
            carry = 0;
        }
        uint32_t* times = reading.times[log];
        for (int i = chunk.low; i < chunk.high && times[i] < carry; ++i) times[i] = carry;
        carry = std::max(carry, chunk.latest);
    }
}

// ---- the merge ------------------------------------------------------------------------

struct Merging {
    MergedLog* merged;
    uint32_t* const* times;
    const int* counts;  // of each log
    // Part p takes, of each log l, the records [bounds[p][l], bounds[p + 1][l]).
    std::vector<std::vector<int>> bounds;
    const ScanControl* control;
};

// The records of each log whose times are before t.
void countBefore(const Merging& merging, uint64_t t, std::vector<int>& before) {
    const int logs = merging.merged->logCount;
    before.assign(static_cast<size_t>(logs), 0);
    for (int l = 0; l < logs; ++l) {
        const uint32_t* times = merging.times[l];
        before[static_cast<size_t>(l)] = static_cast<int>(
            std::lower_bound(times, times + merging.counts[l], t,
                             [](uint32_t time, uint64_t limit) { return time < limit; }) -
            times);
    }
}

// Cuts the merged order into parts of about equal size at times: part p's records are those
// whose times lie between its cut and the next.
void cutIntoParts(Merging& merging, int parts, int64_t total) {
    const int logs = merging.merged->logCount;
    merging.bounds.assign(static_cast<size_t>(parts) + 1, std::vector<int>());
    merging.bounds[0].assign(static_cast<size_t>(logs), 0);
    merging.bounds[static_cast<size_t>(parts)].assign(merging.counts, merging.counts + logs);
    std::vector<int> before;
    for (int p = 1; p < parts; ++p) {
        const int64_t wanted = total * p / parts;
        // The first time whose records before it are at least wanted.
        uint64_t low = 0;
        uint64_t high = uint64_t{UINT32_MAX} + 1;
        while (low < high) {
            uint64_t middle = low + (high - low) / 2;
            countBefore(merging, middle, before);
            int64_t ranked = 0;
            for (int count : before) ranked += count;
            if (ranked >= wanted) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        countBefore(merging, low, merging.bounds[static_cast<size_t>(p)]);
    }
}

void mergePart(void* context, int, int part, uint8_t*, const std::atomic<bool>& stop) {
    auto& merging = *static_cast<Merging*>(context);
    MergedLog& merged = *merging.merged;
    const int logs = merged.logCount;
    const std::vector<int>& from = merging.bounds[static_cast<size_t>(part)];
    const std::vector<int>& to = merging.bounds[static_cast<size_t>(part) + 1];
    int next[MAX_MERGED_LOGS];
    int64_t out = 0;
    for (int l = 0; l < logs; ++l) {
        next[l] = from[static_cast<size_t>(l)];
        out += next[l];
    }
    const int64_t first = out;
    // A head is its time and its log's number in one: the smaller comes first, and of the
    // same second the log named first.
    uint64_t heads[MAX_MERGED_LOGS];
    auto headOf = [&](int l) {
        return next[l] < to[static_cast<size_t>(l)]
                   ? uint64_t{merging.times[l][next[l]]} << 8 | static_cast<uint64_t>(l)
                   : NO_HEAD;
    };
    for (int l = 0; l < logs; ++l) heads[l] = headOf(l);
    for (;;) {
        uint64_t least = heads[0];
        for (int l = 1; l < logs; ++l) least = std::min(least, heads[l]);
        if (least == NO_HEAD) break;
        const int l = static_cast<int>(least & 0xFF);
        if (out % MERGE_MARK_STRIDE == 0) {
            uint32_t* mark = merged.marks + out / MERGE_MARK_STRIDE * logs;
            for (int k = 0; k < logs; ++k) mark[k] = static_cast<uint32_t>(next[k]);
            if ((out & 0xFFFF) == 0 && stop.load(std::memory_order_relaxed)) return;
        }
        merged.sources[out++] = static_cast<uint8_t>(l);
        ++next[l];
        heads[l] = headOf(l);
    }
    reportWork(*merging.control, static_cast<uint64_t>(out - first));
}

// The merged list goes; its cache stays, emptied.
void dropList(MergedLog& merged) {
    unmapBlock(merged.sources, merged.sourcesBytes);
    unmapBlock(merged.marks, merged.marksBytes);
    merged.sources = nullptr;
    merged.marks = nullptr;
    merged.sourcesBytes = 0;
    merged.marksBytes = 0;
    merged.recordCount = 0;
    emptyRecordCache(merged.recordCache);
}

void releaseCache(MergedLog& merged) {
    releaseRecordCache(merged.recordCache);
    std::free(merged.windowSources);
    std::free(merged.runBuffer);
    merged.windowSources = nullptr;
    merged.runBuffer = nullptr;
}

// Reads count merged records from first on: each log's run of them in one read into scratch
// (count records), then put in their merged places. Returns how many are there before the
// first a log could not give.
int gatherRecords(const MergedLog& merged, int first, int count, LogRecord* records, uint8_t* logs,
                  LogRecord* scratch) {
    int start[MAX_MERGED_LOGS];
    int taken[MAX_MERGED_LOGS] = {};
    mergedCounts(merged, first, start);
    for (int k = 0; k < count; ++k) ++taken[merged.sources[first + k]];
    // Each log's run lies in scratch behind the runs of the logs before it.
    int at[MAX_MERGED_LOGS];
    int read[MAX_MERGED_LOGS] = {};
    int place = 0;
    for (int l = 0; l < merged.logCount; ++l) {
        at[l] = place;
        if (taken[l] > 0) {
            const OpenLog& log = *merged.logs[l];
            read[l] = readLogRecordsAt(log, log.recordIndex[start[l]], scratch + place, taken[l]);
        }
        place += taken[l];
    }
    int used[MAX_MERGED_LOGS] = {};
    for (int k = 0; k < count; ++k) {
        const int l = merged.sources[first + k];
        if (used[l] >= read[l]) return k;  // the log shrank
        records[k] = scratch[at[l] + used[l]++];
        if (logs != nullptr) logs[k] = static_cast<uint8_t>(l);
    }
    return count;
}

}  // namespace

MergeEnd mergeLogs(MergedLog& merged, OpenLog* const* logs, int count, const ScanControl& control) {
    dropList(merged);
    count = std::min(count, MAX_MERGED_LOGS);
    int64_t total = 0;
    int counts[MAX_MERGED_LOGS] = {};
    for (int l = 0; l < count; ++l) {
        merged.logs[l] = logs[l];
        counts[l] = logs[l]->recordIndex == nullptr ? 0 : logs[l]->recordCount;
        total += counts[l];
    }
    merged.logCount = count;
    if (total == 0) return MergeEnd::Complete;
    if (total >= INT_MAX) return MergeEnd::NoMemory;

    // The times, one per shown record, kept only while the merge runs.
    uint32_t* times[MAX_MERGED_LOGS] = {};
    bool memory = true;
    for (int l = 0; l < count; ++l) {
        times[l] = static_cast<uint32_t*>(mapBlock(sizeof(uint32_t) * (counts[l] + 1)));
        memory = memory && times[l] != nullptr;
    }
    const size_t markRows = static_cast<size_t>(total + MERGE_MARK_STRIDE - 1) / MERGE_MARK_STRIDE;
    merged.sourcesBytes = static_cast<size_t>(total);
    merged.marksBytes = markRows * static_cast<size_t>(count) * sizeof(uint32_t);
    merged.sources = static_cast<uint8_t*>(mapBlock(merged.sourcesBytes));
    merged.marks = static_cast<uint32_t*>(mapBlock(merged.marksBytes));
    memory = memory && merged.sources != nullptr && merged.marks != nullptr;

    // The pool counts chunks, which are no measure of this work: the records are counted
    // here, each once as its time is read and once as it is merged.
    ScanControl asking = control;
    asking.progress = nullptr;
    expectWork(control, 2 * static_cast<uint64_t>(total));
    MergeEnd end = memory ? MergeEnd::Complete : MergeEnd::NoMemory;
    if (memory) {
        TimeReading reading{&merged, times, {}, &control};
        for (int l = 0; l < count; ++l) {
            for (int low = 0; low < counts[l]; low += TIME_CHUNK) {
                reading.chunks.push_back({l, low, std::min(counts[l], low + TIME_CHUNK)});
            }
        }
        const ChunkWork timeWork{static_cast<int>(reading.chunks.size()), SHOWN_BLOCK_BYTES,
                                 readTimes, &reading};
        if (!runChunks(timeWork, asking)) end = MergeEnd::Stopped;
        if (end == MergeEnd::Complete) raiseAcrossChunks(reading);
    }
    if (end == MergeEnd::Complete) {
        Merging merging{&merged, times, counts, {}, &control};
        int parts = static_cast<int>(std::min<int64_t>(
            int64_t{workerCountFor(INT_MAX)} * PARTS_PER_WORKER, total / PART_RECORDS + 1));
        cutIntoParts(merging, parts, total);
        const ChunkWork mergeWork{parts, 0, mergePart, &merging};
        if (!runChunks(mergeWork, asking)) end = MergeEnd::Stopped;
    }
    for (int l = 0; l < count; ++l) unmapBlock(times[l], sizeof(uint32_t) * (counts[l] + 1));
    if (end != MergeEnd::Complete) {
        dropList(merged);
        return end;
    }
    merged.recordCount = static_cast<int>(total);
    return MergeEnd::Complete;
}

void releaseMergedLog(MergedLog& merged) {
    dropList(merged);
    releaseCache(merged);
    merged = MergedLog{};
}

MergedPlace mergedPlace(const MergedLog& merged, int n) {
    const int log = merged.sources[n];
    const int mark = n / MERGE_MARK_STRIDE;
    int entry = static_cast<int>(merged.marks[static_cast<size_t>(mark) * merged.logCount + log]);
    for (int k = mark * MERGE_MARK_STRIDE; k < n; ++k) entry += merged.sources[k] == log;
    return {log, entry};
}

void mergedCounts(const MergedLog& merged, int n, int* counts) {
    if (merged.recordCount == 0) {
        std::fill(counts, counts + merged.logCount, 0);
        return;
    }
    const int mark = std::min(n, merged.recordCount - 1) / MERGE_MARK_STRIDE;
    const uint32_t* row = merged.marks + static_cast<size_t>(mark) * merged.logCount;
    for (int l = 0; l < merged.logCount; ++l) counts[l] = static_cast<int>(row[l]);
    for (int k = mark * MERGE_MARK_STRIDE; k < n; ++k) ++counts[merged.sources[k]];
}

int mergedIndexOf(const MergedLog& merged, int log, int entry) {
    if (log < 0 || log >= merged.logCount || entry < 0 || merged.recordCount == 0) {
        return MERGED_NOT_FOUND;
    }
    const int rows = (merged.recordCount + MERGE_MARK_STRIDE - 1) / MERGE_MARK_STRIDE;
    // The last mark with no more of the log's records before it than entry.
    int low = 0;
    int high = rows - 1;
    while (low < high) {
        int middle = low + (high - low + 1) / 2;
        if (merged.marks[static_cast<size_t>(middle) * merged.logCount + log] <=
            static_cast<uint32_t>(entry)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    int seen = static_cast<int>(merged.marks[static_cast<size_t>(low) * merged.logCount + log]);
    for (int k = low * MERGE_MARK_STRIDE; k < merged.recordCount; ++k) {
        if (merged.sources[k] != log) continue;
        if (seen == entry) return k;
        if (++seen > entry) break;
    }
    return MERGED_NOT_FOUND;
}

int readMergedRecords(const MergedLog& merged, int first, int count, LogRecord* records,
                      uint8_t* logs) {
    if (first < 0 || first >= merged.recordCount || count <= 0) return 0;
    count = std::min(count, merged.recordCount - first);
    std::vector<LogRecord> scratch(static_cast<size_t>(count));
    return gatherRecords(merged, first, count, records, logs, scratch.data());
}

bool allocateMergedCache(MergedLog& merged) {
    releaseCache(merged);
    merged.windowSources = static_cast<uint8_t*>(std::calloc(2, CACHE_WINDOW_RECORDS));
    merged.runBuffer =
        static_cast<LogRecord*>(std::calloc(CACHE_WINDOW_RECORDS, sizeof(LogRecord)));
    if (merged.windowSources == nullptr || merged.runBuffer == nullptr ||
        !allocateRecordCache(merged.recordCache)) {
        releaseCache(merged);
        return false;
    }
    return true;
}

const char* mergedListLine(MergedLog& merged, int n) {
    RecordCache& cache = merged.recordCache;
    if (cache.storage == nullptr || n < 0 || n >= merged.recordCount) {
        merged.lineText[0] = '\0';
        return merged.lineText;
    }
    CacheSlot slot = cacheSlotFor(cache, n, merged.recordCount);
    uint8_t* sources = merged.windowSources + slot.number * CACHE_WINDOW_RECORDS;
    if (slot.refill) {
        // A log that shrank leaves the slots behind it as they were.
        gatherRecords(merged, slot.start, slot.wanted, slot.window->slots, sources,
                      merged.runBuffer);
        slot.window->start = slot.start;
    }
    const int at = n - slot.window->start;
    merged.currentRecord = slot.window->slots[at];
    merged.currentLog = sources[at];
    *putListLine(merged.lineText, merged.currentRecord.bytes, merged.listDay, false) = '\0';
    return merged.lineText;
}

// ---- passes over the merged list ------------------------------------------------------

namespace {

// Asks find(log, from, direction) of every log for its nearest answer after the merged
// position from, and returns the nearest in the merged order; notFound when none has one,
// stopped as soon as one says stop.
template <typename Find>
int nearestInLogs(const MergedLog& merged, int from, int direction, int notFound, int stopped,
                  Find find) {
    int before[MAX_MERGED_LOGS];
    mergedCounts(merged, std::clamp(direction > 0 ? from + 1 : from, 0, merged.recordCount),
                 before);
    int best = notFound;
    for (int l = 0; l < merged.logCount; ++l) {
        const int found = find(*merged.logs[l], direction > 0 ? before[l] - 1 : before[l]);
        if (found == stopped) return stopped;
        if (found < 0) continue;
        const int place = mergedIndexOf(merged, l, found);
        if (place < 0) continue;
        if (best == notFound || (direction > 0 ? place < best : place > best)) best = place;
    }
    return best;
}

}  // namespace

int findInMerged(const MergedLog& merged, const char* text, int from, int direction,
                 const ScanControl& control) {
    if (from + direction < 0 || from + direction >= merged.recordCount) return SEARCH_NOT_FOUND;
    return nearestInLogs(merged, from, direction, SEARCH_NOT_FOUND, SEARCH_ABORTED,
                         [&](const OpenLog& log, int start) {
                             return findInList(log, text, start, direction, control);
                         });
}

int findShownInMerged(const MergedLog& merged, const LogFilter& wanted, int from, int direction,
                      const ScanControl& control) {
    if (from + direction < 0 || from + direction >= merged.recordCount) return RECORD_NOT_FOUND;
    return nearestInLogs(merged, from, direction, RECORD_NOT_FOUND, RECORD_SEARCH_STOPPED,
                         [&](const OpenLog& log, int start) {
                             return findShownRecord(log, wanted, start, direction, control);
                         });
}

int firstMergedAtOrAfter(MergedLog& merged, int64_t moment, const ScanControl& control) {
    if (merged.recordCount == 0) return RECORD_NOT_FOUND;
    int best = RECORD_NOT_FOUND;
    for (int l = 0; l < merged.logCount; ++l) {
        const int found = firstShownFrom(*merged.logs[l], moment, control);
        if (found == RECORD_SEARCH_STOPPED) return RECORD_SEARCH_STOPPED;
        const int place = found < 0 ? MERGED_NOT_FOUND : mergedIndexOf(merged, l, found);
        if (place >= 0 && (best == RECORD_NOT_FOUND || place < best)) best = place;
    }
    return best == RECORD_NOT_FOUND ? merged.recordCount - 1 : best;
}

bool sumMergedLog(const MergedLog& merged, TrafficSummary& summary, const ScanControl& control) {
    const OpenLog* logs[MAX_MERGED_LOGS];
    for (int l = 0; l < merged.logCount; ++l) logs[l] = merged.logs[l];
    return sumLogs(logs, merged.logCount, summary, control);
}
