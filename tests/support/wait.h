// A bounded wait for what another thread does.
#pragma once

#include <chrono>
#include <thread>

namespace support {

// Polls cond every pollMs milliseconds for at most timeoutMs; whether it came true.
template <typename Cond>
bool waitFor(Cond cond, int timeoutMs = 3000, int pollMs = 2) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace support
