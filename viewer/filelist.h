// The list of the logs named on the command line, to pick the one shown.
#pragma once

struct FileTable;
struct ViewerState;

inline constexpr int FILE_LINE_WIDTH = 40;

// Runs the selection list; the highlighted file becomes the current one when the list ends.
void chooseFile(ViewerState& viewer);
// Line n of the selection list: the name of the table's file n, shortened in the middle
// when it is long, so that the file's own name stays whole (first directory, "...", last
// directory and name; without the last directory, then without the first, where that is
// still too wide); never wider than FILE_LINE_WIDTH, except where the name can't be
// shortened at all. Valid until the next call.
const char* fileLine(const FileTable& table, int n);
// The selection list's line callback: fileLine over the session's file table.
const char* getFileLine(int n);
