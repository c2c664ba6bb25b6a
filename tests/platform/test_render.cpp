// The frame renderer and the code page 866 tables: the bytes a grid change turns into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/render.h"

using namespace platform;

namespace {

const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";

ScreenSnapshot makeSnap(int rows, int columns, uint16_t cell = 0x0720) {
    ScreenSnapshot s;
    s.rows = rows;
    s.columns = columns;
    s.cells.assign(static_cast<size_t>(rows) * columns, cell);
    s.cursor.attribute = CURSOR_HIDDEN;
    return s;
}

void put(ScreenSnapshot& s, int row, int column, uint16_t cell) {
    s.cells[static_cast<size_t>(row) * s.columns + column] = cell;
}

std::string render(const ScreenSnapshot& s, RenderState& st, const RenderOptions& opt = {}) {
    std::string out;
    renderFrame(s, st, opt, out);
    return out;
}

// The frame's bytes with every escape sequence taken out: what the cells put on screen.
std::string textOf(const std::string& frame) {
    std::string text;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != '\x1b') {
            text.push_back(frame[i]);
            continue;
        }
        ++i;
        if (i < frame.size() && frame[i] == '[') {
            ++i;
            while (i < frame.size() && (static_cast<unsigned char>(frame[i]) < 0x40 ||
                                        static_cast<unsigned char>(frame[i]) > 0x7E)) {
                ++i;
            }
        }
    }
    return text;
}

std::vector<uint32_t> decodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

}  // namespace

TEST(Render, IdenticalSecondFrameSendsNothing) {
    ScreenSnapshot s = makeSnap(5, 10, 0x1B41);
    RenderState st;
    EXPECT_FALSE(render(s, st).empty());
    EXPECT_EQ(render(s, st), "");
    s.cursor = CursorShape{};
    s.cursorRow = 2;
    s.cursorColumn = 3;
    EXPECT_NE(render(s, st), "");
    EXPECT_EQ(render(s, st), "");
}

TEST(Render, SendsOnlyTheChangedCells) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint16_t>> changes;  // (row * 10 + column, cell)
        std::string body;
    };
    // The grid is 4 × 10 blanks in 0x07; the first frame leaves the colours at 0x07.
    const std::vector<Case> cases = {
        {"one cell", {{13, 0x0741}}, "\x1b[2;4HA"},
        {"a run", {{20, 0x0741}, {21, 0x0742}, {22, 0x0743}}, "\x1b[3HABC"},
        {"far apart on a row", {{1, 0x0741}, {8, 0x0742}}, "\x1b[1;2HA\x1b[6CB"},
        {"colour change",
         {{5, 0x1B41}, {6, 0x1B42}, {7, 0x0743}},
         "\x1b[1;6H\x1b[96;44mAB\x1b[37;40mC"},
        // After the last column the cursor is not trusted to have wrapped.
        {"last column then next row", {{9, 0x0741}, {10, 0x0742}}, "\x1b[1;10HA\x1b[2HB"},
    };
    for (const Case& c : cases) {
        ScreenSnapshot s = makeSnap(4, 10);
        RenderState st;
        render(s, st);
        for (auto [where, cell] : c.changes) put(s, where / 10, where % 10, cell);
        EXPECT_EQ(render(s, st), SYNC_ON + c.body + SYNC_OFF) << c.name;
        EXPECT_EQ(render(s, st), "") << c.name;
    }
}

TEST(Render, ShortUnchangedGapIsPrintedInsteadOfMoved) {
    struct Case {
        const char* name;
        bool utf8;
        std::vector<uint16_t> gap;  // unchanged cells between two changed ones
        std::string body;
    };
    const std::vector<Case> cases = {
        // A 4-cell ASCII gap costs 4 bytes, the move "\x1b[4C" 4: printed.
        {"ascii gap", true, {0x0778, 0x0778, 0x0778, 0x0778}, "AxxxxB"},
        {"longer ascii gap", true, {0x0778, 0x0778, 0x0778, 0x0778, 0x0778}, "A\x1b[5CB"},
        // A gap in other colours would need two colour changes: moved over.
        {"other colours", true, {0x1E78, 0x0778}, "A\x1b[2CB"},
        // One box character is 3 bytes of UTF-8, as is "\x1b[C"; two are more than "\x1b[2C".
        {"one box char",
         true,
         {0x07CD},
         "A\xE2\x95\x90"
         "B"},
        {"two box chars", true, {0x07CD, 0x07CD}, "A\x1b[2CB"},
        {"two box chars in ascii", false, {0x07CD, 0x07CD}, "A--B"},
    };
    for (const Case& c : cases) {
        RenderOptions opt;
        opt.utf8 = c.utf8;
        const int n = static_cast<int>(c.gap.size()) + 2;
        ScreenSnapshot s = makeSnap(1, n);
        for (int i = 1; i < n - 1; ++i) put(s, 0, i, c.gap[i - 1]);
        RenderState st;
        render(s, st, opt);  // leaves the colours at 0x07, the colour of the last cell
        put(s, 0, 0, 0x0741);
        put(s, 0, n - 1, 0x0742);
        EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[H" + c.body + SYNC_OFF) << c.name;
    }
}

TEST(Render, GlyphsOfCodePage866) {
    struct Case {
        uint8_t byte;
        const char* utf8;
        char ascii;
    };
    const Case cases[] = {
        {0xC9, "╔", '+'}, {0xCD, "═", '-'},      {0xBB, "╗", '+'}, {0xBA, "║", '|'},
        {0xB3, "│", '|'}, {0xC4, "─", '-'},      {0xDB, "█", '#'},
        // The scroll bar's track and thumb stay apart without UTF-8.
        {0xB0, "░", '.'}, {0xB1, "▒", ':'},      {0xB2, "▓", '#'},
        {0x18, "↑", '^'}, {0x19, "↓", 'v'},      {0x10, "►", '>'}, {0x1E, "▲", '^'},
        {0x07, "•", '*'}, {0x00, " ", ' '},      {0x7F, "⌂", '^'}, {0x80, "А", 'A'},
        {0x9F, "Я", 'Q'}, {0xA0, "а", 'a'},      {0xE0, "р", 'r'}, {0xF1, "ё", 'e'},
        {0xFC, "№", 'N'}, {0xFF, "\u00A0", ' '}, {'A', "A", 'A'},
    };
    for (const Case& c : cases) {
        for (bool utf8 : {true, false}) {
            RenderOptions opt;
            opt.utf8 = utf8;
            ScreenSnapshot s = makeSnap(1, 3);
            RenderState st;
            render(s, st, opt);
            put(s, 0, 1, static_cast<uint16_t>(0x0700 | c.byte));
            std::string expect = utf8 ? std::string(c.utf8) : std::string(1, c.ascii);
            EXPECT_EQ(textOf(render(s, st, opt)), expect) << std::hex << int(c.byte) << utf8;
        }
    }
}

TEST(Render, NoCellByteReachesTheTerminalAsAControl) {
    for (bool utf8 : {true, false}) {
        RenderOptions opt;
        opt.utf8 = utf8;
        ScreenSnapshot s = makeSnap(16, 16);
        for (int b = 0; b < 256; ++b) {
            put(s, b / 16, b % 16, static_cast<uint16_t>((((b * 7) & 0xFF) << 8) | b));
        }
        RenderState st;
        std::string frame = render(s, st, opt);
        std::string text = textOf(frame);
        for (unsigned char ch : text) {
            EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << "control byte " << int(ch) << " utf8 " << utf8;
            if (!utf8) {
                EXPECT_LT(ch, 0x80);
            }
        }
        // Every cell came out, in order, as its own glyph.
        if (utf8) {
            std::vector<uint32_t> glyphs = decodeUtf8(text);
            ASSERT_EQ(glyphs.size(), 256u);
            for (int b = 0; b < 256; ++b) EXPECT_EQ(glyphs[b], cp866Unicode(uint8_t(b))) << b;
        } else {
            ASSERT_EQ(text.size(), 256u);
        }
    }
}

TEST(Render, ColourMapping) {
    enum Kind { ANSI16, LINUX, TRUECOLOR };
    struct Case {
        Kind kind;
        int from;
        uint8_t to;
        const char* sgr;
    };
    const Case cases[] = {
        // PC order to ANSI order, bright as 90-97 / 100-107; bit 7 a bright background.
        {ANSI16, -1, 0x07, "\x1b[0;37;40m"},
        {ANSI16, -1, 0x1B, "\x1b[0;96;44m"},
        {ANSI16, -1, 0x4E, "\x1b[0;93;41m"},
        {ANSI16, -1, 0x31, "\x1b[0;34;46m"},
        {ANSI16, -1, 0x5F, "\x1b[0;97;45m"},
        {ANSI16, -1, 0x06, "\x1b[0;33;40m"},
        {ANSI16, -1, 0x08, "\x1b[0;90;40m"},
        {ANSI16, -1, 0xF0, "\x1b[0;30;107m"},
        {ANSI16, -1, 0x8C, "\x1b[0;91;100m"},
        {ANSI16, 0x07, 0x0F, "\x1b[97m"},
        {ANSI16, 0x07, 0x17, "\x1b[44m"},
        {ANSI16, 0x1B, 0x70, "\x1b[30;47m"},
        {ANSI16, 0x1B, 0x1B, ""},
        // The Linux console: bold for a bright foreground, blink for a bright background.
        {LINUX, -1, 0x07, "\x1b[0;37;40m"},
        {LINUX, -1, 0x1B, "\x1b[0;1;36;44m"},
        {LINUX, -1, 0xF0, "\x1b[0;30;5;47m"},
        {LINUX, 0x0F, 0x07, "\x1b[22m"},
        {LINUX, 0x07, 0x0E, "\x1b[1;33m"},
        {LINUX, 0x87, 0x07, "\x1b[25m"},
        {LINUX, 0x70, 0xF0, "\x1b[5m"},
        // 24-bit: the VGA palette.
        {TRUECOLOR, -1, 0x1B, "\x1b[0;38;2;85;255;255;48;2;0;0;170m"},
        {TRUECOLOR, 0x1B, 0x16, "\x1b[38;2;170;85;0m"},
        {TRUECOLOR, 0x07, 0xF7, "\x1b[48;2;255;255;255m"},
    };
    for (const Case& c : cases) {
        RenderOptions opt;
        opt.linuxConsole = c.kind == LINUX;
        opt.truecolor = c.kind == TRUECOLOR;
        std::string out;
        appendSgr(out, c.from, c.to, opt);
        EXPECT_EQ(out, c.sgr) << c.kind << " " << c.from << " -> " << int(c.to);
    }
}

TEST(Render, CursorPositionVisibilityAndShape) {
    ScreenSnapshot s = makeSnap(5, 10);
    RenderState st;
    RenderOptions opt;
    opt.cursorRestoreStyle = 2;
    render(s, st, opt);  // hidden cursor

    s.cursor = CursorShape{};  // the base shape, shown
    s.cursorRow = 2;
    s.cursorColumn = 3;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3;4H\x1b[?25h" + SYNC_OFF);
    s.cursorColumn = 4;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3;5H" + SYNC_OFF);
    // A changed cell hides the cursor while the frame is drawn.
    put(s, 0, 0, 0x0741);
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?25l\x1b[HA\x1b[3;5H\x1b[?25h" + SYNC_OFF);

    s.cursor.startLine = 0;  // a block
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[1 q" + SYNC_OFF);
    s.cursor.startLine = 7;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3 q" + SYNC_OFF);
    s.cursor = CursorShape{};  // back to the terminal's own shape
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[2 q" + SYNC_OFF);
    s.cursor.attribute = CURSOR_HIDDEN;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?25l" + SYNC_OFF);
    // A cursor off the screen is not shown.
    s.cursor.attribute = 0;
    s.cursorRow = 5;
    EXPECT_EQ(render(s, st, opt), "");

    // The Linux console's own shape sequence: block, then its default back.
    opt.linuxConsole = true;
    s.cursorRow = 0;
    s.cursor.startLine = 0;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[1;5H\x1b[?6c\x1b[?25h" + SYNC_OFF);
    s.cursor = CursorShape{};
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?0c" + SYNC_OFF);
}

TEST(Render, FullRepaintOnInvalidateAndNewSize) {
    ScreenSnapshot s = makeSnap(3, 4, 0x1B41);
    RenderState st;
    RenderOptions opt;
    opt.synchronized = false;
    std::string first = render(s, st, opt);
    EXPECT_EQ(first, "\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[0;96;44mAAAA\x1b[2HAAAA\x1b[3HAAAA");
    renderInvalidate(st);
    EXPECT_EQ(render(s, st, opt), first);

    ScreenSnapshot bigger = makeSnap(4, 4, 0x1B41);
    std::string frame = render(bigger, st, opt);
    EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(textOf(frame), std::string(16, 'A'));
}

TEST(Cp866, UnicodeMapsBackToTheByte) {
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(cp866FromUnicode(cp866Unicode(uint8_t(b))), b) << b;
    }
    EXPECT_EQ(cp866FromUnicode(0x20), 0x20);
    EXPECT_EQ(cp866FromUnicode(0x0A), -1);
    EXPECT_EQ(cp866FromUnicode(0x7F), -1);
    EXPECT_EQ(cp866FromUnicode(0x20AC), -1);  // no euro sign in code page 866
}
