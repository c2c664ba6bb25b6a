// Traffic summaries of one address or of the whole log, summed straight from the log's
// bytes in chunks on the workers, and their window in the style of the details window.
#include "viewer/summary.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "input/keys.h"
#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/listline.h"
#include "viewer/logsource.h"
#include "viewer/parallel.h"
#include "viewer/recordcache.h"
#include "viewer/viewerstate.h"
#include "widgets/popup.h"

namespace {

constexpr TextAttr WINDOW_ATTR = 0x31;
// Centred on a screen of 25 rows and 80 columns, like the other pop-ups; smaller screens
// get the box pulled onto them.
constexpr int LAYOUT_ROWS = 25;
constexpr int WINDOW_COLUMN = (80 - SUMMARY_WIDTH) / 2;
constexpr int INTERIOR_WIDTH = SUMMARY_WIDTH - 2;

uint64_t addressKeyAt(const uint8_t* record) {
    return static_cast<uint64_t>(loadLe16(record + FIELD_ZONE)) << 48 |
           static_cast<uint64_t>(loadLe16(record + FIELD_NET)) << 32 |
           static_cast<uint64_t>(loadLe16(record + FIELD_NODE)) << 16 |
           loadLe16(record + FIELD_POINT);
}

constexpr size_t FIRST_SET_SLOTS = 64;

// Index entries per chunk of the log: a few hundred kilobytes to a megabyte or so of it.
constexpr int CHUNK_ENTRIES = 16384;
constexpr size_t BLOCK_BYTES = 256 * 1024;  // log bytes read at once
static_assert(BLOCK_BYTES <= WORKER_SCRATCH_LIMIT);

struct LogSumming {
    const ViewerState* viewer;
    std::vector<TrafficSummary> sums;  // one per worker, each started as the result
};

// Chunk k runs from index entry k * CHUNK_ENTRIES (the start of the file for the first) to
// the next chunk's first entry; the last one to the end of the file.
void sumChunk(void* context, int worker, int chunk, uint8_t* block,
              const std::atomic<bool>& stop) {
    auto& summing = *static_cast<LogSumming*>(context);
    const ViewerState& viewer = *summing.viewer;
    TrafficSummary& summary = summing.sums[static_cast<size_t>(worker)];
    const int64_t first = int64_t{chunk} * CHUNK_ENTRIES;
    const int64_t next = first + CHUNK_ENTRIES;
    uint64_t offset = chunk == 0 ? 0 : viewer.recordIndex[first];
    const uint64_t end = next < viewer.recordCount ? viewer.recordIndex[next] : ~uint64_t{0};
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    while (offset < end && !stop.load(std::memory_order_relaxed)) {
        size_t want = BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        size_t got = readLogBytes(viewer, offset, block + kept, want);
        offset += got;
        size_t size = kept + got;
        size_t used = addLogBytes(summary, block, size);
        kept = size - used;
        std::memmove(block, block + used, kept);
        if (got < want) break;  // the end of the log; a record cut there is not counted
    }
}

// Fibonacci hashing: the top bits of the product spread keys that differ in any field.
size_t slotOf(uint64_t key, size_t mask) {
    // The mask is all ones below the table's size; bit_width needs no popcount instruction.
    int bits = std::bit_width(static_cast<uint64_t>(mask));
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Puts a key that is not yet in the table into it.
void placeKey(std::vector<uint64_t>& slots, uint64_t key) {
    size_t mask = slots.size() - 1;
    size_t i = slotOf(key, mask);
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = key;
}

// Doubles the table; done before it would be more than half full, so that probe runs
// stay short.
void growAddressSet(AddressSet& set) {
    std::vector<uint64_t> old;
    old.swap(set.slots);
    set.slots.assign(old.empty() ? FIRST_SET_SLOTS : old.size() * 2, 0);
    for (uint64_t key : old) {
        if (key != 0) placeKey(set.slots, key);
    }
}

void addAllAddresses(AddressSet& into, const AddressSet& from) {
    for (uint64_t key : from.slots) {
        if (key != 0) addAddress(into, key);
    }
    if (from.holdsZero) addAddress(into, 0);
}

// The smaller set goes into a copy of the larger one: a copy reads and writes in order,
// where every insertion lands at a random place of the table.
void mergeAddressSets(AddressSet& into, const AddressSet& from) {
    if (into.count >= from.count) {
        addAllAddresses(into, from);
        return;
    }
    AddressSet smaller = std::move(into);
    into = from;
    addAllAddresses(into, smaller);
}

// record holds a whole session in the file's layout, which is the LogRecord layout.
void addSession(TrafficSummary& s, const uint8_t* record) {
    uint32_t time = loadLe32(record + FIELD_TIME);
    if (summarySessions(s) == 0) {
        s.firstTime = time;
        s.lastTime = time;
    } else {
        s.firstTime = std::min(s.firstTime, time);
        s.lastTime = std::max(s.lastTime, time);
    }
    if (record[FIELD_TYPE] == RECORD_INBOUND) {
        ++s.incoming;
    } else {
        ++s.outgoing;
    }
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
    if (s.wholeLog) addAddress(s.addresses, addressKeyAt(record));
}

// Appends one line; the caller never asks for more than SUMMARY_MAX_LINES.
[[gnu::format(printf, 2, 3)]] void addLine(SummaryText& text, const char* format, ...) {
    char* line = text.lines[text.count++].data();
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, SUMMARY_LINE_SIZE, format, args);
    va_end(args);
}

unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void addSessionsLine(SummaryText& text, const TrafficSummary& s) {
    addLine(text, "Sessions     : %llu (%llu in, %llu out)", wide(summarySessions(s)),
            wide(s.incoming), wide(s.outgoing));
}

void addTimeLine(SummaryText& text, const TrafficSummary& s) {
    char total[SUMMARY_LINE_SIZE];
    formatTotalTime(s.knownSeconds, total);
    if (s.unknownDurations == 0) {
        addLine(text, "Session time : %s", total);
    } else {
        addLine(text, "Session time : %s, %llu unknown", total, wide(s.unknownDurations));
    }
}

void addByteLines(SummaryText& text, const TrafficSummary& s) {
    const char* const kinds[] = {"Netmail", "Echomail", "Files"};
    addLine(text, "%-8s  %20s  %20s", "Bytes", "sent", "received");
    uint64_t sent = 0;
    uint64_t received = 0;
    for (size_t kind = 0; kind < 3; ++kind) {
        addLine(text, "%-8s  %20llu  %20llu", kinds[kind], wide(s.bytes[2 * kind]),
                wide(s.bytes[2 * kind + 1]));
        sent += s.bytes[2 * kind];
        received += s.bytes[2 * kind + 1];
    }
    addLine(text, "%-8s  %20llu  %20llu", "Total", wide(sent), wide(received));
}

bool timeZoneSet = false;

void addTimeOfLine(SummaryText& text, const char* label, bool any, uint32_t when) {
    if (!any) {
        addLine(text, "%s: none", label);
        return;
    }
    if (!timeZoneSet) {
        tzset();
        timeZoneSet = true;
    }
    time_t t = static_cast<time_t>(when);
    struct tm local = {};
    if (localtime_r(&t, &local) == nullptr) local = {};
    addLine(text, "%s: %04d-%02d-%02d %02d:%02d:%02d", label, local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void addFirstAndLastLines(SummaryText& text, const TrafficSummary& s) {
    bool any = summarySessions(s) != 0;
    addTimeOfLine(text, "First session", any, s.firstTime);
    addTimeOfLine(text, "Last session ", any, s.lastTime);
}

void addOtherRecordLines(SummaryText& text, const TrafficSummary& s) {
    uint64_t unknown = 0;
    for (int type = RECORD_EMPTY + 1; type < RECORD_VERSION; ++type)
        unknown += s.otherRecords[type];
    const uint8_t rows[3][3] = {{RECORD_ANSWER, RECORD_DIAL, RECORD_TERMINAL},
                                {RECORD_BBS, RECORD_EXTERNAL, RECORD_EMPTY},
                                {RECORD_VERSION, RECORD_ERROR, RECORD_EMPTY + 1}};
    for (const auto& row : rows) {
        uint64_t counts[3];
        for (int i = 0; i < 3; ++i) {
            // Any unknown type stands for all of them.
            bool isUnknown = row[i] > RECORD_EMPTY && row[i] < RECORD_VERSION;
            counts[i] = isUnknown ? unknown : s.otherRecords[row[i]];
        }
        addLine(text, "%s %10llu  %s %10llu  %s %10llu", recordTypeLabel(row[0]), wide(counts[0]),
                recordTypeLabel(row[1]), wide(counts[1]), recordTypeLabel(row[2]), wide(counts[2]));
    }
}

// ---- address sets merged on the workers ---------------------------------------------

// Sets with this many addresses in all are merged on the workers; fewer one into another.
constexpr uint64_t PARALLEL_MERGE_KEYS = uint64_t{1} << 16;
constexpr int MOST_REGION_BITS = 8;  // at most 256 regions
constexpr int REGION_SLOT_BITS = 12;  // of at least 4096 slots each

// The merged table is cut into regions by the top bits of a key's slot. The keys of each
// set are first sorted into buckets by region; then each region's worker places the keys of
// its region in it, as far as their probes stay inside, and the main thread the rest.
struct AddressMerge {
    std::vector<const AddressSet*> sets;
    std::vector<uint64_t> table;  // the merged set's slots
    int tableBits;
    int regionBits;
    std::vector<std::vector<std::vector<uint64_t>>> buckets;  // [set][region]
    std::vector<uint64_t> placed;                            // per region
    std::vector<std::vector<uint64_t>> spilled;  // per region: probes that ran past its end
};

size_t regionOf(const AddressMerge& merge, uint64_t key) {
    return slotOf(key, merge.table.size() - 1) >> (merge.tableBits - merge.regionBits);
}

void bucketSet(void* context, int, int set, uint8_t*, const std::atomic<bool>&) {
    auto& merge = *static_cast<AddressMerge*>(context);
    auto& buckets = merge.buckets[static_cast<size_t>(set)];
    for (uint64_t key : merge.sets[static_cast<size_t>(set)]->slots) {
        if (key != 0) buckets[regionOf(merge, key)].push_back(key);
    }
}

void placeRegion(void* context, int, int region, uint8_t*, const std::atomic<bool>&) {
    auto& merge = *static_cast<AddressMerge*>(context);
    const size_t mask = merge.table.size() - 1;
    const size_t end = (static_cast<size_t>(region) + 1) << (merge.tableBits - merge.regionBits);
    std::vector<uint64_t>& table = merge.table;
    for (const auto& buckets : merge.buckets) {
        for (uint64_t key : buckets[static_cast<size_t>(region)]) {
            size_t i = slotOf(key, mask);
            while (i < end && table[i] != 0 && table[i] != key) ++i;
            if (i == end) {
                merge.spilled[static_cast<size_t>(region)].push_back(key);
            } else if (table[i] == 0) {
                table[i] = key;
                ++merge.placed[static_cast<size_t>(region)];
            }
        }
    }
}

// The union of sets, which hold at most addresses keys in all, into merged; false when a
// key came first.
bool mergeOnWorkers(const std::vector<const AddressSet*>& sets, uint64_t addresses,
                    AddressSet& merged) {
    AddressMerge merge;
    merge.sets = sets;
    size_t size = FIRST_SET_SLOTS;
    while (2 * (addresses + 1) > size) size *= 2;  // at most half full, as addAddress keeps it
    merge.table.assign(size, 0);
    merge.tableBits = std::countr_zero(size);
    merge.regionBits = std::clamp(merge.tableBits - REGION_SLOT_BITS, 0, MOST_REGION_BITS);
    const size_t regions = size_t{1} << merge.regionBits;
    merge.buckets.assign(sets.size(), std::vector<std::vector<uint64_t>>(regions));
    merge.placed.assign(regions, 0);
    merge.spilled.assign(regions, {});
    if (!runChunksUntilKey({static_cast<int>(sets.size()), 0, bucketSet, &merge}) ||
        !runChunksUntilKey({static_cast<int>(regions), 0, placeRegion, &merge})) {
        return false;
    }
    merged.count = 0;
    for (uint64_t placed : merge.placed) merged.count += placed;
    const size_t mask = size - 1;
    for (const auto& keys : merge.spilled) {
        for (uint64_t key : keys) {
            size_t i = slotOf(key, mask);
            while (merge.table[i] != 0 && merge.table[i] != key) i = (i + 1) & mask;
            if (merge.table[i] == 0) {
                merge.table[i] = key;
                ++merged.count;
            }
        }
    }
    merged.holdsZero = std::any_of(sets.begin(), sets.end(), [](const AddressSet* set) {
        return set->holdsZero;
    });
    if (merged.holdsZero) ++merged.count;
    merged.slots = std::move(merge.table);
    return true;
}

}  // namespace

uint64_t addressKey(const LogRecord& session) {
    return addressKeyAt(session.bytes);
}

void addAddress(AddressSet& set, uint64_t key) {
    if (key == 0) {
        if (!set.holdsZero) ++set.count;
        set.holdsZero = true;
        return;
    }
    if (2 * (set.count + 1) > set.slots.size()) growAddressSet(set);
    size_t mask = set.slots.size() - 1;
    size_t i = slotOf(key, mask);
    while (set.slots[i] != 0) {
        if (set.slots[i] == key) return;
        i = (i + 1) & mask;
    }
    set.slots[i] = key;
    ++set.count;
}

bool holdsAddress(const AddressSet& set, uint64_t key) {
    if (key == 0) return set.holdsZero;
    if (set.slots.empty()) return false;
    size_t mask = set.slots.size() - 1;
    for (size_t i = slotOf(key, mask); set.slots[i] != 0; i = (i + 1) & mask) {
        if (set.slots[i] == key) return true;
    }
    return false;
}

TrafficSummary startNodeSummary(const LogRecord& session) {
    TrafficSummary s{};
    s.subject = session;
    return s;
}

TrafficSummary startLogSummary() {
    TrafficSummary s{};
    s.wholeLog = true;
    return s;
}

size_t addLogBytes(TrafficSummary& summary, const uint8_t* bytes, size_t size) {
    // The address as it lies in the record, compared as 8 bytes.
    const uint8_t* subjectAddress = summary.subject.bytes + FIELD_ZONE;
    size_t at = 0;
    while (size - at >= RECORD_HEADER_SIZE) {
        const uint8_t* record = bytes + at;
        uint8_t type = record[FIELD_TYPE];
        size_t length = RECORD_LENGTHS[type];
        if (size - at < length) break;
        if (!isSessionType(type)) {
            ++summary.otherRecords[type];
        } else if (summary.wholeLog || std::memcmp(record + FIELD_ZONE, subjectAddress, 8) == 0) {
            addSession(summary, record);
        }
        at += length;
    }
    return at;
}

void mergeTrafficSummary(TrafficSummary& into, const TrafficSummary& from) {
    if (summarySessions(from) != 0) {
        if (summarySessions(into) == 0) {
            into.firstTime = from.firstTime;
            into.lastTime = from.lastTime;
        } else {
            into.firstTime = std::min(into.firstTime, from.firstTime);
            into.lastTime = std::max(into.lastTime, from.lastTime);
        }
    }
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.knownSeconds += from.knownSeconds;
    into.unknownDurations += from.unknownDurations;
    into.knownBytes += from.knownBytes;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) into.bytes[i] += from.bytes[i];
    for (size_t i = 0; i < into.otherRecords.size(); ++i) {
        into.otherRecords[i] += from.otherRecords[i];
    }
    mergeAddressSets(into.addresses, from.addresses);
}

bool summarySpeed(const TrafficSummary& summary, uint64_t& cps) {
    if (summarySessions(summary) == summary.unknownDurations) return false;
    uint64_t divisor = summary.knownSeconds == 0 ? 1 : summary.knownSeconds;
    cps = (summary.knownBytes + divisor / 2) / divisor;
    return true;
}

void formatTotalTime(uint64_t seconds, char* out) {
    unsigned long long hours = seconds / 3600;
    unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
    unsigned rest = static_cast<unsigned>(seconds % 60);
    if (hours < 100) {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%02llu:%02u:%02u", hours, minutes, rest);
    } else {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%llud %02llu:%02u:%02u", hours / 24, hours % 24,
                      minutes, rest);
    }
}

SummaryText formatTrafficSummary(const TrafficSummary& s) {
    SummaryText text{};
    if (s.wholeLog) {
        addLine(text, "Whole log");
    } else {
        char address[ADDRESS_TEXT_SIZE];
        formatRecordAddress(s.subject, address);
        addLine(text, "%s@%.*s", address, static_cast<int>(recordDomainLength(s.subject)),
                recordDomain(s.subject));
    }
    addLine(text, "%s", "");
    addSessionsLine(text, s);
    if (s.wholeLog) {
        addLine(text, "Addresses    : %llu", wide(s.addresses.count));
        addTimeLine(text, s);
    } else {
        addTimeLine(text, s);
        uint64_t cps = 0;
        if (summarySpeed(s, cps)) {
            addLine(text, "Speed        : %llu cps", wide(cps));
        } else {
            addLine(text, "Speed        : ??? cps");
        }
    }
    addByteLines(text, s);
    addFirstAndLastLines(text, s);
    if (s.wholeLog) addOtherRecordLines(text, s);
    return text;
}

namespace {

// The window as its layer draws it, at first and after a change of the screen's size.
void drawSummaryWindow(const void* context) {
    const SummaryText& text = *static_cast<const SummaryText*>(context);
    int height = text.count + 2;
    int row = (LAYOUT_ROWS - height) / 2;
    BoxPlace box = drawBox(WINDOW_ATTR, row, WINDOW_COLUMN, height, SUMMARY_WIDTH);
    const char* title = text.lines[0].data();
    int titleLength = static_cast<int>(std::strlen(title));
    writeInBox(box, row + 1, WINDOW_COLUMN + 1 + (INTERIOR_WIDTH - titleLength) / 2, title);
    for (int i = 1; i < text.count; ++i) {
        writeInBox(box, row + 1 + i, WINDOW_COLUMN + 2, text.lines[i].data());
    }
}

}  // namespace

void showTrafficSummary(const TrafficSummary& summary) {
    SummaryText text = formatTrafficSummary(summary);
    openLayer(drawSummaryWindow, &text, sizeof text);
    hideCursor();
    readPopupKey();
    closeRegion();
}

bool sumCurrentLog(const ViewerState& viewer, TrafficSummary& summary) {
    const int entries = viewer.recordIndex == nullptr ? 0 : viewer.recordCount;
    const int chunks = entries <= CHUNK_ENTRIES ? 1 : (entries + CHUNK_ENTRIES - 1) / CHUNK_ENTRIES;
    // Each worker sums into a summary of its own, started like this one.
    const TrafficSummary started =
        summary.wholeLog ? startLogSummary() : startNodeSummary(summary.subject);
    LogSumming summing{&viewer, {}};
    summing.sums.assign(static_cast<size_t>(workerCountFor(chunks)), started);
    const ChunkWork work{chunks, BLOCK_BYTES, sumChunk, &summing};
    if (!runChunksUntilKey(work)) return false;

    uint64_t addresses = summary.addresses.count;
    for (const TrafficSummary& part : summing.sums) addresses += part.addresses.count;
    if (addresses < PARALLEL_MERGE_KEYS) {
        for (const TrafficSummary& part : summing.sums) mergeTrafficSummary(summary, part);
        return true;
    }
    std::vector<const AddressSet*> sets{&summary.addresses};
    for (const TrafficSummary& part : summing.sums) sets.push_back(&part.addresses);
    AddressSet merged;
    if (!mergeOnWorkers(sets, addresses, merged)) return false;
    for (TrafficSummary& part : summing.sums) {
        part.addresses = {};
        mergeTrafficSummary(summary, part);  // all but the addresses
    }
    summary.addresses = std::move(merged);
    return true;
}

void showSummary(ViewerState& viewer) {
    TrafficSummary summary = startLogSummary();
    const int index = viewer.fileTable.slots[viewer.currentFile].currentIndex;
    if (index >= 0 && index < viewer.recordCount) {
        listLine(viewer, index);
        if (isSessionType(recordType(viewer.currentRecord))) {
            summary = startNodeSummary(viewer.currentRecord);
        }
    }
    struct Run {
        const ViewerState& viewer;
        TrafficSummary& summary;
    } run{viewer, summary};
    auto sum = [](void* context) {
        Run& run = *static_cast<Run*>(context);
        return sumCurrentLog(run.viewer, run.summary);
    };
    if (runUnderWaitBox(" Summing... ", " Summary aborted ", sum, &run)) {
        showTrafficSummary(summary);
    }
}
