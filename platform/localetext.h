// Text between the program's code page 866 and the user's locale: file names come in in
// the locale's character set, list lines go out in it.
#pragma once

#include <locale.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One locale's character set, learnt once: whether it is UTF-8, how to decode it, and each
// code page 866 byte's character in it.
struct LocaleText {
    bool utf8 = false;
    // Decodes a character set other than UTF-8 (ASCII where the named locale isn't
    // installed); null for UTF-8, which is decoded here.
    locale_t locale = nullptr;
    // The bytes of each code page 866 glyph in the charset: the charset's own character
    // where it has one, else the ASCII stand-in. Never a control byte. Eight bytes in all,
    // so that a glyph is copied in one move.
    struct alignas(8) Glyph {
        char bytes[7];
        uint8_t length;  // 1 to MAX_GLYPH_BYTES
    };
    static constexpr size_t MAX_GLYPH_BYTES = 4;
    std::array<Glyph, 256> glyphs{};
};

// The character set of a locale, by name as setlocale(LC_CTYPE, name) takes it: "" is the
// user's (LC_ALL, LC_CTYPE, LANG). Where the locale isn't installed, a name that says UTF-8
// is taken as UTF-8 and any other as ASCII. The program's own locale is left alone.
LocaleText makeLocaleText(const char* localeName);
void freeLocaleText(LocaleText& text);
// The user's, made on first use and kept for the program's life.
const LocaleText& userLocaleText();

// A file name (bytes in the locale's charset) for the screen: each character as its code
// page 866 byte, '?' where code page 866 has no glyph for it, where it is a control
// character (C0, DEL, C1), and for each byte of a sequence the charset doesn't allow.
// Writes at most length bytes to out and returns how many.
size_t localeNameToCp866(const char* bytes, size_t length, char* out,
                         const LocaleText& text = userLocaleText());

// A file name for standard output, whatever the locale: the name's own bytes, with '?'
// for each control character, so that no name can drive or reorder the terminal: C0 and
// DEL, and C1 and the bidirectional controls (U+202A-U+202E, U+2066-U+2069) written in
// UTF-8 (one '?' each), or C1 as bytes 0x80-0x9F outside a UTF-8 character. Writes at
// most length bytes to out and returns how many.
size_t printableName(const char* bytes, size_t length, char* out);
// The same as UTF-8 for data (JSON, CSV), appended to out: each byte that is no part of a
// UTF-8 character as U+FFFD.
void printableUtf8Name(const char* bytes, size_t length, std::string& out);

// Code page 866 text in the locale's charset, appended to out: UTF-8 glyphs in a UTF-8
// locale; elsewhere the charset's own characters, or the ASCII stand-ins where it has none.
void cp866ToLocaleText(const char* cp866, size_t length, std::string& out,
                       const LocaleText& text = userLocaleText());

}  // namespace platform
