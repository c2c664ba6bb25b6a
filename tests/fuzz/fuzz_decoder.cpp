// Fuzzes the terminal input decoder with any bytes: it must not crash or hang, must keep
// its state bounded, and must decode the same bytes the same way however the reads split
// them (only quiet time may change the outcome). Input: an options byte, a byte that
// seeds how the stream is split and paused (and, by its second bit, gives the decoder a
// table of a terminal's own key strings), then the stream.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/keydecoder.h"
#include "platform/keystrings.h"
#include "platform/keytables.h"

using namespace platform;

namespace {

struct Recorded {
    std::vector<DecodedEvent> events;
};

void record(const DecodedEvent& event, void* context) {
    auto* r = static_cast<Recorded*>(context);
    if (event.kind == DecodedKind::KEY && event.key.scan == 0 && event.key.character == 0) {
        std::abort();  // 0 is never a key
    }
    if (event.kind == DecodedKind::MOUSE && (event.mouse.row < 0 || event.mouse.column < 0)) {
        std::abort();
    }
    if (r->events.size() < 100000) r->events.push_back(event);
}

bool same(const DecodedEvent& a, const DecodedEvent& b) {
    return a.kind == b.kind && a.key.scan == b.key.scan && a.key.character == b.key.character &&
           a.key.shiftState == b.key.shiftState && a.pasted == b.pasted &&
           a.mouse.state == b.mouse.state && a.mouse.row == b.mouse.row &&
           a.mouse.column == b.mouse.column && a.mouse.modifiers == b.mouse.modifiers &&
           a.mouse.wheel == b.mouse.wheel && a.shiftState == b.shiftState &&
           a.reportRow == b.reportRow && a.reportColumn == b.reportColumn;
}

void checkBounded(const KeyDecoder& d) {
    if (d.sequenceLength < 0 || d.sequenceLength > MAX_SEQUENCE_BYTES) std::abort();
    if (d.utf8Need < 0 || d.utf8Need > 3) std::abort();
}

// Key strings of a terminal whose keys the built-in rows don't know, as terminfo gives them.
KeyStrings someKeyStrings(const DecoderOptions& options) {
    KeyStrings candidates;
    addKeyString(candidates, "\x1b[224z", keytables::NK_F1, 0);
    addKeyString(candidates, "\x1b[N", keytables::NK_F2, 0);
    addKeyString(candidates, "\x1bOw", keytables::NK_HOME, keytables::MOD_SHIFT);
    addKeyString(candidates, "\x1b[[Z", keytables::NK_F12, 0);
    return decoderKeyStrings(candidates, options);
}

void start(KeyDecoder& d, uint8_t optionBits, bool withKeyStrings) {
    DecoderOptions options;
    options.kittyKeyboard = optionBits & 1;
    options.linuxConsole = optionBits & 2;
    options.utf8 = !(optionBits & 4);
    if (withKeyStrings) options.keyStrings = someKeyStrings(options);
    decoderReset(d, options);
    if (optionBits & 8) decoderExpectCursorReport(d);
    decoderSetExternalModifiers(d, static_cast<uint16_t>((optionBits >> 4) & 0x0F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t optionBits = data[0];
    const bool withKeyStrings = (data[1] & 2) != 0;
    uint32_t seed = data[1] | 1u;
    const uint8_t* stream = data + 2;
    size_t length = size - 2;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };

    // All at once.
    KeyDecoder whole;
    Recorded wholeOut;
    start(whole, optionBits, withKeyStrings);
    decoderFeed(whole, stream, length, 0, record, &wholeOut);
    checkBounded(whole);
    decoderExpire(whole, 1000000, record, &wholeOut);

    // Split into reads of any size, close together in time: the same events.
    KeyDecoder split;
    Recorded splitOut;
    start(split, optionBits, withKeyStrings);
    for (size_t i = 0; i < length;) {
        size_t n = 1 + next() % 8;
        if (n > length - i) n = length - i;
        decoderFeed(split, stream + i, n, 0, record, &splitOut);
        checkBounded(split);
        i += n;
    }
    decoderExpire(split, 1000000, record, &splitOut);
    if (wholeOut.events.size() != splitOut.events.size()) std::abort();
    for (size_t i = 0; i < wholeOut.events.size(); ++i) {
        if (!same(wholeOut.events[i], splitOut.events[i])) std::abort();
    }

    // With quiet gaps between the reads, as a slow link gives them.
    KeyDecoder paused;
    Recorded pausedOut;
    start(paused, optionBits, withKeyStrings);
    int64_t now = 0;
    for (size_t i = 0; i < length;) {
        size_t n = 1 + next() % 8;
        if (n > length - i) n = length - i;
        decoderFeed(paused, stream + i, n, now, record, &pausedOut);
        i += n;
        now += next() % 40;
        int64_t deadline = decoderDeadline(paused);
        if (deadline >= 0 && deadline < now) decoderExpire(paused, now, record, &pausedOut);
        checkBounded(paused);
    }
    decoderExpire(paused, now + 1000000, record, &pausedOut);
    if (decoderDeadline(paused) != -1) std::abort();  // nothing left pending after quiet
    return 0;
}
