// The terminal's own key strings: gathered from its terminfo entry, and sorted out by
// running each through a decoder with and without it.
#include "platform/keystrings.h"

#include <cstring>

#include "platform/keytables.h"

namespace platform {
namespace {

bool sameBytes(const KeyString& a, const KeyString& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool listed(const KeyStrings& table, const KeyString& row) {
    for (int i = 0; i < table.count; ++i) {
        if (sameBytes(table.rows[i], row)) return true;
    }
    return false;
}

void countKey(const DecodedEvent& event, void* context) {
    if (event.kind == DecodedKind::KEY) ++*static_cast<int*>(context);
}

// How many keys a fresh decoder with options makes of the row's bytes, read at once; -1
// when it is not back at rest after them (a sequence, a mouse report or a paste begun).
int keysFrom(const DecoderOptions& options, const KeyString& row) {
    KeyDecoder decoder;
    decoderReset(decoder, options);
    int keys = 0;
    decoderFeed(decoder, row.bytes, row.length, 0, countKey, &keys);
    return decoderDeadline(decoder) < 0 ? keys : -1;
}

}  // namespace

bool addKeyString(KeyStrings& table, const char* bytes, int key, int mods) {
    if (table.count >= MAX_KEY_STRINGS || bytes == nullptr) return false;
    size_t length = std::strlen(bytes);
    if (length == 0 || length > KEY_STRING_BYTES) return false;
    KeyString& row = table.rows[table.count++];
    row = KeyString{};
    row.length = static_cast<uint8_t>(length);
    std::memcpy(row.bytes, bytes, length);
    row.key = static_cast<uint8_t>(key);
    row.mods = static_cast<uint8_t>(mods);
    return true;
}

KeyStrings terminfoKeyStrings(CapabilityLookup lookup, void* context) {
    KeyStrings table;
    for (const keytables::TerminfoKey& cap : keytables::TERMINFO_KEYS) {
        addKeyString(table, lookup(cap.capability, context), cap.key, cap.mods);
    }
    return table;
}

KeyStrings decoderKeyStrings(const KeyStrings& candidates, const DecoderOptions& options) {
    DecoderOptions builtin = options;
    builtin.keyStrings = KeyStrings{};
    DecoderOptions single = builtin;
    single.keyStrings.count = 1;
    KeyStrings kept;
    for (int i = 0; i < candidates.count && i < MAX_KEY_STRINGS; ++i) {
        const KeyString& row = candidates.rows[i];
        if (row.length == 0 || row.length > KEY_STRING_BYTES || listed(kept, row)) continue;
        // Unknown to the built-in rows, and one key through this row alone: the row is
        // looked up only at the end of a whole sequence that no built-in row knows.
        if (keysFrom(builtin, row) != 0) continue;
        single.keyStrings.rows[0] = row;
        if (keysFrom(single, row) != 1) continue;
        kept.rows[kept.count++] = row;
    }
    return kept;
}

}  // namespace platform
