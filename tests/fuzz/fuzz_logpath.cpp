// Any bytes as a log: index it with both filters, fetch every line and every details
// window through the cache, and switch the filter with a remembered offset.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "log/logindex.h"
#include "log/recordcache.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "viewer/details.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"

namespace {

// Fetches every line (bounded, so a huge input stays quick) and opens the details window
// of each, closing it with a scripted key.
void visitAll(ViewerState& viewer) {
    int limit = viewer.log.recordCount < 4000 ? viewer.log.recordCount : 4000;
    for (int i = 0; i < limit; ++i) {
        const char* line = listLine(viewer.log, i);
        if (std::strlen(line) >= LIST_LINE_SIZE) __builtin_trap();
        viewer.fileTable.slots[0].currentIndex = i;
        platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
        showDetails(viewer);
        if (openRegionCount() != 0) __builtin_trap();
    }
    // Backwards too, so that both windows are refilled from either side.
    for (int i = limit - 1; i >= 0; i -= 97) listLine(viewer.log, i);
}

void indexWith(ViewerState& viewer, bool filter) {
    viewer.log.showAll = filter;
    std::fseek(viewer.log.logStream, 0, SEEK_SET);
    int32_t refound = buildRecordIndex(viewer.log, viewer.log.logStream);
    emptyRecordCache(viewer.log.recordCache);
    FileSlot& slot = viewer.fileTable.slots[0];
    if (refound != NO_REFOUND_INDEX) slot.currentIndex = refound;
    if (slot.currentIndex < 0 || slot.currentIndex > viewer.log.recordCount) {
        slot.currentIndex = viewer.log.recordCount;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One memory console for the whole run.
    static const bool consoleReady = [] {
        platform::memoryInit(25, 80);
        return true;
    }();
    (void)consoleReady;
    resetViewer();
    ViewerState& viewer = viewerState();
    if (!allocateRecordCache(viewer.log.recordCache)) return 0;
    viewer.fileTable.fileCount = 1;
    std::strcpy(viewer.fileTable.slots[0].name, "fuzz.vlg");
    viewer.fileTable.slots[0].currentIndex = -1;

    // fmemopen refuses an empty buffer; an empty log is then an empty temporary file.
    viewer.log.logStream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (viewer.log.logStream == nullptr) return 0;

    for (int filter = 0; filter < 2; ++filter) {
        indexWith(viewer, filter != 0);
        visitAll(viewer);
        // Switch the filter remembering the record in the middle, as the viewer does.
        FileSlot& slot = viewer.fileTable.slots[0];
        if (viewer.log.recordCount > 0) {
            slot.currentIndex = viewer.log.recordCount / 2;
            viewer.log.rememberedOffset = viewer.log.recordIndex[viewer.log.recordCount / 2];
        }
        indexWith(viewer, filter == 0);
        if (viewer.log.recordCount > 0) {
            listLine(viewer.log, slot.currentIndex < viewer.log.recordCount
                                     ? slot.currentIndex
                                     : viewer.log.recordCount - 1);
        }
    }
    // Closes the log and releases the index and the cache.
    resetViewer();
    return 0;
}
