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

class MergedPasses : public Viewer {
  protected:
    // a.vlg: 2:5020/1 on the 4th at 01:00 (1000 bytes sent), 2:5020/2 on the 7th; b.vlg:
    // 2:5020/1 on the 5th (500 received, another domain), 2:5020/3 on the 8th. Merged: /1 /1 /2 /3.
    void addDays() {
        Log a;
        Log b;
        auto put = [](Log& log, int day, uint8_t type, uint16_t node, uint32_t sent,
                      uint32_t received, const char* domain) {
            log.clock = T0 + static_cast<uint32_t>(day) * 86400 + 3600;
            Session s;
            s.type = type;
            s.node = node;
            s.filesSent = sent;
            s.filesReceived = received;
            s.domain = domain;
            log.session(s);
        };
        put(a, 0, 6, 1, 1000, 0, "fidonet");
        put(a, 3, 6, 2, 0, 0, "fidonet");
        put(b, 1, 5, 1, 0, 500, "othernet");
        put(b, 4, 6, 3, 0, 0, "fidonet");
        addFile("a.vlg", &a);
        addFile("b.vlg", &b);
    }
};

// The links table and the chart over both logs at once: a link's sessions of both summed,
// its domain read from the log of its latest session, the days to the newest record of
// either; Enter sets the filter of the merged view and l gives it back; the chart spans both
// logs and its Enter highlights in the merged list.
TEST_F(MergedPasses, LinksAndChartOverEveryLog) {
    startScreen(25, 160);  // the domains' column
    addDays();
    viewerState().merged = true;
    key(KEY_UP);  // a.vlg's 2:5020/2
    type("l");
    check([] {
        EXPECT_NE(rowText(0).find(" Links: Merged: 2 logs, by Sent+Received, largest first "),
                  std::string::npos)
            << rowText(0);
        const std::string first = rowText(2);
        EXPECT_EQ(first.find(" 2:5020/1             2    1    1    0:02:00 "), 1u) << first;
        EXPECT_NE(first.find(" 1998-07-05    3 "), std::string::npos) << first;
        EXPECT_NE(first.find(" othernet "), std::string::npos) << first;
        EXPECT_NE(rowText(3).find(" 1998-07-07    1 "), std::string::npos);
        EXPECT_EQ(rowText(3).substr(2, 8), "2:5020/2");
        EXPECT_NE(rowText(4).find(" 1998-07-08    0 "), std::string::npos);
    });
    key(KEY_F3);
    check([] {
        EXPECT_NE(rowText(6).find("2:5020/1@othernet"), std::string::npos) << rowText(6);
        EXPECT_NE(rowText(8).find(" Sessions     : 2 (1 in, 1 out) "), std::string::npos);
    });
    key(KEY_ESC);
    key(KEY_ENTER);  // the sessions of 2:5020/1 in both logs
    check([] {
        EXPECT_TRUE(viewerState().merged);
        EXPECT_NE(rowText(0).find("Merged: 2 logs [2:5020/1]"), std::string::npos);
        EXPECT_EQ(viewerState().merge.recordCount, 2);
        EXPECT_EQ(listSlot(viewerState()).currentIndex, 1);
    });
    type("l");  // back: no filter, 2:5020/2 highlighted again, the table as it was
    check([] {
        EXPECT_NE(rowText(0).find(" Links: Merged: 2 logs, by "), std::string::npos);
        EXPECT_EQ(attrAt(2, 10), 0x70);
        EXPECT_EQ(viewerState().merge.recordCount, 4);
        EXPECT_EQ(listSlot(viewerState()).currentIndex, 2);
    });
    key(KEY_ESC);
    resize(25, 80);
    key(KEY_CTRL_HOME);
    type("c");
    check([] {
        EXPECT_NE(rowText(1).find(" Chart: Merged: 2 logs, sessions by day "), std::string::npos)
            << rowText(1);
        // b.vlg's last session ends the span.
        EXPECT_EQ(rowText(0).substr(0, 41), " 1998-07-08 Wed: 1 sessions (0 in, 1 out)");
    });
    keys({KEY_LEFT, KEY_LEFT, KEY_ENTER});  // the 6th has none: a.vlg's session of the 7th
    check([] {
        EXPECT_TRUE(viewerState().merged);
        EXPECT_EQ(listSlot(viewerState()).currentIndex, 2);
        EXPECT_EQ(openRegionCount(), 1);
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
