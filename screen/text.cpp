// File names for the screen and for standard output, decoded in the user's locale or in
// one a test names; names and code page 866 text as UTF-8 for data.
#include "screen/text.h"

#include "platform/cp866.h"
#include "platform/localetext.h"

namespace {

platform::LocaleText namedLocale;
bool localeNamed = false;

const platform::LocaleText& nameLocale() {
    return localeNamed ? namedLocale : platform::userLocaleText();
}

}  // namespace

size_t nameForScreen(const char* name, size_t length, char* out) {
    return platform::localeNameToCp866(name, length, out, nameLocale());
}

size_t nameForOutput(const char* name, size_t length, char* out) {
    return platform::printableName(name, length, out);
}

void textForOutput(const char* cp866, size_t length, std::string& out) {
    platform::cp866ToLocaleText(cp866, length, out, nameLocale());
}

void nameForData(const char* name, size_t length, std::string& out) {
    platform::printableUtf8Name(name, length, out);
}

void textForData(const char* cp866, size_t length, std::string& out) {
    char glyph[4];
    for (size_t i = 0; i < length; ++i) {
        out.append(glyph, static_cast<size_t>(platform::cp866Utf8(static_cast<uint8_t>(cp866[i]), glyph)));
    }
}

void setNameLocale(const char* localeName) {
    if (localeNamed) platform::freeLocaleText(namedLocale);
    localeNamed = localeName != nullptr && *localeName != '\0';
    if (localeNamed) namedLocale = platform::makeLocaleText(localeName);
}
