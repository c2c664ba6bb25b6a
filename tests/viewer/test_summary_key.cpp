// The summary key in the main list: the window of the highlighted session's address, of the
// whole log on other records and on an empty list, on a full and on a small screen, and a
// summing that a key interrupts.
#include "log/mappedblock.h"
#include "test_session_support.h"

using namespace scenario;

namespace {

constexpr KeyCode KEY_S = 0x1F73;
constexpr KeyCode KEY_SHIFTED_S = 0x1F53;

// 0 Out 2:5020/1, 1 In 2:5020/2, 2 Dial, 3 In 2:5020/1, 4 Out 2:5020/1.5 (a point: another
// address).
Log fiveRecords() {
    Log log;
    Session s;
    s.filesSent = 1000;
    s.duration = 100;
    log.session(s);
    Session other;
    other.type = 5;
    other.node = 2;
    other.netmailReceived = 77;
    log.session(other);
    log.event(1, 30);
    s.type = 5;
    s.filesReceived = 4000000000u;
    s.filesSent = 4000000000u;
    log.session(s);
    Session point;
    point.point = 5;
    log.session(point);
    return log;
}

class SummaryKey : public Viewer {
  protected:
    // The screen as it was before the window, to compare with after it closed.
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

TEST_F(SummaryKey, NodeWindowOverTheListAt80x25) {
    Log log = fiveRecords();
    addFile("a.vlg", &log);
    keys({KEY_CTRL_HOME});
    remember();
    key(KEY_S);
    check([] {
        // 12 lines: the box on rows 5 to 18, columns 12 to 67, in 0x31.
        EXPECT_EQ(charAt(5, 12), 0xC9);
        EXPECT_EQ(charAt(18, 67), 0xBC);
        EXPECT_EQ(attrAt(10, 40), 0x31);
        EXPECT_EQ(textAt(6, 32, 16), "2:5020/1@fidonet");
        EXPECT_EQ(textAt(8, 13, 34), " Sessions     : 2 (1 in, 1 out)   ");
        EXPECT_EQ(textAt(9, 13, 26), " Session time : 00:03:20  ");
        EXPECT_EQ(textAt(15, 13, 54), " Total            4 000 001 000         4 000 000 000 ");
        EXPECT_EQ(textAt(16, 13, 36), " First session: 1998-07-04 00:00:00 ");
        EXPECT_EQ(textAt(17, 13, 36), " Last session : 1998-07-04 00:03:00 ");
    });
    key(KEY_ESC);  // closes the window and does nothing else
    expectRestored();
    check([] { EXPECT_EQ(highlighted(), 0); });
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(SummaryKey, WholeLogOnOtherRecordsAndOnAnEmptyList) {
    Log log = fiveRecords();
    addFile("a.vlg", &log);
    Log events;
    events.event(1, 5).event(1, 6).event(0, 7);
    addFile("b.vlg", &events);
    keys({KEY_F2, KEY_CTRL_HOME, KEY_DOWN, KEY_DOWN});  // all records: the Dial record
    remember();
    key(KEY_SHIFTED_S);
    check([] {
        // 15 lines: rows 4 to 20.
        EXPECT_EQ(charAt(4, 12), 0xC9);
        EXPECT_EQ(charAt(20, 67), 0xBC);
        EXPECT_EQ(textAt(5, 13, 54), std::string(22, ' ') + "Whole log" + std::string(23, ' '));
        EXPECT_EQ(textAt(7, 13, 34), " Sessions     : 4 (2 in, 2 out)   ");
        EXPECT_EQ(textAt(8, 13, 20), " Addresses    : 3   ");
        EXPECT_EQ(textAt(17, 14, 49), "Answ          0  Dial          1  Term          0");
    });
    key(KEY_ESC);
    expectRestored();
    // Sessions only, in a log without any: the list is empty, the log is not.
    keys({KEY_F2, KEY_F6});
    check([] { EXPECT_EQ(viewerState().log.recordCount, 0); });
    key(KEY_S);
    check([] {
        EXPECT_EQ(textAt(5, 35, 9), "Whole log");
        EXPECT_EQ(textAt(7, 13, 34), " Sessions     : 0 (0 in, 0 out)   ");
        EXPECT_EQ(textAt(17, 14, 49), "Answ          1  Dial          2  Term          0");
    });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// On a small screen the window is placed like the other pop-ups: 17 rows move it up by 4,
// 40 columns start it at the left edge and cut it at the right; the rest stays alone.
TEST_F(SummaryKey, SmallScreenClipsTheWindow) {
    startScreen(17, 40);
    Log log = fiveRecords();
    addFile("a.vlg", &log);
    keys({KEY_CTRL_HOME});
    remember();
    key(KEY_S);
    check([this] {
        EXPECT_EQ(charAt(1, 0), 0xC9);
        EXPECT_EQ(charAt(1, 39), 0xBB);
        EXPECT_EQ(charAt(14, 0), 0xC8);
        EXPECT_EQ(charAt(14, 39), 0xBC);
        EXPECT_EQ(textAt(4, 1, 26), " Sessions     : 2 (1 in, 1");
        for (int r : {0, 15, 16}) {
            for (int c = 0; c < 40; ++c) {
                ASSERT_EQ(charAt(r, c), before.cells[r * 40 + c] & 0xFF) << r << ", " << c;
            }
        }
    });
    key(KEY_ESC);
    expectRestored();
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// Out of memory for the summing: the message, and the list as it was; with memory again,
// the summary.
TEST_F(SummaryKey, NoMemoryForTheSummingIsSaid) {
    Log log = fiveRecords();
    addFile("a.vlg", &log);
    keys({KEY_F2, KEY_CTRL_HOME, KEY_DOWN, KEY_DOWN});  // the Dial record: the whole log
    remember();
    check([] { refuseBlocksPast(0); });
    key(KEY_S);
    check([] {
        EXPECT_EQ(textAt(11, 31, 19), " Not enough memory ");
        EXPECT_EQ(attrAt(11, 31), 0x4E);
        refuseBlocksPast(NO_BLOCK_LIMIT);
    });
    key(KEY_ESC);  // closes the message
    expectRestored();
    check([] { EXPECT_EQ(highlighted(), 2); });
    key(KEY_S);
    check([] { EXPECT_EQ(textAt(8, 13, 20), " Addresses    : 3   "); });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

// One chunk of the log, summed on the main thread between key polls, and several, summed
// on the worker threads while the main thread polls.
class Interrupted : public SummaryKey, public ::testing::WithParamInterface<int> {};

TEST_P(Interrupted, AKeyAbortsTheSummingAndIsNotActedUpon) {
    Log log;
    log.nodes(GetParam());
    addFile("a.vlg", &log);
    key(KEY_S);
    // F10 would end the viewer: it is waiting when the summing starts.
    pendingKey(KEY_F10, [] {
        EXPECT_EQ(textAt(11, 31, 12), " Summing... ");
        EXPECT_EQ(attrAt(11, 31), 0xF0);
    });
    check([] {
        EXPECT_EQ(textAt(11, 31, 17), " Summary aborted ");
        EXPECT_EQ(attrAt(11, 31), 0x4E);
    });
    key(KEY_ESC);  // closes the message
    check([=] {
        EXPECT_EQ(highlighted(), GetParam() - 1);
        EXPECT_EQ(openRegionCount(), 1);
    });
    // Without a key waiting, the summing runs to its end.
    key(KEY_S);
    check([] { EXPECT_EQ(textAt(8, 13, 20), " Sessions     : 1 (0"); });
    key(KEY_ESC);
    key(KEY_F10);
    EXPECT_EQ(run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, Interrupted, ::testing::Values(100, 40000));

}  // namespace
