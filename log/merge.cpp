// The merged list of several logs: their shown records' times read on the workers, each
// log's times raised to the latest before them (so that a log whose clock went back merges
// as the earliest-head rule merges it, and every log's keys are in order), the merged order
// cut by time into parts that the workers merge at once, and the places of the merged
// records in their logs found again from marks every so many records.
#include "log/merge.h"

#include <algorithm>
#include <array>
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

constexpr int TIME_CHUNK = 8192;  // shown records whose times a worker reads at a time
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
    auto take = [&](int index, const uint8_t* record) {
        latest = std::max(latest, loadLe32(record + FIELD_TIME));
        times[index] = latest;
        return true;
    };
    int walked = chunk.low;  // the records from here on are walked
    if (!log.filter.active) {
        // Without a filter the index tells where each record begins: at its entry with all
        // records shown; of sessions only, a session's length before the next entry, which
        // lies right behind it. Only the times are read out of the blocks.
        const int count = log.recordCount;
        const int direct = log.showAll ? chunk.high : std::min(chunk.high, count - 1);
        uint64_t base = 0;
        size_t got = 0;
        for (; walked < direct && !stop.load(std::memory_order_relaxed); ++walked) {
            const uint64_t at = log.showAll ? log.recordIndex[walked]
                                            : log.recordIndex[walked + 1] - LOG_RECORD_SIZE;
            if (at < base || at + 4 > base + got) {
                base = at;
                got = readLogBytes(log, at, block, SHOWN_BLOCK_BYTES);
                if (got < 4) break;  // the log shrank
            }
            take(walked, block + (at - base));
        }
        if (walked < direct) walked = chunk.high;
    }
    if (walked < chunk.high) visitShown(log, walked, chunk.high, block, stop, take);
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

constexpr int SAMPLE_STRIDE = 256;  // a sample of the times takes one of so many

struct Merging {
    MergedLog* merged;
    uint32_t* const* times;
    const int* counts;  // of each log
    int parts;
    std::vector<uint32_t> sample;  // every log's times, every SAMPLE_STRIDE-th, in order
    // Part p takes, of each log l, the records [bounds[p][l], bounds[p + 1][l]).
    std::vector<std::array<int, MAX_MERGED_LOGS>> bounds;
    const ScanControl* control;
};

// The records of each log whose times are before t, and how many in all.
int64_t countBefore(const Merging& merging, uint64_t t, std::array<int, MAX_MERGED_LOGS>& before) {
    int64_t all = 0;
    for (int l = 0; l < merging.merged->logCount; ++l) {
        const uint32_t* times = merging.times[l];
        before[static_cast<size_t>(l)] = static_cast<int>(
            std::lower_bound(times, times + merging.counts[l], t,
                             [](uint32_t time, uint64_t limit) { return time < limit; }) -
            times);
        all += before[static_cast<size_t>(l)];
    }
    return all;
}

// Where part p begins: at a time before which about its share of the records lies, read
// off a sample of every log's times, so that a part holds the records of a stretch of time.
// Parts are cut on the workers, one cut each.

void cutPart(void* context, int, int cut, uint8_t*, const std::atomic<bool>&) {
    auto& merging = *static_cast<Merging*>(context);
    const int p = cut + 1;
    const std::vector<uint32_t>& sample = merging.sample;
    const size_t at = static_cast<size_t>(static_cast<int64_t>(sample.size()) * p / merging.parts);
    countBefore(merging, sample[std::min(at, sample.size() - 1)],
                merging.bounds[static_cast<size_t>(p)]);
}

// Every SAMPLE_STRIDE-th time of each log, in order.
void takeSample(Merging& merging) {
    std::vector<uint32_t>& sample = merging.sample;
    for (int l = 0; l < merging.merged->logCount; ++l) {
        // Each log's times are in order: its part of the sample is merged into the rest.
        const auto middle = static_cast<std::ptrdiff_t>(sample.size());
        for (int i = 0; i < merging.counts[l]; i += SAMPLE_STRIDE) {
            sample.push_back(merging.times[l][i]);
        }
        std::inplace_merge(sample.begin(), sample.begin() + middle, sample.end());
    }
}

// A part's records as keys: the time since the part's earliest above the log's number.
constexpr int LOG_BITS = 8;
constexpr int DIGIT_BITS = 11;
constexpr size_t DIGITS = size_t{1} << DIGIT_BITS;
// The keys of a part and their copy, sorted on the worker's scratch.
constexpr size_t PART_CAPACITY = WORKER_SCRATCH_LIMIT / (2 * sizeof(uint64_t));
constexpr int PART_RECORDS = static_cast<int>(PART_CAPACITY / 2);  // on average, with room

// Sorts the keys by time, stably, a digit of the time at a time from the lowest: the keys
// go in log by log, each log's in its order, so that of the same time the first log's come
// first, each log's in their order. Returns where the sorted keys are.
uint64_t* sortByTime(uint64_t* keys, uint64_t* spare, size_t count, uint64_t span) {
    std::array<uint32_t, DIGITS> places;
    for (int shift = LOG_BITS; (span << LOG_BITS) >> shift != 0; shift += DIGIT_BITS) {
        places.fill(0);
        for (size_t i = 0; i < count; ++i) ++places[(keys[i] >> shift) & (DIGITS - 1)];
        uint32_t sum = 0;
        for (uint32_t& place : places) {
            uint32_t here = place;
            place = sum;
            sum += here;
        }
        for (size_t i = 0; i < count; ++i)
            spare[places[(keys[i] >> shift) & (DIGITS - 1)]++] = keys[i];
        std::swap(keys, spare);
    }
    return keys;
}

// A part too large for the scratch (many records of one second): a tournament over the
// logs' heads, the lesser of each two above them, the least at the top.
void mergeByTournament(const Merging& merging, int part, uint8_t* sources) {
    const int logs = merging.merged->logCount;
    const auto& from = merging.bounds[static_cast<size_t>(part)];
    const auto& to = merging.bounds[static_cast<size_t>(part) + 1];
    int next[MAX_MERGED_LOGS];
    uint64_t tree[2 * MAX_MERGED_LOGS];
    auto headOf = [&](int l) {
        return l < logs && next[l] < to[static_cast<size_t>(l)]
                   ? uint64_t{merging.times[l][next[l]]} << LOG_BITS | static_cast<uint64_t>(l)
                   : NO_HEAD;
    };
    for (int l = 0; l < MAX_MERGED_LOGS; ++l) {
        next[l] = l < logs ? from[static_cast<size_t>(l)] : 0;
        tree[MAX_MERGED_LOGS + l] = headOf(l);
    }
    for (int node = MAX_MERGED_LOGS - 1; node > 0; --node) {
        tree[node] = std::min(tree[2 * node], tree[2 * node + 1]);
    }
    for (size_t out = 0; tree[1] != NO_HEAD; ++out) {
        const int l = static_cast<int>(tree[1] & 0xFF);
        sources[out] = static_cast<uint8_t>(l);
        ++next[l];
        int node = MAX_MERGED_LOGS + l;
        tree[node] = headOf(l);
        for (node >>= 1; node > 0; node >>= 1) {
            tree[node] = std::min(tree[2 * node], tree[2 * node + 1]);
        }
    }
}

void mergePart(void* context, int, int part, uint8_t* scratch, const std::atomic<bool>& stop) {
    auto& merging = *static_cast<Merging*>(context);
    if (stop.load(std::memory_order_relaxed)) return;
    MergedLog& merged = *merging.merged;
    const int logs = merged.logCount;
    const auto& from = merging.bounds[static_cast<size_t>(part)];
    const auto& to = merging.bounds[static_cast<size_t>(part) + 1];
    int64_t first = 0;
    size_t count = 0;
    uint32_t earliest = UINT32_MAX;
    uint32_t latest = 0;
    for (int l = 0; l < logs; ++l) {
        const int low = from[static_cast<size_t>(l)];
        const int high = to[static_cast<size_t>(l)];
        first += low;
        count += static_cast<size_t>(high - low);
        if (high > low) {
            earliest = std::min(earliest, merging.times[l][low]);
            latest = std::max(latest, merging.times[l][high - 1]);
        }
    }
    if (count == 0) return;
    uint8_t* sources = merged.sources + first;
    if (count > PART_CAPACITY) {
        mergeByTournament(merging, part, sources);
    } else {
        auto* keys = reinterpret_cast<uint64_t*>(scratch);
        size_t at = 0;
        for (int l = 0; l < logs; ++l) {
            const uint32_t* times = merging.times[l];
            for (int i = from[static_cast<size_t>(l)]; i < to[static_cast<size_t>(l)]; ++i) {
                keys[at++] = uint64_t{times[i] - earliest} << LOG_BITS | static_cast<uint64_t>(l);
            }
        }
        const uint64_t* sorted = sortByTime(keys, keys + PART_CAPACITY, count, latest - earliest);
        for (size_t i = 0; i < count; ++i) sources[i] = static_cast<uint8_t>(sorted[i]);
    }
    // The marks that fall in the part: each log's records before them.
    int before[MAX_MERGED_LOGS];
    for (int l = 0; l < logs; ++l) before[l] = from[static_cast<size_t>(l)];
    for (int64_t k = first; k < first + static_cast<int64_t>(count); ++k) {
        if (k % MERGE_MARK_STRIDE == 0) {
            uint32_t* mark = merged.marks + k / MERGE_MARK_STRIDE * logs;
            for (int l = 0; l < logs; ++l) mark[l] = static_cast<uint32_t>(before[l]);
        }
        ++before[merged.sources[k]];
    }
    reportWork(*merging.control, count);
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

// The times' memory given back: their pages freed on the workers at once (which the
// system lets them do side by side), then the emptied mappings unmapped.
void giveTimesBack(uint32_t* const* times, const int* counts, int count) {
    struct Giving {
        uint32_t* const* times;
        const int* counts;
    } giving{times, counts};
    auto empty = [](void* context, int, int log, uint8_t*, const std::atomic<bool>&) {
        auto& g = *static_cast<Giving*>(context);
        emptyBlock(g.times[log], sizeof(uint32_t) * (g.counts[log] + 1));
    };
    runChunks({count, 0, empty, &giving}, {});
    for (int l = 0; l < count; ++l) unmapBlock(times[l], sizeof(uint32_t) * (counts[l] + 1));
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
        const int parts = static_cast<int>(total / PART_RECORDS + 1);
        Merging merging{&merged, times, counts, parts, {}, {}, &control};
        takeSample(merging);
        merging.bounds.assign(static_cast<size_t>(parts) + 1, {});
        std::copy(counts, counts + count, merging.bounds[static_cast<size_t>(parts)].begin());
        const ChunkWork cutWork{parts - 1, 0, cutPart, &merging};
        const ChunkWork mergeWork{parts, WORKER_SCRATCH_LIMIT, mergePart, &merging};
        if (!runChunks(cutWork, asking)) end = MergeEnd::Stopped;
        if (end == MergeEnd::Complete && !runChunks(mergeWork, asking)) end = MergeEnd::Stopped;
    }
    giveTimesBack(times, counts, count);
    if (end != MergeEnd::Complete) {
        dropList(merged);
        return end;
    }
    merged.recordCount = static_cast<int>(total);
    return MergeEnd::Complete;
}

void releaseMergedList(MergedLog& merged) {
    dropList(merged);
    std::fill(std::begin(merged.logs), std::end(merged.logs), nullptr);
    merged.logCount = 0;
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

WorkEnd sumMergedLog(const MergedLog& merged, TrafficSummary& summary, const ScanControl& control) {
    const OpenLog* logs[MAX_MERGED_LOGS];
    for (int l = 0; l < merged.logCount; ++l) logs[l] = merged.logs[l];
    return sumLogs(logs, merged.logCount, summary, control);
}
