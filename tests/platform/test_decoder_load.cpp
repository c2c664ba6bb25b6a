// The key decoder under a flood: thousands of mixed sequences back to back, cut into
// reads at random places, must decode to exactly the events of each sequence, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input/keystroke.h"
#include "platform/keydecoder.h"

using namespace platform;

namespace {

// One decoded event as text, so a mismatch reads plainly: "K 4800" a keystroke (as
// readKeyDefault codes it; "P" when it came from a paste), "M 04 4,9" a mouse event
// (state, row, column), "W -1 2,2" a wheel notch (up, at row 2, column 2), "S 0002" a
// shift-state word.
std::string describe(const DecodedEvent& e) {
    char text[48];
    switch (e.kind) {
        case DecodedKind::KEY:
            std::snprintf(text, sizeof text, "%c %04X", e.pasted ? 'P' : 'K',
                          static_cast<unsigned>(keystrokeCode(e.key)));
            break;
        case DecodedKind::MOUSE:
            if (e.mouse.wheel != 0) {
                std::snprintf(text, sizeof text, "W %+d %d,%d", e.mouse.wheel, e.mouse.row,
                              e.mouse.column);
            } else {
                std::snprintf(text, sizeof text, "M %02X %d,%d", e.mouse.state, e.mouse.row,
                              e.mouse.column);
            }
            break;
        case DecodedKind::SHIFT_STATE:
            std::snprintf(text, sizeof text, "S %04X", e.shiftState);
            break;
        case DecodedKind::SUSPEND:
            std::snprintf(text, sizeof text, "suspend");
            break;
        case DecodedKind::CURSOR_REPORT:
            std::snprintf(text, sizeof text, "R %d,%d", e.reportRow, e.reportColumn);
            break;
    }
    return text;
}

void collect(const DecodedEvent& event, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(describe(event));
}

// A piece of input and what it decodes to. Each piece leaves the decoder as it found it
// (no button or modifier left held), so pieces can follow each other in any order.
struct Piece {
    std::string bytes;
    std::vector<std::string> events;
};

const std::vector<Piece> XTERM_PIECES = {
    {"\x1b[A", {"K 4800"}},
    {"\x1b[B", {"K 5000"}},
    {"\x1b[C", {"K 4D00"}},
    {"\x1b[D", {"K 4B00"}},
    {"\x1bOA", {"K 4800"}},
    {"\x1b[1;2A", {"K 14800"}},
    {"\x1b[1;2D", {"K 14B00"}},
    {"\x1b[1;5B", {"K 9100"}},
    {"\x1b[1;3C", {"K 9D00"}},
    {"\x1b[5~", {"K 4900"}},
    {"\x1b[6~", {"K 5100"}},
    {"\x1b[5;5~", {"K 8400"}},
    {"\x1b[6;5~", {"K 7600"}},
    {"\x1b[H", {"K 4700"}},
    {"\x1b[F", {"K 4F00"}},
    {"\x1b[1~", {"K 4700"}},
    {"\x1b[4~", {"K 4F00"}},
    {"\x1b[1;5H", {"K 7700"}},
    {"\x1b[1;5F", {"K 7500"}},
    {"\x1b[3~", {"K 5300"}},
    {"\x1bOP", {"K 3B00"}},
    {"\x1bOS", {"K 3E00"}},
    {"\x1b[15~", {"K 3F00"}},
    {"\x1b[24~", {"K 8600"}},
    {"\x1b[1;2P", {"K 5400"}},
    {"\x1b[1;5R", {"K 6000"}},
    {"\x1b[1;3R", {"K 6A00"}},
    {"\x1b[18;2~", {"K 5A00"}},
    {"\x1b[18;3~", {"K 6E00"}},
    {"\x1b[21;5~", {"K 6700"}},
    {"\x1b[23;5~", {"K 8900"}},
    {"\x1b[11~", {"K 3B00"}},  // rxvt
    {"\x1b[7^", {"K 7700"}},
    {"\x1b\x1b[A", {"K 9800"}},
    {"a", {"K 1E61"}},
    {"A", {"K 1E41"}},
    {"1", {"K 0231"}},
    {"~", {"K 297E"}},
    {" ", {"K 3920"}},
    {"\t", {"K 0F09"}},
    {"\r", {"K 1C0D"}},
    {"\x7f", {"K 0E08"}},
    {"\x01", {"K 1E01"}},
    {"\x1bx", {"K 2D00"}},
    {"\x1b"
     "1",
     {"K 7800"}},
    {"\xd0\xbf\xd1\x80\xd0\xb8", {"K 22AF", "K 00E0", "K 30A8"}},  // при
    {"\xd0\x81", {"K 29F0"}},                                      // Ё
    {"\xe2\x94\x80", {"K 00C4"}},                                  // ─
    {"\xe2\x82\xac", {}},                                          // € is not in the code page
    {"\xf0\x9f\x98\x80", {}},                                      // nor an emoji
    {"\x1b\xd1\x84", {"K 1E00"}},                                  // Alt+ф
    {"\x1b[2~\x1b[2~", {"S 0080", "K 5200", "S 0000", "K 5200"}},  // Insert on and off
    {"\x1b[200~hi\x1b[201~", {"P 2368", "P 1769"}},
    {"\x1b[<0;10;5M\x1b[<0;10;5m", {"M 04 4,9", "M 00 4,9"}},
    {"\x1b[<2;3;4M\x1b[<2;3;4m", {"M 10 3,2", "M 00 3,2"}},
    {"\x1b[<1;80;25M\x1b[<1;80;25m", {"M 40 24,79", "M 00 24,79"}},
    {"\x1b[<0;5;5M\x1b[<32;6;5M\x1b[<32;7;6M\x1b[<0;7;6m",
     {"M 04 4,4", "M 02 4,5", "M 02 5,6", "M 00 5,6"}},
    {"\x1b[<35;40;12M", {"M 01 11,39"}},
    {"\x1b[<0;300;200M\x1b[<0;300;200m", {"M 04 199,299", "M 00 199,299"}},
    {"\x1b[<64;3;3M\x1b[<65;3;3M", {"W -1 2,2", "W +1 2,2"}},  // the wheel
    {"\x1b[<16;2;2M\x1b[<16;2;2m", {"S 0004", "M 04 1,1", "S 0000", "M 00 1,1"}},
    // Replies and sequences no key makes are swallowed whole.
    {"\x1b[99~", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
    {"\x1bP1$r2 q\x1b\\", {}},
};

const std::vector<Piece> KITTY_PIECES = {
    {"\x1b[97u", {"K 1E61"}},
    {"\x1b[97;2u", {"K 1E41"}},
    {"\x1b[97;1:3u", {}},  // a release
    {"\x1b[120;3u", {"K 2D00"}},
    {"\x1b[1092u", {"K 1EE4"}},
    {"\x1b[27u", {"K 011B"}},  // Esc is a sequence of its own here
    {"\x1b[13u", {"K 1C0D"}},
    {"\x1b[A", {"K 4800"}},
    {"\x1b[1;2:1A", {"K 14800"}},
    {"\x1b[6~", {"K 5100"}},
    {"\x1b[1;5H", {"K 7700"}},
    {"\x1b[1;3P", {"K 6800"}},
    {"\x1b[18;2~", {"K 5A00"}},
    {"\x1b[57441;2u\x1b[57441;1:3u", {"S 0002", "S 0000"}},
    {"\x1b[57447;2u\x1b[1;2B\x1b[57447;1:3u", {"S 0001", "K 15000", "S 0000"}},
    {"\x1b[57448;5u\x1b[1;5A\x1b[57448;1:3u", {"S 0404", "K 8D00", "S 0000"}},
    {"\x1b[<0;10;5M\x1b[<0;10;5m", {"M 04 4,9", "M 00 4,9"}},
    {"\x1b[<35;40;12M", {"M 01 11,39"}},
    {"\x1b[200~\xd0\xb4\x1b[201~", {"P 26A4"}},
    {"\x1b[?31u", {}},
};

struct Stream {
    std::string bytes;
    std::vector<std::string> events;
};

Stream randomStream(const std::vector<Piece>& pieces, int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    Stream s;
    for (int i = 0; i < count; ++i) {
        const Piece& p = pieces[pick(generator)];
        s.bytes += p.bytes;
        s.events.insert(s.events.end(), p.events.begin(), p.events.end());
    }
    return s;
}

// Feeds the stream in reads of 1 to maxChunk bytes (0: all in one read), the clock
// moving less than the Esc time-out between reads, then lets the terminal go quiet.
std::vector<std::string> decode(const Stream& s, DecoderOptions options, int maxChunk,
                                unsigned seed) {
    KeyDecoder decoder;
    decoderReset(decoder, options);
    std::vector<std::string> out;
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> chunk(1, maxChunk > 0 ? maxChunk : 1);
    std::uniform_int_distribution<int> pause(0, ESC_TIMEOUT_MS / 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.bytes.data());
    int64_t now = 1000;
    size_t at = 0;
    while (at < s.bytes.size()) {
        size_t n = maxChunk > 0 ? static_cast<size_t>(chunk(generator)) : s.bytes.size();
        n = std::min(n, s.bytes.size() - at);
        decoderFeed(decoder, bytes + at, n, now, collect, &out);
        at += n;
        now += pause(generator);
    }
    decoderExpire(decoder, now + PASTE_TIMEOUT_MS, collect, &out);
    return out;
}

// The first place where two event lists differ, with a little of each around it.
std::string firstDifference(const std::vector<std::string>& want,
                            const std::vector<std::string>& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    if (i == want.size() && i == got.size()) return "";
    auto around = [i](const std::vector<std::string>& v) {
        std::string text;
        for (size_t k = i >= 3 ? i - 3 : 0; k < v.size() && k < i + 4; ++k) {
            text += (k == i ? "[" : "") + v[k] + (k == i ? "] " : " ");
        }
        return text;
    };
    return "event " + std::to_string(i) + " of " + std::to_string(want.size()) + "/" +
           std::to_string(got.size()) + ": want " + around(want) + "| got " + around(got);
}

struct LoadCase {
    const char* name;
    const std::vector<Piece>* pieces;
    bool kitty;
    int maxChunk;
};

class DecoderLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(DecoderLoad, EverySequenceDecodesInOrder) {
    const LoadCase& c = GetParam();
    DecoderOptions options;
    options.kittyKeyboard = c.kitty;
    Stream s = randomStream(*c.pieces, 20000, 7);
    std::vector<std::string> got = decode(s, options, c.maxChunk, 11);
    EXPECT_EQ(firstDifference(s.events, got), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderLoad,
    testing::Values(LoadCase{"XtermOneRead", &XTERM_PIECES, false, 0},
                    LoadCase{"XtermReadsUpTo300Bytes", &XTERM_PIECES, false, 300},
                    LoadCase{"XtermReadsUpTo7Bytes", &XTERM_PIECES, false, 7},
                    LoadCase{"XtermByteByByte", &XTERM_PIECES, false, 1},
                    LoadCase{"KittyReadsUpTo300Bytes", &KITTY_PIECES, true, 300},
                    LoadCase{"KittyByteByByte", &KITTY_PIECES, true, 1}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

}  // namespace
