// The list of the logs named on the command line, to pick the one shown.
#pragma once

inline constexpr int FILE_LINE_WIDTH = 40;

// Runs the selection list; the highlighted file becomes the current one when the list ends.
void chooseFile();
// Line n of the selection list: the name, shortened in the middle when it is long.
const char* getFileLine(int n);
