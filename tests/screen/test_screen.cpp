// Console primitives: what each write changes and keeps, the wrap at the screen's edges,
// and the two text helpers.
#include <cstring>

#include "platform/kernel.h"
#include "screen_fixture.h"

using screentest::cellAt;
using screentest::PATTERN_ATTR;
using screentest::snapshot;

namespace {

// Compares the screen before and after a write, so a stray change in another cell counts as much
// as a wrong one. A test starts from the pattern kept in before, calls a primitive, then reads the
// result through snapshot or the platform's cell readers. The text helpers need no screen and work
// in place on small local buffers.
class PrimitivesTest : public screentest::ScreenTest {};

TEST_F(PrimitivesTest, ScreenSizeComesFromTheTextMode) {
    init(30, 100);
    int rows = 0, columns = 0, colours = 0;
    EXPECT_EQ(getScreenSize(&rows, &columns, &colours), 0);
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(colours, 16);
    platform::setProcessType(platform::PROCESS_WINDOWED);
    EXPECT_EQ(getScreenSize(&rows, &columns, &colours), 0);
    platform::setProcessType(3);
    EXPECT_EQ(getScreenSize(&rows, &columns, &colours), 1);
    // The process type is set by a free function, not through the fixture, so the test puts full
    // screen back instead of leaving type 3 behind.
    platform::setProcessType(platform::PROCESS_FULL_SCREEN);
}

// Each write: the cells it should change to what, everything else untouched.
TEST_F(PrimitivesTest, WritesChangeOnlyTheirCells) {
    struct Case {
        const char* name;
        void (*write)();
        int row;
        int column;
        const char* characters;  // expected characters from (row, column), wrapping
        int attribute;           // expected attribute of those cells, -1 = as before
    };
    // A cell value has its attribute in the high byte and its character in the low byte: 0x4E41 is
    // 'A' in 0x4E. writeCell takes it last, writeCells first. The last three cases expect no
    // characters, so their row and column of 0 play no part.
    const Case cases[] = {
        {"string keeps colours", [] { writeString(3, 10, "Hi!"); }, 3, 10, "Hi!", -1},
        {"chars cut to count", [] { writeChars(3, 10, "abcdef", 2); }, 3, 10, "ab", -1},
        {"chars count past text", [] { writeChars(3, 10, "xyz", 50); }, 3, 10, "xyz", -1},
        {"char", [] { writeChar(4, 0, 'Q'); }, 4, 0, "Q", -1},
        {"char 0 writes nothing", [] { writeChar(4, 0, '\0'); }, 4, 0, "", -1},
        {"cell", [] { writeCell(5, 5, 0x4E41); }, 5, 5, "A", 0x4E},
        {"cells", [] { writeCells(0x3058, 6, 1, 4); }, 6, 1, "XXXX", 0x30},
        {"string wraps to next row", [] { writeString(0, 78, "wxyz"); }, 0, 78, "wxyz", -1},
        {"cells wrap to next row", [] { writeCells(0x705A, 7, 79, 3); }, 7, 79, "ZZZ", 0x70},
        {"nothing past the last cell", [] { writeString(24, 78, "wxyz"); }, 24, 78, "wx", -1},
        {"start below the screen", [] { writeString(25, 0, "wxyz"); }, 0, 0, "", -1},
        {"start right of the screen", [] { writeCells(0x0741, 3, 80, 2); }, 0, 0, "", -1},
        {"negative count", [] { writeCells(0x0741, 3, 4, -2); }, 0, 0, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init(25, 80);
        c.write();
        platform::ScreenSnapshot after = snapshot();
        platform::ScreenSnapshot expected = before;
        // Counting cells in one run makes the wrap come by itself: row 7, column 79 is cell 639,
        // and the next two, 640 and 641, open row 8.
        int index = c.row * 80 + c.column;
        for (const char* p = c.characters; *p != '\0'; ++p, ++index) {
            uint16_t old = expected.cells[index];
            uint16_t attribute = c.attribute < 0 ? (old >> 8) : c.attribute;
            // The cast to uint8_t keeps a character above 0x7F from being sign-extended into the
            // attribute byte.
            expected.cells[index] = static_cast<uint16_t>((attribute << 8) | uint8_t(*p));
        }
        EXPECT_EQ(screentest::firstDifference(after, expected), "");
    }
}

TEST_F(PrimitivesTest, FillAttrKeepsCharacters) {
    fillAttr(0x5F, 2, 78, 4);  // wraps onto row 3
    for (auto [row, column] : {std::pair{2, 78}, {2, 79}, {3, 0}, {3, 1}}) {
        EXPECT_EQ(platform::memoryAttr(row, column), 0x5F);
        EXPECT_EQ(platform::memoryChar(row, column), cellAt(before, row, column) & 0xFF);
    }
    // The fill covers cells 238 to 241; these two are its neighbours, 242 and 237.
    EXPECT_EQ(platform::memoryAttr(3, 2), PATTERN_ATTR);
    EXPECT_EQ(platform::memoryAttr(2, 77), PATTERN_ATTR);
}

TEST(TextHelpers, PadToLength) {
    struct Case {
        const char* text;
        int length;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc  "}, {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"", 3, "   "}, {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The '#' filling shows up in the comparison if padding overwrites the old terminator and
        // puts no new one at length.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, c.text);
        padToLength(buffer, c.length);
        EXPECT_STREQ(buffer, c.expected) << c.text << " to " << c.length;
    }
}

TEST(TextHelpers, TrimTrailingBlanks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only blanks go and a tab stops the trimming, so "ab \t " loses just its last character.
    const Case cases[] = {
        {"ab  ", "ab"},   {"   ", ""},    {"", ""},
        {"ab\t", "ab\t"}, {"a b", "a b"}, {"ab \t ", "ab \t"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::strcpy(buffer, c.text);
        trimTrailingBlanks(buffer);
        EXPECT_STREQ(buffer, c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
