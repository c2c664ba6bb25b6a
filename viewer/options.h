// The program's options: long names beginning with "--", one table of them, read apart from
// the log names. "--" ends them; a name beginning with a single dash is a log's.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
    // The filter's words from --filter, --since, --until and --node, in the order given, as
    // the locale writes them (the caller turns them into code page 866).
    std::string filterWords;
    bool showAll = false;  // --all
    bool report = false;   // --report: the report of each log instead of the viewer
    std::string charset;   // --charset: what the report is written in ("cp866"), or empty
    bool merge = false;    // --merge
    bool links = false;           // --links: the links table in place of the list (pipe mode)
    std::string sort;             // --sort: the links' order, as given
    const char* format = "text";  // --format, as given
    bool follow = false;          // --follow
    bool help = false;            // --help
    bool version = false;         // --version
    // The arguments that name logs, in the order given.
    std::vector<char*> names;
};

// One option: its name without the dashes, whether it takes a value (--name=VALUE, or
// the next argument), what it does with it, and a line for the usage.
struct ProgramOption {
    const char* name;
    const char* valueName;  // "TEXT", "WHEN", "FORMAT", or null for none
    void (*take)(ProgramOptions& options, const char* value);
    const char* help;
};

// The table of every option, count of them.
const ProgramOption* optionTable(int& count);

// Splits arguments 1 to argc - 1 into options and log names. False on an option that is
// none of the table's, or one without its value; error says which, as a line without its
// end ("unknown option --xyz (see --help)").
bool readOptions(int argc, char** argv, ProgramOptions& options, std::string& error);
