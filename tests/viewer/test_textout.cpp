// The lists on a pipe: every session's line whole, without trailing blanks, in the locale's
// charset; one header per log where there are several; nothing but a note on the side for
// a log that can't be read; a reader that goes away is no failure. The data formats of
// several logs, the order of lines formatted on many workers, the exit codes, and a log
// followed as it grows, is cut short and replaced.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/filter.h"
#include "log/mappedblock.h"
#include "log/textout.h"
#include "screen/text.h"
#include "support/engine.h"
#include "support/logbuilder.h"
#include "viewer/cmdline.h"

namespace {

constexpr uint32_t JULY_4 = 899510400;  // 1998-07-04 00:00:00 UTC

// What one printLists call left behind: the text of both streams and its return code, so that a
// test can check that a log that can't be read adds a note without changing the code.
struct Printed {
    std::string out;
    std::string notes;
    int code;
};

Printed print(const std::vector<std::string>& names, const ListChoice& choice = {},
              const ListFollowing* following = nullptr) {
    FileTable table{};
    for (const std::string& name : names) {
        std::strcpy(table.slots[table.fileCount++].name, name.c_str());
    }
    char* outText = nullptr;
    size_t outSize = 0;
    char* noteText = nullptr;
    size_t noteSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* notes = open_memstream(&noteText, &noteSize);
    int code = printLists(table, out, notes, choice, {}, following);
    std::fclose(out);
    std::fclose(notes);
    Printed printed{std::string(outText, outSize), std::string(noteText, noteSize), code};
    std::free(outText);
    std::free(noteText);
    return printed;
}

class TextOut : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        setNameLocale("C.UTF-8");
    }
    void TearDown() override {
        setNameLocale("");
        support::resetLogEngine();
    }
};

TEST_F(TextOut, SessionsOnlyWholeLinesInUtf8) {
    SessionFields big;
    // Three times 4294967295 needs more than 32 bits. The sum has 11 digits in a column of 8: it
    // is printed whole and widens its own line only.
    big.counts[0] = big.counts[2] = big.counts[4] = 0xFFFFFFFFu;  // sent: 12884901885
    big.duration = 75;
    LogBuilder log;
    log.other(JULY_4, RECORD_DIAL, 5).session(JULY_4 + 60, big).other(JULY_4 + 90, 200);
    log.session(JULY_4 + 120, SessionFields{.type = RECORD_INBOUND, .node = 7, .point = 3});
    TempLog file(log.bytes);
    Printed p = print({file.path});
    EXPECT_EQ(p.code, EXIT_OK);
    EXPECT_EQ(p.notes, "");
    EXPECT_EQ(p.out,
              " Jul  4 00:01:00 │ Out  │ 00:01:15 │ 2:5020/1        │ 12884901885 │        0\n"
              " Jul  4 00:02:00 │ In   │ 00:00:00 │ 2:5020/7.3      │        0 │        0\n");
}

TEST_F(TextOut, SeveralLogsHaveHeadersAndAnUnreadableOnePrintsNothing) {
    LogBuilder one;
    one.session(JULY_4);
    LogBuilder two;
    two.session(JULY_4 + 60, SessionFields{.node = 2});
    TempLog first(one.bytes);
    TempLog second(two.bytes);
    Printed p = print({first.path, "/dev/null", second.path});
    EXPECT_EQ(p.code, EXIT_LOG_MISSING);
    EXPECT_EQ(p.out,
              "==> " + first.path + " <==\n" +
                  " Jul  4 00:00:00 │ Out  │ 00:00:00 │ 2:5020/1        │        0 │        0\n"
                  "\n==> " +
                  second.path + " <==\n" +
                  " Jul  4 00:01:00 │ Out  │ 00:00:00 │ 2:5020/2        │        0 │        0\n");
    EXPECT_EQ(p.notes, "Can't read /dev/null!\n");
}

// A log without memory for its index prints no lines, says so, and the exit code tells a
// script the output is short.
TEST_F(TextOut, NoMemoryForALogEndsWithItsCode) {
    LogBuilder one;
    one.session(JULY_4);
    TempLog first(one.bytes);
    refuseBlocksPast(0);
    Printed p = print({first.path, first.path});
    refuseBlocksPast(NO_BLOCK_LIMIT);
    EXPECT_EQ(p.code, EXIT_NO_MEMORY);
    EXPECT_EQ(p.out, "==> " + first.path + " <==\n\n==> " + first.path + " <==\n");
    EXPECT_EQ(p.notes, "Not enough memory for " + first.path + "!\nNot enough memory for " +
                           first.path + "!\n");
    EXPECT_EQ(print({first.path}).code, EXIT_OK);
}

TEST_F(TextOut, AsciiWhereTheLocaleHasNoBoxDrawing) {
    setNameLocale("C");
    LogBuilder log;
    log.session(JULY_4);
    TempLog file(log.bytes);
    EXPECT_EQ(print({file.path}).out,
              " Jul  4 00:00:00 | Out  | 00:00:00 | 2:5020/1        |        0 |        0\n");
}

// Writing to a pipe whose reader is gone: no complaint, no failure.
TEST_F(TextOut, AReaderThatWentAwayIsNoFailure) {
    LogBuilder log;
    for (uint32_t i = 0; i < 40000; ++i) log.session(JULY_4 + i * 60);
    TempLog file(log.bytes);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    FileTable table{};
    std::strcpy(table.slots[table.fileCount++].name, file.path.c_str());
    char* noteText = nullptr;
    size_t noteSize = 0;
    FILE* notes = open_memstream(&noteText, &noteSize);
    auto previous = signal(SIGPIPE, SIG_IGN);
    int code = printLists(table, out, notes, {});
    signal(SIGPIPE, previous);
    std::fclose(out);
    std::fclose(notes);
    EXPECT_EQ(code, EXIT_OK);
    EXPECT_EQ(std::string(noteText, noteSize), "");
    std::free(noteText);
}

// The lines of one log built one by one, as the workers must give them in order.
std::string linesOneByOne(const std::string& path, const std::string& name, OutputFormat format,
                          bool showAll) {
    GlyphTable glyphs[2];
    fillGlyphTable(glyphs[0], textForOutput);
    fillGlyphTable(glyphs[1], textForData);
    FieldContext context;
    context.textGlyphs = &glyphs[0];
    context.domainGlyphs = &glyphs[1];
    nameForData(name.data(), name.size(), context.logName);
    std::string text;
    appendFormatHeader(format, text);
    FILE* log = std::fopen(path.c_str(), "rb");
    LogRecord record;
    while (readLogRecord(record, log, showAll)) {
        std::string line(recordLineLimit(format, context), '\0');
        line.resize(static_cast<size_t>(putRecordLine(line.data(), format, record, context) -
                                        line.data()));
        text += line;
    }
    std::fclose(log);
    return text;
}

TEST_F(TextOut, ManyChunksOnManyWorkersComeInOrder) {
    LogBuilder log;
    for (uint32_t i = 0; i < 9000; ++i) {
        SessionFields f;
        f.node = static_cast<uint16_t>(i);
        f.counts[0] = i * 7919u;
        if (i % 3 == 0) log.other(JULY_4 + i * 60, RECORD_DIAL, i);
        log.session(JULY_4 + i * 60 + 30, f);
    }
    TempLog file(log.bytes);
    // A name of a thousand bytes: a chunk's JSON lines outgrow the block they begin in.
    std::string longName = "/tmp";
    for (int i = 0; i < 500; ++i) longName += "/.";
    longName += file.path.substr(4);
    for (int workers : {1, 4, 15}) {
        setWorkerThreads(workers);
        for (OutputFormat format : {OutputFormat::Text, OutputFormat::Csv, OutputFormat::Tsv,
                                    OutputFormat::JsonLines}) {
            for (bool showAll : {false, true}) {
                const std::string& name = format == OutputFormat::JsonLines ? longName : file.path;
                Printed p = print({name}, {showAll, nullptr, format});
                EXPECT_EQ(p.code, EXIT_OK);
                EXPECT_TRUE(p.out == linesOneByOne(file.path, name, format, showAll))
                    << workers << " workers, format " << static_cast<int>(format) << ", "
                    << p.out.size() << " bytes";
            }
        }
    }
}

// A log in which the walks from a chunk's first bytes never meet: records of five bytes
// whose times read as more of them, at every offset. The first chunk walks it all.
TEST_F(TextOut, ALogWhoseWalksNeverMeetIsPrintedWhole) {
    LogBuilder log;
    for (int i = 0; i < 120000; ++i) log.other(0x07070707u, RECORD_EMPTY);
    TempLog file(log.bytes);
    setWorkerThreads(4);
    for (OutputFormat format : {OutputFormat::Text, OutputFormat::JsonLines}) {
        Printed p = print({file.path}, {true, nullptr, format});
        EXPECT_TRUE(p.out == linesOneByOne(file.path, file.path, format, true)) << p.out.size();
    }
}

TEST_F(TextOut, DataFormatsTakeTheLogsOneAfterAnotherUnderOneHeader) {
    LogBuilder one;
    one.session(JULY_4);
    LogBuilder two;
    two.session(JULY_4 + 60, SessionFields{.node = 2}).other(JULY_4 + 90, RECORD_ERROR);
    TempLog first(one.bytes);
    TempLog second(two.bytes);
    Printed csv = print({first.path, second.path}, {true, nullptr, OutputFormat::Csv});
    std::string secondLines = linesOneByOne(second.path, second.path, OutputFormat::Csv, true);
    EXPECT_EQ(csv.out, linesOneByOne(first.path, first.path, OutputFormat::Csv, true) +
                           secondLines.substr(secondLines.find('\n') + 1));
    EXPECT_EQ(csv.out.find("==>"), std::string::npos);
    Printed json = print({first.path, second.path}, {false, nullptr, OutputFormat::JsonLines});
    EXPECT_EQ(json.out, linesOneByOne(first.path, first.path, OutputFormat::JsonLines, false) +
                            linesOneByOne(second.path, second.path, OutputFormat::JsonLines, false));
}

TEST_F(TextOut, ExitCodes) {
    LogBuilder log;
    log.session(JULY_4).other(JULY_4 + 60, RECORD_ERROR);
    TempLog file(log.bytes);
    LogFilter in;
    FilterError error;
    ASSERT_TRUE(parseFilter("in", JULY_4, in, error));
    LogFilter err;
    ASSERT_TRUE(parseFilter("err", JULY_4, err, error));
    EXPECT_EQ(print({file.path}, {false, &in}).code, EXIT_NOTHING_MATCHED);
    EXPECT_EQ(print({file.path}, {false, &err}).code, EXIT_NOTHING_MATCHED);  // not shown
    EXPECT_EQ(print({file.path}, {true, &err}).code, EXIT_OK);
    // An empty log without a filter is no failure; an unreadable one is, and wins.
    TempLog empty({});
    EXPECT_EQ(print({empty.path}).code, EXIT_OK);
    EXPECT_EQ(print({"/dev/null", file.path}, {true, &in}).code, EXIT_LOG_MISSING);
}

// A follower whose waits change the log step by step, then end the following.
struct Script {
    std::string path;
    std::vector<void (*)(Script&)> steps;
    size_t done = 0;
};

bool nextStep(void* context) {
    auto& script = *static_cast<Script*>(context);
    if (script.done == script.steps.size()) return false;
    script.steps[script.done++](script);
    return true;
}

void append(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> sessionAt(uint32_t minute, uint16_t node) {
    LogBuilder b;
    b.session(JULY_4 + minute * 60, SessionFields{.node = node});
    return b.bytes;
}

TEST_F(TextOut, FollowingPrintsWhatComesAndGoesOnFromANewEnd) {
    LogBuilder log;
    log.session(JULY_4, SessionFields{.node = 1});
    TempLog file(log.bytes);
    Script script{file.path, {}};
    script.steps = {
        // Two sessions and an event, the second session in two writes.
        [](Script& s) {
            std::vector<uint8_t> bytes = sessionAt(1, 2);
            LogBuilder event;
            event.other(JULY_4 + 90, RECORD_DIAL, 5);
            bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
            std::vector<uint8_t> third = sessionAt(2, 3);
            bytes.insert(bytes.end(), third.begin(), third.begin() + 20);
            append(s.path, bytes);
        },
        [](Script& s) {
            std::vector<uint8_t> third = sessionAt(2, 3);
            append(s.path, std::vector<uint8_t>(third.begin() + 20, third.end()));
        },
        // Cut short within a record: its new end is the last whole one.
        [](Script& s) { truncate(s.path.c_str(), 61 + 30); },
        [](Script& s) { append(s.path, std::vector<uint8_t>(10, 0)); },  // completes nothing
        [](Script& s) {
            // Replaced by another file with a session, which is not printed; then one more.
            std::string other = s.path + ".new";
            FILE* f = std::fopen(other.c_str(), "wb");
            std::vector<uint8_t> bytes = sessionAt(3, 4);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            std::rename(other.c_str(), s.path.c_str());
        },
        [](Script& s) { append(s.path, sessionAt(4, 5)); },
        [](Script& s) { unlink(s.path.c_str()); },  // gone for a while: nothing to say
        [](Script& s) { append(s.path, sessionAt(5, 6)); },  // back, another file
        [](Script& s) { append(s.path, sessionAt(6, 7)); },
    };
    ListFollowing following{nextStep, &script};
    Printed p = print({file.path}, {false, nullptr, OutputFormat::Csv}, &following);
    EXPECT_EQ(script.done, script.steps.size());
    EXPECT_EQ(p.code, EXIT_OK);
    // The node of each record printed.
    std::string nodes;
    for (size_t line = p.out.find('\n') + 1; line < p.out.size();
         line = p.out.find('\n', line) + 1) {
        size_t at = line;
        for (int field = 0; field < 8; ++field) at = p.out.find(',', at) + 1;
        nodes += p.out.substr(at, p.out.find(',', at) - at) + " ";
    }
    // 1 was there, 2 and 3 came; after the cut, the end of 1 (with part of 2 behind it) was
    // the new end; 4 was in the file that replaced it, 5 came; 6 was in the file that came
    // back, 7 came to it.
    EXPECT_EQ(nodes, "1 2 3 5 7 ");
    EXPECT_EQ(p.notes, "vlgview: " + file.path + " cut short: going on from its new end\n" +
                           "vlgview: " + file.path + " replaced: going on from its new end\n" +
                           "vlgview: " + file.path + " replaced: going on from its new end\n");
}

}  // namespace
