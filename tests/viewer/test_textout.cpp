// The lists as text on a pipe: every session's line whole, without trailing blanks, in the
// locale's charset; one header per log where there are several; nothing but a note on the
// side for a log that can't be read; a reader that goes away is no failure.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/mappedblock.h"
#include "log/textout.h"
#include "screen/text.h"
#include "support/logbuilder.h"
#include "viewer/cmdline.h"

namespace {

constexpr uint32_t JULY_4 = 899510400;  // 1998-07-04 00:00:00 UTC

struct Printed {
    std::string out;
    std::string notes;
    int code;
};

Printed print(const std::vector<std::string>& names) {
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
    int code = printLists(table, out, notes, {});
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
    void TearDown() override { setNameLocale(""); }
};

TEST_F(TextOut, SessionsOnlyWholeLinesInUtf8) {
    SessionFields big;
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
    EXPECT_EQ(p.code, EXIT_OK);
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

}  // namespace
