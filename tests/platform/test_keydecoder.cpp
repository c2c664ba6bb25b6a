// The terminal input decoder: byte sequences of real terminals in, PC key codes,
// mouse events and shift-state words out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/keystroke.h"
#include "platform/keydecoder.h"
#include "platform/keystrings.h"
#include "platform/keytables.h"
#include "platform/terminal_detect.h"

using namespace platform;
using namespace platform::keytables;

namespace {

struct Collected {
    std::vector<DecodedEvent> events;
};

void collect(const DecodedEvent& event, void* context) {
    static_cast<Collected*>(context)->events.push_back(event);
}

std::vector<int32_t> keysOf(const Collected& c) {
    std::vector<int32_t> keys;
    for (const DecodedEvent& e : c.events) {
        if (e.kind == DecodedKind::KEY) keys.push_back(keystrokeCode(e.key));
    }
    return keys;
}

std::vector<uint16_t> wordsOf(const Collected& c) {
    std::vector<uint16_t> words;
    for (const DecodedEvent& e : c.events) {
        if (e.kind == DecodedKind::SHIFT_STATE) words.push_back(e.shiftState);
    }
    return words;
}

std::vector<MouseEvent> miceOf(const Collected& c) {
    std::vector<MouseEvent> mice;
    for (const DecodedEvent& e : c.events) {
        if (e.kind == DecodedKind::MOUSE) mice.push_back(e.mouse);
    }
    return mice;
}

const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A decoder with its clock: feed() at the present time, quiet() lets time pass with no
// input (as the input thread does when its poll times out).
struct Harness {
    KeyDecoder decoder;
    Collected out;
    int64_t now = 1000;
    explicit Harness(DecoderOptions options = {}) { decoderReset(decoder, options); }
    void feed(const std::string& bytes) {
        decoderFeed(decoder, bytesOf(bytes), bytes.size(), now, collect, &out);
    }
    void quiet(int ms) {
        now += ms;
        decoderExpire(decoder, now, collect, &out);
    }
};

// All the bytes in one read, then quiet; and again one byte per read, 1 ms apart.
void expectKeys(const std::string& bytes, const std::vector<int32_t>& expected,
                DecoderOptions options = {}, uint16_t polled = 0) {
    Harness whole(options);
    decoderSetExternalModifiers(whole.decoder, polled);
    whole.feed(bytes);
    whole.quiet(2000);
    EXPECT_EQ(keysOf(whole.out), expected) << "whole";

    Harness split(options);
    decoderSetExternalModifiers(split.decoder, polled);
    for (char c : bytes) {
        split.feed(std::string(1, c));
        split.now += 1;
    }
    split.quiet(2000);
    EXPECT_EQ(keysOf(split.out), expected) << "byte by byte";
}

struct KeyCase {
    const char* bytes;
    std::vector<int32_t> keys;
};

void runTable(const std::vector<KeyCase>& table, DecoderOptions options = {}, uint16_t polled = 0) {
    for (const KeyCase& c : table) {
        std::string printable;
        for (const char* p = c.bytes; *p; ++p) {
            printable += (*p == 0x1B) ? std::string("ESC") : std::string(1, *p);
        }
        SCOPED_TRACE(printable);
        expectKeys(c.bytes, c.keys, options, polled);
    }
}

TEST(KeyDecoder, XtermFunctionKeysWithEveryModifier) {
    runTable({
        {"\x1bOP", {PC_F1.plain}},
        {"\x1bOQ", {PC_F2.plain}},
        {"\x1bOR", {PC_F3.plain}},
        {"\x1bOS", {PC_F4.plain}},
        {"\x1b[15~", {PC_F5.plain}},
        {"\x1b[17~", {PC_F6.plain}},
        {"\x1b[18~", {PC_F7.plain}},
        {"\x1b[19~", {PC_F8.plain}},
        {"\x1b[20~", {PC_F9.plain}},
        {"\x1b[21~", {PC_F10.plain}},
        {"\x1b[23~", {PC_F11.plain}},
        {"\x1b[24~", {PC_F12.plain}},
        {"\x1b[1;2P", {PC_F1.shift}},
        {"\x1b[1;2Q", {PC_F2.shift}},
        {"\x1b[1;2R", {PC_F3.shift}},
        {"\x1b[1;2S", {PC_F4.shift}},
        {"\x1b[15;2~", {PC_F5.shift}},
        {"\x1b[18;2~", {PC_F7.shift}},
        {"\x1b[21;2~", {PC_F10.shift}},
        {"\x1b[23;2~", {PC_F11.shift}},
        {"\x1b[1;5P", {PC_F1.ctrl}},
        {"\x1b[1;5R", {PC_F3.ctrl}},
        {"\x1b[21;5~", {PC_F10.ctrl}},
        {"\x1b[23;5~", {PC_F11.ctrl}},
        {"\x1b[1;3P", {PC_F1.alt}},
        {"\x1b[1;3R", {PC_F3.alt}},
        {"\x1b[17;3~", {PC_F6.alt}},
        {"\x1b[18;3~", {PC_F7.alt}},
        {"\x1b[21;3~", {PC_F10.alt}},
        {"\x1b[23;3~", {PC_F11.alt}},
        {"\x1b[24;3~", {PC_F12.alt}},
        // several modifiers: Alt over Ctrl over Shift
        {"\x1b[1;8P", {PC_F1.alt}},
        {"\x1b[1;6P", {PC_F1.ctrl}},
        {"\x1b[1;4Q", {PC_F2.alt}},
        {"\x1b[18;7~", {PC_F7.alt}},
        // xterm's Meta (9) counts as Alt; the old forms with the modifier alone
        {"\x1b[1;9P", {PC_F1.alt}},
        {"\x1bO2P", {PC_F1.shift}},
        {"\x1bO5S", {PC_F4.ctrl}},
    });
}

TEST(KeyDecoder, XtermCursorAndEditingKeys) {
    runTable({
        {"\x1b[A", {PC_UP.plain}},        {"\x1b[B", {PC_DOWN.plain}},
        {"\x1b[C", {PC_RIGHT.plain}},     {"\x1b[D", {PC_LEFT.plain}},
        {"\x1b[H", {PC_HOME.plain}},      {"\x1b[F", {PC_END.plain}},
        {"\x1bOA", {PC_UP.plain}},        {"\x1bOH", {PC_HOME.plain}},
        {"\x1b[5~", {PC_PAGE_UP.plain}},  {"\x1b[6~", {PC_PAGE_DOWN.plain}},
        {"\x1b[2~", {PC_INSERT.plain}},   {"\x1b[3~", {PC_DELETE.plain}},
        {"\x1b[1;2A", {KEY_SHIFT_UP}},    {"\x1b[1;2B", {KEY_SHIFT_DOWN}},
        {"\x1b[1;2D", {KEY_SHIFT_LEFT}},  {"\x1b[1;2C", {KEY_SHIFT_RIGHT}},
        {"\x1b[2A", {KEY_SHIFT_UP}},      {"\x1b[1;2H", {PC_HOME.shift}},
        {"\x1b[1;5H", {PC_HOME.ctrl}},    {"\x1b[1;5F", {PC_END.ctrl}},
        {"\x1b[5;5~", {PC_PAGE_UP.ctrl}}, {"\x1b[6;5~", {PC_PAGE_DOWN.ctrl}},
        {"\x1b[1;5A", {PC_UP.ctrl}},      {"\x1b[1;5B", {PC_DOWN.ctrl}},
        {"\x1b[1;5D", {PC_LEFT.ctrl}},    {"\x1b[1;5C", {PC_RIGHT.ctrl}},
        {"\x1b[1;3A", {PC_UP.alt}},       {"\x1b[1;3D", {PC_LEFT.alt}},
        {"\x1b[3;5~", {PC_DELETE.ctrl}},  {"\x1b[3;3~", {PC_DELETE.alt}},
        {"\x1b[Z", {PC_TAB.shift}},       {"\x1bOM", {PC_ENTER.plain}},
    });
}

TEST(KeyDecoder, TypedCharactersControlsAndAltPrefix) {
    runTable({
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"1", {0x0231}},
        {"!", {0x0221}},
        {" ", {0x3920}},
        {"~", {0x297E}},
        {"/", {0x352F}},
        {"\t", {PC_TAB.plain}},
        {"\r", {PC_ENTER.plain}},
        {"\x7f", {PC_BACKSPACE.plain}},
        {"\x08", {PC_BACKSPACE.plain}},
        {"\x01", {0x1E01}},
        {"\x03", {0x2E03}},
        {"\x11", {0x1011}},
        {"\x18", {0x2D18}},
        {"\x1c", {0x2B1C}},
        {"\x1b", {PC_ESC.plain}},
        {"\x1bx", {0x2D00}},
        {"\x1bX", {0x2D00}},
        {"\x1b"
         "1",
         {0x7800}},
        {"\x1b"
         "9",
         {0x8000}},
        {"\x1b"
         "0",
         {0x8100}},
        {"\x1b-", {0x8200}},
        {"\x1b\r", {PC_ENTER.alt}},
        {"\x1b\x7f", {PC_BACKSPACE.alt}},
        {"\x1b\t", {PC_TAB.alt}},
        {"\x1b\x01", {0x1E00}},
        // Esc [ and Esc O with nothing after them are Alt+[ and Alt+Shift+O
        {"\x1b[", {0x1A00}},
        {"\x1bO", {0x1800}},
        {"\x1bP", {0x1900}},
        {"\x1b[\r", {0x1A00, PC_ENTER.plain}},
        // Esc then Esc: Alt+Esc
        {"\x1b\x1b", {PC_ESC.alt}},
    });
}

TEST(KeyDecoder, RxvtForms) {
    runTable({
        {"\x1b[11~", {PC_F1.plain}},    {"\x1b[12~", {PC_F2.plain}},
        {"\x1b[13~", {PC_F3.plain}},    {"\x1b[14~", {PC_F4.plain}},
        {"\x1b[25~", {PC_F3.shift}},    {"\x1b[26~", {PC_F4.shift}},
        {"\x1b[28~", {PC_F5.shift}},    {"\x1b[29~", {PC_F6.shift}},
        {"\x1b[31~", {PC_F7.shift}},    {"\x1b[34~", {PC_F10.shift}},
        {"\x1b[23$", {PC_F11.shift}},   {"\x1b[11^", {PC_F1.ctrl}},
        {"\x1b[21^", {PC_F10.ctrl}},    {"\x1b[11@", {PC_F1.ctrl}},
        {"\x1b\x1b[11~", {PC_F1.alt}},  {"\x1b\x1b[18~", {PC_F7.alt}},
        {"\x1b\x1b[A", {PC_UP.alt}},    {"\x1b\x1bOP", {PC_F1.alt}},
        {"\x1b[7~", {PC_HOME.plain}},   {"\x1b[8~", {PC_END.plain}},
        {"\x1b[7^", {PC_HOME.ctrl}},    {"\x1b[8^", {PC_END.ctrl}},
        {"\x1b[5^", {PC_PAGE_UP.ctrl}}, {"\x1b[6^", {PC_PAGE_DOWN.ctrl}},
        {"\x1b[a", {KEY_SHIFT_UP}},     {"\x1b[b", {KEY_SHIFT_DOWN}},
        {"\x1b[d", {KEY_SHIFT_LEFT}},   {"\x1b[c", {KEY_SHIFT_RIGHT}},
        {"\x1bOa", {PC_UP.ctrl}},       {"\x1bOc", {PC_RIGHT.ctrl}},
        {"\x1b[7$", {PC_HOME.shift}},
    });
}

TEST(KeyDecoder, TmuxForms) {
    runTable({
        {"\x1b[1~", {PC_HOME.plain}},
        {"\x1b[4~", {PC_END.plain}},
        {"\x1bOP", {PC_F1.plain}},
        {"\x1b[1;2P", {PC_F1.shift}},
        {"\x1b[1;5H", {PC_HOME.ctrl}},
        {"\x1b[1;3D", {PC_LEFT.alt}},
        {"\x1b[1;2B", {KEY_SHIFT_DOWN}},
        {"\x1b[27;5;9~", {PC_TAB.ctrl}},
    });
}

TEST(KeyDecoder, LinuxConsoleFormsAndPolledModifiers) {
    DecoderOptions linux;
    linux.linuxConsole = true;
    runTable(
        {
            {"\x1b[[A", {PC_F1.plain}},
            {"\x1b[[B", {PC_F2.plain}},
            {"\x1b[[C", {PC_F3.plain}},
            {"\x1b[[D", {PC_F4.plain}},
            {"\x1b[[E", {PC_F5.plain}},
            {"\x1b[17~", {PC_F6.plain}},
            {"\x1b[21~", {PC_F10.plain}},
            {"\x1b[1~", {PC_HOME.plain}},
            {"\x1b[4~", {PC_END.plain}},
            {"\x1b[25~", {PC_F3.shift}},
            {"\x1b[P", {}},
            {"\x1b[G", {}},
        },
        linux);
    // The console sends the modified keys as the plain ones; the polled state completes them.
    runTable({{"\x1b[[A", {PC_F1.ctrl}},
              {"\x1b[21~", {PC_F10.ctrl}},
              {"\x1b[A", {PC_UP.ctrl}},
              {"\x1b[1~", {PC_HOME.ctrl}},
              {"a", {0x1E61}}},
             linux, SHIFT_CTRL);
    runTable({{"\x1b[A", {KEY_SHIFT_UP}},
              {"\x1b[23~", {PC_F1.shift}},
              {"\x1b[24~", {PC_F2.shift}},
              {"\x1b[31~", {PC_F7.shift}},
              {"A", {0x1E41}}},
             linux, SHIFT_LEFT);
    runTable({{"\x1b[[C", {PC_F3.alt}}, {"\x1b[17~", {PC_F6.alt}}}, linux, SHIFT_ALT);
}

TEST(KeyDecoder, KittyProtocolKeys) {
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    runTable(
        {
            {"\x1b[27u", {PC_ESC.plain}},
            {"\x1b[13u", {PC_ENTER.plain}},
            {"\x1b[9u", {PC_TAB.plain}},
            {"\x1b[9;2u", {PC_TAB.shift}},
            {"\x1b[127u", {PC_BACKSPACE.plain}},
            {"\x1b[97u", {0x1E61}},
            {"\x1b[97;2u", {0x1E41}},
            {"\x1b[97;2;65u", {0x1E41}},
            {"\x1b[49;2u", {0x0221}},
            {"\x1b[97:65;2u", {0x1E41}},
            {"\x1b[97;5u", {0x1E01}},
            {"\x1b[97;6u", {0x1E01}},
            {"\x1b[120;3u", {0x2D00}},
            {"\x1b[49;3u", {0x7800}},
            {"\x1b[48;3u", {0x8100}},
            {"\x1b[97;1:2u", {0x1E61}},
            {"\x1b[97;1:3u", {}},
            {"\x1b[97;65u", {0x1E41}},
            {"\x1b[1;2:1A", {KEY_SHIFT_UP}},
            {"\x1b[1;1:3A", {}},
            {"\x1b[13~", {PC_F3.plain}},
            {"\x1b[18;2~", {PC_F7.shift}},
            {"\x1b[18;2:3~", {}},
            {"\x1b[1;3P", {PC_F1.alt}},
            {"\x1b[57399u", {0x0B30}},
            {"\x1b[57414u", {PC_ENTER.plain}},
            {"\x1b[57419u", {PC_UP.plain}},
            {"\x1b[57376u", {}},
            {"\x1b[97;9u", {}},
            {"\x1b[57358u", {}},
            // Cyrillic layout: the letter in code page 866 on its key; Alt uses the key
            {"\x1b[1092u", {0x1EE4}},
            {"\x1b[1092;2u", {0x1E94}},
            {"\x1b[1092;3u", {0x1E00}},
            {"\x1b[1092::97;5u", {0x1E01}},
            {"\x1b[0;;1092u", {0x1EE4}},
            {"\x1b[97;;8364u", {}},
        },
        kitty);
}

TEST(KeyDecoder, KittyModifierKeysMakeTheShiftStateWord) {
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    Harness h(kitty);
    h.feed("\x1b[57441;2u");    // left Shift down
    h.feed("\x1b[57448;6u");    // right Ctrl down
    h.feed("\x1b[57441;5:3u");  // left Shift up
    h.feed("\x1b[57443;7u");    // left Alt down
    h.feed("\x1b[57447;8u");    // right Shift down
    h.feed("\x1b[O");           // focus lost: all let go
    EXPECT_EQ(wordsOf(h.out), (std::vector<uint16_t>{0x0002, 0x0406, 0x0404, 0x060C, 0x060D, 0}));
    EXPECT_TRUE(keysOf(h.out).empty());

    // A held Shift goes with the arrow; a key reported without Shift lets it go.
    Harness k(kitty);
    k.feed("\x1b[57447;2u\x1b[1;2B\x1b[97u");
    ASSERT_EQ(keysOf(k.out), (std::vector<int32_t>{KEY_SHIFT_DOWN, 0x1E61}));
    EXPECT_EQ(k.out.events[1].key.shiftState, SHIFT_RIGHT);
    EXPECT_EQ(wordsOf(k.out), (std::vector<uint16_t>{SHIFT_RIGHT, 0}));
}

TEST(KeyDecoder, InsertAndScrollLockToggle) {
    Harness h;
    h.feed("\x1b[2~\x1b[2;5~\x1b[2~");
    ASSERT_EQ(keysOf(h.out),
              (std::vector<int32_t>{PC_INSERT.plain, PC_INSERT.ctrl, PC_INSERT.plain}));
    EXPECT_EQ(wordsOf(h.out), (std::vector<uint16_t>{SHIFT_INSERT, 0}));
    EXPECT_EQ(h.out.events[1].key.shiftState, SHIFT_INSERT);  // the key carries the new state
    EXPECT_EQ(decoderShiftState(h.decoder), 0);

    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    Harness k(kitty);
    k.feed("\x1b[57359u\x1b[57359;1:3u\x1b[57359u");
    EXPECT_EQ(wordsOf(k.out), (std::vector<uint16_t>{SHIFT_SCROLL_LOCK, 0}));
}

TEST(KeyDecoder, EscTimeoutTellsALoneEscFromASequence) {
    Harness h;
    h.feed("\x1b");
    EXPECT_EQ(decoderDeadline(h.decoder), h.now + ESC_TIMEOUT_MS);
    h.quiet(ESC_TIMEOUT_MS - 5);
    EXPECT_TRUE(h.out.events.empty());
    h.feed("[");  // more of a sequence, within the time-out
    h.quiet(10);
    h.feed("A");
    EXPECT_EQ(keysOf(h.out), std::vector<int32_t>{PC_UP.plain});
    EXPECT_EQ(decoderDeadline(h.decoder), -1);

    Harness lone;
    lone.feed("\x1b");
    lone.quiet(ESC_TIMEOUT_MS);
    lone.feed("x");  // typed after the time-out: a plain x
    EXPECT_EQ(keysOf(lone.out), (std::vector<int32_t>{PC_ESC.plain, 0x2D78}));

    // A begun sequence waits longer, then is swallowed whole.
    Harness begun;
    begun.feed("\x1b[1;");
    begun.quiet(100);
    begun.feed("5A");
    EXPECT_EQ(keysOf(begun.out), std::vector<int32_t>{PC_UP.ctrl});
    begun.feed("\x1b[1;");
    begun.quiet(SEQUENCE_TIMEOUT_MS);
    EXPECT_TRUE(keysOf(begun.out).size() == 1);
    EXPECT_EQ(decoderDeadline(begun.decoder), -1);
}

TEST(KeyDecoder, UnknownAndMalformedSequencesAreSwallowedWhole) {
    std::string overlong = "\x1b[" + std::string(500, '1') + "A";
    std::string overlongString = "\x1b]" + std::string(5000, 'x') + "\x07";
    runTable({
        {"\x1b[99~x", {0x2D78}},
        {"\x1b[?1;2cx", {0x2D78}},      // device attributes
        {"\x1b[?31ux", {0x2D78}},       // keyboard flags reply
        {"\x1b[?2026;2$yx", {0x2D78}},  // mode report
        {"\x1b[12;1$yx", {0x2D78}},
        {"\x1b]11;rgb:0000/0000/0000\x1b\\x", {0x2D78}},          // colour reply, ST
        {"\x1b]11;rgb:0000/0000/0000\x07x", {0x2D78}},            // colour reply, BEL
        {"\x1bP1$r0m\x1b\\x", {0x2D78}},                          // DCS
        {"\x1b_Gi=1;OK\x1b\\x", {0x2D78}},                        // APC
        {"\x1b[1;2;3;4;5;6;7;8;9;10Ax", {KEY_SHIFT_UP, 0x2D78}},  // extra fields ignored
        {"\x1b[<1;2Mx", {0x2D78}},                                // broken mouse report
        {"\x1b[1\rx", {PC_ENTER.plain, 0x2D78}},                  // control byte breaks a sequence
        {"\x1b[>1;2;3ux", {0x2D78}},
    });
    runTable({{overlong.c_str(), {}},
              {(overlong + "q").c_str(), {0x1071}},
              {(overlongString + "q").c_str(), {0x1071}}});
}

TEST(KeyDecoder, CursorReportOnlyWhileOurQueryIsOutstanding) {
    Harness h;
    decoderExpectCursorReport(h.decoder);
    h.feed("\x1b[1;2R");
    ASSERT_EQ(h.out.events.size(), 1u);
    EXPECT_EQ(h.out.events[0].kind, DecodedKind::CURSOR_REPORT);
    EXPECT_EQ(h.out.events[0].reportRow, 1);
    EXPECT_EQ(h.out.events[0].reportColumn, 2);
    h.feed("\x1b[1;2R\x1b[24;80R");  // no query now: Shift+F3, and a stray report
    EXPECT_EQ(keysOf(h.out), std::vector<int32_t>{PC_F3.shift});
    EXPECT_EQ(h.out.events.size(), 2u);
}

TEST(KeyDecoder, Utf8TextBecomesCodePage866) {
    runTable({
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",  // привет
         {0x22AF, 0x00E0, 0x30A8, 0x20A2, 0x14A5, 0x31E2}},
        {"\xd0\x81\xd1\x91", {0x29F0, 0x29F1}},  // Ё ё
        {"\xd0\x9f", {0x228F}},                  // П
        {"\xe2\x94\x80", {0x00C4}},              // ─ exists in the code page
        {"a\xe2\x82\xac"
         "b",
         {0x1E61, 0x3062}},  // € does not: dropped
        {"\xf0\x9f\x98\x80"
         "c",
         {0x2E63}},  // nor an emoji
        {"\xff\xfe\x80"
         "d",
         {0x2064}},  // invalid bytes
        {"\xd0"
         "A",
         {0x1E41}},  // a character broken off
        {"\xc1\xbf"
         "e",
         {0x1265}},                  // overlong form
        {"\x1b\xd1\x84", {0x1E00}},  // Alt+ф is Alt+A
    });
    DecoderOptions latin;
    latin.utf8 = false;
    runTable({{"\xe4z", {0x2C7A}}}, latin);
}

TEST(KeyDecoder, BracketedPasteIsTypedAsCharacters) {
    Harness h;
    h.feed("\x1b[200~hi \xd0\xb4\xd0\xb0\r\n\x1b[A\t!\x1b[201~");
    h.feed("\x1b[B");
    std::vector<int32_t> keys = keysOf(h.out);
    // Text only: Enter, Tab and the Esc of the arrow are not typed from a paste.
    EXPECT_EQ(keys, (std::vector<int32_t>{0x2368, 0x1769, 0x3920, 0x26A4, 0x21A0, 0x1A5B, 0x1E41,
                                          0x0221, PC_DOWN.plain}));
    for (size_t i = 0; i + 1 < h.out.events.size(); ++i) EXPECT_TRUE(h.out.events[i].pasted);
    EXPECT_FALSE(h.out.events.back().pasted);

    // A paste whose end never comes ends after a while.
    Harness cut;
    cut.feed("\x1b[200~ab\x1b[20");
    cut.quiet(PASTE_TIMEOUT_MS);
    cut.feed("\x1b[A");
    EXPECT_EQ(keysOf(cut.out), (std::vector<int32_t>{0x1E61, 0x3062, PC_UP.plain}));
}

TEST(KeyDecoder, SgrMouseReports) {
    Harness h;
    h.feed("\x1b[<0;10;5M");               // left down at column 10, row 5 (1-based)
    h.feed("\x1b[<32;12;6M");              // drag
    h.feed("\x1b[<2;12;6M");               // right down too
    h.feed("\x1b[<2;12;6m");               // right up
    h.feed("\x1b[<0;12;6m");               // left up
    h.feed("\x1b[<1;1;1M\x1b[<1;1;1m");    // middle
    h.feed("\x1b[<35;4;2M");               // motion, no button
    std::vector<MouseEvent> m = miceOf(h.out);
    ASSERT_EQ(m.size(), 8u);
    const uint16_t states[] = {0x04, 0x02, 0x14, 0x04, 0x00, 0x40, 0x00, 0x01};
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].state, states[i]) << i;
    EXPECT_EQ(m[0].row, 4);
    EXPECT_EQ(m[0].column, 9);
    EXPECT_EQ(m[1].row, 5);
    EXPECT_EQ(m[1].column, 11);
    EXPECT_EQ(m[7].row, 1);
    EXPECT_EQ(m[7].column, 3);
    EXPECT_TRUE(keysOf(h.out).empty());
    EXPECT_TRUE(wordsOf(h.out).empty());

    // The legacy form, where a release does not say which button.
    Harness x;
    x.feed(std::string("\x1b[M") + char(32 + 0) + char(32 + 10) + char(32 + 5));
    x.feed(std::string("\x1b[M") + char(32 + 3) + char(32 + 10) + char(32 + 5) + "q");
    m = miceOf(x.out);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].state, 0x04);
    EXPECT_EQ(m[0].row, 4);
    EXPECT_EQ(m[1].state, 0x00);
    EXPECT_EQ(keysOf(x.out), std::vector<int32_t>{0x1071});
}

TEST(KeyDecoder, ModifiersOfAMouseReportShowWhileTheButtonIsHeld) {
    Harness h;
    h.feed("\x1b[<16;1;1M\x1b[<16;1;1m\x1b[<8;2;2M\x1b[<8;2;2m");
    ASSERT_EQ(h.out.events.size(), 8u);
    // The word changes before the press reaches the mouse queue.
    EXPECT_EQ(h.out.events[0].kind, DecodedKind::SHIFT_STATE);
    EXPECT_EQ(h.out.events[0].shiftState, SHIFT_CTRL);
    EXPECT_EQ(h.out.events[1].kind, DecodedKind::MOUSE);
    EXPECT_EQ(wordsOf(h.out), (std::vector<uint16_t>{SHIFT_CTRL, 0, SHIFT_ALT, 0}));
}

std::string x10(int code, int column, int row) {
    return std::string("\x1b[M") + char(32 + code) + char(32 + column) + char(32 + row);
}

// Each report keeps what it said of Shift, Ctrl and Alt, the release too: a tap whose
// release clears the shift-state word before anyone reads it still has them.
TEST(KeyDecoder, EveryMouseEventCarriesTheModifiersOfItsReport) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<uint16_t, uint16_t>> events;  // (state, modifiers)
        DecoderOptions options = {};
        uint16_t polled = 0;
    };
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    const uint16_t ALL = SHIFT_LEFT | SHIFT_CTRL | SHIFT_ALT;
    const std::vector<Case> cases = {
        {"Alt tap", "\x1b[<8;80;23M\x1b[<8;80;23m", {{0x04, SHIFT_ALT}, {0x00, SHIFT_ALT}}},
        {"Ctrl drag",
         "\x1b[<16;1;1M\x1b[<48;2;1M\x1b[<16;2;1m",
         {{0x04, SHIFT_CTRL}, {0x02, SHIFT_CTRL}, {0x00, SHIFT_CTRL}}},
        {"Shift let go before the release",
         "\x1b[<4;1;1M\x1b[<0;1;1m",
         {{0x04, SHIFT_LEFT}, {0x00, 0}}},
        {"all three, right button", "\x1b[<30;1;1M", {{0x10, ALL}}},
        {"motion without a button", "\x1b[<43;1;1M", {{0x01, SHIFT_ALT}}},
        {"legacy Alt tap", x10(8, 5, 5) + x10(11, 5, 5), {{0x04, SHIFT_ALT}, {0x00, SHIFT_ALT}}},
        {"polled Ctrl", "\x1b[<0;1;1M", {{0x04, SHIFT_CTRL}}, {}, SHIFT_LEFT_CTRL | SHIFT_CTRL},
        {"held Shift (kitty)", "\x1b[57447;2u\x1b[<0;1;1M", {{0x04, SHIFT_LEFT}}, kitty},
    };
    for (const Case& c : cases) {
        Harness h(c.options);
        decoderSetExternalModifiers(h.decoder, c.polled);
        h.feed(c.bytes);
        std::vector<std::pair<uint16_t, uint16_t>> got;
        for (const MouseEvent& m : miceOf(h.out)) {
            got.emplace_back(m.state, m.modifiers);
            EXPECT_EQ(m.wheel, 0) << c.name;
        }
        EXPECT_EQ(got, c.events) << c.name;
    }
}

TEST(KeyDecoder, WheelNotchesAreNeitherPressNorRelease) {
    Harness h;
    h.feed("\x1b[<64;3;4M\x1b[<65;3;4M\x1b[<81;3;4M");  // up, down, Ctrl+down
    h.feed("\x1b[<66;3;4M\x1b[<67;3;4M");               // sideways: nothing
    h.feed("\x1b[<64;3;4m\x1b[<96;3;4M");               // a notch's release, motion: nothing
    h.feed(x10(64, 7, 8) + x10(65 + 8, 7, 8));          // legacy up, Alt+down
    h.feed("\x1b[<0;5;5M\x1b[<65;5;5M\x1b[<32;6;5M\x1b[<0;6;5m");  // turned while dragging
    struct Expected {
        int8_t wheel;
        uint16_t state, modifiers;
        int row, column;
    };
    const Expected expected[] = {
        {-1, 0x00, 0, 3, 2},          // up
        {1, 0x00, 0, 3, 2},           // down
        {1, 0x00, SHIFT_CTRL, 3, 2},  // Ctrl+down
        {-1, 0x00, 0, 7, 6},          // legacy up
        {1, 0x00, SHIFT_ALT, 7, 6},   // legacy Alt+down
        {0, 0x04, 0, 4, 4},           // press
        {1, 0x04, 0, 4, 4},           // a notch: the button stays held
        {0, 0x02, 0, 4, 5},           // the drag goes on
        {0, 0x00, 0, 4, 5},           // release
    };
    std::vector<MouseEvent> m = miceOf(h.out);
    ASSERT_EQ(m.size(), std::size(expected));
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].wheel, expected[i].wheel);
        EXPECT_EQ(m[i].state, expected[i].state);
        EXPECT_EQ(m[i].modifiers, expected[i].modifiers);
        EXPECT_EQ(m[i].row, expected[i].row);
        EXPECT_EQ(m[i].column, expected[i].column);
    }
    // A modified notch is no held modifier: the word never changed.
    EXPECT_TRUE(wordsOf(h.out).empty());
    EXPECT_TRUE(keysOf(h.out).empty());
}

TEST(KeyDecoder, CtrlZAsksForSuspend) {
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    for (auto [bytes, options] :
         {std::pair{"\x1a", DecoderOptions{}}, std::pair{"\x1b[122;5u", kitty}}) {
        Harness h(options);
        h.feed(bytes);
        ASSERT_EQ(h.out.events.size(), 1u) << bytes;
        EXPECT_EQ(h.out.events[0].kind, DecodedKind::SUSPEND);
    }
}

// ---- a terminal's own key strings ----

// A terminfo entry made up for the test: capability name, string.
using FakeEntry = std::vector<std::pair<const char*, const char*>>;

const char* fakeCapability(const char* name, void* context) {
    for (const auto& [capability, value] : *static_cast<const FakeEntry*>(context)) {
        if (std::string(capability) == name) return value;
    }
    return nullptr;
}

// A decoder's options with the key strings of entry that it needs.
DecoderOptions withEntry(const FakeEntry& entry, DecoderOptions options = {}) {
    KeyStrings given = terminfoKeyStrings(fakeCapability, const_cast<FakeEntry*>(&entry));
    options.keyStrings = decoderKeyStrings(given, options);
    return options;
}

// Sun's function keys are CSI n z, which no built-in row knows; cons25 sends its F keys
// as CSI and a letter, some of which the built-in rows read as other keys.
TEST(KeyDecoder, KeysOfATerminalOfItsOwnComeFromItsEntry) {
    const FakeEntry sun = {
        {"kf1", "\x1b[224z"},  {"kf7", "\x1b[230z"},   {"kf10", "\x1b[233z"},
        {"kf12", "\x1b[235z"}, {"khome", "\x1b[214z"}, {"kend", "\x1b[220z"},
        {"knp", "\x1b[222z"},  {"kich1", "\x1b[247z"}, {"kdch1", "\x7f"},
        {"kcuu1", "\x1b[A"},   {"kf17", "\x1b[1;2z"},
    };
    runTable(
        {
            {"\x1b[224z", {PC_F1.plain}},
            {"\x1b[230z", {PC_F7.plain}},
            {"\x1b[233z", {PC_F10.plain}},
            {"\x1b[235z", {PC_F12.plain}},
            {"\x1b[214z", {PC_HOME.plain}},
            {"\x1b[220z", {PC_END.plain}},
            {"\x1b[222z", {PC_PAGE_DOWN.plain}},
            {"\x1b[247z", {PC_INSERT.plain}},
            {"\x1b[1;2z", {PC_F5.shift}},
            {"\x1b\x1b[230z", {PC_F7.alt}},  // an Esc before it: Alt, as with every key
            {"\x1b[224zx\x1b[214z", {PC_F1.plain, 0x2D78, PC_HOME.plain}},
            {"\x1b[225z", {}},  // not in the entry: swallowed, as before
            {"\x7f", {PC_BACKSPACE.plain}},
            {"\x1bOP", {PC_F1.plain}},  // the built-in rows go on working
            {"\x1b[A", {PC_UP.plain}},
        },
        withEntry(sun));
    runTable({{"\x1b[230z", {PC_F7.ctrl}}}, withEntry(sun), SHIFT_CTRL);  // polled modifiers

    const FakeEntry cons25 = {
        {"kf1", "\x1b[M"}, {"kf2", "\x1b[N"},  {"kf3", "\x1b[O"},  {"kf4", "\x1b[P"},
        {"kf7", "\x1b[S"}, {"kf13", "\x1b[Y"}, {"kf19", "\x1b[e"}, {"kpp", "\x1b[I"},
    };
    runTable(
        {
            {"\x1b[N", {PC_F2.plain}},
            {"\x1b[O", {PC_F3.plain}},
            {"\x1b[Y", {PC_F1.shift}},
            {"\x1b[e", {PC_F7.shift}},
            {"\x1b[I", {PC_PAGE_UP.plain}},
            // Read by the built-in rows already: they keep their meaning.
            {"\x1b[P", {PC_F1.plain}},
            {"\x1b[S", {PC_F4.plain}},
            {"\x1b[M\x20\x21\x21", {}},  // a mouse report, not F1
        },
        withEntry(cons25));
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    // With the keyboard protocol, Esc [ O and Esc [ I are the focus reports it brings.
    runTable({{"\x1b[O", {}}, {"\x1b[I", {}}, {"\x1b[N", {PC_F2.plain}}}, withEntry(cons25, kitty));
}

TEST(KeyDecoder, EntryStringsThatMustNotBecomeKeys) {
    const std::string tooLong = "\x1b[" + std::string(KEY_STRING_BYTES, '1') + "z";
    const FakeEntry odd = {
        {"kf1", "\x7f"},           // a control byte
        {"kf2", "a"},              // text
        {"kf3", "\x1b["},          // the start of every CSI sequence
        {"kf4", "\x1bO"},          // and of every SS3 one
        {"kf5", "\x1b[11^"},       // rxvt's Ctrl+F1
        {"kf6", "\x1b[A\x1b[B"},   // two keys
        {"kf7", "\x1b[200~"},      // a paste begins
        {"kf8", "\x1bx"},          // Alt+x
        {"kf9", tooLong.c_str()},  // longer than a row
        {"kf10", "\x1b[5z"},       // the one key the decoder takes from here
        {"kf11", "\x1b[5z"},       // the same string again: the first row wins
        {"kf12", ""},              // empty
        {"khome", "\x1b[[A"},      // the Linux console's F1
        {"kend", "\x1b[[z"},       // unknown there: a key of its own
    };
    DecoderOptions options = withEntry(odd);
    EXPECT_EQ(options.keyStrings.count, 2);
    runTable(
        {
            {"a", {0x1E61}},
            {"\x7f", {PC_BACKSPACE.plain}},
            {"\x1b[A", {PC_UP.plain}},
            {"\x1bOA", {PC_UP.plain}},
            {"\x1b[11^", {PC_F1.ctrl}},
            {"\x1b[A\x1b[B", {PC_UP.plain, PC_DOWN.plain}},
            {"\x1bx", {0x2D00}},
            {"\x1b[5z", {PC_F10.plain}},
            {"\x1b[[A", {PC_F1.plain}},
            {"\x1b[[z", {PC_END.plain}},
        },
        options);
}

// The database on this machine, where it has the entries: the terminals people use need
// nothing beyond the built-in rows; Sun's console needs its function keys.
TEST(KeyDecoder, KeyStringsOfRealTerminfoEntries) {
    int found = 0;
    for (const char* term : {"xterm-256color", "xterm", "screen-256color", "tmux-256color", "linux",
                             "rxvt-unicode-256color", "vt220", "putty"}) {
        TerminfoEntry entry = readTerminfo(term);
        if (!entry.found) continue;
        ++found;
        EXPECT_GT(entry.keys.count, 10) << term;
        EXPECT_EQ(decoderKeyStrings(entry.keys, DecoderOptions{}).count, 0) << term;
    }
    TerminfoEntry sun = readTerminfo("sun");
    if (sun.found) {
        ++found;
        DecoderOptions options;
        options.keyStrings = decoderKeyStrings(sun.keys, options);
        runTable({{"\x1b[224z", {PC_F1.plain}},
                  {"\x1b[233z", {PC_F10.plain}},
                  {"\x1b[214z", {PC_HOME.plain}},
                  {"\x1b[A", {PC_UP.plain}}},
                 options);
    }
    if (found == 0) GTEST_SKIP() << "no terminfo database here";
}

}  // namespace
