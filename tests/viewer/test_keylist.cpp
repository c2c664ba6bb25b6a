// The key list: it names every command of the table with its keys and help, and the window
// that shows it opens with h or H, scrolls, fits a short screen and closes with Esc.
#include "viewer/keylist.h"

#include <regex>
#include <string>

#include "test_session_support.h"
#include "viewer/commands.h"

using namespace scenario;

namespace {

std::string screenForm(std::string text) {
    return std::regex_replace(text, std::regex("\xE2\x80\xA6"), "...");
}

std::string trimmed(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

void appendPiece(std::string& text, const std::string& piece) {
    if (piece.empty()) return;
    if (!text.empty()) text += ' ';
    text += piece;
}

// Every row with keys, in the table's order: its key names in 20 columns after a blank, its
// help from column 23, each wrapped onto as many lines as it needs.
TEST(KeyList, NamesEveryRowWithItsHelp) {
    size_t count = 0;
    const Command* commands = commandTable(count);
    int line = 0;
    int rowsWithKeys = 0;
    for (size_t i = 0; i < count; ++i) {
        if (commands[i].keyNames == nullptr) continue;
        ++rowsWithKeys;
        const std::string keys = screenForm(commands[i].keyNames);
        const std::string help = screenForm(commands[i].help);
        SCOPED_TRACE(keys);
        std::string keysSeen, helpSeen;
        while (line < keyListLineCount() && (keysSeen != keys || helpSeen != help)) {
            std::string text = keyListLine(line++);
            ASSERT_EQ(text.size(), 74u);
            EXPECT_EQ(text[0], ' ');
            EXPECT_EQ(text.substr(21, 2), "  ");
            appendPiece(keysSeen, trimmed(text.substr(1, 20)));
            appendPiece(helpSeen, trimmed(text.substr(23)));
        }
        EXPECT_EQ(keysSeen, keys);
        EXPECT_EQ(helpSeen, help);
    }
    EXPECT_EQ(line, keyListLineCount());
    EXPECT_GT(rowsWithKeys, 20);
    EXPECT_STREQ(keyListLine(keyListLineCount()), "");
}

class KeyListWindow : public Viewer {};

constexpr KeyCode KEY_H = 0x2368;
constexpr KeyCode KEY_UPPER_H = 0x2348;

TEST_F(KeyListWindow, OpensScrollsAndClosesWithEsc) {
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    Cells before;
    key(0x1E61);  // a key of no command: the key bar has been drawn
    check([&] { before = screenCells(25, 80); });
    key(KEY_H);
    check([] {
        EXPECT_EQ(charAt(2, 2), 0xC9);
        EXPECT_EQ(charAt(2, 77), 0xBB);
        EXPECT_NE(rowText(2).find(" Keys "), std::string::npos);
        EXPECT_EQ(textAt(3, 4, 14), "Tab, Enter, F3");
        EXPECT_EQ(attrAt(3, 4), 0x70);  // the first line highlighted
        EXPECT_EQ(textAt(3, 26, 22), "details of the session");
        EXPECT_EQ(charAt(22, 2), 0xC8);  // 19 lines
        EXPECT_EQ(charAt(3, 77), 0x18);  // the scroll bar: more lines than fit
    });
    key(KEY_CTRL_END);  // lines on rows 3 to 21: the last two are the last row's
    check([] {
        EXPECT_EQ(textAt(20, 4, 19), "Esc, F10, Alt+X, q,");
        EXPECT_EQ(textAt(20, 26, 4), "exit");
        EXPECT_EQ(textAt(21, 4, 9), "Q, Ctrl+C");
        EXPECT_EQ(attrAt(21, 4), 0x70);
    });
    key('q');  // no key of the list's own ends it but Esc
    check([] { EXPECT_EQ(textAt(21, 4, 9), "Q, Ctrl+C"); });
    key(KEY_ESC);
    check([&] { EXPECT_TRUE(screenCells(25, 80) == before); });
    key(KEY_UPPER_H);
    check([] { EXPECT_NE(rowText(2).find(" Keys "), std::string::npos); });
    key(KEY_ESC);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// A screen of 15 rows shows 13 lines, from the top; a resize while it is open lays it out
// at the new size, where it stands again at its place.
TEST_F(KeyListWindow, FitsTheScreensHeight) {
    startScreen(15, 80);
    Log log;
    log.nodes(30);
    addFile("a.vlg", &log);
    key(KEY_H);
    check([] {
        EXPECT_EQ(charAt(0, 2), 0xC9);
        EXPECT_EQ(textAt(1, 4, 14), "Tab, Enter, F3");
        EXPECT_EQ(charAt(14, 2), 0xC8);
    });
    resize(60, 200);
    check([] {
        EXPECT_EQ(charAt(19, 62), 0xC9);
        EXPECT_EQ(textAt(20, 64, 14), "Tab, Enter, F3");
        EXPECT_EQ(charAt(39, 62), 0xC8);
    });
    key(KEY_ESC);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

}  // namespace
