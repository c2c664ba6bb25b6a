// The whole viewer on the memory backend: layout, start and end, the command keys,
// file switching, the filter switch, reload and logs that are not what they should be.
#include <sys/stat.h>

#include <cstring>

#include "log/logindex.h"
#include "screen/screen.h"
#include "test_session_support.h"

using namespace scenario;

namespace {

class Session : public Viewer {};

TEST_F(Session, FirstScreenShowsTitleHeaderNewestRecordAndKeyBar) {
    Log log;
    log.nodes(30);
    addFile("velta!12.vlg", &log);  // 12 characters: centred from column 34
    check([] {
        for (int c = 0; c < 80; ++c) ASSERT_EQ(attrAt(0, c), 0x70) << c;
        EXPECT_EQ(textAt(0, 34, 12), "velta!12.vlg");
        EXPECT_EQ(textAt(0, 33, 1), " ");
        EXPECT_EQ(textAt(0, 46, 1), " ");
        // Frame with the header line as its title, 21 lines, bottom border on row 23.
        EXPECT_EQ(charAt(1, 0), 0xC9);
        EXPECT_EQ(textAt(1, 2, 76), HEADER_76);
        EXPECT_EQ(charAt(23, 0), 0xC8);
        // The newest record is highlighted on the last line.
        EXPECT_EQ(viewerState().log.recordCount, 30);
        EXPECT_EQ(highlighted(), 29);
        EXPECT_EQ(viewerState().fileTable.slots[0].topIndex, 9);
        EXPECT_NE(textAt(22, 1, 60).find("2:5020/30 "), std::string::npos);
        EXPECT_EQ(attrAt(22, 1), 0x70);
        EXPECT_EQ(attrAt(21, 1), 0x1B);
        // Key bar: names in 0x07, labels in 0x30, F2 offers all records at start.
        EXPECT_EQ(textAt(24, 0, 16), "F1Help  F2ShwAll");
        EXPECT_EQ(textAt(24, 72, 8), "F10Exit ");
        EXPECT_EQ(attrAt(24, 0), 0x07);
        EXPECT_EQ(attrAt(24, 2), 0x30);
        EXPECT_EQ(textAt(24, 48, 8), "F7SchFwd");
        EXPECT_EQ(openRegionCount(), 1);  // only the saved screen
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, TitleIsCentredOnTheScreen) {
    struct Case {
        const char* name;
        int columns;
        int column;  // columns / 2 - (length + 1) / 2
    };
    for (Case c : {Case{"velta!12.vlg", 80, 34}, Case{"velta!1.vlg", 80, 34}, Case{"abc", 81, 38},
                   Case{"ab", 81, 39}, Case{"a", 80, 39}}) {
        SCOPED_TRACE(c.name);
        startScreen(25, c.columns);
        Log log;
        log.nodes(1);
        addFile(c.name, &log);
        check([&] {
            std::string title = rowText(0);
            EXPECT_EQ(title.find(c.name), static_cast<size_t>(c.column));
            EXPECT_EQ(title.find_first_not_of(' '), static_cast<size_t>(c.column));
        });
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

// What the user had on the screen before the viewer started, in cells of every colour.
Cells paintUsersScreen() {
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            writeCell(r, c,
                      static_cast<uint16_t>(((r * 7 + c) & 0xFF) << 8 | ('a' + (r + c) % 26)));
        }
    }
    return screenCells(25, 80);
}

void expectEverythingGivenBack(const Cells& usersScreen) {
    EXPECT_TRUE(screenCells(25, 80) == usersScreen);
    EXPECT_EQ(openRegionCount(), 0);
    EXPECT_EQ(viewerState().log.logStream, nullptr);
    EXPECT_EQ(viewerState().log.recordIndex, nullptr);
    EXPECT_EQ(viewerState().log.recordCache.storage, nullptr);
    EXPECT_EQ(viewerState().headerLine, nullptr);
}

TEST_F(Session, EndRestoresScreenAndReleasesEverything) {
    Log log;
    log.nodes(3);
    addFile("a.vlg", &log);
    Cells saved = paintUsersScreen();
    keys({KEY_F1, KEY_ESC, KEY_ALT_X});
    EXPECT_EQ(run(), 0);
    expectEverythingGivenBack(saved);
    EXPECT_EQ(getKeyHook, scriptedRead);
}

// The start-up fails late, with the screen saved, the cache allocated and the first log's
// index begun (done by then, or still running on a slowed log): it takes back all it did,
// reading no key.
TEST_F(Session, NoMemoryForTheHeaderLineEndsWithEverythingGivenBack) {
    for (int delayMs : {0, 1}) {
        SCOPED_TRACE(delayMs);
        startScreen(25, 80);
        Log log;
        log.nodes(delayMs > 0 ? 20000 : 3);
        addFile("a.vlg", &log);
        Cells saved = paintUsersScreen();
        setIndexBlockDelay(delayMs);
        refuseHeaderLineMemory(true);
        EXPECT_EQ(run(), EXIT_NO_HEADER_MEMORY);
        EXPECT_FALSE(indexAheadRunning(viewerState().log));
        expectEverythingGivenBack(saved);
    }
}

TEST_F(Session, EveryExitKeyEndsTheSession) {
    for (KeyCode exitKey : {KEY_ESC, KEY_ALT_X, KEY_F10, KEY_LOWER_Q, KEY_UPPER_Q, KEY_CTRL_C}) {
        SCOPED_TRACE(exitKey);
        startScreen(25, 80);
        Log log;
        log.nodes(2);
        addFile("a.vlg", &log);
        key(exitKey);
        EXPECT_EQ(run(), 0);
    }
}

// q, Q and Ctrl+C end the main list only: a pop-up takes them as any other key, the
// search prompt as text (q) or as Esc (Ctrl+C).
TEST_F(Session, QuitKeysEndOnlyTheMainList) {
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    Cells list;
    check([&] { list = screenCells(24, 80); });
    keys({KEY_F3, KEY_LOWER_Q, KEY_F1, KEY_UPPER_Q, KEY_ALT_F3, KEY_CTRL_C, KEY_F7});
    type("q");
    check([] { EXPECT_EQ(textAt(11, 18, 2), "q "); });
    key(KEY_CTRL_C);
    check([&] {
        EXPECT_TRUE(screenCells(24, 80) == list);
        EXPECT_EQ(openRegionCount(), 1);
        EXPECT_STREQ(viewerState().searchText, "");  // aborted: nothing was searched
    });
    key(KEY_CTRL_C);
    EXPECT_EQ(run(), 0);
}

// A keyboard that can't be read any more (the terminal is gone) ends the session instead
// of handing the list failed reads for ever.
TEST_F(Session, KeyboardThatIsGoneEndsTheSession) {
    platform::memoryInit(25, 80, true);
    Log log;
    log.nodes(5);
    addFile("a.vlg", &log);
    platform::memoryPushKey(static_cast<uint16_t>(KEY_F3));
    platform::memoryPushKey(static_cast<uint16_t>(KEY_F7));
    EXPECT_EQ(runViewer(table), 0);
    EXPECT_EQ(openRegionCount(), 0);
}

TEST_F(Session, KeysOutsideTheTableLeaveTheListAsItWas) {
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    Cells first;
    check([&] { first = screenCells(24, 80); });
    // Ctrl+F1, F4, a letter, Alt+1 with one file, Shift+Right.
    keys({KEY_CTRL_F1, KEY_F4, 0x1E61, KEY_ALT_1, KEY_SHIFT_RIGHT});
    check([&] {
        EXPECT_TRUE(screenCells(24, 80) == first);
        EXPECT_EQ(highlighted(), 29);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// ---- screen sizes ---------------------------------------------------------------------

struct SizeCase {
    int rows;
    int columns;
};

class ScreenSizes : public Viewer, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScreenSizes, RunsAndGivesTheScreenBack) {
    SizeCase size = GetParam();
    startScreen(size.rows, size.columns);
    Log log;
    log.nodes(50);
    // Wider than most of the screens here: the title shows its last part.
    std::string name = "a-very-long-directory-name-for-the-logs-of-this-mailer-node.vlg";
    std::filesystem::create_directories("d");
    addFile("d/" + name, nullptr);
    writeFile("d/" + name, log.bytes);
    Cells before = screenCells(size.rows, size.columns);
    check([&] {
        int c = size.columns;
        std::string title = rowText(0);
        std::string full = "d/" + name;
        if (size.rows == 1) return;  // the key bar takes the only row
        if (static_cast<int>(full.size()) > c) {
            EXPECT_EQ(title, full.substr(full.size() - c));
        } else {
            EXPECT_NE(title.find(full), std::string::npos);
        }
        if (size.rows >= 5 && c >= 80) {
            std::string header = rowText(1).substr(2, c - 4);
            EXPECT_EQ(header, headerLineOf(c));
        }
    });
    keys({KEY_PAGE_UP, KEY_CTRL_HOME, KEY_F3, KEY_ESC, KEY_F1, KEY_ESC, KEY_F7});
    type("out");
    keys({KEY_ENTER, KEY_ALT_F3, KEY_ESC, KEY_SHIFT_F7, KEY_F2, KEY_ESC});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(screenCells(size.rows, size.columns) == before);
    EXPECT_EQ(openRegionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSizes,
                         ::testing::Values(SizeCase{25, 80}, SizeCase{43, 132}, SizeCase{24, 40},
                                           SizeCase{5, 20}, SizeCase{3, 10}, SizeCase{1, 1},
                                           SizeCase{255, 255}),
                         [](const auto& info) {
                             return std::to_string(info.param.rows) + "x" +
                                    std::to_string(info.param.columns);
                         });

// From 100 columns on, the names of the wide columns stand in the 52 more.
TEST_F(Session, HeaderLineOf132ColumnsHas52MoreLines) {
    startScreen(43, 132);
    Log log;
    log.nodes(5);
    addFile("a.vlg", &log);
    check([] {
        EXPECT_EQ(textAt(1, 2, 128), headerLineOf(132));
        EXPECT_EQ(charAt(1, 130), 0xCD);  // the frame's own edge goes on to the corner
        EXPECT_EQ(charAt(1, 131), 0xBB);
        EXPECT_EQ(textAt(42, 117, 7), "F10Exit");  // 13-column slots
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// ---- files ----------------------------------------------------------------------------

// File k holds 5 + 2k sessions, so recordCount tells which file is shown; appending a
// record before the key shows whether the key reloaded it.
struct SwitchCase {
    const char* what;
    int files;
    std::vector<KeyCode> before;  // keys to get to the starting file
    KeyCode key;
    int shown;    // the current file afterwards
    bool reload;  // the file was (re)opened
};

class FileSwitching : public Viewer, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FileSwitching, ShowsTheRightFile) {
    const SwitchCase& c = GetParam();
    std::vector<std::string> names;
    for (int k = 0; k < c.files; ++k) {
        Log log;
        log.nodes(5 + 2 * k);
        names.push_back("f" + std::to_string(k) + ".vlg");
        addFile(names.back(), &log);
    }
    for (KeyCode k : c.before) key(k);
    int start = -1;
    check([&] {
        start = viewerState().currentFile;
        Log more;
        more.nodes(3, 100);
        writeFile(names[viewerState().currentFile], more.bytes, true);
        for (int k = 0; k < c.files; ++k) {
            if (k != viewerState().currentFile) writeFile(names[k], more.bytes, true);
        }
    });
    key(c.key);
    check([&] {
        EXPECT_EQ(viewerState().currentFile, c.shown);
        int expected = 5 + 2 * c.shown + (c.reload ? 3 : 0);
        if (!c.reload) {
            ASSERT_EQ(c.shown, start);
        }
        EXPECT_EQ(viewerState().log.recordCount, expected);
        EXPECT_NE(rowText(0).find(names[c.shown]), std::string::npos);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FileSwitching,
    ::testing::Values(SwitchCase{"OneF6", 1, {}, KEY_F6, 0, false},
                      SwitchCase{"OneAltF6", 1, {}, KEY_ALT_F6, 0, false},
                      SwitchCase{"OneLeft", 1, {}, KEY_LEFT, 0, false},
                      SwitchCase{"OneRight", 1, {}, KEY_RIGHT, 0, false},
                      SwitchCase{"OneAlt1", 1, {}, KEY_ALT_1, 0, false},
                      SwitchCase{"OneAlt2", 1, {}, KEY_ALT_2, 0, false},
                      SwitchCase{"OneF9Reloads", 1, {}, KEY_F9, 0, true},
                      SwitchCase{"ThirdF6GoesToFirst", 3, {KEY_ALT_3}, KEY_F6, 0, true},
                      SwitchCase{"ThirdRightGoesToFirst", 3, {KEY_ALT_3}, KEY_RIGHT, 0, true},
                      SwitchCase{"FirstF6GoesToSecond", 3, {}, KEY_F6, 1, true},
                      SwitchCase{"FirstAltF6GoesToThird", 3, {}, KEY_ALT_F6, 2, true},
                      SwitchCase{"FirstLeftGoesToThird", 3, {}, KEY_LEFT, 2, true},
                      SwitchCase{"SecondAltF6GoesToFirst", 3, {KEY_F6}, KEY_ALT_F6, 0, true},
                      SwitchCase{"SecondAlt2Reloads", 3, {KEY_ALT_2}, KEY_ALT_2, 1, true},
                      SwitchCase{"SecondAlt4DoesNothing", 3, {KEY_ALT_2}, KEY_ALT_4, 1, false},
                      SwitchCase{"Alt3ShowsThird", 3, {}, KEY_ALT_3, 2, true},
                      SwitchCase{"TenFilesAlt9", 10, {}, KEY_ALT_9, 8, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Session, EachFileKeepsItsPositionAcrossSwitches) {
    Log a, b;
    a.nodes(40);
    b.nodes(10);
    addFile("a.vlg", &a);
    addFile("b.vlg", &b);
    keys({KEY_UP, KEY_UP, KEY_PAGE_UP, KEY_F6});
    check([] {
        EXPECT_EQ(highlighted(), 9);  // b opens on its newest record
        EXPECT_EQ(viewerState().fileTable.slots[0].currentIndex, 19);
    });
    keys({KEY_UP, KEY_F6});
    check([] {
        EXPECT_EQ(viewerState().currentFile, 0);
        EXPECT_EQ(highlighted(), 19);
        EXPECT_EQ(attrAt(listRow(19), 1), 0x70);
    });
    key(KEY_F6);
    check([] { EXPECT_EQ(highlighted(), 8); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, ReloadShowsNewRecordsAndKeepsTheNumericPosition) {
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    key(KEY_UP);
    check([] {
        Log more;
        more.nodes(5, 200);
        writeFile("a.vlg", more.bytes, true);
    });
    key(KEY_F9);
    check([] {
        EXPECT_EQ(viewerState().log.recordCount, 35);
        EXPECT_EQ(highlighted(), 28);
        EXPECT_NE(textAt(listRow(28), 1, 70).find("2:5020/29 "), std::string::npos);
    });
    key(KEY_CTRL_END);
    check([] { EXPECT_NE(textAt(22, 1, 70).find("2:5020/204 "), std::string::npos); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// Esc while a log is read stops the scan: the list shows what was indexed, with a message
// over it, and a key typed before the Esc reaches the list once the message is gone. At
// start-up the first log is indexed ahead, while the session starts; on F9 as the keys
// are read.
TEST_F(Session, EscDuringTheScanStopsItAndKeysTypedBeforeReachTheList) {
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at start-up" : "on F9");
        startScreen(25, 80);
        Log log;
        log.nodes(20000);
        addFile("a.vlg", &log);
        // The keys are looked at after every small block of a slowed scan.
        if (atStart) {
            setIndexBlockDelay(1);
            platform::memoryPushKey(KEY_UP);
            platform::memoryPushKey(KEY_ESC);
        } else {
            check([] { setIndexBlockDelay(1); });
            key(KEY_F9);
            pendingKey(KEY_UP);
            pendingKey(KEY_ESC);
        }
        check([] {
            EXPECT_EQ(textAt(11, 31, 18), " Indexing stopped ");
            EXPECT_GT(viewerState().log.recordCount, 0);
            EXPECT_LT(viewerState().log.recordCount, 20000);
        });
        key(KEY_ENTER);  // closes the message
        check([] { EXPECT_EQ(highlighted(), viewerState().log.recordCount - 2); });
        key(KEY_F10);
        EXPECT_EQ(run(), 0);
    }
}

// The keyboard gone while a log is read: the scan stops and the session ends.
TEST_F(Session, KeyboardThatIsGoneDuringTheScanEndsTheSession) {
    platform::memoryInit(25, 80, true);
    Log log;
    log.nodes(2000);
    addFile("a.vlg", &log);
    setIndexBlockDelay(1);
    EXPECT_EQ(runViewer(table), 0);
    EXPECT_EQ(openRegionCount(), 0);
}

TEST_F(Session, ShrinkingLogIsShownWithoutReadingPastItsEnd) {
    Log log;
    log.nodes(3000);
    addFile("a.vlg", &log);
    check([] { ASSERT_EQ(truncate("a.vlg", 61 * 100), 0); });
    // Far-away pages refill the cache from records that are gone.
    keys({KEY_CTRL_HOME, KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_CTRL_END, KEY_PAGE_UP, KEY_F3, KEY_ESC,
          KEY_ALT_F7});
    type("5020/9999");  // read back through the records that are gone
    key(KEY_ENTER);
    check([] { EXPECT_EQ(textAt(11, 31, 19), " String not found! "); });
    key(KEY_ESC);
    key(KEY_F9);
    check([] {
        EXPECT_EQ(viewerState().log.recordCount, 100);
        EXPECT_EQ(highlighted(), 99);  // the old index is clamped to the new last record
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// A log that can't be read says so once, over its empty list, the first time it is shown
// (the key that closes the message goes no further); an empty log says nothing.
TEST_F(Session, LogsThatCannotBeShownGiveAnEmptyListWithEveryCommand) {
    std::filesystem::create_directory("dir.vlg");
    addFile("missing.vlg");
    addFile("dir.vlg");
    writeFile("empty.vlg", "");
    addFile("empty.vlg");
    for (int k = 0; k < 3; ++k) {
        auto emptyList = [k] {
            EXPECT_EQ(viewerState().currentFile, k);
            EXPECT_EQ(viewerState().log.recordCount, 0);
            EXPECT_NE(rowText(0).find(viewerState().fileTable.slots[k].name), std::string::npos);
            for (int r = 2; r <= 22; ++r) ASSERT_EQ(textAt(r, 1, 78), std::string(78, ' ')) << r;
            EXPECT_EQ(attrAt(2, 1), 0x70);  // the highlight stands on line 0
        };
        if (k < 2) {
            const std::string message =
                std::string(" Can't read ") + (k == 0 ? "missing.vlg" : "dir.vlg") + " ";
            check([message] {
                int column = 30 + 1;
                EXPECT_EQ(textAt(11, column, static_cast<int>(message.size())), message);
                EXPECT_EQ(attrAt(11, column), 0x4E);
            });
            key(KEY_ESC);
            pendingKey(KEY_F3, emptyList);
        } else {
            check(emptyList);
            key(KEY_F3);
        }
        keys({KEY_TAB, KEY_F7});
        type("x");
        key(KEY_ENTER);
        check([] { EXPECT_EQ(textAt(11, 31, 19), " String not found! "); });
        keys({KEY_ESC, KEY_F2, KEY_F2, KEY_F9, KEY_DOWN, KEY_PAGE_DOWN, KEY_F6});
    }
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(viewerState().log.rememberedOffset, NO_REMEMBERED_OFFSET);
}

// The message names the log as the file list does; it comes again only once the log was
// read in between.
TEST_F(Session, AnUnreadableLogSaysSoOnceUntilItIsReadAgain) {
    const std::string name =
        "logs/" + std::string(60, 'a') + "/" + std::string(60, 'd') + "/velta.vlg";
    addFile(name);
    Log log;
    log.nodes(3);
    addFile("b.vlg", &log);
    auto says = [] {
        check([] { EXPECT_EQ(textAt(11, 31, 31), " Can't read logs/.../velta.vlg "); });
    };
    auto saysNothing = [] {
        return [] { EXPECT_EQ(rowText(11).find("Can't read"), std::string::npos); };
    };
    says();
    key(KEY_ESC);
    pendingKey(KEY_F9, saysNothing());
    keys({KEY_F2, KEY_F6, KEY_F6});
    check(saysNothing());
    key(KEY_F6);
    check([&] {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        writeFile(name, log.bytes);
    });
    key(KEY_F6);  // a, read now
    check([&] {
        EXPECT_EQ(viewerState().log.recordCount, 3);
        std::filesystem::remove(name);
    });
    key(KEY_F9);
    says();
    key(KEY_ESC);
    pendingKey(KEY_F10);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, GarbageLogShowsWhateverItDecodesTo) {
    std::string bytes;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        bytes.push_back(static_cast<char>(x >> 23));
    }
    writeFile("junk.vlg", bytes);
    addFile("junk.vlg");
    keys({KEY_F2, KEY_CTRL_HOME, KEY_PAGE_DOWN, KEY_CTRL_END, KEY_PAGE_UP, KEY_ALT_F7});
    type("zz");  // no list line holds a z
    key(KEY_ENTER);
    check([] { EXPECT_EQ(textAt(11, 31, 19), " String not found! "); });
    key(KEY_ESC);
    check([] { EXPECT_GT(viewerState().log.recordCount, 0); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// ---- filter -----------------------------------------------------------------------------

// Sessions A (node 1), B (node 2), C (node 3) with other records around them.
Log mixedLog() {
    Log log;
    log.event(0, 10).node(1).event(1, 20).headerOnly(7).node(2).version(3).event(2).node(3).event(
        4);
    return log;
}

TEST_F(Session, FilterSwitchBothWaysKeepsTheSession) {
    Log log = mixedLog();
    addFile("a.vlg", &log);
    check([] {
        EXPECT_EQ(viewerState().log.recordCount, 3);
        EXPECT_EQ(textAt(24, 10, 6), "ShwAll");
    });
    keys({KEY_UP, KEY_F2});  // B highlighted, then all records
    check([] {
        EXPECT_TRUE(viewerState().log.showAll);
        EXPECT_EQ(viewerState().log.recordCount, 9);
        // The first record behind A: the Dial event, which stands before B.
        EXPECT_EQ(highlighted(), 2);
        EXPECT_NE(textAt(listRow(2), 1, 78).find("Dial"), std::string::npos);
        EXPECT_EQ(textAt(24, 10, 6), "Filter");
    });
    keys({KEY_DOWN, KEY_DOWN, KEY_F2});  // B again, then sessions only
    check([] {
        EXPECT_FALSE(viewerState().log.showAll);
        EXPECT_EQ(viewerState().log.recordCount, 3);
        EXPECT_EQ(highlighted(), 1);
        EXPECT_NE(textAt(listRow(1), 1, 78).find("2:5020/2 "), std::string::npos);
        EXPECT_EQ(attrAt(listRow(1), 1), 0x70);
        EXPECT_EQ(textAt(24, 10, 6), "ShwAll");
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, FilterAppliesToEveryFile) {
    Log log = mixedLog();
    addFile("a.vlg", &log);
    addFile("b.vlg", &log);
    keys({KEY_F2, KEY_F6});
    check([] {
        EXPECT_EQ(viewerState().currentFile, 1);
        EXPECT_EQ(viewerState().log.recordCount, 9);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, FilterSwitchOnALogThatIsGoneRemembersNothingForTheNextFile) {
    Log log = mixedLog();
    addFile("a.vlg", &log);
    addFile("b.vlg", &log);
    keys({KEY_UP});
    check([] { std::filesystem::remove("a.vlg"); });
    keys({KEY_F2});
    check([] {
        EXPECT_EQ(textAt(11, 31, 18), " Can't read a.vlg ");
        EXPECT_EQ(viewerState().log.recordCount, 0);
        EXPECT_EQ(viewerState().log.rememberedOffset, NO_REMEMBERED_OFFSET);
    });
    key(KEY_ESC);
    pendingKey(KEY_F6);  // b opens on its newest record, not on a's remembered one
    check([] { EXPECT_EQ(highlighted(), viewerState().log.recordCount - 1); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// ---- windows and the key bar ----------------------------------------------------------

TEST_F(Session, DetailsAndHelpKeysOpenTheirWindowsAndCloseThemWithAnyKey) {
    struct Case {
        const char* what;
        std::function<void()> open;
        int row, column;
        std::string text;
    };
    const std::string session = "Session  type:       EMSI     ";
    std::vector<Case> cases = {
        {"Tab", [] { key(KEY_TAB); }, 9, 26, session},
        {"Enter", [] { key(KEY_ENTER); }, 9, 26, session},
        {"F3", [] { key(KEY_F3); }, 9, 26, session},
        {"click on the highlighted line", [] { click(22, 10); }, 9, 26, session},
        {"click on the key bar's F3", [] { click(24, 19); }, 9, 26, session},
        {"F1", [] { key(KEY_F1); }, 12, 21, "     \x82\xE1\xA5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startScreen(25, 80);
        Log log;
        log.nodes(30);
        addFile("a.vlg", &log);
        Cells list;
        check([&] { list = screenCells(24, 80); });
        c.open();
        check([&] {
            EXPECT_EQ(textAt(c.row, c.column, static_cast<int>(c.text.size())), c.text);
            EXPECT_EQ(attrAt(c.row, c.column), 0x31);
        });
        key(0x1E61);  // any key closes it
        check([&] {
            EXPECT_TRUE(screenCells(24, 80) == list);
            EXPECT_EQ(highlighted(), 29);
        });
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

TEST_F(Session, ClickOnAnotherLineMovesTheHighlightOnly) {
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    click(12, 10);
    check([] {
        EXPECT_EQ(highlighted(), 19);
        EXPECT_EQ(openRegionCount(), 1);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, KeyBarFollowsShiftCtrlAndAlt) {
    Log log;
    log.nodes(3);
    addFile("a.vlg", &log);
    shiftState(platform::SHIFT_ALT);
    check([] {
        EXPECT_EQ(textAt(24, 16, 8), "F3Select");
        EXPECT_EQ(textAt(24, 40, 16), "F6Prev  F7SchBck");
        EXPECT_EQ(textAt(24, 2, 6), "      ");
    });
    key(KEY_DOWN);
    shiftState(platform::SHIFT_RIGHT);
    check([] {
        EXPECT_EQ(textAt(24, 48, 8), "F7RepSch");
        EXPECT_EQ(textAt(24, 16, 8), "F3      ");
    });
    key(KEY_DOWN);
    shiftState(platform::SHIFT_CTRL);
    check(
        [] { EXPECT_EQ(textAt(24, 0, 80).find_first_not_of(" F0123456789"), std::string::npos); });
    key(KEY_DOWN);
    shiftState(0);
    check([] { EXPECT_EQ(textAt(24, 0, 16), "F1Help  F2ShwAll"); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Session, ClickOnTheKeyBarRunsItsKey) {
    Log log;
    log.nodes(3);
    addFile("a.vlg", &log);
    addFile("b.vlg", &log);
    click(24, 44);  // F6 Next
    check([] { EXPECT_EQ(viewerState().currentFile, 1); });
    click(24, 77);  // F10 Exit
    EXPECT_EQ(run(), 0);
}

}  // namespace
