// Command line: fills the file table from the arguments, prints the usage text when no
// log can be shown, and otherwise runs the viewer session.
#include "viewer/cmdline.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "log/filter.h"
#include "log/linksout.h"
#include "log/textout.h"
#include "screen/text.h"
#include "viewer/options.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"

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

int printLists(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice) {
    const char* names[MAX_LOG_FILES];
    for (int i = 0; i < table.fileCount; ++i) names[i] = table.slots[i].name;
    return printLogLists(names, table.fileCount, out, notes, {nameForOutput, textForOutput},
                         choice);
}

namespace {

// The filter of the options' words, which come in the locale's character set; false after
// the line that names a bad word.
bool filterOfOptions(const ProgramOptions& options, LogFilter& filter) {
    const std::string& words = options.filterWords;
    std::string cp866(words.size(), '\0');
    cp866.resize(nameForScreen(words.data(), words.size(), cp866.data()));
    FilterError error;
    if (parseFilter(cp866.c_str(), std::time(nullptr), filter, error)) return true;
    std::string shown;
    textForOutput(error.word, std::strlen(error.word), shown);
    std::fprintf(stderr, "vlgview: bad filter word: %s\n", shown.c_str());
    return false;
}

// The links' order and format of the options; false after the line that names a bad one.
bool linksOfOptions(const ProgramOptions& options, LinksChoice& choice) {
    if (!options.sort.empty() && !parseLinkOrder(options.sort.c_str(), choice.order)) {
        std::string shown;
        textForOutput(options.sort.data(), options.sort.size(), shown);
        std::fprintf(stderr, "vlgview: bad sort column: %s\n", shown.c_str());
        return false;
    }
    if (!options.format.empty() && !parseLinksFormat(options.format.c_str(), choice.format)) {
        std::string shown;
        textForOutput(options.format.data(), options.format.size(), shown);
        std::fprintf(stderr, "vlgview: bad format: %s\n", shown.c_str());
        return false;
    }
    return true;
}

}  // namespace

int printLinks(const FileTable& table, FILE* out, FILE* notes, const LinksChoice& choice) {
    const char* names[MAX_LOG_FILES];
    for (int i = 0; i < table.fileCount; ++i) names[i] = table.slots[i].name;
    return printLinkTables(names, table.fileCount, out, notes, {nameForOutput, textForOutput},
                           choice);
}

int programMain(int argc, char** argv, bool textOut) {
    const char* programName = (argc > 0 && argv[0] != nullptr) ? deriveProgramName(argv[0]) : "";
    ProgramOptions options;
    std::string error;
    if (!readOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vlgview: %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    LogFilter filter;
    if (!filterOfOptions(options, filter)) return EXIT_BAD_USAGE;
    LinksChoice links;
    links.filter = &filter;
    if (!linksOfOptions(options, links)) return EXIT_BAD_USAGE;
    // The names as the argument loop takes them, after the program's own name.
    std::vector<char*> names{argc > 0 ? argv[0] : nullptr};
    names.insert(names.end(), options.names.begin(), options.names.end());
    FileTable table;
    // As text, the notes go apart from the data, which a pipe or a file takes.
    FILE* notes = textOut ? stderr : stdout;
    if (readCommandLine(static_cast<int>(names.size()), names.data(), table, notes) == 0) {
        printUsage(programName);
        return EXIT_OK;
    }
    if (textOut && options.links) return printLinks(table, stdout, stderr, links);
    if (textOut) return printLists(table, stdout, stderr, {options.showAll, &filter});
    // The lines above must reach the user before the screen is taken over.
    std::fflush(stdout);
    ViewerState& viewer = viewerState();
    viewer.log.showAll = options.showAll;
    viewer.log.filter = filter;
    return runViewer(table);
}
