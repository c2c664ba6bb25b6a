// Line editor: typing, moving and deleting in insert and overwrite mode, the keys that
// end an edit, resuming at the last place, and numeric fields with a decimal mark.
#include <cstring>
#include <string>
#include <vector>

#include "widget_fixture.h"

using namespace widgettest;

namespace {

// Drives editLine with scripted keys over a writable buffer and checks the key it returns, the
// edited text, lastEditPos and the cells on the screen. The table cases share one parameterised
// body, which prepares the shift state, the resume place and the key queue before the call, since
// editLine takes none of them as arguments. Separate tests cover a run over several ending keys, a
// text of 100 characters, and the cursor as it stands while a key is awaited. That state outlives
// a single edit, so the tests begin with resetAll.
constexpr int FIELD_ROW = 5;
constexpr int FIELD_COLUMN = 10;
// The field never grows. In insert mode 'X' typed before "hello" gives "Xhell", the last character
// falling off the end; in overwrite mode 'J' gives "Jello".
constexpr uint16_t INSERT = 0x0080;
constexpr uint16_t OVERWRITE = 0;
constexpr uint16_t UNREADABLE = 0xFFFF;  // the shift state can't be read

const KeyCode L = KEY_LEFT, R = KEY_RIGHT, BS = KEY_BACKSPACE, DEL = KEY_DELETE;
// As a terminal's bytes 0x15, 0x17, 0x05 and 0x0B are read: Ctrl with the letter's scan.
const KeyCode CTRL_U = 0x1615, CTRL_W = 0x1117, CTRL_E = 0x1205, CTRL_K = 0x250B;

// One edit: the starting state, the keys, and what must hold afterwards. The length of text is
// also the width of the field, so trailing blanks in a case are room to type in and not padding.
struct EditCase {
    const char* name;
    const char* text;
    // 0 is a plain text field. The other values used make it numeric: 2 shows "1234" as "12.34",
    // while -1 and 130 show no mark. The mark exists only on the screen and never in the buffer.
    int dot;
    uint16_t shift;
    std::vector<KeyCode> keys;  // after these the keyboard fails
    const char* wantText;
    KeyCode wantKey;
    // Counted in screen columns from the start of the field, the mark included. In rightSkipsMark
    // the cursor goes 0, 1, 3 over "12.34"; the '9' then replaces the third digit and leaves the
    // cursor at 4, although only three digits lie before it.
    int wantPos;
    const char* wantScreen = nullptr;  // the field as shown; nullptr: as wantText
    // With 1, an arrow key pressed at the edge ends the edit and is returned; with 0 it is
    // swallowed. In "ab" the third Right is the one that ends, since place 2, behind the last
    // character, is still a valid one.
    int stop = 0;
    int resumeAt = -1;  // lastEditPos to resume at, or -1 for a fresh edit
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EditCase& k, std::ostream* os) {
    *os << k.name;
}

// Needs no members, as the state lives in the widgets and the platform. The plain tests below use
// another suite name because GoogleTest doesn't let TEST and TEST_P share one.
class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, Edits) {
    const EditCase& k = GetParam();
    resetAll(25, 132);
    // UNREADABLE has the 0x0080 bit set too. Handed on as a shift state it would simply read as
    // insert mode, and the failing read would go untested.
    if (k.shift == UNREADABLE) {
        platform::memoryFailShiftState(true);
    } else {
        platform::memorySetShiftState(k.shift);
    }
    // 0 is a valid place to resume at, which is why a fresh edit is marked by a negative number.
    if (k.resumeAt >= 0) {
        resumeEditPos = 1;
        lastEditPos = k.resumeAt;
    }
    for (KeyCode key : k.keys) queueKeys({key});
    char buffer[128];
    // editLine changes the text in place, while k.text points to constant data. The copy must hold
    // the whole text, as a cut one would narrow the field; the longest case has 55 characters.
    snprintf(buffer, sizeof buffer, "%s", k.text);
    EXPECT_EQ(editLine(FIELD_ROW, FIELD_COLUMN, buffer, k.dot, k.stop), k.wantKey);
    EXPECT_STREQ(buffer, k.wantText);
    EXPECT_EQ(lastEditPos, k.wantPos);
    // With a mark the screen is wider than the buffer: "1234" takes the five cells of "12.34", so
    // the number of cells to read comes from the expected picture.
    std::string shown = k.wantScreen != nullptr ? k.wantScreen : k.wantText;
    EXPECT_EQ(cellsText(FIELD_ROW, FIELD_COLUMN, static_cast<int>(shown.size())), shown);
}

// EditCase stores just the pointer from c_str(), so these strings must live as long as the cases
// do; a temporary in the table would leave it dangling.
const std::string BLANKS55(55, ' ');
const std::string ABC55 = "abc" + std::string(52, ' ');

// The last argument names the cases, so names must be unique and made of letters, digits or
// underscores. To check a numeric case, trace the columns: in leftSkipsMark End goes to 5, three
// Lefts to 4, 3 and 1, and '7' replaces the second digit and steps over the mark to 3. In
// ctrlWInANumericField the word before column 4 is "123", across the mark; the remaining '4' moves
// to the front, and the mark keeps its column, giving "4 .  ".
INSTANTIATE_TEST_SUITE_P(
    Table, LineEditor,
    ::testing::Values(
        EditCase{"typeIntoBlanks",
                 BLANKS55.c_str(),
                 0,
                 INSERT,
                 {'a', 'b', 'c', KEY_ENTER},
                 ABC55.c_str(),
                 KEY_ENTER,
                 3},
        EditCase{"typedBehindTheEndIgnored",
                 "abcd",
                 0,
                 OVERWRITE,
                 {KEY_END, 'x', 'y', KEY_ESC},
                 "abcd",
                 KEY_ESC,
                 4},
        EditCase{"endAfterSingleCharacter",
                 "a    ",
                 0,
                 OVERWRITE,
                 {KEY_END, KEY_ESC},
                 "a    ",
                 KEY_ESC,
                 1},
        EditCase{
            "endOnBlanks", "     ", 0, OVERWRITE, {R, R, KEY_END, KEY_ESC}, "     ", KEY_ESC, 0},
        EditCase{"escKeepsWhatWasTyped",
                 "     ",
                 0,
                 OVERWRITE,
                 {'h', 'i', KEY_ESC},
                 "hi   ",
                 KEY_ESC,
                 2},
        EditCase{"insEnds", "abc", 0, OVERWRITE, {R, KEY_INSERT}, "abc", KEY_INSERT, 1},
        EditCase{"failedReadEnds", "abc", 0, OVERWRITE, {'x'}, "xbc", KEY_FAILED, 1},
        EditCase{"overwrite", "hello", 0, OVERWRITE, {'J', KEY_ESC}, "Jello", KEY_ESC, 1},
        EditCase{"insert", "hello", 0, INSERT, {'X', KEY_ESC}, "Xhell", KEY_ESC, 1},
        // Ctrl+C ends the edit, as Esc, and is never typed as a character.
        EditCase{"ctrlC", "hello", 0, INSERT, {'X', KEY_CTRL_C}, "Xhell", KEY_CTRL_C, 1},
        EditCase{"backspaceInsert", "hello", 0, INSERT, {R, R, BS, KEY_ESC}, "hllo ", KEY_ESC, 1},
        EditCase{
            "backspaceOverwrite", "hello", 0, OVERWRITE, {R, R, BS, KEY_ESC}, "h llo", KEY_ESC, 1},
        EditCase{"backspaceAtStart", "hello", 0, INSERT, {BS, KEY_ESC}, "hello", KEY_ESC, 0},
        EditCase{"delete", "hello", 0, OVERWRITE, {R, DEL, KEY_ESC}, "hllo ", KEY_ESC, 1},
        EditCase{
            "deleteBehindTheEnd", "hi", 0, OVERWRITE, {KEY_END, DEL, KEY_ESC}, "hi", KEY_ESC, 2},
        EditCase{
            "home", "hello", 0, OVERWRITE, {R, R, R, KEY_HOME, 'Y', KEY_ESC}, "Yello", KEY_ESC, 1},
        EditCase{"leftStopsAtEdge", "abc", 0, OVERWRITE, {L}, "abc", KEY_LEFT, 0, nullptr, 1},
        EditCase{"rightStopsAtEdge", "ab", 0, OVERWRITE, {R, R, R}, "ab", KEY_RIGHT, 2, nullptr, 1},
        EditCase{"edgesWithoutStop", "ab", 0, OVERWRITE, {L, R, R, R, KEY_ESC}, "ab", KEY_ESC, 2},
        EditCase{"unreadableShiftMeansInsert",
                 "hello",
                 0,
                 UNREADABLE,
                 {'X', KEY_ESC},
                 "Xhell",
                 KEY_ESC,
                 1},
        // Resuming where the last edit ended, no further than the end of the text.
        EditCase{"resume", "abc", 0, OVERWRITE, {'X', KEY_ESC}, "aXc", KEY_ESC, 2, nullptr, 0, 1},
        EditCase{"resumeClamped", "ab", 0, OVERWRITE, {KEY_ESC}, "ab", KEY_ESC, 2, nullptr, 0, 9},
        // Numeric fields: digits only, a minus at the start, the mark never under the cursor.
        EditCase{"markShown", "1234", 2, OVERWRITE, {KEY_ESC}, "1234", KEY_ESC, 0, "12.34"},
        EditCase{"rightSkipsMark",
                 "1234",
                 2,
                 OVERWRITE,
                 {R, R, '9', KEY_ESC},
                 "1294",
                 KEY_ESC,
                 4,
                 "12.94"},
        EditCase{"leftSkipsMark",
                 "1234",
                 2,
                 OVERWRITE,
                 {KEY_END, L, L, L, '7', KEY_ESC},
                 "1734",
                 KEY_ESC,
                 3,
                 "17.34"},
        EditCase{"lettersIgnored",
                 "1234",
                 2,
                 OVERWRITE,
                 {'a', ' ', '.', KEY_ESC},
                 "1234",
                 KEY_ESC,
                 0,
                 "12.34"},
        EditCase{"insertMovesAcrossMark",
                 "1234",
                 2,
                 INSERT,
                 {R, '5', KEY_ESC},
                 "1523",
                 KEY_ESC,
                 3,
                 "15.23"},
        EditCase{"deleteMovesAcrossMark",
                 "1234",
                 2,
                 INSERT,
                 {R, DEL, KEY_ESC},
                 "134 ",
                 KEY_ESC,
                 1,
                 "13.4 "},
        EditCase{"backspaceBehindMarkInsert",
                 "1234",
                 2,
                 INSERT,
                 {R, R, BS, KEY_ESC},
                 "134 ",
                 KEY_ESC,
                 1,
                 "13.4 "},
        EditCase{"backspaceBehindMarkOverwrite",
                 "1234",
                 2,
                 OVERWRITE,
                 {R, R, BS, '7', KEY_ESC},
                 "1734",
                 KEY_ESC,
                 3,
                 "17.34"},
        EditCase{
            "minusOnlyAtStart", "   ", -1, OVERWRITE, {'-', '-', '5', KEY_ESC}, "-5 ", KEY_ESC, 2},
        EditCase{
            "rightOnlyOverDigits", "1 3", -1, OVERWRITE, {R, R, '7', KEY_ESC}, "173", KEY_ESC, 2},
        EditCase{"dot130IsNumericWithoutMark",
                 "12",
                 130,
                 OVERWRITE,
                 {'a', '9', KEY_ESC},
                 "92",
                 KEY_ESC,
                 1},
        EditCase{"markBehindShortText",
                 "12",
                 5,
                 OVERWRITE,
                 {R, R, '9', KEY_ESC},
                 "12",
                 KEY_ESC,
                 3,
                 "12."},
        // Control codes: the shell's editing keys act, whatever scan code came with them;
        // every other one is ignored, never typed.
        EditCase{
            "ctrlUEmpties", "ab cd", 0, INSERT, {R, R, CTRL_U, 'x', KEY_ESC}, "x    ", KEY_ESC, 1},
        EditCase{"ctrlWDeletesTheWordBefore",
                 "ab cd ef ",
                 0,
                 INSERT,
                 {KEY_END, L, L, CTRL_W, KEY_ESC},
                 "ab ef    ",
                 KEY_ESC,
                 3},
        EditCase{"ctrlWOverBlanksBeforeTheWord",
                 "ab cd  ef",
                 0,
                 OVERWRITE,
                 {KEY_END, L, L, CTRL_W, KEY_ESC},
                 "ab ef    ",
                 KEY_ESC,
                 3},
        EditCase{"ctrlWAtTheStart", "ab", 0, INSERT, {CTRL_W, KEY_ESC}, "ab", KEY_ESC, 0},
        EditCase{"ctrlAAndCtrlE",
                 "ab   ",
                 0,
                 OVERWRITE,
                 {CTRL_E, 'c', 0x1E01, 'X', KEY_ESC},
                 "Xbc  ",
                 KEY_ESC,
                 1},
        EditCase{"ctrlKDeletesToTheEnd",
                 "abcdef",
                 0,
                 INSERT,
                 {R, R, CTRL_K, KEY_ESC},
                 "ab    ",
                 KEY_ESC,
                 2},
        EditCase{"otherControlCodesIgnored",
                 "abc",
                 0,
                 INSERT,
                 {0x1312, 0x320D, 0x2207, 0x0E7F, 0x011C, 'x', KEY_ESC},
                 "xab",
                 KEY_ESC,
                 1},
        EditCase{"ctrlWInANumericField",
                 "1234",
                 2,
                 INSERT,
                 {KEY_END, L, CTRL_W, KEY_ESC},
                 "4   ",
                 KEY_ESC,
                 0,
                 "4 .  "},
        EditCase{"resumeNeverOnMark",
                 "1234",
                 2,
                 OVERWRITE,
                 {'9', KEY_ESC},
                 "1294",
                 KEY_ESC,
                 4,
                 "12.94",
                 0,
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditorKeys, KeysWithoutCharacterEndTheEdit) {
    // The 'q' typed first shows that an ending key keeps earlier changes. "qbc" also relies on
    // overwrite mode being in force after resetAll; insert mode would give "qab".
    for (KeyCode key : {KEY_UP, KEY_DOWN, KEY_F7, KEY_PAGE_DOWN, KEY_ALT_X, KEY_CLICK,
                        KEY_SHIFT_LEFT, KEY_TAB, KEY_ENTER}) {
        resetAll(25, 80);
        queueKeys({'q', key});
        char buffer[] = "abc";
        EXPECT_EQ(editLine(1, 1, buffer, 0, 0), key);
        EXPECT_STREQ(buffer, "qbc");
    }
}

// A text longer than the working copy is edited in its first part; the rest stays.
TEST(LineEditorKeys, LongTextKeepsItsTail) {
    resetAll(25, 132);
    std::string text(100, 'a');
    // End goes behind the last character that can be edited, so 'x' must be ignored there and not
    // land in the tail. Home and 'b' then prove that the first part still takes changes.
    queueKeys({KEY_END, 'x', KEY_HOME, 'b', KEY_ESC});
    EXPECT_EQ(editLine(1, 0, text.data(), 0, 0), KEY_ESC);
    // Compares all 100 characters, so a terminator written where the working copy ends would show
    // up.
    EXPECT_EQ(text, "b" + std::string(99, 'a'));
}

// The hook can return nothing but the key, so the picture is handed to the test through this
// variable. Each read overwrites it, and the one before the last key remains.
platform::ScreenSnapshot during;
KeyCode snapshotThenRead() {
    during = snapshot();
    return readKeyDefault();
}

TEST(LineEditorKeys, ShowsTheCursorAtTheEditPlaceAndRestoresIt) {
    resetAll(25, 80);
    hideCursor();
    // A place away from the field, with the cursor hidden, so that both the move into the field
    // and the return from it can be seen.
    setCursorPos(20, 3);
    queueKeys({KEY_RIGHT, KEY_ESC});
    char buffer[] = "hello";
    getKeyHook = snapshotThenRead;
    editLine(FIELD_ROW, FIELD_COLUMN, buffer, 0, 0);
    // The hook stays set after editLine returns, so it is put back here before anything else reads
    // a key through it.
    getKeyHook = readKeyDefault;
    EXPECT_EQ(during.cursorRow, FIELD_ROW);
    // The picture kept is the one taken before Esc was read, when Right had already moved the
    // cursor from column 10 to 11.
    EXPECT_EQ(during.cursorColumn, FIELD_COLUMN + 1);
    EXPECT_NE(during.cursor.attribute, platform::CURSOR_HIDDEN);
    platform::ScreenSnapshot after = snapshot();
    EXPECT_EQ(after.cursorRow, 20);
    EXPECT_EQ(after.cursorColumn, 3);
    EXPECT_EQ(after.cursor.attribute, platform::CURSOR_HIDDEN);
}

}  // namespace
