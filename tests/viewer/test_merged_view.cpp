// The merged view on screen: M and --merge, its title and list, F2, the filter, search, the
// problem keys and going to a time over it, the details window naming the record's log, the
// log's column on wide screens, and leaving it for a log and coming back.
#include "test_session_support.h"
#include "viewer/mergeview.h"

using namespace scenario;

namespace {

constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00 UTC

class MergedView : public Viewer {
  protected:
    // a.vlg: nodes 1 to 5 a minute apart from T0, a Dial before node 3; b.vlg: nodes 101 to
    // 105 half a minute later each, an Err after node 102. Merged, sessions only:
    // 1 101 2 102 3 103 4 104 5 105.
    void SetUp() override {
        Viewer::SetUp();
        addLogs();
    }
    void addLogs() {
        Log a;
        a.clock = T0;
        a.nodes(2, 1);
        a.clock -= 1;
        a.event(1, 30);  // a Dial at T0 + 119, before node 3
        a.clock = T0 + 120;
        a.nodes(3, 3);
        // b.vlg's sessions last a minute and a half, a.vlg's one.
        Log b;
        auto longer = [&b](int count, uint16_t first) {
            for (int i = 0; i < count; ++i) {
                Session s;
                s.node = static_cast<uint16_t>(first + i);
                s.duration = 90;
                b.session(s);
            }
        };
        b.clock = T0 + 30;
        longer(2, 101);
        b.clock = T0 + 91;
        b.headerOnly(255);  // an Err, behind node 102
        b.clock = T0 + 150;
        longer(3, 103);
        addFile("a.vlg", &a);
        addFile("b.vlg", &b);
    }
    static FileSlot& position() { return listSlot(viewerState()); }
    static int rowOf(int n) { return 2 + n - position().topIndex; }
    // The node numbers of the list's rows from the top, as the address cells show them.
    static std::string nodesShown(int count) {
        std::string nodes;
        for (int row = 2; row < 2 + count; ++row) {
            std::string line = rowText(row);
            size_t slash = line.find("2:5020/");
            if (slash == std::string::npos) {
                nodes += line.find("Err") != std::string::npos    ? "E "
                         : line.find("Dial") != std::string::npos ? "D "
                                                                  : "? ";
                continue;
            }
            size_t end = line.find(' ', slash);
            nodes += line.substr(slash + 7, end - slash - 7) + " ";
        }
        return nodes;
    }
    static std::string title() {
        std::string row = rowText(0);
        size_t first = row.find_first_not_of(' ');
        size_t last = row.find_last_not_of(' ');
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }
};

TEST_F(MergedView, MShowsTheLogsAsOneListAndTheKeysOfALogLeaveIt) {
    key(KEY_UP);  // a.vlg, on its node 4
    type("M");
    check([] {
        EXPECT_TRUE(viewerState().merged);
        EXPECT_EQ(title(), "Merged: 2 logs");
        EXPECT_EQ(nodesShown(10), "1 101 2 102 3 103 4 104 5 105 ");
        EXPECT_EQ(position().currentIndex, 9);  // first shown: on its newest record
    });
    keys({KEY_UP, KEY_UP, KEY_UP});  // on node 4, of a.vlg
    // F6 goes to the log after the highlighted record's; M comes back where it was.
    key(KEY_F6);
    check([] {
        EXPECT_FALSE(viewerState().merged);
        EXPECT_EQ(title(), "b.vlg");
        EXPECT_EQ(viewerState().currentFile, 1);
    });
    type("M");
    check([] {
        EXPECT_TRUE(viewerState().merged);
        EXPECT_EQ(position().currentIndex, 6);
    });
    key(KEY_ALT_1);
    check([] {
        EXPECT_EQ(title(), "a.vlg");
        EXPECT_EQ(highlighted(), 3);  // where a.vlg was left: node 4
    });
    type("M");
    key(KEY_ALT_F6);  // the log before a.vlg's: b.vlg, round the end
    check([] { EXPECT_EQ(title(), "b.vlg"); });
    type("M");
    key(KEY_ALT_F3);
    key(KEY_ENTER);  // the file list starts on the highlighted record's log
    check([] {
        EXPECT_FALSE(viewerState().merged);
        EXPECT_EQ(title(), "a.vlg");
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(MergedView, F2TheFilterAndTheFindingKeysWorkOverTheMergedList) {
    viewerState().merged = true;             // --merge
    keys({KEY_UP, KEY_UP, KEY_UP, KEY_UP});  // node 103, of b.vlg
    key(KEY_F2);
    check([] {
        // All records: the Dial before node 3 and the Err behind node 102.
        EXPECT_EQ(nodesShown(12), "1 101 2 102 E D 3 103 4 104 5 105 ");
        EXPECT_EQ(textAt(rowOf(position().currentIndex), 37, 12), " 2:5020/103 ");
    });
    key(KEY_CTRL_HOME);
    type("e");  // the next problem: the Err of b.vlg
    check([] { EXPECT_EQ(position().currentIndex, 4); });
    // The summary of the whole merged list, on a record that is no session.
    type("S");
    check(
        [] { EXPECT_NE(rowText(7).find("Sessions     : 10 (0 in, 10 out)"), std::string::npos); });
    key(KEY_ESC);
    type("e");
    check([] { EXPECT_EQ(textAt(11, 31, 18), " No more problems "); });
    key(KEY_ENTER);
    // Search forward from the Err for a session of b.vlg.
    key(KEY_F7);
    type("2:5020/104");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(position().currentIndex, 9); });
    key(KEY_ALT_F7);
    type("5020/2 ");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(position().currentIndex, 2); });
    // Going to a time: the first merged record at or after 00:02:30 is node 103.
    type("g");
    type("1998-07-04T00:02:30");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(position().currentIndex, 7); });
    // The filter: b.vlg's sessions only; the highlighted node 103 stays highlighted.
    type("&");
    type("dur>60");
    key(KEY_ENTER);
    check([] {
        EXPECT_EQ(title(), "Merged: 2 logs [dur>60]");
        EXPECT_EQ(nodesShown(5), "101 102 103 104 105 ");
        EXPECT_EQ(viewerState().merge.recordCount, 5);
        EXPECT_EQ(position().currentIndex, 2);
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(MergedView, TheDetailsNameTheLogAndWideScreensGiveItAColumn) {
    startScreen(25, 120);
    addLogs();
    viewerState().merged = true;
    key(KEY_UP);  // node 5, of a.vlg
    key(KEY_F3);
    check([] { EXPECT_NE(rowText(7).find(" a.vlg "), std::string::npos) << rowText(7); });
    key(KEY_ESC);
    check([] {
        EXPECT_NE(rowText(1).find(" Log "), std::string::npos) << rowText(1);
        EXPECT_EQ(textAt(rowOf(8), 76, 17), "\xB3 a.vlg          ");
        EXPECT_EQ(textAt(rowOf(9), 76, 17), "\xB3 b.vlg          ");
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(MergedView, OneLogHasNoMergedView) {
    startScreen(25, 80);
    Log a;
    a.nodes(3);
    addFile("a.vlg", &a);
    type("M");
    check([] {
        EXPECT_FALSE(viewerState().merged);
        EXPECT_EQ(title(), "a.vlg");
    });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

}  // namespace
