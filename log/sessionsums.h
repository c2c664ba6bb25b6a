// The sums of a run of sessions, kept in locals while the run is summed and then added into
// a summary: the summary's own sums and the report's totals take them alike.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "log/aggregate.h"
#include "log/logformat.h"

// The sums of sessions, kept apart from the summary while a run of them is summed: as locals
// they stay in registers, where the summary's fields would be written back at every session.
struct SessionSums {
    uint64_t incoming = 0;
    uint64_t outgoing = 0;
    uint64_t knownSeconds = 0;
    uint64_t unknownDurations = 0;
    uint64_t knownBytes = 0;
    std::array<uint64_t, BYTE_COUNT_KINDS> bytes{};
    uint32_t firstTime;
    uint32_t lastTime;
};

// record holds a whole session in the file's layout, which is the LogRecord layout.
[[gnu::always_inline]] inline void addSession(SessionSums& s, const uint8_t* record) {
    uint32_t time = loadLe32(record + FIELD_TIME);
    s.firstTime = std::min(s.firstTime, time);  // started at the latest time, and the earliest
    s.lastTime = std::max(s.lastTime, time);
    // Without a branch: which type comes next is anyone's guess.
    const bool in = record[FIELD_TYPE] == RECORD_INBOUND;
    s.incoming += in;
    s.outgoing += !in;
    uint64_t total = 0;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
        uint32_t count = loadLe32(record + FIELD_NETMAIL_SENT + 4 * i);
        s.bytes[i] += count;
        total += count;
    }
    uint32_t duration = loadLe32(record + FIELD_DURATION);
    if (duration < DURATION_UNKNOWN_LIMIT) {
        s.knownSeconds += duration;
        s.knownBytes += total;
    } else {
        ++s.unknownDurations;
    }
}

// Adds the session sums of from (a SessionSums or a TrafficSummary) into a summary.
template <typename Sums>
void addSums(TrafficSummary& into, const Sums& from) {
    into.firstTime = std::min(into.firstTime, from.firstTime);
    into.lastTime = std::max(into.lastTime, from.lastTime);
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.knownSeconds += from.knownSeconds;
    into.unknownDurations += from.unknownDurations;
    into.knownBytes += from.knownBytes;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) into.bytes[i] += from.bytes[i];
}

// A run's sums begun at the summary's times, so that adding them keeps its earliest and latest.
inline SessionSums startSums(const TrafficSummary& summary) {
    SessionSums sums;
    sums.firstTime = summary.firstTime;
    sums.lastTime = summary.lastTime;
    return sums;
}
