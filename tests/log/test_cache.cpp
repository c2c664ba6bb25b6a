// The record cache's window choices and the text of a list line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log/logindex.h"
#include "log/recordcache.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

class CacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        support::closeLog(opened);
        ASSERT_TRUE(allocateRecordCache(opened.recordCache));
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        support::closeLog(opened);
        file.reset();
    }
    // Opens and indexes the log as the opened does, in place of the one open before.
    void open(const LogBuilder& log, bool all) {
        if (opened.logStream != nullptr) std::fclose(opened.logStream);
        file = std::make_unique<TempLog>(log.bytes);
        opened.logStream = file->open();
        ASSERT_NE(opened.logStream, nullptr);
        opened.showAll = all;
        buildRecordIndex(opened, opened.logStream);
        emptyRecordCache(opened.recordCache);
    }
    OpenLog opened;
    std::unique_ptr<TempLog> file;
};

LogBuilder numberedSessions(int count) {
    LogBuilder log;
    for (int i = 0; i < count; ++i) log.session(static_cast<uint32_t>(i));
    return log;
}

TEST_F(CacheTest, ChoosesCentresAndClampsWindows) {
    struct Step {
        int request;
        int start0, start1;  // window starts afterwards
    };
    struct Case {
        const char* name;
        int count;
        std::vector<Step> steps;
    } cases[] = {
        {"short log: one window from 0", 500, {{0, 0, -1}, {499, 0, -1}, {250, 0, -1}}},
        {"first record: clamped up", 5000, {{0, 0, -1}}},
        {"last record: clamped down", 5000, {{4999, 3926, -1}}},
        {"centred, then moved behind the other", 5000, {{0, 0, -1}, {1074, 0, 1074}}},
        {"moved behind the other, then clamped", 2000, {{0, 0, -1}, {1074, 0, 926}}},
        {"moved before the other", 5000, {{4999, 3926, -1}, {3500, 3926, 2852}}},
        {"the farther window is refilled",
         5000,
         {{0, 0, -1}, {1074, 0, 1074}, {3000, 2463, 1074}, {4000, 2463, 3537}}},
        {"refilled and clamped", 3500, {{0, 0, -1}, {1074, 0, 1074}, {3000, 2426, 1074}}},
        {"a tie refills window 0", 5000, {{0, 0, -1}, {2685, 0, 2148}, {1611, 1074, 2148}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(numberedSessions(c.count), 1);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.request);
            listLine(opened, step.request);
            EXPECT_EQ(opened.recordCache.windows[0].start, step.start0);
            EXPECT_EQ(opened.recordCache.windows[1].start, step.start1);
            EXPECT_EQ(recordTime(opened.currentRecord), static_cast<uint32_t>(step.request));
        }
    }
}

// With sessions only, a window is read from scan offsets that lie before other
// records; walking and jumping must still give record n for line n.
TEST_F(CacheTest, GivesRecordNForLineNWithSessionsOnly) {
    LogBuilder log;
    for (uint32_t i = 0; i < 3000; ++i) {
        log.other(100000 + i, i % 3 == 0 ? RECORD_DIAL : RECORD_EMPTY, 7);
        if (i % 5 == 0) log.other(200000 + i, RECORD_VERSION, 2);
        log.session(i);
    }
    open(log, 0);
    ASSERT_EQ(opened.recordCount, 3000);
    for (int n : {0, 1, 2999, 1500, 1074, 1073, 2148, 10, 2500, 537}) {
        listLine(opened, n);
        ASSERT_EQ(recordTime(opened.currentRecord), static_cast<uint32_t>(n)) << n;
    }
    for (int n = 0; n < 3000; ++n) {
        listLine(opened, n);
        ASSERT_EQ(recordTime(opened.currentRecord), static_cast<uint32_t>(n)) << n;
    }
}

// The log shrank after indexing: refills read short, keep what the slots held, and
// nothing reads outside a buffer.
TEST_F(CacheTest, SurvivesALogThatShrank) {
    open(numberedSessions(4000), 1);
    listLine(opened, 100);
    ASSERT_EQ(truncate(file->path.c_str(), 61 * 1500 + 30), 0);
    listLine(opened, 3999);  // nothing left to read there
    EXPECT_EQ(opened.recordCache.windows[1].start, 2926);
    listLine(opened, 1200);  // partly readable
    EXPECT_EQ(recordTime(opened.currentRecord), 1200u);
    listLine(opened, 2000);  // behind the end
    listLine(opened, 100);
    EXPECT_EQ(recordTime(opened.currentRecord), 100u);
}

std::string line(std::string text) {
    for (char& c : text) {
        if (c == '|') c = static_cast<char>(0xB3);
    }
    return text;
}

TEST_F(CacheTest, FormatsListLines) {
    constexpr uint32_t JULY_4 = 899555696;  // 1998-07-04 12:34:56 UTC
    struct Case {
        const char* name;
        LogBuilder log;
        std::string expected;
    };
    auto session = [](uint32_t time, SessionFields f) { return LogBuilder{}.session(time, f); };
    auto other = [](uint32_t time, uint8_t type, uint32_t value) {
        return LogBuilder{}.other(time, type, value);
    };
    SessionFields example;
    example.zone = 2, example.net = 345, example.node = 67, example.duration = 125;
    example.counts[0] = 48, example.counts[2] = 1000, example.counts[4] = 2000;
    SessionFields point = example;
    point.type = RECORD_INBOUND, point.point = 7;
    SessionFields widest;
    widest.zone = widest.net = widest.node = widest.point = 65535;
    widest.duration = 359999;
    widest.domain = "abcdefghijklmnopq";
    for (int i = 0; i < 6; ++i) widest.counts[i] = 1431655765;  // three of them: 2^32 - 1
    // The sums are whole, however far past 32 bits; the column grows to hold them.
    SessionFields pastThirtyTwoBits;
    pastThirtyTwoBits.counts[0] = 0xFFFFFFFFu, pastThirtyTwoBits.counts[2] = 2;
    pastThirtyTwoBits.counts[1] = 0x80000000u, pastThirtyTwoBits.counts[5] = 0x80000000u;
    pastThirtyTwoBits.duration = DURATION_UNKNOWN_LIMIT;
    SessionFields widestSums;
    for (uint32_t& count : widestSums.counts) count = 0xFFFFFFFFu;
    SessionFields justBelowTheWideColumn;
    justBelowTheWideColumn.counts[0] = 99999999, justBelowTheWideColumn.counts[1] = 100000000;
    SessionFields hour;
    hour.duration = 3599, hour.zone = 1, hour.net = 1, hour.node = 0;

    Case cases[] = {
        {"outgoing session", session(JULY_4, example),
         " Jul  4 12:34:56 | Out  | 00:02:05 | 2:345/67        |     3048 |        0 "},
        {"with a point", session(JULY_4, point),
         " Jul  4 12:34:56 | In   | 00:02:05 | 2:345/67.7      |     3048 |        0 "},
        {"widest numbers", session(946684799, widest),
         " Dec 31 23:59:59 | Out  | 99:59:59 | 65535:65535/65535.65535 | 4294967295 | "
         "4294967295 "},
        {"unknown duration, sums past 32 bits", session(979527845, pastThirtyTwoBits),
         " Jan 15 03:04:05 | Out  | ??:??:?? | 2:5020/1        | 4294967297 | 4294967296 "},
        {"widest sums", session(979527845, widestSums),
         " Jan 15 03:04:05 | Out  | 00:00:00 | 2:5020/1        | 12884901885 | 12884901885 "},
        {"eight places, then nine", session(979527845, justBelowTheWideColumn),
         " Jan 15 03:04:05 | Out  | 00:00:00 | 2:5020/1        | 99999999 | 100000000 "},
        {"just under an hour", session(0, hour),
         " Jan  1 00:00:00 | Out  | 00:59:59 | 1:1/0           |        0 |        0 "},
        {"answer", other(JULY_4, RECORD_ANSWER, 65),
         " Jul  4 12:34:56 | Answ | 00:01:05 | ???             |        0 |        0 "},
        {"dial", other(JULY_4, RECORD_DIAL, 3600),
         " Jul  4 12:34:56 | Dial | 01:00:00 | ???             |        0 |        0 "},
        {"terminal", other(JULY_4, RECORD_TERMINAL, 0), " Jul  4 12:34:56 | Term | 00:00:00 |"},
        {"bbs", other(JULY_4, RECORD_BBS, 360000), " Jul  4 12:34:56 | BBS  | ??:??:?? |"},
        {"external", other(JULY_4, RECORD_EXTERNAL, 1), " Jul  4 12:34:56 | Ext  | 00:00:01 |"},
        {"empty", other(JULY_4, RECORD_EMPTY, 0), " Jul  4 12:34:56 | Empt | 00:00:00 |"},
        {"version 3", other(JULY_4, RECORD_VERSION, 3), " Jul  4 12:34:56 | Ver  | 00:00:03 |"},
        {"error", other(JULY_4, RECORD_ERROR, 0), " Jul  4 12:34:56 | Err  | 00:00:00 |"},
        {"unknown type", other(JULY_4, 200, 0),
         " Jul  4 12:34:56 | Unkn | 00:00:00 | ???             |        0 |        0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.log, 1);
        ASSERT_EQ(opened.recordCount, 1);
        std::string text = listLine(opened, 0);
        std::string expected = line(c.expected);
        if (expected.size() < 60) text.resize(std::min(text.size(), expected.size()));
        EXPECT_EQ(text, expected);
    }
}

}  // namespace
