// Parsing the filter language into a LogFilter, and the words that are looked at one by one
// for each record.
#include "log/filter.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a line of space-separated words into a LogFilter and tests records against it. parseFilter
// lower-cases each word and gives it to takeWord, which folds type words into the types table and
// time words into the since/until range, and stores the rest as FilterWords. It then sorts the
// stored words: address masks without '!' are alternatives, of which one must match, while the
// others go on the checks list and must all hold. filterWordsHold applies that split to a record
// through wordHolds, which judges a word without its '!'; filterChecksHold turns the answer round
// for negated words. filterWordsHold itself looks at neither the types table nor the time range.
constexpr int64_t TIME_LIMIT = int64_t{1} << 32;  // a record's time is below it
constexpr int64_t DAY_SECONDS = 86400;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The word, a view into the text, lower-cased in A to Z.
struct Word {
    // Filled from a zeroed Word with fewer bytes than the array has, so a zero follows the text;
    // the parsers go by length all the same.
    char bytes[FILTER_TEXT_SIZE];
    size_t length;
    bool is(const char* keyword) const {
        return std::strlen(keyword) == length && std::memcmp(bytes, keyword, length) == 0;
    }
    // Comparing length first keeps memcmp within the word; a word shorter than the prefix fails.
    bool startsWith(const char* prefix) const {
        size_t n = std::strlen(prefix);
        return length >= n && std::memcmp(bytes, prefix, n) == 0;
    }
};

// Digits [from, to) as a number not above most; false when there are none or it is larger.
bool readNumber(const char* from, const char* to, uint64_t most, uint64_t& value) {
    if (from == to) return false;
    value = 0;
    for (const char* p = from; p < to; ++p) {
        if (!isDigit(*p)) return false;
        // value is at most most before this step, so the product cannot wrap as long as most is
        // well below the top of uint64_t. A caller that passes a larger bound has to limit the
        // number of digits itself.
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > most) return false;
    }
    return true;
}

// ---- WHEN ---------------------------------------------------------------------------

// The moment of a local time, normalised as mktime does it (a day past the month's end goes
// on into the next); false when it can't be had.
bool localMoment(int year, int month, int day, int hour, int minute, int second, int64_t& moment) {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // whichever offset the zone has then
    time_t when = mktime(&local);
    // mktime reports failure as -1, which is also the real moment one second before the start of
    // 1970 UTC. In local time that second falls in 1969 or 1970, so for those years -1 is taken as
    // a moment.
    if (when == static_cast<time_t>(-1) && !(year == 1969 || year == 1970)) return false;
    // A time the clocks pass twice, as they go back, is taken at its first passing: the
    // same local time an hour (or half an hour) earlier.
    for (time_t back : {3600, 1800}) {
        // mktime has normalised local by now, so the comparison is with the real local time. If
        // clocks go back from 03:00 to 02:00 and mktime chose the second 02:30, an hour earlier
        // also reads 02:30 and is taken. If it chose the first, an hour earlier reads 01:30 and
        // nothing changes.
        time_t earlier = when - back;
        struct tm again = {};
        if (localtime_r(&earlier, &again) != nullptr && again.tm_year == local.tm_year &&
            again.tm_yday == local.tm_yday && again.tm_hour == local.tm_hour &&
            again.tm_min == local.tm_min && again.tm_sec == local.tm_sec) {
            when = earlier;
            break;
        }
    }
    moment = static_cast<int64_t>(when);
    return true;
}

// A date that exists: the day within its month.
bool validDate(int year, int month, int day) {
    static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes DAYS, where February has 29 days; the leap rule below
    // turns away 29 February in other years. So 2000-02-29 exists and 1900-02-29 does not.
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

// "-30m", "-12h", "-3d", "-2w": that long before now.
bool parseAgo(const char* text, size_t length, time_t now, int64_t& moment) {
    // The shortest form is a sign, one digit and a unit, which also keeps the digit range handed
    // to readNumber from being empty or reversed.
    if (length < 3 || text[0] != '-') return false;
    uint64_t amount = 0;
    // An amount of up to 2^40 times the 604800 seconds of a week is about 6.6 * 10^17, which still
    // fits an int64_t.
    if (!readNumber(text + 1, text + length - 1, uint64_t{1} << 40, amount)) return false;
    int64_t unit = 0;
    switch (text[length - 1]) {
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = DAY_SECONDS;
            break;
        case 'w':
            unit = 7 * DAY_SECONDS;
            break;
        default:
            return false;
    }
    // Units are fixed lengths of time, not calendar steps: "-1d" is 86400 seconds ago, even across
    // a clock change.
    moment = static_cast<int64_t>(now) - static_cast<int64_t>(amount) * unit;
    return true;
}

// The local day of moment: its date.
void localDate(int64_t moment, int& year, int& month, int& day) {
    time_t when = static_cast<time_t>(moment);
    struct tm local = {};
    localtime_r(&when, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
}

// One field of a date or time: exactly count digits at text[at], no more than most.
bool field(const char* text, size_t length, size_t at, size_t count, int most, int& value) {
    // A text too short for the field fails here, so callers need not check the length before
    // asking for one.
    if (at + count > length) return false;
    uint64_t number = 0;
    if (!readNumber(text + at, text + at + count, static_cast<uint64_t>(most), number)) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

// Gives the half-open stretch [start, end) that a time word names: a whole year, month, day,
// minute or second by how much of the date is written. "2024-03" runs from 1 March 00:00 to 1
// April 00:00 local time. An "ago" word names a single moment, so start and end are equal. On
// false, start and end may already have been written.
bool parseWhen(const char* text, size_t length, time_t now, int64_t& start, int64_t& end) {
    char lowered[32];
    // Room for the terminator is kept, since strcmp needs it and the checks for separators may
    // read the byte just past the text.
    if (length == 0 || length >= sizeof lowered) return false;
    for (size_t i = 0; i < length; ++i) lowered[i] = lowerAscii(text[i]);
    lowered[length] = '\0';
    text = lowered;
    if (parseAgo(text, length, now, start)) {
        end = start;
        return true;
    }
    int year = 0;
    int month = 1;
    int day = 1;
    if (std::strcmp(text, "today") == 0 || std::strcmp(text, "yesterday") == 0) {
        localDate(static_cast<int64_t>(now), year, month, day);
        if (text[0] == 'y') day -= 1;  // mktime takes day 0 as the month before's last
        // The end is the next local midnight as mktime finds it, not start plus 86400 seconds,
        // because a day with a clock change is 23 or 25 hours long.
        return localMoment(year, month, day, 0, 0, 0, start) &&
               localMoment(year, month, day + 1, 0, 0, 0, end);
    }
    // YYYY[-MM[-DD[THH:MM[:SS]]]]
    if (!field(text, length, 0, 4, 9999, year) || year < 1900) return false;
    if (length == 4) {
        return localMoment(year, 1, 1, 0, 0, 0, start) && localMoment(year + 1, 1, 1, 0, 0, 0, end);
    }
    if (text[4] != '-' || !field(text, length, 5, 2, 12, month) || month < 1) return false;
    if (length == 7) {
        // Month 13 after December is left to mktime, which makes it January of the next year; day,
        // minute and second overflow the same way further down.
        return localMoment(year, month, 1, 0, 0, 0, start) &&
               localMoment(year, month + 1, 1, 0, 0, 0, end);
    }
    if (text[7] != '-' || !field(text, length, 8, 2, 31, day) || !validDate(year, month, day)) {
        return false;
    }
    if (length == 10) {
        return localMoment(year, month, day, 0, 0, 0, start) &&
               localMoment(year, month, day + 1, 0, 0, 0, end);
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The text is lower-cased by now, so a 'T' in the input is found as 't'. After the hour field
    // has passed, text[13] is at worst the terminator.
    if (text[10] != 't' || !field(text, length, 11, 2, 23, hour) || text[13] != ':' ||
        !field(text, length, 14, 2, 59, minute)) {
        return false;
    }
    if (length == 16) {
        return localMoment(year, month, day, hour, minute, 0, start) &&
               localMoment(year, month, day, hour, minute + 1, 0, end);
    }
    if (length != 19 || text[16] != ':' || !field(text, length, 17, 2, 59, second)) return false;
    return localMoment(year, month, day, hour, minute, second, start) &&
           localMoment(year, month, day, hour, minute, second + 1, end);
}

namespace {

// ---- the other words ----------------------------------------------------------------

// The type words and the types each lets through.
struct TypeWord {
    // Compared with the whole word, so the order of the table does not matter. first and last are
    // both included, which lets "unkn" cover the run of types between RECORD_EMPTY and
    // RECORD_VERSION.
    const char* name;
    uint8_t first;
    uint8_t last;
};
constexpr TypeWord TYPE_WORDS[] = {
    {"answ", RECORD_ANSWER, RECORD_ANSWER},
    {"dial", RECORD_DIAL, RECORD_DIAL},
    {"term", RECORD_TERMINAL, RECORD_TERMINAL},
    {"bbs", RECORD_BBS, RECORD_BBS},
    {"ext", RECORD_EXTERNAL, RECORD_EXTERNAL},
    {"in", RECORD_INBOUND, RECORD_INBOUND},
    {"out", RECORD_OUTBOUND, RECORD_OUTBOUND},
    {"empt", RECORD_EMPTY, RECORD_EMPTY},
    {"unkn", RECORD_EMPTY + 1, RECORD_VERSION - 1},
    {"ver", RECORD_VERSION, RECORD_VERSION},
    {"err", RECORD_ERROR, RECORD_ERROR},
};

// The comparison at the start of text ("<", "<=", ">", ">=", "=" where equal is allowed);
// how many bytes it took, 0 for none.
size_t readOp(const char* text, size_t length, bool equalAllowed, FilterOp& op) {
    // The two-byte forms are tried first; otherwise "<=5" would be read as "<" and leave "=5" to
    // fail as a number.
    if (length >= 2 && text[1] == '=' && (text[0] == '<' || text[0] == '>')) {
        op = text[0] == '<' ? FilterOp::LessOrEqual : FilterOp::GreaterOrEqual;
        return 2;
    }
    if (length >= 1 && (text[0] == '<' || text[0] == '>')) {
        op = text[0] == '<' ? FilterOp::Less : FilterOp::Greater;
        return 1;
    }
    if (length >= 1 && text[0] == '=' && equalAllowed) {
        op = FilterOp::Equal;
        return 1;
    }
    return 0;
}

// D: seconds, a number with s, m, h or d, or H:MM:SS.
bool parseDuration(const char* text, size_t length, int64_t& seconds) {
    const char* end = text + length;
    const char* colon = static_cast<const char*>(std::memchr(text, ':', length));
    uint64_t value = 0;
    if (colon != nullptr) {
        uint64_t hours = 0;
        uint64_t minutes = 0;
        // What follows the hours must be exactly ":MM:SS", six bytes, so "5:30" is refused rather
        // than taken as minutes and seconds. "1:30:00" gives 3600 + 30 * 60 = 5400, the same as
        // "90m".
        if (end - colon != 6 || colon[3] != ':' || !readNumber(text, colon, 1u << 20, hours) ||
            !readNumber(colon + 1, colon + 3, 59, minutes) ||
            !readNumber(colon + 4, colon + 6, 59, value)) {
            return false;
        }
        seconds = static_cast<int64_t>(hours * 3600 + minutes * 60 + value);
        return true;
    }
    int64_t unit = 1;
    // Without a unit letter the number is in seconds. A letter alone leaves no digits, which
    // readNumber refuses.
    switch (length > 0 ? end[-1] : '\0') {
        case 's':
            --end;
            break;
        case 'm':
            unit = 60, --end;
            break;
        case 'h':
            unit = 3600, --end;
            break;
        case 'd':
            unit = DAY_SECONDS, --end;
            break;
        default:
            break;
    }
    if (!readNumber(text, end, uint64_t{1} << 32, value)) return false;
    seconds = static_cast<int64_t>(value) * unit;
    return true;
}

// A byte count or a speed: a whole number or one with a fraction, with k, M or G
// (1024, 1024², 1024³) behind it.
bool parseAmount(const char* text, size_t length, int64_t& amount) {
    const char* end = text + length;
    uint64_t unit = 1;
    switch (length > 0 ? end[-1] : '\0') {
        case 'k':
            unit = 1024, --end;
            break;
        case 'm':
            unit = 1024 * 1024, --end;
            break;
        case 'g':
            unit = 1024 * 1024 * 1024, --end;
            break;
        default:
            break;
    }
    const char* dot = std::find(text, end, '.');
    uint64_t whole = 0;
    // The digits before the point are required: ".5k" is refused, as is "1." by the length check
    // below.
    if (!readNumber(text, dot, uint64_t{1} << 40, whole)) return false;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    if (dot != end) {
        // One to nine digits may follow the point. This limit, not readNumber's bound, keeps the
        // fraction from overflowing, also when it is multiplied by the largest unit.
        if (end - dot < 2 || end - dot > 10 || !readNumber(dot + 1, end, ~uint64_t{0}, fraction)) {
            return false;
        }
        for (const char* p = dot + 1; p < end; ++p) scale *= 10;
    }
    // The fraction is scaled in whole numbers and cut, not rounded: "1.5k" is 1024 + 5 * 1024 / 10
    // = 1536, and "1.5" without a unit is 1.
    amount = static_cast<int64_t>(whole * unit + fraction * unit / scale);
    return true;
}

// Z:N/F[.P][@domain], each of Z, N, F, P a number or '*'.
bool parseMask(const char* text, size_t length, AddressMask& mask) {
    mask = AddressMask{};
    const char* end = text + length;
    const char* at = std::find(text, end, '@');
    if (at != end) {
        size_t domain = static_cast<size_t>(end - at - 1);
        if (domain == 0 || domain > DOMAIN_SIZE) return false;
        // Copied as it stands: the word is already lower-cased, which maskMatches relies on when
        // it lowers only the record's side. No terminator is stored, so a domain may fill all
        // DOMAIN_SIZE bytes.
        std::memcpy(mask.domain.data(), at + 1, domain);
        mask.domainLength = static_cast<uint8_t>(domain);
        end = at;
    }
    const char separators[] = {':', '/', '.'};
    const char* from = text;
    for (size_t part = 0; part < 4; ++part) {
        // Separators are looked for in their fixed order, and one out of place stays inside a
        // part, where readNumber refuses it. A separator at the very end leaves an empty part,
        // which is refused too.
        const char* to = part < 3 ? std::find(from, end, separators[part]) : end;
        if (to - from == 1 && *from == '*') {
            mask.any[part] = true;
        } else {
            uint64_t number = 0;
            if (!readNumber(from, to, 0xFFFF, number)) return false;
            mask.numbers[part] = static_cast<uint16_t>(number);
        }
        if (to == end) {
            // Zone alone is no mask; a star at the end opens what follows it, a node's
            // number ends in point 0.
            if (part == 0 || (part == 1 && !mask.any[1])) return false;
            for (size_t rest = part + 1; rest < 4; ++rest) mask.any[rest] = mask.any[part];
            // The parts as they lie in a record, and the bits of those that must be equal.
            uint8_t bits[8] = {};
            uint8_t wanted[8] = {};
            for (size_t p = 0; p < 4; ++p) {
                if (mask.any[p]) continue;
                // Laid out as little-endian bytes and then copied into the word, so the result has
                // the record's byte order on any host. For 2:5020/1042 wanted is 02 00 9C 13 12 04
                // 00 00 and bits is all FF; a star leaves zeros in both.
                storeLe16(bits + 2 * p, 0xFFFF);
                storeLe16(wanted + 2 * p, mask.numbers[p]);
            }
            std::memcpy(&mask.bits, bits, sizeof mask.bits);
            std::memcpy(&mask.wanted, wanted, sizeof mask.wanted);
            return true;
        }
        from = to + 1;
    }
    return false;  // something after the point
}

bool maskMatches(const AddressMask& mask, const uint8_t* record) {
    // The numbers are compared first, as that is one cheap test; the domain is read only for masks
    // that name one.
    if (!maskNumbersMatch(mask, addressWord(record))) return false;
    if (mask.domainLength == 0) return true;
    size_t length = 0;
    while (length < DOMAIN_SIZE && record[FIELD_DOMAIN + length] != 0) ++length;
    // The record's domain ends at a zero byte or at DOMAIN_SIZE. Equal lengths are required, so
    // "net" does not match "network".
    if (length != mask.domainLength) return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowerAscii(static_cast<char>(record[FIELD_DOMAIN + i])) != mask.domain[i]) return false;
    }
    return true;
}

bool compare(int64_t value, FilterOp op, int64_t bound) {
    switch (op) {
        case FilterOp::Less:
            return value < bound;
        case FilterOp::LessOrEqual:
            return value <= bound;
        case FilterOp::Greater:
            return value > bound;
        case FilterOp::GreaterOrEqual:
            return value >= bound;
        case FilterOp::Equal:
            return value == bound;
    }
    return false;
}

int64_t sumOfCounts(const uint8_t* record, size_t first) {
    // The three counts lie 8 bytes apart. Widening the first one makes the whole sum 64-bit, so
    // three counts near 2^32 do not wrap.
    return int64_t{loadLe32(record + first)} + loadLe32(record + first + 8) +
           loadLe32(record + first + 16);
}

// Gives the word's answer before any '!'. A record that is not a session fails the address and
// comparison words, so their negations hold for it: "!dur>1h" lets such a record through.
bool wordHolds(const FilterWord& word, const uint8_t* record) {
    const uint8_t type = record[FIELD_TYPE];
    const bool session = isSessionType(type);
    const uint32_t duration = session ? loadLe32(record + FIELD_DURATION) : 0;
    const bool known = duration < DURATION_UNKNOWN_LIMIT;
    switch (word.kind) {
        case FilterWordKind::Address:
            return session && maskMatches(word.mask, record);
        case FilterWordKind::Duration:
            if (!session) return false;
            // An unknown duration counts as longer than any bound: "dur>1h" takes the session and
            // "dur<1h" does not. Equality does not arise, as the keyword table refuses '=' for
            // dur.
            if (!known) return word.op == FilterOp::Greater || word.op == FilterOp::GreaterOrEqual;
            return compare(duration, word.op, word.value);
        case FilterWordKind::Sent:
            return session && compare(sumOfCounts(record, FIELD_NETMAIL_SENT), word.op, word.value);
        case FilterWordKind::Received:
            return session &&
                   compare(sumOfCounts(record, FIELD_NETMAIL_RECEIVED), word.op, word.value);
        case FilterWordKind::Bytes:
            return session && compare(sumOfCounts(record, FIELD_NETMAIL_SENT) +
                                          sumOfCounts(record, FIELD_NETMAIL_RECEIVED),
                                      word.op, word.value);
        case FilterWordKind::Cps: {
            if (!session || !known) return false;
            // A session of 0 seconds is reckoned as one second, which avoids dividing by zero; 500
            // bytes then count as 500 per second.
            int64_t divisor = duration == 0 ? 1 : duration;
            int64_t total = sumOfCounts(record, FIELD_NETMAIL_SENT) +
                            sumOfCounts(record, FIELD_NETMAIL_RECEIVED);
            // Rounded to the nearest whole number by adding half the divisor: 500 bytes in 3
            // seconds give (500 + 1) / 3 = 167.
            return compare((total + divisor / 2) / divisor, word.op, word.value);
        }
        case FilterWordKind::Problem:
            // known is also true for records that are no session, as their duration was set to 0,
            // hence the test for session beside it.
            return type == RECORD_EMPTY || type == RECORD_ERROR || (session && !known);
        case FilterWordKind::Since:
        case FilterWordKind::Until:
            break;  // folded into the range
    }
    return false;
}

// The comparison words: their keyword, what they compare, whether '=' may be used, and
// how the number is read.
struct ComparisonWord {
    // Matched as a prefix, and the first match decides the word. No keyword here may be the start
    // of another, or the later one could be shadowed.
    const char* keyword;
    FilterWordKind kind;
    bool equalAllowed;
    bool (*parse)(const char* text, size_t length, int64_t& value);
};
constexpr ComparisonWord COMPARISON_WORDS[] = {
    {"dur", FilterWordKind::Duration, false, parseDuration},
    {"sent", FilterWordKind::Sent, true, parseAmount},
    {"recv", FilterWordKind::Received, true, parseAmount},
    {"bytes", FilterWordKind::Bytes, true, parseAmount},
    {"cps", FilterWordKind::Cps, true, parseAmount},
};

// Parses one word into filter; false when it is none of the language's.
bool takeWord(const Word& whole, time_t now, LogFilter& filter) {
    Word word = whole;
    bool negated = word.length > 0 && word.bytes[0] == '!';
    const char* text = word.bytes + (negated ? 1 : 0);
    size_t length = word.length - (negated ? 1 : 0);
    // A '!' alone is no word. Only one '!' is taken off, so "!!in" finds no match and is refused.
    if (length == 0) return false;
    Word bare{};
    std::memcpy(bare.bytes, text, length);
    bare.length = length;

    for (const TypeWord& type : TYPE_WORDS) {
        if (!bare.is(type.name)) continue;
        for (int t = 0; t < 256; ++t) {
            bool inside = t >= type.first && t <= type.last;
            // A plain type word clears the types outside its range, a negated one those inside it.
            // Words therefore narrow the table in turn: "!in !out" drops both, while two plain
            // words with no type in common leave nothing.
            if (inside == negated) filter.types[static_cast<size_t>(t)] = 0;
        }
        return true;
    }
    for (const char* bound : {"since:", "until:"}) {
        if (!bare.startsWith(bound)) continue;
        int64_t start = 0;
        int64_t end = 0;
        // Both prefixes are six bytes long, which is what the 6 stands on; a prefix of another
        // length would need its own offset.
        if (!parseWhen(text + 6, length - 6, now, start, end)) return false;
        // At or after start; before end. Not before start is before it, not before end at
        // or after it.
        bool lower = (bound[0] == 's') != negated;
        // since takes the start of the stretch and until its end, negated or not. So
        // "until:2024-03" includes the whole of March, and "!until:2024-03" begins on 1 April
        // 00:00.
        int64_t moment = bound[0] == 's' ? start : end;
        if (lower) {
            // Repeated bounds keep the tighter one, whatever their order. These words return
            // before a slot is taken, so they do not count towards MAX_FILTER_WORDS.
            filter.since = std::max(filter.since, moment);
        } else {
            filter.until = std::min(filter.until, moment);
        }
        return true;
    }
    if (filter.wordCount == MAX_FILTER_WORDS) return false;
    // The slot is filled in place but counts only once wordCount is raised. A word that fails
    // halfway may leave it partly written, which does no harm because parseFilter then drops the
    // whole filter.
    FilterWord& added = filter.words[static_cast<size_t>(filter.wordCount)];
    added = FilterWord{};
    added.negated = negated;
    if (bare.is("problem")) {
        added.kind = FilterWordKind::Problem;
        ++filter.wordCount;
        return true;
    }
    for (const ComparisonWord& comparison : COMPARISON_WORDS) {
        if (!bare.startsWith(comparison.keyword)) continue;
        size_t key = std::strlen(comparison.keyword);
        size_t op = readOp(text + key, length - key, comparison.equalAllowed, added.op);
        if (op == 0 || !comparison.parse(text + key + op, length - key - op, added.value)) {
            // A comparison keyword with a bad operator or number ends the search at once; it is
            // not tried as a mask.
            return false;
        }
        added.kind = comparison.kind;
        ++filter.wordCount;
        return true;
    }
    if (std::memchr(text, ':', length) != nullptr && parseMask(text, length, added.mask)) {
        added.kind = FilterWordKind::Address;
        // Set for masks without '!' only: those are alternatives, whereas each negated mask must
        // fail to match by itself.
        if (!negated) filter.anyAddress = true;
        ++filter.wordCount;
        return true;
    }
    return false;
}

}  // namespace

bool parseFilter(const char* text, time_t now, LogFilter& filter, FilterError& error) {
    // Built aside and copied out at the very end, so a failure leaves the caller's filter as it
    // was. Text with no words succeeds and gives a filter that is not active and has every type
    // allowed.
    LogFilter parsed;
    parsed.types.fill(1);
    error = FilterError{};
    size_t used = 0;
    for (const char* p = text; *p != '\0';) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ') ++p;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0) break;
        Word word{};
        // Counts the words so far, this one, a space and the terminator. It also guards
        // word.bytes, which is no larger than the filter's text.
        bool fits = used + length + 1 < FILTER_TEXT_SIZE;
        if (fits) {
            for (size_t i = 0; i < length; ++i) word.bytes[i] = lowerAscii(start[i]);
            word.length = length;
        }
        if (!fits || !takeWord(word, now, parsed)) {
            // The word is reported as typed, before lower-casing, and cut to what the error can
            // hold.
            size_t shown = std::min(length, FILTER_WORD_SIZE - 1);
            std::memcpy(error.word, start, shown);
            error.word[shown] = '\0';
            return false;
        }
        // The kept text is the words in their own case with single spaces between them, whatever
        // spacing was typed.
        if (used > 0) parsed.text[used++] = ' ';
        std::memcpy(parsed.text + used, start, length);
        used += length;
        parsed.text[used] = '\0';
        parsed.active = true;
    }
    // A mask or a comparison that must hold takes sessions only.
    for (int w = 0; w < parsed.wordCount; ++w) {
        const FilterWord& word = parsed.words[static_cast<size_t>(w)];
        // wordHolds would fail other types for these words anyway, so clearing them changes no
        // result. "problem" is left out because it accepts RECORD_EMPTY and RECORD_ERROR without
        // asking for a session, and negated words because they hold for records that are none.
        if (!word.negated && word.kind != FilterWordKind::Problem) {
            for (int t = 0; t < 256; ++t) {
                if (!isSessionType(static_cast<uint8_t>(t)))
                    parsed.types[static_cast<size_t>(t)] = 0;
            }
        }
    }
    // The quick table is usable only if it holds every plain mask. A mask with a domain, or one
    // more than MAX_QUICK_MASKS, rules it out for the whole filter.
    bool quick = parsed.anyAddress;
    parsed.masksOnly = parsed.wordCount > 0;
    for (int w = 0; w < parsed.wordCount; ++w) {
        const FilterWord& word = parsed.words[static_cast<size_t>(w)];
        bool mask = word.kind == FilterWordKind::Address && !word.negated;
        if (!mask) {
            parsed.masksOnly = false;
            // Checks hold word numbers: comparisons, "problem" and negated masks. Plain masks stay
            // off the list, as requiring all of them would turn alternatives into conditions.
            parsed.checks[static_cast<size_t>(parsed.checkCount++)] = static_cast<uint8_t>(w);
        } else if (word.mask.domainLength != 0 || parsed.quickMasks == MAX_QUICK_MASKS) {
            quick = false;
        } else {
            size_t m = static_cast<size_t>(parsed.quickMasks++);
            parsed.quickBits[m] = word.mask.bits;
            parsed.quickWanted[m] = word.mask.wanted;
        }
    }
    // A partly filled table must not survive: filterWordsHold would trust it and miss the masks
    // left out. With 0 it goes through the words instead.
    if (!quick) parsed.quickMasks = 0;
    parsed.masksOnly = parsed.masksOnly && quick;
    // Brings an open or distant bound to the range of record times. The two may still cross, as
    // when since is later than until, and then no time lies between them.
    parsed.since = std::max<int64_t>(parsed.since, 0);
    parsed.until = std::min(parsed.until, TIME_LIMIT);
    filter = parsed;
    return true;
}

bool filterChecksHold(const LogFilter& filter, const uint8_t* record) {
    // Every check is looked at, without leaving at the first that fails: which one fails
    // changes from record to record, and a branch on it would be mispredicted.
    bool all = true;
    for (int c = 0; c < filter.checkCount; ++c) {
        const FilterWord& word = filter.words[filter.checks[static_cast<size_t>(c)]];
        // Comparing with negated turns the answer round for words with '!'. An empty list of
        // checks holds.
        all &= wordHolds(word, record) != word.negated;
    }
    return all;
}

bool filterWordsHold(const LogFilter& filter, const uint8_t* record) {
    if (filter.anyAddress) {
        bool matched = false;  // the masks are alternatives
        // A count above 0 means the table holds all the plain masks, so its answer is final and
        // the words need no second look.
        if (filter.quickMasks > 0) {
            matched = anyQuickMaskMatches(filter, record);
        } else {
            for (int w = 0; w < filter.wordCount && !matched; ++w) {
                const FilterWord& word = filter.words[static_cast<size_t>(w)];
                matched = word.kind == FilterWordKind::Address && !word.negated &&
                          wordHolds(word, record);
            }
        }
        if (!matched) return false;
    }
    return filterChecksHold(filter, record);
}

const LogFilter& problemFilter() {
    static const LogFilter problems = [] {
        LogFilter filter;
        // The result can go unread because this fixed word always parses, and the time given as
        // now does not matter since no time word is in it.
        FilterError error;
        parseFilter("problem", 0, filter, error);
        return filter;
    }();
    // The static is built on the first call, once even if threads arrive together, and later calls
    // return the same object.
    return problems;
}
