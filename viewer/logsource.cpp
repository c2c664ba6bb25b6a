// Positional reads of the open log: pread on its descriptor, which leaves the stream's own
// position (the record cache's) alone.
#include "viewer/logsource.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "viewer/viewerstate.h"

size_t readLogBytes(const ViewerState& viewer, uint64_t offset, uint8_t* buffer, size_t length) {
    if (viewer.logStream == nullptr) return 0;
    int fd = fileno(viewer.logStream);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the end of the log, or an error: what was read stands
        }
    }
    return done;
}
