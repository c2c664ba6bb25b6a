// The traffic chart's sums: one pass on the workers into pages of slots of their own, merged
// into the slots of the log's years; buckets and busy hours walked from the slots in local
// time, by the zone's offsets found once per chart.
#include "log/chart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#include "log/chunkwalk.h"
#include "log/filter.h"
#include "log/logformat.h"
#include "log/logsource.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace {

constexpr int64_t DAY_SECONDS = 86400;
constexpr int64_t WEEK_SECONDS = 7 * DAY_SECONDS;
constexpr int32_t HOUR_SLOT = 3600;
constexpr int32_t QUARTER_SLOT = 900;

// Index entries per chunk at the least: a log is cut into a dozen chunks per worker, each a
// stretch of its time, so that a worker's pages cover little more than its share of the span
// and the last chunks to end hold the pass up little.
constexpr size_t HOOK_BATCH = 1024;  // records handed to a hook at once
constexpr int MIN_CHUNK_ENTRIES = 8192;
constexpr int CHUNKS_PER_WORKER = 12;

// A worker's slots come in pages, made as its records reach them.
constexpr int PAGE_BITS = 10;
constexpr int64_t PAGE_SLOTS = int64_t{1} << PAGE_BITS;
// The latest second a session can reach: the latest start and the longest known duration.
constexpr int64_t LATEST_SECOND = int64_t{0xFFFFFFFF} + DURATION_UNKNOWN_LIMIT;
constexpr size_t PAGE_COUNT =
    static_cast<size_t>(((LATEST_SECOND + QUARTER_SLOT) / QUARTER_SLOT >> PAGE_BITS) + 1);

bool quarterSlotsForced = false;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

// ---- local time ---------------------------------------------------------------------

void setZoneOnce() {
    static const bool zoneSet = (tzset(), true);  // once, whichever thread comes first
    (void)zoneSet;
}

bool localTm(int64_t moment, struct tm& local) {
    setZoneOnce();
    time_t when = static_cast<time_t>(moment);
    local = {};
    return localtime_r(&when, &local) != nullptr;
}

int32_t offsetAt(int64_t moment) {
    struct tm local;
    return localTm(moment, local) ? static_cast<int32_t>(local.tm_gmtoff) : 0;
}

// The moment of a local date (day may lie outside its month, mktime carries it), midnight.
int64_t localMidnight(int year, int month, int day) {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void civilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2));
}

// A moment of local time (the moment plus its offset) as a clock.
LocalClock clockOfLocal(int64_t local) {
    LocalClock clock{};
    const int64_t days = floorDiv(local, DAY_SECONDS);
    const int64_t second = local - days * DAY_SECONDS;
    civilFromDays(days, clock.year, clock.month, clock.day);
    clock.hour = static_cast<int>(second / 3600);
    clock.minute = static_cast<int>(second / 60 % 60);
    clock.second = static_cast<int>(second % 60);
    clock.weekday = static_cast<int>(floorMod(days + 3, 7));  // 1970-01-01 was a Thursday
    return clock;
}

// The offsets from start to end: probed a week apart, each change found by halving. Two
// changes within one week (none are known since the 1970s) would be missed.
bool findStretches(int64_t start, int64_t end, OffsetStretch*& stretches, size_t& count) {
    size_t capacity = 64;
    stretches = static_cast<OffsetStretch*>(std::malloc(capacity * sizeof(OffsetStretch)));
    if (stretches == nullptr) return false;
    int32_t offset = offsetAt(start);
    stretches[0] = {start, offset};
    count = 1;
    for (int64_t at = start; at < end;) {
        const int64_t probe = std::min(at + WEEK_SECONDS, end);
        if (offsetAt(probe) == offset) {
            at = probe;
            continue;
        }
        int64_t same = at;
        int64_t changed = probe;
        while (changed - same > 1) {
            const int64_t middle = same + (changed - same) / 2;
            (offsetAt(middle) == offset ? same : changed) = middle;
        }
        if (count == capacity) {
            capacity *= 2;
            void* grown = std::realloc(stretches, capacity * sizeof(OffsetStretch));
            if (grown == nullptr) {
                std::free(stretches);
                stretches = nullptr;
                return false;
            }
            stretches = static_cast<OffsetStretch*>(grown);
        }
        offset = offsetAt(changed);
        stretches[count++] = {changed, offset};
        at = changed;
    }
    return true;
}

// Walks the chart's slots [from, to) in order with their local time: visit(index, start,
// local, offset), local being start plus its offset.
template <typename Visit>
void walkSlots(const TrafficChart& chart, size_t from, size_t to, Visit visit) {
    const OffsetStretch* stretch = chart.stretches;
    const OffsetStretch* const last = chart.stretches + chart.stretchCount - 1;
    for (size_t index = from; index < to; ++index) {
        const int64_t start =
            (chart.firstSlot + static_cast<int64_t>(index)) * chart.slotSeconds - chart.slotPhase;
        while (stretch < last && stretch[1].start <= start) ++stretch;
        visit(index, start, start + stretch->offset, stretch->offset);
    }
}

int64_t slotStart(const TrafficChart& chart, size_t index) {
    return (chart.firstSlot + static_cast<int64_t>(index)) * chart.slotSeconds - chart.slotPhase;
}

// The index of the slot holding moment, inside the chart.
size_t slotIndexOf(const TrafficChart& chart, int64_t moment) {
    int64_t slot = floorDiv(moment + chart.slotPhase, chart.slotSeconds) - chart.firstSlot;
    if (slot < 0) return 0;
    return std::min(static_cast<size_t>(slot), chart.slotCount - 1);
}

// ---- the pass -----------------------------------------------------------------------

// A worker's sums: the slots its records reached, in pages of their own.
struct Partial {
    std::array<ChartSums*, PAGE_COUNT> pages{};
    bool any = false;
    bool lost = false;  // a page could not be had
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    int64_t lastMoment = std::numeric_limits<int64_t>::min();
    ~Partial() {
        for (ChartSums* page : pages) std::free(page);
    }
};

struct Charting {
    ChunkSplit split;
    int32_t slotSeconds;
    int32_t slotPhase;
    Partial* partials;
    const ChartRecordHook* hook;
};

inline ChartSums* cellOf(Partial& partial, uint64_t slot) {
    ChartSums*& page = partial.pages[slot >> PAGE_BITS];
    if (page == nullptr) {
        page = static_cast<ChartSums*>(std::calloc(PAGE_SLOTS, sizeof(ChartSums)));
        if (page == nullptr) {
            partial.lost = true;
            return nullptr;
        }
    }
    return page + (slot & (PAGE_SLOTS - 1));
}

// Adds one record that passed the filter (the file's layout, whole) into partial; false
// when a page could not be had. SLOT is the slot's length, a constant so that the division
// is a multiplication.
// A chunk's times, kept apart from the slots so that they stay in registers.
struct Span {
    bool any = false;
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    int64_t lastMoment = std::numeric_limits<int64_t>::min();
};

template <int32_t SLOT>
inline bool chartRecord(Partial& partial, Span& span, int32_t phase, const uint8_t* record) {
    const uint8_t type = record[FIELD_TYPE];
    const int64_t time = loadLe32(record + FIELD_TIME);
    span.any = true;
    span.first = std::min(span.first, time);
    span.last = std::max(span.last, time);
    if (!isSessionType(type)) {
        span.lastMoment = std::max(span.lastMoment, time);
        return true;
    }
    uint64_t slot = static_cast<uint64_t>(time + phase) / SLOT;
    ChartSums* cell = cellOf(partial, slot);
    if (cell == nullptr) return false;
    const bool in = type == RECORD_INBOUND;
    cell->incoming += in;
    cell->outgoing += !in;
    cell->sent += uint64_t{loadLe32(record + FIELD_NETMAIL_SENT)} +
                  loadLe32(record + FIELD_ECHOMAIL_SENT) + loadLe32(record + FIELD_FILES_SENT);
    cell->received += uint64_t{loadLe32(record + FIELD_NETMAIL_RECEIVED)} +
                      loadLe32(record + FIELD_ECHOMAIL_RECEIVED) +
                      loadLe32(record + FIELD_FILES_RECEIVED);
    const uint32_t duration = loadLe32(record + FIELD_DURATION);
    if (duration == 0 || duration >= DURATION_UNKNOWN_LIMIT) {
        span.lastMoment = std::max(span.lastMoment, time);
        return true;
    }
    // The session's seconds [time, end), split at the slots' edges.
    const int64_t end = time + duration;
    span.lastMoment = std::max(span.lastMoment, end - 1);
    int64_t from = time;
    for (;;) {
        const int64_t slotEnd = static_cast<int64_t>(slot + 1) * SLOT - phase;
        if (end <= slotEnd) {
            cell->busySeconds += static_cast<uint64_t>(end - from);
            return true;
        }
        cell->busySeconds += static_cast<uint64_t>(slotEnd - from);
        from = slotEnd;
        cell = cellOf(partial, ++slot);
        if (cell == nullptr) return false;
    }
}

void chartChunk(void* context, int worker, int chunk, uint8_t* block,
                const std::atomic<bool>& stop) {
    const Charting& charting = *static_cast<const Charting*>(context);
    Partial& partial = charting.partials[worker];
    const int32_t phase = charting.slotPhase;
    const ChartRecordHook* hook = charting.hook;
    Span span;
    std::array<const uint8_t*, HOOK_BATCH> batch;
    size_t batched = 0;
    auto handOver = [&] {
        if (batched > 0) hook->records(hook->context, worker, batch.data(), batched);
        batched = 0;
    };
    auto take = [&](const uint8_t* record) {
        if (hook == nullptr) return;
        batch[batched++] = record;
        if (batched == HOOK_BATCH) handOver();
    };
    if (charting.slotSeconds == HOUR_SLOT) {
        walkChunk(
            charting.split, chunk, block, stop,
            [&](const uint8_t* record) {
                take(record);
                return chartRecord<HOUR_SLOT>(partial, span, phase, record);
            },
            handOver);
    } else {
        walkChunk(
            charting.split, chunk, block, stop,
            [&](const uint8_t* record) {
                take(record);
                return chartRecord<QUARTER_SLOT>(partial, span, phase, record);
            },
            handOver);
    }
    handOver();
    if (!span.any) return;
    partial.any = true;
    partial.first = std::min(partial.first, span.first);
    partial.last = std::max(partial.last, span.last);
    partial.lastMoment = std::max(partial.lastMoment, span.lastMoment);
}

// The slot length and phase for offsets: hours where every offset is whole hours from the
// first one's phase, else quarter hours.
bool alignedTo(int32_t slotSeconds, int32_t phase, const OffsetStretch* stretches, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (floorMod(stretches[i].offset, slotSeconds) != phase) return false;
        if (i > 0 && floorMod(stretches[i].start + phase, slotSeconds) != 0) return false;
    }
    return true;
}

// The time of the first shown record of the first log with one, to guess the zone's phase
// from before the pass; now when there is none.
int64_t firstShownTime(const ChunkSplit& split) {
    for (int i = 0; i < split.logCount; ++i) {
        const OpenLog& log = *split.logs[static_cast<size_t>(i)];
        if (log.recordIndex == nullptr || log.recordCount == 0) continue;
        uint8_t header[RECORD_HEADER_SIZE];
        // The index entry is a scan offset: the shown record may lie a little behind it,
        // but any record near it tells the zone's phase as well.
        if (readLogBytes(log, log.recordIndex[0], header, sizeof header) == sizeof header) {
            return loadLe32(header + FIELD_TIME);
        }
    }
    return static_cast<int64_t>(std::time(nullptr));
}

ChunkSplit chartSplit(const OpenLog* const* logs, int count) {
    return splitLogs(logs, count, MIN_CHUNK_ENTRIES, CHUNKS_PER_WORKER);
}

// The pages of every worker added into the chart's slots, MERGE_PAGES of them per chunk.
constexpr int64_t MERGE_PAGES = 16;
struct Merging {
    TrafficChart* chart;
    const Partial* partials;
    int workers;
    int64_t firstPage;
    int64_t endPage;
};

void mergeChunk(void* context, int, int chunk, uint8_t*, const std::atomic<bool>&) {
    const Merging& m = *static_cast<const Merging*>(context);
    TrafficChart& chart = *m.chart;
    const int64_t firstSlot = chart.firstSlot;
    const int64_t endSlot = firstSlot + static_cast<int64_t>(chart.slotCount);
    const int64_t from = m.firstPage + int64_t{chunk} * MERGE_PAGES;
    const int64_t to = std::min(m.endPage, from + MERGE_PAGES);
    for (int64_t page = from; page < to; ++page) {
        const int64_t base = page << PAGE_BITS;
        const int64_t low = std::max(base, firstSlot);
        const int64_t high = std::min(base + PAGE_SLOTS, endSlot);
        bool written = false;
        for (int w = 0; w < m.workers; ++w) {
            const ChartSums* sums = m.partials[w].pages[static_cast<size_t>(page)];
            if (sums == nullptr) continue;
            // The first is copied: fresh memory written before it is read is faulted once.
            if (!written) {
                std::memcpy(chart.slots + (low - firstSlot), sums + (low - base),
                            static_cast<size_t>(high - low) * sizeof(ChartSums));
                written = true;
                continue;
            }
            for (int64_t slot = low; slot < high; ++slot) {
                addChartSums(chart.slots[slot - firstSlot], sums[slot - base]);
            }
        }
    }
}

// One pass with the given slots; Complete leaves chart filled but for its stretches.
ChartEnd chartPass(const ChunkSplit& split, int32_t slotSeconds, int32_t phase, TrafficChart& chart,
                   const ScanControl& control, const ChartRecordHook* hook) {
    const int workers = workerCountFor(split.chunks);
    std::unique_ptr<Partial[]> partials(new (std::nothrow) Partial[static_cast<size_t>(workers)]);
    if (partials == nullptr) return ChartEnd::NoMemory;
    Charting charting{split, slotSeconds, phase, partials.get(), hook};
    if (!runChunks(ChunkWork{split.chunks, CHUNK_WALK_BLOCK, chartChunk, &charting}, control)) {
        return ChartEnd::Stopped;
    }
    Partial whole;
    for (int w = 0; w < workers; ++w) {
        const Partial& p = partials[static_cast<size_t>(w)];
        if (p.lost) return ChartEnd::NoMemory;
        if (!p.any) continue;
        whole.any = true;
        whole.first = std::min(whole.first, p.first);
        whole.last = std::max(whole.last, p.last);
        whole.lastMoment = std::max(whole.lastMoment, p.lastMoment);
    }
    chart.slotSeconds = slotSeconds;
    chart.slotPhase = phase;
    if (!whole.any) return ChartEnd::Complete;
    chart.any = true;
    chart.firstTime = whole.first;
    chart.lastTime = whole.last;
    chart.lastMoment = whole.lastMoment;
    // From the Monday on or before the first record's local year to the Monday on or after
    // the end of the last moment's year.
    LocalClock firstClock = localClock(whole.first);
    LocalClock lastClock = localClock(whole.lastMoment);
    int64_t yearStart = localMidnight(firstClock.year, 1, 1);
    LocalClock yearClock = localClock(yearStart);
    int64_t gridStart = localMidnight(firstClock.year, 1, 1 - yearClock.weekday);
    int64_t yearEnd = localMidnight(lastClock.year + 1, 1, 1);
    LocalClock endClock = localClock(yearEnd);
    int64_t gridEnd = localMidnight(lastClock.year + 1, 1, 1 + (7 - endClock.weekday) % 7);
    const int64_t firstSlot = floorDiv(gridStart + phase, slotSeconds);
    const int64_t endSlot = floorDiv(gridEnd - 1 + phase, slotSeconds) + 1;
    chart.firstSlot = firstSlot;
    chart.slotCount = static_cast<size_t>(endSlot - firstSlot);
    chart.slots = static_cast<ChartSums*>(mapBlock(chart.slotCount * sizeof(ChartSums)));
    if (chart.slots == nullptr) return ChartEnd::NoMemory;
    // Years of hours are megabytes of slots: faulted in 2 MiB at a time.
    adviseHugePages(chart.slots, chart.slotCount * sizeof(ChartSums));
    // The workers' pages added into the slots on the workers, a stretch of pages each (the
    // slots faulted in huge pages, whose few faults don't queue for the page tables).
    Merging merging{&chart, partials.get(), workers, 0, 0};
    merging.firstPage = std::max<int64_t>(0, firstSlot >> PAGE_BITS);
    merging.endPage =
        std::min<int64_t>(static_cast<int64_t>(PAGE_COUNT), ((endSlot - 1) >> PAGE_BITS) + 1);
    const int mergeChunks = static_cast<int>(
        std::max<int64_t>(0, merging.endPage - merging.firstPage + MERGE_PAGES - 1) / MERGE_PAGES);
    runChunks(ChunkWork{mergeChunks, 0, mergeChunk, &merging}, {});
    if (!findStretches(firstSlot * slotSeconds - phase, endSlot * slotSeconds - phase,
                       chart.stretches, chart.stretchCount)) {
        return ChartEnd::NoMemory;
    }
    return ChartEnd::Complete;
}

// The keys of a slot's buckets of every size: slots of one bucket share its key, and the
// next bucket's differ. An hour goes by the local hour and the offset, so that the hour a
// clock repeats gives two buckets. The date is worked out once per local day.
struct BucketKeys {
    int64_t day = std::numeric_limits<int64_t>::min();
    std::array<int64_t, BUCKET_SIZES> keys{};
    const std::array<int64_t, BUCKET_SIZES>& of(int64_t local, int32_t offset) {
        const int64_t days = floorDiv(local, DAY_SECONDS);
        keys[static_cast<size_t>(BucketSize::Hour)] =
            floorDiv(local, 3600) * 4096 + offset / 60 % 4096;
        if (days != day) {
            day = days;
            int year;
            int month;
            int dayOfMonth;
            civilFromDays(days, year, month, dayOfMonth);
            keys[static_cast<size_t>(BucketSize::Day)] = days;
            keys[static_cast<size_t>(BucketSize::Week)] = days - floorMod(days + 3, 7);
            keys[static_cast<size_t>(BucketSize::Month)] = int64_t{year} * 12 + month;
            keys[static_cast<size_t>(BucketSize::Year)] = year;
        }
        return keys;
    }
};

// Walks the buckets of each size that wanted names: emit(size, bucket) for each one in the
// chart's span, in order; with SUMS the bucket holds its slots' sums, else only its place.
template <bool SUMS, typename Emit>
void walkBuckets(const TrafficChart& chart, std::array<bool, BUCKET_SIZES> wanted, Emit emit) {
    if (!chart.any || chart.slotCount == 0) return;
    std::array<ChartBucket, BUCKET_SIZES> buckets{};
    std::array<int64_t, BUCKET_SIZES> open{};
    bool started = false;
    BucketKeys keys;
    auto close = [&](size_t size, int64_t end) {
        ChartBucket& bucket = buckets[size];
        bucket.end = end;
        if (bucket.end > chart.firstTime && bucket.start <= chart.lastMoment) {
            emit(static_cast<BucketSize>(size), bucket);
        }
    };
    walkSlots(chart, 0, chart.slotCount,
              [&](size_t index, int64_t start, int64_t local, int32_t offset) {
                  const auto& slotKeys = keys.of(local, offset);
                  for (size_t size = 0; size < BUCKET_SIZES; ++size) {
                      if (!wanted[size]) continue;
                      if (!started || slotKeys[size] != open[size]) {
                          if (started) close(size, start);
                          open[size] = slotKeys[size];
                          buckets[size] = ChartBucket{};
                          buckets[size].start = start;
                          if constexpr (SUMS) buckets[size].clock = clockOfLocal(local);
                      }
                      if constexpr (SUMS) addChartSums(buckets[size].sums, chart.slots[index]);
                  }
                  started = true;
              });
    for (size_t size = 0; size < BUCKET_SIZES; ++size) {
        if (wanted[size]) close(size, slotStart(chart, chart.slotCount));
    }
}

std::array<bool, BUCKET_SIZES> only(BucketSize size) {
    std::array<bool, BUCKET_SIZES> wanted{};
    wanted[static_cast<size_t>(size)] = true;
    return wanted;
}

double niceAtLeast(double value, double unit) {
    double scaled = value / unit;
    double power = std::pow(10.0, std::floor(std::log10(scaled)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= scaled * (1 - 1e-12)) return step * power * unit;
    }
    return 10 * power * unit;
}

}  // namespace

void addChartSums(ChartSums& into, const ChartSums& from) {
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.sent += from.sent;
    into.received += from.received;
    into.busySeconds += from.busySeconds;
}

void forceQuarterHourSlots(bool quarters) {
    quarterSlotsForced = quarters;
}

int chartWorkers(const OpenLog* const* logs, int count) {
    return workerCountFor(chartSplit(logs, count).chunks);
}

int chartWorkers(const OpenLog& log) {
    const OpenLog* const logs[] = {&log};
    return chartWorkers(logs, 1);
}

ChartEnd chartLog(const OpenLog& log, TrafficChart& chart, const ScanControl& control,
                  const ChartRecordHook* hook) {
    const OpenLog* const logs[] = {&log};
    return chartLogs(logs, 1, chart, control, hook);
}

ChartEnd chartLogs(const OpenLog* const* logs, int count, TrafficChart& chart,
                   const ScanControl& control, const ChartRecordHook* hook) {
    releaseTrafficChart(chart);
    if (count <= 0) return ChartEnd::Complete;
    const ChunkSplit split = chartSplit(logs, count);
    const int32_t offset = offsetAt(firstShownTime(split));
    int32_t slotSeconds = quarterSlotsForced ? QUARTER_SLOT : HOUR_SLOT;
    for (;;) {
        const auto phase = static_cast<int32_t>(floorMod(offset, slotSeconds));
        ChartEnd end = chartPass(split, slotSeconds, phase, chart, control, hook);
        if (end != ChartEnd::Complete) {
            releaseTrafficChart(chart);
            return end;
        }
        // Offsets that aren't whole hours apart from the first: again in quarter hours, in
        // which every offset in use since the 1970s lies.
        if (slotSeconds == QUARTER_SLOT || !chart.any ||
            alignedTo(slotSeconds, phase, chart.stretches, chart.stretchCount)) {
            return ChartEnd::Complete;
        }
        releaseTrafficChart(chart);
        slotSeconds = QUARTER_SLOT;
        hook = nullptr;  // it has seen every record
    }
}

void releaseTrafficChart(TrafficChart& chart) {
    unmapBlock(chart.slots, chart.slotCount * sizeof(ChartSums));
    std::free(chart.stretches);
    chart = TrafficChart{};
}

LocalClock localClock(int64_t moment) {
    struct tm local;
    if (!localTm(moment, local)) return clockOfLocal(moment);
    LocalClock clock{};
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.second = local.tm_sec;
    clock.weekday = (local.tm_wday + 6) % 7;
    return clock;
}

LocalClock chartClock(const TrafficChart& chart, int64_t moment) {
    if (chart.stretchCount == 0 || moment < chart.stretches[0].start ||
        moment >= slotStart(chart, chart.slotCount)) {
        return localClock(moment);
    }
    const OffsetStretch* first = chart.stretches;
    const OffsetStretch* end = first + chart.stretchCount;
    const OffsetStretch* stretch =
        std::upper_bound(first, end, moment,
                         [](int64_t m, const OffsetStretch& s) { return m < s.start; }) -
        1;
    return clockOfLocal(moment + stretch->offset);
}

std::array<size_t, BUCKET_SIZES> chartBucketCounts(const TrafficChart& chart) {
    std::array<size_t, BUCKET_SIZES> counts{};
    std::array<bool, BUCKET_SIZES> every;
    every.fill(true);
    walkBuckets<false>(chart, every, [&](BucketSize size, const ChartBucket&) {
        ++counts[static_cast<size_t>(size)];
    });
    return counts;
}

bool chartBuckets(const TrafficChart& chart, BucketSize size, ChartBuckets& buckets) {
    releaseChartBuckets(buckets);
    buckets.size = size;
    size_t count = 0;
    walkBuckets<false>(chart, only(size), [&](BucketSize, const ChartBucket&) { ++count; });
    if (count == 0) return true;
    auto* made = static_cast<ChartBucket*>(mapBlock(count * sizeof(ChartBucket)));
    if (made == nullptr) return false;
    size_t filled = 0;
    walkBuckets<true>(chart, only(size),
                      [&](BucketSize, const ChartBucket& bucket) { made[filled++] = bucket; });
    buckets.buckets = made;
    buckets.count = count;
    return true;
}

void releaseChartBuckets(ChartBuckets& buckets) {
    unmapBlock(buckets.buckets, buckets.count * sizeof(ChartBucket));
    buckets.buckets = nullptr;
    buckets.count = 0;
}

size_t bucketAt(const ChartBuckets& buckets, int64_t moment) {
    if (buckets.count == 0) return 0;
    const ChartBucket* first = buckets.buckets;
    const ChartBucket* end = first + buckets.count;
    const ChartBucket* after = std::upper_bound(
        first, end, moment, [](int64_t m, const ChartBucket& b) { return m < b.start; });
    return after == first ? 0 : static_cast<size_t>(after - first) - 1;
}

BusyHours chartBusyHours(const TrafficChart& chart) {
    BusyHours busy;
    if (!chart.any || chart.slotCount == 0) return busy;
    const size_t from = slotIndexOf(chart, chart.firstTime);
    const size_t to = slotIndexOf(chart, chart.lastMoment) + 1;
    walkSlots(chart, from, to, [&](size_t index, int64_t, int64_t local, int32_t) {
        const int64_t days = floorDiv(local, DAY_SECONDS);
        const auto weekday = static_cast<size_t>(floorMod(days + 3, 7));
        const auto hour = static_cast<size_t>((local - days * DAY_SECONDS) / 3600);
        addChartSums(busy.cells[weekday][hour], chart.slots[index]);
        busy.seconds[weekday][hour] += static_cast<uint64_t>(chart.slotSeconds);
    });
    return busy;
}

int busyStep(double value, double most) {
    if (value <= 0 || most <= 0) return 0;
    return std::clamp(static_cast<int>(std::ceil(value / most * 4 - 1e-9)), 1, 4);
}

double measureOf(const ChartSums& sums, int64_t seconds, ChartMeasure measure) {
    switch (measure) {
        case ChartMeasure::Sessions:
            return static_cast<double>(sums.incoming + sums.outgoing);
        case ChartMeasure::Bytes:
            return static_cast<double>(sums.sent) + static_cast<double>(sums.received);
        case ChartMeasure::Occupancy:
            return seconds <= 0
                       ? 0.0
                       : static_cast<double>(sums.busySeconds) / static_cast<double>(seconds);
    }
    return 0;
}

const char* measureName(ChartMeasure measure) {
    switch (measure) {
        case ChartMeasure::Sessions:
            return "sessions";
        case ChartMeasure::Bytes:
            return "bytes";
        case ChartMeasure::Occupancy:
            return "occupancy";
    }
    return "";
}

const char* bucketSizeName(BucketSize size) {
    static const char* const NAMES[BUCKET_SIZES] = {"hour", "day", "week", "month", "year"};
    return NAMES[static_cast<int>(size)];
}

void formatMeasure(double value, ChartMeasure measure, char* out) {
    constexpr size_t SIZE = 8;
    if (measure == ChartMeasure::Occupancy) {
        double percent = value * 100;
        if (percent < 9.95 && percent != std::floor(percent)) {
            std::snprintf(out, SIZE, "%.1f%%", percent);
        } else if (percent < 99999.5) {
            std::snprintf(out, SIZE, "%.0f%%", percent);
        } else {
            std::snprintf(out, SIZE, ">999k%%");
        }
        return;
    }
    if (value < 9999.5) {
        std::snprintf(out, SIZE, "%.0f", value);
        return;
    }
    const double base = measure == ChartMeasure::Bytes ? 1024.0 : 1000.0;
    static const char UNITS[] = "kMGTPE";
    int unit = 0;
    double scaled = value / base;
    while (scaled >= 999.5 && unit + 1 < static_cast<int>(sizeof UNITS - 1)) {
        scaled /= base;
        ++unit;
    }
    const char* format = scaled < 9.995 ? "%.2f%c" : scaled < 99.95 ? "%.1f%c" : "%.0f%c";
    std::snprintf(out, SIZE, format, scaled, UNITS[unit]);
}

double scaleTopFor(double most, ChartMeasure measure) {
    if (measure == ChartMeasure::Occupancy) {
        return most <= 0.01 ? 0.01 : niceAtLeast(most * 100, 1) / 100;
    }
    if (most <= 1) return 1;
    // Bytes below what formatMeasure shortens read as decimal numbers.
    if (measure == ChartMeasure::Bytes && most >= 9999.5) {
        double unit = 1;
        while (most / unit >= 1024) unit *= 1024;
        double top = niceAtLeast(most, unit);
        // 1000 k and more reads better as the next unit.
        return unit > 1 && top >= 1000 * unit ? niceAtLeast(most, unit * 1024) : top;
    }
    return niceAtLeast(most, 1);
}
