// Opening a log's name by what it leads to, reading a pipe into memory, and positional
// reads of the open log: from the pipe's copy, or pread on the file's descriptor, which
// leaves the stream's own position alone.
#include "log/logsource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/packed.h"

namespace {

constexpr size_t FIRST_COPY_BYTES = 1 << 20;
constexpr int PIPE_WAIT_MS = 20;                     // between two questions to the control
constexpr size_t BYTES_BETWEEN_QUESTIONS = 1 << 20;  // while the pipe keeps sending

bool samePipe(const PipeCopy& copy, const struct stat& info) {
    return copy.descriptor >= 0 && S_ISFIFO(info.st_mode) &&
           copy.device == static_cast<uint64_t>(info.st_dev) &&
           copy.inode == static_cast<uint64_t>(info.st_ino);
}

}  // namespace

bool growPipeCopy(PipeCopy& copy, size_t most) {
    size_t wanted = copy.capacity == 0 ? FIRST_COPY_BYTES : copy.capacity * 2;
    if (wanted > most) wanted = most;
    if (wanted <= copy.capacity) return false;
    void* grown = resizeBlock(copy.bytes, copy.capacity, wanted);
    if (grown == nullptr) return false;
    copy.bytes = static_cast<uint8_t*>(grown);
    copy.capacity = wanted;
    return true;
}

LogKind openLog(OpenLog& log, const char* name, PipeCopy& copy) {
    // A device or socket is never opened: opening one may act (a tape rewinds, a line is
    // raised), and its bytes are no log.
    struct stat named;
    if (stat(name, &named) != 0 || (!S_ISREG(named.st_mode) && !S_ISFIFO(named.st_mode))) {
        releasePipeCopy(copy);
        return LogKind::Unreadable;
    }
    if (samePipe(copy, named)) return LogKind::Pipe;

    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (descriptor < 0 || fstat(descriptor, &opened) != 0) {
        if (descriptor >= 0) close(descriptor);
        releasePipeCopy(copy);
        return LogKind::Unreadable;
    }
    // What was opened decides, not what the name led to a moment before.
    if (S_ISREG(opened.st_mode) && packKindOf(descriptor) != PackKind::Plain) {
        close(descriptor);
        if (!copy.packed) releasePipeCopy(copy);
        return LogKind::Packed;
    }
    if (S_ISREG(opened.st_mode)) {
        releasePipeCopy(copy);
        int flags = fcntl(descriptor, F_GETFL);
        if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        log.logStream = fdopen(descriptor, "rb");
        if (log.logStream == nullptr) {
            close(descriptor);
            return LogKind::Unreadable;
        }
        return LogKind::File;
    }
    if (S_ISFIFO(opened.st_mode)) {
        if (samePipe(copy, opened)) {
            close(descriptor);
            return LogKind::Pipe;
        }
        releasePipeCopy(copy);
        copy.descriptor = descriptor;
        copy.device = static_cast<uint64_t>(opened.st_dev);
        copy.inode = static_cast<uint64_t>(opened.st_ino);
        return LogKind::Pipe;
    }
    close(descriptor);
    releasePipeCopy(copy);
    return LogKind::Unreadable;
}

bool namesRegularFile(const char* name) {
    struct stat named;
    return stat(name, &named) == 0 && S_ISREG(named.st_mode);
}

PipeEnd readPipe(PipeCopy& copy, size_t most, const ScanControl& control) {
    if (copy.descriptor < 0) return PipeEnd::Ended;
    size_t sinceQuestion = 0;
    for (;;) {
        if (copy.size >= most) return PipeEnd::Full;
        if (copy.size == copy.capacity && !growPipeCopy(copy, most)) return PipeEnd::NoMemory;
        size_t room = copy.capacity - copy.size;
        ssize_t got = read(copy.descriptor, copy.bytes + copy.size, room);
        if (got > 0) {
            copy.size += static_cast<size_t>(got);
            reportWork(control, static_cast<uint64_t>(got));
            sinceQuestion += static_cast<size_t>(got);
            if (sinceQuestion >= BYTES_BETWEEN_QUESTIONS) {
                sinceQuestion = 0;
                if (!keepGoing(control)) return PipeEnd::Stopped;
            }
            continue;
        }
        if (got == 0) return PipeEnd::Ended;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return PipeEnd::Ended;  // what came stays
        // A writer is there, with nothing to send yet.
        pollfd waiting{copy.descriptor, POLLIN, 0};
        poll(&waiting, 1, PIPE_WAIT_MS);
        sinceQuestion = 0;
        if (!keepGoing(control)) return PipeEnd::Stopped;
    }
}

void openPipeCopy(OpenLog& log, const PipeCopy& copy) {
    log.logBytes = copy.bytes;
    log.logSize = copy.size;
    // The stream is for readers that read the log as a file; fmemopen refuses no bytes.
    log.logStream = copy.size > 0 ? fmemopen(copy.bytes, copy.size, "rb") : nullptr;
}

void closeOpenLog(OpenLog& log) {
    if (log.logStream != nullptr) {
        std::fclose(log.logStream);
        log.logStream = nullptr;
    }
    log.logBytes = nullptr;
    log.logSize = 0;
}

void releasePipeCopy(PipeCopy& copy) {
    if (copy.descriptor >= 0) close(copy.descriptor);
    unmapBlock(copy.bytes, copy.capacity);
    copy = PipeCopy{};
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

uint64_t logByteCount(const OpenLog& log) {
    if (log.logBytes != nullptr) return log.logSize;
    struct stat info;
    if (log.logStream == nullptr || fstat(fileno(log.logStream), &info) != 0) return 0;
    return S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

size_t readLogBytes(const OpenLog& log, uint64_t offset, uint8_t* buffer, size_t length) {
    if (log.logBytes != nullptr) {
        if (offset >= log.logSize) return 0;
        size_t available = static_cast<size_t>(log.logSize - offset);
        size_t count = length < available ? length : available;
        std::memcpy(buffer, log.logBytes + offset, count);
        return count;
    }
    FILE* stream = log.logStream;
    if (stream == nullptr) return 0;
    int fd = fileno(stream);
    return fd >= 0 ? readFileAt(fd, offset, buffer, length)
                   : readStreamAt(stream, offset, buffer, length);
}
