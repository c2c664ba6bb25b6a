// The links tables on a pipe: text with its columns aligned and whole numbers, CSV with the
// fields quoted where they must be, TSV, JSON lines; the log's name first with several logs;
// the domains in the locale's charset; the exit statuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/linksout.h"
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

// Builds a file table from the names alone, runs printLinks on it with two memory streams in place
// of the output and the notes, and returns both texts with its status.
Printed print(const std::vector<std::string>& names, LinksChoice choice) {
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
    const int code = printLinks(table, out, notes, choice);
    // Closed before the texts are read: open_memstream brings the pointer and the size up to date
    // only on a flush or a close.
    std::fclose(out);
    std::fclose(notes);
    Printed printed{std::string(outText, outSize), std::string(noteText, noteSize), code};
    // The stream's buffer belongs to the caller after fclose; the strings above hold copies by
    // then.
    std::free(outText);
    std::free(noteText);
    return printed;
}

// The filter goes on by address, so the LogFilter must live until print has returned; nullptr
// lists the sessions unfiltered.
LinksChoice as(LinksFormat format, LinkOrder order = {}, const LogFilter* filter = nullptr) {
    LinksChoice choice;
    choice.format = format;
    choice.order = order;
    choice.filter = filter;
    return choice;
}

// Three links: a node of two sessions whose sent bytes pass 32 bits, a point under a domain
// that CSV must quote, and a node of one session of unknown duration under a domain in code
// page 866 (the bytes below 0x20 are glyphs there, as on the screen); the newest record two
// days after the last session.
std::vector<uint8_t> threeLinks() {
    LogBuilder log;
    SessionFields node;
    node.node = 100;
    node.duration = 3700;
    // Even counts are sent bytes and odd ones received: netmail, echomail, files. Three times
    // 4294967295 is 12884901885 a session, 25769803770 for the node's two.
    node.counts[0] = node.counts[2] = node.counts[4] = 0xFFFFFFFFu;
    node.counts[1] = 10;
    log.session(JULY_4, node);
    // The second session keeps the node's address and counts and differs in type and duration, so
    // the link shows one in, one out and 3700 + 300 = 4000 seconds, 1:06:40.
    node.type = RECORD_INBOUND;
    node.duration = 300;
    log.session(JULY_4 + 86400, node);
    SessionFields point;
    point.node = 100;
    point.point = 7;
    // A duration of zero is a known one: the link has no CPS, yet its unknown_durations stays 0.
    point.duration = 0;
    point.counts[3] = 500;
    point.domain = "a,\"b\"";
    log.session(JULY_4 + 60, point);
    SessionFields far;
    far.zone = 1;
    far.net = 1;
    far.node = 1;
    // Too long to be believed: the session adds nothing to the link's time and counts 1 in
    // unknown_durations.
    far.duration = 400000;
    far.counts[5] = 99;
    far.domain = "\x8F\xE0\xA8\\\x1F";  // "При", a backslash, the glyph of byte 0x1F
    log.session(JULY_4 + 120, far);
    // No session, so it makes no link, but it sets the date that Days counts back from. The days
    // are whole ones: from 00:01 on the 4th to 00:00 on the 7th is 2, not 3.
    log.other(JULY_4 + 3 * 86400, RECORD_ERROR);
    return log.bytes;
}

class LinksOut : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expected dates and the +00:00 offsets are those of UTC; tzset makes the C library
        // take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        setNameLocale("C.UTF-8");
    }
    void TearDown() override { setNameLocale(""); }
};

TEST_F(LinksOut, TextWithWholeNumbersInAlignedColumns) {
    TempLog file(threeLinks());
    Printed printed = print({file.path}, as(LinksFormat::Text));
    EXPECT_EQ(printed.code, 0);
    EXPECT_EQ(printed.notes, "");
    EXPECT_EQ(
        printed.out,
        "Address       Sess  In  Out     Time         Sent  Received      CPS  Last        Days\n"
        "2:5020/100       2   1    1  1:06:40  25769803770        20  6442451  1998-07-05     2\n"
        "2:5020/100.7     1   0    1  0:00:00            0       500      ???  1998-07-04     2\n"
        "1:1/1            1   0    1  0:00:00            0        99      ???  1998-07-04     2\n");
    // Sorted the other way round, the days equal: in the addresses' order.
    printed = print({file.path}, as(LinksFormat::Text, {LinkColumn::Days, false}));
    std::vector<std::string> firsts;
    // Steps from line start to line start and takes the text up to the first space. It ends
    // because the output's last character is a newline, which puts the next start at the size.
    for (size_t at = 0; at < printed.out.size(); at = printed.out.find('\n', at) + 1) {
        firsts.push_back(printed.out.substr(at, printed.out.find(' ', at) - at));
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"Address", "1:1/1", "2:5020/100", "2:5020/100.7"}));
}

TEST_F(LinksOut, CsvTsvAndJsonLinesWithEveryField) {
    TempLog file(threeLinks());
    const char* header =
        "address,domain,sessions,in,out,time,unknown_durations,netmail_sent,netmail_received,"
        "echomail_sent,echomail_received,files_sent,files_received,sent,received,cps,first,last,"
        "days\n";
    Printed csv = print({file.path}, as(LinksFormat::Csv));
    // Time is in plain seconds, and a CPS that can't be worked out is an empty field. Only the
    // domain with a comma and quotes is quoted, its inner quotes doubled; the backslash stays as
    // it is.
    EXPECT_EQ(csv.out,
              std::string(header) +
                  "2:5020/100,fidonet,2,1,1,4000,0,8589934590,20,8589934590,0,"
                  "8589934590,0,25769803770,20,6442451,1998-07-04T00:00:00+00:00,"
                  "1998-07-05T00:00:00+00:00,2\n"
                  "2:5020/100.7,\"a,\"\"b\"\"\",1,0,1,0,0,0,0,0,500,0,0,0,500,,"
                  "1998-07-04T00:01:00+00:00,1998-07-04T00:01:00+00:00,2\n"
                  "1:1/1,\xD0\x9F\xD1\x80\xD0\xB8\\\xE2\x96\xBC,1,0,1,0,1,0,0,0,0,0,99,0,99,,"
                  "1998-07-04T00:02:00+00:00,1998-07-04T00:02:00+00:00,2\n");
    Printed tsv = print({file.path}, as(LinksFormat::Tsv, {LinkColumn::Address, false}));
    std::string tsvHeader = header;
    // No column name holds a comma, so swapping the separators gives the TSV header.
    for (char& c : tsvHeader) c = c == ',' ? '\t' : c;
    EXPECT_EQ(tsv.out.substr(0, tsvHeader.size()), tsvHeader);
    EXPECT_NE(tsv.out.find("\n1:1/1\t\xD0\x9F\xD1\x80\xD0\xB8\\\xE2\x96\xBC\t1\t"),
              std::string::npos);
    // Commas and quotes don't clash with tabs, so the domain stands unquoted here.
    EXPECT_NE(tsv.out.find("\n2:5020/100.7\ta,\"b\"\t1\t"), std::string::npos);
    Printed json = print({file.path}, as(LinksFormat::Jsonl, {LinkColumn::Address, false}));
    // JSON lines have no header: the first line is already the lowest address. The backslash is
    // doubled and the missing CPS is null.
    EXPECT_EQ(json.out.substr(0, json.out.find('\n') + 1),
              "{\"address\":\"1:1/1\",\"domain\":\"\xD0\x9F\xD1\x80\xD0\xB8\\\\\xE2\x96\xBC\","
              "\"sessions\":1,\"in\":0,\"out\":1,\"time\":0,\"unknown_durations\":1,"
              "\"netmail_sent\":0,\"netmail_received\":0,\"echomail_sent\":0,"
              "\"echomail_received\":0,\"files_sent\":0,\"files_received\":99,\"sent\":0,"
              "\"received\":99,\"cps\":null,\"first\":\"1998-07-04T00:02:00+00:00\","
              "\"last\":\"1998-07-04T00:02:00+00:00\",\"days\":2}\n");
    EXPECT_NE(json.out.find("\"domain\":\"a,\\\"b\\\"\""), std::string::npos);
}

TEST_F(LinksOut, SeveralLogsAndTheExitStatuses) {
    TempLog first(threeLinks());
    LogBuilder one;
    one.session(JULY_4, SessionFields{});
    TempLog second(one.bytes);
    Printed text = print({first.path, "missing.vlg", second.path}, as(LinksFormat::Text));
    // A log that can't be read costs a note only; the others are still printed and the status
    // stays 0.
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.notes, "Can't read missing.vlg!\n");
    // The columns are fitted to each log by itself: Address is 8 wide here, 12 in the first table.
    const std::string secondTable = "==> " + second.path +
                                    " <==\n"
                                    "Address   Sess  In  Out     Time  Sent  Received  CPS  "
                                    "Last        Days\n"
                                    "2:5020/1     1   0    1  0:00:00     0         0  ???  "
                                    "1998-07-04     0\n";
    EXPECT_EQ(text.out.substr(0, 4 + first.path.size() + 5), "==> " + first.path + " <==\n");
    // One character more than the table is compared, so its title must begin a line and its last
    // row must end the output.
    EXPECT_EQ(text.out.substr(text.out.size() - secondTable.size() - 1), "\n" + secondTable);
    // Records of several logs: each begins with its log.
    Printed csv = print({first.path, second.path}, as(LinksFormat::Csv));
    EXPECT_EQ(csv.out.substr(0, 12), "log,address,");
    EXPECT_NE(csv.out.find("\n" + second.path + ",2:5020/1,fidonet,1,"), std::string::npos);
    // A filter that no session passes: the column names alone, and 1.
    LogFilter filter;
    FilterError error;
    ASSERT_TRUE(parseFilter("9:9/9", JULY_4, filter, error));
    Printed nothing = print({first.path}, as(LinksFormat::Text, {}, &filter));
    EXPECT_EQ(nothing.code, EXIT_NOTHING_MATCHED);
    // With no rows, each column is as wide as its name.
    EXPECT_EQ(nothing.out, "Address  Sess  In  Out  Time  Sent  Received  CPS  Last  Days\n");
    ASSERT_TRUE(parseFilter("in", JULY_4, filter, error));
    Printed in = print({first.path}, as(LinksFormat::Csv, {}, &filter));
    EXPECT_EQ(in.code, 0);
    // Only the inbound session of 300 seconds is summed, so the node's 2 sessions become 1. With a
    // single log the record starts with the address, not the log's name.
    EXPECT_NE(in.out.find("\n2:5020/100,fidonet,1,1,0,300,"), std::string::npos);
}

}  // namespace
