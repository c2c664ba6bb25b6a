// The merged list of several logs against a merge computed here from the records decoded
// apart: always the earliest head, the same second in the order of the logs; with equal
// times, interleaved times, a clock that goes back, an empty log, both choices of records,
// and logs long enough for several chunks and parts. Then the passes over the merged list
// (lines, search, problems, going to a time, the summary) against the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/aggregate.h"
#include "log/logindex.h"
#include "log/merge.h"
#include "log/recordcache.h"
#include "log/recordfind.h"
#include "log/searchengine.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

// A shown record as decoded here: its log, its place there, its time, its bytes.
struct Shown {
    int log;
    int entry;
    uint32_t time;
    LogRecord record;
};

// The shown records of a log's bytes, walked here by the format's lengths.
std::vector<Shown> shownRecords(const std::vector<uint8_t>& bytes, int log, bool all) {
    std::vector<Shown> shown;
    size_t at = 0;
    while (bytes.size() - at >= RECORD_HEADER_SIZE) {
        size_t length = RECORD_LENGTHS[bytes[at + FIELD_TYPE]];
        if (bytes.size() - at < length) break;
        if (all || isSessionType(bytes[at + FIELD_TYPE])) {
            Shown s{log, static_cast<int>(shown.size()), loadLe32(&bytes[at]), {}};
            // As a LogRecord holds them: a shorter record's body is its duration field.
            const bool session = length == LOG_RECORD_SIZE;
            std::memcpy(s.record.bytes, &bytes[at], session ? length : RECORD_HEADER_SIZE);
            if (!session) {
                uint8_t body[4] = {};
                std::memcpy(body, &bytes[at + RECORD_HEADER_SIZE], length - RECORD_HEADER_SIZE);
                std::memcpy(s.record.bytes + FIELD_DURATION, body, 4);
            }
            shown.push_back(s);
        }
        at += length;
    }
    return shown;
}

// The merge by its rule: of the logs' next records, the earliest; of the same second, the
// log named first.
std::vector<Shown> mergedByRule(const std::vector<std::vector<Shown>>& logs) {
    std::vector<Shown> out;
    std::vector<size_t> next(logs.size(), 0);
    for (;;) {
        int best = -1;
        for (size_t l = 0; l < logs.size(); ++l) {
            if (next[l] == logs[l].size()) continue;
            if (best < 0 || logs[l][next[l]].time < logs[best][next[best]].time) {
                best = static_cast<int>(l);
            }
        }
        if (best < 0) return out;
        out.push_back(logs[best][next[best]++]);
    }
}

enum class Times { Equal, Interleaved, ClockBack, Sparse, OneSecond };

// count records, sessions and others mixed, at times of the kind asked for.
LogBuilder logOf(Times kind, int count, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    LogBuilder log;
    uint32_t time = 1700000000;
    for (int i = 0; i < count; ++i) {
        if (kind == Times::Equal) time = 1700000000 + static_cast<uint32_t>(i / 3);
        if (kind == Times::OneSecond) time = 1700000000;
        if (kind == Times::Interleaved) time += random() % 5;
        if (kind == Times::Sparse) time += random() % 3000;
        if (kind == Times::ClockBack)
            time += i == count / 3 || i == 2 * count / 3 ? -7200 : random() % 4;
        if (random() % 4 == 0) {
            log.other(time, static_cast<uint8_t>(random() % 2 ? RECORD_ERROR : RECORD_DIAL), 5);
        } else {
            SessionFields f;
            f.node = static_cast<uint16_t>(random() % 50);
            f.duration = random() % 30 == 0 ? DURATION_UNKNOWN_LIMIT : random() % 900;
            f.counts[0] = static_cast<uint32_t>(seed * 1000 + i);
            log.session(time, f);
        }
    }
    return log;
}

class Merge : public ::testing::Test {
  protected:
    void TearDown() override {
        releaseMergedLog(merged);
        for (auto& log : logs) support::closeLog(*log);
        support::resetLogEngine();
    }
    // Opens and indexes each log's bytes, and merges them.
    void mergeBytes(const std::vector<LogBuilder>& built, bool all) {
        files.clear();
        logs.clear();
        expected.clear();
        std::vector<std::vector<Shown>> decoded;
        std::vector<OpenLog*> open;
        for (size_t l = 0; l < built.size(); ++l) {
            files.push_back(std::make_unique<TempLog>(built[l].bytes));
            logs.push_back(std::make_unique<OpenLog>());
            OpenLog& log = *logs.back();
            log.showAll = all;
            log.logStream = files.back()->open();
            ASSERT_NE(log.logStream, nullptr);
            ASSERT_EQ(indexOpenLog(log).end, IndexEnd::Complete);
            ASSERT_TRUE(allocateRecordCache(log.recordCache));
            decoded.push_back(shownRecords(built[l].bytes, static_cast<int>(l), all));
            open.push_back(&log);
        }
        expected = mergedByRule(decoded);
        ASSERT_TRUE(allocateMergedCache(merged));
        ASSERT_EQ(mergeLogs(merged, open.data(), static_cast<int>(open.size())),
                  MergeEnd::Complete);
    }
    std::vector<std::unique_ptr<TempLog>> files;
    std::vector<std::unique_ptr<OpenLog>> logs;
    std::vector<Shown> expected;
    MergedLog merged;
};

TEST_F(Merge, TakesTheEarliestHeadAndTheFirstLogOfTheSameSecond) {
    struct Case {
        const char* name;
        std::vector<Times> kinds;
        int count;
        int workers;
    };
    const Case cases[] = {
        {"equal times", {Times::Equal, Times::Equal, Times::Equal}, 3000, 0},
        {"interleaved", {Times::Interleaved, Times::Interleaved, Times::Sparse}, 5000, 0},
        {"a clock that goes back", {Times::Interleaved, Times::ClockBack}, 4000, 0},
        {"an empty log among them", {Times::Interleaved, Times::Sparse}, 0, 0},
        {"long: chunks and parts", {Times::Interleaved, Times::ClockBack, Times::Equal}, 90000, 0},
        {"long, one worker", {Times::Interleaved, Times::ClockBack, Times::Equal}, 90000, 1},
        // More records of one second than a part can sort on a worker's scratch.
        {"all in one second", {Times::OneSecond, Times::OneSecond, Times::OneSecond}, 20000, 0},
    };
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (all ? ", all records" : ", sessions"));
            setWorkerThreads(c.workers);
            std::vector<LogBuilder> built;
            for (size_t l = 0; l < c.kinds.size(); ++l) {
                built.push_back(logOf(c.kinds[l], c.count == 0 && l == 0 ? 0 : c.count + 1000,
                                      static_cast<int>(l) + 1));
            }
            mergeBytes(built, all);
            ASSERT_EQ(merged.recordCount, static_cast<int>(expected.size()));
            for (int n = 0; n < merged.recordCount; ++n) {
                MergedPlace place = mergedPlace(merged, n);
                ASSERT_EQ(place.log, expected[n].log) << "at " << n;
                ASSERT_EQ(place.entry, expected[n].entry) << "at " << n;
                ASSERT_EQ(mergedIndexOf(merged, place.log, place.entry), n);
            }
            // Runs of records read at once, across the marks.
            std::vector<LogRecord> records(700);
            std::vector<uint8_t> from(700);
            for (int first = 0; first < merged.recordCount; first += 613) {
                int got = readMergedRecords(merged, first, 700, records.data(), from.data());
                ASSERT_EQ(got, std::min(700, merged.recordCount - first));
                for (int k = 0; k < got; ++k) {
                    ASSERT_EQ(from[k], expected[first + k].log);
                    ASSERT_EQ(std::memcmp(records[k].bytes, expected[first + k].record.bytes,
                                          LOG_RECORD_SIZE),
                              0);
                }
            }
            releaseMergedLog(merged);
            for (auto& log : logs) support::closeLog(*log);
        }
    }
}

TEST_F(Merge, TheMergedListsPassesAnswerAsTheRecordsSay) {
    std::vector<LogBuilder> built = {logOf(Times::Interleaved, 20000, 1),
                                     logOf(Times::ClockBack, 15000, 2),
                                     logOf(Times::Sparse, 500, 3)};
    mergeBytes(built, true);
    const int count = merged.recordCount;
    ASSERT_GT(count, 30000);

    // Each line is its log's line of that record; the walk goes both ways and jumps.
    for (int n : {0, 1, count / 2, count - 1, 7, count / 3, 2, count - 2}) {
        std::string line = mergedListLine(merged, n);
        MergedPlace place = mergedPlace(merged, n);
        EXPECT_EQ(line, listLine(*logs[static_cast<size_t>(place.log)], place.entry));
        EXPECT_EQ(merged.currentLog, place.log);
    }

    // Search: every line from a few places, both ways, against the lines themselves.
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        std::string line = mergedListLine(merged, n);
        for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        lines.push_back(line);
    }
    auto nearestLine = [&](const std::string& text, int from, int direction) {
        for (int n = from + direction; n >= 0 && n < count; n += direction) {
            if (lines[static_cast<size_t>(n)].find(text) != std::string::npos) return n;
        }
        return SEARCH_NOT_FOUND;
    };
    const std::string texts[] = {"2:5020/17 ", "err ", "nothing like this", "dial"};
    for (const std::string& text : texts) {
        for (int from : {-1, 0, 5000, count / 2, count - 1, count}) {
            for (int direction : {1, -1}) {
                SCOPED_TRACE(text + " from " + std::to_string(from));
                EXPECT_EQ(findInMerged(merged, text.c_str(), from, direction, {}),
                          nearestLine(text, from, direction));
            }
        }
    }

    // The next problem: Err records and sessions of unknown duration.
    auto isProblem = [&](int n) {
        const LogRecord& r = expected[static_cast<size_t>(n)].record;
        return recordType(r) == RECORD_ERROR ||
               (isSessionType(recordType(r)) && recordDuration(r) >= DURATION_UNKNOWN_LIMIT);
    };
    for (int from : {-1, 100, count / 2, count - 1}) {
        int want = from + 1;
        while (want < count && !isProblem(want)) ++want;
        EXPECT_EQ(findShownInMerged(merged, problemFilter(), from, 1, {}),
                  want < count ? want : RECORD_NOT_FOUND);
    }

    // Going to a time: the first merged record at or after it, the clock's jump back aside.
    for (uint32_t moment : {expected[0].time, expected[count / 2].time + 1, uint32_t{2000000000}}) {
        int want = 0;
        while (want < count && expected[static_cast<size_t>(want)].time < moment) ++want;
        EXPECT_EQ(firstMergedAtOrAfter(merged, moment, {}), want < count ? want : count - 1);
    }

    // The summary of all of them: what the logs' own sums add up to, and the distinct
    // addresses of them all (nodes 0 to 49 of one net).
    TrafficSummary together = startLogSummary();
    ASSERT_EQ(sumMergedLog(merged, together, {}), WorkEnd::Done);
    TrafficSummary apart = startLogSummary();
    for (auto& log : logs) {
        TrafficSummary one = startLogSummary();
        ASSERT_EQ(sumLog(*log, one, {}), WorkEnd::Done);
        mergeTrafficSummary(apart, one);
    }
    EXPECT_EQ(summarySessions(together), summarySessions(apart));
    EXPECT_EQ(together.bytes, apart.bytes);
    EXPECT_EQ(together.addresses, 50u);
}

TEST_F(Merge, StopsWhenItsControlSaysSo) {
    std::vector<LogBuilder> built = {logOf(Times::Interleaved, 20000, 1),
                                     logOf(Times::Sparse, 20000, 2)};
    mergeBytes(built, false);
    std::vector<OpenLog*> open = {logs[0].get(), logs[1].get()};
    const ScanControl never{[](void*) { return false; }};
    EXPECT_EQ(mergeLogs(merged, open.data(), 2, never), MergeEnd::Stopped);
    EXPECT_EQ(merged.recordCount, 0);
    WorkProgress progress;
    EXPECT_EQ(mergeLogs(merged, open.data(), 2, {nullptr, nullptr, nullptr, &progress}),
              MergeEnd::Complete);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_EQ(progress.total.load(), 2u * static_cast<uint64_t>(merged.recordCount));
}

}  // namespace
