// Record decoding, the filter, and the index with its re-finding of a highlighted record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "log/logindex.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

class LogIndexTest : public ::testing::Test {
  protected:
    void SetUp() override { support::closeLog(opened); }
    void TearDown() override { support::closeLog(opened); }

    // Indexes the log with the given filter; returns the entries, and in refound what the
    // indexing returned.
    std::vector<uint32_t> index(const LogBuilder& log, bool all, int32_t* refound = nullptr) {
        TempLog file(log.bytes);
        FILE* stream = file.open();
        EXPECT_NE(stream, nullptr);
        opened.showAll = all;
        int32_t result = buildRecordIndex(opened, stream);
        if (refound != nullptr) *refound = result;
        std::fclose(stream);
        return entries();
    }
    // How the open log is indexed: a file on this thread, a pipe's copy in memory, or a
    // file indexed ahead on threads of its own and then taken over.
    enum class Way { File, Memory, Ahead };
    // Indexes the bytes as the open log with the given filter and control.
    std::vector<uint32_t> indexAsOpenLog(const std::vector<uint8_t>& bytes, bool all,
                                         IndexResult& result, Way way = Way::File,
                                         const ScanControl& control = {}) {
        TempLog file(bytes);
        opened.showAll = all;
        if (way == Way::Memory) {
            opened.logBytes = bytes.data();
            opened.logSize = bytes.size();
        } else {
            opened.logStream = file.open();
        }
        if (way == Way::Ahead) {
            EXPECT_TRUE(startIndexAhead(opened));
            result = finishIndexAhead(opened, control);
            EXPECT_FALSE(indexAheadRunning(opened));
        } else {
            result = indexOpenLog(opened, control);
        }
        closeOpenLog(opened);
        return entries();
    }
    std::vector<uint32_t> entries() const {
        return std::vector<uint32_t>(opened.recordIndex, opened.recordIndex + opened.recordCount);
    }
    OpenLog opened;
};

TEST_F(LogIndexTest, DecodesEveryTypeIntoTheSessionLayout) {
    SessionFields in;
    in.type = RECORD_INBOUND;
    in.zone = 0x0102, in.net = 0x0304, in.node = 0x0506, in.point = 0x0708;
    in.handshake = 9, in.protocol = 10, in.protocolOption = 11;
    in.duration = 0x0C0D0E0F;
    for (int i = 0; i < 6; ++i) in.counts[i] = 0x10203040u + i;
    in.domain = "abcdefghijklmnopq";  // all 17 bytes used
    LogBuilder log;
    for (uint8_t type = 0; type <= RECORD_EXTERNAL; ++type) log.other(100 + type, type, 0xA1B2C3D4);
    log.session(0xF1F2F3F4, in)
        .other(7, RECORD_EMPTY)
        .other(8, 100)  // unknown: header only, the next header follows at once
        .other(9, RECORD_VERSION, 3)
        .other(10, RECORD_ERROR)
        .session(11);

    TempLog file(log.bytes);
    FILE* stream = file.open();
    ASSERT_NE(stream, nullptr);
    for (size_t k = 0; k < log.offsets.size(); ++k) {
        SCOPED_TRACE(k);
        LogRecord r;
        std::memset(r.bytes, 0xFF, sizeof r.bytes);  // whatever the buffer held goes
        ASSERT_TRUE(readLogRecord(r, stream, true));
        uint32_t next = k + 1 < log.offsets.size() ? log.offsets[k + 1] : log.bytes.size();
        EXPECT_EQ(static_cast<uint32_t>(std::ftell(stream)), next);
        uint8_t type = recordType(r);
        if (isSessionType(type)) {
            if (recordTime(r) != 0xF1F2F3F4) continue;
            EXPECT_EQ(type, RECORD_INBOUND);
            EXPECT_EQ(recordZone(r), 0x0102);
            EXPECT_EQ(recordNet(r), 0x0304);
            EXPECT_EQ(recordNode(r), 0x0506);
            EXPECT_EQ(recordPoint(r), 0x0708);
            EXPECT_EQ(recordHandshake(r), 9);
            EXPECT_EQ(recordProtocol(r), 10);
            EXPECT_EQ(recordProtocolOption(r), 11);
            EXPECT_EQ(recordDuration(r), 0x0C0D0E0Fu);
            EXPECT_EQ(recordNetmailSent(r), 0x10203040u);
            EXPECT_EQ(recordNetmailReceived(r), 0x10203041u);
            EXPECT_EQ(recordEchomailSent(r), 0x10203042u);
            EXPECT_EQ(recordEchomailReceived(r), 0x10203043u);
            EXPECT_EQ(recordFilesSent(r), 0x10203044u);
            EXPECT_EQ(recordFilesReceived(r), 0x10203045u);
            EXPECT_EQ(std::string(recordDomain(r), recordDomainLength(r)), "abcdefghijklmnopq");
            continue;
        }
        uint32_t duration = type <= RECORD_EXTERNAL ? 0xA1B2C3D4 : type == RECORD_VERSION ? 3 : 0;
        EXPECT_EQ(recordDuration(r), duration);
        for (size_t b = RECORD_HEADER_SIZE; b < LOG_RECORD_SIZE; ++b) {
            if (b < FIELD_DURATION || b >= FIELD_DURATION + 4) {
                EXPECT_EQ(r.bytes[b], 0) << b;
            }
        }
    }
    LogRecord r;
    EXPECT_FALSE(readLogRecord(r, stream, true));
    std::fclose(stream);
}

// The block-buffered scan and refill must agree with reading record by record: on
// bytes that are no log at all, and on a log whose records straddle the reader's block
// boundaries (eight empty records put a session header across the first one).
TEST_F(LogIndexTest, BlockReadersAgreeWithTheStreamReader) {
    std::mt19937 generator(7);
    LogBuilder noise;
    noise.bytes.resize(400000);
    for (auto& byte : noise.bytes) byte = static_cast<uint8_t>(generator());
    LogBuilder sessions;
    for (int i = 0; i < 8; ++i) sessions.other(i, RECORD_EMPTY);
    for (uint32_t i = 0; i < 6000; ++i) {
        SessionFields f;
        for (uint32_t& count : f.counts) count = generator();
        sessions.session(i, f);
        if (i % 7 == 0) sessions.other(i, RECORD_DIAL, i);
    }
    for (int run = 0; run < 4; ++run) {
        bool all = run % 2 != 0;
        SCOPED_TRACE(run);
        TempLog file(run < 2 ? noise.bytes : sessions.bytes);
        opened.showAll = all;
        FILE* stream = file.open();
        ASSERT_NE(stream, nullptr);
        std::vector<uint32_t> scanOffsets;
        std::vector<LogRecord> records;
        for (;;) {
            long at = std::ftell(stream);
            LogRecord r;
            if (!readLogRecord(r, stream, all)) break;
            scanOffsets.push_back(static_cast<uint32_t>(at));
            records.push_back(r);
        }
        ASSERT_GT(records.size(), 300u);

        std::rewind(stream);
        buildRecordIndex(opened, stream);
        ASSERT_EQ(entries(), scanOffsets);

        // Refills as the cache makes them: from an entry, a run of records.
        for (size_t first : {size_t{0}, size_t{1}, records.size() / 2, records.size() - 3}) {
            std::vector<LogRecord> got(1074);
            ASSERT_EQ(fseek(stream, scanOffsets[first], SEEK_SET), 0);
            int n = readLogRecords(stream, got.data(), 1074, all);
            ASSERT_EQ(n, static_cast<int>(std::min<size_t>(1074, records.size() - first)));
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(std::memcmp(got[k].bytes, records[first + k].bytes, LOG_RECORD_SIZE), 0)
                    << first << "+" << k;
            }
            // The stream is left behind the last record returned.
            size_t after = first + n;
            if (after < records.size()) {
                EXPECT_EQ(std::ftell(stream), scanOffsets[after]);
            }
        }
        std::fclose(stream);
    }
}

TEST_F(LogIndexTest, IndexesOnlyCompleteRecords) {
    LogBuilder twoSessions;
    twoSessions.session(1).session(2);
    struct Case {
        const char* name;
        LogBuilder log;
        int all;
        std::vector<uint32_t> entries;
    };
    LogBuilder cutHeader = twoSessions;
    cutHeader.raw({1, 2, 3});
    LogBuilder cutBody = twoSessions;
    cutBody.header(3, RECORD_INBOUND).raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    LogBuilder cutDuration = twoSessions;
    cutDuration.header(3, RECORD_DIAL).raw({1, 2, 3});
    LogBuilder cutVersion = twoSessions;
    cutVersion.header(3, RECORD_VERSION);
    LogBuilder othersFirst;
    othersFirst.other(1, RECORD_DIAL, 30)
        .other(2, RECORD_ERROR)
        .session(3)
        .other(4, 200)
        .session(5);
    Case cases[] = {
        {"empty file", LogBuilder{}, 1, {}},
        {"cut in a header", cutHeader, 1, {0, 61}},
        {"cut in a session body", cutBody, 1, {0, 61}},
        {"cut in a duration body", cutDuration, 1, {0, 61}},
        {"version without its byte", cutVersion, 1, {0, 61}},
        {"sessions only: others before the first", othersFirst, 0, {0, 75}},
        {"all records", othersFirst, 1, {0, 9, 14, 75, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index(c.log, c.all), c.entries);
    }

    // Reading from entry 0 with sessions only skips to the first session.
    TempLog file(othersFirst.bytes);
    FILE* stream = file.open();
    LogRecord r;
    ASSERT_TRUE(readLogRecord(r, stream, false));
    EXPECT_EQ(recordTime(r), 3u);
    std::fclose(stream);
}

TEST_F(LogIndexTest, UnreadableInputGivesAnEmptyList) {
    FILE* directory = std::fopen("/tmp", "rb");  // opens on Linux; every read fails
    if (directory != nullptr) {
        buildRecordIndex(opened, directory);
        EXPECT_EQ(opened.recordCount, 0);
        LogRecord r;
        EXPECT_FALSE(readLogRecord(r, directory, true));
        EXPECT_EQ(readLogRecords(directory, &r, 1, true), 0);
        std::fclose(directory);
    }
}

TEST_F(LogIndexTest, GrowsPastTheFirstBlock) {
    LogBuilder log;
    for (uint32_t i = 0; i < 2 * INDEX_GROWTH + 1; ++i) log.other(i, RECORD_EMPTY);
    std::vector<uint32_t> entries = index(log, 1);
    ASSERT_EQ(entries.size(), 2u * INDEX_GROWTH + 1);
    EXPECT_EQ(entries, log.offsets);
}

// An entry holds 32 bits: the scan stops at the first record that begins past the last
// offset an entry can hold, and nothing from there on is read (nor looked for: with
// sessions only, a session whose scan offset fits but which begins past it is not shown).
TEST_F(LogIndexTest, StopsAtTheLastOffsetThatFits) {
    LogBuilder log;
    log.session(0).session(1).other(2, RECORD_DIAL).session(3).session(4);
    // Offsets: 0, 61, 122 (dial, 9 bytes), 131, 192; the log ends at 253.
    struct Case {
        int all;
        uint64_t limit;
        std::vector<uint32_t> entries;
        IndexEnd end;
    } cases[] = {
        {1, 130, {0, 61, 122}, IndexEnd::OffsetLimit},
        {1, 131, {0, 61, 122, 131}, IndexEnd::OffsetLimit},
        {1, 252, {0, 61, 122, 131, 192}, IndexEnd::Complete},  // nothing begins past it
        {0, 131, {0, 61, 122}, IndexEnd::OffsetLimit},  // the session at 131 is read from 122
        {0, 122, {0, 61}, IndexEnd::OffsetLimit},       // ... but begins past 122
        {0, 60, {0}, IndexEnd::OffsetLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.all << " " << c.limit);
        setIndexOffsetLimit(c.limit);
        IndexResult result{};
        EXPECT_EQ(indexAsOpenLog(log.bytes, c.all, result), c.entries);
        EXPECT_EQ(result.end, c.end);
    }
}

// Both filter directions: the highlighted record's entry is remembered, the file is
// indexed with the other filter, and the highlight lands on the same record (or, for a
// record the new filter hides, the one whose scan range holds it).
TEST_F(LogIndexTest, FilterSwitchFindsTheHighlightedRecordAgain) {
    LogBuilder log;
    log.session(0)                    // all 0, sessions 0
        .other(1, RECORD_DIAL, 5)     // all 1
        .other(2, RECORD_ANSWER, 5)   // all 2
        .session(3)                   // all 3, sessions 1
        .session(4)                   // all 4, sessions 2
        .other(5, RECORD_EMPTY)       // all 5
        .session(6)                   // all 6, sessions 3: others between it and the one before
        .other(7, RECORD_VERSION, 3)  // all 7
        .other(8, RECORD_ERROR);      // all 8
    struct Case {
        int fromAll;
        int highlighted;
        int expected;
    } cases[] = {
        // All records to sessions only.
        {1, 0, 0},
        {1, 3, 1},  // the next session's entry passes it: the entry before
        {1, 4, 2},  // exact match
        {1, 6, 3},  // the last session: found by the end-of-scan check
        {1, 1, 1},  // a hidden record: the session whose scan range begins there
        {1, 2, 1},
        {1, 5, 3},
        {1, 7, 3},  // behind the last session, at its end
        {1, 8, 3},  // farther behind: the nearest shown record
        // Sessions only to all records: the first record behind the previous session.
        {0, 0, 0},
        {0, 1, 1},
        {0, 2, 4},
        {0, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromAll << " " << c.highlighted);
        int32_t refound = 0;
        std::vector<uint32_t> before = index(log, c.fromAll, &refound);
        EXPECT_EQ(refound, NO_REFOUND_INDEX);  // nothing was remembered
        opened.rememberedOffset = before[c.highlighted];
        index(log, !c.fromAll, &refound);
        EXPECT_EQ(refound, c.expected);
        EXPECT_EQ(opened.rememberedOffset, NO_REMEMBERED_OFFSET);
    }
}

TEST_F(LogIndexTest, RememberedOffsetIsDroppedWhenNothingIsShown) {
    LogBuilder log;
    log.other(1, RECORD_DIAL).other(2, RECORD_ANSWER);
    opened.rememberedOffset = 9;
    int32_t refound = 0;
    EXPECT_TRUE(index(log, 0, &refound).empty());
    EXPECT_EQ(refound, NO_REFOUND_INDEX);
    EXPECT_EQ(opened.rememberedOffset, NO_REMEMBERED_OFFSET);
}

// ---- the index in chunks on several threads ------------------------------------------

// What reading record by record gives: the scan offset of each shown record, up to the
// first record that begins past the limit; limitHit when the log has a byte there.
std::vector<uint32_t> recordByRecord(const std::vector<uint8_t>& bytes, bool all, uint64_t limit,
                                     bool& limitHit) {
    TempLog file(bytes);
    FILE* stream = file.open();
    std::vector<uint32_t> entries;
    LogRecord r;
    for (;;) {
        long at = std::ftell(stream);
        if (!readLogRecord(r, stream, all)) break;
        long start = all ? at : std::ftell(stream) - static_cast<long>(LOG_RECORD_SIZE);
        if (static_cast<uint64_t>(start) > limit) break;
        entries.push_back(static_cast<uint32_t>(at));
    }
    std::rewind(stream);
    limitHit = false;
    for (;;) {
        long at = std::ftell(stream);
        if (static_cast<uint64_t>(at) > limit) {
            limitHit = static_cast<size_t>(at) < bytes.size();
            break;
        }
        if (!readLogRecord(r, stream, true)) break;
    }
    std::fclose(stream);
    return entries;
}

// Sessions, every other type and unknown ones, in random order.
LogBuilder mixedLog(uint32_t seed, int count) {
    std::mt19937 generator(seed);
    LogBuilder log;
    for (int i = 0; i < count; ++i) {
        uint32_t pick = generator() % 100;
        if (pick < 45) {
            SessionFields f;
            f.type = pick % 2 ? RECORD_INBOUND : RECORD_OUTBOUND;
            for (uint32_t& c : f.counts) c = generator();
            log.session(generator(), f);
        } else if (pick < 70) {
            log.other(generator(), static_cast<uint8_t>(pick % 5), generator());  // 0 to 4
        } else if (pick < 85) {
            log.other(generator(), static_cast<uint8_t>(8 + generator() % 246));  // unknown
        } else if (pick < 92) {
            log.other(generator(), RECORD_VERSION, generator() % 256);
        } else {
            log.other(generator(), pick % 2 ? RECORD_EMPTY : RECORD_ERROR);
        }
    }
    return log;
}

// The same index whatever the threads and chunks: logs with cut records, unknown types,
// bytes that are no log, and a stretch where the walks from a chunk's start never meet
// (every byte is a session type, so walks 61 bytes apart stay apart); both filters; the
// offset limit inside chunks and at their edges; a file, a pipe's copy in memory, and a
// file indexed ahead.
TEST_F(LogIndexTest, ChunksOnSeveralThreadsGiveTheIndexOfOnePass) {
    std::mt19937 generator(11);
    LogBuilder noise;
    noise.bytes.resize(150000);
    for (auto& byte : noise.bytes) byte = static_cast<uint8_t>(generator());
    LogBuilder apart = mixedLog(3, 1500);
    apart.bytes.insert(apart.bytes.end(), 24000, RECORD_INBOUND);
    LogBuilder after = mixedLog(4, 1500);
    apart.bytes.insert(apart.bytes.end(), after.bytes.begin(), after.bytes.end());
    LogBuilder cut = mixedLog(5, 4000);
    cut.bytes.resize(cut.bytes.size() - 7);  // inside the last record
    struct Log {
        const char* name;
        std::vector<uint8_t> bytes;
    } logs[] = {
        {"mixed", mixedLog(1, 5000).bytes},
        {"noise", noise.bytes},
        {"walks that never meet", apart.bytes},
        {"cut at the end", cut.bytes},
        {"one record", LogBuilder{}.session(1).bytes},
    };
    for (const Log& log : logs) {
        const uint64_t size = log.bytes.size();
        struct Split {
            int threads;
            uint64_t chunk;
        } splits[] = {{2, 200}, {5, 1000}, {3, 4096}, {4, size / 3 + 1}, {7, size / 2}};
        for (int all = 0; all <= 1; ++all) {
            for (uint64_t limit : {MAX_INDEX_OFFSET, size / 2, uint64_t{4096}, uint64_t{4095}}) {
                bool limitHit = false;
                std::vector<uint32_t> expected = recordByRecord(log.bytes, all, limit, limitHit);
                for (const Split& split : splits) {
                    for (Way way : {Way::File, Way::Memory, Way::Ahead}) {
                        SCOPED_TRACE(testing::Message()
                                     << log.name << " all " << all << " limit " << limit
                                     << " threads " << split.threads << " chunk " << split.chunk
                                     << " way " << static_cast<int>(way));
                        setIndexParallelism(split.threads, split.chunk);
                        setIndexOffsetLimit(limit);
                        IndexResult result{};
                        ASSERT_EQ(indexAsOpenLog(log.bytes, all, result, way), expected);
                        EXPECT_EQ(result.end,
                                  limitHit ? IndexEnd::OffsetLimit : IndexEnd::Complete);
                    }
                }
            }
        }
    }
}

// A filter switch finds the same record again, whether the index was built in one pass,
// in chunks, or ahead.
TEST_F(LogIndexTest, ChunksFindTheHighlightedRecordAgainAsOnePassDoes) {
    LogBuilder log = mixedLog(8, 6000);
    struct Build {
        int threads;
        uint64_t chunk;
        Way way;
    } builds[] = {{1, 0, Way::File}, {4, 700, Way::File}, {4, 700, Way::Ahead}};
    for (int fromAll = 0; fromAll <= 1; ++fromAll) {
        IndexResult result{};
        std::vector<uint32_t> before = indexAsOpenLog(log.bytes, fromAll, result);
        for (size_t highlighted :
             {size_t{0}, size_t{1}, before.size() / 3, before.size() - 2, before.size() - 1}) {
            int32_t refound[std::size(builds)] = {};
            for (size_t b = 0; b < std::size(builds); ++b) {
                setIndexParallelism(builds[b].threads, builds[b].chunk);
                opened.rememberedOffset = before[highlighted];
                indexAsOpenLog(log.bytes, !fromAll, result, builds[b].way);
                refound[b] = result.refound;
                EXPECT_EQ(opened.rememberedOffset, NO_REMEMBERED_OFFSET);
            }
            for (size_t b = 1; b < std::size(builds); ++b) {
                EXPECT_EQ(refound[b], refound[0]) << fromAll << " " << highlighted << " " << b;
            }
            EXPECT_NE(refound[0], NO_REFOUND_INDEX);
        }
    }
}

// Stopped by its control, a scan keeps the records before the point it reached: the
// beginning of the whole index.
TEST_F(LogIndexTest, StoppedScanKeepsTheIndexUpToWhereItWas) {
    LogBuilder log = mixedLog(9, 20000);
    bool limitHit = false;
    std::vector<uint32_t> whole = recordByRecord(log.bytes, true, MAX_INDEX_OFFSET, limitHit);
    struct Asked {
        int calls = 0;
    };
    auto stopAtOnce = [](void* context) {
        ++static_cast<Asked*>(context)->calls;
        return false;
    };
    setIndexBlockDelay(1);  // the control is asked at every block
    for (Way way : {Way::File, Way::Ahead}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " way " << static_cast<int>(way));
            setIndexParallelism(threads, threads > 1 ? 2000 : 0);
            Asked asked;
            IndexResult result{};
            std::vector<uint32_t> got =
                indexAsOpenLog(log.bytes, true, result, way, ScanControl{stopAtOnce, &asked});
            EXPECT_EQ(result.end, IndexEnd::Stopped);
            EXPECT_EQ(asked.calls, 1);  // not asked again once it said stop
            ASSERT_LT(got.size(), whole.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
        }
    }
}

// An index begun ahead and cancelled leaves nothing behind, and the next one runs to the
// end; only a regular file is indexed ahead.
TEST_F(LogIndexTest, IndexAheadCancelledLeavesNothingAndTheNextOneRuns) {
    LogBuilder log = mixedLog(10, 20000);
    bool limitHit = false;
    std::vector<uint32_t> whole = recordByRecord(log.bytes, false, MAX_INDEX_OFFSET, limitHit);
    TempLog file(log.bytes);
    cancelIndexAhead(opened);  // none runs: nothing to do
    setIndexBlockDelay(1);     // long enough to be cancelled while it runs
    opened.logStream = file.open();
    ASSERT_TRUE(startIndexAhead(opened));
    EXPECT_TRUE(indexAheadRunning(opened));
    EXPECT_FALSE(startIndexAhead(opened));  // one at a time
    cancelIndexAhead(opened);
    EXPECT_FALSE(indexAheadRunning(opened));
    EXPECT_EQ(opened.recordIndex, nullptr);
    EXPECT_EQ(opened.recordCount, 0);
    setIndexBlockDelay(0);
    ASSERT_TRUE(startIndexAhead(opened));
    IndexResult result = finishIndexAhead(opened, {});
    EXPECT_EQ(result.end, IndexEnd::Complete);
    EXPECT_EQ(entries(), whole);
    closeOpenLog(opened);

    std::vector<uint8_t> bytes = log.bytes;
    opened.logBytes = bytes.data();  // a pipe's copy
    opened.logSize = bytes.size();
    EXPECT_FALSE(startIndexAhead(opened));
    closeOpenLog(opened);
    EXPECT_FALSE(startIndexAhead(opened));  // no log open
    EXPECT_FALSE(indexAheadRunning(opened));
}

// A log that changes while it is scanned: what was appended meanwhile is indexed too;
// cut short, it gives the index of what was read, never past what the whole log had.
TEST_F(LogIndexTest, LogThatChangesWhileScannedKeepsToWhatWasThere) {
    LogBuilder before = mixedLog(12, 6000);
    LogBuilder grown = before;
    LogBuilder more = mixedLog(13, 3000);
    grown.bytes.insert(grown.bytes.end(), more.bytes.begin(), more.bytes.end());
    bool limitHit = false;
    std::vector<uint32_t> whole = recordByRecord(grown.bytes, true, MAX_INDEX_OFFSET, limitHit);
    std::vector<uint8_t> half(before.bytes.begin(), before.bytes.begin() + before.bytes.size() / 2);
    std::vector<uint32_t> halfIndex = recordByRecord(half, true, MAX_INDEX_OFFSET, limitHit);

    struct Change {
        const std::string* path;
        size_t cutTo;  // or, when 0, append more
        const std::vector<uint8_t>* more;
        bool done;
    };
    auto changeOnce = [](void* context) {
        Change& change = *static_cast<Change*>(context);
        if (!change.done) {
            change.done = true;
            if (change.cutTo > 0) {
                EXPECT_EQ(truncate(change.path->c_str(), static_cast<off_t>(change.cutTo)), 0);
            } else {
                FILE* writer = std::fopen(change.path->c_str(), "ab");
                std::fwrite(change.more->data(), 1, change.more->size(), writer);
                std::fclose(writer);
            }
        }
        return true;
    };
    setIndexBlockDelay(1);  // the control is asked at every block, the first one early
    for (int threads : {1, 4}) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, cut " << cut);
            setIndexParallelism(threads, threads > 1 ? 3000 : 0);
            TempLog file(before.bytes);
            Change change{&file.path, cut ? half.size() : 0, &more.bytes, false};
            opened.showAll = true;
            opened.logStream = file.open();
            IndexResult result = indexOpenLog(opened, ScanControl{changeOnce, &change});
            closeOpenLog(opened);
            std::vector<uint32_t> got = entries();
            EXPECT_TRUE(change.done);
            if (!cut) {
                EXPECT_EQ(got, whole);
            } else {
                ASSERT_LE(got.size(), whole.size());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
                EXPECT_GE(got.size(), halfIndex.size());
            }
            EXPECT_EQ(result.end, IndexEnd::Complete);
        }
    }
}

void appendTo(const std::string& path, const uint8_t* bytes, size_t count) {
    FILE* writer = std::fopen(path.c_str(), "ab");
    ASSERT_NE(writer, nullptr);
    std::fwrite(bytes, 1, count, writer);
    std::fclose(writer);
}

// A log that grows: what was appended is read from where the index ended, a record cut
// short there included, on one thread or in chunks, and the index is the one a whole new
// reading gives, both filters. The bytes read are the new ones, not the log's.
TEST_F(LogIndexTest, AppendsAreReadFromWhereTheIndexEnded) {
    const LogBuilder log = mixedLog(21, 50000);
    const size_t old = log.offsets[40000];
    struct Case {
        const char* what;
        size_t end;       // the log's bytes before the append
        size_t appended;  // then this many more, twice
        int threads;
        uint64_t chunk;
    };
    for (const Case& c : {Case{"a few records", old, 200, 1, 0},
                          Case{"a record cut short at the end", old + 7, 300, 1, 0},
                          Case{"many records, in chunks", old + 3, 100000, 4, 40000}}) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (all ? ", all records" : ""));
            setIndexParallelism(c.threads, c.chunk);
            TempLog file(std::vector<uint8_t>(log.bytes.begin(), log.bytes.begin() + c.end));
            opened.showAll = all;
            opened.logStream = file.open();
            ASSERT_EQ(indexOpenLog(opened).end, IndexEnd::Complete);
            size_t end = c.end;
            for (int round = 0; round < 2; ++round) {
                appendTo(file.path, log.bytes.data() + end, c.appended);
                const uint64_t unread = end + c.appended - opened.reach.position;
                end += c.appended;
                ASSERT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Grown);
                const uint64_t before = indexBytesRead();
                ASSERT_EQ(indexAppended(opened).end, IndexEnd::Complete);
                const uint64_t read = indexBytesRead() - before;
                // A block's last record is read again with the next block; in chunks, the
                // blocks run past a chunk's end, and the walks from a chunk's start read on
                // until they meet. Even so, much less than the log before the append.
                EXPECT_GE(read, unread);
                if (c.threads == 1) {
                    EXPECT_LE(read, 2 * unread + 4096) << "old bytes read";
                } else {
                    EXPECT_LT(read, old / 2) << "old bytes read";
                }
                bool limitHit = false;
                std::vector<uint8_t> now(log.bytes.begin(), log.bytes.begin() + end);
                ASSERT_EQ(entries(), recordByRecord(now, all, MAX_INDEX_OFFSET, limitHit));
            }
            closeOpenLog(opened);
        }
    }
}

// Read anew: a log cut shorter, another file in its place, a log removed, an index that was
// stopped. Nothing to add: a log indexed up to the highest offset, grown or not, also when
// the append is what crosses it.
TEST_F(LogIndexTest, ChangesThatCantBeAppendedAreToldApart) {
    const LogBuilder log = mixedLog(22, 3000);
    const size_t half = log.offsets[1500];
    std::vector<uint8_t> first(log.bytes.begin(), log.bytes.begin() + half);
    auto opening = [&](const TempLog& file) {
        opened.showAll = true;
        opened.logStream = file.open();
        return indexOpenLog(opened);
    };
    {
        TempLog file(log.bytes);
        opening(file);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Grown);  // unchanged
        ASSERT_EQ(truncate(file.path.c_str(), static_cast<off_t>(half)), 0);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Other);
        closeOpenLog(opened);
    }
    {
        TempLog file(first);
        TempLog other(log.bytes);
        opening(file);
        ASSERT_EQ(rename(other.path.c_str(), file.path.c_str()), 0);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Other);
        ASSERT_EQ(unlink(file.path.c_str()), 0);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Other);
        closeOpenLog(opened);
    }
    {
        TempLog file(first);
        opened.showAll = true;
        opened.logStream = file.open();
        setIndexBlockDelay(1);
        auto stop = [](void*) { return false; };
        ASSERT_EQ(indexOpenLog(opened, ScanControl{stop, nullptr}).end, IndexEnd::Stopped);
        setIndexBlockDelay(0);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Other);
        closeOpenLog(opened);
    }
    for (uint64_t limit : {uint64_t{1000}, uint64_t{half + 100}}) {
        SCOPED_TRACE(limit);
        setIndexOffsetLimit(limit);
        TempLog file(first);
        IndexResult result = opening(file);
        appendTo(file.path, log.bytes.data() + half, log.bytes.size() - half);
        if (limit > half) {
            EXPECT_EQ(result.end, IndexEnd::Complete);
            ASSERT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::Grown);
            result = indexAppended(opened);
        }
        EXPECT_EQ(result.end, IndexEnd::OffsetLimit);
        bool limitHit = false;
        EXPECT_EQ(entries(), recordByRecord(log.bytes, true, limit, limitHit));
        appendTo(file.path, log.bytes.data(), 1000);
        EXPECT_EQ(classifyLogChange(opened, file.path.c_str()), LogChange::PastLimit);
        closeOpenLog(opened);
    }
}

}  // namespace
