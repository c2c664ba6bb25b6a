// Traffic summaries: the sums over small logs, blocks summed apart and merged, cut
// records, the distinct addresses counted on the workers, and the window's text.
#include "log/aggregate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "log/logindex.h"
#include "log/numbers.h"
#include "log/summarytext.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"
#include "support/sums.h"

namespace {

constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00:00 UTC
constexpr uint32_t MAX32 = 0xFFFFFFFFu;

class Summary : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

SessionFields at(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
    SessionFields f;
    f.zone = zone, f.net = net, f.node = node, f.point = point;
    return f;
}

using support::summed;

// The session sums of a summary, comparable in one piece.
struct Totals {
    uint64_t in = 0, out = 0, knownSeconds = 0, unknown = 0, knownBytes = 0;
    std::array<uint64_t, 6> bytes{};
    uint32_t first = 0, last = 0;
    bool operator==(const Totals&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Totals& t) {
    os << "in " << t.in << " out " << t.out << " known " << t.knownSeconds << " s unknown "
       << t.unknown << " knownBytes " << t.knownBytes << " bytes";
    for (uint64_t b : t.bytes) os << ' ' << b;
    return os << " first " << t.first << " last " << t.last;
}

Totals totalsOf(const TrafficSummary& s) {
    Totals t{s.incoming, s.outgoing, s.knownSeconds, s.unknownDurations, s.knownBytes, s.bytes};
    if (summarySessions(s) != 0) t.first = s.firstTime, t.last = s.lastTime;
    return t;
}

// All but the distinct addresses.
void expectSame(const TrafficSummary& a, const TrafficSummary& b) {
    EXPECT_EQ(totalsOf(a), totalsOf(b));
    EXPECT_TRUE(a.otherRecords == b.otherRecords);
}

// The log in a file, indexed with all records shown or sessions only, and summed by
// sumLog on workers threads (0: one per core).
TrafficSummary sumOfFile(const TrafficSummary& start, const std::vector<uint8_t>& bytes,
                         int workers = 0, bool all = true) {
    TempLog file(bytes);
    OpenLog opened;
    opened.logStream = file.open();
    opened.showAll = all;
    buildRecordIndex(opened, opened.logStream);
    setWorkerThreads(workers);
    TrafficSummary s = start;
    EXPECT_EQ(sumLog(opened, s, {}), WorkEnd::Done);
    support::closeLog(opened);
    return s;
}

std::vector<std::string> linesOf(const TrafficSummary& s) {
    SummaryText text = formatTrafficSummary(s);
    std::vector<std::string> lines;
    for (int i = 0; i < text.count; ++i) lines.emplace_back(text.lines[i].data());
    return lines;
}

// ---- sums over one address ----------------------------------------------------------

struct NodeCase {
    const char* what;
    SessionFields subject;
    std::function<void(LogBuilder&)> write;
    Totals expected;
};

class NodeSums : public Summary, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeSums, CountOnlyTheSessionsAtTheAddress) {
    const NodeCase& c = GetParam();
    LogBuilder log;
    c.write(log);
    TrafficSummary s = summed(startNodeSummary(sessionRecord(c.subject)), log.bytes);
    EXPECT_EQ(totalsOf(s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, NodeSums,
    ::testing::Values(
        // Times out of file order: first and last are the earliest and the latest.
        NodeCase{"OneNode",
                 at(2, 5020, 1),
                 [](LogBuilder& b) {
                     b.session(T0 + 300, fields([](SessionFields& f) {
                                   f.type = RECORD_INBOUND, f.duration = 100;
                                   for (uint32_t i = 0; i < 6; ++i) f.counts[i] = i + 1;
                               }));
                     b.other(T0 + 310, RECORD_DIAL, 999).other(T0 + 320, RECORD_VERSION, 3);
                     b.session(T0 + 100, fields([](SessionFields& f) {
                                   f.duration = 50;
                                   for (uint32_t i = 0; i < 6; ++i) f.counts[i] = 10 * (i + 1);
                               }));
                     b.other(T0 + 330, 100).session(T0 + 200, fields([](SessionFields& f) {
                                                        f.type = RECORD_INBOUND, f.duration = 10;
                                                    }));
                 },
                 {2, 1, 160, 0, 231, {11, 22, 33, 44, 55, 66}, T0 + 100, T0 + 300}},
        // Zone, net, node and point must all be equal; the domain doesn't matter.
        NodeCase{"NodeWithoutPoint",
                 at(2, 5020, 1),
                 [](LogBuilder& b) {
                     for (const SessionFields& f :
                          {at(2, 5020, 1, 7), at(1, 5020, 1), at(2, 5021, 1), at(2, 5020, 2),
                           at(2, 1, 5020), at(2, 5020, 1), at(0, 0, 0)}) {
                         b.session(T0, f);
                     }
                     b.session(T0 + 5, fields([](SessionFields& f) {
                                   f.domain = "othernet", f.duration = 7;
                               }));
                 },
                 {0, 2, 7, 0, 0, {}, T0, T0 + 5}},
        NodeCase{"PointOfANode",
                 at(2, 5020, 1, 7),
                 [](LogBuilder& b) {
                     b.session(T0, at(2, 5020, 1)).session(T0 + 1, at(2, 5020, 1, 8));
                     b.session(T0 + 2, at(2, 5020, 1, 7)).session(T0 + 3, at(2, 5020, 7));
                 },
                 {0, 1, 0, 0, 0, {}, T0 + 2, T0 + 2}},
        // Other records decode with address 0:0/0 but are never sessions of it.
        NodeCase{"ZeroAddressIsNotOtherRecords",
                 at(0, 0, 0),
                 [](LogBuilder& b) {
                     b.other(T0, RECORD_ANSWER, 30).other(T0, RECORD_EMPTY).other(T0, 200);
                     b.session(T0 + 9, at(0, 0, 0));
                 },
                 {0, 1, 0, 0, 0, {}, T0 + 9, T0 + 9}},
        // Unknown durations count apart; their bytes count in the totals, not the speed.
        NodeCase{"UnknownDurations",
                 at(2, 5020, 1),
                 [](LogBuilder& b) {
                     for (uint32_t d : {359999u, 360000u, MAX32, 0u}) {
                         b.session(T0, fields([d](SessionFields& f) {
                                       f.duration = d, f.counts[4] = 1000;
                                   }));
                     }
                 },
                 {0, 4, 359999, 2, 2000, {0, 0, 0, 0, 4000, 0}, T0, T0}},
        NodeCase{"NoSessionOfTheNode",
                 at(2, 5020, 1),
                 [](LogBuilder& b) { b.session(T0, at(2, 5020, 2)).other(T0, RECORD_ERROR); },
                 {}}),
    [](const auto& info) { return std::string(info.param.what); });

// Every count at the 32-bit top, on enough sessions that both the byte sums and the
// known seconds pass 2^32: the sums are exact in 64 bits.
TEST_F(Summary, SumsPastThirtyTwoBitsAreExact) {
    constexpr uint64_t N = 12000;
    LogBuilder log;
    for (uint64_t i = 0; i < N; ++i) {
        log.session(T0, fields([](SessionFields& f) {
                        f.duration = 359999;
                        f.counts[0] = f.counts[2] = f.counts[4] = MAX32;  // all three sent
                        f.counts[5] = MAX32;
                    }));
    }
    TrafficSummary s = summed(startNodeSummary(sessionRecord({})), log.bytes);
    EXPECT_EQ(totalsOf(s), (Totals{0,
                                   N,
                                   N * 359999,
                                   0,
                                   4 * N * MAX32,
                                   {N * MAX32, 0, N * MAX32, 0, N * MAX32, N * MAX32},
                                   T0,
                                   T0}));
    std::vector<std::string> lines = linesOf(s);
    EXPECT_EQ(lines[3], "Session time : 49999d 20:40:00");  // 12000 × 99:59:59
    EXPECT_EQ(lines[9], "Total      154 618 822 620 000    51 539 607 540 000");
    EXPECT_EQ(lines[4], "Speed        : 47722 cps");  // 4 × 0xFFFFFFFF / 359999, rounded
}

// ---- the whole log ------------------------------------------------------------------

TEST_F(Summary, WholeLogCountsEveryTypeAndEachAddressOnce) {
    LogBuilder log;
    for (uint8_t type = RECORD_ANSWER; type <= RECORD_EXTERNAL; ++type) {
        for (int i = 0; i <= type; ++i) log.other(T0, type, 45);  // 1 Answ, 2 Dial ... 5 Ext
    }
    log.other(T0, RECORD_EMPTY).other(T0, 8).other(T0, 100).other(T0, 253).other(T0, 253);
    log.other(T0, RECORD_VERSION, 3).other(T0, RECORD_VERSION, 4).other(T0, RECORD_ERROR);
    SessionFields in = at(2, 5020, 1);
    in.type = RECORD_INBOUND;
    for (const SessionFields& f :
         {at(2, 5020, 1), at(2, 5020, 1, 7), in, at(1, 1, 1), at(0, 0, 0), at(0, 0, 0)}) {
        log.session(T0 + 7, f);
    }
    TrafficSummary s = sumOfFile(startLogSummary(), log.bytes);
    EXPECT_EQ(summarySessions(s), 6u);
    EXPECT_EQ(s.incoming, 1u);
    std::vector<std::string> lines = linesOf(s);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[2], "Sessions     : 6 (1 in, 5 out)");
    EXPECT_EQ(lines[3], "Addresses    : 4");
    EXPECT_EQ(lines[12], "Answ          1  Dial          2  Term          3");
    EXPECT_EQ(lines[13], "BBS           4  Ext           5  Empt          1");
    EXPECT_EQ(lines[14], "Ver           2  Err           1  Unkn          4");
}

TEST_F(Summary, LogWithoutSessions) {
    LogBuilder log;
    log.other(T0, RECORD_DIAL, 30).other(T0, RECORD_ERROR);
    for (const TrafficSummary& start : {startLogSummary(), startNodeSummary(sessionRecord({}))}) {
        TrafficSummary s = summed(start, log.bytes);
        EXPECT_EQ(totalsOf(s), Totals{});
        uint64_t cps = 0;
        EXPECT_FALSE(summarySpeed(s, cps));
        std::vector<std::string> lines = linesOf(s);
        EXPECT_EQ(lines[2], "Sessions     : 0 (0 in, 0 out)");
        EXPECT_EQ(lines[10], "First session: none");
        EXPECT_EQ(lines[11], "Last session : none");
    }
    EXPECT_EQ(linesOf(sumOfFile(startLogSummary(), {}))[3], "Addresses    : 0");
    TrafficSummary unknown = startLogSummary();
    unknown.addresses = ADDRESSES_UNKNOWN;
    EXPECT_EQ(linesOf(unknown)[3], "Addresses    : ???");
}

// ---- distinct addresses ------------------------------------------------------------

// An address as the 8 bytes of zone, net, node and point read as one number on this host.
SessionFields addressOf(uint64_t value) {
    return at(static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16),
              static_cast<uint16_t>(value >> 32), static_cast<uint16_t>(value >> 48));
}

constexpr uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15ull;  // as the count hashes an address

// Addresses whose hashes have the given top byte: all in one bucket of the count.
std::vector<uint64_t> inBucket(uint64_t top, size_t count) {
    std::vector<uint64_t> found;
    for (uint64_t value = 0; found.size() < count; ++value) {
        if ((value * HASH_FACTOR) >> 56 == top) found.push_back(value);
    }
    return found;
}

// The address hashed to all ones, the mark of a free slot in the first bucket's table.
uint64_t hashedToAllOnes() {
    uint64_t inverse = HASH_FACTOR;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 5; ++i) inverse *= 2 - HASH_FACTOR * inverse;
    return ~uint64_t{0} * inverse;
}

// Addresses whose hashes share their top bits, all the given ones: in one bucket of the count,
// and in one part of it when it is counted in parts.
std::vector<uint64_t> hashedWithTop(uint64_t top, int bits, size_t count) {
    uint64_t inverse = HASH_FACTOR;
    for (int i = 0; i < 5; ++i) inverse *= 2 - HASH_FACTOR * inverse;
    std::vector<uint64_t> addresses;
    for (uint64_t i = 1; i <= count; ++i) {
        uint64_t hash = top << (64 - bits) | (i * HASH_FACTOR) >> bits;
        addresses.push_back(hash * inverse);
    }
    return addresses;
}

struct AddressCase {
    const char* what;
    std::vector<uint64_t> sessions;  // the address of each session, in the log's order
};

std::vector<uint64_t> repeated(std::vector<uint64_t> addresses, int times) {
    std::vector<uint64_t> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), addresses.begin(), addresses.end());
    return all;
}

std::vector<uint64_t> numbered(size_t count, uint64_t first, uint64_t step) {
    std::vector<uint64_t> values;
    for (size_t i = 0; i < count; ++i) values.push_back(first + i * step);
    return values;
}

std::vector<AddressCase> addressCases() {
    const uint64_t node = 2 | 5020u << 16 | uint64_t{1} << 32;  // 2:5020/1
    std::vector<uint64_t> firstBucket = inBucket(0, 3000);      // 0:0/0.0 among them
    firstBucket.push_back(hashedToAllOnes());
    std::vector<uint64_t> lastBucket = inBucket(255, 3000);
    lastBucket.push_back(0);
    std::vector<uint64_t> interleaved;
    for (size_t i = 0; i < firstBucket.size(); ++i) {
        interleaved.push_back(firstBucket[i]);
        interleaved.push_back(lastBucket[i]);
    }
    return {
        {"Empty", {}},
        {"OneAddress", std::vector<uint64_t>(50000, node)},
        {"AllDistinct", numbered(70000, 1, 7919)},
        // Blocks in several 2 MiB pages of the pool, the last of them in part.
        {"ManyDistinct", numbered(400000, 3, 104729)},
        {"ZoneOnly", repeated(numbered(3000, node & ~uint64_t{0xFFFF}, 1), 3)},
        {"NetOnly", repeated(numbered(3000, node & ~uint64_t{0xFFFF0000}, 1 << 16), 3)},
        {"NodeOnly",
         repeated(numbered(3000, node & ~(uint64_t{0xFFFF} << 32), uint64_t{1} << 32), 3)},
        {"PointOnly", repeated(numbered(3000, node, uint64_t{1} << 48), 3)},
        // More than the table kept for a bucket of an even share.
        {"OneBucket", repeated(firstBucket, 2)},
        {"FirstAndLastBucket", repeated(interleaved, 3)},
        // Too many for an even share of parts in one part of a bucket: counted whole.
        {"OnePartOfABucket", repeated(hashedWithTop(0x2A5F, 14, 5000), 2)},
        // A few nodes calling in turn, most of them met again before they are stored.
        {"FewPeers", repeated(numbered(300, node, uint64_t{1} << 48), 200)},
    };
}

// Each case's sessions, with other records among them, summed on one worker, on three and
// on every core, with all records shown or sessions only (other chunk edges): the count is
// that of a set, and the rest of the summary that of one pass over the bytes.
TEST_F(Summary, DistinctAddressesAsASetCountsThem) {
    for (const AddressCase& c : addressCases()) {
        SCOPED_TRACE(c.what);
        LogBuilder log;
        for (size_t i = 0; i < c.sessions.size(); ++i) {
            log.session(T0 + static_cast<uint32_t>(i), addressOf(c.sessions[i]));
            if (i % 3 == 0) log.other(T0, RECORD_DIAL, 5);
        }
        const size_t expected = std::set<uint64_t>(c.sessions.begin(), c.sessions.end()).size();
        TrafficSummary whole = summed(startLogSummary(), log.bytes);
        for (bool all : {true, false}) {
            for (int workers : {1, 3, 0}) {
                SCOPED_TRACE(std::to_string(workers) + (all ? " workers, all" : " workers"));
                TrafficSummary s = sumOfFile(startLogSummary(), log.bytes, workers, all);
                EXPECT_EQ(s.addresses, expected);
                expectSame(s, whole);
            }
        }
    }
}

// Sessions written after the index was built are read too, past the memory set aside for
// the sessions the index let expect.
TEST_F(Summary, DistinctAddressesOfSessionsAfterTheIndex) {
    LogBuilder first;
    for (uint64_t i = 0; i < 10; ++i) first.session(T0, addressOf(i));
    TempLog file(first.bytes);
    LogBuilder more;
    for (uint64_t i = 5; i < 60000; ++i) more.session(T0, addressOf(i));
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        OpenLog opened;
        opened.logStream = file.open();
        buildRecordIndex(opened, opened.logStream);
        if (workers == 1) {
            FILE* appending = std::fopen(file.path.c_str(), "ab");
            ASSERT_NE(appending, nullptr);
            std::fwrite(more.bytes.data(), 1, more.bytes.size(), appending);
            std::fclose(appending);
        }
        setWorkerThreads(workers);
        TrafficSummary s = startLogSummary();
        ASSERT_EQ(sumLog(opened, s, {}), WorkEnd::Done);
        EXPECT_EQ(summarySessions(s), 10u + 59995u);
        EXPECT_EQ(s.addresses, 60000u);
        support::closeLog(opened);
    }
}

// Memory refused at any point of a whole log's summing (the workers' sums, the count's pool
// and gatherers, a gatherer's own slabs once the pool is used up): the summing says so, and
// with enough it gives the summary it gives without a limit. The index may have found no
// memory either, leaving an empty list: the count is then sized by the log's bytes.
TEST_F(Summary, MemoryRefusedAnywhereInTheSumming) {
    LogBuilder first;
    for (uint64_t i = 0; i < 10; ++i) first.session(T0, addressOf(i));
    LogBuilder more;
    for (uint64_t i = 5; i < 60000; ++i) more.session(T0, addressOf(i));
    std::vector<uint8_t> bytes = first.bytes;
    bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
    TempLog file(bytes);
    const TrafficSummary whole = summed(startLogSummary(), bytes);
    struct Case {
        const char* what;
        size_t indexedBytes;  // the log's bytes when it was indexed; 0: the index found no memory
        int workers;
    };
    for (const Case& c : {Case{"sessions after the index, one worker", first.bytes.size(), 1},
                          Case{"sessions after the index, four workers", first.bytes.size(), 4},
                          Case{"no memory for the index", 0, 1},
                          Case{"no memory for the index, four workers", 0, 4}}) {
        SCOPED_TRACE(c.what);
        TempLog indexed(c.indexedBytes == 0 ? bytes : first.bytes);
        OpenLog opened;
        opened.logStream = indexed.open();
        if (c.indexedBytes == 0) refuseBlocksPast(0);
        buildRecordIndex(opened, opened.logStream);
        refuseBlocksPast(NO_BLOCK_LIMIT);
        ASSERT_EQ(opened.recordCount, c.indexedBytes == 0 ? 0 : 10);
        // The summing reads the whole log, as if appended since the index.
        std::fclose(opened.logStream);
        opened.logStream = file.open();
        setWorkerThreads(c.workers);
        int refused = 0;
        for (uint64_t limit = 0;; limit += 4096) {
            ASSERT_LT(limit, uint64_t{64} << 20) << "never summed";
            refuseBlocksPast(limit);
            TrafficSummary s = startLogSummary();
            WorkEnd end = sumLog(opened, s, {});
            refuseBlocksPast(NO_BLOCK_LIMIT);
            if (end == WorkEnd::NoMemory) {
                ++refused;
                continue;
            }
            ASSERT_EQ(end, WorkEnd::Done);
            expectSame(s, whole);
            EXPECT_EQ(s.addresses, 60000u);
            break;
        }
        EXPECT_GT(refused, 1);
        support::closeLog(opened);
    }
}

// ---- blocks, cuts and merges --------------------------------------------------------

// A record cut anywhere at the end of the bytes is left over and not counted.
TEST_F(Summary, CutRecordIsLeftForTheNextBlock) {
    LogBuilder whole;
    whole.session(T0, at(2, 5020, 1)).other(T0, RECORD_DIAL, 5).session(T0 + 1, at(2, 5020, 1));
    whole.other(T0, RECORD_VERSION, 3);
    const size_t lastSessionAt = whole.offsets[2];
    const size_t versionAt = whole.offsets[3];
    struct Cut {
        size_t size;
        size_t used;
        uint64_t sessions;
    };
    for (const Cut& c : {Cut{lastSessionAt + 3, lastSessionAt, 1},  // header cut
                         Cut{lastSessionAt + 5, lastSessionAt, 1},  // header only
                         Cut{versionAt - 1, lastSessionAt, 1},      // body one short
                         Cut{versionAt + 5, versionAt, 2},          // version body missing
                         Cut{versionAt + 6, versionAt + 6, 2},      // whole
                         Cut{4, 0, 0}}) {
        SCOPED_TRACE(c.size);
        TrafficSummary s = startLogSummary();
        EXPECT_EQ(addLogBytes(s, whole.bytes.data(), c.size), c.used);
        EXPECT_EQ(summarySessions(s), c.sessions);
        EXPECT_EQ(s.otherRecords[RECORD_VERSION], c.size == versionAt + 6 ? 1u : 0u);
    }
}

LogBuilder mixedLog() {
    const uint8_t OTHER_TYPES[] = {0, 1, 2, 3, 4, 7, 8, 200, 254, 255};
    LogBuilder log;
    uint32_t t = T0 + 5000;
    for (int i = 0; i < 12; ++i) {
        SessionFields f = at(2, 5020, static_cast<uint16_t>(1 + i % 3), i % 4 == 0 ? 7 : 0);
        f.type = i % 2 ? RECORD_INBOUND : RECORD_OUTBOUND;
        f.duration = i == 5 ? DURATION_UNKNOWN_LIMIT : static_cast<uint32_t>(i * 37);
        for (int k = 0; k < 6; ++k) f.counts[k] = static_cast<uint32_t>(i * 1000 + k);
        t = i % 3 ? t + 777 : t - 1234;  // times out of order
        log.session(t, f);
        log.other(t, OTHER_TYPES[i % 10], 11);
    }
    log.session(T0, at(0, 0, 0));
    return log;
}

// Summed in two parts split at any record and merged, or fed in blocks of any size with
// the cut record carried into the next block, the result is the whole log's.
TEST_F(Summary, PartsMergeIntoTheWhole) {
    LogBuilder log = mixedLog();
    for (const TrafficSummary& start :
         {startLogSummary(), startNodeSummary(sessionRecord(at(2, 5020, 1)))}) {
        const TrafficSummary whole = summed(start, log.bytes);
        ASSERT_GT(summarySessions(whole), 1u);
        for (uint32_t split : log.offsets) {
            TrafficSummary first = start;
            TrafficSummary second = start;
            ASSERT_EQ(addLogBytes(first, log.bytes.data(), split), split);
            addLogBytes(second, log.bytes.data() + split, log.bytes.size() - split);
            mergeTrafficSummary(first, second);
            SCOPED_TRACE(split);
            expectSame(first, whole);
        }
        for (size_t block : {1, 5, 7, 61, 100}) {
            TrafficSummary s = start;
            std::vector<uint8_t> pending;
            for (size_t at = 0; at < log.bytes.size(); at += block) {
                size_t end = std::min(at + block, log.bytes.size());
                pending.insert(pending.end(), log.bytes.begin() + at, log.bytes.begin() + end);
                TrafficSummary part = start;
                size_t used = addLogBytes(part, pending.data(), pending.size());
                mergeTrafficSummary(s, part);
                pending.erase(pending.begin(), pending.begin() + used);
            }
            SCOPED_TRACE(block);
            EXPECT_TRUE(pending.empty());
            expectSame(s, whole);
        }
    }
}

void sumInChunks(int distinct);

// The whole log read in chunks from the index entries on, on one worker and on several,
// whatever the filter: the same as one pass over the file's bytes, a cut record at the end
// left out. Few addresses, or many.
TEST_F(Summary, LogReadInChunksSumsAsOnePass) {
    for (int distinct : {700, 70001}) {
        SCOPED_TRACE(distinct);
        sumInChunks(distinct);
    }
}

void sumInChunks(int distinct) {
    LogBuilder log;
    uint32_t t = T0;
    for (int i = 0; i < 80000; ++i) {
        auto address = static_cast<uint32_t>(i % distinct);
        SessionFields f =
            at(static_cast<uint16_t>(address % 5), address == 0 ? 0 : 5020,
               static_cast<uint16_t>(address / 5 % 1000), static_cast<uint16_t>(address / 5000));
        f.type = i % 3 ? RECORD_INBOUND : RECORD_OUTBOUND;
        f.duration = i % 50 == 0 ? DURATION_UNKNOWN_LIMIT : static_cast<uint32_t>(i % 4000);
        for (int k = 0; k < 6; ++k) f.counts[k] = static_cast<uint32_t>(i * 7919u + k);
        log.session(t += 60, f);
        const uint8_t others[] = {1, 7, 200, 254};
        for (int k = i % 3; k > 0; --k) log.other(t, others[(i + k) % 4], 11);
    }
    log.raw({1, 2, 3, 4, RECORD_OUTBOUND, 9, 9});  // a session cut short
    TempLog file(log.bytes);
    for (bool all : {false, true}) {
        OpenLog opened;
        opened.logStream = file.open();
        opened.showAll = all;
        buildRecordIndex(opened, opened.logStream);
        ASSERT_GT(opened.recordCount, 4 * 16384);
        for (const TrafficSummary& start :
             {startLogSummary(), startNodeSummary(sessionRecord(at(2, 5020, 9)))}) {
            TrafficSummary whole = start;
            addLogBytes(whole, log.bytes.data(), log.bytes.size());
            for (int workers : {1, 4}) {
                SCOPED_TRACE(std::to_string(workers) + (all ? " workers, all" : " workers"));
                setWorkerThreads(workers);
                TrafficSummary read = start;
                ASSERT_EQ(sumLog(opened, read, {}), WorkEnd::Done);
                expectSame(read, whole);
                EXPECT_EQ(read.addresses, start.wholeLog ? static_cast<uint64_t>(distinct) : 0u);
            }
        }
        support::closeLog(opened);
    }
}

// ---- speed and text -----------------------------------------------------------------

TEST_F(Summary, Speed) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> sessions;  // duration, files sent
        bool known;
        uint64_t cps;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Rounded", {{100, 2000}, {25, 1048}}, true, 24},
             {"HalfRoundsUp", {{2, 5}}, true, 3},
             {"NoTimeDividesByOne", {{0, 700}, {0, 77}}, true, 777},
             {"UnknownSessionsLeftOut", {{10, 100}, {360000, 1000000000}}, true, 10},
             {"AllUnknown", {{360000, 5}}, false, 0},
             {"NearTheTop", {{2, MAX32}}, true, 2147483648u}}) {
        SCOPED_TRACE(c.what);
        LogBuilder log;
        for (const auto& [duration, sent] : c.sessions) {
            SessionFields f;
            f.duration = duration, f.counts[4] = sent;
            log.session(T0, f);
        }
        TrafficSummary s = summed(startNodeSummary(sessionRecord({})), log.bytes);
        uint64_t cps = 0;
        EXPECT_EQ(summarySpeed(s, cps), c.known);
        if (c.known) {
            EXPECT_EQ(cps, c.cps);
        }
        EXPECT_EQ(linesOf(s)[4], c.known ? "Speed        : " + std::to_string(c.cps) + " cps"
                                         : std::string("Speed        : ??? cps"));
    }
}

TEST_F(Summary, TotalTime) {
    constexpr uint64_t MAX64 = ~0ull;
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {3599, "00:59:59"},
        {86399, "23:59:59"},
        {86400, "1d 00:00:00"},
        {177046, "2d 01:10:46"},
        {12 * 86400 + 9 * 3600 + 58 * 60 + 29, "12d 09:58:29"},
        {4 * 86400 + 5 * 3600 + 6 * 60 + 7, "4d 05:06:07"},
        {MAX64, "213503982334601d 07:00:15"},
    };
    for (auto [seconds, text] : cases) {
        char out[SUMMARY_LINE_SIZE];
        formatTotalTime(seconds, out);
        EXPECT_STREQ(out, text) << seconds;
    }
}

TEST_F(Summary, NodeWindowText) {
    SessionFields subject = at(65535, 65535, 65535, 65535);
    subject.domain = "abcdefghijklmnopq";  // 17: no terminator in the record
    LogBuilder log;
    log.session(T0 + 86399, fields([](SessionFields& f) {
                    f.zone = f.net = f.node = f.point = 65535;
                    f.domain = "abcdefghijklmnopq";
                    f.type = RECORD_INBOUND, f.duration = 3600;
                    for (uint32_t i = 0; i < 6; ++i) f.counts[i] = 100 * (i + 1);
                }));
    log.session(T0 + 60, fields([](SessionFields& f) {
                    f.zone = f.net = f.node = f.point = 65535;
                    f.domain = "abcdefghijklmnopq";
                    f.duration = DURATION_UNKNOWN_LIMIT, f.counts[0] = MAX32;
                }));
    TrafficSummary s = summed(startNodeSummary(sessionRecord(subject)), log.bytes);
    const std::vector<std::string> expected = {
        "65535:65535/65535.65535@abcdefghijklmnopq",
        "",
        "Sessions     : 2 (1 in, 1 out)",
        "Session time : 01:00:00, 1 unknown",
        "Speed        : 1 cps",
        "Bytes                     sent              received",
        "Netmail          4 294 967 395                   200",
        "Echomail                   300                   400",
        "Files                      500                   600",
        "Total            4 294 968 195                  1200",
        "First session: 1998-07-04 00:01:00",
        "Last session : 1998-07-04 23:59:59",
    };
    EXPECT_EQ(linesOf(s), expected);
    for (const std::string& line : expected)
        EXPECT_LE(line.size(), static_cast<size_t>(SUMMARY_TEXT_WIDTH));
}

// Grouped by threes as long as the groups fit the column; past that the digits alone.
TEST_F(Summary, WindowShowsTheBiggestCountsWhole) {
    TrafficSummary s = startLogSummary();
    s.outgoing = 1;
    s.bytes[0] = 999999999999999ull;
    s.bytes[1] = ~0ull;
    s.bytes[3] = 1000000000000000ull;
    s.otherRecords[RECORD_ANSWER] = ~0ull;
    std::vector<std::string> lines = linesOf(s);
    EXPECT_EQ(lines[6], "Netmail    999 999 999 999 999  18446744073709551615");
    EXPECT_EQ(lines[7], "Echomail                     0      1000000000000000");
    EXPECT_EQ(lines[12].substr(0, 26), "Answ 18446744073709551615 ");
}

TEST(GroupDigits, FiveDigitsAndMoreByThrees) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {1234, "1234"},
        {12345, "12 345"},
        {100000, "100 000"},
        {1000000, "1 000 000"},
        {275482715211ull, "275 482 715 211"},
        {~0ull, "18 446 744 073 709 551 615"},
    };
    for (auto [value, text] : cases) {
        char out[GROUPED_DIGITS_SIZE];
        EXPECT_EQ(groupDigits(value, out), std::strlen(text)) << value;
        EXPECT_STREQ(out, text) << value;
    }
}

// One address's sessions under other domains than the highlighted one's (the case of the
// letters aside): the title says so rather than name one; the blocks summed apart say so
// too once merged.
TEST_F(Summary, SeveralDomainsAtOneAddress) {
    struct Case {
        const char* what;
        std::vector<const char*> domains;  // of the sessions at the address
        const char* title;
    };
    const Case cases[] = {
        {"one domain", {"fidonet", "fidonet"}, "2:5020/1@fidonet"},
        {"one domain in other letters", {"fidonet", "FidoNet"}, "2:5020/1@fidonet"},
        {"another domain", {"fidonet", "othernet"}, "2:5020/1, several domains"},
        {"a longer one", {"fidonet", "fidonet.org"}, "2:5020/1, several domains"},
        {"another address's domain", {"fidonet"}, "2:5020/1@fidonet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogBuilder log;
        for (const char* domain : c.domains) {
            SessionFields f = at(2, 5020, 1);
            f.domain = domain;
            log.session(T0, f);
        }
        SessionFields elsewhere = at(2, 5020, 2);
        elsewhere.domain = "othernet";
        log.session(T0, elsewhere);
        SessionFields subject = at(2, 5020, 1);
        TrafficSummary whole = summed(startNodeSummary(sessionRecord(subject)), log.bytes);
        EXPECT_EQ(linesOf(whole)[0], c.title);
        TrafficSummary merged = startNodeSummary(sessionRecord(subject));
        size_t half = RECORD_LENGTHS[RECORD_INBOUND] * (c.domains.size() / 2 + 1);
        half = std::min(half, log.bytes.size());
        for (auto [from, to] : {std::pair{size_t{0}, half}, std::pair{half, log.bytes.size()}}) {
            TrafficSummary part = startNodeSummary(sessionRecord(subject));
            addLogBytes(part, log.bytes.data() + from, to - from);
            mergeTrafficSummary(merged, part);
        }
        EXPECT_EQ(linesOf(merged)[0], c.title);
    }
}

// ---- the window ---------------------------------------------------------------------

}  // namespace
