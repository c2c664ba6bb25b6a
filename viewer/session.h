// The viewer session: start-up, the screen and command loop, and the end.
#pragma once

#include "input/keys.h"

struct FileTable;

// Exit code of runViewer when the terminal can't be taken over (viewerStartsTerminal set);
// the reason was printed on standard error.
inline constexpr int EXIT_NO_TERMINAL = 2;

// Set by the program entry: runViewer takes the real terminal over (after the record
// cache is allocated) and gives it back at the end. Tests leave it clear and run the
// session on the memory backend.
extern bool viewerStartsTerminal;

// The readers the session points getKeyHook at: sessionListReader while the main list
// waits for a key (keyBarHook), sessionDefaultReader everywhere else (readKeyDefault).
// A test may put scripted readers here before runViewer; they call the originals.
extern KeyReader sessionListReader;
extern KeyReader sessionDefaultReader;

// Runs the viewer over the filled table (the program's fileTable); returns the exit code:
// 0, 1 (no memory for the header line), 2 (no terminal) or 7 (no memory for the cache).
int runViewer(FileTable& table);
// (Re)opens and indexes the current file.
void openCurrentLog();
// What getKeyHook points to while the main list waits for a key.
KeyCode keyBarHook();
