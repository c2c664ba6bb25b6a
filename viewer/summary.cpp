// Traffic summaries of one address or of the whole log, summed straight from the log's
// bytes, and their window in the style of the details window.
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

// Fibonacci hashing: the top bits of the product spread keys that differ in any field.
size_t slotOf(uint64_t key, size_t mask) {
    int bits = std::popcount(static_cast<uint64_t>(mask));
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
