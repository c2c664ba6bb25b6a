// The report: the links with the most bytes against sums worked out here per address, with
// a filter, ties in address order, on one worker and on several; and the text's width and
// forms.
#include "log/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "log/aggregate.h"
#include "log/filter.h"
#include "log/logindex.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00:00 UTC

using Address = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>;

// What one address should come to, summed while the log is built. Everything starts at zero, so a
// Peer made by the map's [] can be added to at once.
struct Peer {
    uint64_t sessions = 0, bytes = 0, sent = 0, received = 0, seconds = 0;
    uint32_t last = 0;
};

// Some forty peers with points and domains (or some thousands: more than a worker keeps rows
// for), sessions of each at random, and Err records.
LogBuilder peersLog(int sessions, std::map<Address, Peer>& peers, bool incomingOnly,
                    uint16_t nodes = 4) {
    LogBuilder log;
    uint64_t seed = 7;
    uint32_t time = T0;
    for (int i = 0; i < sessions; ++i) {
        // A linear congruential generator that wraps modulo 2^64. The fixed seed gives the same
        // log on every run. The fields take their bits from 20 up, as the lowest bits of such a
        // generator repeat after short periods.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        SessionFields f;
        f.type = (seed >> 33) & 1 ? RECORD_INBOUND : RECORD_OUTBOUND;
        // Nets 5000 to 5004, so with 4 nodes and 2 points there are 5 * 4 * 2 = 40 addresses at
        // most, and with 3000 nodes up to 30000.
        f.net = static_cast<uint16_t>(5000 + (seed >> 40) % 5);
        f.node = static_cast<uint16_t>((seed >> 44) % nodes);
        f.point = static_cast<uint16_t>((seed >> 50) % 2);
        // The domain varies but is no part of Address, so sessions of one address under both
        // domains must be summed as one link.
        f.domain = (seed >> 52) & 1 ? "fidonet" : "othernet";
        f.duration = static_cast<uint32_t>((seed >> 20) % 3000);
        f.counts[0] = static_cast<uint32_t>((seed >> 30) % 100000);
        f.counts[5] = static_cast<uint32_t>((seed >> 36) % 100000);
        // One Err record before sessions 0, 97, 194 and so on: 3000 sessions give 31 of them, the
        // last before session 2910. TextOf79ColumnsInBothForms looks for that number.
        if (i % 97 == 0) log.other(time, RECORD_ERROR);
        log.session(time, f);
        // The log gets each session either way; only the expected sums leave out the outbound
        // ones, as the filter "in" must do when the log is read.
        if (!incomingOnly || f.type == RECORD_INBOUND) {
            Peer& p = peers[{f.zone, f.net, f.node, f.point}];
            p.sessions += 1;
            p.sent += f.counts[0];
            p.received += f.counts[5];
            p.bytes += f.counts[0] + f.counts[5];
            p.seconds += f.duration;
            p.last = std::max(p.last, time);
        }
        time += 600;
    }
    return log;
}

// A log written to a temporary file, opened and indexed under a filter. It lives inside the test
// body, so it is closed before TearDown resets the engine.
struct Opened {
    TempLog file;
    OpenLog log;
    explicit Opened(const std::vector<uint8_t>& bytes, const char* filter = "") : file(bytes) {
        log.logStream = file.open();
        FilterError error;
        // The filter is set before the index is built. A constructor cannot hold an ASSERT, which
        // returns, so a filter that fails to parse is noted and the construction goes on.
        EXPECT_TRUE(parseFilter(filter, 0, log.filter, error));
        buildRecordIndex(log, log.logStream);
    }
    // The body runs before the members are destroyed, so the log is closed while its file object
    // still exists.
    ~Opened() { support::closeLog(log); }
};

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        // The report shows local times, and the expected period is written in UTC. tzset makes the
        // C library take the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { support::resetLogEngine(); }
};

void expectTopLinks(const std::map<Address, Peer>& peers, const TopLinks& top) {
    std::vector<std::pair<Address, Peer>> sorted(peers.begin(), peers.end());
    // The map hands out its entries in address order and a stable sort leaves equals as they were,
    // so ties in bytes stay in address order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    ASSERT_EQ(top.count, std::min<int>(10, static_cast<int>(sorted.size())));
    // Counts all addresses met, not just the ten that are listed.
    EXPECT_EQ(top.addresses, peers.size());
    for (int i = 0; i < top.count; ++i) {
        const ReportLink& link = top.links[static_cast<size_t>(i)];
        const auto& [address, peer] = sorted[static_cast<size_t>(i)];
        // The key's bytes in memory are four little-endian 16-bit numbers: zone, net, node and
        // point. 2:5020/9 with point 0 is 02 00 9C 13 09 00 00 00.
        uint8_t key[8];
        std::memcpy(key, &link.key, 8);
        EXPECT_EQ(Address(loadLe16(key), loadLe16(key + 2), loadLe16(key + 4), loadLe16(key + 6)),
                  address)
            << i;
        EXPECT_EQ(link.incoming + link.outgoing, peer.sessions) << i;
        EXPECT_EQ(link.sent, peer.sent) << i;
        EXPECT_EQ(link.received, peer.received) << i;
        EXPECT_EQ(link.knownSeconds, peer.seconds) << i;
        EXPECT_EQ(link.lastTime, peer.last) << i;
    }
}

TEST_F(Report, TopLinksAgainstTheSumsPerAddress) {
    for (uint16_t nodes : {4, 3000}) {
        for (bool incoming : {false, true}) {
            for (int workers : {1, 8}) {
                SCOPED_TRACE(std::to_string(workers) + (incoming ? " in " : " ") +
                             std::to_string(nodes));
                std::map<Address, Peer> peers;
                LogBuilder log = peersLog(30000, peers, incoming, nodes);
                Opened opened(log.bytes, incoming ? "in" : "");
                setWorkerThreads(workers);
                TopLinks top;
                // Starts as true, so the check below passes only if findTopLinks clears it.
                bool noMemory = true;
                ASSERT_TRUE(findTopLinks(opened.log, top, noMemory, {}));
                EXPECT_FALSE(noMemory);
                expectTopLinks(peers, top);
            }
        }
    }
}

TEST_F(Report, EqualBytesKeepAddressOrder) {
    LogBuilder log;
    std::map<Address, Peer> peers;
    // Neither the order in the log (9, 3, 7, 1) nor that of the last times (9, 7, 3, 1) is the
    // expected one (1, 3, 7, 9), so an order taken from either would show.
    for (uint16_t node : {9, 3, 7, 1}) {
        SessionFields f;
        f.node = node;
        f.counts[0] = 500;
        log.session(T0 + node, f);
        // The zone, net and point are those a SessionFields has when they are not set.
        Peer& p = peers[{2, 5020, node, 0}];
        p.sessions = 1, p.sent = p.bytes = 500, p.last = T0 + node;
    }
    Opened opened(log.bytes);
    TopLinks top;
    bool noMemory = false;
    ASSERT_TRUE(findTopLinks(opened.log, top, noMemory, {}));
    expectTopLinks(peers, top);
}

std::string reportOf(const OpenLog& log, bool graphic) {
    auto name = [](const char* text, size_t length, char* out) {
        std::memcpy(out, text, length);
        return length;
    };
    // The CP866 bytes are passed on unconverted, so one byte is one column and a line's size is
    // its width.
    auto text = [](const char* cp866, size_t length, std::string& out) {
        out.append(cp866, length);
    };
    std::string out;
    bool noMemory = false;
    EXPECT_TRUE(writeLogReport(log, "peers.vlg", ReportOutput{graphic, name, text}, out, noMemory));
    return out;
}

// Several logs at once: the report of one log that holds all their records, but for the
// names; with addresses enough for the links' second pass, which walks every log again.
TEST_F(Report, SeveralLogsAtOnceAsOne) {
    std::map<Address, Peer> peers;
    const LogBuilder many = peersLog(20000, peers, false, 3000);
    const LogBuilder few = peersLog(3000, peers, false);
    // Records of the larger log first, while the logs are handed over below with the smaller one
    // first: the order must not change the report. Both start at T0, so their times overlap.
    std::vector<uint8_t> both = many.bytes;
    both.insert(both.end(), few.bytes.begin(), few.bytes.end());
    auto name = [](const char* text, size_t length, char* out) {
        std::memcpy(out, text, length);
        return length;
    };
    auto text = [](const char* cp866, size_t length, std::string& out) {
        out.append(cp866, length);
    };
    Opened first(few.bytes, "!2:5004/*");
    Opened second(many.bytes, "!2:5004/*");
    Opened whole(both, "!2:5004/*");
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        setWorkerThreads(workers);
        std::string one;
        std::string merged;
        bool noMemory = false;
        ASSERT_TRUE(writeLogReport(whole.log, "x", ReportOutput{false, name, text}, one, noMemory));
        const OpenLog* const logs[] = {&first.log, &second.log};
        ASSERT_TRUE(writeLogsReport(logs, 2, "few + many", ReportOutput{false, name, text}, merged,
                                    noMemory));
        EXPECT_EQ(merged.substr(0, merged.find('\n')), "Report: few + many [!2:5004/*]");
        // The first lines differ by the names given, so the comparison starts at the first line
        // break.
        EXPECT_EQ(merged.substr(merged.find('\n')), one.substr(one.find('\n')));
        // Two reports that both lacked the table would still be equal, so its presence is checked
        // by itself.
        EXPECT_NE(merged.find("Top 10 links by bytes\n"), std::string::npos);
    }
}

TEST_F(Report, TextOf79ColumnsInBothForms) {
    std::map<Address, Peer> peers;
    LogBuilder log = peersLog(3000, peers, false);
    Opened opened(log.bytes, "!2:5004/*");
    // The totals as the summary sums them.
    TrafficSummary summary = startLogSummary();
    ASSERT_EQ(sumLog(opened.log, summary, {}), WorkEnd::Done);
    char sessions[128];
    // The spacing is part of the check: these strings must occur in the report byte for byte.
    std::snprintf(sessions, sizeof sessions, "Sessions      %llu (%llu in, %llu out)\n",
                  static_cast<unsigned long long>(summarySessions(summary)),
                  static_cast<unsigned long long>(summary.incoming),
                  static_cast<unsigned long long>(summary.outgoing));
    char files[128];
    std::snprintf(files, sizeof files, "  Files       %20llu  %20llu\n",
                  static_cast<unsigned long long>(summary.bytes[4]),
                  static_cast<unsigned long long>(summary.bytes[5]));
    char addresses[64];
    std::snprintf(addresses, sizeof addresses, "Addresses     %llu\n",
                  static_cast<unsigned long long>(summary.addresses));
    for (bool graphic : {false, true}) {
        SCOPED_TRACE(graphic);
        std::string text = reportOf(opened.log, graphic);
        std::stringstream lines(text);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_LE(line.size(), 79u) << line;
            // back() of an empty string is undefined, and empty lines are allowed.
            if (!line.empty()) {
                EXPECT_NE(line.back(), ' ') << line;
            }
            // Bytes from 0x80 up fail this whether char is signed (below 0x20) or not (above
            // 0x7E).
            const bool printable =
                std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
            EXPECT_TRUE(graphic || printable) << line;
        }
        EXPECT_GT(count, 60);
        EXPECT_NE(text.find("Report: peers.vlg [!2:5004/*]"), std::string::npos);
        // The last of the 3000 sessions is at T0 + 2999 * 600 s, which is 20 days and 19:50 hours
        // later. Only the hour is compared.
        EXPECT_NE(text.find("Period: 1998-07-04 00:00:00 to 1998-07-24 19:"), std::string::npos);
        // The filter shuts out net 5004, so no line may begin with such an address. The line break
        // in the text keeps the filter shown in the title from matching.
        EXPECT_EQ(text.find("\n2:5004/"), std::string::npos);
        // 0xC4 is the horizontal line of CP866; the plain form draws its rules with hyphens.
        EXPECT_NE(text.find(graphic ? "\xC4\xC4\xC4" : "---"), std::string::npos);
        EXPECT_NE(text.find("Problems      Err 31"), std::string::npos);
        EXPECT_NE(text.find(sessions), std::string::npos) << sessions;
        EXPECT_NE(text.find(files), std::string::npos) << files;
        EXPECT_NE(text.find(addresses), std::string::npos) << addresses;
    }
}

}  // namespace
