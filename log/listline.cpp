// The list line written digit by digit, without allocating, and the local time of day
// found by arithmetic inside a stretch of one date and one UTC offset.
#include "log/listline.h"

#include <array>
#include <bit>
#include <cstring>
#include <ctime>

#include "log/digits.h"

namespace {

constexpr char SEPARATOR = LIST_SEPARATOR;
constexpr int ADDRESS_COLUMN_WIDTH = LIST_ADDRESS_WIDTH;
constexpr int COUNT_COLUMN_WIDTH = LIST_COUNT_WIDTH;
constexpr int64_t DAY_SECONDS = 86400;
constexpr char BLANKS[] = "                ";  // at least the address column and one more

constexpr char MONTH_NAMES[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The words of a line, as shown ([0]) and lower-cased ([1]); labels are four characters
// and a terminator per type code.
struct LineWords {
    std::array<std::array<char, 4>, 12> months;
    std::array<std::array<char, 5>, 256> labels;
};

constexpr LineWords makeWords(bool lowered) {
    LineWords words{};
    auto copy = [&](char* to, const char* text, int length) {
        for (int i = 0; i < length; ++i) to[i] = lowered ? lowerAscii(text[i]) : text[i];
    };
    for (int month = 0; month < 12; ++month)
        copy(words.months[month].data(), MONTH_NAMES[month], 4);
    auto set = [&](int type, const char* text) { copy(words.labels[type].data(), text, 5); };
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
    return words;
}

constexpr LineWords WORDS[2] = {makeWords(false), makeWords(true)};

char* putTwoDigits(char* out, unsigned value) {
    std::memcpy(out, &DIGIT_PAIRS[2 * value], 2);
    return out + 2;
}

constexpr bool LOW_BYTE_FIRST = std::endian::native == std::endian::little;
constexpr uint64_t EIGHT_ZEROS = 0x3030303030303030ull;
constexpr uint64_t EIGHT_BLANKS = 0x2020202020202020ull;

uint64_t digitPair(uint32_t value) {
    uint16_t pair;
    std::memcpy(&pair, &DIGIT_PAIRS[2 * value], 2);
    return pair;
}

// The digits of value with leading zeros as the bytes of a little-endian word, the first
// digit lowest: a division per two digits, the two halves of a number apart.
uint64_t fourDigits(uint32_t value) {  // below 10^4
    uint32_t high = value / 100;
    return digitPair(high) | digitPair(value - high * 100) << 16;
}
uint64_t eightDigits(uint32_t value) {  // below 10^8
    uint32_t high = value / 10000;
    return fourDigits(high) | fourDigits(value - high * 10000) << 32;
}

// Leading zeros of eightDigits' word; 7 for 0, whose one digit stays.
int leadingZeros(uint64_t digits) {
    uint64_t marks = digits ^ EIGHT_ZEROS;
    return marks == 0 ? 7 : __builtin_ctzll(marks) / 8;
}

// Blanks in the top k bytes of a word, for k of 0 to 4.
constexpr uint64_t TOP_BLANKS[5] = {0, EIGHT_BLANKS << 56, EIGHT_BLANKS << 48, EIGHT_BLANKS << 40,
                                    EIGHT_BLANKS << 32};

// Its digits followed by blanks: eight bytes are written, the blanks to be overwritten by
// what follows or to pad a column.
char* putAddressNumber(char* out, uint16_t value) {
    int length = 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000);
    if constexpr (!LOW_BYTE_FIRST) {
        putDigitsBackwards(out + length, value);
        return out + length;
    }
    uint32_t top = value / 10000u;
    uint64_t digits = ('0' + top) | fourDigits(value - top * 10000) << 8 | EIGHT_BLANKS << 40;
    int zeros = 5 - length;
    uint64_t word = (digits >> (8 * zeros)) | TOP_BLANKS[zeros];
    std::memcpy(out, &word, 8);
    return out + length;
}

// A byte sum in COUNT_COLUMN_WIDTH places: most fit, with blanks in front. Wider sums take
// the places they need.
[[gnu::always_inline]] inline char* putCount(char* out, uint64_t value) {
    if (value >= 100000000 || !LOW_BYTE_FIRST) {
        int digits = digitCount(value);
        int blanks = COUNT_COLUMN_WIDTH - digits;
        if (blanks > 0) std::memcpy(out, BLANKS, static_cast<size_t>(blanks));
        out += blanks > 0 ? COUNT_COLUMN_WIDTH : digits;
        putDigitsBackwards(out, value);
        return out;
    }
    uint64_t digits = eightDigits(static_cast<uint32_t>(value));
    uint64_t lead = (uint64_t{1} << (8 * leadingZeros(digits))) - 1;
    uint64_t word = (digits & ~lead) | (EIGHT_BLANKS & lead);
    std::memcpy(out, &word, 8);
    return out + COUNT_COLUMN_WIDTH;
}

// "hh:mm:ss", written as one word where the byte order allows.
char* putTimeOfDay(char* out, unsigned hour, unsigned minute, unsigned second) {
    if constexpr (LOW_BYTE_FIRST) {
        uint64_t word = digitPair(hour) | uint64_t{':'} << 16 | digitPair(minute) << 24 |
                        uint64_t{':'} << 40 | digitPair(second) << 48;
        std::memcpy(out, &word, 8);
        return out + 8;
    }
    out = putTwoDigits(out, hour);
    *out++ = ':';
    out = putTwoDigits(out, minute);
    *out++ = ':';
    return putTwoDigits(out, second);
}

char* putDuration(char* out, uint32_t duration) {
    if (duration >= DURATION_UNKNOWN_LIMIT) {
        std::memcpy(out, "??:??:??", 8);
        return out + 8;
    }
    unsigned hours = duration / 3600;
    unsigned rest = duration - hours * 3600;
    unsigned minutes = rest / 60;
    return putTimeOfDay(out, hours, minutes, rest - minutes * 60);
}

// record is in the LogRecord layout; other types than sessions show "???".
char* putAddress(char* out, const uint8_t* record) {
    if (!isSessionType(record[FIELD_TYPE])) {
        std::memcpy(out, "???", 3);
        return out + 3;
    }
    out = putAddressNumber(out, loadLe16(record + FIELD_ZONE));
    *out++ = ':';
    out = putAddressNumber(out, loadLe16(record + FIELD_NET));
    *out++ = '/';
    out = putAddressNumber(out, loadLe16(record + FIELD_NODE));
    uint16_t point = loadLe16(record + FIELD_POINT);
    if (point != 0) {
        *out++ = '.';
        out = putAddressNumber(out, point);
    }
    return out;
}

int64_t secondOfDay(const struct tm& local) {
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Whether moment lies on the date of day and its time of day is moment - midnight.
bool inStretch(int64_t moment, const struct tm& day, int64_t midnight) {
    time_t when = static_cast<time_t>(moment);
    struct tm local = {};
    if (localtime_r(&when, &local) == nullptr) return false;
    return local.tm_year == day.tm_year && local.tm_yday == day.tm_yday && local.tm_sec < 60 &&
           secondOfDay(local) == moment - midnight;
}

// The farthest moment from inside (in the stretch) towards limit that is in the stretch:
// limit itself, or the last moment before a change of the offset, found by halving.
int64_t stretchEnd(int64_t inside, int64_t limit, const struct tm& local, int64_t midnight) {
    if (inStretch(limit, local, midnight)) return limit;
    int64_t outside = limit;
    while (outside - inside > 1 || inside - outside > 1) {
        int64_t middle = inside + (outside - inside) / 2;
        (inStretch(middle, local, midnight) ? inside : outside) = middle;
    }
    return inside;
}

// The stretch of moment inside its local day, from localtime_r: the day's ends are tried
// first, and where one lies beyond a change of the offset, the change is found. An offset
// changes at most once on each side of a moment within one day.
void findStretch(int64_t moment, const struct tm& local, LocalDay& day) {
    day.end = stretchEnd(moment, day.midnight + DAY_SECONDS - 1, local, day.midnight) + 1;
    day.start = stretchEnd(moment, day.midnight, local, day.midnight);
}

void putDate(char* out, const char* month, unsigned dayOfMonth) {
    out[0] = ' ';
    std::memcpy(out + 1, month, 3);
    out[4] = ' ';
    putTwoDigits(out + 5, dayOfMonth);
    if (out[5] == '0') out[5] = ' ';
    out[7] = ' ';
}

// "+hh:mm", or "+hh:mm:ss" for an offset with seconds; returns the length.
uint8_t putIsoOffset(char* out, long offset) {
    out[0] = offset < 0 ? '-' : '+';
    unsigned long size =
        offset < 0 ? 0ul - static_cast<unsigned long>(offset) : static_cast<unsigned long>(offset);
    unsigned seconds = static_cast<unsigned>(size % 60);
    putTwoDigits(out + 1, static_cast<unsigned>(size / 3600 % 100));
    out[3] = ':';
    putTwoDigits(out + 4, static_cast<unsigned>(size / 60 % 60));
    if (seconds == 0) return 6;
    out[6] = ':';
    putTwoDigits(out + 7, seconds);
    return 9;
}

// A moment outside the stretch held: localtime_r, and the stretch around the moment for
// the next lines, into day; local receives the moment's local time. A leap second
// (23:59:60) stands alone.
[[gnu::noinline]] void learnLocalDay(int64_t moment, LocalDay& day, struct tm& local) {
    static const bool zoneSet = (tzset(), true);  // once, whichever thread comes first
    (void)zoneSet;
    time_t when = static_cast<time_t>(moment);
    local = {};
    bool known = localtime_r(&when, &local) != nullptr;
    if (!known) local = {};
    unsigned month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    unsigned dayOfMonth = local.tm_mday >= 1 && local.tm_mday <= 31 ? local.tm_mday : 0;
    for (int words = 0; words < 2; ++words) {
        putDate(day.dates[words], WORDS[words].months[month].data(), dayOfMonth);
    }
    day.midnight = moment - secondOfDay(local);
    unsigned year = static_cast<unsigned>(local.tm_year + 1900) % 10000;
    putTwoDigits(day.year, year / 100);
    putTwoDigits(day.year + 2, year % 100);
    std::memcpy(day.isoDate, day.year, 4);
    day.isoDate[4] = '-';
    putTwoDigits(day.isoDate + 5, month + 1);
    day.isoDate[7] = '-';
    putTwoDigits(day.isoDate + 8, dayOfMonth);
    day.isoDate[10] = 'T';
    day.isoOffsetLength = putIsoOffset(day.isoOffset, local.tm_gmtoff);
    day.start = day.end = 0;
    if (known && local.tm_sec < 60) findStretch(moment, local, day);
}

char* putDateTimeSlowly(char* out, int64_t moment, LocalDay& day, bool lowered) {
    struct tm local;
    learnLocalDay(moment, day, local);
    std::memcpy(out, day.dates[lowered], 8);
    // The fields stay within two digits whatever comes.
    return putTimeOfDay(out + 8, static_cast<unsigned>(local.tm_hour) % 100,
                        static_cast<unsigned>(local.tm_min) % 100,
                        static_cast<unsigned>(local.tm_sec) % 100);
}

// " Jul  4 12:34:56"
inline char* putDateTime(char* out, int64_t moment, LocalDay& day, bool lowered) {
    if (!inLocalDay(moment, day)) return putDateTimeSlowly(out, moment, day, lowered);
    std::memcpy(out, day.dates[lowered], 8);
    auto second = static_cast<uint32_t>(moment - day.midnight);
    uint32_t hour = second / 3600;
    uint32_t rest = second - hour * 3600;
    uint32_t minute = rest / 60;
    return putTimeOfDay(out + 8, hour, minute, rest - minute * 60);
}

// A joint between cells as some charset writes it: 1 to 4 bytes, moved as one word.
struct Glyph {
    uint32_t bytes;
    uint8_t length;
};

// The blank that ends a cell, and what follows it.
char* endCell(char* out, char joint) {
    out[0] = ' ';
    out[1] = joint;
    return out + 2;
}

char* endCell(char* out, Glyph joint) {
    out[0] = ' ';
    std::memcpy(out + 1, &joint.bytes, sizeof joint.bytes);
    return out + 1 + joint.length;
}

// The three counts of one direction (netmail, echomail, files), 8 bytes apart from first on.
uint64_t sumOfCounts(const uint8_t* record, size_t first) {
    return uint64_t{loadLe32(record + first)} + loadLe32(record + first + 8) +
           loadLe32(record + first + 16);
}

// The cells named in cells. Cells next to each other in the line are joined as there, by
// separator; the last of a run of them is followed by end.
template <typename Joint>
char* putCells(char* out, const uint8_t* record, LocalDay& day, bool lowered, unsigned cells,
               Joint separator, Joint end) {
    static_assert(FIELD_ECHOMAIL_SENT == FIELD_NETMAIL_SENT + 8 &&
                  FIELD_FILES_SENT == FIELD_NETMAIL_SENT + 16 &&
                  FIELD_ECHOMAIL_RECEIVED == FIELD_NETMAIL_RECEIVED + 8 &&
                  FIELD_FILES_RECEIVED == FIELD_NETMAIL_RECEIVED + 16);
    auto joint = [&](unsigned cell) { return (cells & (cell << 1)) != 0 ? separator : end; };
    if (cells & CELL_DATE) {
        out = putDateTime(out, loadLe32(record + FIELD_TIME), day, lowered);
        out = endCell(out, joint(CELL_DATE));
    }
    if (cells & CELL_TYPE) {
        out[0] = ' ';
        std::memcpy(out + 1, WORDS[lowered ? 1 : 0].labels[record[FIELD_TYPE]].data(), 4);
        out = endCell(out + 5, joint(CELL_TYPE));
    }
    if (cells & CELL_DURATION) {
        *out++ = ' ';
        out = endCell(putDuration(out, loadLe32(record + FIELD_DURATION)), joint(CELL_DURATION));
    }
    if (cells & CELL_ADDRESS) {
        // Padded to the column, never cut: the blanks go first and the address over them.
        std::memcpy(out, BLANKS, ADDRESS_COLUMN_WIDTH + 1);
        char* column = out + 1;
        char* address = putAddress(column, record);
        out = address > column + ADDRESS_COLUMN_WIDTH ? address : column + ADDRESS_COLUMN_WIDTH;
        out = endCell(out, joint(CELL_ADDRESS));
    }
    if (cells & CELL_SENT) {
        *out++ = ' ';
        out = putCount(out, sumOfCounts(record, FIELD_NETMAIL_SENT));
        out = endCell(out, joint(CELL_SENT));
    }
    if (cells & CELL_RECEIVED) {
        *out++ = ' ';
        out = putCount(out, sumOfCounts(record, FIELD_NETMAIL_RECEIVED));
        out = endCell(out, end);
    }
    return out;
}

}  // namespace

char* putListLine(char* out, const uint8_t* record, LocalDay& day, bool lowered) {
    return putCells(out, record, day, lowered, ALL_CELLS, SEPARATOR, '\0') - 1;
}

char* putListLineWith(char* out, const uint8_t* record, LocalDay& day, const char* separator,
                      size_t separatorLength) {
    Glyph joint{0, static_cast<uint8_t>(separatorLength)};
    std::memcpy(&joint.bytes, separator, separatorLength);
    return putCells(out, record, day, false, ALL_CELLS, joint, Glyph{0, 1}) - 1;
}

char* putIsoTime(char* out, int64_t moment, LocalDay& day) {
    unsigned hour, minute, second;
    if (static_cast<uint64_t>(moment - day.start) < static_cast<uint64_t>(day.end - day.start)) {
        auto ofDay = static_cast<uint32_t>(moment - day.midnight);
        hour = ofDay / 3600;
        uint32_t rest = ofDay - hour * 3600;
        minute = rest / 60;
        second = rest - minute * 60;
    } else {
        struct tm local;
        learnLocalDay(moment, day, local);
        hour = static_cast<unsigned>(local.tm_hour) % 100;
        minute = static_cast<unsigned>(local.tm_min) % 100;
        second = static_cast<unsigned>(local.tm_sec) % 100;
    }
    std::memcpy(out, day.isoDate, sizeof day.isoDate);
    out = putTimeOfDay(out + sizeof day.isoDate, hour, minute, second);
    std::memcpy(out, day.isoOffset, sizeof day.isoOffset);
    return out + day.isoOffsetLength;
}

char* putLowerCells(char* out, const uint8_t* record, LocalDay& day, unsigned cells, char end) {
    return putCells(out, record, day, true, cells, SEPARATOR, end);
}

int64_t localSecondOfDay(int64_t moment, LocalDay& day) {
    if (!inLocalDay(moment, day)) {
        struct tm local;
        learnLocalDay(moment, day, local);
        if (!inLocalDay(moment, day)) return -1;
    }
    return moment - day.midnight;
}

void putLowerDate(char* out, unsigned month, unsigned dayOfMonth) {
    putDate(out, WORDS[1].months[month % 12].data(), dayOfMonth);
}

const char* handshakeName(uint8_t handshake) {
    switch (handshake) {
        case HANDSHAKE_FTS1:
            return "FTS-1 ";
        case HANDSHAKE_WAZOO:
            return "WaZoo ";
        case HANDSHAKE_EMSI:
            return "EMSI  ";
        default:
            return "Unknwn";
    }
}

const char* protocolName(uint8_t protocol) {
    switch (protocol) {
        case PROTOCOL_ZMODEM:
            return "Zmodem";
        case PROTOCOL_ZEDZAP:
            return "ZedZap";
        case PROTOCOL_DIRZAP:
            return "DirZap";
        case PROTOCOL_HYDRA:
            return "Hydra ";
        default:
            return "Unknwn";
    }
}

bool sessionSpeed(const LogRecord& record, uint64_t& cps) {
    uint32_t duration = recordDuration(record);
    if (duration >= DURATION_UNKNOWN_LIMIT) return false;
    uint64_t total = sumOfCounts(record.bytes, FIELD_NETMAIL_SENT) +
                     sumOfCounts(record.bytes, FIELD_NETMAIL_RECEIVED);
    uint32_t divisor = duration == 0 ? 1 : duration;
    cps = (total + divisor / 2) / divisor;
    return true;
}

char* putWideColumns(char* out, const uint8_t* record, const LocalDay& day) {
    std::memcpy(out, "\xB3 ", 2);
    std::memcpy(out + 2, day.year, 4);
    out += 6;
    *out++ = ' ';
    if (!isSessionType(record[FIELD_TYPE])) return out;
    LogRecord session;
    std::memcpy(session.bytes, record, LOG_RECORD_SIZE);
    // The domain's bytes, padded to its width: the screen shows every byte as its glyph.
    std::memcpy(out, "\xB3 ", 2);
    out += 2;
    size_t domain = recordDomainLength(session);
    std::memset(out, ' ', DOMAIN_SIZE);
    std::memcpy(out, recordDomain(session), domain);
    out += DOMAIN_SIZE;
    std::memcpy(out, " \xB3 ", 3);
    std::memcpy(out + 3, handshakeName(recordHandshake(session)), 6);
    out += 9;
    std::memcpy(out, " \xB3 ", 3);
    out += 3;
    uint8_t protocol = recordProtocol(session);
    std::memcpy(out, protocolName(protocol), 6);
    out[6] = protocol <= PROTOCOL_DIRZAP
                 ? static_cast<char>('0' + recordProtocolOption(session) % 10)
                 : ' ';
    out += 7;
    std::memcpy(out, " \xB3 ", 3);
    out += 3;
    uint64_t cps = 0;
    if (sessionSpeed(session, cps)) {
        out = putCount(out, cps);
    } else {
        std::memcpy(out, "     ???", 8);
        out += 8;
    }
    *out++ = ' ';
    return out;
}

int formatRecordAddress(const LogRecord& record, char* out) {
    // The numbers are written eight bytes at a time: room for the last one's blanks.
    char text[ADDRESS_TEXT_SIZE + 8];
    auto length = static_cast<size_t>(putAddress(text, record.bytes) - text);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

const char* recordTypeLabel(uint8_t type) {
    return WORDS[0].labels[type].data();
}
