// Program entry: the command line decides what the viewer shows on the real terminal.
#include "viewer/cmdline.h"
#include "viewer/viewerstate.h"

int main(int argc, char** argv) {
    viewerState().startsTerminal = true;
    return programMain(argc, argv);
}
