// The record cache and the list line: two windows of consecutive list records refilled
// from the log, and a formatter that writes a line's digits by hand, without allocating.
#include "viewer/recordcache.h"

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "viewer/logindex.h"
#include "viewer/viewerstate.h"

namespace {

constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char SEPARATOR = static_cast<char>(0xB3);  // "│" in code page 866
constexpr int ADDRESS_COLUMN_WIDTH = 15;
constexpr int COUNT_COLUMN_WIDTH = 8;

// Four characters and a terminator per type code.
constexpr auto TYPE_LABELS = [] {
    std::array<std::array<char, 5>, 256> labels{};
    auto set = [&](int type, const char* text) {
        for (int i = 0; i < 5; ++i) labels[type][i] = text[i];
    };
    for (int type = 0; type < 256; ++type) set(type, "Unkn");
    set(RECORD_ANSWER, "Answ");
    set(RECORD_DIAL, "Dial");
    set(RECORD_TERMINAL, "Term");
    set(RECORD_BBS, "BBS ");
    set(RECORD_EXTERNAL, "Ext ");
    set(RECORD_INBOUND, "In  ");
    set(RECORD_OUTBOUND, "Out ");
    set(RECORD_EMPTY, "Empt");
    set(RECORD_VERSION, "Ver ");
    set(RECORD_ERROR, "Err ");
    return labels;
}();

char lineText[LIST_LINE_SIZE];
bool timeZoneSet = false;

bool holds(const CacheWindow& window, int n) {
    return window.start != -1 && window.start <= n && n < window.start + CACHE_WINDOW_RECORDS;
}

// How far n lies outside a window (n is never inside it here).
long distanceTo(const CacheWindow& window, int n) {
    if (n < window.start) return static_cast<long>(window.start) - n;
    return static_cast<long>(n) - (static_cast<long>(window.start) + CACHE_WINDOW_RECORDS);
}

int chooseWindowToRefill(const RecordCache& cache, int n) {
    const CacheWindow* windows = cache.windows;
    if (windows[0].start == -1) return 0;
    if (windows[1].start == -1) return 1;
    return distanceTo(windows[1], n) > distanceTo(windows[0], n) ? 1 : 0;
}

void refillWindow(ViewerState& viewer, int chosen, int n) {
    CacheWindow& window = viewer.recordCache.windows[chosen];
    const CacheWindow& other = viewer.recordCache.windows[1 - chosen];
    window.start = -1;
    int start = n - CACHE_HALF_WINDOW;  // n in the middle of the window
    if (other.start != -1) {
        int otherStart = other.start;
        if (start < otherStart && start + CACHE_WINDOW_RECORDS > otherStart) {
            start = otherStart - CACHE_WINDOW_RECORDS;
        } else if (start > otherStart && start < otherStart + CACHE_WINDOW_RECORDS) {
            start = otherStart + CACHE_WINDOW_RECORDS;
        }
    }
    int count = viewer.recordCount;
    if (start + CACHE_WINDOW_RECORDS > count) start = count - CACHE_WINDOW_RECORDS;
    if (start < 0) start = 0;
    // Records past recordCount are never asked for, so they are not read.
    int wanted = count - start < CACHE_WINDOW_RECORDS ? count - start : CACHE_WINDOW_RECORDS;
    // A short read (the log shrank) leaves the slots behind it as they were.
    readLogRecordsAt(viewer, viewer.recordIndex[start], window.slots, wanted, viewer.showAll);
    window.start = start;
}

// "00" to "99", so that two digits cost one lookup.
constexpr auto DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

char* putTwoDigits(char* out, unsigned value) {
    std::memcpy(out, &DIGIT_PAIRS[2 * value], 2);
    return out + 2;
}

int digitCount(uint32_t value) {
    if (value < 100000) {
        return value < 100 ? (value < 10 ? 1 : 2) : (value < 1000 ? 3 : value < 10000 ? 4 : 5);
    }
    return value < 10000000 ? (value < 1000000 ? 6 : 7)
                            : (value < 100000000    ? 8
                               : value < 1000000000 ? 9
                                                    : 10);
}

// The digits of value ending just before end.
void putDigitsBackwards(char* end, uint32_t value) {
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, &DIGIT_PAIRS[2 * value], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

char* putUnsigned(char* out, uint32_t value) {
    out += digitCount(value);
    putDigitsBackwards(out, value);
    return out;
}

// A byte count in COUNT_COLUMN_WIDTH places: most fit, so blanks go first and the
// digits are written over them from the right.
char* putCount(char* out, uint32_t value) {
    if (value >= 100000000) return putUnsigned(out, value);
    std::memcpy(out, "        ", COUNT_COLUMN_WIDTH);
    putDigitsBackwards(out + COUNT_COLUMN_WIDTH, value);
    return out + COUNT_COLUMN_WIDTH;
}

char* putSeparator(char* out) {
    out[0] = ' ';
    out[1] = SEPARATOR;
    out[2] = ' ';
    return out + 3;
}

char* putDuration(char* out, uint32_t duration) {
    if (duration >= DURATION_UNKNOWN_LIMIT) {
        std::memcpy(out, "??:??:??", 8);
        return out + 8;
    }
    out = putTwoDigits(out, duration / 3600);
    *out++ = ':';
    out = putTwoDigits(out, duration / 60 % 60);
    *out++ = ':';
    return putTwoDigits(out, duration % 60);
}

const char* formatLine(const LogRecord& record) {
    if (!timeZoneSet) {
        tzset();
        timeZoneSet = true;
    }
    time_t when = static_cast<time_t>(recordTime(record));
    struct tm local = {};
    if (localtime_r(&when, &local) == nullptr) local = {};
    unsigned month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    unsigned day = local.tm_mday >= 1 && local.tm_mday <= 31 ? local.tm_mday : 0;
    // A leap second reads 60; the fields stay within two digits whatever comes.
    unsigned hour = static_cast<unsigned>(local.tm_hour) % 100;
    unsigned minute = static_cast<unsigned>(local.tm_min) % 100;
    unsigned second = static_cast<unsigned>(local.tm_sec) % 100;

    char* out = lineText;
    *out++ = ' ';
    std::memcpy(out, MONTH_NAMES[month], 3);
    out += 3;
    *out++ = ' ';
    out = putTwoDigits(out, day);
    if (out[-2] == '0') out[-2] = ' ';
    *out++ = ' ';
    out = putTwoDigits(out, hour);
    *out++ = ':';
    out = putTwoDigits(out, minute);
    *out++ = ':';
    out = putTwoDigits(out, second);
    out = putSeparator(out);
    std::memcpy(out, TYPE_LABELS[recordType(record)].data(), 4);
    out += 4;
    out = putSeparator(out);
    out = putDuration(out, recordDuration(record));
    out = putSeparator(out);
    int length = formatRecordAddress(record, out);
    out += length;
    for (int pad = ADDRESS_COLUMN_WIDTH - length; pad > 0; --pad) *out++ = ' ';
    out = putSeparator(out);
    uint32_t sent =
        recordNetmailSent(record) + recordEchomailSent(record) + recordFilesSent(record);
    uint32_t received = recordNetmailReceived(record) + recordEchomailReceived(record) +
                        recordFilesReceived(record);
    out = putCount(out, sent);
    out = putSeparator(out);
    out = putCount(out, received);
    *out++ = ' ';
    *out = '\0';
    return lineText;
}

}  // namespace

bool allocateRecordCache(RecordCache& cache) {
    releaseRecordCache(cache);
    // Zeroed, so that slots a short refill leaves behind hold no uninitialised bytes.
    cache.storage = static_cast<LogRecord*>(std::calloc(1, RECORD_CACHE_SIZE));
    if (cache.storage == nullptr) return false;
    cache.windows[0] = {cache.storage, -1};
    cache.windows[1] = {cache.storage + CACHE_WINDOW_RECORDS, -1};
    return true;
}

void releaseRecordCache(RecordCache& cache) {
    std::free(cache.storage);
    cache = NO_RECORD_CACHE;
}

void emptyRecordCache(RecordCache& cache) {
    cache.windows[0].start = -1;
    cache.windows[1].start = -1;
}

// Kept out of getListLine, so that the formatting is inlined into this one copy: every
// list line, searched or shown, runs through it.
[[gnu::noinline]] const char* listLine(ViewerState& viewer, int n) {
    RecordCache& cache = viewer.recordCache;
    if (cache.storage == nullptr || n < 0 || n >= viewer.recordCount) {
        lineText[0] = '\0';
        return lineText;
    }
    CacheWindow* windows = cache.windows;
    int holder = holds(windows[0], n) ? 0 : holds(windows[1], n) ? 1 : -1;
    if (holder == -1) {
        holder = chooseWindowToRefill(cache, n);
        refillWindow(viewer, holder, n);
    }
    viewer.currentRecord = windows[holder].slots[n - windows[holder].start];
    return formatLine(viewer.currentRecord);
}

const char* getListLine(int n) {
    return listLine(viewerState(), n);
}

int formatRecordAddress(const LogRecord& record, char* out) {
    char* p = out;
    if (isSessionType(recordType(record))) {
        p = putUnsigned(p, recordZone(record));
        *p++ = ':';
        p = putUnsigned(p, recordNet(record));
        *p++ = '/';
        p = putUnsigned(p, recordNode(record));
        if (recordPoint(record) != 0) {
            *p++ = '.';
            p = putUnsigned(p, recordPoint(record));
        }
    } else {
        std::memcpy(p, "???", 3);
        p += 3;
    }
    *p = '\0';
    return static_cast<int>(p - out);
}

const char* recordTypeLabel(uint8_t type) {
    return TYPE_LABELS[type].data();
}
