// Command line: the table of log files named on it, the program name, the exit codes
// and the program entry that hands the table to the viewer session.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "log/packed.h"

constexpr int MAX_LOG_FILES = 10;
// Any path the system accepts, and the terminator.
constexpr int FILE_NAME_SIZE = PATH_MAX;

constexpr int EXIT_OK = 0;
constexpr int EXIT_NO_HEADER_MEMORY = 1;
constexpr int EXIT_BAD_USAGE = 2;  // an unknown option, or a bad filter word
constexpr int EXIT_NO_REGION_MEMORY = 4;
constexpr int EXIT_NO_MEMORY = 7;
// Pipe mode's own, as grep's: a filter that no record of any log passed; a log named that
// could not be found or read (the others printed all the same); the text could not be
// written (a full disk, say; a reader that went away is none).
constexpr int EXIT_NOTHING_MATCHED = 1;
constexpr int EXIT_LOG_MISSING = 2;
constexpr int EXIT_OUTPUT_FAILED = 3;

struct FileSlot {
    // Exactly as given, NUL-terminated: bytes in the locale's character set, as the system
    // opens it. A member of an archive is named "ARCHIVE:MEMBER".
    char name[FILE_NAME_SIZE];
    int32_t currentIndex;  // highlighted list index, -1 until the file is first shown
    int32_t topIndex;      // first visible list index, -1 until the file is first shown
    // A member of an archive: how many bytes of name are the archive's path (0 for a log
    // that is no member: the whole name is its path), and the member's number among the
    // archive's entries.
    uint32_t pathLength;
    int32_t member;
};

// Whether the slot holds a member of an archive.
inline bool isArchiveMember(const FileSlot& slot) {
    return slot.pathLength > 0;
}
// The path the slot's log is read from: its name, or for a member the archive's path,
// copied into path (FILE_NAME_SIZE bytes).
const char* slotPath(const FileSlot& slot, char* path);
// The member's name inside its archive, or null for a log that is no member.
const char* slotMemberName(const FileSlot& slot);

struct FileTable {
    FileSlot slots[MAX_LOG_FILES];
    int fileCount;     // slots in use, filled in command-line order
    int missingCount;  // names refused because they could not be found
};

// Turns argv[0] into the program name in place (last path part, A-Z lower-cased, a
// trailing ".exe" cut) and returns a pointer into path.
char* deriveProgramName(char* path);

// Takes arguments 1 to argc - 1 into the table (which starts empty), printing a line for
// each one refused on notes; returns the table's fileCount. An archive takes a slot for
// each member that can be a log, in the archive's order (one with none a slot of its own,
// an empty list); members beyond the tenth slot are refused as extra parameters are.
int readCommandLine(int argc, char** argv, FileTable& table, FILE* notes = stdout);
struct ListChoice;
struct ListFollowing;

// The table's logs as the engine reads them: each one's name, path and member.
struct LogOrigins {
    LogOrigin logs[MAX_LOG_FILES];
    char paths[MAX_LOG_FILES][FILE_NAME_SIZE];  // the members' archives' paths
};
void logOriginsOf(const FileTable& table, LogOrigins& origins);

// The lists of the table's logs for a pipe (printLogLists): file names as their bytes are,
// text in the locale's character set, the data formats in UTF-8; with following, the one
// log followed after. control is asked while each log is read and printed. Returns pipe
// mode's exit code: EXIT_OUTPUT_FAILED, EXIT_NO_MEMORY (a log's lines are missing for want
// of memory), EXIT_LOG_MISSING (a log of the table could not be read, or the table's
// missingCount is not 0), EXIT_NOTHING_MATCHED (a filter, and no record printed), else
// EXIT_OK.
int printLists(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice,
               const ScanControl& control = {}, const ListFollowing* following = nullptr);
// The same as one list of all the table's logs merged in time order (--merge).
int printMergedList(const FileTable& table, FILE* out, FILE* notes, const ListChoice& choice,
                    const ScanControl& control = {});
struct LinksChoice;

// The links tables of the table's logs (printLinkTables), file names and text in the
// locale's character set; returns the exit code as printLists does.
int printLinks(const FileTable& table, FILE* out, FILE* notes, const LinksChoice& choice);
// The usage with every option of the table and its meaning, as --help prints it.
void printHelp(FILE* out);
// Reads the options (a bad one, or a bad filter word, is one line on standard error and
// EXIT_BAD_USAGE); --help and --version print and end there. Then the log names go into a
// file table; prints the usage text (with the program name from argv[0]) when no file can
// be shown, else runs the viewer over the table with the filter and the choice of all
// records the options give — or, with textOut (standard output is no terminal), prints the
// lists in the format the options give, with the lines about refused names on standard
// error, and follows the log with --follow; returns the process exit code.
int programMain(int argc, char** argv, bool textOut = false);
