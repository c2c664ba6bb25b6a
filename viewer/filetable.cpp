// The file table and the program name: state that the reader, the index and the
// viewer share with the command line, kept apart from the program entry.
#include "viewer/cmdline.h"

FileTable fileTable = {};
int currentFile = 0;
const char* programName = "";

void resetCommandLine() {
    fileTable = {};
    currentFile = 0;
    programName = "";
}
