// Traffic over time: the sessions, bytes and line occupancy of the records a log's filter
// lets through, summed in one pass on the workers into slots of local hours, and from the
// slots the buckets of an hour, a day, a week, a month or a year, and the busy hours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "log/control.h"

struct OpenLog;

// What a bucket (or a slot) holds: the sessions that began in it, what they moved, and the
// seconds of session time that fell inside it (each session's known duration split exactly
// over the buckets it spans; one of unknown duration counts its start only).
struct ChartSums {
    uint64_t incoming = 0;
    uint64_t outgoing = 0;
    uint64_t sent = 0;      // the three sent counts
    uint64_t received = 0;  // the three received counts
    uint64_t busySeconds = 0;
};

// A stretch of time with one UTC offset: from start to the next stretch's start.
struct OffsetStretch {
    int64_t start;
    int32_t offset;  // seconds east of UTC
};

// The slots of a log's time: slot k (of the whole time line) covers
// [k * slotSeconds - slotPhase, (k + 1) * slotSeconds - slotPhase), which is a local hour
// (or a quarter of one where the zone's offsets are not whole hours). The slots held run
// from the start of the local year of the earliest record (and its week) to the end of the
// year of the latest moment, so that every bucket of every size lies whole among them.
struct TrafficChart {
    bool any = false;       // some record passed the filter
    int64_t firstTime = 0;  // the earliest and the latest record passed, of any type
    int64_t lastTime = 0;
    int64_t lastMoment = 0;  // the latest second of record time or session time
    int32_t slotSeconds = 3600;
    int32_t slotPhase = 0;
    int64_t firstSlot = 0;  // slot number of slots[0]
    size_t slotCount = 0;
    ChartSums* slots = nullptr;  // a mapped block of slotCount
    // The offsets over the slots' time, in order; the first starts at or before slot 0.
    OffsetStretch* stretches = nullptr;
    size_t stretchCount = 0;
};

enum class ChartEnd : uint8_t { Complete, Stopped, NoMemory };

// What else the pass over the log may gather meanwhile: every record the filter lets through,
// whole in the file's layout, once each, handed to records(context, worker, batch, count) in
// batches of count records (in the log's order) on worker number worker (0 to chartWorkers -
// 1). The batch is valid during the call only.
struct ChartRecordHook {
    void (*records)(void* context, int worker, const uint8_t* const* batch, size_t count);
    void* context;
};
// The workers a chart of the log (or of count logs at once) is made on, which a hook keeps
// its state for.
int chartWorkers(const OpenLog& log);
int chartWorkers(const OpenLog* const* logs, int count);

// Sums every record of the open log that its filter lets through (sessions only or all
// records aside), read from its bytes on the workers between index entries as the summary
// does, into chart, which is released first. The result is the same whatever the number of
// workers. Stopped: control said stop; NoMemory: the slots or a worker's pages could not be
// had. Either way chart is left released.
ChartEnd chartLog(const OpenLog& log, TrafficChart& chart, const ScanControl& control,
                  const ChartRecordHook* hook = nullptr);
// The same over count open logs at once (at most MAX_WALKED_LOGS of log/chunkwalk.h), as if
// they were one log holding all their records: the span is that of all of them, and the hook
// sees the records of every log.
ChartEnd chartLogs(const OpenLog* const* logs, int count, TrafficChart& chart,
                   const ScanControl& control, const ChartRecordHook* hook = nullptr);
void releaseTrafficChart(TrafficChart& chart);

// ---- local time ---------------------------------------------------------------------

// A moment's local date and time.
struct LocalClock {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;
    int minute;
    int second;
    int weekday;  // 0 Monday to 6 Sunday
};
// The local time of moment by the chart's offsets where they reach (exact arithmetic), by
// localtime_r elsewhere.
LocalClock chartClock(const TrafficChart& chart, int64_t moment);
// The local time of moment by localtime_r.
LocalClock localClock(int64_t moment);

// ---- buckets ------------------------------------------------------------------------

enum class BucketSize : uint8_t { Hour, Day, Week, Month, Year };
constexpr int BUCKET_SIZES = 5;
// Weeks begin on Monday.

struct ChartBucket {
    int64_t start;     // [start, end): a local hour (two of them where a clock goes back),
    int64_t end;       // day (23 or 25 hours where the offset changes), week, month or year
    LocalClock clock;  // the local time at start
    ChartSums sums;
};

// The buckets of one size from the one holding the chart's first record to the one holding
// its last moment, empty ones included, oldest first.
struct ChartBuckets {
    BucketSize size = BucketSize::Day;
    ChartBucket* buckets = nullptr;  // a mapped block
    size_t count = 0;
};

// How many buckets each size gives, by BucketSize.
std::array<size_t, BUCKET_SIZES> chartBucketCounts(const TrafficChart& chart);
// The chart's buckets of size into buckets, released first. False when there is no memory
// for them (buckets is left empty); an empty chart gives none.
bool chartBuckets(const TrafficChart& chart, BucketSize size, ChartBuckets& buckets);
void releaseChartBuckets(ChartBuckets& buckets);
// The bucket holding moment, or the nearest one; 0 for no buckets.
size_t bucketAt(const ChartBuckets& buckets, int64_t moment);

// ---- busy hours ---------------------------------------------------------------------

// The sums of every local hour of the chart's span by weekday (0 Monday) and hour, and the
// seconds of time each cell took, for its occupancy.
struct BusyHours {
    std::array<std::array<ChartSums, 24>, 7> cells{};
    std::array<std::array<uint64_t, 24>, 7> seconds{};
};
BusyHours chartBusyHours(const TrafficChart& chart);
// The step of a busy hour for value against the busiest one's most: 0 for an empty hour,
// else 1 to 4 by the quarter of most it reaches.
int busyStep(double value, double most);

// ---- measures -----------------------------------------------------------------------

enum class ChartMeasure : uint8_t { Sessions, Bytes, Occupancy };
constexpr int CHART_MEASURES = 3;

// The measure of sums over seconds of time: sessions, bytes both ways, or the share of the
// time spent in sessions (1.0 for all of it; more where sessions overlap).
double measureOf(const ChartSums& sums, int64_t seconds, ChartMeasure measure);
// A short name of the measure ("sessions", "bytes", "occupancy") and of a bucket size
// ("hour", "day", ...).
const char* measureName(ChartMeasure measure);
const char* bucketSizeName(BucketSize size);
// value in at most 6 characters at out (holds 8): whole below 10000, else shortened with
// k, M, G, T (powers of 1024 for bytes, of 1000 otherwise); occupancy as a percentage.
void formatMeasure(double value, ChartMeasure measure, char* out);
// The top of a scale for values up to most: 1, 2 or 5 times a power of ten (bytes: of 1024
// steps too), never below most; for occupancy at least a whole percent. 1 when most is 0.
double scaleTopFor(double most, ChartMeasure measure);

// Adds one sums to another.
void addChartSums(ChartSums& into, const ChartSums& from);

// Test seam: the chart's slots a quarter of an hour long whatever the zone, as where its
// offsets are not whole hours; false puts it back.
void forceQuarterHourSlots(bool quarters);
