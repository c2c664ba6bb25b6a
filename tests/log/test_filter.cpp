// The filter language: each kind of word, masks, negation and alternatives, the units, WHEN
// across a change of daylight saving time, bad words; and the filtered index, walked on one
// thread and in chunks, against the records decoded here and judged by the test's own rules.
#include "log/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "log/logindex.h"
#include "log/recordfind.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

// As a UTC midnight it lets the tests write day bounds as T0 plus multiples of 86400; it is also
// the default "now" for parsed().
constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00:00 UTC

// TZ belongs to the whole process, and tzset makes the C library read it again. Whoever changes
// the zone must set it back, which the fixture's TearDown does.
void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// A failed parse is reported but does not stop the test, so the filter comes back either way. The
// fixed "now" keeps words that depend on the present from following the real clock.
LogFilter parsed(const std::string& text, time_t now = T0) {
    LogFilter filter;
    FilterError error;
    EXPECT_TRUE(parseFilter(text.c_str(), now, filter, error)) << text << ": " << error.word;
    return filter;
}

// A record as the log holds it, the file's layout.
std::vector<uint8_t> sessionBytes(const SessionFields& f, uint32_t time = T0) {
    // The vector is returned by value, and callers pass .data() of the temporary straight to
    // filterHolds. That is valid because the temporary lives until the end of the full expression;
    // the pointer must not be stored.
    LogBuilder b;
    b.session(time, f);
    return b.bytes;
}
// filterHolds gets a pointer and no length, so a short record is padded with zeros to
// LOG_RECORD_SIZE. The value goes to the builder as the record's own number, such as the 5 seconds
// of a dial.
std::vector<uint8_t> otherBytes(uint8_t type, uint32_t time = T0, uint32_t value = 0) {
    LogBuilder b;
    b.other(time, type, value);
    b.bytes.resize(LOG_RECORD_SIZE, 0);  // room behind it, as the walk has
    return b.bytes;
}

SessionFields address(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0,
                      const char* domain = "fidonet") {
    // The type and the counts keep their SessionFields defaults. The default type is outbound,
    // which the "out 2:*" check relies on.
    SessionFields f;
    f.zone = zone, f.net = net, f.node = node, f.point = point, f.domain = domain;
    return f;
}

class Filter : public ::testing::Test {
  protected:
    // Set before the test as well as after it, so that neither the machine's own zone nor a test
    // that moved to Berlin decides what a date means.
    void SetUp() override { useZone("UTC"); }
    void TearDown() override { useZone("UTC"); }
};

TEST_F(Filter, AddressMasks) {
    struct Case {
        const char* mask;
        SessionFields session;
        bool holds;
    } cases[] = {
        {"2:*", address(2, 5020, 100, 7), true},
        {"2:*", address(3, 5020, 100), false},
        {"2:5020/*", address(2, 5020, 100, 7), true},
        {"2:5020/*", address(2, 5021, 100), false},
        {"2:5020/100.*", address(2, 5020, 100), true},
        {"2:5020/100.*", address(2, 5020, 100, 9), true},
        {"2:5020/100.*", address(2, 5020, 101, 9), false},
        {"2:5020/100", address(2, 5020, 100), true},
        {"2:5020/100", address(2, 5020, 100, 7), false},  // the node alone
        {"2:5020/100.7", address(2, 5020, 100, 7), true},
        {"2:5020/100.7", address(2, 5020, 100, 8), false},
        {"*:5020/100", address(4, 5020, 100), true},
        {"*:5020/100", address(4, 5020, 100, 1), false},
        {"2:*/100", address(2, 17, 100), true},
        {"2:*/100", address(2, 17, 101), false},
        {"2:5020/100@FidoNet", address(2, 5020, 100, 0, "fidonet"), true},
        {"2:5020/100@fidonet", address(2, 5020, 100, 0, "FIDONET"), true},
        {"2:5020/100@fidonet", address(2, 5020, 100, 0, "othernet"), false},
        {"2:5020/100@fidonet", address(2, 5020, 100, 0, "fidonet.org"), false},
        {"2:*@fidonet", address(2, 1, 1, 1, "fidonet"), true},
        {"65535:65535/65535.65535", address(65535, 65535, 65535, 65535), true},
        // A domain of all 17 bytes, without its terminator.
        {"1:1/1@abcdefghijklmnopq", address(1, 1, 1, 0, "abcdefghijklmnopq"), true},
    };
    // The table holds sessions alone, so a negated mask must give the exact opposite in each row.
    // Records of other types are tried after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        LogFilter filter = parsed(c.mask);
        EXPECT_EQ(filterHolds(filter, sessionBytes(c.session).data()), c.holds);
        // Negated, the other way round.
        LogFilter negated = parsed(std::string("!") + c.mask);
        EXPECT_EQ(filterHolds(negated, sessionBytes(c.session).data()), !c.holds);
    }
    // A mask takes sessions; not a mask takes every other record.
    EXPECT_FALSE(filterHolds(parsed("2:*"), otherBytes(RECORD_DIAL).data()));
    EXPECT_TRUE(filterHolds(parsed("!2:*"), otherBytes(RECORD_DIAL).data()));
}

TEST_F(Filter, MasksAreAlternativesAndOtherWordsMustAllHold) {
    const auto near = sessionBytes(address(2, 5020, 1));
    const auto far = sessionBytes(address(1, 100, 1));
    const auto elsewhere = sessionBytes(address(3, 1, 1));
    LogFilter both = parsed("2:5020/* 1:*");
    EXPECT_TRUE(filterHolds(both, near.data()));
    EXPECT_TRUE(filterHolds(both, far.data()));
    EXPECT_FALSE(filterHolds(both, elsewhere.data()));
    // A negated mask leaves out what an alternative let in.
    LogFilter leaveOut = parsed("2:* !2:5020/*");
    // 2:5020/1 matches the alternative 2:* and is still refused, because the negated mask must
    // hold on its own.
    EXPECT_FALSE(filterHolds(leaveOut, near.data()));
    EXPECT_TRUE(filterHolds(leaveOut, sessionBytes(address(2, 5021, 1)).data()));
    // Every other word must hold beside them.
    SessionFields incoming = address(2, 5020, 1);
    incoming.type = RECORD_INBOUND;
    // The record named near keeps the default outbound type, so "out" passes and "in" fails
    // although the mask matches both times. The capital IN further down shows that words are taken
    // in either case.
    EXPECT_TRUE(filterHolds(parsed("out 2:*"), near.data()));
    EXPECT_FALSE(filterHolds(parsed("in 2:*"), near.data()));
    EXPECT_TRUE(filterHolds(parsed("IN 2:*"), sessionBytes(incoming).data()));
}

// A type word tests the type byte, and its negation takes the remaining types, not just the other
// kind of session. "problem" covers two types here; it also takes sessions of unknown duration, so
// the default duration must be a known one for this table to hold.
TEST_F(Filter, TypeWords) {
    struct Case {
        const char* word;
        std::vector<uint8_t> types;  // the types it lets through among these
    } cases[] = {
        {"in", {RECORD_INBOUND}},
        {"out", {RECORD_OUTBOUND}},
        {"answ", {RECORD_ANSWER}},
        {"dial", {RECORD_DIAL}},
        {"term", {RECORD_TERMINAL}},
        {"bbs", {RECORD_BBS}},
        {"ext", {RECORD_EXTERNAL}},
        {"empt", {RECORD_EMPTY}},
        {"unkn", {8, 100, 253}},
        {"ver", {RECORD_VERSION}},
        {"err", {RECORD_ERROR}},
        {"problem", {RECORD_EMPTY, RECORD_ERROR}},
        {"!in", {0, 1, 2, 3, 4, RECORD_OUTBOUND, 7, 8, 100, 253, 254, 255}},
        {"in out", {}},  // both must hold
    };
    // Kept in ascending order, because the types let through are gathered in this order and
    // compared as a vector with the lists above. 8 and 253 are the two ends of the unnamed codes
    // and 100 lies between them.
    const std::vector<uint8_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 253, 254, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        LogFilter filter = parsed(c.word);
        std::vector<uint8_t> through;
        for (uint8_t type : all) {
            SessionFields f;
            f.type = type;
            // Sessions have a longer body than other records, so each type must be built by the
            // helper that writes its layout.
            auto bytes = isSessionType(type) ? sessionBytes(f) : otherBytes(type);
            if (filterHolds(filter, bytes.data())) through.push_back(type);
        }
        EXPECT_EQ(through, c.types);
    }
}

// An unknown duration counts as longer than any length asked for: "dur>1h" holds and "dur<1d"
// fails. It gives no speed, so plain cps comparisons fail and the negated one holds. The units k,
// m and G are powers of 1024, so 2.5k is 2560.
TEST_F(Filter, DurationsBytesAndSpeed) {
    SessionFields f;
    f.duration = 100;
    // Even places count what was sent and odd places what was received. In all 3072 bytes in 100
    // seconds is 30.72, which rounds to 31: "cps=31" holds and "cps<31" does not.
    f.counts[0] = 1000, f.counts[2] = 24, f.counts[5] = 2048;  // sent 1024, received 2048
    const auto session = sessionBytes(f);
    SessionFields unknown = f;
    // The limit itself is already unknown; the longest known duration is one second less.
    unknown.duration = DURATION_UNKNOWN_LIMIT;
    const auto unknownSession = sessionBytes(unknown);
    struct Case {
        const char* word;
        bool holds;         // for the session of 100 seconds
        bool holdsUnknown;  // for the one of unknown duration
    } cases[] = {
        {"dur>99", true, true},       {"dur>100", false, true},       {"dur>=100", true, true},
        {"dur<101", true, false},     {"dur<=100", true, false},      {"dur<100", false, false},
        {"dur>1m", true, true},       {"dur<2m", true, false},        {"dur>=100s", true, true},
        {"dur<0:01:41", true, false}, {"dur>1h", false, true},        {"dur<1d", true, false},
        {"sent=1k", true, true},      {"sent=1024", true, true},      {"sent>1k", false, false},
        {"recv=2k", true, true},      {"recv>=2K", true, true},       {"bytes=3072", true, true},
        {"bytes>2.5k", true, true},   {"bytes<0.001m", false, false}, {"bytes>1G", false, false},
        {"cps=31", true, false},      {"cps>30", true, false},        {"cps<31", false, false},
        {"!cps>30", false, true},     {"!dur>1h", true, false},       {"problem", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        LogFilter filter = parsed(c.word);
        EXPECT_EQ(filterHolds(filter, session.data()), c.holds);
        EXPECT_EQ(filterHolds(filter, unknownSession.data()), c.holdsUnknown);
    }
    // Sums past 32 bits are compared whole.
    SessionFields big;
    // Six counts of 4294967295 make 25769803770, just 6 short of 24G, so ">=24G" must fail while
    // ">23.99G" holds. A 32-bit sum would wrap to 4294967290, below 4G. The three sent counts
    // alone make 12884901885.
    for (uint32_t& count : big.counts) count = 0xFFFFFFFFu;
    EXPECT_TRUE(filterHolds(parsed("bytes>23.99G"), sessionBytes(big).data()));
    EXPECT_FALSE(filterHolds(parsed("bytes>=24G"), sessionBytes(big).data()));
    EXPECT_TRUE(filterHolds(parsed("sent=12884901885"), sessionBytes(big).data()));
    // Comparisons take sessions only; negated, every other record.
    EXPECT_FALSE(filterHolds(parsed("dur<1d"), otherBytes(RECORD_DIAL, T0, 5).data()));
    // The dial record carries a duration of 5 seconds, yet "dur<1d" refuses it, since the type is
    // judged before the number. The negation therefore accepts it.
    EXPECT_TRUE(filterHolds(parsed("!dur<1d"), otherBytes(RECORD_DIAL, T0, 5).data()));
}

TEST_F(Filter, WhenFormsInLocalTime) {
    // Berlin: summer time from 2026-03-29 02:00 (to 03:00), back on 2026-10-25 03:00.
    useZone("Europe/Berlin");
    // A fixed moment in summer time. Local midnight of that day is 44000 seconds earlier, at
    // 1780956000, which is where "today" starts.
    const time_t now = 1781000000;  // 2026-06-09 10:13:20 UTC, 12:13:20 in Berlin
    // The end is the first second after the span, and the span is as wide as the last unit
    // written: a year, a month, a day, a minute or a second. March 2026 has 743 hours because of
    // the lost one. Forms such as -3d are a single moment with start equal to end, counted in days
    // of 86400 seconds and not by the calendar.
    struct Case {
        const char* when;
        int64_t start;
        int64_t end;
    } cases[] = {
        {"2026", 1767222000, 1798758000},
        {"2026-03", 1772319600, 1774994400},
        {"2026-03-29", 1774738800, 1774821600},        // 23 hours: the clocks go forward
        {"2026-10-25", 1792879200, 1792969200},        // 25 hours: they go back
        {"2026-10-25T02:30", 1792888200, 1792888260},  // twice that night: the first
        {"2026-03-29T12:00:30", 1774778430, 1774778431},
        {"today", 1780956000, 1781042400},
        {"Yesterday", 1780869600, 1780956000},
        {"-30m", now - 1800, now - 1800},
        {"-12h", now - 43200, now - 43200},
        {"-3d", now - 3 * 86400, now - 3 * 86400},
        {"-2w", now - 14 * 86400, now - 14 * 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        int64_t start = 0;
        int64_t end = 0;
        // The length is passed beside the text. A failed parse ends the test here, as the bounds
        // would mean nothing.
        ASSERT_TRUE(parseWhen(c.when, std::strlen(c.when), now, start, end));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    // Dates that do not exist must be refused and not rolled over, as mktime would do by turning
    // 30 February into 2 March. The others lack digits, use an unknown unit or word, or pass the
    // last hour or minute.
    for (const char* bad : {"2026-13", "2026-02-30", "2025-02-29", "2026-1-1", "26", "-3y", "-m",
                            "2026-03-29T24:00", "2026-03-29T10:60", "tomorrow", ""}) {
        int64_t start = 0;
        int64_t end = 0;
        EXPECT_FALSE(parseWhen(bad, std::strlen(bad), now, start, end)) << bad;
    }
    int64_t start = 0;
    int64_t end = 0;
    EXPECT_TRUE(parseWhen("2024-02-29", 10, now, start, end));  // a leap day
}

// "since" compares with the start of its moment and "until" with the end, so a record passes when
// start <= time < end. Hence until:1998-07-05T00:00 still takes T0 + 86400, as that minute runs to
// T0 + 86460. Dial records are used because times apply to records of any type.
TEST_F(Filter, SinceAndUntilBoundTheRecordsTimes) {
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        // Records at T0 - 1, T0, T0 + 86399, T0 + 86400: 1998-07-03 23:59:59 to 07-05 00:00.
        {"since:1998-07-04", {T0, T0 + 86399, T0 + 86400}},
        {"until:1998-07-04", {T0 - 1, T0, T0 + 86399}},  // that whole day
        {"since:1998-07-04 until:1998-07-04", {T0, T0 + 86399}},
        {"!since:1998-07-04", {T0 - 1}},
        {"!until:1998-07-04", {T0 + 86400}},
        {"since:1998-07-04T23:59:59 until:1998-07-05T00:00", {T0 + 86399, T0 + 86400}},
        {"until:1997", {}},
    };
    for (const auto& [words, expected] : cases) {
        SCOPED_TRACE(words);
        LogFilter filter = parsed(words);
        std::vector<uint32_t> through;
        // One second on either side of both midnights, in ascending order to match the expected
        // lists.
        for (uint32_t time : {T0 - 1, T0, T0 + 86399, T0 + 86400}) {
            if (filterHolds(filter, otherBytes(RECORD_DIAL, time).data())) through.push_back(time);
        }
        EXPECT_EQ(through, expected);
    }
}

TEST_F(Filter, BadWordsAreNamedAndLeaveTheFilterAsItWas) {
    // The same filter goes through all the bad texts, so a single parse that changed its text
    // would show up in that round and the later ones.
    LogFilter filter = parsed("2:*");
    // Among these are a number above 65535, a domain of 18 characters where 17 fit, "dur=5"
    // although "sent=" is allowed, comparisons without a number, and a doubled negation.
    for (const char* bad :
         {"2:5020", "2", "2:5020/x", "2:5020/1.2.3", "2:70000/1", "@fidonet", "2:1/1@",
          "2:1/1@abcdefghijklmnopqr", "dur=5", "dur>", "dur>5x", "sent>k", "cps<1.2.3",
          "since:", "since:1998-7", "until:never", "frobnicate", "!", "!!in"}) {
        SCOPED_TRACE(bad);
        FilterError error;
        // Good words stand on both sides, so the parser must name the word that failed and not
        // merely the first or the last. "in" has already been read by then and must not reach the
        // caller's filter.
        std::string text = std::string("in ") + bad + " out";
        EXPECT_FALSE(parseFilter(text.c_str(), T0, filter, error));
        EXPECT_STREQ(error.word, bad);
        EXPECT_STREQ(filter.text, "2:*");
    }
    // Blanks between the words are taken as one; the text keeps the words' own case.
    LogFilter spaced = parsed("  IN   2:*  ");
    // The text is rebuilt with one blank between words and none at the ends. A text of blanks
    // alone is no error: it gives an inactive filter, which lets an error record through.
    EXPECT_STREQ(spaced.text, "IN 2:*");
    LogFilter empty = parsed("   ");
    EXPECT_FALSE(empty.active);
    EXPECT_TRUE(filterHolds(empty, otherBytes(RECORD_ERROR).data()));
}

// ---- the filtered index -------------------------------------------------------------

struct Decoded {
    // Where the record starts in the file. A later test uses it to recognise a record under
    // another filter.
    uint32_t offset;
    uint32_t time;
    uint8_t type;
    // Filled for sessions; in other records these and the fields below stay zero or empty. A rule
    // that reads them must ask for a session first, or a dial record would pass as one of zero
    // seconds.
    uint16_t zone, net, node, point;
    std::string domain;
    uint32_t duration;
    uint64_t sent, received;
};

// The records of a log, decoded here from the format.
std::vector<Decoded> decodeAll(const std::vector<uint8_t>& bytes) {
    // The layout is written out here without the program's decoder, so an error there cannot
    // repeat itself in the expected values.
    std::vector<Decoded> records;
    size_t at = 0;
    auto le16 = [&](size_t p) { return static_cast<uint16_t>(bytes[p] | bytes[p + 1] << 8); };
    auto le32 = [&](size_t p) {
        // The top byte is cast before the shift because a byte promotes to int, and a value of 128
        // or more moved up by 24 bits does not fit in a signed 32-bit int. The lower three bytes
        // fit.
        return static_cast<uint32_t>(bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16 |
                                     static_cast<uint32_t>(bytes[p + 3]) << 24);
    };
    // The header is four bytes of time and one of type; fewer than five bytes left cannot be a
    // record.
    while (at + 5 <= bytes.size()) {
        Decoded d{};
        d.offset = static_cast<uint32_t>(at);
        d.time = le32(at);
        d.type = bytes[at + 4];
        // The type alone gives the length: with the header, types 0 to 4 take 9 bytes, sessions
        // 61, type 254 takes 6 and the rest 5. One wrong size would misplace all the records
        // behind it.
        size_t body = d.type <= 4 ? 4 : d.type == 5 || d.type == 6 ? 56 : d.type == 254 ? 1 : 0;
        // A record cut off by the end of the data is dropped.
        if (at + 5 + body > bytes.size()) break;
        if (body == 56) {
            d.zone = le16(at + 5), d.net = le16(at + 7), d.node = le16(at + 9);
            d.point = le16(at + 11);
            d.duration = le32(at + 16);
            // The first term is widened so that the whole sum is done in 64 bits. The six counts
            // start at byte 20 and alternate between sent and received.
            d.sent = uint64_t{le32(at + 20)} + le32(at + 28) + le32(at + 36);
            d.received = uint64_t{le32(at + 24)} + le32(at + 32) + le32(at + 40);
            // The domain fills bytes 44 to 60, the last of the record. A name of 17 characters has
            // no zero behind it, so the count must stop the loop too.
            for (size_t i = 0; i < 17 && bytes[at + 44 + i] != 0; ++i) {
                d.domain += static_cast<char>(bytes[at + 44 + i]);
            }
        }
        records.push_back(d);
        at += 5 + body;
    }
    return records;
}

bool isSession(const Decoded& d) {
    return d.type == 5 || d.type == 6;
}

// A log of sessions with points and domains and other records between them, over days.
LogBuilder mixedLog(int sessions) {
    // The seed is fixed, so a failure can be repeated. Tests take their expectations from the
    // bytes built here and not from the draws.
    std::mt19937 random(5);
    LogBuilder log;
    uint32_t time = T0;
    const char* domains[] = {"fidonet", "FidoNet", "othernet", ""};
    for (int i = 0; i < sessions; ++i) {
        if (random() % 3 == 0) {
            const uint8_t types[] = {0, 1, 7, 9, 254, 255};
            // It shares its time with the session that follows, so the log holds neighbours with
            // equal times.
            log.other(time, types[random() % 6], random() % 500);
        }
        SessionFields f;
        f.type = random() % 2 ? RECORD_INBOUND : RECORD_OUTBOUND;
        f.zone = static_cast<uint16_t>(1 + random() % 3);
        f.net = static_cast<uint16_t>(5019 + random() % 3);
        f.node = static_cast<uint16_t>(random() % 5);
        f.point = static_cast<uint16_t>(random() % 4 == 0 ? 1 + random() % 3 : 0);
        // About one session in forty has no known duration. The others stay below 4000 seconds,
        // which puts some of them on each side of the one hour that a filter asks about.
        f.duration = random() % 40 == 0 ? DURATION_UNKNOWN_LIMIT : random() % 4000;
        for (uint32_t& count : f.counts) count = random() % 20000;
        f.domain = domains[random() % 4];
        log.session(time, f);
        // Times never go back here, and steps of 0 to 899 seconds spread 30000 sessions over
        // roughly 156 days, far past the July dates in the filters.
        time += random() % 900;
    }
    return log;
}

TEST_F(Filter, FilteredIndexShowsWhatTheWordsSay) {
    struct Case {
        const char* words;
        // Written with plain numbers so that it shares nothing with the filter code. For the
        // dates, 20 July starts 16 days after T0 and "until" takes that whole day, so the bound is
        // T0 plus 17 days.
        std::function<bool(const Decoded&)> holds;  // judged on the decoded record
    } cases[] = {
        {"2:5020/*", [](const Decoded& d) { return isSession(d) && d.zone == 2 && d.net == 5020; }},
        {"2:5020/1 1:*@fidonet",
         [](const Decoded& d) {
             return isSession(d) &&
                    ((d.zone == 2 && d.net == 5020 && d.node == 1 && d.point == 0) ||
                     (d.zone == 1 && (d.domain == "fidonet" || d.domain == "FidoNet")));
         }},
        {"in !2:*", [](const Decoded& d) { return d.type == 5 && d.zone != 2; }},
        {"!out", [](const Decoded& d) { return d.type != 6; }},
        {"dial", [](const Decoded& d) { return d.type == 1; }},
        {"problem",
         [](const Decoded& d) {
             return d.type == 7 || d.type == 255 || (isSession(d) && d.duration >= 360000);
         }},
        {"dur>1h bytes<20k",
         [](const Decoded& d) {
             return isSession(d) && d.duration > 3600 && d.sent + d.received < 20480;
         }},
        {"since:1998-07-10 until:1998-07-20",
         [](const Decoded& d) { return d.time >= T0 + 6 * 86400 && d.time < T0 + 17 * 86400; }},
        // A mask the scan compares at once, then two checks, each of which fails on its own.
        {"2:* bytes>1k !dur<10",
         [](const Decoded& d) {
             // "!dur<10" alone would also take records that are not sessions, but the mask has
             // already refused those. Unknown durations pass, being stored as 360000.
             return isSession(d) && d.zone == 2 && d.sent + d.received > 1024 &&
                    d.duration >= 10;
         }},
    };
    LogBuilder log = mixedLog(30000);
    TempLog file(log.bytes);
    const std::vector<Decoded> records = decodeAll(log.bytes);
    // On one thread, and cut into small chunks on several.
    for (auto [threads, chunk] : {std::pair{1, uint64_t{0}}, std::pair{6, uint64_t{7000}}}) {
        // This setting is not tied to one OpenLog and outlives the loop, so the engine is reset
        // after it.
        setIndexParallelism(threads, chunk);
        for (bool all : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.words) + (all ? ", all" : ", sessions") + ", " +
                             std::to_string(threads) + " threads");
                OpenLog opened;
                opened.showAll = all;
                // The filter and showAll must be in place before indexOpenLog, which chooses the
                // listed records by them.
                opened.filter = parsed(c.words);
                opened.logStream = file.open();
                // The later tests, which do not call listLine, index without this cache.
                ASSERT_TRUE(allocateRecordCache(opened.recordCache));
                indexOpenLog(opened);
                std::vector<uint32_t> expected;
                for (const Decoded& d : records) {
                    // With showAll off, sessions alone are listed even if the filter would take
                    // more: "dial" then gives an empty list and "!out" leaves the inbound
                    // sessions.
                    if ((all || isSession(d)) && c.holds(d)) expected.push_back(d.time);
                }
                // Checked first, and fatally, so that the loop below stays inside the expected
                // list.
                ASSERT_EQ(opened.recordCount, static_cast<int>(expected.size()));
                for (int n = 0; n < opened.recordCount; ++n) {
                    // Called for its effect: it loads record n into currentRecord, whose time is
                    // compared next.
                    listLine(opened, n);
                    ASSERT_EQ(recordTime(opened.currentRecord), expected[static_cast<size_t>(n)])
                        << n;
                }
                releaseOpenLog(opened);
            }
        }
    }
    support::resetLogEngine();
}

// ---- records found by what they are, and by time -------------------------------------

TEST_F(Filter, ProblemsAndDatesOnALogWhoseClockGoesBackOnce) {
    // Hours apart, with a problem every seventh record; halfway the clock goes back a day.
    LogBuilder log;
    std::vector<uint32_t> times;
    uint32_t time = T0;
    for (int i = 0; i < 20000; ++i) {
        // Record 10000 gets the time of record 9976, so records 10000 to 10023 repeat the hours of
        // 9976 to 9999. The last record stands at T0 + 19975 hours.
        if (i == 10000) time -= 86400;
        // Problems stand at 3, 10, 17 and so on up to 19995. As 7 is odd, error and empty records
        // take turns.
        if (i % 7 == 3) {
            log.other(time, i % 2 ? RECORD_ERROR : RECORD_EMPTY);
        } else {
            log.session(time, {});
        }
        times.push_back(time);
        time += 3600;
    }
    TempLog file(log.bytes);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        setWorkerThreads(workers);
        OpenLog opened;
        opened.showAll = true;
        opened.logStream = file.open();
        indexOpenLog(opened);
        ASSERT_EQ(opened.recordCount, 20000);
        // The search starts beside the given place and not on it: forward from 3 gives 10. So -1
        // and the record count are the starting places that cover the whole list.
        EXPECT_EQ(findShownRecord(opened, problemFilter(), -1, 1, {}), 3);
        EXPECT_EQ(findShownRecord(opened, problemFilter(), 3, 1, {}), 10);
        EXPECT_EQ(findShownRecord(opened, problemFilter(), 10, -1, {}), 3);
        EXPECT_EQ(findShownRecord(opened, problemFilter(), 3, -1, {}), RECORD_NOT_FOUND);
        EXPECT_EQ(findShownRecord(opened, problemFilter(), 19998, 1, {}), RECORD_NOT_FOUND);
        EXPECT_EQ(findShownRecord(opened, problemFilter(), 20000, -1, {}), 19995);
        // The first record at or after each moment, in list order: behind the clock's jump
        // back, a moment of the day it repeats is met first in the first half.
        bool ordered = true;
        // The return value tells that the question was answered, and the answer is in ordered. It
        // starts as true, so false must come from the call.
        ASSERT_TRUE(shownInTimeOrder(opened, {}, ordered));
        EXPECT_FALSE(ordered);
        // T0 + 9980 hours occurs at records 9980 and 10004, and the first must be given. The last
        // two moments lie behind all records and give the last one.
        for (uint32_t moment : {T0 - 5, T0, T0 + 1, T0 + 9999 * 3600, T0 + 9980 * 3600,
                                T0 + 19998 * 3600, T0 + 30000 * 3600}) {
            int expected = 19999;
            for (int n = 0; n < 20000; ++n) {
                if (times[static_cast<size_t>(n)] >= moment) {
                    expected = n;
                    break;
                }
            }
            EXPECT_EQ(firstShownAtOrAfter(opened, moment, {}), expected) << moment - T0;
        }
        releaseOpenLog(opened);
        // The first half alone is in time order: found by halving, the same records.
        LogBuilder ordered_log;
        // The offset of record 10000 is the length of the 10000 records before it, so the cut
        // falls exactly between two records.
        ordered_log.bytes.assign(log.bytes.begin(), log.bytes.begin() + log.offsets[10000]);
        TempLog orderedFile(ordered_log.bytes);
        opened.showAll = true;
        opened.logStream = orderedFile.open();
        indexOpenLog(opened);
        ASSERT_TRUE(shownInTimeOrder(opened, {}, ordered));
        EXPECT_TRUE(ordered);
        for (int n : {0, 1, 4321, 9999}) {
            EXPECT_EQ(firstShownAtOrAfter(opened, times[static_cast<size_t>(n)], {}), n);
            // Records are 3600 seconds apart, so a second earlier falls in the gap behind record n
            // - 1 and still leads to n.
            EXPECT_EQ(firstShownAtOrAfter(opened, times[static_cast<size_t>(n)] - 1, {}), n);
        }
        EXPECT_EQ(firstShownAtOrAfter(opened, T0 + 20000 * 3600, {}), 9999);
        releaseOpenLog(opened);
    }
    support::resetLogEngine();
}

TEST_F(Filter, ARecordIsFoundAgainByItsOffsetUnderAnotherFilter) {
    LogBuilder log = mixedLog(3000);
    TempLog file(log.bytes);
    const std::vector<Decoded> records = decodeAll(log.bytes);
    OpenLog opened;
    opened.showAll = true;
    opened.logStream = file.open();
    indexOpenLog(opened);
    // Each record's own offset, under a filter that shows some of them: itself when it
    // shows, else the next one shown, else the last.
    std::vector<int64_t> offsets;
    // Every 37th record is enough as a sample. With all records shown and no filter, place n in
    // the list is place n in the file.
    for (int n = 0; n < opened.recordCount; n += 37) {
        int64_t offset = shownRecordOffset(opened, n);
        ASSERT_EQ(offset, records[static_cast<size_t>(n)].offset);
        offsets.push_back(offset);
    }
    releaseOpenLog(opened);
    opened.filter = parsed("2:*");
    opened.logStream = file.open();
    indexOpenLog(opened);
    std::vector<uint32_t> shown;
    for (const Decoded& d : records) {
        // A mask takes sessions alone, so this list is right whatever showAll says. It is in file
        // order and therefore ascending, as lower_bound needs.
        if (isSession(d) && d.zone == 2) shown.push_back(d.offset);
    }
    for (int64_t offset : offsets) {
        auto next = std::lower_bound(shown.begin(), shown.end(), static_cast<uint32_t>(offset));
        // An offset behind the last shown record leads to that last record, not to a place past
        // the end.
        int expected = next == shown.end() ? static_cast<int>(shown.size()) - 1
                                           : static_cast<int>(next - shown.begin());
        EXPECT_EQ(shownRecordFrom(opened, offset), expected) << offset;
    }
    releaseOpenLog(opened);
}

}  // namespace
