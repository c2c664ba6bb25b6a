// Command line: the options, the file table from the arguments, the usage text when no
// log can be shown; then the viewer session, or the lists for a pipe (and following).
#include "viewer/cmdline.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "input/filewatch.h"
#include "log/filter.h"
#include "log/report.h"
#include "log/logsource.h"
#include "log/mergeout.h"
#include "log/packed.h"
#include "log/linksout.h"
#include "log/textout.h"
#include "screen/text.h"
#include "viewer/longwork.h"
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
        ++table.missingCount;
        return;
    }
    std::vector<ArchiveMember> members;
    if (!namesRegularFile(argument) || !listArchiveMembers(argument, members) ||
        members.empty()) {
        FileSlot& slot = table.slots[table.fileCount++];
        std::strcpy(slot.name, argument);
        slot.currentIndex = -1;
        slot.topIndex = -1;
        return;
    }
    const size_t pathLength = std::strlen(argument);
    for (const ArchiveMember& member : members) {
        if (table.fileCount >= MAX_LOG_FILES) {
            std::fputs("Extra parameter ignored!\n", notes);
            continue;
        }
        std::string name = std::string(argument) + ":" + member.name;
        if (name.size() >= static_cast<size_t>(FILE_NAME_SIZE)) {
            std::fputs("Can't find ", notes);
            printName(name.c_str(), notes);
            std::fputs("!\n", notes);
            continue;
        }
        FileSlot& slot = table.slots[table.fileCount++];
        std::strcpy(slot.name, name.c_str());
        slot.currentIndex = -1;
        slot.topIndex = -1;
        slot.pathLength = static_cast<uint32_t>(pathLength);
        slot.member = member.number;
    }
}

}  // namespace

const char* slotPath(const FileSlot& slot, char* path) {
    if (!isArchiveMember(slot)) return slot.name;
    std::memcpy(path, slot.name, slot.pathLength);
    path[slot.pathLength] = '\0';
    return path;
}

const char* slotMemberName(const FileSlot& slot) {
    return isArchiveMember(slot) ? slot.name + slot.pathLength + 1 : nullptr;
}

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

namespace {

// The exit code of the reports.
int exitCodeOf(ListsEnd end) {
    switch (end) {
        case ListsEnd::Printed:
            break;
        case ListsEnd::NothingMatched:
            return EXIT_NOTHING_MATCHED;
        case ListsEnd::NoMemory:
            return EXIT_NO_MEMORY;
        case ListsEnd::WriteFailed:
            return EXIT_OUTPUT_FAILED;
    }
    return EXIT_OK;
}

// Pipe mode's exit code of lists printed: as grep's, where a log named that could not be
// found or read outweighs a filter that matched nothing.
int exitCodeOf(const ListsOutcome& printed, const FileTable& table, const ListChoice& choice) {
    const bool filtered = choice.filter != nullptr && choice.filter->active;
    if (printed.writeFailed) return EXIT_OUTPUT_FAILED;
    if (printed.noMemory) return EXIT_NO_MEMORY;
    if (printed.unreadable || table.missingCount > 0) return EXIT_LOG_MISSING;
    if (filtered && !printed.matched) return EXIT_NOTHING_MATCHED;
    return EXIT_OK;
}

// File names as their bytes are, text in the locale's character set, the data formats in
// UTF-8.
constexpr OutputCharset PIPE_CHARSET = {nameForOutput, textForOutput, nameForData, textForData};

}  // namespace

void logOriginsOf(const FileTable& table, LogOrigins& origins) {
    for (int i = 0; i < table.fileCount; ++i) {
        const FileSlot& slot = table.slots[i];
        origins.logs[i] = {slot.name, slotPath(slot, origins.paths[i]),
                           isArchiveMember(slot) ? slot.member : NOT_A_MEMBER,
                           slotMemberName(slot)};
    }
}

int printLists(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice,
               const ScanControl& control, const ListFollowing* following) {
    LogOrigins origins;
    logOriginsOf(table, origins);
    return exitCodeOf(printLogLists(origins.logs, table.fileCount, out, notes, PIPE_CHARSET,
                                    choice, control, following),
                      table, choice);
}

int printMergedList(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice,
                    const ScanControl& control) {
    LogOrigins origins;
    logOriginsOf(table, origins);
    return exitCodeOf(printMergedLists(origins.logs, table.fileCount, out, notes, PIPE_CHARSET,
                                       choice, control),
                      table, choice);
}

void printHelp(FILE* out) {
    std::fputs("Usage: vlgview [OPTION ...] [--] LOG [LOG ...]\n"
               "Shows the binary session logs of a FidoNet mailer, one to ten of them, on the\n"
               "terminal; where standard output is no terminal, prints their records.\n\n",
               out);
    int count = 0;
    const ProgramOption* options = optionTable(count);
    auto line = [&](const std::string& name, const char* help) {
        std::fprintf(out, "  %-18s %s\n", name.c_str(), help);
    };
    for (int i = 0; i < count; ++i) {
        std::string name = std::string("--") + options[i].name;
        if (options[i].valueName != nullptr) name += std::string("=") + options[i].valueName;
        line(name, options[i].help);
    }
    line("--", "end the options: every argument after it names a log");
    std::fputs("\nExit status in pipe mode: 0, 1 when a filter let no record through, 2 when a\n"
               "log could not be found or read, 3 when the text could not be written.\n",
               out);
}

namespace {

// Pipe mode's progress, on standard error when that is a terminal: one line, written over
// as the work goes on, from the first second on, and wiped at the end.
constexpr double SILENT_SECONDS = 1.0;
constexpr double PRINT_SECONDS = 0.2;

struct StderrProgress {
    WorkProgress progress;
    WorkWatch watch;
    double start = 0;
    double printed = -1;  // when the line was last written, or -1
};

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool printProgress(void* context) {
    auto& state = *static_cast<StderrProgress*>(context);
    const double now = steadySeconds();
    if (now - state.start < SILENT_SECONDS ||
        (state.printed >= 0 && now - state.printed < PRINT_SECONDS)) {
        return true;
    }
    state.printed = now;
    const WorkShare share = readWorkShare(state.watch, state.progress);
    char left[32] = "";
    if (share.shared && share.secondsLeft >= 0) formatTimeLeft(left, sizeof left, share.secondsLeft);
    if (share.shared) {
        std::fprintf(stderr, "\rvlgview: %3d %%%-20s", static_cast<int>(share.share * 100), left);
    } else {
        std::fprintf(stderr, "\rvlgview: %.1f MiB read%-10s",
                     static_cast<double>(share.done) / (1024.0 * 1024.0), "");
    }
    std::fflush(stderr);
    return true;
}

void wipeProgress(const StderrProgress& state) {
    if (state.printed >= 0) std::fprintf(stderr, "\r%40s\r", "");
}

}  // namespace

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

// The report's text as it is, in code page 866.
void appendCp866(const char* cp866, size_t length, std::string& out) {
    out.append(cp866, length);
}

// Whether the locale writes the report's box drawing and shades as characters of its own
// (UTF-8, or a charset that has them), not as ASCII stand-ins.
bool localeHasGraphics() {
    const char glyphs[] = "\xC4\xB3\xB0\xB1\xB2\xDB";
    std::string shown;
    textForOutput(glyphs, sizeof glyphs - 1, shown);
    for (char c : shown) {
        if (static_cast<unsigned char>(c) < 0x80) return false;
    }
    return true;
}

// The links' order and format of the options; false after the line that names a bad one.
bool linksOfOptions(const ProgramOptions& options, LinksChoice& choice) {
    if (!options.sort.empty() && !parseLinkOrder(options.sort.c_str(), choice.order)) {
        std::string shown;
        textForOutput(options.sort.data(), options.sort.size(), shown);
        std::fprintf(stderr, "vlgview: bad sort column: %s\n", shown.c_str());
        return false;
    }
    if (!parseLinksFormat(options.format, choice.format)) {
        std::fprintf(stderr, "vlgview: unknown format for the links: %s\n", options.format);
        return false;
    }
    return true;
}

int printReports(const ProgramOptions& options, const FileTable& table, const LogFilter& filter) {
    LogOrigins origins;
    logOriginsOf(table, origins);
    const bool cp866 = options.charset == "cp866";
    const ReportOutput output = cp866 ? ReportOutput{true, nameForScreen, appendCp866}
                                      : ReportOutput{localeHasGraphics(), nameForOutput,
                                                     textForOutput};
    return exitCodeOf(printLogReports(origins.logs, table.fileCount, stdout, stderr, output,
                                      &filter, options.merge));
}

// ---- following in pipe mode -------------------------------------------------------------

constexpr int FOLLOW_POLL_MS = 50;  // how soon a change, a signal or a closed pipe is seen

std::atomic<bool> followingEnds{false};

void endFollowing(int) {
    followingEnds.store(true);
}

// Waits for the followed log to change; false once SIGINT or SIGTERM came, or the reader
// of standard output went away, which ends the program by SIGPIPE as a write would.
bool waitForLogChange(void*) {
    for (;;) {
        if (followingEnds.load()) return false;
        if (takeFileChange()) return true;
        pollfd output{STDOUT_FILENO, 0, 0};
        if (poll(&output, 1, FOLLOW_POLL_MS) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            std::raise(SIGPIPE);
            return false;  // SIGPIPE ignored
        }
    }
}

// Pipe mode: the lists, or the merged one, with progress on standard error when that is a
// terminal; with --follow the one log followed after them until a signal or the reader ends
// it, quietly.
int printPipeMode(const FileTable& table, const ListChoice& choice, const ProgramOptions& options) {
    if (options.follow && table.fileCount != 1) {
        std::fputs("vlgview: --follow follows one log\n", stderr);
        return EXIT_BAD_USAGE;
    }
    StderrProgress progress;
    progress.start = steadySeconds();
    progress.watch.stretchStart = progress.start;
    ScanControl control;
    if (isatty(STDERR_FILENO)) control = {printProgress, &progress, nullptr, &progress.progress};
    int code = EXIT_OK;
    if (options.follow) {
        for (int signal : {SIGINT, SIGTERM}) {
            // One ignored from the start (a shell's background job) stays ignored.
            struct sigaction ending = {};
            sigaction(signal, nullptr, &ending);
            if (ending.sa_handler == SIG_IGN) continue;
            ending.sa_handler = endFollowing;  // no SA_RESTART: the wait's poll ends at once
            ending.sa_flags = 0;
            sigemptyset(&ending.sa_mask);
            sigaction(signal, &ending, nullptr);
        }
        char path[FILE_NAME_SIZE];
        startFileWatch(slotPath(table.slots[0], path));
        control.stop = &followingEnds;
        ListFollowing following{waitForLogChange, nullptr};
        code = printLists(table, stdout, stderr, choice, control, &following);
        stopFileWatch();
    } else if (options.merge && table.fileCount > 1) {
        code = printMergedList(table, stdout, stderr, choice, control);
    } else {
        code = printLists(table, stdout, stderr, choice, control);
    }
    wipeProgress(progress);
    return code;
}

}  // namespace

int printLinks(const FileTable& table, FILE* out, FILE* notes, const LinksChoice& choice) {
    LogOrigins origins;
    logOriginsOf(table, origins);
    return exitCodeOf(printLinkTables(origins.logs, table.fileCount, out, notes,
                                      PIPE_CHARSET, choice));
}

int programMain(int argc, char** argv, bool textOut) {
    const char* programName = (argc > 0 && argv[0] != nullptr) ? deriveProgramName(argv[0]) : "";
    ProgramOptions options;
    std::string error;
    if (!readOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vlgview: %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    if (options.help) {
        printHelp(stdout);
        return EXIT_OK;
    }
    if (options.version) {
        std::puts("vlgview " VLG_VERSION);
        return EXIT_OK;
    }
    if (!options.charset.empty() && options.charset != "cp866" && options.charset != "locale") {
        std::fprintf(stderr, "vlgview: unknown charset %s (cp866 or locale)\n",
                     options.charset.c_str());
        return EXIT_BAD_USAGE;
    }
    ListChoice choice;
    if (!findOutputFormat(options.format, choice.format)) {
        std::string shown(std::strlen(options.format), '\0');
        shown.resize(nameForOutput(options.format, shown.size(), shown.data()));
        std::fprintf(stderr, "vlgview: unknown format %s (text, csv, tsv or jsonl)\n",
                     shown.c_str());
        return EXIT_BAD_USAGE;
    }
    LogFilter filter;
    if (!filterOfOptions(options, filter)) return EXIT_BAD_USAGE;
    choice.showAll = options.showAll;
    choice.filter = &filter;
    LinksChoice links;
    links.filter = &filter;
    links.merged = options.merge;
    if (!linksOfOptions(options, links)) return EXIT_BAD_USAGE;
    // The names as the argument loop takes them, after the program's own name.
    std::vector<char*> names{argc > 0 ? argv[0] : nullptr};
    names.insert(names.end(), options.names.begin(), options.names.end());
    FileTable table;
    // As text, the notes go apart from the data, which a pipe or a file takes.
    FILE* notes = textOut || options.report ? stderr : stdout;
    if (readCommandLine(static_cast<int>(names.size()), names.data(), table, notes) == 0) {
        printUsage(programName);
        return textOut && table.missingCount > 0 ? EXIT_LOG_MISSING : EXIT_OK;
    }
    if (options.report) return printReports(options, table, filter);
    if (textOut && options.links) return printLinks(table, stdout, stderr, links);
    if (textOut) return printPipeMode(table, choice, options);
    // The lines above must reach the user before the screen is taken over.
    std::fflush(stdout);
    ViewerState& viewer = viewerState();
    viewer.log.showAll = options.showAll;
    viewer.log.filter = filter;
    viewer.merged = options.merge && table.fileCount > 1;
    return runViewer(table);
}
