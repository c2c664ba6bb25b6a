// The pieces of the terminal backend's output side and what each offers the others.
#pragma once

#include <cstddef>

namespace platform {

// Async-signal-safe: writes and retries until done or the terminal is gone.
void writeAll(int fd, const char* bytes, size_t count);

}  // namespace platform
