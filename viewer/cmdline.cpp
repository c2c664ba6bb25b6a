// Command line: fills the file table from the arguments, prints the usage text when no
// log can be shown, and otherwise runs the viewer session.
#include "viewer/cmdline.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/textout.h"
#include "screen/text.h"
#include "viewer/session.h"

namespace {

// A name on standard output with every control character and broken sequence shown as
// '?', as ls does: a file name must never drive the terminal.
void printName(const char* name, FILE* stream = stdout) {
    size_t length = std::strlen(name);
    std::string shown(length, '\0');
    shown.resize(nameForOutput(name, length, shown.data()));
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

void printUsage(const char* programName) {
    std::puts("Veltrane! Binary Log Viewer   ver 0.3  Jul 04 1998");
    std::puts("   Usage:");
    printName(programName);
    std::puts(" <FileName> [<FileName> ...]");
    std::puts("<FileName> - Your Veltrane! binary log name.");
    std::puts("   Example:");
    printName(programName);
    std::puts(" velta!.vlg");
}

void takeArgument(FileTable& table, const char* argument, FILE* notes) {
    if (table.fileCount >= MAX_LOG_FILES) {
        std::fputs("Extra parameter ignored!\n", notes);
        return;
    }
    // A slot holds any path the system accepts; a longer one the system can't find either.
    if (std::strlen(argument) >= static_cast<size_t>(FILE_NAME_SIZE) ||
        access(argument, F_OK) != 0) {
        std::fputs("Can't find ", notes);
        printName(argument, notes);
        std::fputs("!\n", notes);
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

int readCommandLine(int argc, char** argv, FileTable& table, FILE* notes) {
    table = {};
    for (int i = 1; i < argc; ++i) takeArgument(table, argv[i], notes);
    return table.fileCount;
}

int printLists(const FileTable& table, FILE* out, FILE* notes) {
    const char* names[MAX_LOG_FILES];
    for (int i = 0; i < table.fileCount; ++i) names[i] = table.slots[i].name;
    switch (printLogLists(names, table.fileCount, out, notes, {nameForOutput, textForOutput})) {
        case ListsEnd::Printed:
            break;
        case ListsEnd::NoMemory:
            return EXIT_NO_MEMORY;
        case ListsEnd::WriteFailed:
            return EXIT_OUTPUT_FAILED;
    }
    return EXIT_OK;
}

int programMain(int argc, char** argv, bool textOut) {
    const char* programName = (argc > 0 && argv[0] != nullptr) ? deriveProgramName(argv[0]) : "";
    FileTable table;
    // As text, the notes go apart from the data, which a pipe or a file takes.
    FILE* notes = textOut ? stderr : stdout;
    if (readCommandLine(argc, argv, table, notes) == 0) {
        printUsage(programName);
        return EXIT_OK;
    }
    if (textOut) return printLists(table, stdout, stderr);
    // The lines above must reach the user before the screen is taken over.
    std::fflush(stdout);
    return runViewer(table);
}
