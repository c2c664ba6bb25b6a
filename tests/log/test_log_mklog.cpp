// mklog: the sample logs are reproducible, hold the asked share of sessions and parse to
// their last byte; by default they are a node's life, with --peers 0 a stress log of
// addresses drawn at random.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "log/logformat.h"
#include "log/logindex.h"

namespace {

int mklog(const std::string& args) {
    std::string command = std::string(VLG_BINARY_DIR "/mklog ") + args + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One record of a log, as the test reads it back.
struct Read {
    uint32_t time;
    uint8_t type;
    std::string address;  // sessions: zone:net/node.point
    std::string domain;
    uint32_t duration;
};

std::vector<Read> records(const std::string& bytes) {
    std::vector<Read> out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 0;
    while (bytes.size() - at >= RECORD_HEADER_SIZE) {
        const uint8_t* r = data + at;
        Read read{loadLe32(r + FIELD_TIME), r[FIELD_TYPE], "", "", 0};
        size_t length = RECORD_LENGTHS[read.type];
        if (bytes.size() - at < length) break;
        if (isSessionType(read.type)) {
            read.address = std::to_string(loadLe16(r + FIELD_ZONE)) + ":" +
                           std::to_string(loadLe16(r + FIELD_NET)) + "/" +
                           std::to_string(loadLe16(r + FIELD_NODE)) + "." +
                           std::to_string(loadLe16(r + FIELD_POINT));
            read.domain =
                std::string(reinterpret_cast<const char*>(r + FIELD_DOMAIN),
                            strnlen(reinterpret_cast<const char*>(r + FIELD_DOMAIN), DOMAIN_SIZE));
            read.duration = loadLe32(r + FIELD_DURATION);
        }
        out.push_back(read);
        at += length;
    }
    return out;
}

class MklogTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* suffix : {"a", "b", "c"}) std::remove((base + suffix).c_str());
    }
    // Records shown with the given filter; end receives where the last one ends.
    int count(const std::string& path, bool all, long& end) {
        OpenLog opened;
        FILE* stream = std::fopen(path.c_str(), "rb");
        opened.showAll = all;
        buildRecordIndex(opened, stream);
        LogRecord last;
        end = -1;
        int shown = opened.recordCount;
        if (shown > 0 && fseek(stream, opened.recordIndex[shown - 1], SEEK_SET) == 0 &&
            readLogRecord(last, stream, all)) {
            end = std::ftell(stream);
        }
        std::fclose(stream);
        releaseRecordIndex(opened);
        return shown;
    }
    // Per process: several builds may run this test at the same time.
    std::string base = testing::TempDir() + "vlgview-mklog-" + std::to_string(getpid()) + "-";
};

TEST_F(MklogTest, WritesReproducibleLogsOfTheAskedShape) {
    for (const char* kind : {"", " --peers 0", " --peers 7 --start 2025-06-01"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(mklog("5000 0.6 1 " + base + "a" + kind), 0);
        ASSERT_EQ(mklog("5000 0.6 1 " + base + "b" + kind), 0);
        ASSERT_EQ(mklog("5000 0.6 2 " + base + "c" + kind), 0);
        std::string a = slurp(base + "a");
        EXPECT_EQ(a, slurp(base + "b"));
        EXPECT_NE(a, slurp(base + "c"));

        long end = 0;
        EXPECT_EQ(count(base + "a", 1, end), 5000);
        EXPECT_EQ(end, static_cast<long>(a.size()));  // nothing behind the last record
        EXPECT_EQ(count(base + "a", 0, end), 3000);

        ASSERT_EQ(mklog("0 0.5 1 " + base + "a" + kind), 0);
        EXPECT_TRUE(slurp(base + "a").empty());
        ASSERT_EQ(mklog("1 1 1 " + base + "a" + kind), 0);  // room for a session only
        EXPECT_EQ(count(base + "a", 0, end), 1);
    }
}

// The default log: two years of a node with a few dozen links.
TEST_F(MklogTest, ByDefaultANodesLife) {
    ASSERT_EQ(mklog("20000 0.6 1 " + base + "a"), 0);
    const std::vector<Read> log = records(slurp(base + "a"));
    ASSERT_EQ(log.size(), 20000u);
    constexpr uint32_t START = 883612800;         // 1998-01-01 00:00:00 UTC
    EXPECT_EQ(log.front().type, RECORD_VERSION);  // the mailer's first words
    EXPECT_GE(log.front().time, START);
    EXPECT_LT(log.front().time, START + 86400);
    const double years = (log.back().time - log.front().time) / (365.25 * 86400);
    EXPECT_GT(years, 1.8);
    EXPECT_LT(years, 2.2);
    const double days = years * 365.25;

    std::map<std::string, int> calls;
    std::map<std::string, std::set<std::string>> domains;
    int nightly = 0, daily = 0, problems = 0, unknownTimes = 0;
    std::set<uint16_t> zones;
    for (const Read& r : log) {
        EXPECT_GE(r.time, log.front().time);  // in the order of time
        if (r.type == RECORD_ERROR || r.type == RECORD_EMPTY) ++problems;
        if (!isSessionType(r.type)) continue;
        ++calls[r.address];
        domains[r.address].insert(r.domain);
        zones.insert(static_cast<uint16_t>(std::stoi(r.address)));
        int hour = static_cast<int>(r.time / 3600 % 24);
        if (hour < 6) ++nightly;
        if (hour >= 9 && hour < 15) ++daily;
        if (r.duration >= DURATION_UNKNOWN_LIMIT) ++unknownTimes;
    }
    EXPECT_GE(calls.size(), 30u);
    EXPECT_LE(calls.size(), 40u);
    int points = 0, everyDay = 0, rarely = 0, twoDomains = 0;
    for (const auto& [address, n] : calls) {
        if (address.substr(address.size() - 2) != ".0") ++points;
        if (n >= days) ++everyDay;
        if (n < days / 7) ++rarely;
        if (domains[address].size() > 1) ++twoDomains;
    }
    EXPECT_GE(points, 5);
    EXPECT_GE(everyDay, 3);  // a few call daily
    EXPECT_GE(rarely, 15);   // many rarely, less than once a week
    EXPECT_GE(twoDomains, 1);
    EXPECT_GT(zones.size(), 1u);    // a link abroad
    EXPECT_GT(nightly, 4 * daily);  // busy nights, quiet days: the same six hours each
    EXPECT_GT(problems, 0);
    EXPECT_LT(problems, 20000 / 50);  // a few
    EXPECT_GT(unknownTimes, 0);
}

TEST_F(MklogTest, PeersAndStart) {
    ASSERT_EQ(mklog("3000 0.6 4 " + base + "a --peers 3 --start=2024-02-29"), 0);
    std::vector<Read> log = records(slurp(base + "a"));
    std::set<std::string> addresses;
    for (const Read& r : log) {
        if (isSessionType(r.type)) addresses.insert(r.address);
    }
    EXPECT_LE(addresses.size(), 3u);
    EXPECT_GE(log.front().time, 1709164800u);  // 2024-02-29 00:00:00 UTC
    EXPECT_LT(log.front().time, 1709164800u + 86400);

    // Every session's address drawn at random: a new one almost every time.
    ASSERT_EQ(mklog("3000 0.6 4 " + base + "a --peers 0"), 0);
    addresses.clear();
    for (const Read& r : records(slurp(base + "a"))) {
        if (isSessionType(r.type)) addresses.insert(r.address);
    }
    EXPECT_GT(addresses.size(), 1500u);
}

TEST_F(MklogTest, RefusesBadArguments) {
    for (const char* args :
         {"", "10 0.5 1", "x 0.5 1 /tmp/x", "-1 0.5 1 /tmp/x", "10 1.5 1 /tmp/x", "10 nan 1 /tmp/x",
          "10 0.5 s /tmp/x", "10 0.5 1 /tmp/x /tmp/y", "10 0.5 1 /tmp/x --peers",
          "10 0.5 1 /tmp/x --peers x", "10 0.5 1 /tmp/x --peers 10001", "10 0.5 1 /tmp/x --bogus",
          "10 0.5 1 /tmp/x --start 2023-02-29", "10 0.5 1 /tmp/x --start 1998-1-1",
          "10 0.5 1 /tmp/x --start 1969-12-31", "10 0.5 1 /tmp/x --start 2091-01-01"}) {
        EXPECT_EQ(mklog(args), 2) << args;
    }
}

}  // namespace
