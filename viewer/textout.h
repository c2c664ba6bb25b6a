// The list as text: where standard output is not a terminal (a pipe, a file), the program
// prints each log's list lines instead of taking the screen, as other viewers do.
#pragma once

#include <cstdio>

struct FileTable;

// Exit code when the text could not be written (a full disk, say); the reason went to
// standard error. A reader that went away (`| head`) is no failure.
constexpr int EXIT_OUTPUT_FAILED = 3;

// Prints, for each log of the table in turn, the list line of every session (the list as
// the viewer starts: sessions only) exactly as the list shows it, whole, without trailing
// blanks, in the locale's character set, one line per record, to out. With more than one
// log each log's lines come after a line "==> NAME <==", and a blank line separates one
// log from the next. A log that can't be read prints nothing and one line on notes.
// Returns the exit code: 0, or EXIT_OUTPUT_FAILED.
int printLists(const FileTable& table, FILE* out, FILE* notes);
