// The links table: one row per remote address over the sessions a log's filter lets
// through, with what each link moved, for how long and when, sorted by any column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log/aggregate.h"
#include "log/control.h"
#include "log/logformat.h"

struct OpenLog;

// One remote address and its sessions. The address is the record's eight bytes as they lie
// (zone, net, node, point, little-endian); the same address under two domains is one link.
struct LinkRow {
    uint64_t address;
    uint32_t incoming;      // sessions of type In
    uint32_t outgoing;      // sessions of type Out
    uint64_t knownSeconds;  // the durations below the unknown limit
    uint64_t knownBytes;    // all six counts of the sessions with a known duration
    uint64_t speedBytes;    // all six counts of the sessions with a known, non-zero duration
    // Netmail sent, received, echomail sent, received, files sent, received.
    std::array<uint64_t, BYTE_COUNT_KINDS> bytes;
    uint32_t unknownDurations;
    uint32_t firstTime;  // the earliest and the latest session time
    uint32_t lastTime;
    // Where the latest session lies: its offset in its log, and the log's number among the
    // logs the table was built over (0 for one log). Of two at the same time, the one in the
    // later log, or later in the same log.
    uint32_t lastOffset;
    uint32_t lastLog;
};

// What the table can be sorted by: the columns in their order on screen, then the sum of
// sent and received.
enum class LinkColumn : uint8_t {
    Address,
    Sessions,
    In,
    Out,
    Time,
    Sent,
    Received,
    Cps,
    Last,
    Days,
    Bytes,
};
constexpr int LINK_COLUMNS = 11;

// A sort: by one column, largest (or latest, or last address) first when descending. Rows
// that are equal in the column stand in address order either way.
struct LinkOrder {
    LinkColumn column = LinkColumn::Bytes;
    bool descending = true;
};

struct LinkTable {
    // The links in the order sorted, count of them, each read with linkRowAt; they lie in
    // the table's slabs.
    void* order = nullptr;
    size_t count = 0;
    bool pointsFolded = false;  // points were counted under their boss node
    LinkOrder sortedBy;
    // The newest time of any record of the logs: what the days since a link's last session
    // count up to. 0 when they hold no record.
    uint32_t newestTime = 0;
    // Where the links lie: blocks mapped for the table, with their sizes.
    std::vector<std::pair<void*, size_t>> slabs;
    // Kept for sorting again: the keys' block (keyCapacity keys), and the room they are
    // sorted in, which becomes the order when that is done.
    void* keys = nullptr;
    size_t keyCapacity = 0;
    void* spare = nullptr;
};

enum class LinksEnd {
    Done,
    Stopped,   // the control said stop first
    NoMemory,  // there was no memory for the rows or their sorting
};

struct LinkOptions {
    bool foldPoints = false;  // 2:5020/100.5 counted under 2:5020/100
    LinkOrder order;
};

// Builds the table of the open log (which a table must not already hold: released or new)
// from every session that its filter's words let through (whatever the choice of sessions
// only or all records), reading the log in large blocks on the workers; rows are merged
// per address and sorted as options says. Stopped or without memory, the table is left
// empty. The same log always gives the same table.
LinksEnd buildLinkTable(const OpenLog& log, const LinkOptions& options, LinkTable& table,
                        const ScanControl& control);
// The same over count open logs at once (at most MAX_WALKED_LOGS of log/chunkwalk.h), as if
// they were one: the sessions of an address in any of them are one link, each row knows the
// log of its latest session, and the days count to the newest record of them all.
LinksEnd buildLinkTable(const OpenLog* const* logs, int count, const LinkOptions& options,
                        LinkTable& table, const ScanControl& control);
// Sorts the table's rows again, on the workers when there are many; without memory or when
// stopped, the order stays as it was.
LinksEnd sortLinkTable(LinkTable& table, LinkOrder order, const ScanControl& control);
// Gives back the table's memory; the table is then empty.
void releaseLinkTable(LinkTable& table);
// The link in place n (below count) of the table's order.
LinkRow linkRowAt(const LinkTable& table, size_t n);

inline uint16_t linkZone(const LinkRow& row) {
    return static_cast<uint16_t>(row.address);
}
inline uint16_t linkNet(const LinkRow& row) {
    return static_cast<uint16_t>(row.address >> 16);
}
inline uint16_t linkNode(const LinkRow& row) {
    return static_cast<uint16_t>(row.address >> 32);
}
inline uint16_t linkPoint(const LinkRow& row) {
    return static_cast<uint16_t>(row.address >> 48);
}
inline uint64_t linkSessions(const LinkRow& row) {
    return uint64_t{row.incoming} + row.outgoing;
}
inline uint64_t linkSent(const LinkRow& row) {
    return row.bytes[0] + row.bytes[2] + row.bytes[4];
}
inline uint64_t linkReceived(const LinkRow& row) {
    return row.bytes[1] + row.bytes[3] + row.bytes[5];
}
// Sent and received over the time of the sessions with a known, non-zero duration, rounded
// to the nearest whole byte per second; false when the link has no such session.
bool linkSpeed(const LinkRow& row, uint64_t& cps);
// Whole days from the link's last session to the newest record of the table's logs.
uint32_t linkDays(const LinkTable& table, const LinkRow& row);

// The address as the list writes it ("zone:net/node[.point]"); out holds ADDRESS_TEXT_SIZE
// bytes. Returns the length.
int formatLinkAddress(const LinkRow& row, char* out);
// The domain of the link's last session, read from log, the one it lies in (of a table over
// several logs, the row's lastLog); DOMAIN_SIZE bytes at domain; returns its length, 0 when
// it can't be read.
size_t readLinkDomain(const OpenLog& log, const LinkRow& row, char* domain);
// The link as a node summary (the summary window of one address), its domain given.
TrafficSummary linkSummary(const LinkRow& row, const char* domain, size_t domainLength);

// The column of a sort's name ("sess", "in", "out", "time", "sent", "received", "bytes",
// "cps", "last", "days", "address"), a leading '-' for ascending; false for another name.
bool parseLinkOrder(const char* text, LinkOrder& order);

// Test seam: while refused, the memory that tables are built and sorted in can't be had, as
// when memory runs out; tests lift it again when they reset the engine.
void refuseLinkMemory(bool refused);
