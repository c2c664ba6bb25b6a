// The links table: every row against sums worked out here from the log's bytes, of one log
// and of several at once, with and without a filter, points folded, on one worker and on
// several; the order of every column both ways with its ties; a stop; the speed's rule and
// the last session's domain.
#include "log/links.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "log/filter.h"
#include "log/linksout.h"
#include "log/logindex.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00:00 UTC
constexpr uint32_t UNKNOWN = 360000;

// ---- the sums worked out from the bytes ----------------------------------------------

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Session {
    uint32_t time;
    uint8_t type;
    uint16_t zone, net, node, point;
    uint32_t duration;
    uint32_t counts[6];
    std::string domain;
    uint32_t log = 0;  // its log's number among several
};

// The sessions of a log and its newest time, read by the record lengths the format gives.
std::vector<Session> sessionsOf(const std::vector<uint8_t>& bytes, uint32_t& newest) {
    std::vector<Session> sessions;
    newest = 0;
    size_t at = 0;
    while (bytes.size() - at >= 5) {
        const uint8_t* r = bytes.data() + at;
        uint8_t type = r[4];
        size_t length = type <= 4 ? 9 : type == 5 || type == 6 ? 61 : type == 254 ? 6 : 5;
        if (bytes.size() - at < length) break;
        newest = std::max(newest, le32(r));
        if (length == 61) {
            Session s{le32(r),      type,         le16(r + 5), le16(r + 7), le16(r + 9),
                      le16(r + 11), le32(r + 16), {},          {}};
            for (int k = 0; k < 6; ++k) s.counts[k] = le32(r + 20 + 4 * k);
            const char* domain = reinterpret_cast<const char*>(r + 44);
            s.domain.assign(domain, strnlen(domain, 17));
            sessions.push_back(s);
        }
        at += length;
    }
    return sessions;
}

struct Expected {
    uint64_t in = 0, out = 0, knownSeconds = 0, unknown = 0, knownBytes = 0, speedBytes = 0;
    std::array<uint64_t, 6> bytes{};
    uint32_t first = ~0u, last = 0;
    std::string domain;
    uint32_t lastLog = 0;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    os << "in " << e.in << " out " << e.out << " known " << e.knownSeconds << " unknown "
       << e.unknown << " knownBytes " << e.knownBytes << " speedBytes " << e.speedBytes;
    for (uint64_t b : e.bytes) os << ' ' << b;
    return os << " first " << e.first << " last " << e.last << " @" << e.domain << " in log "
              << e.lastLog;
}

using Address = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>;

std::map<Address, Expected> expectedLinks(const std::vector<Session>& sessions, bool fold,
                                          bool (*wanted)(const Session&)) {
    std::map<Address, Expected> links;
    for (const Session& s : sessions) {
        if (wanted != nullptr && !wanted(s)) continue;
        Expected& e = links[{s.zone, s.net, s.node, fold ? uint16_t{0} : s.point}];
        (s.type == 5 ? e.in : e.out) += 1;
        uint64_t total = 0;
        for (int k = 0; k < 6; ++k) {
            e.bytes[static_cast<size_t>(k)] += s.counts[k];
            total += s.counts[k];
        }
        if (s.duration < UNKNOWN) {
            e.knownSeconds += s.duration;
            e.knownBytes += total;
            if (s.duration > 0) e.speedBytes += total;
        } else {
            ++e.unknown;
        }
        e.first = std::min(e.first, s.time);
        // The latest session, the later one in the log of two at the same time (sessions
        // come in the order of their logs).
        if (s.time >= e.last) {
            e.last = s.time;
            e.domain = s.domain;
            e.lastLog = s.log;
        }
    }
    return links;
}

// ---- logs ------------------------------------------------------------------------------

// splitmix64: the same numbers on every host.
struct Random {
    uint64_t state;
    uint32_t below(uint32_t bound) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) % bound);
    }
};

// Three dozen peers: nodes with points and without, in two zones and two nets, under two
// domains; durations known, zero and unknown; counts near the 32-bit limit; other records
// between; the clock going back once; and last sessions that share their time.
std::vector<uint8_t> peersLog(int sessions, uint32_t seed, uint32_t start = T0) {
    const Address peers[] = {
        {2, 5020, 100, 0}, {2, 5020, 100, 1}, {2, 5020, 100, 2},  {2, 5020, 101, 0},
        {2, 5020, 3, 0},   {2, 5020, 3, 7},   {2, 5030, 100, 0},  {2, 5030, 100, 9},
        {1, 5020, 100, 0}, {3, 633, 1, 0},    {3, 633, 1, 65535}, {0, 0, 0, 0},
    };
    const char* domains[] = {"fidonet", "othernet", "", "ru.fidonet.region"};
    Random random{seed};
    LogBuilder log;
    uint32_t t = start;
    for (int i = 0; i < sessions; ++i) {
        // Three dozen in all: the twelve above, and 24 nodes of their own.
        uint32_t pick = random.below(36);
        SessionFields f;
        if (pick < 12) {
            std::tie(f.zone, f.net, f.node, f.point) = peers[pick];
        } else {
            f.zone = 2, f.net = 450, f.node = static_cast<uint16_t>(pick), f.point = 0;
        }
        f.type = random.below(2) ? RECORD_INBOUND : RECORD_OUTBOUND;
        uint32_t d = random.below(10);
        f.duration = d == 0   ? 0
                     : d == 1 ? UNKNOWN + random.below(9)
                     : d == 2 ? 0xFFFFFFFFu
                              : random.below(5000);
        for (auto& count : f.counts) {
            count = random.below(4) == 0 ? 0xFFFFFF00u + random.below(256) : random.below(70000);
        }
        f.domain = domains[random.below(4)];
        // Mostly a minute apart; now and then at the same time as the one before.
        if (random.below(5) != 0) t += 60;
        if (i == sessions / 2) t -= 86400 * 40;  // the clock went back
        log.session(t, f);
        if (random.below(3) == 0) log.other(t, static_cast<uint8_t>(random.below(2) ? 1 : 255), 7);
    }
    log.other(t + 86400 * 3 + 5, RECORD_DIAL, 3);  // the newest record: no session
    return log.bytes;
}

// Many addresses, each a few times: rows spilled from the workers' tables, many buckets
// merged, and the rows sorted on the workers.
std::vector<uint8_t> manyAddressesLog(int sessions, uint32_t distinct, uint32_t seed = 99) {
    Random random{seed};
    LogBuilder log;
    uint32_t t = T0;
    for (int i = 0; i < sessions; ++i) {
        uint32_t a = random.below(distinct);
        SessionFields f;
        f.zone = static_cast<uint16_t>(1 + a % 3);
        f.net = static_cast<uint16_t>(a / 3 % 700);
        f.node = static_cast<uint16_t>(a / 2100);
        f.point = static_cast<uint16_t>(a % 2);
        f.type = a % 5 == 0 ? RECORD_INBOUND : RECORD_OUTBOUND;
        f.duration = random.below(20) == 0 ? UNKNOWN : random.below(300);
        for (auto& count : f.counts) count = random.below(3) == 0 ? 0 : random.below(100000);
        f.domain = a % 7 == 0 ? "othernet" : "fidonet";
        log.session(t += random.below(3) * 30, f);
    }
    return log.bytes;
}

// ---- the table of a log ----------------------------------------------------------------

class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { support::resetLogEngine(); }
};

struct Opened {
    TempLog file;
    OpenLog log;
    explicit Opened(const std::vector<uint8_t>& bytes, const char* filter = "") : file(bytes) {
        FilterError error;
        EXPECT_TRUE(parseFilter(filter, T0, log.filter, error)) << error.word;
        log.logStream = file.open();
        buildRecordIndex(log, log.logStream);
    }
    ~Opened() { releaseOpenLog(log); }
};

Address addressOf(const LinkRow& row) {
    return {linkZone(row), linkNet(row), linkNode(row), linkPoint(row)};
}

// A row's sums, its domain read from the log of its latest session among logs.
Expected rowSums(const OpenLog* const* logs, const LinkRow& row) {
    Expected e{row.incoming,   row.outgoing, row.knownSeconds, row.unknownDurations, row.knownBytes,
               row.speedBytes, row.bytes,    row.firstTime,    row.lastTime,         {},
               row.lastLog};
    char domain[DOMAIN_SIZE];
    e.domain.assign(domain, readLinkDomain(*logs[row.lastLog], row, domain));
    return e;
}

// The table (over logs) holds one row per expected link, each with its sums.
void expectTable(const OpenLog* const* logs, const LinkTable& table,
                 const std::map<Address, Expected>& expected) {
    ASSERT_EQ(table.count, expected.size());
    std::map<Address, Expected> rows;
    for (size_t n = 0; n < table.count; ++n) {
        const LinkRow row = linkRowAt(table, n);
        ASSERT_TRUE(rows.emplace(addressOf(row), rowSums(logs, row)).second) << "twice";
    }
    for (const auto& [address, sums] : expected) {
        auto found = rows.find(address);
        ASSERT_NE(found, rows.end()) << std::get<0>(address) << ':' << std::get<1>(address) << '/'
                                     << std::get<2>(address) << '.' << std::get<3>(address);
        EXPECT_EQ(found->second, sums);
    }
}

// The log's sessions that the filter "in 2:5020/* !2:5020/3 since:1998-07-05" lets through.
bool filterHoldsFor(const Session& s) {
    return s.type == 5 && s.zone == 2 && s.net == 5020 && !(s.node == 3 && s.point == 0) &&
           s.time >= T0 + 86400;
}

// One log, and several at once as the merged view has them: an address's sessions in any of
// them are one link, its latest session's log the later one of a tie between logs (a last
// log that is a copy of the first ties every latest session of the first, the pieces of many
// addresses met apart), the days to the newest record of them all; a log without records
// among them.
TEST_F(Links, RowsAreTheSumsOfTheirSessions) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> logs;
    } cases[] = {
        {"three dozen peers", {peersLog(30000, 1)}},
        {"many addresses", {manyAddressesLog(60000, 20000)}},
        {"three dozen peers in four logs",
         {peersLog(30000, 1), {}, peersLog(3000, 2, T0 + 86400 * 20), peersLog(30000, 1)}},
        {"many addresses in three logs",
         {manyAddressesLog(60000, 20000), manyAddressesLog(20000, 20000, 7),
          manyAddressesLog(60000, 20000)}},
    };
    for (const Case& c : cases) {
        std::vector<Session> sessions;
        uint32_t newest = 0;
        for (size_t k = 0; k < c.logs.size(); ++k) {
            uint32_t logNewest = 0;
            for (Session s : sessionsOf(c.logs[k], logNewest)) {
                s.log = static_cast<uint32_t>(k);
                sessions.push_back(s);
            }
            newest = std::max(newest, logNewest);
        }
        for (const char* filter : {"", "in 2:5020/* !2:5020/3 since:1998-07-05"}) {
            std::vector<std::unique_ptr<Opened>> opened;
            std::vector<const OpenLog*> logs;
            for (const auto& bytes : c.logs) {
                opened.push_back(std::make_unique<Opened>(bytes, filter));
                logs.push_back(&opened.back()->log);
            }
            for (bool fold : {false, true}) {
                auto expected = expectedLinks(sessions, fold, filter[0] ? filterHoldsFor : nullptr);
                for (int workers : {1, 4}) {
                    SCOPED_TRACE(std::string(c.what) + ", [" + filter + "]" +
                                 (fold ? ", folded, " : ", ") + std::to_string(workers));
                    setWorkerThreads(workers);
                    LinkTable table;
                    const LinkOptions options{fold, {}};
                    const LinksEnd end =
                        logs.size() == 1
                            ? buildLinkTable(*logs[0], options, table, {})
                            : buildLinkTable(logs.data(), static_cast<int>(logs.size()), options,
                                             table, {});
                    ASSERT_EQ(end, LinksEnd::Done);
                    EXPECT_EQ(table.newestTime, newest);
                    EXPECT_EQ(table.pointsFolded, fold);
                    expectTable(logs.data(), table, expected);
                    releaseLinkTable(table);
                }
            }
        }
    }
}

// ---- the order ---------------------------------------------------------------------------

// What a column shows of the expected sums, as its sort compares it.
uint64_t valueOf(const Expected& e, LinkColumn column, uint32_t newest) {
    const uint64_t sent = e.bytes[0] + e.bytes[2] + e.bytes[4];
    const uint64_t received = e.bytes[1] + e.bytes[3] + e.bytes[5];
    switch (column) {
        case LinkColumn::Address:
            return 0;  // the address itself decides
        case LinkColumn::Sessions:
            return e.in + e.out;
        case LinkColumn::In:
            return e.in;
        case LinkColumn::Out:
            return e.out;
        case LinkColumn::Time:
            return e.knownSeconds;
        case LinkColumn::Sent:
            return sent;
        case LinkColumn::Received:
            return received;
        case LinkColumn::Bytes:
            return sent + received;
        case LinkColumn::Cps:
            // No speed is below every speed.
            return e.knownSeconds == 0 ? 0
                                       : (e.speedBytes + e.knownSeconds / 2) / e.knownSeconds + 1;
        case LinkColumn::Last:
            return e.last;
        case LinkColumn::Days:
            return (newest - e.last) / 86400;
    }
    return 0;
}

std::vector<Address> expectedOrder(const std::map<Address, Expected>& links, LinkOrder order,
                                   uint32_t newest) {
    std::vector<std::pair<uint64_t, Address>> keyed;
    for (const auto& [address, e] : links)
        keyed.emplace_back(valueOf(e, order.column, newest), address);
    // Ties in address order, whichever way the column goes.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (order.column == LinkColumn::Address) {
            return order.descending ? a.second > b.second : a.second < b.second;
        }
        return order.descending ? a.first > b.first : a.first < b.first;
    });
    std::vector<Address> addresses;
    for (const auto& entry : keyed) addresses.push_back(entry.second);
    return addresses;
}

std::vector<Address> tableOrder(const LinkTable& table) {
    std::vector<Address> addresses;
    for (size_t n = 0; n < table.count; ++n) addresses.push_back(addressOf(linkRowAt(table, n)));
    return addresses;
}

// Each column both ways, sorted when the table is built and again afterwards: on the calling
// thread for a few dozen rows with many ties, and on the workers for many rows.
TEST_F(Links, EveryColumnSortsBothWaysWithTiesInAddressOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } logs[] = {{"three dozen peers", peersLog(400, 2)},
                {"many addresses", manyAddressesLog(90000, 60000)}};
    for (const Case& c : logs) {
        uint32_t newest = 0;
        auto expected = expectedLinks(sessionsOf(c.bytes, newest), false, nullptr);
        Opened opened(c.bytes);
        LinkTable table;
        ASSERT_EQ(buildLinkTable(opened.log, {}, table, {}), LinksEnd::Done);
        if (c.bytes.size() > 1000000) {
            ASSERT_GT(table.count, 40000u);  // more than are sorted on the calling thread
        }
        for (int column = 0; column < LINK_COLUMNS; ++column) {
            for (bool descending : {true, false}) {
                const LinkOrder order{static_cast<LinkColumn>(column), descending};
                SCOPED_TRACE(std::string(c.what) + ", column " + std::to_string(column) +
                             (descending ? " descending" : " ascending"));
                const std::vector<Address> wanted = expectedOrder(expected, order, newest);
                ASSERT_EQ(sortLinkTable(table, order, {}), LinksEnd::Done);
                EXPECT_TRUE(tableOrder(table) == wanted);
                EXPECT_EQ(table.sortedBy.column, order.column);
                EXPECT_EQ(table.sortedBy.descending, descending);
                LinkTable built;
                ASSERT_EQ(buildLinkTable(opened.log, {false, order}, built, {}), LinksEnd::Done);
                EXPECT_TRUE(tableOrder(built) == wanted);
                releaseLinkTable(built);
            }
        }
        releaseLinkTable(table);
    }
}

TEST_F(Links, StoppedTableIsEmptyAndASortStoppedKeepsTheOrder) {
    Opened opened(manyAddressesLog(90000, 60000));
    auto no = [](void*) { return false; };
    for (int workers : {1, 4}) {
        setWorkerThreads(workers);
        LinkTable table;
        EXPECT_EQ(buildLinkTable(opened.log, {}, table, {no, nullptr}), LinksEnd::Stopped);
        EXPECT_EQ(table.count, 0u);
        EXPECT_EQ(table.order, nullptr);
        ASSERT_EQ(buildLinkTable(opened.log, {}, table, {}), LinksEnd::Done);
        const std::vector<Address> before = tableOrder(table);
        EXPECT_EQ(sortLinkTable(table, {LinkColumn::Address, false}, {no, nullptr}),
                  LinksEnd::Stopped);
        EXPECT_TRUE(tableOrder(table) == before);
        EXPECT_EQ(table.sortedBy.column, LinkColumn::Bytes);
        releaseLinkTable(table);
    }
}

TEST_F(Links, LogsWithoutSessions) {
    LogBuilder events;
    events.other(T0, RECORD_DIAL, 5).other(T0 + 60, RECORD_ERROR);
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, events.bytes}) {
        Opened opened(bytes);
        LinkTable table;
        EXPECT_EQ(buildLinkTable(opened.log, {}, table, {}), LinksEnd::Done);
        EXPECT_EQ(table.count, 0u);
        EXPECT_EQ(table.newestTime, bytes.empty() ? 0u : T0 + 60);
        releaseLinkTable(table);
    }
}

// ---- one row -------------------------------------------------------------------------------

SessionFields node(uint32_t duration, uint32_t sent, uint32_t received,
                   const char* domain = "fidonet") {
    SessionFields f;
    f.node = 7;
    f.duration = duration;
    f.counts[4] = sent;
    f.counts[1] = received;
    f.domain = domain;
    return f;
}

// The speed takes the sessions with a known, non-zero duration alone: what a session of no
// time or of unknown time moved is left out.
TEST_F(Links, SpeedOverTheSessionsWithAKnownNonZeroDuration) {
    struct Case {
        const char* what;
        std::vector<SessionFields> sessions;
        bool known;
        uint64_t cps;
    } cases[] = {
        {"one session", {node(10, 1000, 5)}, true, 101},
        {"rounded to the nearest", {node(3, 1, 0)}, true, 0},
        {"zero and unknown left out",
         {node(10, 1000, 0), node(0, 5000, 0), node(UNKNOWN, 9000, 0)},
         true,
         100},
        {"no time: none", {node(0, 5000, 0)}, false, 0},
        {"unknown: none", {node(UNKNOWN, 5000, 0), node(0xFFFFFFFFu, 1, 1)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogBuilder log;
        for (const SessionFields& f : c.sessions) log.session(T0, f);
        Opened opened(log.bytes);
        LinkTable table;
        ASSERT_EQ(buildLinkTable(opened.log, {}, table, {}), LinksEnd::Done);
        ASSERT_EQ(table.count, 1u);
        uint64_t cps = 0;
        EXPECT_EQ(linkSpeed(linkRowAt(table, 0), cps), c.known);
        if (c.known) {
            EXPECT_EQ(cps, c.cps);
        }
        releaseLinkTable(table);
    }
}

// The link's domain is its latest session's, whatever order the log has them in, the later
// one of two at the same time even where they lie in chunks read apart; its days count to
// the newest record of the log; its summary is the node summary's.
TEST_F(Links, DomainDaysAndSummaryOfALink) {
    LogBuilder log;
    log.session(T0 + 100, node(50, 1, 2, "earlier"));
    for (int i = 1; i < 10000; ++i) {
        if (i == 5000) log.session(T0 + 500, node(100, 10, 20, "first of a tie"));
        SessionFields filler = node(1, 1, 1);
        filler.node = static_cast<uint16_t>(1000 + i % 50);
        log.session(T0, filler);
    }
    log.session(T0 + 500, node(UNKNOWN, 3, 4, "17-characters-xyz"));
    log.other(T0 + 3 * 86400 + 499, RECORD_ERROR);
    Opened opened(log.bytes);
    TrafficSummary summed = startNodeSummary(sessionRecord(node(0, 0, 0)));
    addLogBytes(summed, log.bytes.data(), log.bytes.size());
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        setWorkerThreads(workers);
        LinkTable table;
        ASSERT_EQ(buildLinkTable(opened.log, {false, {LinkColumn::Address, false}}, table, {}),
                  LinksEnd::Done);
        ASSERT_EQ(table.count, 51u);
        const LinkRow row = linkRowAt(table, 0);
        char domain[DOMAIN_SIZE];
        ASSERT_EQ(readLinkDomain(opened.log, row, domain), 17u);
        EXPECT_EQ(std::string(domain, 17), "17-characters-xyz");
        EXPECT_EQ(linkDays(table, row), 2u);
        char address[ADDRESS_TEXT_SIZE];
        EXPECT_EQ(formatLinkAddress(row, address), 8);
        EXPECT_STREQ(address, "2:5020/7");

        TrafficSummary summary = linkSummary(row, domain, 17);
        EXPECT_FALSE(summary.wholeLog);
        EXPECT_EQ(summary.incoming, summed.incoming);
        EXPECT_EQ(summary.outgoing, summed.outgoing);
        EXPECT_EQ(summary.knownSeconds, summed.knownSeconds);
        EXPECT_EQ(summary.unknownDurations, summed.unknownDurations);
        EXPECT_EQ(summary.knownBytes, summed.knownBytes);
        EXPECT_TRUE(summary.bytes == summed.bytes);
        EXPECT_EQ(summary.firstTime, summed.firstTime);
        EXPECT_EQ(summary.lastTime, summed.lastTime);
        EXPECT_EQ(recordNode(summary.subject), 7);
        EXPECT_EQ(std::string(recordDomain(summary.subject), recordDomainLength(summary.subject)),
                  "17-characters-xyz");
        releaseLinkTable(table);
    }
}

TEST_F(Links, SortNames) {
    struct Case {
        const char* text;
        bool known;
        LinkColumn column;
        bool descending;
    } cases[] = {
        {"bytes", true, LinkColumn::Bytes, true},
        {"-days", true, LinkColumn::Days, false},
        {"address", true, LinkColumn::Address, true},
        {"-sess", true, LinkColumn::Sessions, false},
        {"received", true, LinkColumn::Received, true},
        {"cps", true, LinkColumn::Cps, true},
        {"Bytes", false, {}, false},
        {"--days", false, {}, false},
        {"", false, {}, false},
        {"-", false, {}, false},
    };
    for (const Case& c : cases) {
        LinkOrder order{LinkColumn::Time, false};
        EXPECT_EQ(parseLinkOrder(c.text, order), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(order.column, c.column) << c.text;
            EXPECT_EQ(order.descending, c.descending) << c.text;
        }
    }
}

// ---- the cells of the lines ------------------------------------------------------------------

TEST(LinkCells, NumbersShortenedToTheirWidth) {
    struct Case {
        uint64_t value;
        int width;
        const char* text;
    } cases[] = {
        {0, 5, "0"},
        {99999, 5, "99999"},
        {100000, 5, "97.7k"},          // 97.66 k: the decimals that fit
        {1010688, 5, "987k"},          // 987.0 k
        {12897485, 5, "12.3M"},        // 12.30 M
        {1095216660, 5, "1.02G"},      // 1.020 G, not 1044 M
        {1024ull * 1023, 5, "1023k"},  // below 1024 of the unit
        {~uint64_t{0}, 5, "16.0E"},    // 2^64 - 1
        {12345, 4, "12k"},             // 12.06 k
        {9999, 4, "9999"},
        {1536, 3, "2k"},                         // 1.5 k rounds
        {0xFFFFFFFFull * 6, 11, "25769803770"},  // whole where it fits
        {0xFFFFFFFFull * 6, 10, "24.00G"},
    };
    for (const Case& c : cases) {
        char text[LINK_CELL_SIZE];
        const int length = formatShortNumber(c.value, c.width, text);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text) << c.value;
        EXPECT_LE(length, c.width) << c.value;
    }
}

TEST(LinkCells, TimesAndDates) {
    struct Case {
        uint64_t seconds;
        const char* text;
    } times[] = {
        {0, "0:00:00"},
        {59, "0:00:59"},
        {3600 * 123 + 61, "123:01:01"},
        {uint64_t{360000} * 70000000, "7000000000:00:00"},  // what 70 million sessions can add
    };
    for (const auto& t : times) {
        char text[LINK_CELL_SIZE];
        EXPECT_EQ(formatLinkTime(t.seconds, text), static_cast<int>(std::strlen(t.text)));
        EXPECT_STREQ(text, t.text);
    }
    // Local time with its offset, on both sides of a change of daylight saving time, in a
    // zone an hour east of UTC and one three and a half hours west of it.
    struct Moment {
        const char* zone;
        uint32_t time;
        const char* date;
        const char* moment;
    } moments[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774745999, "2026-03-29", "2026-03-29T01:59:59+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1774746000, "2026-03-29", "2026-03-29T03:00:00+02:00"},
        {"NST3:30NDT,M3.2.0,M11.1.0", 899510400, "1998-07-03", "1998-07-03T21:30:00-02:30"},
        {"UTC0", 0, "1970-01-01", "1970-01-01T00:00:00+00:00"},
    };
    for (const Moment& m : moments) {
        setenv("TZ", m.zone, 1);
        tzset();
        char text[LINK_CELL_SIZE];
        formatLinkDate(m.time, text);
        EXPECT_STREQ(text, m.date) << m.zone << ' ' << m.time;
        formatLinkMoment(m.time, text);
        EXPECT_STREQ(text, m.moment) << m.zone << ' ' << m.time;
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(LinkCells, FormatNames) {
    struct Case {
        const char* text;
        bool known;
        LinksFormat format;
    } cases[] = {{"text", true, LinksFormat::Text},  {"csv", true, LinksFormat::Csv},
                 {"tsv", true, LinksFormat::Tsv},    {"jsonl", true, LinksFormat::Jsonl},
                 {"json", false, LinksFormat::Text}, {"CSV", false, LinksFormat::Text},
                 {"", false, LinksFormat::Text}};
    for (const Case& c : cases) {
        LinksFormat format = LinksFormat::Text;
        EXPECT_EQ(parseLinksFormat(c.text, format), c.known) << c.text;
        EXPECT_EQ(format, c.format) << c.text;
    }
}

}  // namespace
