// Program entry: the command line decides what the viewer shows on the real terminal.
#include <unistd.h>

#include <cstdlib>

#include "log/logindex.h"
#include "viewer/cmdline.h"
#include "viewer/viewerstate.h"

namespace {

// Test seams for the end-to-end tests, read once here: VLG_TEST_INDEX_LIMIT, the highest
// offset the index takes (so that the 4 GiB limit shows on a small log), and
// VLG_TEST_SCAN_DELAY_MS, a wait after each small block of a scan (so that a key can come
// while it runs). Unset, the viewer is as it ships.
void applyTestSeams() {
    if (const char* limit = std::getenv("VLG_TEST_INDEX_LIMIT")) {
        setIndexOffsetLimit(std::strtoull(limit, nullptr, 10));
    }
    if (const char* delay = std::getenv("VLG_TEST_SCAN_DELAY_MS")) {
        setIndexBlockDelay(std::atoi(delay));
    }
}

}  // namespace

int main(int argc, char** argv) {
    applyTestSeams();
    viewerState().startsTerminal = true;
    // Standard output a pipe or a file: the lists as text, and the terminal left alone.
    return programMain(argc, argv, !isatty(STDOUT_FILENO));
}
