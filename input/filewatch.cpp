// The platform's file watch, with its change callback waking a reader in waitForInput.
#include "input/filewatch.h"

#include "input/keys.h"
#include "platform/filewatch.h"

bool startFileWatch(const char* path) {
    return platform::watchStart(path, wakeKeyWait);
}

bool takeFileChange() {
    return platform::watchTakeChange();
}

void stopFileWatch() {
    platform::watchStop();
}
