// The filter language: words that say which records to show (addresses, direction and
// type, time, duration, bytes and speed, problems), parsed once into a predicate over a
// record as it lies in the log. The viewer, the pipe mode and every sum read the same one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "log/logformat.h"

constexpr size_t FILTER_TEXT_SIZE = 256;  // the words and their terminator
constexpr int MAX_FILTER_WORDS = 32;      // beyond the folded type and time words
constexpr size_t FILTER_WORD_SIZE = 64;   // a bad word as reported, cut to fit
constexpr int MAX_QUICK_MASKS = 8;

// An address mask: zone, net, node and point, each a number or any. A mask that ends in
// '*' leaves every part behind it open (2:5020/* takes the points of its nodes too); one
// that ends in a node's number takes point 0 alone. A domain, when given, is compared
// without the case of A to Z.
struct AddressMask {
    std::array<uint16_t, 4> numbers;  // zone, net, node, point
    std::array<bool, 4> any;
    // The same as one comparison of the record's eight address bytes read as a word:
    // (address & bits) == wanted.
    uint64_t bits;
    uint64_t wanted;
    uint8_t domainLength;                  // 0: any domain
    std::array<char, DOMAIN_SIZE> domain;  // lower-cased in A to Z
};

enum class FilterWordKind : uint8_t {
    Address,   // a session whose address matches the mask
    Since,     // at or after bound
    Until,     // before bound
    Duration,  // a session's duration compared with value
    Sent,      // a session's 64-bit sums compared with value
    Received,
    Bytes,
    Cps,      // a session's speed as the details window works it out
    Problem,  // Err and Empt records, sessions of unknown duration
};

enum class FilterOp : uint8_t { Less, LessOrEqual, Greater, GreaterOrEqual, Equal };

struct FilterWord {
    FilterWordKind kind;
    FilterOp op;
    bool negated;   // the word began with '!'
    int64_t value;  // the bound (seconds since the epoch), the duration or the number
    AddressMask mask;
};

// A parsed filter. The type words and the plain time words are folded into a table and a
// range that the index scan checks first; the other words are looked at in turn.
struct LogFilter {
    bool active = false;               // some word was given
    char text[FILTER_TEXT_SIZE] = "";  // the words as given, one blank apart
    std::array<uint8_t, 256> types{};  // 1 for each type the type words let through
    int64_t since = 0;                 // records at or after it...
    int64_t until = int64_t{1} << 32;  // ...and before it
    int wordCount = 0;                 // the words looked at in turn
    std::array<FilterWord, MAX_FILTER_WORDS> words{};
    bool anyAddress = false;  // some word is a mask that is not negated
    // The masks that are not negated, as word comparisons the index scan makes without a
    // branch, when none of them has a domain (else 0): a record that none of them matches
    // is left out before the words are looked at in turn. With masksOnly they are all the
    // words, and nothing else is looked at.
    int quickMasks = 0;
    // The words that are no masks taken as alternatives: each must hold.
    int checkCount = 0;
    std::array<uint8_t, MAX_FILTER_WORDS> checks{};
    std::array<uint64_t, MAX_QUICK_MASKS> quickBits{};
    std::array<uint64_t, MAX_QUICK_MASKS> quickWanted{};
    bool masksOnly = false;
};

// The record's zone, net, node and point as one word, in the order the masks' bits take.
inline uint64_t addressWord(const uint8_t* record) {
    uint64_t address;
    std::memcpy(&address, record + FIELD_ZONE, sizeof address);
    return address;
}

// Whether a mask matches the record's address, its domain aside.
inline bool maskNumbersMatch(const AddressMask& mask, uint64_t address) {
    return (address & mask.bits) == mask.wanted;
}

// With quickMasks: whether any of them matches the record, looked at without a branch. The
// record must have eight bytes at its address, as a session has (a record of another type
// reads what follows it; the filter's type table has left it out already).
inline bool anyQuickMaskMatches(const LogFilter& filter, const uint8_t* record) {
    const uint64_t address = addressWord(record);
    bool matched = false;
    for (int m = 0; m < filter.quickMasks; ++m) {
        matched |= (address & filter.quickBits[static_cast<size_t>(m)]) ==
                   filter.quickWanted[static_cast<size_t>(m)];
    }
    return matched;
}

// What parsing found wrong: the word, cut to fit, or empty when the filter is good.
struct FilterError {
    char word[FILTER_WORD_SIZE] = "";
};

// Parses text (words separated by blanks, in code page 866) into filter, with times in
// local time and relative ones counted back from now. False on a word that is none of the
// language's, which error names; filter is then left as it was. An empty text gives the
// filter that lets everything through (not active).
bool parseFilter(const char* text, time_t now, LogFilter& filter, FilterError& error);

// Whether a record (in the file's layout: a session's 61 bytes, or a header and its body)
// passes the words that are looked at in turn.
bool filterWordsHold(const LogFilter& filter, const uint8_t* record);
// The same but for the masks taken as alternatives, which the caller has looked at.
bool filterChecksHold(const LogFilter& filter, const uint8_t* record);

// Whether the filter lets a record through (the file's layout; a session's bytes whole).
inline bool filterHolds(const LogFilter& filter, const uint8_t* record) {
    if (!filter.active) return true;
    if (filter.types[record[FIELD_TYPE]] == 0) return false;
    const int64_t time = loadLe32(record + FIELD_TIME);
    if (time < filter.since || time >= filter.until) return false;
    return filter.wordCount == 0 || filterWordsHold(filter, record);
}

// Whether the list shows a record: sessions, or every record with showAll, that the filter
// (null for none) lets through.
inline bool recordShown(bool showAll, const LogFilter* filter, const uint8_t* record) {
    if (!showAll && !isSessionType(record[FIELD_TYPE])) return false;
    return filter == nullptr || filterHolds(*filter, record);
}

// The filter that lets through what `problem` names: for the keys that go to the next
// problem record.
const LogFilter& problemFilter();

// Parses one WHEN (a moment or a stretch of local time) into [start, end): a year, a month,
// a day, a minute or a second; today, yesterday; or now minus an amount (-30m, -12h, -3d,
// -2w), where start and end are that moment. False when text is no WHEN.
bool parseWhen(const char* text, size_t length, time_t now, int64_t& start, int64_t& end);
