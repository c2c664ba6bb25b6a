// Traffic sums over a log: the sessions of one address, or of the whole log with the count
// of its distinct addresses, summed from the log's bytes in blocks that can be summed apart
// and merged, on every core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "log/addresscount.h"
#include "log/control.h"
#include "log/logformat.h"

constexpr size_t BYTE_COUNT_KINDS = 6;  // the session's six counts, in the record's order
constexpr int MAX_SUMMED_LOGS = 16;    // logs summed at once

struct OpenLog;

// Sums over session records, and counts of every record type. Start one with
// startNodeSummary or startLogSummary, feed it with addLogBytes. Blocks can be summed
// apart, each into its own copy of the started summary, and merged in any order with
// mergeTrafficSummary: the result is the same as one pass over the whole log. Only the
// distinct addresses of a whole log are counted apart, by sumLog, as the count can't be
// added up from the blocks' counts.
struct TrafficSummary {
    bool wholeLog;              // false: only the sessions at subject's address are summed
    LogRecord subject;          // the session a node summary is for: its address and domain
    bool severalDomains;        // a session summed carries another domain than subject's
                                // (compared without the case of A to Z); node summaries only
    uint64_t incoming;          // sessions of type In
    uint64_t outgoing;          // sessions of type Out
    uint64_t knownSeconds;      // sum of the durations below the unknown limit
    uint64_t unknownDurations;  // sessions whose duration is unknown
    uint64_t knownBytes;        // all six counts of the sessions with a known duration
    // Netmail sent, received, echomail sent, received, files sent, received.
    std::array<uint64_t, BYTE_COUNT_KINDS> bytes;
    uint32_t firstTime;  // earliest and latest session time; meaningful with sessions
    uint32_t lastTime;
    // Records of each type that are not sessions (sessions are counted above).
    std::array<uint64_t, 256> otherRecords;
    uint64_t addresses;  // distinct session addresses of the whole log, by sumLog, or
                         // ADDRESSES_UNKNOWN (not counted)
};

// session is a session record (type In or Out): its zone, net, node and point select the
// sessions summed, and its domain is shown with the address.
TrafficSummary startNodeSummary(const LogRecord& session);
TrafficSummary startLogSummary();

// Adds the records in bytes[0, size), which begins at a record. Returns the bytes taken:
// less than size when the last record is cut, so that the caller can begin the next
// block there; at the end of the log a cut record is not counted.
size_t addLogBytes(TrafficSummary& summary, const uint8_t* bytes, size_t size);
// Adds a summary of other records, started for the same subject, into another: all but
// the distinct addresses.
void mergeTrafficSummary(TrafficSummary& into, const TrafficSummary& from);

inline uint64_t summarySessions(const TrafficSummary& summary) {
    return summary.incoming + summary.outgoing;
}
// Average speed over the sessions with a known duration, rounded to the nearest whole
// byte per second; a known time of 0 seconds divides by 1, as for one session. False
// when no session has a known duration.
bool summarySpeed(const TrafficSummary& summary, uint64_t& cps);

// Adds every record of the open log that its filter's words let through (whatever the
// choice of sessions only or all records, up to the end of the file) into summary, read in
// large blocks on the workers: chunks begin at index entries, which lie on record
// boundaries. For a whole log it counts the distinct session addresses too, into
// summary.addresses. Done, or Stopped when control said stop first, or NoMemory when the
// memory the sums or the count need can't be had; summary is then as it was.
WorkEnd sumLog(const OpenLog& log, TrafficSummary& summary, const ScanControl& control);
// The same over count open logs at once (at most MAX_SUMMED_LOGS), as if they were one:
// their distinct addresses counted together.
WorkEnd sumLogs(const OpenLog* const* logs, int count, TrafficSummary& summary,
                const ScanControl& control);
