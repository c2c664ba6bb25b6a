// The traffic chart's sums: buckets of every size against sums worked out here from the
// records' times and durations, for sessions that cross an hour, a day, a month and a change
// of daylight saving time; empty buckets, a clock that goes back, the filter, the workers,
// zones whose offsets aren't whole hours, the busy hours, and the measures' text.
#include "log/chart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "log/filter.h"
#include "log/logindex.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// A local time as the C library makes it, for the test's own sums.
int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int isdst = -1) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = isdst;
    return static_cast<int64_t>(mktime(&t));
}

struct TestSession {
    int64_t time;
    uint32_t duration;
    uint8_t type = RECORD_OUTBOUND;
    uint32_t sent = 0;
    uint32_t received = 0;
};

LogBuilder logOf(const std::vector<TestSession>& sessions) {
    LogBuilder log;
    for (const TestSession& s : sessions) {
        SessionFields f;
        f.type = s.type;
        f.duration = s.duration;
        f.counts[0] = s.sent / 2;
        f.counts[4] = s.sent - s.sent / 2;
        f.counts[3] = s.received;
        log.session(static_cast<uint32_t>(s.time), f);
    }
    return log;
}

// The chart of a log, indexed with sessions only (or all records) and the filter's words.
struct Charted {
    TrafficChart chart;
    ChartEnd end;
    ~Charted() { releaseTrafficChart(chart); }
};

void chartBytes(Charted& out, const std::vector<uint8_t>& bytes, const char* filter = "",
                int workers = 0, bool all = false, const ScanControl& control = {}) {
    TempLog file(bytes);
    OpenLog opened;
    opened.logStream = file.open();
    opened.showAll = all;
    FilterError error;
    ASSERT_TRUE(parseFilter(filter, 0, opened.filter, error));
    buildRecordIndex(opened, opened.logStream);
    setWorkerThreads(workers);
    out.end = chartLog(opened, out.chart, control);
    support::closeLog(opened);
}

// The chart of several logs at once, each indexed with sessions only.
void chartLogBytes(Charted& out, const std::vector<std::vector<uint8_t>>& logs, int workers = 0) {
    std::vector<TempLog> files;
    files.reserve(logs.size());
    std::vector<OpenLog> opened(logs.size());
    std::vector<const OpenLog*> pointers;
    for (size_t i = 0; i < logs.size(); ++i) {
        files.emplace_back(logs[i]);
        opened[i].logStream = files.back().open();
        buildRecordIndex(opened[i], opened[i].logStream);
        pointers.push_back(&opened[i]);
    }
    setWorkerThreads(workers);
    out.end = chartLogs(pointers.data(), static_cast<int>(pointers.size()), out.chart, {});
    for (OpenLog& log : opened) support::closeLog(log);
}

std::vector<ChartBucket> bucketsOf(const TrafficChart& chart, BucketSize size) {
    ChartBuckets made;
    EXPECT_TRUE(chartBuckets(chart, size, made));
    std::vector<ChartBucket> list(made.buckets, made.buckets + made.count);
    releaseChartBuckets(made);
    return list;
}

// What a bucket should hold, from the sessions themselves: those that began in it, and the
// seconds of each session inside it.
ChartSums expectedIn(const std::vector<TestSession>& sessions, int64_t start, int64_t end) {
    ChartSums sums;
    for (const TestSession& s : sessions) {
        if (s.time >= start && s.time < end) {
            (s.type == RECORD_INBOUND ? sums.incoming : sums.outgoing) += 1;
            sums.sent += s.sent;
            sums.received += s.received;
        }
        if (s.duration >= DURATION_UNKNOWN_LIMIT) continue;
        int64_t from = std::max(s.time, start);
        int64_t to = std::min(s.time + s.duration, end);
        if (to > from) sums.busySeconds += static_cast<uint64_t>(to - from);
    }
    return sums;
}

void expectSums(const ChartSums& got, const ChartSums& want, const std::string& where) {
    EXPECT_EQ(got.incoming, want.incoming) << where;
    EXPECT_EQ(got.outgoing, want.outgoing) << where;
    EXPECT_EQ(got.sent, want.sent) << where;
    EXPECT_EQ(got.received, want.received) << where;
    EXPECT_EQ(got.busySeconds, want.busySeconds) << where;
}

std::string stamp(int64_t moment) {
    time_t when = static_cast<time_t>(moment);
    struct tm t;
    localtime_r(&when, &t);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &t);
    return text;
}

// Which bucket of a size a moment lies in, by the C library: moments of one bucket share
// it, and the next bucket's differ. An hour goes by its offset too: a clock that goes back
// repeats the hour.
std::vector<long> keyOf(int64_t moment, BucketSize size) {
    time_t when = static_cast<time_t>(moment);
    struct tm t;
    localtime_r(&when, &t);
    const long day =
        static_cast<long>(local(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 12) / 86400);
    switch (size) {
        case BucketSize::Hour:
            return {day, t.tm_hour, t.tm_gmtoff};
        case BucketSize::Day:
            return {day};
        case BucketSize::Week:
            return {day - (t.tm_wday + 6) % 7};
        case BucketSize::Month:
            return {t.tm_year, t.tm_mon};
        case BucketSize::Year:
            return {t.tm_year};
    }
    return {};
}

// Every size's buckets: back to back, each beginning where its size says, the first holding
// the first session and the last the end of the last, and each holding what the sessions put
// into it.
void expectBucketsOf(const TrafficChart& chart, const std::vector<TestSession>& sessions) {
    int64_t first = sessions.front().time;
    int64_t last = first;
    for (const TestSession& s : sessions) {
        first = std::min(first, s.time);
        bool known = s.duration > 0 && s.duration < DURATION_UNKNOWN_LIMIT;
        last = std::max(last, known ? s.time + s.duration - 1 : s.time);
    }
    const auto counts = chartBucketCounts(chart);
    for (int size = 0; size < BUCKET_SIZES; ++size) {
        const auto bucketSize = static_cast<BucketSize>(size);
        SCOPED_TRACE(bucketSizeName(bucketSize));
        std::vector<ChartBucket> buckets = bucketsOf(chart, bucketSize);
        ASSERT_FALSE(buckets.empty());
        EXPECT_EQ(buckets.size(), counts[static_cast<size_t>(size)]);
        EXPECT_LE(buckets.front().start, first);
        EXPECT_GT(buckets.front().end, first);
        EXPECT_LE(buckets.back().start, last);
        EXPECT_GT(buckets.back().end, last);
        for (size_t i = 0; i < buckets.size(); ++i) {
            const ChartBucket& b = buckets[i];
            const std::string where = stamp(b.start);
            EXPECT_NE(keyOf(b.start - 1, bucketSize), keyOf(b.start, bucketSize)) << where;
            EXPECT_EQ(keyOf(b.start, bucketSize), keyOf(b.end - 1, bucketSize)) << where;
            EXPECT_NE(keyOf(b.end - 1, bucketSize), keyOf(b.end, bucketSize)) << where;
            if (i + 1 < buckets.size()) {
                EXPECT_EQ(b.end, buckets[i + 1].start) << where;
            }
            LocalClock clock = localClock(b.start);
            EXPECT_EQ(b.clock.year, clock.year) << where;
            EXPECT_EQ(b.clock.month, clock.month) << where;
            EXPECT_EQ(b.clock.day, clock.day) << where;
            EXPECT_EQ(b.clock.hour, clock.hour) << where;
            EXPECT_EQ(b.clock.weekday, clock.weekday) << where;
            expectSums(b.sums, expectedIn(sessions, b.start, b.end), where);
        }
    }
}

class Chart : public ::testing::Test {
  protected:
    void SetUp() override { useZone("UTC"); }
    void TearDown() override {
        useZone("UTC");
        forceQuarterHourSlots(false);
        support::resetLogEngine();
    }
};

// Sessions across an hour, midnight, the end of January, both changes of daylight saving
// time in Berlin, one of unknown duration and one of none.
std::vector<TestSession> crossingSessions() {
    return {
        {local(2026, 1, 15, 10, 50), 1200, RECORD_INBOUND, 100, 200},  // 10:50 to 11:10
        {local(2026, 1, 31, 23, 50), 1800, RECORD_OUTBOUND, 5, 7},     // into February
        {local(2026, 2, 3, 12, 0), 0, RECORD_OUTBOUND, 1, 0},          // no duration
        {local(2026, 2, 3, 13, 0), DURATION_UNKNOWN_LIMIT, RECORD_INBOUND, 3, 3},
        // 01:30 CET for an hour: the clock jumps from 02:00 to 03:00, the end is 03:30 CEST.
        {local(2026, 3, 29, 1, 30), 3600, RECORD_INBOUND, 4000000000u, 4000000000u},
        // 23:00 for 5 hours, over the midnight before the clock goes back and past it.
        {local(2026, 10, 24, 23, 0), 5 * 3600, RECORD_OUTBOUND, 9, 9},
        {local(2026, 12, 31, 23, 30), 7200, RECORD_OUTBOUND, 1, 2},  // into the next year
    };
}

TEST_F(Chart, BucketsHoldWhatTheSessionsPutIntoThemAcrossHoursDaysMonthsAndClockChanges) {
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        const std::vector<TestSession> sessions = crossingSessions();
        Charted charted;
        chartBytes(charted, logOf(sessions).bytes);
        ASSERT_EQ(charted.end, ChartEnd::Complete);
        EXPECT_TRUE(charted.chart.any);
        expectBucketsOf(charted.chart, sessions);
    }
}

// The sessions shared out among three logs, and a fourth that holds one Err record, later
// than all of them: the buckets hold what all the sessions put into them, and the span
// reaches the Err.
TEST_F(Chart, SeveralLogsAtOnceAsOne) {
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        const std::vector<TestSession> sessions = crossingSessions();
        std::vector<TestSession> parts[3];
        for (size_t i = 0; i < sessions.size(); ++i)
            parts[i % 3 == 2 ? 2 : i % 2].push_back(sessions[i]);
        LogBuilder err;
        err.other(static_cast<uint32_t>(local(2027, 6, 1)), RECORD_ERROR);
        for (int workers : {1, 4}) {
            Charted charted;
            chartLogBytes(charted,
                          {logOf(parts[0]).bytes, {}, logOf(parts[1]).bytes, logOf(parts[2]).bytes},
                          workers);
            ASSERT_EQ(charted.end, ChartEnd::Complete);
            expectBucketsOf(charted.chart, sessions);
            Charted later;
            chartLogBytes(later, {logOf(parts[0]).bytes, err.bytes}, workers);
            EXPECT_EQ(later.chart.firstTime, parts[0].front().time);
            EXPECT_EQ(later.chart.lastTime, local(2027, 6, 1));
        }
    }
}

TEST_F(Chart, DaysOfAChangeOfTheClockHave23And25Hours) {
    useZone("Europe/Berlin");
    const std::vector<TestSession> sessions = crossingSessions();
    Charted charted;
    chartBytes(charted, logOf(sessions).bytes);
    std::vector<ChartBucket> days = bucketsOf(charted.chart, BucketSize::Day);
    std::vector<ChartBucket> hours = bucketsOf(charted.chart, BucketSize::Hour);
    auto dayOf = [&](int month, int day) {
        for (const ChartBucket& b : days) {
            if (b.clock.month == month && b.clock.day == day && b.clock.year == 2026) return b;
        }
        return ChartBucket{};
    };
    auto hoursIn = [&](const ChartBucket& day) {
        int count = 0;
        for (const ChartBucket& h : hours) count += h.start >= day.start && h.start < day.end;
        return count;
    };
    ChartBucket spring = dayOf(3, 29);
    ChartBucket autumn = dayOf(10, 25);
    EXPECT_EQ(spring.end - spring.start, 23 * 3600);
    EXPECT_EQ(autumn.end - autumn.start, 25 * 3600);
    EXPECT_EQ(dayOf(3, 28).end - dayOf(3, 28).start, 24 * 3600);
    EXPECT_EQ(hoursIn(spring), 23);
    EXPECT_EQ(hoursIn(autumn), 25);
    // The hour the clock repeats is two buckets, both at 02:00.
    int twoOClock = 0;
    for (const ChartBucket& h : hours) {
        twoOClock += h.start >= autumn.start && h.start < autumn.end && h.clock.hour == 2;
    }
    EXPECT_EQ(twoOClock, 2);
    // The spring session: 30 minutes before the jump and 30 after, in 01:00 and 03:00.
    for (const ChartBucket& h : hours) {
        if (h.start < spring.start || h.start >= spring.end) continue;
        uint64_t want = h.clock.hour == 1 || h.clock.hour == 3 ? 1800 : 0;
        EXPECT_EQ(h.sums.busySeconds, want) << h.clock.hour;
        EXPECT_NE(h.clock.hour, 2);
    }
    // The busy share of the spring day is of its 23 hours.
    EXPECT_DOUBLE_EQ(measureOf(spring.sums, spring.end - spring.start, ChartMeasure::Occupancy),
                     3600.0 / (23 * 3600));
}

TEST_F(Chart, EmptyBucketsAreKept) {
    const std::vector<TestSession> sessions = {
        {local(2026, 1, 10, 12), 60}, {local(2026, 3, 5, 8), 60}, {local(2026, 3, 5, 9), 60}};
    Charted charted;
    chartBytes(charted, logOf(sessions).bytes);
    std::vector<ChartBucket> days = bucketsOf(charted.chart, BucketSize::Day);
    ASSERT_EQ(days.size(), 22u + 28u + 5u);  // January 10 to March 5
    int empty = 0;
    for (const ChartBucket& day : days) empty += day.sums.incoming + day.sums.outgoing == 0;
    EXPECT_EQ(empty, static_cast<int>(days.size()) - 2);
    EXPECT_EQ(bucketsOf(charted.chart, BucketSize::Month).size(), 3u);
    EXPECT_EQ(bucketsOf(charted.chart, BucketSize::Year).size(), 1u);
    expectBucketsOf(charted.chart, sessions);
}

TEST_F(Chart, AClockThatGoesBackGivesTheSameBuckets) {
    useZone("Europe/Berlin");
    std::vector<TestSession> sessions;
    int64_t time = local(2025, 12, 30, 22);
    for (int i = 0; i < 300; ++i) {
        if (i == 150) time -= 3 * 86400;  // the clock goes back three days
        sessions.push_back({time, static_cast<uint32_t>(i * 37 % 7000),
                            static_cast<uint8_t>(i % 3 ? RECORD_OUTBOUND : RECORD_INBOUND),
                            static_cast<uint32_t>(i * 1000), static_cast<uint32_t>(i)});
        time += 1500;
    }
    Charted charted;
    chartBytes(charted, logOf(sessions).bytes);
    expectBucketsOf(charted.chart, sessions);
}

// A log large enough to be cut into chunks on several workers, whose clock goes back now and
// then, charted on one worker and on eight: the same sums.
TEST_F(Chart, TheWorkersGiveTheSerialResult) {
    useZone("Europe/Berlin");
    LogBuilder log;
    uint32_t time = static_cast<uint32_t>(local(2024, 11, 1));
    uint64_t seed = 1;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        if (i % 5000 == 4999) time -= 86400;
        if (seed >> 60 < 3) {
            log.other(time, RECORD_ERROR);
        } else {
            SessionFields f;
            f.type = (seed >> 40) & 1 ? RECORD_INBOUND : RECORD_OUTBOUND;
            f.duration = static_cast<uint32_t>((seed >> 20) % 20000);
            if ((seed >> 33) % 50 == 0) f.duration = DURATION_UNKNOWN_LIMIT + 5;
            f.counts[0] = static_cast<uint32_t>(seed >> 45);
            f.counts[1] = static_cast<uint32_t>(seed >> 47);
            log.session(time, f);
        }
        time += static_cast<uint32_t>(600 + (seed >> 50) % 1200);
    }
    Charted one;
    Charted eight;
    chartBytes(one, log.bytes, "", 1);
    chartBytes(eight, log.bytes, "", 8);
    ASSERT_EQ(one.end, ChartEnd::Complete);
    ASSERT_EQ(eight.end, ChartEnd::Complete);
    ASSERT_EQ(one.chart.slotCount, eight.chart.slotCount);
    for (size_t i = 0; i < one.chart.slotCount; ++i) {
        const ChartSums& a = one.chart.slots[i];
        const ChartSums& b = eight.chart.slots[i];
        ASSERT_TRUE(a.incoming == b.incoming && a.outgoing == b.outgoing && a.sent == b.sent &&
                    a.received == b.received && a.busySeconds == b.busySeconds)
            << i;
    }
    EXPECT_EQ(one.chart.firstTime, eight.chart.firstTime);
    EXPECT_EQ(one.chart.lastMoment, eight.chart.lastMoment);
}

TEST_F(Chart, TheFilterChoosesTheRecordsAndTheSpan) {
    std::vector<TestSession> sessions = crossingSessions();
    LogBuilder log = logOf(sessions);
    log.other(static_cast<uint32_t>(local(2027, 6, 1)), RECORD_ERROR);
    {
        // Without a filter every record counts for the span, an Err record too, whether
        // the list shows all records or sessions only.
        Charted charted;
        chartBytes(charted, log.bytes);
        EXPECT_EQ(charted.chart.lastTime, local(2027, 6, 1));
        EXPECT_EQ(bucketsOf(charted.chart, BucketSize::Year).size(), 2u);
    }
    Charted charted;
    chartBytes(charted, log.bytes, "in");
    std::vector<TestSession> incoming;
    for (const TestSession& s : sessions) {
        if (s.type == RECORD_INBOUND) incoming.push_back(s);
    }
    expectBucketsOf(charted.chart, incoming);
    Charted none;
    chartBytes(none, log.bytes, "2:9999/*");
    EXPECT_EQ(none.end, ChartEnd::Complete);
    EXPECT_FALSE(none.chart.any);
    EXPECT_TRUE(bucketsOf(none.chart, BucketSize::Day).empty());
}

// Half-hour offsets give hours that begin at half past the hour of UTC; an offset that
// changes by half an hour (Lord Howe Island's summer time) takes quarter-hour slots.
TEST_F(Chart, OffsetsThatAreNotWholeHours) {
    const std::vector<TestSession> sessions = crossingSessions();
    for (const char* zone : {"Asia/Kolkata", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        Charted charted;
        chartBytes(charted, logOf(sessions).bytes);
        expectBucketsOf(charted.chart, sessions);
        const bool halfHourChanges = std::string(zone) == "Australia/Lord_Howe";
        EXPECT_EQ(charted.chart.slotSeconds, halfHourChanges ? 900 : 3600);
    }
    useZone("Europe/Berlin");
    forceQuarterHourSlots(true);
    Charted quarters;
    chartBytes(quarters, logOf(sessions).bytes);
    EXPECT_EQ(quarters.chart.slotSeconds, 900);
    expectBucketsOf(quarters.chart, sessions);
}

TEST_F(Chart, BusyHoursByWeekdayAndHour) {
    useZone("Europe/Berlin");
    const std::vector<TestSession> sessions = crossingSessions();
    Charted charted;
    chartBytes(charted, logOf(sessions).bytes);
    BusyHours busy = chartBusyHours(charted.chart);
    // The test's own: each session's start by its weekday and hour, and its seconds one by
    // one.
    BusyHours want;
    for (const TestSession& s : sessions) {
        LocalClock c = localClock(s.time);
        ChartSums& cell = want.cells[static_cast<size_t>(c.weekday)][static_cast<size_t>(c.hour)];
        (s.type == RECORD_INBOUND ? cell.incoming : cell.outgoing) += 1;
        cell.sent += s.sent;
        cell.received += s.received;
        if (s.duration >= DURATION_UNKNOWN_LIMIT) continue;
        for (int64_t second = s.time; second < s.time + s.duration; ++second) {
            LocalClock at = localClock(second);
            ++want.cells[static_cast<size_t>(at.weekday)][static_cast<size_t>(at.hour)].busySeconds;
        }
    }
    uint64_t hours = 0;
    for (size_t day = 0; day < 7; ++day) {
        for (size_t hour = 0; hour < 24; ++hour) {
            expectSums(busy.cells[day][hour], want.cells[day][hour],
                       std::to_string(day) + " " + std::to_string(hour));
            hours += busy.seconds[day][hour];
        }
    }
    // Every hour of the span, from the first session's to the last's.
    const int64_t from = local(2026, 1, 15, 10);
    const int64_t to = local(2027, 1, 1, 1) + 3600;
    EXPECT_EQ(hours, static_cast<uint64_t>(to - from));
}

TEST_F(Chart, AStopLeavesNothing) {
    const std::vector<TestSession> sessions = crossingSessions();
    ScanControl stop{[](void*) { return false; }, nullptr, nullptr};
    Charted charted;
    chartBytes(charted, logOf(sessions).bytes, "", 1, false, stop);
    EXPECT_EQ(charted.end, ChartEnd::Stopped);
    EXPECT_FALSE(charted.chart.any);
    EXPECT_EQ(charted.chart.slots, nullptr);
}

TEST_F(Chart, MeasuresAndTheirText) {
    ChartSums sums;
    sums.incoming = 2;
    sums.outgoing = 3;
    sums.sent = 1000;
    sums.received = 24;
    sums.busySeconds = 900;
    EXPECT_EQ(measureOf(sums, 3600, ChartMeasure::Sessions), 5);
    EXPECT_EQ(measureOf(sums, 3600, ChartMeasure::Bytes), 1024);
    EXPECT_EQ(measureOf(sums, 3600, ChartMeasure::Occupancy), 0.25);
    struct Case {
        double value;
        ChartMeasure measure;
        const char* text;
    };
    const Case cases[] = {
        {0, ChartMeasure::Sessions, "0"},         {9999, ChartMeasure::Sessions, "9999"},
        {12345, ChartMeasure::Sessions, "12.3k"}, {2500000, ChartMeasure::Sessions, "2.50M"},
        {9999, ChartMeasure::Bytes, "9999"},      {12595, ChartMeasure::Bytes, "12.3k"},
        {1010000, ChartMeasure::Bytes, "986k"},   {1073741824, ChartMeasure::Bytes, "1.00G"},
        {0.375, ChartMeasure::Occupancy, "38%"},  {0.035, ChartMeasure::Occupancy, "3.5%"},
        {1, ChartMeasure::Occupancy, "100%"},     {2.5, ChartMeasure::Occupancy, "250%"},
        {0.05, ChartMeasure::Occupancy, "5%"},
    };
    for (const Case& c : cases) {
        char text[8];
        formatMeasure(c.value, c.measure, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
    const Case tops[] = {
        {0, ChartMeasure::Sessions, "1"},        {7, ChartMeasure::Sessions, "10"},
        {11, ChartMeasure::Sessions, "20"},      {20, ChartMeasure::Sessions, "20"},
        {3400, ChartMeasure::Sessions, "5000"},  {700, ChartMeasure::Bytes, "1000"},
        {3500000, ChartMeasure::Bytes, "5.00M"}, {1000000, ChartMeasure::Bytes, "1.00M"},
        {0.37, ChartMeasure::Occupancy, "50%"},  {0.001, ChartMeasure::Occupancy, "1%"},
        {1, ChartMeasure::Occupancy, "100%"},
    };
    for (const Case& c : tops) {
        char text[8];
        formatMeasure(scaleTopFor(c.value, c.measure), c.measure, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

}  // namespace
