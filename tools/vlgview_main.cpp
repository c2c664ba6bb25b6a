// Program entry: the command line decides what the viewer shows on the real terminal.
#include "viewer/cmdline.h"
#include "viewer/session.h"

int main(int argc, char** argv) {
    viewerStartsTerminal = true;
    return programMain(argc, argv);
}
