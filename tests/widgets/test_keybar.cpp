// Function-key bar: layout on 80 and 132 columns, label sets by shift state, following
// held keys while waiting, click translation and the mark of the chosen key.
#include <algorithm>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "widget_fixture.h"

using namespace widgettest;

namespace {

// Ten labels of six characters per set; the first letter tells the set.
std::string labelSet(char tag) {
    std::string set;
    for (int i = 0; i < 10; ++i) {
        set += tag;
        set += static_cast<char>('0' + i);
        set += "abcd";
    }
    return set;
}

const std::string PLAIN = labelSet('p');
const std::string SHIFTED = labelSet('s');
const std::string CTRL = labelSet('c');
const std::string ALT = labelSet('a');

KeyCode runBar() {
    return runKeyBar(PLAIN.c_str(), SHIFTED.c_str(), CTRL.c_str(), ALT.c_str());
}

// The bar row of an 80-column screen showing the labels of set tag.
std::string bar80(char tag) {
    std::string row;
    for (int i = 0; i < 9; ++i) {
        row += "F" + std::to_string(i + 1) + std::string(1, tag) + std::to_string(i) + "abcd";
    }
    return row + "F10" + tag + "9abc";
}

TEST(KeyBar, LaysOutTenSlotsOn80Columns) {
    resetAll(25, 80);
    queueKeys({KEY_ESC});
    EXPECT_EQ(runBar(), KEY_ESC);
    EXPECT_EQ(keyBarRow, 24);
    EXPECT_EQ(platform::memoryRowText(24), bar80('p'));
    for (int x = 0; x < 80; ++x) {
        int slot = x < 72 ? x / 8 : 9;
        int inSlot = x - slot * 8;
        bool name = inSlot < (slot == 9 ? 3 : 2);
        EXPECT_EQ(platform::memoryAttr(24, x), name ? keyBarKeyAttr : keyBarLabelAttr)
            << "column " << x;
    }
}

// On 132 columns (slot width 13) the fields are wider than the texts: the cells beyond
// the text keep their characters.
TEST(KeyBar, LaysOutTenSlotsOn132Columns) {
    resetAll(30, 132);
    writeString(29, 0, std::string(132, '#').c_str());
    queueKeys({KEY_ESC});
    runBar();
    std::string want;
    for (int i = 0; i < 9; ++i) {
        want += "F" + std::to_string(i + 1) + "p" + std::to_string(i) + "abcd" + "#####";
    }
    want += "F10p9abc#######";
    EXPECT_EQ(platform::memoryRowText(29), want);
    EXPECT_EQ(platform::memoryAttr(29, 13), keyBarKeyAttr);
    EXPECT_EQ(platform::memoryAttr(29, 14), keyBarKeyAttr);
    EXPECT_EQ(platform::memoryAttr(29, 15), keyBarLabelAttr);
    EXPECT_EQ(platform::memoryAttr(29, 25), keyBarLabelAttr);
    EXPECT_EQ(platform::memoryAttr(29, 119), keyBarKeyAttr);
    EXPECT_EQ(platform::memoryAttr(29, 120), keyBarLabelAttr);
    EXPECT_EQ(platform::memoryAttr(29, 131), keyBarLabelAttr);
}

TEST(KeyBar, ChoosesTheLabelSetByShiftState) {
    struct Case {
        uint16_t state;
        char want;
    };
    const Case cases[] = {{0, 'p'},    {0x01, 's'}, {0x02, 's'}, {0x04, 'c'}, {0x08, 'a'},
                          {0x05, 's'}, {0x0C, 'c'}, {0x0A, 's'}, {0x10, 'p'}, {0x80, 'p'}};
    for (const Case& k : cases) {
        resetAll(25, 80);
        platform::memorySetShiftState(k.state);
        queueKeys({KEY_ESC});  // pending already: the first reading still draws
        runBar();
        EXPECT_EQ(platform::memoryRowText(24), bar80(k.want)) << "state " << k.state;
    }
}

TEST(KeyBar, UsesTheCallersColours) {
    resetAll(25, 80);
    keyBarLabelAttr = 0x30;
    keyBarKeyAttr = 0x07;
    queueKeys({KEY_ESC});
    runBar();
    EXPECT_EQ(platform::memoryAttr(24, 8), 0x07);
    EXPECT_EQ(platform::memoryAttr(24, 10), 0x30);
}

// While the bar waits, a held Alt brings the Alt labels and letting go the plain ones;
// a steady state draws nothing. On a fake clock the bar's polls are counted: each waits
// 30 ms, and a change of the shift keys shows at the very next poll.
TEST(KeyBar, FollowsHeldKeysWhileWaiting) {
    resetAll(25, 80, false);
    std::vector<std::string> rowAtPoll;
    std::vector<uint64_t> drawnAtPoll;
    fakeclock::install({}, [&](int poll) {
        rowAtPoll.push_back(platform::memoryRowText(24));
        drawnAtPoll.push_back(platform::screenGeneration());
        if (poll == 2) platform::memorySetShiftState(0x08);
        if (poll == 5) platform::memorySetShiftState(0x04);
        if (poll == 6) platform::memorySetShiftState(0);
        if (poll == 8) platform::memoryPushKey(static_cast<uint16_t>(KEY_F3));
    });
    KeyCode result = runBar();
    fakeclock::uninstall();

    EXPECT_EQ(result, KEY_F3);
    EXPECT_EQ(fakeclock::waitLog(), std::vector<int>(9, 30));
    ASSERT_EQ(rowAtPoll.size(), 9u);
    const char want[] = "pppaaacpp";
    for (size_t poll = 0; poll < rowAtPoll.size(); ++poll) {
        EXPECT_EQ(rowAtPoll[poll], bar80(want[poll])) << "poll " << poll;
    }
    EXPECT_EQ(drawnAtPoll[1], drawnAtPoll[0]);
    EXPECT_EQ(drawnAtPoll[2], drawnAtPoll[0]);
    EXPECT_EQ(drawnAtPoll[4], drawnAtPoll[3]);
    EXPECT_EQ(drawnAtPoll[5], drawnAtPoll[3]);
}

struct ClickCase {
    const char* name;
    int rows, columns;
    KeyCode click;
    int row, column;
    bool mouse;
    KeyCode want;
    int markedColumn;  // a column inside the marked field, or -1
};

void PrintTo(const ClickCase& k, std::ostream* os) {
    *os << k.name;
}

class KeyBarClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(KeyBarClicks, TurnsClicksOnTheBarIntoFunctionKeys) {
    const ClickCase& k = GetParam();
    resetAll(k.rows, k.columns);
    platform::memorySetMouseAvailable(k.mouse);
    if (!k.mouse) openMouse();  // the failed open clears mouseAvailable
    queueKeyAt(k.click, k.row, k.column);
    EXPECT_EQ(runBar(), k.want);
    int bar = k.rows - 1;
    int w = k.columns / 10;
    auto slotOf = [w](int x) { return std::min(x / w, 9); };
    for (int x = 0; x < k.columns; ++x) {
        int slot = slotOf(x);
        bool name = x - slot * w < (slot == 9 ? 3 : 2);
        bool marked = k.markedColumn >= 0 && slot == slotOf(k.markedColumn) && !name;
        EXPECT_EQ(platform::memoryAttr(bar, x) == keyBarChosenAttr, marked) << "column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyBarClicks,
    ::testing::Values(ClickCase{"plain", 25, 80, KEY_CLICK, 24, 17, true, KEY_F3, 17},
                      ClickCase{"onKeyName", 25, 80, KEY_CLICK, 24, 0, true, KEY_F1, 0},
                      ClickCase{"lastSlot80", 25, 80, KEY_CLICK, 24, 79, true, KEY_F10, 79},
                      ClickCase{"ctrl", 25, 80, KEY_CTRL_CLICK, 24, 40, true, KEY_CTRL_F1 + 0x500,
                                40},
                      ClickCase{"alt", 25, 80, KEY_ALT_CLICK, 24, 10, true, KEY_ALT_F1 + 0x100, 10},
                      ClickCase{"otherRow", 25, 80, KEY_CLICK, 10, 17, true, KEY_CLICK, -1},
                      ClickCase{"otherButton", 25, 80, CLICK_BASE | CLICK_BUTTON1 | CLICK_BUTTON2,
                                24, 17, true, CLICK_BASE | CLICK_BUTTON1 | CLICK_BUTTON2, -1},
                      ClickCase{"noMouse", 25, 80, KEY_CLICK, 24, 17, false, KEY_CLICK, -1},
                      ClickCase{"wide130", 30, 132, KEY_CLICK, 29, 130, true, KEY_F10, 130},
                      ClickCase{"wide131", 30, 132, KEY_CLICK, 29, 131, true, KEY_F10, 131},
                      ClickCase{"wideSlot8", 30, 132, KEY_CLICK, 29, 116, true, KEY_F9, 116},
                      ClickCase{"typedShiftF7", 25, 80, KEY_SHIFT_F7, 3, 3, true, KEY_SHIFT_F7, 48},
                      ClickCase{"typedAltF10", 25, 80, KEY_ALT_F10, 3, 3, true, KEY_ALT_F10, 75},
                      ClickCase{"typedLetter", 25, 80, 0x1E61, 24, 17, true, 0x1E61, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyBar, MarkLastsUntilTheNextCall) {
    resetAll(25, 80);
    queueKeys({KEY_F5, KEY_ESC});
    EXPECT_EQ(runBar(), KEY_F5);
    EXPECT_EQ(platform::memoryAttr(24, 34), keyBarChosenAttr);
    EXPECT_EQ(runBar(), KEY_ESC);
    EXPECT_EQ(platform::memoryAttr(24, 34), keyBarLabelAttr);
}

// A shift state that can't be read leaves the labels as they are; keys still arrive.
TEST(KeyBar, UnreadableShiftStateKeepsTheLabels) {
    resetAll(25, 80);
    queueKeys({KEY_ESC});
    runBar();
    platform::memorySetShiftState(0x08);
    platform::memoryFailShiftState(true);
    queueKeys({KEY_F2});
    EXPECT_EQ(runBar(), KEY_F2);
    EXPECT_EQ(platform::memoryRowText(24), bar80('p'));
}

TEST(KeyBar, ShortLabelSetsLeaveTheRestAlone) {
    resetAll(25, 80);
    queueKeys({KEY_ESC, KEY_ESC});
    runBar();
    runKeyBar("ab", "", "", "");
    std::string row = platform::memoryRowText(24);
    EXPECT_EQ(row.substr(0, 8), "F1ababcd");
    EXPECT_EQ(row.substr(8), bar80('p').substr(8));
}

}  // namespace
