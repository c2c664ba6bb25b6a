// Long work of the engine under the viewer: any key stops it, a new size of the screen is
// drawn meanwhile, and a box says what runs and when it was stopped.
#include "viewer/longwork.h"

#include "screen/region.h"
#include "screen/screen.h"
#include "widgets/colours.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

namespace {

// A key that stops the work has come, and has been read: it only interrupts.
bool noKeyCame(void*) {
    return pollPopupKey() == 0;
}

}  // namespace

ScanControl keyStopControl() {
    return ScanControl{noKeyCame, nullptr, nullptr};
}

bool runChunksUntilKey(const ChunkWork& work) {
    return runChunks(work, keyStopControl());
}

bool runUnderWaitBox(const char* waitText, const char* abortedText,
                     WorkEnd (*work)(void* context), void* context) {
    noticeBox(WAIT_BOX_ATTR, 10, 30, waitText);
    hideCursor();
    WorkEnd end = work(context);
    closeRegion();
    showCursor();
    if (end == WorkEnd::Stopped) messageBox(10, 30, "%s", abortedText);
    if (end == WorkEnd::NoMemory) messageBox(10, 30, " Not enough memory ");
    return end == WorkEnd::Done;
}
