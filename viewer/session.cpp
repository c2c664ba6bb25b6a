// Placeholder viewer session.
#include "viewer/session.h"

#include <cstdio>

bool viewerStartsTerminal = false;

int runViewer(FileTable&) {
    std::puts("vlgview: the viewer session is not built yet.");
    return 0;
}
void openCurrentLog() {}
KeyCode keyBarHook() { return KEY_FAILED; }
