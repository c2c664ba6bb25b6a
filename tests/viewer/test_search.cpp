// Search through the prompt, over the list lines as shown: found, not found, repeat,
// Esc in the prompt, nothing to search, an interrupted search, an empty list.
#include <functional>
#include <string>
#include <vector>

#include "test_session_support.h"

using namespace scenario;

namespace {

// 0 In n1, 1 Out n2, 2 In n3, 3 In n4 sent 17, 4 In n5 sent 117, 5 Out n6, 6 In n7.
Log sevenSessions() {
    Log log;
    for (int i = 0; i < 7; ++i) {
        Session s;
        s.node = static_cast<uint16_t>(i + 1);
        // Type 6 is shown as Out and type 5 as In, so the two Out records stand at indices 1 and
        // 5.
        s.type = (i == 1 || i == 5) ? 6 : 5;
        if (i == 3) s.filesSent = 17;
        if (i == 4) s.filesSent = 117;
        log.session(s);
    }
    return log;
}

// Calls such as key(), type() and check() only queue steps; run() starts the viewer and plays them
// in order. A check therefore sees the screen as the keys queued before it left it. Tests that
// need another log call startScreen() before adding their own a.vlg.
class Search : public Viewer {
  protected:
    void SetUp() override {
        Viewer::SetUp();
        Log log = sevenSessions();
        addFile("a.vlg", &log);
    }
    void search(KeyCode direction, const std::string& text) {
        key(direction);
        type(text);
        key(KEY_ENTER);
    }
    // The text starts one column right of the given one. The lambda copies its captures because it
    // runs inside run(), when these parameters are gone. The closing Esc is used up by the
    // message, so a test still needs another Esc to end the viewer.
    void expectMessage(int column, const std::string& text) {
        check([=] {
            EXPECT_EQ(textAt(11, column + 1, static_cast<int>(text.size())), text);
            EXPECT_EQ(attrAt(11, column + 1), 0x4E);
        });
        key(KEY_ESC);
    }
    // Compares both the viewer's index and the colour of the line on screen, so a highlight that
    // moved without being redrawn fails too.
    void expectHighlight(int index) {
        check([=] {
            EXPECT_EQ(highlighted(), index);
            EXPECT_EQ(attrAt(listRow(index), 1), 0x70);
        });
    }
};

struct FindCase {
    const char* what;
    // Empty leaves the highlight on the newest record, index 6.
    std::vector<KeyCode> before;
    KeyCode direction;
    std::string text;
    int found;  // -1: not found, the highlight stays where it was
};

class Finding : public Search, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Finding, MovesTheHighlightOrSaysNotFound) {
    const FindCase& c = GetParam();
    for (KeyCode k : c.before) key(k);
    // Filled in only during run(), hence the captures by reference; the branch below can't depend
    // on it and goes by the expected result instead.
    int start = -1;
    check([&] { start = highlighted(); });
    search(c.direction, c.text);
    if (c.found < 0) {
        expectMessage(30, " String not found! ");
        check([&] { EXPECT_EQ(highlighted(), start); });
    } else {
        expectHighlight(c.found);
    }
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// A search starts beside the highlighted record and doesn't wrap round. Backward from 6, "17"
// meets the 117 of record 4 first, while " 17" passes it, as a 1 stands before its 17, and stops
// at record 3. Forward from 0, "in  " is cut to "in", skips the Out at 1 and finds 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Finding,
    ::testing::Values(
        // Both sides are lower-cased: OUT finds the label "Out ".
        FindCase{"CapitalsFindTheOutLabel", {}, KEY_ALT_F7, "OUT", 5},
        FindCase{"MixedCase", {}, KEY_ALT_F7, "oUt", 5},
        FindCase{"BackwardFindsTheNearest", {}, KEY_ALT_F7, "17", 4},
        FindCase{"LeadingBlanksStayPartOfTheText", {}, KEY_ALT_F7, " 17", 3},
        FindCase{"TrailingBlanksAreCut", {KEY_CTRL_HOME}, KEY_F7, "in  ", 2},
        FindCase{"TheHighlightedRecordIsNotSearched", {KEY_CTRL_HOME}, KEY_F7, "5020/1 ", -1},
        FindCase{"ForwardFromTheLast", {}, KEY_F7, "in", -1},
        FindCase{"BackwardFromTheFirst", {KEY_CTRL_HOME}, KEY_ALT_F7, "in", -1},
        FindCase{"AddressColumn", {KEY_CTRL_HOME}, KEY_F7, "2:5020/6", 5},
        FindCase{"NotThere", {}, KEY_ALT_F7, "nothing", -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Search, PromptStandsWhereItShould) {
    key(KEY_F7);
    check([] {
        EXPECT_EQ(charAt(10, 4), 0xC9);
        EXPECT_EQ(charAt(12, 74), 0xBC);
        // The label takes columns 5 to 16; the input field is the 55 columns from 18 to 72, with
        // one column of the window's colour on either side.
        EXPECT_EQ(textAt(11, 5, 12), " Search fwd:");
        EXPECT_EQ(attrAt(11, 17), 0x31);
        EXPECT_EQ(attrAt(11, 18), 0x07);
        EXPECT_EQ(attrAt(11, 72), 0x07);
        EXPECT_EQ(attrAt(11, 73), 0x31);
        EXPECT_EQ(textAt(11, 18, 55), std::string(55, ' '));
    });
    key(KEY_ESC);
    key(KEY_ALT_F7);
    check([] { EXPECT_EQ(textAt(11, 5, 12), " Search bck:"); });
    key(KEY_ESC);
    // The Esc before this closes the second prompt; this one ends the viewer.
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Search, RepeatBeforeAnySearchSaysNothingToSearch) {
    key(KEY_SHIFT_F7);
    expectMessage(20, " Nothing to search! ");
    // A text of blanks alone starts no search and stores nothing.
    search(KEY_F7, "   ");
    check([] { EXPECT_EQ(viewerState().searchText[0], '\0'); });
    // The blank search left no message open, otherwise this key would merely close it.
    key(KEY_SHIFT_F7);
    expectMessage(20, " Nothing to search! ");
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Search, RepeatGoesOnInTheLastDirection) {
    search(KEY_ALT_F7, "In");
    expectHighlight(4);
    check([] {
        EXPECT_STREQ(viewerState().searchText, "in");
        EXPECT_EQ(viewerState().searchDirection, -1);
    });
    key(KEY_SHIFT_F7);
    expectHighlight(3);
    key(KEY_SHIFT_F7);
    expectHighlight(2);
    // A new search replaces both text and direction: forward from 2 it finds 3, and the repeat
    // goes on to 4.
    search(KEY_F7, "5020/");
    expectHighlight(3);
    key(KEY_SHIFT_F7);
    expectHighlight(4);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Search, EscInThePromptKeepsThePreviousText) {
    search(KEY_ALT_F7, "out");
    expectHighlight(5);
    key(KEY_F7);
    type("in");
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(highlighted(), 5);
        EXPECT_STREQ(viewerState().searchText, "out");
        EXPECT_EQ(openRegionCount(), 1);
    });
    // Goes backward from 5 for "out" and reaches 1. Had the abandoned prompt's text and direction
    // been taken over, this would land on record 6.
    key(KEY_SHIFT_F7);
    expectHighlight(1);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Search, RepeatAfterASwitchSearchesTheOtherFile) {
    Log other;
    other.nodes(5, 40);
    addFile("b.vlg", &other);
    search(KEY_ALT_F7, "5020/2 ");
    expectHighlight(1);
    // Ctrl+Home is needed because b.vlg opens on its newest record, index 4, and node 43 stands
    // before it at index 3.
    keys({KEY_F6, KEY_CTRL_HOME, KEY_F7});
    type("5020/43");
    key(KEY_ENTER);
    expectHighlight(3);
    keys({KEY_F6, KEY_SHIFT_F7});  // back in a.vlg, at record 1
    expectMessage(30, " String not found! ");
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Search, FoundRecordIsScrolledIntoView) {
    startScreen(25, 80);
    Log log;
    log.nodes(6);
    Session s;
    s.node = 7;
    s.filesSent = 98765;
    // 500 records in all, with the wanted one at index 6. The list opens on the last 21, from
    // index 479, so the match is far outside the view.
    log.session(s).nodes(493, 8);
    addFile("a.vlg", &log);
    search(KEY_ALT_F7, "98765");
    check([] {
        EXPECT_EQ(highlighted(), 6);
        // The found record becomes the top line of the list, which is screen row 2.
        EXPECT_EQ(viewerState().fileTable.slots[0].topIndex, 6);
        EXPECT_NE(textAt(2, 1, 78).find("2:5020/7 "), std::string::npos);
        EXPECT_EQ(attrAt(2, 1), 0x70);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// One chunk of records, searched on the main thread between key polls, and several,
// searched on the worker threads while the main thread polls.
class Interrupting : public Search, public ::testing::WithParamInterface<int> {};

TEST_P(Interrupting, AKeyInterruptsALongSearchAndIsNotActedUpon) {
    const int others = GetParam();
    startScreen(25, 80);
    Log log;
    // The only Out record is the first one, so a backward search from the last has to pass all the
    // others.
    log.node(1, 6);
    for (int i = 0; i < others; ++i) log.node(static_cast<uint16_t>(i + 2), 5);
    addFile("a.vlg", &log);
    key(KEY_ALT_F7);
    type("out");
    key(KEY_ENTER);
    // F10 would end the viewer: it is waiting when the search starts.
    pendingKey(KEY_F10, [] {
        EXPECT_EQ(textAt(11, 31, 14), " Searching... ");
        EXPECT_EQ(attrAt(11, 31), 0xF0);
    });
    expectMessage(30, " Search aborted ");
    check([=] {
        // The highlight is still on the last record, and the viewer is still running although F10
        // was pressed.
        EXPECT_EQ(highlighted(), others);
        EXPECT_EQ(openRegionCount(), 1);
    });
    // Without a key waiting, the same search runs to its end.
    key(KEY_SHIFT_F7);
    expectHighlight(0);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// With the Out record these make 3001 and 20001 list records; at 8192 a chunk that is one chunk
// and three.
INSTANTIATE_TEST_SUITE_P(Chunks, Interrupting, ::testing::Values(3000, 20000));

TEST_F(Search, EmptyListFindsNothingEitherWay) {
    startScreen(25, 80);
    Log log;
    log.event(0, 5).event(1, 6).headerOnly(7);  // no session: an empty list
    addFile("a.vlg", &log);
    search(KEY_F7, "a");
    expectMessage(30, " String not found! ");
    search(KEY_ALT_F7, "a");
    expectMessage(30, " String not found! ");
    // A search that found nothing still stored its text, so the repeat says not found rather than
    // nothing to search.
    key(KEY_SHIFT_F7);
    expectMessage(30, " String not found! ");
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// less's keys against the function keys on the same log of 50 sessions: / and ? open the
// prompts of F7 and Alt+F7, n repeats as Shift+F7 does, N goes the other way (as a search
// typed anew in that direction would) and leaves the search's own direction as it was.
class LessKeys : public Viewer {
  protected:
    std::vector<int> seen;
    void search(KeyCode direction, const std::string& text) {
        key(direction);
        type(text);
        key(KEY_ENTER);
        note();
    }
    void press(KeyCode k) {
        key(k);
        note();
    }
    void note() {
        check([this] { seen.push_back(highlighted()); });
    }
    std::vector<int> runScript(const std::function<void()>& steps) {
        startScreen(25, 80);
        seen.clear();
        Log log;
        log.nodes(50);
        addFile("a.vlg", &log);
        key(KEY_CTRL_HOME);
        steps();
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
        return seen;
    }
};

TEST_F(LessKeys, DoWhatTheFunctionKeysDo) {
    constexpr KeyCode SLASH = 0x352F, QUESTION = 0x353F, LOWER_N = 0x316E, UPPER_N = 0x314E;
    std::vector<int> less = runScript([this] {
        search(SLASH, "5020/3");
        press(LOWER_N);
        press(LOWER_N);
        press(UPPER_N);
        press(LOWER_N);
        search(QUESTION, "5020/1");
        press(LOWER_N);
        press(UPPER_N);
        press(LOWER_N);
    });
    std::vector<int> functionKeys = runScript([this] {
        search(KEY_F7, "5020/3");
        press(KEY_SHIFT_F7);
        press(KEY_SHIFT_F7);
        search(KEY_ALT_F7, "5020/3");
        search(KEY_F7, "5020/3");
        search(KEY_ALT_F7, "5020/1");
        press(KEY_SHIFT_F7);
        search(KEY_F7, "5020/1");
        search(KEY_ALT_F7, "5020/1");
    });
    // Nodes 3, 30, 31, 30, 31; then back to 19, 18, on to 19, back to 18.
    EXPECT_EQ(less, (std::vector<int>{2, 29, 30, 29, 30, 18, 17, 18, 17}));
    EXPECT_EQ(less, functionKeys);
}

}  // namespace
