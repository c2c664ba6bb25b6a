// Message box: the box and its shadow while it waits, the screen and cursor given back
// afterwards, the key consumed, and formatting into its 100-byte buffer.
#include <string>

#include "widget_fixture.h"
#include "widgets/messagebox.h"

using namespace widgettest;

namespace {

platform::ScreenSnapshot during;

KeyCode snapshotThenRead() {
    during = snapshot();
    return readKeyDefault();
}

void fillScreen(int rows, int columns) {
    for (int r = 0; r < rows; ++r) {
        std::string text(static_cast<size_t>(columns), static_cast<char>('a' + r));
        writeString(r, 0, text.c_str());
        fillAttr(static_cast<TextAttr>(0x10 + r), r, 0, columns);
    }
}

uint16_t cellAt(const platform::ScreenSnapshot& s, int row, int column) {
    return s.cells[static_cast<size_t>(row * s.columns + column)];
}

TEST(MessageBox, ShowsTheTextBoxedThenRestoresTheScreen) {
    resetAll(25, 80);
    fillScreen(25, 80);
    setCursorPos(3, 4);
    platform::ScreenSnapshot before = snapshot();
    getKeyHook = snapshotThenRead;
    queueKeys({KEY_ENTER, KEY_F3});
    EXPECT_EQ(messageBox(10, 30, " String not found! "), KEY_ENTER);
    getKeyHook = readKeyDefault;

    // During the wait: frame on rows 10 to 12, columns 30 to 50, in yellow on red.
    EXPECT_EQ(cellAt(during, 10, 30), 0x4EC9);
    EXPECT_EQ(cellAt(during, 12, 50), 0x4EBC);
    for (int x = 31; x < 50; ++x) {
        EXPECT_EQ(cellAt(during, 11, x) >> 8, 0x4E);
        EXPECT_EQ(static_cast<char>(cellAt(during, 11, x)), " String not found! "[x - 31]);
    }
    // Shadow: columns 51 and 52 of rows 11 and 12, row 13 from 32 to 52; characters kept.
    for (int r = 0; r < 25; ++r) {
        for (int x = 0; x < 80; ++x) {
            bool box = r >= 10 && r <= 12 && x >= 30 && x <= 50;
            bool shadow =
                (r >= 11 && r <= 12 && (x == 51 || x == 52)) || (r == 13 && x >= 32 && x <= 52);
            if (box) continue;
            uint16_t want = cellAt(before, r, x);
            if (shadow) want = static_cast<uint16_t>(0x0700 | (want & 0xFF));
            ASSERT_EQ(cellAt(during, r, x), want) << r << ", " << x;
        }
    }
    EXPECT_EQ(during.cursor.attribute, platform::CURSOR_HIDDEN);

    platform::ScreenSnapshot after = snapshot();
    EXPECT_EQ(firstDifference(before, after), "");
    EXPECT_EQ(after.cursorRow, 3);
    EXPECT_EQ(after.cursorColumn, 4);
    EXPECT_NE(after.cursor.attribute, platform::CURSOR_HIDDEN);
    EXPECT_EQ(openRegionCount(), 0);
    EXPECT_EQ(readKeyDefault(), KEY_F3);  // only the one key was taken
}

TEST(MessageBox, FormatsAndCutsTheText) {
    // 132 columns: laid out at column 1 of 80, the box stands 26 columns further right.
    resetAll(25, 132);
    getKeyHook = snapshotThenRead;
    messageBox(2, 1, " %d of %s ", 7, "nine");
    std::string shown;
    for (int x = 28; x < 28 + 10; ++x) shown += static_cast<char>(cellAt(during, 3, x));
    EXPECT_EQ(shown, " 7 of nine");

    std::string longText(150, 'x');
    messageBox(2, 1, "%s", longText.c_str());
    getKeyHook = readKeyDefault;
    // 99 characters fit: the frame closes right behind them.
    EXPECT_EQ(cellAt(during, 3, 27), 0x4EBA);
    EXPECT_EQ(static_cast<char>(cellAt(during, 3, 28 + 98)), 'x');
    EXPECT_EQ(cellAt(during, 3, 28 + 99), 0x4EBA);
}

}  // namespace
