// The list line's date and time, which localtime_r gives only once per stretch of one date
// and UTC offset: the same as localtime_r for every moment, across changes of the offset,
// leap seconds and times out of order. The cells of a lower-cased line, and what they hold.
#include "log/listline.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/logbuilder.h"

namespace {

// The date and time columns as strftime writes them from localtime_r.
std::string expectedDateTime(uint32_t moment) {
    time_t when = moment;
    struct tm local = {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, " %b %e %H:%M:%S", &local);
    return text;
}

std::string dateTimeOf(uint32_t moment, LocalDay& day, bool lowered = false) {
    LogBuilder log;
    log.session(moment);
    char line[LIST_LINE_SIZE];
    char* end = putListLine(line, log.bytes.data(), day, lowered);
    EXPECT_LE(end - line, static_cast<long>(LIST_LINE_SIZE) - 1);
    return std::string(line, 16);
}

class ListLineTime : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string zone = GetParam();
        bool isFile = zone.find(',') == std::string::npos && zone != "UTC";
        if (isFile && access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no zoneinfo for " << zone;
        }
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    void TearDown() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Around the changes of 1998 to 2012 and 2024 in each zone's rules: every 7 minutes over
// ten days, and every second around each half hour, in order.
std::vector<uint32_t> walkThroughChanges() {
    std::vector<uint32_t> moments;
    const uint32_t days[] = {
        890438400,   // 1998-03-21: the European and American spring changes follow
        909014400,   // 1998-10-22: autumn
        915062400,   // 1998-12-31: a leap second at its end, in the right/ zones
        1301097600,  // 2011-03-26
        1325030400,  // 2011-12-28: Samoa skips 30 December
        1711238400,  // 2024-03-24
        1730246400,  // 2024-10-30
        1710000000,  // 2024-03-09, before the American change
    };
    for (uint32_t start : days) {
        for (uint32_t t = start; t < start + 10 * 86400; t += 7 * 60) moments.push_back(t);
        for (uint32_t half = start; half < start + 10 * 86400; half += 1800) {
            for (uint32_t t = half - 3; t < half + 3; ++t) moments.push_back(t);
        }
    }
    // The leap second of 1998 in the right/ zones' count: 22 inserted before it.
    for (uint32_t t = 915148800 + 22 - 5; t < 915148800 + 22 + 5; ++t) moments.push_back(t);
    return moments;
}

TEST_P(ListLineTime, EqualsLocaltimeInOrderAndOutOfOrder) {
    std::vector<uint32_t> moments = walkThroughChanges();
    LocalDay day = NO_LOCAL_DAY;
    for (uint32_t t : moments) ASSERT_EQ(dateTimeOf(t, day), expectedDateTime(t)) << t;
    // Out of order: the same moments shuffled, and back and forth over one change.
    std::mt19937 random(7);
    std::shuffle(moments.begin(), moments.end(), random);
    for (uint32_t t : moments) ASSERT_EQ(dateTimeOf(t, day), expectedDateTime(t)) << t;
    // Back and forth over every half hour, where the offsets change: each moment comes
    // right after one on the other side, an hour or two away.
    for (uint32_t t : walkThroughChanges()) {
        if (t % 1800 != 0) continue;
        for (uint32_t u : {t + 1, t - 1, t - 3601, t + 3599, t - 7200, t + 1}) {
            ASSERT_EQ(dateTimeOf(u, day), expectedDateTime(u)) << u;
        }
    }
    // The ends of the range: 1970 and 2106.
    for (uint32_t t : {0u, 1u, 86399u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFF0000u}) {
        ASSERT_EQ(dateTimeOf(t, day), expectedDateTime(t)) << t;
    }
}

// ISO 8601 from localtime_r: the date and time, and the offset as +hh:mm or +hh:mm:ss.
std::string expectedIsoTime(uint32_t moment) {
    time_t when = moment;
    struct tm local = {};
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    long size = offset < 0 ? -offset : offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(size / 3600), static_cast<int>(size / 60 % 60));
    std::string iso = std::string(text) + zone;
    if (size % 60 != 0) {
        std::snprintf(zone, sizeof zone, ":%02d", static_cast<int>(size % 60));
        iso += zone;
    }
    return iso;
}

std::string isoTimeOf(uint32_t moment, LocalDay& day) {
    char text[ISO_TIME_SIZE];
    return std::string(text, putIsoTime(text, moment, day));
}

TEST_P(ListLineTime, IsoTimeEqualsLocaltimeBesideTheListLines) {
    // The day is shared with the list lines, as the formats share it.
    LocalDay day = NO_LOCAL_DAY;
    std::vector<uint32_t> moments = walkThroughChanges();
    std::mt19937 random(11);
    std::shuffle(moments.begin() + static_cast<long>(moments.size() / 2), moments.end(), random);
    for (uint32_t t : moments) {
        ASSERT_EQ(isoTimeOf(t, day), expectedIsoTime(t)) << t;
        if (t % 3 == 0) {
            ASSERT_EQ(dateTimeOf(t + 1, day), expectedDateTime(t + 1)) << t;
        }
    }
    // The ends of the range (Monrovia's offset of 1970 has seconds).
    for (uint32_t t : {0u, 0xFFFFFFFFu}) ASSERT_EQ(isoTimeOf(t, day), expectedIsoTime(t)) << t;
}

INSTANTIATE_TEST_SUITE_P(Zones, ListLineTime,
                         ::testing::Values("UTC", "Europe/Berlin", "America/New_York",
                                           "Australia/Lord_Howe", "Pacific/Apia", "Africa/Monrovia",
                                           "right/Europe/Berlin", "XST-1XDT,M3.5.0/2,M10.5.0/3"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(ListLine, LowerCasedLineDiffersOnlyInTheLetters) {
    setenv("TZ", "UTC", 1);
    tzset();
    LocalDay shownDay = NO_LOCAL_DAY;
    LocalDay lowerDay = NO_LOCAL_DAY;
    for (int type : {0, 4, 5, 6, 7, 100, 254, 255}) {
        for (uint32_t month = 0; month < 12; ++month) {
            LogBuilder log;
            uint32_t t = 883612800 + month * 31 * 86400;  // 1998, one day in each month
            if (isSessionType(static_cast<uint8_t>(type))) {
                SessionFields f;
                f.type = static_cast<uint8_t>(type);
                log.session(t, f);
            } else {
                log.other(t, static_cast<uint8_t>(type), 42);
            }
            LogRecord record{};
            decodeRecord(log.bytes.data(), log.bytes.size(), record);
            char shown[LIST_LINE_SIZE];
            char lower[LIST_LINE_SIZE];
            std::string a(shown, putListLine(shown, record.bytes, shownDay, false));
            std::string b(lower, putListLine(lower, record.bytes, lowerDay, true));
            for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(a, b) << type << " " << month;
        }
    }
}

// Records of every kind with fields at random, decoded as the list reads them.
std::vector<LogRecord> variedRecords(int count) {
    std::mt19937 random(3);
    std::vector<LogRecord> records;
    for (int i = 0; i < count; ++i) {
        LogBuilder log;
        uint32_t t = static_cast<uint32_t>(random());
        auto type = static_cast<uint8_t>(random());
        if (isSessionType(type)) {
            SessionFields f;
            f.type = type;
            f.zone = static_cast<uint16_t>(random()), f.net = static_cast<uint16_t>(random());
            f.node = static_cast<uint16_t>(random());
            f.point = static_cast<uint16_t>(random() % 2 ? 0 : random());
            f.duration = random() % 2 ? random() % 400000 : static_cast<uint32_t>(random());
            for (uint32_t& n : f.counts) n = static_cast<uint32_t>(random() >> (random() % 32));
            log.session(t, f);
        } else {
            log.other(t, type, static_cast<uint32_t>(random()));
        }
        LogRecord record{};
        decodeRecord(log.bytes.data(), log.bytes.size(), record);
        records.push_back(record);
    }
    return records;
}

std::string lowerLine(const LogRecord& record, LocalDay& day) {
    char line[LIST_LINE_SIZE];
    return std::string(line, putListLine(line, record.bytes, day, true));
}

std::string cells(const LogRecord& record, LocalDay& day, unsigned which) {
    char text[LIST_LINE_SIZE];
    return std::string(text, putLowerCells(text, record.bytes, day, which, '\n'));
}

// The search looks for a text in the cells that could take part, each run of them ended by
// '\n': a run must be exactly that stretch of the line, separators and all.
TEST(ListLine, CellsAreThePartsOfTheLine) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    LocalDay day = NO_LOCAL_DAY;
    const char bar = static_cast<char>(0xB3);
    unsigned which = 0;
    for (const LogRecord& record : variedRecords(3000)) {
        std::string line = lowerLine(record, day);
        ASSERT_EQ(cells(record, day, ALL_CELLS), line + "\n");
        // Each set of cells in turn; the expected text from the line cut at its separators.
        which = which % ALL_CELLS + 1;
        std::vector<std::string> parts;
        for (size_t from = 0;;) {
            size_t to = line.find(bar, from);
            parts.push_back(line.substr(from, to == std::string::npos ? to : to - from));
            if (to == std::string::npos) break;
            from = to + 1;
        }
        ASSERT_EQ(parts.size(), 6u);
        std::string expected;
        for (int cell = 0; cell < 6; ++cell) {
            if ((which & (1u << cell)) == 0) continue;
            expected += parts[cell];
            expected += (which & (2u << cell)) != 0 ? bar : '\n';
        }
        ASSERT_EQ(cells(record, day, which), expected) << which;
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace
