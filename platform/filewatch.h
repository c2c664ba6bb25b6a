// Watching one file for changes, so that a viewer can follow a log that grows: appends,
// truncation, another file renamed over it, deletion and re-creation. One watch at a time.
//
// inotify does the work where it can (on the file and on its directory, so a replaced or
// re-created file is picked up); a stat of the name every second is the safety net where
// inotify says nothing (network mounts), and every half second the whole mechanism where
// inotify is missing. The watcher thread sleeps in poll() between events: an idle watch
// costs a stat or two a second.
#pragma once

namespace platform {

// Starts watching path: the name as given (a relative name is taken against the current
// directory each time it is looked at) and its directory. The file need not exist yet.
// A watch already running is stopped first. onChange (may be null) is called on the
// watcher thread, no lock held, each time a change becomes pending; it must not call
// watchStart or watchStop. False when path is empty or the watcher can't be started
// (errno says why: EMFILE when no descriptor is left, EAGAIN when no thread).
bool watchStart(const char* path, void (*onChange)());

// True once per pending change, and clears it: a burst of writes is one change when it
// lands before the caller takes it. Any thread may call it.
bool watchTakeChange();

// Stops the watch and waits until its thread has ended; a pending change is dropped.
// Does nothing when no watch runs, so it may be called twice and from an exit routine.
void watchStop();

// Whether the running watch has inotify on the file's directory (false when only the
// stat check runs).
bool watchUsesInotify();

// Test seam, read by the next watchStart: inotify false leaves the stat check alone;
// checkMs > 0 replaces the stat check's interval (0 keeps the usual one). The defaults
// are (true, 0).
void watchSetTestMode(bool inotify, int checkMs);

}  // namespace platform
