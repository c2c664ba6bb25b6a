// The console core's video memory: the edge rules of writes, scrolling, reading back and
// resizing, seen through the memory backend.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/memory.h"

using namespace platform;

TEST(ConsoleCore, WritesWrapAndStopAtTheEdges) {
    struct Case {
        const char* name;
        int row, column, count;
        std::string row0, row1, row2;  // expected texts of the 3 × 4 screen
    };
    const Case cases[] = {
        {"wraps to the next row", 0, 2, 4, "..ab", "cd..", "...."},
        {"nothing past the last cell", 2, 2, 6, "....", "....", "..ab"},
        {"start outside: right", 0, 4, 2, "....", "....", "...."},
        {"start outside: below", 3, 0, 2, "....", "....", "...."},
        {"start outside: negative", -1, 1, 2, "....", "....", "...."},
    };
    for (const Case& c : cases) {
        memoryInit(3, 4);
        videoWriteCellN(0, 0, 0x072E, 12);
        videoWriteChars(c.row, c.column, "abcdef", c.count);
        EXPECT_EQ(memoryRowText(0), c.row0) << c.name;
        EXPECT_EQ(memoryRowText(1), c.row1) << c.name;
        EXPECT_EQ(memoryRowText(2), c.row2) << c.name;
    }
    // The counted cell and attribute writes follow the same rule and keep the other half.
    memoryInit(3, 4);
    videoWriteCellN(1, 3, 0x1E41, 20);
    EXPECT_EQ(memoryRowText(1), "   A");
    EXPECT_EQ(memoryRowText(2), "AAAA");
    videoWriteAttrN(2, 2, 0x4F, 9);
    EXPECT_EQ(memoryChar(2, 3), 'A');
    EXPECT_EQ(memoryAttr(2, 3), 0x4F);
    EXPECT_EQ(memoryAttr(2, 1), 0x1E);
}

TEST(ConsoleCore, ScrollMovesTheRectangleOnly) {
    auto fill = [] {
        memoryInit(4, 4);
        const char* rows[] = {"abcd", "efgh", "ijkl", "mnop"};
        for (int r = 0; r < 4; ++r) videoWriteChars(r, 0, rows[r], 4);
    };
    fill();
    videoScrollUp(1, 1, 3, 2, 0x1E2A);
    EXPECT_EQ(memoryRowText(0), "abcd");
    EXPECT_EQ(memoryRowText(1), "ejkh");
    EXPECT_EQ(memoryRowText(2), "inol");
    EXPECT_EQ(memoryRowText(3), "m**p");
    EXPECT_EQ(memoryAttr(3, 1), 0x1E);
    EXPECT_EQ(memoryAttr(2, 1), 0x07);

    fill();
    videoScrollDown(0, 2, 2, 9, 0x072D);  // clipped to the screen on the right
    EXPECT_EQ(memoryRowText(0), "ab--");
    EXPECT_EQ(memoryRowText(1), "efcd");
    EXPECT_EQ(memoryRowText(2), "ijgh");
    EXPECT_EQ(memoryRowText(3), "mnop");
}

TEST(ConsoleCore, CellsReadBackAsWritten) {
    memoryInit(2, 3);
    const uint8_t cells[] = {'x', 0x1B, 0xCD, 0x70, 0x00, 0xF0, 0x18, 0x4E};
    videoWriteCells(0, 2, cells, 4);  // wraps onto row 1, up to the last cell
    uint8_t back[10];
    std::fill(std::begin(back), std::end(back), 0xAA);
    videoReadCells(0, 2, back, 5);  // one cell past the end: left untouched
    EXPECT_TRUE(std::equal(cells, cells + 8, back));
    EXPECT_EQ(back[8], 0xAA);
    EXPECT_EQ(back[9], 0xAA);
}

TEST(ConsoleCore, ResizeKeepsWhatFits) {
    memoryInit(3, 5);
    videoWriteChars(0, 0, "abcdefghijklmno", 15);
    resizeScreen(4, 3);
    int rows = 0, columns = 0;
    videoMode(rows, columns);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(memoryRowText(0), "abc");
    EXPECT_EQ(memoryRowText(2), "klm");
    EXPECT_EQ(memoryRowText(3), "   ");
    EXPECT_EQ(memoryAttr(3, 0), 0x07);
    resizeScreen(2, 6);
    EXPECT_EQ(memoryRowText(1), "fgh   ");
}

// Nobody reads the mouse for a while and the queue fills: the buttons as they are now
// must still come through last, or a reader waiting for a release would wait forever.
TEST(ConsoleCore, FullMouseQueueStillEndsOnTheButtonsAsTheyAre) {
    memoryInit(25, 80);
    ASSERT_TRUE(mouseStartEvents());
    mouseSetEventMask(0x7F);
    // Button 1 pressed and dragged about, then let go.
    for (int i = 0; i < 200; ++i) memoryPushMouse(i == 0 ? 0x04 : 0x02, i % 25, 5);
    memoryPushMouse(0x00, 4, 8);
    std::stop_source drained;  // a stopped read takes what is queued and never waits
    drained.request_stop();
    MouseEvent event, last;
    int read = 0;
    while (mouseReadEvent(event, drained.get_token())) {
        last = event;
        ++read;
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 200);
    EXPECT_EQ(last.state, 0x00);
    EXPECT_EQ(last.row, 4);
    EXPECT_EQ(last.column, 8);
    mouseStopEvents();
}

// Typed keys have the buffer's 16 places; pasted ones a room of their own beside them.
// Whatever finds its part full is refused at once, and reading keeps the order of arrival.
TEST(ConsoleCore, PastedKeysHaveARoomOfTheirOwn) {
    memoryInit(25, 80, false);
    auto push = [](char c, bool pasted) {
        Keystroke key;
        key.character = static_cast<uint8_t>(c);
        key.pasted = pasted;
        return feedKeystroke(key);
    };
    auto drain = [] {
        std::string text;
        Keystroke key;
        while (keyboardPeek() && keyboardRead(key)) text += key.pasted ? '+' : key.character;
        return text;
    };
    int pastedTaken = 0;
    for (int i = 0; i < 1000; ++i) pastedTaken += push('p', true) ? 1 : 0;
    EXPECT_EQ(pastedTaken, KEYBOARD_PASTE_ROOM);
    int typedTaken = 0;
    for (int i = 0; i < 20; ++i) typedTaken += push('a' + i, false) ? 1 : 0;
    EXPECT_EQ(typedTaken, KEYBOARD_BUFFER_SIZE);
    EXPECT_EQ(drain(), std::string(KEYBOARD_PASTE_ROOM, '+') + "abcdefghijklmnop");

    // Dropping the paste keeps what was typed, in order, around it.
    push('x', false);
    for (int i = 0; i < 5; ++i) push('p', true);
    push('y', false);
    push('p', true);
    push('z', false);
    keyboardDiscardPasted();
    EXPECT_EQ(drain(), "xyz");
    // The room is free again afterwards.
    for (int i = 0; i < KEYBOARD_PASTE_ROOM; ++i) push('p', true);
    keyboardDiscardPasted();
    EXPECT_TRUE(push('p', true));
    EXPECT_EQ(drain(), "+");
    endKeyboard();
}
