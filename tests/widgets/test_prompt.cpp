// Prompt dialog: the search prompt's layout and keys, moving between input lines, and the
// keys that end the dialog or let editing go on.
#include <string>

#include "widget_fixture.h"
#include "widgets/prompt.h"

using namespace widgettest;

namespace {

// The viewer's search prompt over a 55-character field.
KeyCode searchPrompt(char* buffer) {
    return promptDialog(0x31, 0x07, 10, 4, 3, 71, 13, " Search fwd:", buffer, 0);
}

std::string blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

TEST(Prompt, SearchPromptLayoutAndEnter) {
    resetAll(25, 80);
    platform::memorySetShiftState(0x0080);
    std::string buffer = blanks(55);
    queueText("word");
    queueKeys({KEY_ENTER});
    EXPECT_EQ(searchPrompt(buffer.data()), KEY_ENTER);
    EXPECT_EQ(buffer, "word" + blanks(51));
    EXPECT_EQ(resumeEditPos, 0);

    EXPECT_EQ(platform::memoryChar(10, 4), 0xC9);
    EXPECT_EQ(platform::memoryChar(12, 74), 0xBC);
    EXPECT_EQ(cellsText(11, 5, 13), " Search fwd: ");
    EXPECT_EQ(cellsText(11, 18, 55), "word" + blanks(51));
    EXPECT_EQ(platform::memoryAttr(11, 17), 0x31);
    for (int x = 18; x <= 72; ++x) EXPECT_EQ(platform::memoryAttr(11, x), 0x07) << x;
    EXPECT_EQ(platform::memoryAttr(11, 73), 0x31);
    // The box stays for the caller to close.
    EXPECT_EQ(openRegionCount(), 1);
    closeRegion();
}

TEST(Prompt, EndingKeys) {
    struct Case {
        std::vector<KeyCode> keys;
        KeyCode want;
        const char* wantText;
    };
    const Case cases[] = {
        {{'a', KEY_ESC}, 0, "a  "},
        {{'a', KEY_CTRL_C}, 0, "a  "},  // aborts as Esc does, typing nothing
        {{'a', KEY_F7}, KEY_F7, "a  "},
        {{'a', KEY_F1}, KEY_F1, "a  "},
        {{'a', KEY_F10}, KEY_F10, "a  "},
        {{KEY_PAGE_UP}, KEY_PAGE_UP, "   "},
        {{KEY_PAGE_DOWN}, KEY_PAGE_DOWN, "   "},
        // These let editing go on where the cursor was.
        {{'a', KEY_SHIFT_F7, 'b', KEY_ENTER}, KEY_ENTER, "ab "},
        {{'a', KEY_TAB, 'b', KEY_INSERT, 'c', KEY_ENTER}, KEY_ENTER, "abc"},
        {{'a', KEY_UP, KEY_DOWN, 'b', KEY_ALT_X, KEY_ENTER}, KEY_ENTER, "ab "},
        // A keyboard that fails ends the dialog instead of spinning.
        {{'a'}, KEY_FAILED, "a  "},
    };
    for (const Case& k : cases) {
        resetAll(25, 80);
        std::string buffer = blanks(3);
        for (KeyCode key : k.keys) queueKeys({key});
        EXPECT_EQ(promptDialog(0x31, 0x07, 5, 5, 3, 30, 10, "Text:", buffer.data(), 0), k.want)
            << std::hex << k.keys.back();
        EXPECT_EQ(buffer, k.wantText) << std::hex << k.keys.back();
        EXPECT_EQ(resumeEditPos, 0);
    }
}

// Three lines: Enter moves on to the start of the next line, Up and Down keep the place,
// nothing wraps, and Enter on the last line ends.
TEST(Prompt, MovesBetweenLines) {
    resetAll(25, 80);
    std::string a = "aaaa", b = "bbbb", c = "cccc";
    queueKeys({KEY_RIGHT, KEY_ENTER, '1', KEY_RIGHT, KEY_DOWN, '2', KEY_DOWN, '3', KEY_UP, KEY_UP,
               KEY_UP, KEY_LEFT, '4', KEY_DOWN, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(promptDialog(0x31, 0x07, 2, 2, 5, 40, 8, "One", a.data(), 0, "Two", b.data(), 0,
                           "Three", c.data(), 0),
              KEY_ENTER);
    EXPECT_EQ(a, "aaa4");
    EXPECT_EQ(b, "1bbb");
    EXPECT_EQ(c, "cc23");
    EXPECT_EQ(cellsText(5, 3, 5), "Three");
    EXPECT_EQ(cellsText(5, 11, 4), "cc23");
}

TEST(Prompt, DrawsNumericFieldsWithTheirMark) {
    resetAll(25, 80);
    char text[] = "hello";
    char number[] = "1234";
    char whole[] = "77";
    PromptLine lines[] = {{"T", text, 0}, {"N", number, 2}, {"W", whole, 131}};
    EXPECT_EQ(promptDialogLines(0x31, 0x4F, 2, 2, 5, 30, 4, lines), KEY_FAILED);
    EXPECT_EQ(cellsText(3, 7, 5), "hello");
    EXPECT_EQ(cellsText(4, 7, 5), "12.34");
    EXPECT_EQ(cellsText(5, 7, 3), "77 ");
    EXPECT_EQ(platform::memoryAttr(4, 11), 0x4F);
    EXPECT_EQ(platform::memoryAttr(4, 12), 0x31);
    EXPECT_EQ(platform::memoryAttr(5, 8), 0x4F);
    EXPECT_EQ(platform::memoryAttr(5, 9), 0x31);
}

}  // namespace
