// Positional reads of the open log: from its bytes in memory, or pread on the file's
// descriptor, which leaves the stream's own position alone.
#include "viewer/logsource.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "viewer/viewerstate.h"

void closeOpenLog(ViewerState& viewer) {
    if (viewer.logStream != nullptr) {
        std::fclose(viewer.logStream);
        viewer.logStream = nullptr;
    }
    viewer.logBytes = nullptr;
    viewer.logSize = 0;
}

size_t readFileAt(int descriptor, uint64_t offset, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t got =
            ::pread(descriptor, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the end of the file, or an error: what was read stands
        }
    }
    return done;
}

size_t readStreamAt(FILE* stream, uint64_t offset, uint8_t* buffer, size_t length) {
    // Seeking moves the stream for every reader: one at a time.
    flockfile(stream);
    size_t count = 0;
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0) {
        count = std::fread(buffer, 1, length, stream);
    }
    funlockfile(stream);
    return count;
}

size_t readLogBytes(const ViewerState& viewer, uint64_t offset, uint8_t* buffer, size_t length) {
    if (viewer.logBytes != nullptr) {
        if (offset >= viewer.logSize) return 0;
        size_t available = static_cast<size_t>(viewer.logSize - offset);
        size_t count = length < available ? length : available;
        std::memcpy(buffer, viewer.logBytes + offset, count);
        return count;
    }
    FILE* stream = viewer.logStream;
    if (stream == nullptr) return 0;
    int fd = fileno(stream);
    return fd >= 0 ? readFileAt(fd, offset, buffer, length)
                   : readStreamAt(stream, offset, buffer, length);
}
