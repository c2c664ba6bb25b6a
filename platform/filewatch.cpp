// The file watcher: inotify on the file and its directory, a periodic stat as the safety
// net and fallback, one thread that blocks in poll() on inotify and a stop pipe.
#include "platform/filewatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/kernel.h"

namespace platform {
namespace {

// With inotify on the directory the stat check only backs it up; alone it must see a
// change soon enough for the viewer to show it within a second.
constexpr int CHECK_MS_WITH_INOTIFY = 1000;
constexpr int CHECK_MS_ALONE = 500;

// IN_ATTRIB: some ways of truncating report only that. IN_CLOSE_WRITE: writes through
// a mapping report nothing else. Both are checked against the file's stat, so a chmod
// or a close without a write stays quiet.
constexpr uint32_t FILE_MASK =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t DIR_MASK = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// What a change of the file's contents or identity alters. Mode, owner and ctime are
// left out on purpose.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

bool operator==(const FileState& a, const FileState& b) {
    if (a.exists != b.exists) return false;
    if (!a.exists) return true;
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Everything but the flags below is set by watchStart before the thread starts and read
// by the thread alone until watchStop has joined it.
struct Watch {
    std::string path;
    std::string directory;
    std::string name;
    void (*onChange)() = nullptr;
    int stopRead = -1;
    int stopWrite = -1;
    int inotifyFd = -1;
    int fileWd = -1;
    int dirWd = -1;
    int checkMs = 0;  // 0: chosen by whether inotify covers the directory
    FileState last;
    // Last, so that at exit it is joined before the members it reads are destroyed.
    Thread thread;
};

Watch watch;
std::atomic<bool> pending{false};
std::atomic<bool> usingInotify{false};
bool testInotify = true;
int testCheckMs = 0;

FileState statePath(const char* path) {
    FileState state;
    struct stat st;
    if (stat(path, &st) != 0) return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    return state;
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Points wd at whatever path names now. The kernel returns the same descriptor for an
// inode already watched, so only a replaced or vanished file drops its old watch.
void armOne(int& wd, const std::string& path, uint32_t mask) {
    int now = inotify_add_watch(watch.inotifyFd, path.c_str(), mask);
    if (wd >= 0 && now != wd) inotify_rm_watch(watch.inotifyFd, wd);
    wd = now;
}

void arm() {
    if (watch.inotifyFd < 0) return;
    armOne(watch.dirWd, watch.directory, DIR_MASK);
    armOne(watch.fileWd, watch.path, FILE_MASK);
    usingInotify.store(watch.dirWd >= 0);
}

int checkInterval() {
    if (watch.checkMs > 0) return watch.checkMs;
    return watch.inotifyFd >= 0 && watch.dirWd >= 0 ? CHECK_MS_WITH_INOTIFY : CHECK_MS_ALONE;
}

void dropInotify() {
    closeFd(watch.inotifyFd);
    watch.fileWd = watch.dirWd = -1;
    usingInotify.store(false);
}

// What one batch of inotify events says.
struct Batch {
    bool changed = false;  // certainly a change, whatever stat says
    bool rearm = false;    // the name may now mean another inode, or none
};

void readEvents(Batch& batch) {
    // Room for at least one event with the longest name.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t length = read(watch.inotifyFd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) return;
        if (length <= 0) {
            // An inotify that can't be read any more: the stat check carries on alone.
            dropInotify();
            batch.changed = batch.rearm = true;
            return;
        }
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                batch.changed = batch.rearm = true;
            } else if (event->wd == watch.fileWd) {
                if (event->mask & IN_MODIFY) batch.changed = true;
                if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) batch.changed = batch.rearm = true;
                if (event->mask & IN_IGNORED) {
                    watch.fileWd = -1;
                    batch.rearm = true;
                }
            } else if (event->wd == watch.dirWd) {
                if (event->mask & IN_IGNORED) watch.dirWd = -1;
                if (event->mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) batch.rearm = true;
                if (event->len > 0 && watch.name == event->name) batch.changed = batch.rearm = true;
            }
            // Anything else comes from a watch already given up.
        }
    }
}

void signalChange() {
    if (!pending.exchange(true) && watch.onChange) watch.onChange();
}

void watchThread(std::stop_token stop, intptr_t) {
    std::stop_callback wake(stop, [] {
        char byte = 1;
        [[maybe_unused]] ssize_t written = write(watch.stopWrite, &byte, 1);
    });
    using Clock = std::chrono::steady_clock;
    auto nextCheck = Clock::now() + std::chrono::milliseconds(checkInterval());
    while (!stop.stop_requested()) {
        // Rounded up: a wait that ends a fraction early would spin until the check is due.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextCheck - Clock::now());
        pollfd fds[2] = {{watch.stopRead, POLLIN, 0}, {watch.inotifyFd, POLLIN, 0}};
        int ready = poll(fds, watch.inotifyFd >= 0 ? 2 : 1,
                         static_cast<int>(std::max<long long>(0, wait.count())));
        if (ready < 0 && errno != EINTR) {
            // Not expected; keep checking by stat without spinning.
            if (!sleepMs(checkInterval())) break;
        }
        if (ready > 0 && fds[0].revents != 0) break;

        Batch batch;
        bool look = false;
        if (ready > 0 && watch.inotifyFd >= 0 && fds[1].revents != 0) {
            readEvents(batch);
            look = true;
        }
        if (Clock::now() >= nextCheck) {
            // Also re-arms what inotify may have missed: a directory that appeared late,
            // a file replaced where no event came.
            batch.rearm = true;
            look = true;
            nextCheck = Clock::now() + std::chrono::milliseconds(checkInterval());
        }
        if (!look) continue;
        // Arm before the stat: whatever happens after it raises a new event, whatever
        // happened before it is in the stat.
        if (batch.rearm) arm();
        FileState now = statePath(watch.path.c_str());
        if (!(now == watch.last)) batch.changed = true;
        watch.last = now;
        if (batch.changed) signalChange();
    }
}

void releaseWatch() {
    dropInotify();
    closeFd(watch.stopRead);
    closeFd(watch.stopWrite);
}

}  // namespace

bool watchStart(const char* path, void (*onChange)()) {
    watchStop();
    if (path == nullptr || *path == '\0') return false;
    watch.path = path;
    size_t slash = watch.path.rfind('/');
    if (slash == std::string::npos) {
        watch.directory.assign(1, '.');
        watch.name = watch.path;
    } else {
        watch.directory.assign(watch.path, 0, slash == 0 ? 1 : slash);  // "/" for /name
        watch.name.assign(watch.path, slash + 1);
    }
    watch.onChange = onChange;
    watch.checkMs = testCheckMs;
    pending.store(false);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    watch.stopRead = pipeFds[0];
    watch.stopWrite = pipeFds[1];
    // Watches first, stat second, so that no change between the two goes unseen.
    if (testInotify) {
        watch.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        arm();
    }
    watch.last = statePath(watch.path.c_str());
    if (!startThread(watch.thread, watchThread, 0)) {
        int error = errno;
        releaseWatch();
        errno = error;
        return false;
    }
    return true;
}

bool watchTakeChange() { return pending.exchange(false); }

void watchStop() {
    if (!watch.thread.running()) return;
    stopThread(watch.thread);
    releaseWatch();
    pending.store(false);
}

bool watchUsesInotify() { return usingInotify.load(); }

void watchSetTestMode(bool inotify, int checkMs) {
    testInotify = inotify;
    testCheckMs = checkMs;
}

}  // namespace platform
