// Any bytes as a log: index it with both filters, fetch every line and every details
// window through the cache, and switch the filter with a remembered offset.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "viewer/cmdline.h"
#include "viewer/details.h"
#include "viewer/logindex.h"
#include "viewer/recordcache.h"

namespace {

// Fetches every line (bounded, so a huge input stays quick) and opens the details window
// of each, closing it with a scripted key.
void visitAll() {
    int limit = recordCount < 4000 ? recordCount : 4000;
    for (int i = 0; i < limit; ++i) {
        const char* line = getListLine(i);
        if (std::strlen(line) >= LIST_LINE_SIZE) __builtin_trap();
        fileTable.slots[0].currentIndex = i;
        platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
        showDetails();
        if (openRegionCount() != 0) __builtin_trap();
    }
    // Backwards too, so that both windows are refilled from either side.
    for (int i = limit - 1; i >= 0; i -= 97) getListLine(i);
}

void indexWith(FILE* stream, int filter) {
    showAll = filter;
    std::fseek(stream, 0, SEEK_SET);
    int32_t refound = buildRecordIndex(stream);
    emptyRecordCache();
    FileSlot& slot = fileTable.slots[0];
    if (refound != NO_REFOUND_INDEX) slot.currentIndex = refound;
    if (slot.currentIndex < 0 || slot.currentIndex > recordCount) slot.currentIndex = recordCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        platform::memoryInit(25, 80);
        return allocateRecordCache();
    }();
    if (!ready) return 0;
    resetLogIndex();
    resetScreenStacks();
    resetKeyQueue();
    resetCommandLine();
    fileTable.fileCount = 1;
    std::strcpy(fileTable.slots[0].name, "fuzz.vlg");
    fileTable.slots[0].currentIndex = -1;

    // fmemopen refuses an empty buffer; an empty log is then an empty temporary file.
    FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!stream) return 0;
    logStream = stream;

    for (int filter = 0; filter < 2; ++filter) {
        indexWith(stream, filter);
        visitAll();
        // Switch the filter remembering the record in the middle, as the viewer does.
        if (recordCount > 0) {
            fileTable.slots[0].currentIndex = recordCount / 2;
            rememberedOffset = recordIndex[recordCount / 2];
        }
        indexWith(stream, !filter);
        if (recordCount > 0) getListLine(fileTable.slots[0].currentIndex < recordCount
                                             ? fileTable.slots[0].currentIndex
                                             : recordCount - 1);
    }
    logStream = nullptr;
    std::fclose(stream);
    releaseRecordIndex();
    return 0;
}
