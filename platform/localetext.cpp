// Text between code page 866 and the user's locale: decoding file names from the locale's
// charset, and code page 866 text out in it through a per-byte table.
#include "platform/localetext.h"

#include <langinfo.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/cp866.h"
#include "platform/terminal_detect.h"

// Characters decoded by mbrtowc are taken as Unicode code points, as the C library
// promises with __STDC_ISO_10646__ (glibc in every locale).

namespace platform {
namespace {

constexpr size_t INVALID = 0;
const LocaleText UTF8_TEXT = {.utf8 = true};

const char* environmentLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

// C0, DEL and C1, and the bidirectional embeddings, overrides and isolates: a terminal
// that does bidi would reorder the rest of the name around them.
bool isControl(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// One UTF-8 character at s: its length, or INVALID where the bytes there start no
// well-formed character (overlong forms, surrogates and values past U+10FFFF included).
size_t decodeUtf8(const unsigned char* s, size_t n, uint32_t& cp) {
    unsigned char b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return INVALID;
    }
    if (n < length) return INVALID;
    for (size_t i = 1; i < length; ++i) {
        unsigned char c = s[i];
        if (c < low || c > high) return INVALID;
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return length;
}

// Calls visit(true, codePoint, start, count) for each character of the name in the
// text's charset, and visit(false, 0, start, 1) for each byte that starts none.
template <typename Visit>
void forEachCharacter(const LocaleText& text, const char* bytes, size_t length, Visit visit) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    if (text.utf8 || text.locale == nullptr) {
        // Without a locale object (ASCII) or in UTF-8, decoded here.
        for (size_t i = 0; i < length;) {
            uint32_t cp = s[i];
            size_t n = text.utf8 ? decodeUtf8(s + i, length - i, cp) : (cp < 0x80 ? 1 : INVALID);
            if (n == INVALID) {
                visit(false, 0u, bytes + i, size_t{1});
                ++i;
            } else {
                visit(true, cp, bytes + i, n);
                i += n;
            }
        }
        return;
    }
    // The thread's own locale for the loop: the program's global locale stays as it is.
    locale_t previous = uselocale(text.locale);
    std::mbstate_t state{};
    for (size_t i = 0; i < length;) {
        wchar_t wide = 0;
        size_t n = std::mbrtowc(&wide, bytes + i, length - i, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            visit(false, 0u, bytes + i, size_t{1});
            ++i;
        } else {
            if (n == 0) n = 1;  // a NUL byte
            visit(true, static_cast<uint32_t>(wide), bytes + i, n);
            i += n;
        }
    }
    uselocale(previous);
}

void buildGlyphs(LocaleText& text) {
    locale_t previous = text.locale != nullptr ? uselocale(text.locale) : nullptr;
    for (int b = 0; b < 256; ++b) {
        LocaleText::Glyph& g = text.glyphs[b];
        auto byte = static_cast<uint8_t>(b);
        if (text.utf8) {
            g.length = static_cast<uint8_t>(cp866Utf8(byte, g.bytes));
            continue;
        }
        g.bytes[0] = cp866Ascii(byte);
        g.length = 1;
        if (text.locale == nullptr) continue;
        char encoded[MB_LEN_MAX];
        std::mbstate_t state{};
        size_t n = std::wcrtomb(encoded, static_cast<wchar_t>(cp866Unicode(byte)), &state);
        if (n == static_cast<size_t>(-1) || n == 0 || n > LocaleText::MAX_GLYPH_BYTES) continue;
        bool printable = true;
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(encoded[i]);
            if (c < 0x20 || c == 0x7F) printable = false;
        }
        if (!printable) continue;
        for (size_t i = 0; i < n; ++i) g.bytes[i] = encoded[i];
        g.length = static_cast<uint8_t>(n);
    }
    if (previous != nullptr) uselocale(previous);
}

}  // namespace

LocaleText makeLocaleText(const char* localeName) {
    LocaleText text;
    locale_t locale = newlocale(LC_CTYPE_MASK, localeName, static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        text.utf8 = namesUtf8(nl_langinfo_l(CODESET, locale));
    } else {
        // Not installed: the name decides, as a terminal set up for it would expect.
        text.utf8 = namesUtf8(*localeName != '\0' ? localeName : environmentLocale());
        if (!text.utf8) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }
    if (text.utf8 && locale != static_cast<locale_t>(0)) {
        freelocale(locale);
        locale = static_cast<locale_t>(0);
    }
    text.locale = locale;
    buildGlyphs(text);
    return text;
}

void freeLocaleText(LocaleText& text) {
    if (text.locale != nullptr) freelocale(text.locale);
    text.locale = nullptr;
}

const LocaleText& userLocaleText() {
    static const LocaleText text = makeLocaleText("");
    return text;
}

size_t localeNameToCp866(const char* bytes, size_t length, char* out,
                         const LocaleText& text) {
    size_t written = 0;
    forEachCharacter(text, bytes, length, [&](bool valid, uint32_t cp, const char*, size_t) {
        int glyph = valid ? cp866FromUnicode(cp) : -1;
        out[written++] = glyph >= 0 ? static_cast<char>(glyph) : '?';
    });
    return written;
}

size_t printableName(const char* bytes, size_t length, char* out) {
    size_t written = 0;
    // Decoded as UTF-8 whatever the locale, so that a control character is found wherever it
    // is written as UTF-8; any other byte is a character of an 8-bit charset, of which
    // 0x80-0x9F are the C1 controls.
    forEachCharacter(UTF8_TEXT, bytes, length,
                     [&](bool valid, uint32_t cp, const char* start, size_t count) {
                         if (valid ? isControl(cp) : isControl(static_cast<uint8_t>(*start))) {
                             out[written++] = '?';
                             return;
                         }
                         for (size_t i = 0; i < count; ++i) out[written++] = start[i];
                     });
    return written;
}

void printableUtf8Name(const char* bytes, size_t length, std::string& out) {
    forEachCharacter(UTF8_TEXT, bytes, length,
                     [&](bool valid, uint32_t cp, const char* start, size_t count) {
                         if (!valid) {
                             out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
                         } else if (isControl(cp)) {
                             out += '?';
                         } else {
                             out.append(start, count);
                         }
                     });
}

void cp866ToLocaleText(const char* cp866, size_t length, std::string& out,
                       const LocaleText& text) {
    // This runs over every line of a large log: room for the longest glyph of every byte
    // (and one move's overshoot), whole eight-byte moves, no call per character.
    static_assert(sizeof(LocaleText::Glyph) == sizeof(uint64_t));
    size_t start = out.size();
    out.resize(start + length * LocaleText::MAX_GLYPH_BYTES + sizeof(uint64_t));
    char* dst = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(cp866);
    const unsigned char* end = p + length;
    auto putGlyph = [&](unsigned char byte) {
        const LocaleText::Glyph& g = text.glyphs[byte];
        std::memcpy(dst, &g, sizeof g);
        dst += g.length;
    };
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: printable ASCII (0x20-0x7E) is itself in every charset a
        // locale can have, so a word is copied whole and only its other bytes go through
        // the table. A list line is mostly ASCII between a few separators.
        constexpr uint64_t ONES = 0x0101010101010101;
        constexpr uint64_t HIGH = 0x8080808080808080;
        for (; end - p >= 8; p += 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            // The high bit of each byte that isn't printable ASCII. Adding to the low
            // seven bits never carries into the next byte.
            uint64_t low = word & ~HIGH;
            uint64_t other = (word | ~(low + 0x60 * ONES) | (low + ONES)) & HIGH;
            std::memcpy(dst, &word, sizeof word);
            unsigned done = 0;  // bytes of the word written so far
            while (other != 0) {
                unsigned at = static_cast<unsigned>(std::countr_zero(other)) / 8;
                dst += at - done;  // the ASCII before it is in place already
                putGlyph(p[at]);
                done = at + 1;
                other &= other - 1;
                uint64_t rest = done < 8 ? word >> (8 * done) : 0;
                std::memcpy(dst, &rest, sizeof rest);
            }
            dst += 8 - done;
        }
    }
    for (; p != end; ++p) putGlyph(*p);
    out.resize(static_cast<size_t>(dst - out.data()));
}

}  // namespace platform
