// Following a file that changes: the platform's file watch offered to the layers above,
// with a change waking whoever waits for input so that it looks again at once.
#pragma once

// Starts watching path (a name as given; it need not exist). A watch already running is
// replaced. False when it can't be started, with errno saying why.
bool startFileWatch(const char* path);
// True once for each change since the last call (a burst of writes is one change).
bool takeFileChange();
// Stops the watch; nothing is pending afterwards. Safe when none runs.
void stopFileWatch();
