// The options' table and the reading of the command line into options and log names.
#include "viewer/options.h"

#include <cstring>
#include <iterator>

namespace {

// A word of the filter, after those given before.
void addWords(ProgramOptions& options, const char* words) {
    // The blank goes only between words, so the text never starts with one: since "X" and then
    // node "Y" give "since:X Y".
    if (!options.filterWords.empty()) options.filterWords += ' ';
    options.filterWords += words;
}

void addFilter(ProgramOptions& options, const char* value) {
    addWords(options, value);
}

// Becomes a filter word, so it keeps its place among the other words. The temporary string lives
// until addWords has copied it.
void addSince(ProgramOptions& options, const char* value) {
    addWords(options, (std::string("since:") + value).c_str());
}

void addUntil(ProgramOptions& options, const char* value) {
    addWords(options, (std::string("until:") + value).c_str());
}

// The mask goes in bare, without a prefix such as since: has, so from here on it reads like any
// word given with --filter.
void addNode(ProgramOptions& options, const char* value) {
    addWords(options, value);
}

void showAll(ProgramOptions& options, const char*) {
    options.showAll = true;
}

void takeReport(ProgramOptions& options, const char*) {
    options.report = true;
}

void takeCharset(ProgramOptions& options, const char* value) {
    options.charset = value;
}

void mergeLogsOption(ProgramOptions& options, const char*) {
    options.merge = true;
}

void takeLinks(ProgramOptions& options, const char*) {
    options.links = true;
}

// Copied unchecked, with a leading dash for the reversed order still in it; a repeated option
// replaces the earlier value.
void takeSort(ProgramOptions& options, const char* value) {
    options.sort = value;
}

// Keeps the pointer, not a copy: the value lies in argv, which must outlive the options.
void setFormat(ProgramOptions& options, const char* value) {
    options.format = value;
}

void setFollow(ProgramOptions& options, const char*) {
    options.follow = true;
}

void askHelp(ProgramOptions& options, const char*) {
    options.help = true;
}

void askVersion(ProgramOptions& options, const char*) {
    options.version = true;
}

// The parser takes its rules from these rows: a value name makes readOptions demand a value, so
// that function gets a non-null one; with nullptr a value is refused and the function is passed
// null.
const ProgramOption OPTIONS[] = {
    {"filter", "TEXT", addFilter, "show only the records the filter's words let through"},
    {"since", "WHEN", addSince, "records at or after WHEN (as the filter word since:WHEN)"},
    {"until", "WHEN", addUntil, "records before the end of WHEN (as until:WHEN)"},
    {"node", "MASK", addNode, "sessions with an address the mask matches; repeated: any of them"},
    {"all", nullptr, showAll, "all records, not only the sessions (as F2)"},
    {"report", nullptr, takeReport, "print a report of each log: totals, top links, days, busy hours"},
    {"charset", "NAME", takeCharset, "the report's characters: cp866 (box drawing), else the locale's"},
    {"merge", nullptr, mergeLogsOption, "the logs merged into one list in time order (as M)"},
    {"links", nullptr, takeLinks, "the links table in place of the list: every remote address"},
    {"sort", "COLUMN", takeSort,
     "the links' order: sess, in, out, time, sent, received, bytes, cps, last, days, address "
     "(largest first; -COLUMN: smallest first)"},
    {"format", "FORMAT", setFormat, "pipe mode: text (the list lines), csv, tsv or jsonl; the links' rows too"},
    {"follow", nullptr, setFollow, "pipe mode: then print each new record as the log grows"},
    {"help", nullptr, askHelp, "print this help and exit"},
    {"version", nullptr, askVersion, "print the version and exit"},
};

// The name may run on into "=VALUE", so length marks its end. Comparing the lengths as well rules
// out abbreviations: "so" does not find "sort".
const ProgramOption* findOption(const char* name, size_t length) {
    for (const ProgramOption& option : OPTIONS) {
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

const ProgramOption* optionTable(int& count) {
    count = static_cast<int>(std::size(OPTIONS));
    return OPTIONS;
}

// Each option takes effect as it is read, so after a false return options already holds what came
// before the bad argument.
bool readOptions(int argc, char** argv, ProgramOptions& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        // A single dash, as in "-x" or "-" alone, makes a log name. The names are pointers into
        // argv, not copies.
        if (optionsEnded || std::strncmp(argument, "--", 2) != 0) {
            options.names.push_back(argument);
            continue;
        }
        if (argument[2] == '\0') {
            // Only the first "--" is dropped; a second one lands in the names.
            optionsEnded = true;
            continue;
        }
        const char* name = argument + 2;
        // The first equals sign splits, so "--filter=a=b" has the value "a=b".
        const char* equals = std::strchr(name, '=');
        size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
        const ProgramOption* option = findOption(name, length);
        if (option == nullptr) {
            error = "unknown option --" + std::string(name, length) + " (see --help)";
            return false;
        }
        const char* value = nullptr;
        if (option->valueName != nullptr) {
            if (equals != nullptr) {
                // "--sort=" gives an empty value, which counts as given and does not take the next
                // argument.
                value = equals + 1;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so "--sort -cps" works.
                // Moving i on keeps it from being read again as a log name or an option.
                value = argv[++i];
            } else {
                error = "option --" + std::string(option->name) + " needs a value";
                return false;
            }
        } else if (equals != nullptr) {
            error = "option --" + std::string(option->name) + " takes no value";
            return false;
        }
        option->take(options, value);
    }
    return true;
}
