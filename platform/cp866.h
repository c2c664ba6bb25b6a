// Code page 866 as a terminal shows it: each byte's glyph as UTF-8 (the PC glyphs of
// 0x00-0x1F and 0x7F included), an ASCII stand-in for terminals without UTF-8, and the
// way back from a Unicode code point to the byte.
#pragma once

#include <cstdint>

namespace platform {

// The Unicode code point of a byte's glyph. Never a control character.
uint32_t cp866Unicode(uint8_t byte);
// The glyph as UTF-8: 1 to 3 bytes in utf8, returns the count (no terminator).
int cp866Utf8(uint8_t byte, char* utf8);
// A printable ASCII stand-in (0x20-0x7E): box drawing as + - |, the shades as . : #,
// blocks as #, Cyrillic as a one-letter transliteration.
char cp866Ascii(uint8_t byte);
// The byte whose glyph is the code point; -1 when code page 866 has none. Plain ASCII
// maps to itself (0x20-0x7E), and control characters have no byte.
int cp866FromUnicode(uint32_t codePoint);

}  // namespace platform
