// Rows of the key tables that the decoder's dialect tests do not reach: the keypad's
// application-mode finals and the modified codes that come from a rule or a row alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecoder.h"
#include "platform/keytables.h"

using namespace platform;
using namespace platform::keytables;

namespace {

// Packs the scan code into the high byte and the character into the low one, so keypad 0 (scan
// 0x0B, '0') gives 0x0B30; shift-state and mouse events are dropped.
void collectKey(const DecodedEvent& event, void* context) {
    if (event.kind != DecodedKind::KEY) return;
    static_cast<std::vector<int>*>(context)->push_back(event.key.scan << 8 | event.key.character);
}

// Starts a fresh decoder per call, so no modifier or half-read sequence carries over between
// cases.
std::vector<int> keysFor(const std::string& bytes, const DecoderOptions& options) {
    KeyDecoder decoder;
    decoderReset(decoder, options);
    std::vector<int> keys;
    decoderFeed(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0,
                collectKey, &keys);
    // The clock jumps far past the feed at time 0, so input still waiting on a time-out is settled
    // and its keys are counted too.
    decoderExpire(decoder, 1000000, collectKey, &keys);
    return keys;
}

struct Case {
    const char* bytes;
    int key;
};

void expectEach(const std::vector<Case>& cases, const DecoderOptions& options = {}) {
    for (const Case& c : cases) {
        // Comparing whole vectors also fails on a missing or extra key; the + 1 keeps the raw Esc
        // out of the message, so bytes must not be empty.
        EXPECT_EQ(keysFor(c.bytes, options), std::vector<int>{c.key}) << c.bytes + 1;
    }
}

TEST(KeyTables, KeypadInApplicationModeTypesItsCharacters) {
    expectEach({
        {"\x1bOj", 0x092A},   // *
        {"\x1bOn", 0x342E},   // .
        {"\x1bOp", 0x0B30},   // 0
        {"\x1bOy", 0x0A39},   // 9
        {"\x1bOX", 0x0D3D},   // =
        {"\x1bO3p", 0x8100},  // Alt+0
    });
}

TEST(KeyTables, GreyKeysWithAltAndIrregularKeysWithCtrl) {
    expectEach({
        {"\x1b[1;3B", PC_DOWN.alt},
        {"\x1b[1;3C", PC_RIGHT.alt},
        {"\x1b[1;3H", PC_HOME.alt},
        {"\x1b[1;3F", PC_END.alt},
        {"\x1b[5;3~", PC_PAGE_UP.alt},
        {"\x1b[6;3~", PC_PAGE_DOWN.alt},
        {"\x1b[2;3~", PC_INSERT.alt},
    });
    DecoderOptions kitty;
    kitty.kittyKeyboard = true;
    // The modifier field is 1 plus a bit mask, so 5 means Ctrl (4); Ctrl+Esc is expected as the
    // plain Esc code.
    expectEach({{"\x1b[13;5u", PC_ENTER.ctrl},
                {"\x1b[127;5u", PC_BACKSPACE.ctrl},
                {"\x1b[27;5u", PC_ESC.plain}},
               kitty);
}

}  // namespace
