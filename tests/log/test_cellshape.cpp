// The test a search asks of each record before it makes the record's line: it never turns
// away a record whose lower-cased line holds the text, whatever the cell, the place in it or
// the separators around; and it turns away the records whose fields can't show the text.
#include "log/cellshape.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/logbuilder.h"

namespace {

const std::string BAR(1, LIST_SEPARATOR);

struct Zone {
    explicit Zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// A shape for the length of a test.
struct Shape {
    explicit Shape(const std::string& text) : shape(makeTextShape(text.data(), text.size())) {}
    ~Shape() { freeTextShape(shape); }
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
    TextShape* shape;
};

bool mayHold(const std::string& text, const LogRecord& record, LocalDay& day) {
    Shape shape(text);
    EXPECT_NE(shape.shape, nullptr);
    ShapeDay shapeDay;
    return lineMayHold(*shape.shape, shapeDay, record.bytes, day);
}

std::string lowerLine(const LogRecord& record, LocalDay& day) {
    char line[LIST_LINE_SIZE];
    return std::string(line, putListLine(line, record.bytes, day, true));
}

LogRecord decoded(const LogBuilder& log) {
    LogRecord record{};
    decodeRecord(log.bytes.data(), log.bytes.size(), record);
    return record;
}

// Numbers at the edges where they gain a digit, and at random.
uint32_t edgeOf(std::mt19937& random, std::initializer_list<uint32_t> edges, uint32_t bound) {
    if (random() % 2 == 0) return *(edges.begin() + random() % edges.size());
    uint32_t value = static_cast<uint32_t>(random()) >> (random() % 32);
    return bound == 0 ? value : value % bound;
}

// Records of every type with their fields at those edges: the addresses' numbers, the
// durations, the byte sums from 0 to eleven digits; times over the whole 32-bit range and
// around the changes of the clocks and a leap second.
std::vector<LogRecord> edgeRecords(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<LogRecord> records;
    const uint32_t days[] = {890438400, 909014400, 1711238400, 1730246400};
    const uint32_t leapSecond = 915148800 + 22;  // of 1998, in the right/ zones' count
    for (int i = 0; i < count; ++i) {
        uint32_t time = static_cast<uint32_t>(random());
        if (random() % 3 == 0) time = days[random() % std::size(days)] + random() % 7200;
        if (random() % 8 == 0) time = leapSecond - 2 + random() % 4;
        LogBuilder log;
        if (random() % 3 != 0) {
            SessionFields f;
            f.type = random() % 2 ? RECORD_INBOUND : RECORD_OUTBOUND;
            uint16_t* numbers[] = {&f.zone, &f.net, &f.node, &f.point};
            for (uint16_t* number : numbers) {
                *number = static_cast<uint16_t>(edgeOf(
                    random, {0, 1, 9, 10, 11, 99, 100, 999, 1000, 9999, 10000, 65535}, 65536));
            }
            if (random() % 2) f.point = 0;
            f.duration =
                edgeOf(random, {0, 9, 59, 60, 3599, 3600, 35999, 36000, 359999, 360000, 0xFFFFFFFF},
                       random() % 2 ? 400000 : 0);
            for (uint32_t& n : f.counts) {
                n = edgeOf(random, {0, 0, 0, 1, 9, 10, 99999999, 100000000, 0xFFFFFFFF}, 0);
            }
            log.session(time, f);
        } else {
            auto type = static_cast<uint8_t>(random());
            if (isSessionType(type)) type = RECORD_VERSION;
            log.other(time, type, edgeOf(random, {0, 59, 3600, 359999, 360000, 0xFFFFFFFF}, 0));
        }
        records.push_back(decoded(log));
    }
    return records;
}

// Where each cell of a line begins, and where the line ends.
std::vector<size_t> cellStarts(const std::string& line) {
    std::vector<size_t> starts{0};
    for (size_t at = 0; (at = line.find(LIST_SEPARATOR, at)) != std::string::npos; ++at) {
        starts.push_back(at + 1);
    }
    starts.push_back(line.size() + 1);
    return starts;
}

// Every cell of every kind, and texts it holds: pieces of it from anywhere to anywhere, and
// with the separators around where a piece reaches the cell's end. The record must pass for
// each, and the cells it lies across must be among those the text could take part in.
TEST(CellShape, NeverTurnsAwayALineThatHoldsTheText) {
    for (const char* zone : {"Europe/Berlin", "right/Europe/Berlin", "America/New_York"}) {
        if (access(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), R_OK) != 0) continue;
        Zone inZone(zone);
        std::mt19937 random(5);
        LocalDay day = NO_LOCAL_DAY;
        for (const LogRecord& record : edgeRecords(700, 17)) {
            const std::string line = lowerLine(record, day);
            const std::vector<size_t> starts = cellStarts(line);
            ASSERT_EQ(starts.size(), 7u) << line;
            for (int sample = 0; sample < 40; ++sample) {
                // Mostly inside one cell, at times across several.
                int cell = static_cast<int>(random() % 6);
                int last =
                    random() % 4 == 0 ? cell + static_cast<int>(random() % (6 - cell)) : cell;
                size_t cellBegin = starts[cell];
                size_t lastEnd = starts[last + 1] - 1;
                size_t from = cellBegin + random() % (lastEnd - cellBegin);
                size_t to = from + 1 + random() % (lastEnd - from);
                // Out to the separators now and then: the piece then lies at the cell's ends.
                if (random() % 4 == 0 && cell > 0) from = cellBegin - 1;
                if (random() % 4 == 0 && last < 5) to = lastEnd + 1;
                const std::string text = line.substr(from, to - from);
                SCOPED_TRACE(std::string(zone) + " line '" + line + "' text '" + text + "'");
                ASSERT_TRUE(mayHold(text, record, day));
                unsigned parts = lowerLinePartsFor(text.data(), text.size());
                for (int c = 0; c < 6; ++c) {
                    if (starts[c] < to && from < starts[c + 1] - 1) {
                        ASSERT_NE(parts & (1u << c), 0u) << c;
                    }
                }
            }
        }
    }
}

// A record and a text; whether the record may hold it. Each row is checked against the
// record's line too: a row that says no must have a line without the text.
struct Row {
    std::string text;
    LogRecord record;
    bool holds;
};

LogRecord sessionWith(void (*change)(SessionFields&), uint32_t time = 899510400) {
    LogBuilder log;
    log.session(time, fields(change));
    return decoded(log);
}

LogRecord otherWith(uint8_t type, uint32_t value, uint32_t time = 899510400) {
    LogBuilder log;
    log.other(time, type, value);
    return decoded(log);
}

TEST(CellShape, TurnsAwayRecordsWhoseFieldsCantShowTheText) {
    Zone inZone("UTC");
    const Row rows[] = {
        // An address: each number as the text shows it, its first or last digits or whole.
        {"9:9999/9999",
         sessionWith([](SessionFields& f) { f.zone = 9, f.net = 9999, f.node = 9999; }), true},
        {"9:9999/9999",
         sessionWith([](SessionFields& f) { f.zone = 19, f.net = 9999, f.node = 99; }), false},
        {"9:9999/9999",
         sessionWith([](SessionFields& f) { f.zone = 9, f.net = 9998, f.node = 9999; }), false},
        {"9:9999/9999", sessionWith([](SessionFields& f) {
             f.zone = 29, f.net = 9999, f.node = 9999, f.point = 3;
         }),
         true},
        {"/1 ", sessionWith([](SessionFields& f) { f.node = 1; }), true},
        {"/1 ", sessionWith([](SessionFields& f) { f.node = 1, f.point = 5; }), false},
        {"/1 ", sessionWith([](SessionFields& f) { f.node = 11; }), false},
        {".7 ", sessionWith([](SessionFields& f) { f.point = 7; }), true},
        {".7 ", sessionWith([](SessionFields& f) { f.point = 17; }), false},
        {" 0:", sessionWith([](SessionFields& f) { f.zone = 0; }), true},
        {" 0:", sessionWith([](SessionFields& f) { f.zone = 10; }), false},
        {"???", otherWith(RECORD_DIAL, 5), true},
        {"???", sessionWith([](SessionFields&) {}), false},
        // Padded to the column: blanks behind an address only as many as it leaves.
        {"/1" + std::string(10, ' '), sessionWith([](SessionFields& f) { f.net = 50, f.node = 1; }),
         true},
        {"/1" + std::string(10, ' '),
         sessionWith([](SessionFields& f) { f.net = 5020, f.node = 1; }), false},
        {"1 " + BAR,
         sessionWith([](SessionFields& f) { f.zone = 12345, f.net = 12345, f.node = 10001; }),
         true},
        {"1 " + BAR, sessionWith([](SessionFields& f) { f.node = 1; }), false},
        // Byte sums: the whole number between blanks, its first digits after the blanks, its
        // last before the end.
        {" 99999999 ", sessionWith([](SessionFields& f) { f.counts[0] = 99999999; }), true},
        {" 99999999 ", sessionWith([](SessionFields& f) { f.counts[0] = 99999998; }), false},
        {" 99999999 ", sessionWith([](SessionFields& f) { f.counts[1] = 99999999; }), true},
        {" 12", sessionWith([](SessionFields& f) { f.counts[2] = 12000; }), true},
        {" 12", sessionWith([](SessionFields& f) { f.counts[2] = 3120; }), false},
        {"34 ", sessionWith([](SessionFields& f) { f.counts[4] = 1234; }), true},
        {"34 ", sessionWith([](SessionFields& f) { f.counts[4] = 3412; }), false},
        {BAR + " 1", sessionWith([](SessionFields& f) { f.counts[0] = 12345678; }), true},
        {BAR + " 1", sessionWith([](SessionFields& f) { f.counts[0] = 1234567; }), false},
        // Across cells: each piece where its cell shows it.
        {"0 " + BAR + " 0", sessionWith([](SessionFields& f) { f.zone = 0, f.duration = 10; }),
         true},
        {"0 " + BAR + " 0", sessionWith([](SessionFields& f) { f.duration = 10; }), false},
        {"00 " + BAR + " 1", sessionWith([](SessionFields& f) { f.duration = 600, f.zone = 1; }),
         true},
        {"00 " + BAR + " 1", sessionWith([](SessionFields& f) { f.duration = 600; }), false},
        // Durations and times of day.
        {"??:??:??", sessionWith([](SessionFields& f) { f.duration = DURATION_UNKNOWN_LIMIT; }),
         true},
        {"??:??:??", sessionWith([](SessionFields& f) { f.duration = 100; }), false},
        {"12:34", sessionWith([](SessionFields& f) { f.duration = 12 * 3600 + 34 * 60; }), true},
        {"12:34", sessionWith([](SessionFields& f) { f.zone = 12, f.net = 34; }), true},
        {"12:34", sessionWith([](SessionFields&) {}, 899510400 + 12 * 3600 + 34 * 60 + 5), true},
        {"12:34", sessionWith([](SessionFields&) {}), false},
        {"01:02:03", otherWith(RECORD_ANSWER, 3723), true},
        {"01:02:03", otherWith(RECORD_ANSWER, 3724), false},
        // Dates: 899510400 is 4 July 1998, 00:00 UTC.
        {"jul  4", sessionWith([](SessionFields&) {}), true},
        {"jul  4", sessionWith([](SessionFields&) {}, 899510400 + 86400), false},
        {"apr 31", sessionWith([](SessionFields&) {}), false},
        // Types.
        {"out ", sessionWith([](SessionFields& f) { f.type = RECORD_OUTBOUND; }), true},
        {"out ", sessionWith([](SessionFields& f) { f.type = RECORD_INBOUND; }), false},
        {"unkn", otherWith(200, 0), true},
        {"unkn", otherWith(RECORD_ERROR, 0), false},
    };
    for (const Row& row : rows) {
        LocalDay day = NO_LOCAL_DAY;
        const std::string line = lowerLine(row.record, day);
        SCOPED_TRACE("text '" + row.text + "' line '" + line + "'");
        ASSERT_EQ(line.find(row.text) != std::string::npos, row.holds);
        EXPECT_EQ(mayHold(row.text, row.record, day), row.holds);
    }
}

// The cells a text could take part in, told from the text alone.
TEST(CellShape, PartsThatCouldHoldAText) {
    struct Case {
        std::string text;
        unsigned parts;
    } cases[] = {
        {"zz", 0},   // no line has a z
        {"OUT", 0},  // nor capitals: the text comes lower-cased
        {"\n", 0},
        {"\xE1", 0},  // a Cyrillic letter
        {"xx", 0},    // no label has two
        {"ext", CELL_TYPE},
        {"jul", CELL_DATE},
        {"e", CELL_DATE | CELL_TYPE},
        {"5020/", CELL_ADDRESS},
        {"12:", CELL_DATE | CELL_DURATION | CELL_ADDRESS},
        {"??", CELL_DURATION | CELL_ADDRESS},
        {"17", ALL_CELLS & ~CELL_TYPE},
        // Digits: the day and times have two in a row, an address number five, a byte sum
        // eleven.
        {"201", CELL_ADDRESS | CELL_SENT | CELL_RECEIVED},
        {"65535", CELL_ADDRESS | CELL_SENT | CELL_RECEIVED},
        {"123456", CELL_SENT | CELL_RECEIVED},
        {"12884901885", CELL_SENT | CELL_RECEIVED},
        {"128849018850", 0},
        {"12:345", CELL_ADDRESS},  // and so do runs of digits in other text
        {" 99999999 ", CELL_SENT | CELL_RECEIVED},
        // An address has one colon; a time two, and no minute or second from 60 on but a
        // leap second's.
        {"12:34:56", CELL_DATE | CELL_DURATION},
        {"12:34:567", 0},
        {"12:60", CELL_DATE | CELL_ADDRESS},
        {"12:61", CELL_ADDRESS},
        {"60:00", CELL_DURATION},  // hours of a duration go to 99; numbers have no leading 0
        {"60:1", CELL_DURATION | CELL_ADDRESS},
        {"25:00:00", CELL_DURATION},
        {"1:2/3.4.5", 0},
        {" ", ALL_CELLS},
        // Across cells in a row, each able to hold its piece where it lies.
        {"out  " + BAR + " 00", CELL_TYPE | CELL_DURATION},
        {"0 " + BAR + " ", ALL_CELLS},
        {"0 " + BAR + " 0", CELL_DURATION | CELL_ADDRESS},
        {":56 " + BAR + " out", CELL_DATE | CELL_TYPE},
        {"/1 " + BAR + "        1 " + BAR + " 2", CELL_ADDRESS | CELL_SENT | CELL_RECEIVED},
        {"/1 " + BAR + " 1 " + BAR + " 2", 0},  // a sum's cell is wider
        {BAR, ALL_CELLS},
        {BAR + BAR, 0},                          // no cell is empty
        {BAR + BAR + BAR + BAR + BAR + BAR, 0},  // a line has five
        {BAR + "z", 0},
        {"ext " + BAR + " ext", 0},  // no two type cells in a row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowerLinePartsFor(c.text.data(), c.text.size()), c.parts) << c.text;
    }
}

}  // namespace
