// File names from the locale's charset to code page 866 and to standard output, and code
// page 866 text out in the locale's charset, under UTF-8, ASCII and 8-bit locales.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/cp866.h"
#include "platform/localetext.h"

using namespace platform;

namespace {

bool installed(const char* name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    freelocale(l);
    return true;
}

struct Locale {
    explicit Locale(const char* name) : text(makeLocaleText(name)) {}
    ~Locale() { freeLocaleText(text); }
    LocaleText text;
};

struct NameCase {
    std::string name;       // bytes in the locale's charset
    std::string cp866;      // on the screen
    std::string printable;  // on standard output, in any locale
};

void checkNames(const char* localeName, const std::vector<NameCase>& cases) {
    Locale locale(localeName);
    for (const NameCase& c : cases) {
        std::string out(c.name.size() + 1, '*');
        size_t n = localeNameToCp866(c.name.data(), c.name.size(), out.data(), locale.text);
        EXPECT_EQ(out.substr(0, n), c.cp866) << localeName << ": " << c.name;
        EXPECT_EQ(out[c.name.size()], '*') << "wrote past the name's length";
        // Whatever the locale.
        n = printableName(c.name.data(), c.name.size(), out.data());
        EXPECT_EQ(out.substr(0, n), c.printable) << localeName << ": " << c.name;
    }
}

std::string toLocale(const std::string& cp866, const LocaleText& text) {
    std::string out;
    cp866ToLocaleText(cp866.data(), cp866.size(), out, text);
    return out;
}

const std::vector<NameCase> UTF8_NAMES = {
    {"сессии.vlg", "\xE1\xA5\xE1\xE1\xA8\xA8.vlg", "сессии.vlg"},
    {"ЁЖ│╔№°", "\xF0\x86\xB3\xC9\xFC\xF8", "ЁЖ│╔№°"},
    {"café", "caf?", "café"},               // code page 866 has no é
    {"a😀b", "a?b", "a😀b"},                // one character, one '?'
    {"☺.vlg", "\x01.vlg", "☺.vlg"},         // a glyph of its own, not a control
    {"a\xFF" "b", "a?b", "a\xFF" "b"},      // never valid in UTF-8; printed as it is
    {"a\x01\x7F" "b", "a??b", "a??b"},      // C0 and DEL
    {"\x1B[31m", "?[31m", "?[31m"},         // no escape sequence gets through
    {"a\xC2\x85" "b", "a?b", "a?b"},        // C1 NEL, one character
    // Bidirectional controls, which would reorder the name: the first and last of each
    // range, and a character on either side of them that stays.
    {"a\u202A\u202Eb", "a??b", "a??b"},
    {"\u2066x\u2069.vlg", "?x?.vlg", "?x?.vlg"},
    {"\u2029\u202F\u2065\u206A", "????", "\u2029\u202F\u2065\u206A"},
    // Cut short: a '?' per byte on the screen; printed as they are, but for the bytes of
    // the C1 controls of 8-bit charsets.
    {"ab\xD1", "ab?", "ab\xD1"},
    {"ab\xE2\x94", "ab??", "ab\xE2?"},
    {"\xE2\x94x", "??x", "\xE2?x"},            // cut short before a plain byte
    {"\xC0\xAF\xED\xA0\x80", "?????", "\xC0\xAF\xED\xA0?"},  // overlong '/', a surrogate
    {"\xF4\x90\x80\x80", "????", "\xF4???"},   // past U+10FFFF
    {"", "", ""},
};

}  // namespace

TEST(LocaleText, NamesInUtf8) {
    // A UTF-8 locale that isn't installed decodes the same, from its name.
    checkNames("xx_XX.UTF-8", UTF8_NAMES);
    if (installed("C.UTF-8")) checkNames("C.UTF-8", UTF8_NAMES);
    if (installed("ru_RU.UTF-8")) checkNames("ru_RU.UTF-8", UTF8_NAMES);
    // A length that ends inside a character: nothing past it is read.
    Locale utf8("xx_XX.UTF-8");
    char out[4];
    ASSERT_EQ(localeNameToCp866("ab\xD1\x81", 3, out, utf8.text), 3u);
    EXPECT_EQ(std::string(out, 3), "ab?");
}

TEST(LocaleText, NamesInAscii) {
    const std::vector<NameCase> cases = {
        {"velta.vlg", "velta.vlg", "velta.vlg"},
        {"сессии", "????????????", "сессии"},  // not ASCII, printed as it is
        {"a\x01\x1B[m", "a??[m", "a??[m"},
    };
    checkNames("C", cases);
    checkNames("POSIX", cases);
    checkNames("xx_XX.ISO-8859-1", cases);  // not installed and not UTF-8: ASCII
}

TEST(LocaleText, NamesInLatin1) {
    if (!installed("de_DE.ISO-8859-1")) GTEST_SKIP() << "de_DE.ISO-8859-1 not installed";
    checkNames("de_DE.ISO-8859-1", {
                                       {"caf\xE9", "caf?", "caf\xE9"},
                                       {"\xB0\xA0\xB7", "\xF8\xFF\xFA", "\xB0\xA0\xB7"},
                                       {"a\x85" "b\x1B", "a?b?", "a?b?"},  // C1 and C0
                                   });
}

TEST(LocaleText, NamesInKoi8r) {
    if (!installed("ru_RU.KOI8-R")) GTEST_SKIP() << "ru_RU.KOI8-R not installed";
    checkNames("ru_RU.KOI8-R", {
                                   {"\xD3\xC5\xD3\xD3\xC9\xC9.vlg",
                                    "\xE1\xA5\xE1\xE1\xA8\xA8.vlg",
                                    "\xD3\xC5\xD3\xD3\xC9\xC9.vlg"},
                                   // │ ° ⌡, printed as 8-bit C1 controls would be
                                   {"\x81\x9C\x9B", "\xB3\xF8?", "???"},
                                   {std::string("a\0b", 3), "a?b", "a?b"},
                               });
}

TEST(LocaleText, UserLocaleFromTheEnvironment) {
    const char* keep = std::getenv("LC_ALL");
    std::string kept = keep != nullptr ? keep : "";
    setenv("LC_ALL", "xx_XX.UTF-8", 1);  // not installed: its name says UTF-8
    Locale utf8("");
    setenv("LC_ALL", "C", 1);
    Locale ascii("");
    if (keep != nullptr) {
        setenv("LC_ALL", kept.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    EXPECT_TRUE(utf8.text.utf8);
    EXPECT_FALSE(ascii.text.utf8);
}

TEST(LocaleText, LeavesTheProgramsLocaleAlone) {
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    for (const char* name : {"C.UTF-8", "ru_RU.KOI8-R", "C", ""}) {
        Locale locale(name);
        char out[8];
        localeNameToCp866("\xD1\x81", 2, out, locale.text);
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before) << name;
        // Nor does the thread keep a locale of its own afterwards.
        EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE) << name;
    }
}

TEST(LocaleText, NamesAsUtf8ForData) {
    const std::pair<std::string, std::string> cases[] = {
        {"сессии.vlg", "сессии.vlg"},
        {"caf\xE9.vlg", "caf\uFFFD.vlg"},              // Latin-1: no UTF-8
        {"a\x01\x7F\xC2\x85" "b", "a???b"},             // controls as on standard output
        {"\x9B[m\xE2\x94", "\uFFFD[m\uFFFD\uFFFD"},  // a byte of C1 alone, cut short
        {"", ""},
    };
    for (const auto& [name, utf8] : cases) {
        std::string out = "kept ";
        printableUtf8Name(name.data(), name.size(), out);
        EXPECT_EQ(out, "kept " + utf8) << name;
    }
}

TEST(LocaleText, Cp866OutInEachCharset) {
    struct Case {
        const char* locale;
        std::string cp866;
        std::string text;
    };
    const Case cases[] = {
        {"xx_XX.UTF-8", "12:00 \xB3 2:5020/1 \xB3 \x80\xE1", "12:00 │ 2:5020/1 │ Ас"},
        {"xx_XX.UTF-8", "\x18\xB0\xB1\xB2\x19\x01\xFF", "↑░▒▓↓☺\u00A0"},
        {"C", "12:00 \xB3 2:5020/1 \xB3 \x80\xE1", "12:00 | 2:5020/1 | As"},
        {"C", "\x18\xB0\xB1\xB2\xDB\x19\x01\xFF", "^.:##vo "},
        {"ru_RU.KOI8-R", "\xB3\x80\xE1\xB2\xFC", "\x81\xE1\xD3\x92N"},    // │ А с ▓, no №
        {"ru_RU.ISO-8859-5", "\xB3\x80\xE1\xFC", "|\xB0\xE1\xF0"},      // no │; А с №
        {"de_DE.ISO-8859-1", "\xF8\x80\xFF\xB3", "\xB0" "A\xA0|"},      // ° А no-break │
    };
    for (const Case& c : cases) {
        if (!installed(c.locale) && std::string(c.locale) != "xx_XX.UTF-8") continue;
        Locale locale(c.locale);
        std::string out = "kept ";
        cp866ToLocaleText(c.cp866.data(), c.cp866.size(), out, locale.text);
        EXPECT_EQ(out, "kept " + c.text) << c.locale << ": " << c.cp866;
    }
}

TEST(LocaleText, EveryByteShowsAndNoneAsAControl) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (const char* name :
         {"xx_XX.UTF-8", "C", "ru_RU.KOI8-R", "ru_RU.ISO-8859-5", "de_DE.ISO-8859-1"}) {
        if (std::string(name) != "xx_XX.UTF-8" && std::string(name) != "C" && !installed(name)) {
            continue;
        }
        Locale locale(name);
        std::string out = toLocale(all, locale.text);
        for (char ch : out) {
            auto c = static_cast<unsigned char>(ch);
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << name << ": " << std::hex << int(c);
        }
        if (!locale.text.utf8) continue;
        // In UTF-8 every glyph reads back as its own byte (byte 0 draws as a blank).
        std::string back(out.size(), '\0');
        back.resize(localeNameToCp866(out.data(), out.size(), back.data(), locale.text));
        std::string want = all;
        want[0] = ' ';
        EXPECT_EQ(back, want);
    }
}

TEST(LocaleText, LongTextConvertsAsEachByteAlone) {
    // Specials at every position of an eight-byte word, next to each other and alone.
    const std::string sample =
        "\xB3" "bcdefg\xB3" "ABCDEFGH\x80\xE1\xB3\xC9\x01\x7F\xFF\x1F" "12345 \xB3 x\xDB" "yz~ ";
    for (const char* name : {"xx_XX.UTF-8", "C"}) {
        Locale locale(name);
        for (size_t from = 0; from < 8; ++from) {
            std::string text = sample.substr(from);
            std::string oneByOne;
            for (char ch : text) cp866ToLocaleText(&ch, 1, oneByOne, locale.text);
            EXPECT_EQ(toLocale(text, locale.text), oneByOne) << name << " from " << from;
        }
    }
}
