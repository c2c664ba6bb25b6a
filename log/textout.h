// The list as text: where standard output is not a terminal (a pipe, a file), the program
// prints each log's list lines instead of taking the screen, as other viewers do.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "log/filter.h"
#include "log/packed.h"

// How text leaves the program, which the caller knows: a file name as its bytes are, made
// printable (out holds length bytes; returns how many it wrote), and code page 866 text in
// the locale's character set, appended to out.
struct OutputCharset {
    size_t (*name)(const char* name, size_t length, char* out);
    void (*text)(const char* cp866, size_t length, std::string& out);
};

// What the lists show: sessions only or all records, and what a filter lets through.
struct ListChoice {
    bool showAll = false;
    const LogFilter* filter = nullptr;  // null or not active: no filter
};

// How printing the lists ended.
enum class ListsEnd {
    Printed,         // every log that could be read was printed whole
    NothingMatched,  // the same, but a filter was given and no record of any log passed it
    NoMemory,        // a log's index or pipe copy found no memory: its lines are missing or
                     // cut short, and a line on notes said which
    WriteFailed,     // the text could not be written (a full disk, say): the reason went to
                     // notes. A reader that went away (`| head`) is no failure.
};

// Prints, for each of the count logs in turn, the list line of every record the choice
// shows (the list as the viewer starts: sessions only) exactly as the list shows it, whole,
// without trailing blanks, one line per record, to out. With more than one log each log's
// lines come after a line "==> NAME <==", and a blank line separates one log from the next.
// A log that can't be read prints nothing and one line on notes; a packed one that is
// damaged is listed up to the damage, and a line on notes says so; one without memory for
// it prints what it can and one line on notes, and the others are printed all the same.
// control is asked while a log is read and indexed, and told how far each stretch of that
// work is (its progress starts again for each).
ListsEnd printLogLists(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                       const OutputCharset& charset, const ListChoice& choice = {},
                       const ScanControl& control = {});

struct OpenLog;
// Reads and indexes one log of the lists as printLogLists does (its choice of records set in
// log before), with a line on notes for what went wrong; false when it can't be read.
// noMemory is set when part of it is missing for want of memory.
bool readListedLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy, FILE* notes,
                   const OutputCharset& charset, const ScanControl& control, bool& noMemory);
