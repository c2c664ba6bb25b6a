// Command line: the table of log files named on it, the program name, the exit codes
// and the program entry that hands the table to the viewer session.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

constexpr int MAX_LOG_FILES = 10;
// Any path the system accepts, and the terminator.
constexpr int FILE_NAME_SIZE = PATH_MAX;

constexpr int EXIT_OK = 0;
constexpr int EXIT_NO_HEADER_MEMORY = 1;
constexpr int EXIT_BAD_USAGE = 2;  // an unknown option, or a bad filter word
constexpr int EXIT_NO_REGION_MEMORY = 4;
constexpr int EXIT_NO_MEMORY = 7;

struct FileSlot {
    // Exactly as given, NUL-terminated: bytes in the locale's character set, as the system
    // opens it.
    char name[FILE_NAME_SIZE];
    int32_t currentIndex;  // highlighted list index, -1 until the file is first shown
    int32_t topIndex;      // first visible list index, -1 until the file is first shown
};

struct FileTable {
    FileSlot slots[MAX_LOG_FILES];
    int fileCount;  // slots in use, filled in command-line order
};

// Turns argv[0] into the program name in place (last path part, A-Z lower-cased, a
// trailing ".exe" cut) and returns a pointer into path.
char* deriveProgramName(char* path);

// Takes arguments 1 to argc - 1 into the table (which starts empty), printing a line for
// each one refused on notes; returns the table's fileCount.
int readCommandLine(int argc, char** argv, FileTable& table, FILE* notes = stdout);
struct ListChoice;

// The lists of the table's logs as text (printLogLists), file names and text in the
// locale's character set; returns the exit code: 0, EXIT_NOTHING_MATCHED or
// EXIT_OUTPUT_FAILED.
int printLists(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice);
struct LinksChoice;

// The links tables of the table's logs (printLinkTables), file names and text in the
// locale's character set; returns the exit code as printLists does.
int printLinks(const FileTable& table, FILE* out, FILE* notes, const LinksChoice& choice);
// Reads the options (a bad one, or a bad filter word, is one line on standard error and
// EXIT_BAD_USAGE), then the log names into a file table; prints the usage text (with the
// program name from argv[0]) when no file can be shown, else runs the viewer over the
// table with the filter and the choice of all records the options give — or, with textOut
// (standard output is no terminal), prints the lists as text (with --links the links
// tables, sorted and written as --sort and --format say), with the lines about refused
// names on standard error; returns the process exit code.
int programMain(int argc, char** argv, bool textOut = false);
