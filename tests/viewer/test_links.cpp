// The links table in the viewer: its window at 80 columns and on a wide screen, the sort keys
// both ways, Enter into a link's sessions and l back out, F3, p, a build that a key aborts or
// that finds no memory, a new size with the table open; and the filter Enter sets.
#include "viewer/links.h"

#include "log/links.h"
#include "test_session_support.h"

using namespace scenario;

namespace {

constexpr KeyCode KEY_L = 0x266C;
constexpr KeyCode KEY_P = 0x1970;

// 0 Out 2:5020/1, 1 In 2:5020/2, 2 Dial, 3 In 2:5020/1 (32-bit counts), 4 Out the point
// 2:5020/1.5 under another domain, 5 Out 1:100/3 of unknown duration; a minute apart.
Log fourLinks() {
    Log log;
    Session node;
    node.node = 1;
    node.duration = 100;
    node.filesSent = 1000;
    log.session(node);
    Session other;
    other.type = 5;
    other.node = 2;
    other.netmailReceived = 77;
    log.session(other);
    log.event(1, 30);
    node.type = 5;
    node.duration = 200;
    node.filesSent = node.filesReceived = 4000000000u;
    log.session(node);
    Session point;
    point.node = 1;
    point.point = 5;
    point.echomailSent = 5000;
    point.domain = "othernet";
    log.session(point);
    Session far;
    far.zone = 1;
    far.net = 100;
    far.node = 3;
    far.duration = 360000;
    far.netmailSent = 3;
    log.session(far);
    return log;
}

// The lines of the table at 80 columns, sorted by sent and received.
const std::string LINE_NODE =
    " 2:5020/1             2    1    1    0:05:00 3.73G 3.73G 25.4M 1998-07-04    0";
const std::string LINE_POINT =
    " 2:5020/1.5           1    0    1    0:01:00  5000     0    83 1998-07-04    0";
const std::string LINE_OTHER =
    " 2:5020/2             1    1    0    0:01:00     0    77     1 1998-07-04    0";
const std::string LINE_FAR =
    " 1:100/3              1    0    1    0:00:00     3     0   ??? 1998-07-04    0";

class Links : public Viewer {
  protected:
    // The addresses of the table's lines from row 2 on, as many as the table has.
    static std::vector<std::string> shownAddresses(int count) {
        std::vector<std::string> addresses;
        for (int row = 2; row < 2 + count; ++row) {
            std::string address = textAt(row, 2, 16);
            addresses.push_back(address.substr(0, address.find(' ')));
        }
        return addresses;
    }
    static void expectOrder(std::vector<std::string> addresses) {
        EXPECT_EQ(shownAddresses(static_cast<int>(addresses.size())), addresses);
    }
    void remember() {
        check([this] { before = screenCells(rows, columns); });
    }
    void expectRestored() {
        check([this] {
            EXPECT_EQ(screenCells(rows, columns), before);
            EXPECT_EQ(openRegionCount(), 1);
        });
    }
    Cells before;
};

TEST_F(Links, TableInTheListsFrameAt80x25) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    remember();
    key(KEY_L);
    check([] {
        EXPECT_EQ(rowText(0), std::string(16, ' ') +
                                  " Links: a.vlg, by Sent+Received, largest first " +
                                  std::string(17, ' '));
        EXPECT_EQ(attrAt(0, 0), 0x70);
        EXPECT_EQ(rowText(1),
                  "\xC9 Address \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD Sess \xCD In  Out \xCD\xCD\xCD"
                  "\xCD\xCD Time \x19Sent \x19Recv \xCD CPS \xCD\xCD\xCD\xCD\xCD Last Days\xBB");
        EXPECT_EQ(textAt(2, 1, 78), LINE_NODE);
        EXPECT_EQ(textAt(3, 1, 78), LINE_POINT);
        EXPECT_EQ(textAt(4, 1, 78), LINE_OTHER);
        EXPECT_EQ(textAt(5, 1, 78), LINE_FAR);
        EXPECT_EQ(textAt(6, 1, 78), std::string(78, ' '));
        EXPECT_EQ(attrAt(2, 10), 0x70);  // the highlight on the first link
        EXPECT_EQ(attrAt(3, 10), 0x31);
        EXPECT_EQ(textAt(24, 0, 40), "1-9,0Sort  +Bytes  EnterSessions  F3Summ");
    });
    key(KEY_ESC);
    expectRestored();
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(Links, SortKeysBothWaysWithTiesInAddressOrder) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    key(KEY_L);
    type("2");  // sessions, most first; the three of one session by address
    check([] {
        expectOrder({"2:5020/1", "1:100/3", "2:5020/1.5", "2:5020/2"});
        EXPECT_NE(rowText(0).find(" Links: a.vlg, by Sess, largest first "), std::string::npos);
        EXPECT_EQ(textAt(1, 18, 6), " \x19Sess");
    });
    type("2");  // the other way: ties still by address
    check([] {
        expectOrder({"1:100/3", "2:5020/1.5", "2:5020/2", "2:5020/1"});
        EXPECT_NE(rowText(0).find("by Sess, smallest first"), std::string::npos);
    });
    type("1");  // addresses, first to last
    check([] {
        expectOrder({"1:100/3", "2:5020/1", "2:5020/1.5", "2:5020/2"});
        EXPECT_NE(rowText(0).find("by Address, ascending"), std::string::npos);
    });
    type("1");
    check([] { expectOrder({"2:5020/2", "2:5020/1.5", "2:5020/1", "1:100/3"}); });
    type("8");  // speed: the link without one last
    check([] { expectOrder({"2:5020/1", "2:5020/1.5", "2:5020/2", "1:100/3"}); });
    type("0");  // days: all the same
    check([] {
        expectOrder({"1:100/3", "2:5020/1", "2:5020/1.5", "2:5020/2"});
        EXPECT_NE(rowText(0).find("by Days, largest first"), std::string::npos);
    });
    type("+");
    check([] { expectOrder({"2:5020/1", "2:5020/1.5", "2:5020/2", "1:100/3"}); });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// Enter shows the link's sessions under the filter in force; l right after gives that filter
// back and the table as it was, sort and highlight; l once more opens it afresh.
TEST_F(Links, EnterIntoTheLinksSessionsAndBackOut) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    type("&");
    type("since:1998");
    key(KEY_ENTER);
    key(KEY_L);
    type("1");
    keys({KEY_DOWN, KEY_DOWN});  // 2:5020/1.5
    key(KEY_ENTER);
    check([] {
        EXPECT_NE(rowText(0).find("a.vlg [since:1998 2:5020/1.5]"), std::string::npos);
        EXPECT_EQ(viewerState().log.recordCount, 1);
        EXPECT_EQ(textAt(2, 38, 10), "2:5020/1.5");
        EXPECT_EQ(highlighted(), 0);
        EXPECT_EQ(openRegionCount(), 1);
    });
    key(KEY_L);
    check([] {
        EXPECT_NE(rowText(0).find(" Links: a.vlg [since:1998], by Address, ascending "),
                  std::string::npos);
        EXPECT_EQ(attrAt(4, 10), 0x70);  // the link Enter was on
        EXPECT_EQ(textAt(4, 2, 10), "2:5020/1.5");
    });
    key(KEY_ESC);
    check([] {
        EXPECT_NE(rowText(0).find("a.vlg [since:1998]"), std::string::npos);
        EXPECT_EQ(viewerState().log.recordCount, 5);
    });
    key(KEY_L);  // nothing to go back to: sorted as at first
    check([] { EXPECT_NE(rowText(0).find("by Sent+Received"), std::string::npos); });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(Links, SummaryOfALinkAndPointsFolded) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    key(KEY_L);
    key(KEY_F3);
    check([] {
        EXPECT_EQ(textAt(6, 32, 16), "2:5020/1@fidonet");
        EXPECT_EQ(textAt(8, 13, 34), " Sessions     : 2 (1 in, 1 out)   ");
        EXPECT_EQ(textAt(10, 13, 26), " Speed        : 26666670 c");
        EXPECT_EQ(textAt(15, 13, 54), " Total            4 000 001 000         4 000 000 000 ");
    });
    key(KEY_ESC);
    key(KEY_P);
    check([] {
        EXPECT_NE(rowText(0).find("by Sent+Received, largest first, points folded "),
                  std::string::npos);
        EXPECT_EQ(textAt(2, 1, 78),
                  " 2:5020/1             3    1    2    0:06:00 3.73G 3.73G 21.2M 1998-07-04    0");
        expectOrder({"2:5020/1", "2:5020/2", "1:100/3"});
    });
    // The folded link's domain is its last session's, the point's; its title says so.
    key(KEY_F3);
    check([] {
        EXPECT_EQ(textAt(6, 20, 40), "   2:5020/1@othernet [points folded]    ");
        EXPECT_EQ(textAt(8, 13, 34), " Sessions     : 3 (1 in, 2 out)   ");
    });
    key(KEY_ESC);
    // A click on the highlighted line is F3 too.
    key(KEY_P);
    check([] { EXPECT_EQ(rowText(0).find("points folded"), std::string::npos); });
    click(2, 10);
    check([] { EXPECT_EQ(textAt(6, 32, 16), "2:5020/1@fidonet"); });
    key(KEY_ESC);
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// One chunk of the log, built on the main thread, and many, on the workers.
class Aborted : public Links, public ::testing::WithParamInterface<int> {};

TEST_P(Aborted, AKeyAbortsTheBuildingAndIsNotActedUpon) {
    Log log;
    log.nodes(GetParam());
    addFile("a.vlg", &log);
    remember();
    key(KEY_L);
    pendingKey(KEY_F10, [] {
        EXPECT_EQ(textAt(11, 31, 9), " Wait... ");
        EXPECT_EQ(attrAt(11, 31), 0xF0);
    });
    check([] { EXPECT_EQ(textAt(11, 31, 15), " Links aborted "); });
    key(KEY_ESC);
    expectRestored();
    // Without a key waiting, it is built to its end.
    key(KEY_L);
    check([=] {
        EXPECT_EQ(textAt(2, 1, 17), " 2:5020/1        ");
        EXPECT_EQ(openRegionCount(), 2);
    });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, Aborted, ::testing::Values(100, 40000));

TEST_F(Links, NoMemoryForTheTableIsSaid) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    remember();
    check([] { refuseLinkMemory(true); });
    key(KEY_L);
    check([] { EXPECT_EQ(textAt(11, 31, 19), " Not enough memory "); });
    key(KEY_ESC);
    expectRestored();
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// A new size with the table open lays it out anew, the wide columns from 100 columns on;
// closing it then gives back the list at the size of the moment.
TEST_F(Links, NewSizesWithTheTableOpen) {
    Log log = fourLinks();
    addFile("a.vlg", &log);
    key(KEY_L);
    key(KEY_DOWN);
    resize(30, 150);
    check([] {
        EXPECT_NE(rowText(0).find(" Links: a.vlg, by Sent+Received, largest first "),
                  std::string::npos);
        EXPECT_EQ(textAt(1, 79, 37), " NmSnt NmRcv EmSnt EmRcv FlSnt FlRcv ");
        EXPECT_EQ(textAt(1, 126, 8), " Domain ");
        EXPECT_EQ(textAt(2, 79, 36), "     0     0     0     0 3.73G 3.73G");
        EXPECT_EQ(textAt(3, 115, 29), " 1998-07-04 othernet         ");
        EXPECT_EQ(attrAt(3, 10), 0x70);  // still on the second link
        EXPECT_EQ(textAt(29, 0, 5), "1-9,0");
        EXPECT_EQ(charAt(28, 0), 0xC8);
    });
    resize(25, 80);
    check([] {
        EXPECT_EQ(textAt(3, 1, 78), LINE_POINT);
        EXPECT_EQ(textAt(24, 0, 5), "1-9,0");
    });
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(openRegionCount(), 1);
        EXPECT_EQ(rowText(1).substr(2, 76), HEADER_76);
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// ---- the filter Enter sets -------------------------------------------------------------------

LinkRow linkAt(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    LinkRow row{};
    row.address =
        uint64_t{zone} | uint64_t{net} << 16 | uint64_t{node} << 32 | uint64_t{point} << 48;
    return row;
}

TEST(LinkFilter, TheFilterInForceNarrowedToTheLink) {
    struct Case {
        const char* filter;
        LinkRow link;
        bool folded;
        const char* text;
    } cases[] = {
        {"", linkAt(2, 5020, 100, 0), false, "2:5020/100"},
        {"", linkAt(2, 5020, 100, 7), false, "2:5020/100.7"},
        {"", linkAt(2, 5020, 100, 0), true, "2:5020/100.*"},
        {"in since:2026", linkAt(2, 5020, 100, 0), false, "in since:2026 2:5020/100"},
        // A mask that takes the link gives way to the link's address, with its domain.
        {"2:5020/* since:2026", linkAt(2, 5020, 100, 7), false, "since:2026 2:5020/100.7"},
        {"2:5020/*@FidoNet 2:5030/*", linkAt(2, 5020, 100, 0), false, "2:5020/100@FidoNet"},
        {"2:*@fidonet *:5020/100", linkAt(2, 5020, 100, 0), false, "2:5020/100@fidonet 2:5020/100"},
        // Folded, a mask of one point or of the node alone is the part of the link it takes.
        {"2:5020/100.5", linkAt(2, 5020, 100, 0), true, "2:5020/100.5"},
        {"2:5020/100 2:5020/100.3", linkAt(2, 5020, 100, 0), true, "2:5020/100 2:5020/100.3"},
        {"2:5020/100.*", linkAt(2, 5020, 100, 0), true, "2:5020/100.*"},
        // Negated masks and the other words stay as they are.
        {"!2:5020/3 in dur>60", linkAt(2, 5020, 100, 0), false, "!2:5020/3 in dur>60 2:5020/100"},
    };
    for (const Case& c : cases) {
        LogFilter filter;
        FilterError error;
        ASSERT_TRUE(parseFilter(c.filter, 0, filter, error)) << c.filter;
        char text[FILTER_TEXT_SIZE];
        ASSERT_TRUE(linkFilterText(filter, c.link, c.folded, text)) << c.filter;
        EXPECT_STREQ(text, c.text) << c.filter;
        // And the words are the language's.
        LogFilter parsed;
        EXPECT_TRUE(parseFilter(text, 0, parsed, error)) << text;
    }
    // Words that leave no room for the address.
    LogFilter filter;
    FilterError error;
    char text[FILTER_TEXT_SIZE];
    std::string many = "in";
    while (many.size() < 245) many += " out";
    ASSERT_TRUE(parseFilter(many.c_str(), 0, filter, error));
    EXPECT_FALSE(linkFilterText(filter, linkAt(12345, 12345, 12345, 12345), false, text));
}

}  // namespace
