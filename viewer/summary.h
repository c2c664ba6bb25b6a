// Traffic summaries: the sessions of one address, or the whole log, summed from the log's
// bytes in blocks that can be summed apart and merged, the window that shows them, and the
// summary key, which sums the open log on every core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/logformat.h"

constexpr int SUMMARY_MAX_LINES = 15;
constexpr size_t SUMMARY_LINE_SIZE = 64;  // the longest line is 52 characters
constexpr int SUMMARY_WIDTH = 56;         // frame included
constexpr size_t BYTE_COUNT_KINDS = 6;    // the session's six counts, in the record's order

// Sums over session records, and counts of every record type. Start one with
// startNodeSummary or startLogSummary, feed it with addLogBytes. Blocks can be summed
// apart, each into its own copy of the started summary, and merged in any order with
// mergeTrafficSummary: the result is the same as one pass over the whole log. Only the
// distinct addresses of a whole log are counted apart, by sumCurrentLog, as the count
// can't be added up from the blocks' counts.
struct TrafficSummary {
    bool wholeLog;              // false: only the sessions at subject's address are summed
    LogRecord subject;          // the session a node summary is for: its address and domain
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
    uint64_t addresses;  // distinct session addresses of the whole log, by sumCurrentLog
};

// The distinct addresses of a summary whose count found no memory to be made in.
constexpr uint64_t ADDRESSES_UNKNOWN = ~uint64_t{0};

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

// Total time as "HH:MM:SS" below 100 hours, else with the days in front ("4d 05:06:07").
// out holds SUMMARY_LINE_SIZE bytes.
void formatTotalTime(uint64_t seconds, char* out);

struct SummaryText {
    int count;
    std::array<std::array<char, SUMMARY_LINE_SIZE>, SUMMARY_MAX_LINES> lines;
};
// The window's lines, top to bottom; the first is the title, centred when shown.
SummaryText formatTrafficSummary(const TrafficSummary& summary);

// The summary as a modal window over the list; closes on any key and gives back the
// screen beneath.
void showTrafficSummary(const TrafficSummary& summary);

struct ViewerState;

// Adds every record of the viewer's log (whatever the filter, up to the end of the file)
// into summary, read in large blocks on the worker threads: chunks begin at index entries,
// which lie on record boundaries. For a whole log it counts the distinct session addresses
// too, into summary.addresses. False when a key came first (runChunksUntilKey reads it);
// summary is as it was.
bool sumCurrentLog(const ViewerState& viewer, TrafficSummary& summary);
// The summary key: sums the current log, with a text box meanwhile that any key aborts, and
// shows the summary of the highlighted session's address, or of the whole log on any other
// record and on an empty list.
void showSummary(ViewerState& viewer);
