// File names for the screen and for standard output, decoded in the user's locale or in
// one a test names.
#include "screen/text.h"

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
    return platform::printableLocaleName(name, length, out, nameLocale());
}

void textForOutput(const char* cp866, size_t length, std::string& out) {
    platform::cp866ToLocaleText(cp866, length, out, nameLocale());
}

void setNameLocale(const char* localeName) {
    if (localeNamed) platform::freeLocaleText(namedLocale);
    localeNamed = localeName != nullptr && *localeName != '\0';
    if (localeNamed) namedLocale = platform::makeLocaleText(localeName);
}
