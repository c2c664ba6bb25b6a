// findInList, which makes the lines from the log's bytes on the worker threads, against the
// lines as shown: lower-cased listLine and strstr, record by record. A log of three chunks
// and more, both filters, local times across changes of the offset, one worker and several.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/logindex.h"
#include "log/recordcache.h"
#include "log/searchengine.h"
#include "log/workers.h"
#include "support/engine.h"
#include "support/logbuilder.h"

namespace {

constexpr uint32_t MARK = 7777777;  // a sum no other record of the log has
constexpr int SESSIONS = 30000;
// Sessions that carry the mark: the first and the last, and both sides of the chunk edges
// (8192 list records a chunk) when sessions only are shown.
const int MARKED[] = {0, 8191, 8192, 8193, 16383, 16384, 24575, SESSIONS - 1};

// Sessions of random fields with other records between them, the types unknown ones among
// them, over most of 2024 from 8 March on: the American and European changes of the clocks
// in spring and autumn lie inside. The marked sessions send MARK bytes, the others fewer.
LogBuilder searchedLog() {
    std::mt19937 random(11);
    LogBuilder log;
    uint32_t time = 1709856000;
    size_t marked = 0;
    for (int session = 0; session < SESSIONS; ++session) {
        for (int others = random() % 3; others > 0; --others) {
            const uint8_t types[] = {0, 1, 2, 3, 4, 7, 9, 100, 253, 254, 255};
            uint8_t type = types[random() % std::size(types)];
            log.other(time, type, type == RECORD_VERSION ? random() % 6 : random() % 400000);
            time += random() % 700;
        }
        SessionFields f;
        f.type = random() % 2 ? RECORD_INBOUND : RECORD_OUTBOUND;
        f.zone = static_cast<uint16_t>(1 + random() % 6);
        f.net = static_cast<uint16_t>(random() % 7000);
        f.node = static_cast<uint16_t>(random() % 1000);
        f.point = static_cast<uint16_t>(random() % 4 == 0 ? random() % 100 : 0);
        f.duration = random() % 50 == 0 ? DURATION_UNKNOWN_LIMIT : random() % 7200;
        for (uint32_t& count : f.counts) count = random() % 300000;
        if (marked < std::size(MARKED) && MARKED[marked] == session) {
            f.counts[4] = MARK, f.counts[0] = f.counts[2] = 0;
            ++marked;
        }
        log.session(time, f);
        time += random() % 700;
    }
    return log;
}

class SearchEngine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { file = new TempLog(searchedLog().bytes); }
    static void TearDownTestSuite() {
        delete file;
        file = nullptr;
    }
    void SetUp() override {
        support::closeLog(opened);
        ASSERT_TRUE(allocateRecordCache(opened.recordCache));
    }
    void TearDown() override {
        setWorkerThreads(0);
        support::closeLog(opened);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void open(bool all) {
        if (opened.logStream != nullptr) std::fclose(opened.logStream);
        opened.logStream = file->open();
        ASSERT_NE(opened.logStream, nullptr);
        opened.showAll = all;
        buildRecordIndex(opened, opened.logStream);
        emptyRecordCache(opened.recordCache);
        opened.listDay = NO_LOCAL_DAY;  // the time zone may have changed
    }
    // The list's lines as shown, lower-cased.
    std::vector<std::string> lowerLines() {
        std::vector<std::string> lines;
        for (int n = 0; n < opened.recordCount; ++n) {
            std::string line = listLine(opened, n);
            for (char& c : line) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            lines.push_back(line);
        }
        return lines;
    }
    // The list indices whose lines hold text: what the search must find.
    static std::vector<int> linesHolding(const std::vector<std::string>& lines,
                                         const std::string& text) {
        std::vector<int> found;
        for (size_t n = 0; n < lines.size(); ++n) {
            if (lines[n].find(text) != std::string::npos) found.push_back(static_cast<int>(n));
        }
        return found;
    }
    static int nearest(const std::vector<int>& found, int from, int direction) {
        if (direction > 0) {
            auto it = std::upper_bound(found.begin(), found.end(), from);
            return it == found.end() ? SEARCH_NOT_FOUND : *it;
        }
        auto it = std::lower_bound(found.begin(), found.end(), from);
        return it == found.begin() ? SEARCH_NOT_FOUND : *(it - 1);
    }
    OpenLog opened;
    static inline TempLog* file = nullptr;
};

const std::string BAR(1, static_cast<char>(0xB3));

TEST_F(SearchEngine, FindsWhatTheShownLinesHold) {
    struct Case {
        const char* zone;
        std::vector<std::string> texts;
    } cases[] = {
        {"Europe/Berlin",
         {
             "7777777",          // the marks: first, last and chunk edges
             " 7777777 " + BAR,  // across a cell's end
             "out ",             // the type cells
             "unkn",             // records of unknown types
             "mar 31 03:0",      // after the clocks went forward
             "oct 27 02:",       // twice, when they went back
             "??:??:??",
             ":34:5",           // date, duration and address cells
             ".9 ",             // points
             "0 " + BAR + " ",  // across cells
             BAR + " ???",
             "z",         // no line has these
             "\xE0\xA5",  // Cyrillic bytes
             "UNKN",      // capitals: the text comes lower-cased
             "1",         // in nearly every line
         }},
        {"America/New_York",
         {"mar 10 03:0", "nov  3 01:", "nov  3 02:", ":34:5", BAR + BAR + BAR + BAR + BAR}},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        for (bool all : {false, true}) {
            open(all);
            const int count = opened.recordCount;
            ASSERT_GT(count, 3 * 8192);
            listLine(opened, count - 1);
            ASSERT_GT(recordTime(opened.currentRecord), 1730635200u);  // 3 November, noon
            const std::vector<std::string> lines = lowerLines();
            for (const std::string& text : c.texts) {
                std::vector<int> found = linesHolding(lines, text);
                for (int workers : {1, 4}) {
                    setWorkerThreads(workers);
                    for (int from : {-1, 8191, 8192, count - 1, count}) {
                        for (int direction : {1, -1}) {
                            SCOPED_TRACE(std::string(c.zone) + (all ? " all" : " sessions") + " '" +
                                         text + "' from " + std::to_string(from) + " by " +
                                         std::to_string(direction) + ", " +
                                         std::to_string(workers) + " workers");
                            ASSERT_EQ(findInList(opened, text.c_str(), from, direction, {}),
                                      nearest(found, from, direction));
                        }
                    }
                }
            }
        }
    }
}

// Texts cut from the lines at random, across separators now and then, many of them changed
// in a byte so that most are found seldom or nowhere: each search finds what the plain search
// of the lines finds, however the cells' shapes sort the records.
TEST_F(SearchEngine, FindsWhatThePlainSearchFindsForTextsAtRandom) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    open(true);
    const std::vector<std::string> lines = lowerLines();
    const int count = opened.recordCount;
    const std::string bytes = "0123456789:/.? " + BAR + "jfmasondbleyugcptvxirwkhn";
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        const std::string& line = lines[random() % lines.size()];
        size_t from = random() % line.size();
        size_t length = 1 + random() % std::min<size_t>(line.size() - from, random() % 4 ? 12 : 40);
        std::string text = line.substr(from, length);
        for (int changes = random() % 3; changes > 0; --changes) {
            text[random() % text.size()] = bytes[random() % bytes.size()];
        }
        std::vector<int> found = linesHolding(lines, text);
        for (int workers : {1, 4}) {
            setWorkerThreads(workers);
            int start = static_cast<int>(random() % (count + 2)) - 1;
            for (int direction : {1, -1}) {
                SCOPED_TRACE("'" + text + "' from " + std::to_string(start) + " by " +
                             std::to_string(direction) + ", " + std::to_string(workers) +
                             " workers");
                ASSERT_EQ(findInList(opened, text.c_str(), start, direction, {}),
                          nearest(found, start, direction));
            }
        }
    }
}

// The marks lie where the chunks meet when sessions only are shown: each search from one
// mark finds the next, in both directions.
TEST_F(SearchEngine, FindsTheMarksAtTheChunkEdges) {
    open(false);
    setWorkerThreads(4);
    for (size_t i = 0; i + 1 < std::size(MARKED); ++i) {
        EXPECT_EQ(findInList(opened, "7777777", MARKED[i], 1, {}), MARKED[i + 1]);
        EXPECT_EQ(findInList(opened, "7777777", MARKED[i + 1], -1, {}), MARKED[i]);
    }
    EXPECT_EQ(findInList(opened, "7777777", -1, 1, {}), 0);
    EXPECT_EQ(findInList(opened, "7777777", SESSIONS, -1, {}), SESSIONS - 1);
    EXPECT_EQ(findInList(opened, "7777777", SESSIONS - 1, 1, {}), SEARCH_NOT_FOUND);
    EXPECT_EQ(findInList(opened, "7777777", 0, -1, {}), SEARCH_NOT_FOUND);
}

// The log shrank after indexing: what can still be read is searched, nothing is read
// outside a buffer.
TEST_F(SearchEngine, SearchesWhatIsLeftOfALogThatShrank) {
    open(false);
    uint32_t cut = opened.recordIndex[10000];
    std::vector<uint8_t> bytes = searchedLog().bytes;
    bytes.resize(cut + 30);  // within the session at list index 10000
    TempLog shrunk(bytes);
    std::fclose(opened.logStream);
    opened.logStream = shrunk.open();
    for (int workers : {1, 4}) {
        setWorkerThreads(workers);
        EXPECT_EQ(findInList(opened, "7777777", 8192, 1, {}), 8193);
        EXPECT_EQ(findInList(opened, "7777777", 8193, 1, {}), SEARCH_NOT_FOUND);
        EXPECT_EQ(findInList(opened, "7777777", SESSIONS - 1, -1, {}), 8193);
    }
}

}  // namespace
