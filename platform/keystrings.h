// The terminal's own key strings: the rows its terminfo entry gives for the keys the
// decoder names, and those of them that a decoder needs besides its built-in rows.
#pragma once

#include "platform/keydecoder.h"

namespace platform {

// Adds a row: bytes stand for key (keytables.h's NamedKey) with mods (MOD_ bits). False,
// and the table as it was, when it is full or bytes is null, empty or longer than a row.
bool addKeyString(KeyStrings& table, const char* bytes, int key, int mods);

// A terminfo entry's string capability by name; null where the entry has none.
using CapabilityLookup = const char* (*)(const char* capability, void* context);
// The key strings an entry gives, in the order of keytables.h's TERMINFO_KEYS.
KeyStrings terminfoKeyStrings(CapabilityLookup lookup, void* context);

// The rows of candidates that a decoder with options reads through its table, each string
// once (its first row). Left out: a string the built-in rows read already, however they
// read it, and one that is not a whole sequence by itself — a control byte, text, Esc [
// alone, two keys, the start of a mouse report or of a paste.
KeyStrings decoderKeyStrings(const KeyStrings& candidates, const DecoderOptions& options);

}  // namespace platform
