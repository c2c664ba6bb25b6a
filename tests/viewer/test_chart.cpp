// The chart window: bars drawn against their values (a table of heights and half steps),
// the year in the date labels, and the window in the viewer at 80x25 and 200x60: the
// bucket keys, the measures, the cursor's figures, Enter into the list, the busy hours, a
// resize with the window open, an aborted reading and a log with nothing to chart.
#include "viewer/chart.h"

#include <ctime>
#include <string>
#include <vector>

#include "test_session_support.h"

using namespace scenario;

namespace {

constexpr KeyCode KEY_C = 0x2E63;
constexpr KeyCode KEY_M = 0x326D;
constexpr KeyCode KEY_H = 0x2368;
constexpr KeyCode KEY_PLUS = 0x0D2B;
constexpr KeyCode KEY_MINUS = 0x0C2D;
constexpr uint8_t FULL = 0xDB;
constexpr uint8_t HALF = 0xDC;

TEST(ChartBars, HeightsAndHalfSteps) {
    struct Case {
        double value, top;
        int rows, steps;
    };
    const Case cases[] = {
        {0, 10, 20, 0},       {-1, 10, 20, 0},      {10, 10, 20, 40},  {5, 10, 20, 20},
        {0.01, 10, 20, 1},    {1.3, 10, 20, 5},     {1.24, 10, 20, 5}, {1.12, 10, 20, 4},
        {20, 10, 20, 40},     {3, 10, 1, 1},        {7, 10, 1, 1},     {8, 10, 1, 2},
        {4813, 5000, 20, 39}, {2625, 5000, 20, 21}, {1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barHalfSteps(c.value, c.top, c.rows), c.steps) << c.value << " of " << c.top;
    }
    // A bar of 5 half steps: two full cells, a lower half, then blanks.
    const char cells[] = {static_cast<char>(FULL), static_cast<char>(FULL), static_cast<char>(HALF),
                          ' ', ' '};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(barCell(5, row), cells[row]) << row;
    EXPECT_EQ(barCell(0, 0), ' ');
    EXPECT_EQ(barCell(1, 0), static_cast<char>(HALF));
    EXPECT_EQ(barCell(2, 0), static_cast<char>(FULL));
    // The busy hours' four steps of the busiest cell, and nothing for an empty one.
    const double values[] = {0, 1, 25, 26, 50, 74, 75.5, 100};
    const int steps[] = {0, 1, 1, 2, 2, 3, 4, 4};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(busyStep(values[i], 100), steps[i]) << values[i];
    EXPECT_EQ(busyShade(0), ' ');
    EXPECT_EQ(busyShade(2), static_cast<char>(0xB1));
}

std::vector<ChartBucket> dayBuckets(int year, int month, int day, int count) {
    std::vector<ChartBucket> buckets;
    struct tm t = {};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    int64_t start = static_cast<int64_t>(timegm(&t));
    for (int i = 0; i < count; ++i, start += 86400) {
        ChartBucket b{};
        b.start = start;
        b.end = start + 86400;
        b.clock = localClock(start);
        buckets.push_back(b);
    }
    return buckets;
}

std::string labels(const std::vector<ChartBucket>& buckets, BucketSize size, int width) {
    std::string row(static_cast<size_t>(width), '?');
    chartLabels(buckets.data(), buckets.size(), size, row.data(), width);
    return row;
}

TEST(ChartBars, LabelsCarryTheYearWhereItChanges) {
    setenv("TZ", "UTC", 1);
    tzset();
    // The first shown and the first of January carry the year; Mondays between them where
    // they fit.
    EXPECT_EQ(labels(dayBuckets(1998, 12, 1, 41), BucketSize::Day, 41),
              "1998-12-01   12-14  12-21      1999-01-01");
    // Where the two would meet, the change of the year stands, and nothing left of it.
    EXPECT_EQ(labels(dayBuckets(1998, 12, 28, 14), BucketSize::Day, 14), "    1999-01-01");
    // Years whose labels can't all fit: every one shown is a year.
    std::vector<ChartBucket> years;
    for (int year = 1990; year < 2000; ++year) {
        ChartBucket b{};
        b.clock.year = year;
        b.clock.month = b.clock.day = 1;
        years.push_back(b);
    }
    EXPECT_EQ(labels(years, BucketSize::Year, 10), "1990 1995 ");
    EXPECT_EQ(labels(years, BucketSize::Year, 12), "1990 1995   ");
}

// ---- the window in the viewer ---------------------------------------------------------

// Sessions at 01:00 on 1998-07-04 (a Saturday), 05, 07 and 08 that moved 1000, 2625, 10
// and 4813 bytes; none on the 6th.
Log fourDays() {
    Log log;
    const uint32_t days[] = {0, 1, 3, 4};
    const uint32_t bytes[] = {1000, 2625, 10, 4813};
    for (int i = 0; i < 4; ++i) {
        log.clock = 899510400 + days[i] * 86400 + 3600;
        Session s;
        s.filesSent = bytes[i];
        log.session(s);
    }
    return log;
}

class ChartWindow : public Viewer {};

TEST_F(ChartWindow, BarsKeysAndEnterAt80x25) {
    Log log = fourDays();
    addFile("a.vlg", &log);
    key(KEY_C);
    check([] {
        EXPECT_NE(rowText(1).find(" Chart: a.vlg, sessions by day "), std::string::npos)
            << rowText(1);
        EXPECT_EQ(rowText(0).substr(0, 41), " 1998-07-08 Wed: 1 sessions (0 in, 1 out)");
        EXPECT_EQ(attrAt(0, 0), 0x70);
        EXPECT_EQ(charAt(24, 0), 'F');  // the key bar stays
        EXPECT_EQ(textAt(22, 8, 10), "1998-07-04");
    });
    key(KEY_M);
    // Bytes: the scale's top is 5000, 20 rows of 40 half steps; the 6th is empty.
    check([] {
        EXPECT_NE(rowText(1).find("bytes by day"), std::string::npos);
        EXPECT_EQ(textAt(2, 1, 7), "  5000\xB4");
        const int steps[] = {8, 21, 0, 1, 39};
        for (int bucket = 0; bucket < 5; ++bucket) {
            for (int r = 0; r < 20; ++r) {
                uint8_t want = static_cast<uint8_t>(barCell(steps[bucket], r));
                ASSERT_EQ(charAt(21 - r, 8 + bucket), want) << bucket << " row " << r;
            }
        }
        EXPECT_EQ(charAt(21, 13), ' ');   // no bucket there
        EXPECT_EQ(attrAt(21, 12), 0x3E);  // the cursor: the newest
        EXPECT_EQ(attrAt(21, 11), 0x1E);
    });
    key(KEY_LEFT);
    check([] {
        EXPECT_EQ(rowText(0).substr(0, 60),
                  " 1998-07-07 Tue: 1 sessions (0 in, 1 out), sent 10, received");
        EXPECT_EQ(attrAt(21, 11), 0x3E);
        EXPECT_EQ(attrAt(21, 12), 0x1E);
    });
    key(KEY_PLUS);  // weeks: the one of 06-29 and the one of 07-06, which holds the cursor
    check([] {
        EXPECT_NE(rowText(1).find("bytes by week"), std::string::npos);
        EXPECT_EQ(rowText(0).substr(0, 48), " 1998-07-06 week: 2 sessions (0 in, 2 out), sent");
    });
    key(KEY_MINUS);  // days again, the cursor on the week's first day
    check([] {
        EXPECT_EQ(rowText(0).substr(0, 28), " 1998-07-06 Mon: 0 sessions ");
        EXPECT_EQ(attrAt(21, 10), 0x3E);
    });
    key(KEY_HOME);
    check([] { EXPECT_EQ(rowText(0).substr(0, 17), " 1998-07-04 Sat: "); });
    key(KEY_END);
    key(KEY_LEFT);
    key(KEY_LEFT);
    key(KEY_ENTER);  // the 6th has none: the first shown after it, the 7th's session
    check([] {
        EXPECT_EQ(highlighted(), 2);
        EXPECT_EQ(openRegionCount(), 1);
        EXPECT_EQ(rowText(1).substr(0, 12), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD Date");
    });
    // Again: the busy hours of the sessions, Saturday, Sunday, Tuesday and Wednesday at 1.
    key(KEY_C);
    key(KEY_H);
    check([] {
        EXPECT_NE(rowText(1).find(" Busy hours: a.vlg, sessions "), std::string::npos);
        EXPECT_EQ(textAt(2, 6, 5), "00 01");
        EXPECT_EQ(textAt(3, 2, 3), "Mon");
        const int dayRow[] = {3, 5, 7, 9, 11, 13, 15};  // two rows each
        const bool busy[] = {false, true, true, false, false, true, true};
        for (int d = 0; d < 7; ++d) {
            EXPECT_EQ(charAt(dayRow[d], 9), busy[d] ? FULL : ' ') << d;
            EXPECT_EQ(charAt(dayRow[d] + 1, 10), busy[d] ? FULL : ' ') << d;
            EXPECT_EQ(charAt(dayRow[d], 6), ' ') << d;
        }
        EXPECT_NE(rowText(18).find("\xDB up to 1  sessions"), std::string::npos) << rowText(18);
    });
    key(KEY_ESC);  // back to the bars
    check([] { EXPECT_NE(rowText(1).find("sessions by day"), std::string::npos); });
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(openRegionCount(), 1);
        EXPECT_EQ(rowText(0).substr(37, 5), "a.vlg");
        EXPECT_EQ(highlighted(), 2);
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(ChartWindow, HoursAt200x60AndAResizeWithTheWindowOpen) {
    startScreen(60, 200);
    Log log = fourDays();
    addFile("a.vlg", &log);
    key(KEY_C);
    // Four days and an hour of hours fit in 191 columns.
    check([] {
        EXPECT_NE(rowText(1).find("sessions by hour"), std::string::npos) << rowText(1);
        EXPECT_EQ(rowText(0).substr(0, 28), " 1998-07-08 01:00: 1 session");
        EXPECT_EQ(charAt(58, 0), 0xC8);
        EXPECT_EQ(textAt(57, 8, 10), "1998-07-04");
        EXPECT_EQ(textAt(57, 8 + 23, 5), "07-05");  // midnight after 01:00 .. 23:00
    });
    resize(25, 80);
    check([] {
        EXPECT_EQ(charAt(23, 0), 0xC8);
        EXPECT_EQ(charAt(23, 79), 0xBC);
        EXPECT_NE(rowText(1).find("sessions by hour"), std::string::npos);
        // The cursor stays in view: the newest hours at the right.
        EXPECT_EQ(attrAt(21, 78), 0x3E);
    });
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(openRegionCount(), 1);
        EXPECT_EQ(rowText(1), "\xC9\xCD" + headerLineOf(80) + "\xCD\xBB");
        EXPECT_EQ(charAt(24, 0), 'F');
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(ChartWindow, AKeyAbortsTheReadingAndAnEmptyLogHasNothingToChart) {
    Log log = fourDays();
    addFile("a.vlg", &log);
    Log empty;
    addFile("b.vlg", &empty);
    key(KEY_C);
    pendingKey(KEY_F10, [] { EXPECT_EQ(textAt(11, 31, 13), " Charting... "); });
    check([] { EXPECT_EQ(textAt(11, 31, 15), " Chart aborted "); });
    key(KEY_ESC);
    check([] { EXPECT_EQ(openRegionCount(), 1); });
    key(KEY_F6);
    key(KEY_C);
    check([] { EXPECT_EQ(textAt(11, 31, 18), " Nothing to chart "); });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

}  // namespace
