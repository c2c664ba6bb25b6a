// Command line: fills the file table from the arguments, prints the usage text when no
// log can be shown, and otherwise runs the viewer session.
#include "viewer/cmdline.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "viewer/session.h"

namespace {

// Characters of an over-long name that its message quotes.
constexpr int QUOTED_NAME_LENGTH = 60;

// Writes up to length bytes of a name with every character the user's locale can't print
// (control bytes, C1 controls, broken sequences) shown as '?', as ls does: a file name on
// standard output must never drive the terminal.
void printName(const char* name, size_t length) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string keep = current != nullptr ? current : "C";
    std::setlocale(LC_CTYPE, "");
    std::mbstate_t state{};
    size_t i = 0;
    while (i < length && name[i] != '\0') {
        wchar_t wide = 0;
        size_t n = std::mbrtowc(&wide, name + i, length - i, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            std::putchar('?');
            state = std::mbstate_t{};
            ++i;
        } else {
            if (std::iswprint(static_cast<wint_t>(wide))) {
                std::fwrite(name + i, 1, n, stdout);
            } else {
                std::putchar('?');
            }
            i += n;
        }
    }
    std::setlocale(LC_CTYPE, keep.c_str());
}

void printUsage(const char* programName) {
    std::puts("Veltrane! Binary Log Viewer   ver 0.3  Jul 04 1998");
    std::puts("   Usage:");
    printName(programName, std::strlen(programName));
    std::puts(" <FileName> [<FileName> ...]");
    std::puts("<FileName> - Your Veltrane! binary log name.");
    std::puts("   Example:");
    printName(programName, std::strlen(programName));
    std::puts(" velta!.vlg");
}

void takeArgument(FileTable& table, const char* argument) {
    if (table.fileCount >= MAX_LOG_FILES) {
        std::puts("Extra parameter ignored!");
        return;
    }
    // A name that doesn't fit a slot is refused like a missing file, never cut: a cut
    // name could open some other file.
    if (std::strlen(argument) >= static_cast<size_t>(FILE_NAME_SIZE)) {
        std::fputs("Name too long: ", stdout);
        printName(argument, QUOTED_NAME_LENGTH);
        std::puts("...!");
        return;
    }
    if (access(argument, F_OK) != 0) {
        std::fputs("Can't find ", stdout);
        printName(argument, std::strlen(argument));
        std::puts("!");
        return;
    }
    FileSlot& slot = table.slots[table.fileCount];
    std::strcpy(slot.name, argument);
    slot.currentIndex = -1;
    slot.topIndex = -1;
    ++table.fileCount;
}

}  // namespace

char* deriveProgramName(char* path) {
    char* name = path;
    if (char* backslash = std::strrchr(path, '\\')) {
        name = backslash + 1;
    } else if (char* slash = std::strrchr(path, '/')) {
        name = slash + 1;
    } else if (char* colon = std::strchr(path, ':')) {
        name = colon + 1;
    }
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    size_t length = std::strlen(name);
    if (length > 4 && std::strcmp(name + length - 4, ".exe") == 0) name[length - 4] = '\0';
    return name;
}

int readCommandLine(int argc, char** argv, FileTable& table) {
    table = {};
    for (int i = 1; i < argc; ++i) takeArgument(table, argv[i]);
    return table.fileCount;
}

int programMain(int argc, char** argv) {
    const char* programName = (argc > 0 && argv[0] != nullptr) ? deriveProgramName(argv[0]) : "";
    FileTable table;
    if (readCommandLine(argc, argv, table) == 0) {
        printUsage(programName);
        return EXIT_OK;
    }
    // The lines above must reach the user before the screen is taken over.
    std::fflush(stdout);
    return runViewer(table);
}
