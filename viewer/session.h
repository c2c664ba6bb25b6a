// The viewer session: start-up, the screen and command loop, and the end.
#pragma once

#include "input/keys.h"

struct FileTable;

// Set by the program entry: runViewer takes the real terminal over (after the record
// cache is allocated) and gives it back at the end. Tests leave it clear and run the
// session on the memory backend.
extern bool viewerStartsTerminal;

// Runs the viewer over the filled table; returns the exit code (0, 1 or 7).
int runViewer(FileTable& table);
// (Re)opens and indexes the current file.
void openCurrentLog();
// What getKeyHook points to while the main list waits for a key.
KeyCode keyBarHook();
