// The shapes of a list line's cells, against the pieces of a text: for each cell a piece
// could lie in, what the record's fields must be for the cell to hold it. Each test lets
// through every record whose cell holds the piece; the line itself is the final word.
#include "log/cellshape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "log/digits.h"

namespace {

constexpr int CELL_COUNT = 6;
constexpr int DATE_CELL = 0;
constexpr int TYPE_CELL = 1;
constexpr int DURATION_CELL = 2;
constexpr int ADDRESS_CELL = 3;
constexpr int SENT_CELL = 4;
constexpr int RECEIVED_CELL = 5;

// A cell of fixed width as the line lays it out, one byte of the layout per byte of the
// cell: ' ' and ':' stand for themselves, 'D' for the date (" jul  4 "), 'H' 'h' 'M' 'm' 'S'
// 's' for the tens and units of hours, minutes and seconds.
constexpr char DATE_LAYOUT[] = "DDDDDDDDHh:Mm:Ss ";
constexpr char DURATION_LAYOUT[] = " Hh:Mm:Ss ";
constexpr int DATE_WIDTH = sizeof DATE_LAYOUT - 1;
constexpr int DURATION_WIDTH = sizeof DURATION_LAYOUT - 1;
constexpr int DATE_BYTES = 8;  // of the layout's 'D'
constexpr unsigned DATE_HOURS = 24;
constexpr unsigned DATE_SECONDS = 61;     // a leap second shows 60
constexpr unsigned DURATION_HOURS = 100;  // below the unknown limit
constexpr unsigned DURATION_SECONDS = 60;

constexpr int ADDRESS_FIELDS = 4;                           // zone, net, node, point
constexpr int NUMBER_DIGITS = 5;                            // of a 16-bit number
constexpr int SHORTEST_ADDRESS = 5;                         // "0:0/0"
constexpr int LONGEST_ADDRESS = 23;                         // "65535:65535/65535.65535"
constexpr uint64_t LARGEST_SUM = 3 * uint64_t{0xFFFFFFFF};  // three 32-bit counts
constexpr int SUM_DIGITS = 11;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int digitsOf(uint64_t value) {
    int digits = 1;
    for (int k = 1; k < SUM_DIGITS; ++k) digits += value >= POWERS_OF_TEN[k];
    return digits;
}

int digitsOf16(unsigned value) {
    return 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000);
}

// A piece of the text between separators, and where in its cell it must lie: at the cell's
// start when a separator comes before it, at its end when one follows.
struct Piece {
    const char* text;
    int length;
    bool atStart;
    bool atEnd;
};

// Whether cell (length bytes) holds piece where the piece must lie.
bool cellTextHolds(const char* cell, int length, const Piece& piece) {
    for (int at = 0; at + piece.length <= length; ++at) {
        if (piece.atStart && at != 0) break;
        if (piece.atEnd && at + piece.length != length) continue;
        if (std::memcmp(cell + at, piece.text, static_cast<size_t>(piece.length)) == 0) return true;
    }
    return false;
}

// The lower-cased cell of record, as the line shows it, without its end; returns its length.
int cellOf(const uint8_t* record, int cell, char* out) {
    LocalDay day = NO_LOCAL_DAY;
    return static_cast<int>(putLowerCells(out, record, day, 1u << cell, '\n') - out) - 1;
}

// ---- numbers of an address --------------------------------------------------------------

// The 16-bit numbers whose decimal text holds a run of digits, one bit each.
struct NumberSet {
    std::array<uint64_t, 1024> words;
};

void markRange(NumberSet& set, uint32_t low, uint32_t high) {  // [low, high]
    for (uint32_t v = low; v <= high;) {
        if ((v & 63) == 0 && v + 63 <= high) {
            set.words[v >> 6] = ~uint64_t{0};
            v += 64;
        } else {
            set.words[v >> 6] |= uint64_t{1} << (v & 63);
            ++v;
        }
    }
}

// Marks every number of 0 to 65535 whose text (no leading zeros, "0" for 0) holds digits
// [0, count), at the text's start when fromStart, at its end when toEnd; true when any is.
// Each is made as the digits before the run, the run and the digits after it.
bool markNumbers(NumberSet& set, const char* digits, int count, bool fromStart, bool toEnd) {
    set.words.fill(0);
    uint64_t run = 0;
    for (int i = 0; i < count; ++i) run = run * 10 + static_cast<uint64_t>(digits[i] - '0');
    bool any = false;
    for (int length = count; length <= NUMBER_DIGITS; ++length) {
        for (int before = 0; before + count <= length; ++before) {
            const int after = length - count - before;
            if ((fromStart && before != 0) || (toEnd && after != 0)) continue;
            if (before == 0 && digits[0] == '0' && length > 1) continue;  // a leading zero
            const uint64_t low = before == 0 ? 0 : POWERS_OF_TEN[before - 1];
            const uint64_t high = before == 0 ? 1 : POWERS_OF_TEN[before];
            for (uint64_t lead = low; lead < high; ++lead) {
                uint64_t first = (lead * POWERS_OF_TEN[count] + run) * POWERS_OF_TEN[after];
                if (first > 0xFFFF) break;
                uint64_t last = std::min<uint64_t>(first + POWERS_OF_TEN[after] - 1, 0xFFFF);
                markRange(set, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
                any = true;
            }
        }
    }
    return any;
}

bool inSet(const NumberSet& set, unsigned value) {
    return (set.words[value >> 6] >> (value & 63) & 1) != 0;
}

// ---- the checks of one piece in one cell ------------------------------------------------

// The hours, minutes and seconds a clock's digits can be, one bit each.
struct ClockWay {
    uint64_t hours[2];
    uint64_t minutes;
    uint64_t seconds;
};

constexpr uint64_t lowBits(unsigned count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

bool clockHolds(const ClockWay& way, unsigned hour, unsigned minute, unsigned second) {
    return ((way.hours[hour >> 6] >> (hour & 63)) & (way.minutes >> minute) &
            (way.seconds >> second) & 1) != 0;
}

// One way a piece lies in the date or the duration cell: its offset there, and for the date
// the bytes it covers of the date (" jul  4 ") as a word, with a mask of those bytes.
struct CellWay {
    ClockWay clock;
    uint64_t dateBytes;
    uint64_t dateMask;
};

// One way a piece lies in a session's address cell: what it shows of the numbers.
struct AddressWay {
    const NumberSet* fields[ADDRESS_FIELDS];  // zone, net, node, point
    int8_t point;                             // -1 either, 0 none (point 0), 1 one
    uint8_t points;  // the same as bits: 1 a point of 0 may be, 2 another may
    bool measured;   // the address text's length must lie in [shortest, longest]
    uint8_t shortest;
    uint8_t longest;
};

// Every number: the set of a number the piece tells nothing of.
const NumberSet ANY_NUMBER = [] {
    NumberSet set;
    set.words.fill(~uint64_t{0});
    return set;
}();

enum class SumRun : uint8_t { Any, Whole, Start, End };

// What a piece shows of a byte sum's text: a run of its digits, the whole number, its first
// digits or its last, and a range of its length in digits, as the sums from least up to
// below.
struct SumCheck {
    SumRun run;
    uint8_t fewest;
    uint8_t most;
    uint64_t least;
    uint64_t below;
    uint64_t value;                            // the run's digits as a number
    uint64_t modulo;                           // 10 to the run's length, for its last digits
    std::array<uint64_t, SUM_DIGITS + 1> low;  // by the sum's length: its first digits' range
    std::array<uint64_t, SUM_DIGITS + 1> high;
};

constexpr int MOST_DATE_WAYS = DATE_WIDTH;
constexpr int MOST_ADDRESS_WAYS = 6;  // one per place the piece can begin at

struct CellCheck {
    bool possible;  // some record's cell can hold the piece
    bool always;    // the test lets every record through: it need not be asked
    // The type cell: the types whose cell holds it.
    std::array<uint64_t, 4> types;
    // The date and duration cells: the ways it lies there; a duration unknown holds it.
    int wayCount;
    CellWay ways[MOST_DATE_WAYS];
    bool unknown;
    // The address cell: for records that are no session, and ways for sessions.
    bool others;
    int addressWays;
    AddressWay address[MOST_ADDRESS_WAYS];
    // The byte sums.
    SumCheck sum;
};

// How many of the 16-bit number sets one shape may have; past them a number is not checked.
constexpr int MOST_NUMBER_SETS = 24;

struct NumberKey {
    char digits[NUMBER_DIGITS];
    int8_t count;
    bool fromStart;
    bool toEnd;
    bool point;
};

}  // namespace

struct TextShape {
    int pieces;
    CellCheck checks[CELL_COUNT][CELL_COUNT];  // by piece, then by cell
    int runs;                                  // runs of cells the text can lie across
    uint8_t runFirst[CELL_COUNT];              // the first cell of each
    unsigned cells;
    bool sorts;
    uint8_t verdicts[256];
    int numberCount;
    NumberKey numberKeys[MOST_NUMBER_SETS];
    std::unique_ptr<NumberSet> numbers[MOST_NUMBER_SETS];
};

namespace {

// The set of the numbers whose text shows digits as told; null when the shape has no room
// for another set (the number is not checked then). False when no number shows them.
bool numberSetFor(TextShape& shape, const char* digits, int count, bool fromStart, bool toEnd,
                  bool point, const NumberSet*& set) {
    set = nullptr;
    for (int k = 0; k < shape.numberCount; ++k) {
        const NumberKey& key = shape.numberKeys[k];
        if (key.count == count && key.fromStart == fromStart && key.toEnd == toEnd &&
            key.point == point &&
            std::memcmp(key.digits, digits, static_cast<size_t>(count)) == 0) {
            set = shape.numbers[k].get();
            return true;
        }
    }
    NumberSet scratch;
    NumberSet* room = nullptr;
    if (shape.numberCount < MOST_NUMBER_SETS) {
        shape.numbers[shape.numberCount].reset(new (std::nothrow) NumberSet);
        room = shape.numbers[shape.numberCount].get();
    }
    NumberSet& made = room != nullptr ? *room : scratch;
    bool any = markNumbers(made, digits, count, fromStart, toEnd);
    if (point) {
        made.words[0] &= ~uint64_t{1};  // a point is shown only when it is not 0
        any = std::any_of(made.words.begin(), made.words.end(), [](uint64_t w) { return w != 0; });
    }
    if (!any || room == nullptr) return any;
    NumberKey& key = shape.numberKeys[shape.numberCount++];
    std::memcpy(key.digits, digits, static_cast<size_t>(count));
    key.count = static_cast<int8_t>(count);
    key.fromStart = fromStart;
    key.toEnd = toEnd;
    key.point = point;
    set = room;
    return true;
}

// The values below limit of a two-digit field whose tens and units agree with the digits
// given (-1 for any), as bits from word on.
uint64_t fieldValues(unsigned limit, int tens, int units, unsigned word) {
    uint64_t bits = 0;
    for (unsigned v = 64 * word; v < limit && v < 64 * (word + 1); ++v) {
        if ((tens < 0 || v / 10 == static_cast<unsigned>(tens)) &&
            (units < 0 || v % 10 == static_cast<unsigned>(units))) {
            bits |= uint64_t{1} << (v - 64 * word);
        }
    }
    return bits;
}

// Every date a line can show (months 0 to 11, days 0 to 31 as putLowerDate writes them),
// each as a word.
struct ShownDates {
    std::array<uint64_t, 12 * 32> words;
};

ShownDates shownDates() {
    ShownDates dates{};
    for (unsigned month = 0; month < 12; ++month) {
        for (unsigned dayOfMonth = 0; dayOfMonth < 32; ++dayOfMonth) {
            char date[DATE_BYTES];
            putLowerDate(date, month, dayOfMonth);
            std::memcpy(&dates.words[month * 32 + dayOfMonth], date, DATE_BYTES);
        }
    }
    return dates;
}

// Whether some date a line can show has bytes where mask is set.
bool someDateShows(uint64_t bytes, uint64_t mask) {
    static const ShownDates DATES = shownDates();
    return std::any_of(DATES.words.begin(), DATES.words.end(),
                       [&](uint64_t word) { return (word & mask) == bytes; });
}

// The piece at offset at of a cell laid out as layout: false when a byte can't be there.
bool clockWayAt(const Piece& piece, const char* layout, int at, unsigned hourLimit,
                unsigned secondLimit, CellWay& way) {
    int tens[3] = {-1, -1, -1};
    int units[3] = {-1, -1, -1};
    way.dateBytes = 0;
    way.dateMask = 0;
    for (int i = 0; i < piece.length; ++i) {
        const char c = piece.text[i];
        const char slot = layout[at + i];
        if (slot == 'D') {
            way.dateBytes |= uint64_t{static_cast<uint8_t>(c)} << (8 * (at + i));
            way.dateMask |= uint64_t{0xFF} << (8 * (at + i));
            continue;
        }
        if (slot == ' ' || slot == ':') {
            if (c != slot) return false;
            continue;
        }
        if (!isDigit(c)) return false;
        const int field = slot == 'H' || slot == 'h' ? 0 : slot == 'M' || slot == 'm' ? 1 : 2;
        (slot >= 'a' ? units : tens)[field] = c - '0';
    }
    way.clock.hours[0] = fieldValues(hourLimit, tens[0], units[0], 0);
    way.clock.hours[1] = fieldValues(hourLimit, tens[0], units[0], 1);
    way.clock.minutes = fieldValues(60, tens[1], units[1], 0);
    way.clock.seconds = fieldValues(secondLimit, tens[2], units[2], 0);
    if ((way.clock.hours[0] | way.clock.hours[1]) == 0 || way.clock.minutes == 0 ||
        way.clock.seconds == 0) {
        return false;
    }
    return way.dateMask == 0 || someDateShows(way.dateBytes, way.dateMask);
}

void checkClockCell(const Piece& piece, const char* layout, int width, unsigned hourLimit,
                    unsigned secondLimit, CellCheck& check) {
    check.wayCount = 0;
    for (int at = 0; at + piece.length <= width; ++at) {
        if (piece.atStart && at != 0) break;
        if (piece.atEnd && at + piece.length != width) continue;
        CellWay way;
        if (clockWayAt(piece, layout, at, hourLimit, secondLimit, way)) {
            check.ways[check.wayCount++] = way;
        }
    }
    const uint64_t allHours[2] = {lowBits(std::min(hourLimit, 64u)),
                                  hourLimit > 64 ? lowBits(hourLimit - 64) : 0};
    bool anyWay = false;
    for (int k = 0; k < check.wayCount; ++k) {
        const CellWay& way = check.ways[k];
        anyWay |= way.dateMask == 0 && way.clock.hours[0] == allHours[0] &&
                  way.clock.hours[1] == allHours[1] && way.clock.minutes == lowBits(60) &&
                  way.clock.seconds == lowBits(secondLimit);
    }
    check.possible = check.wayCount > 0 || check.unknown;
    check.always = anyWay && (layout == DATE_LAYOUT || check.unknown);
}

// Where in an address cell (" 2:5020/1.7" padded to the column, then a blank) a piece can
// begin: at the blank before the address, inside one of its numbers, or in the blanks behind.
enum class Spot { Lead, Zone, Net, Node, Point, Trail };

// The piece lying in a session's address cell from spot on: false when it can't.
bool addressWayFrom(TextShape& shape, const Piece& piece, Spot spot, AddressWay& way) {
    way = {{nullptr, nullptr, nullptr, nullptr}, -1, 3, false, SHORTEST_ADDRESS, LONGEST_ADDRESS};
    int field = 0;           // the number the bytes are in
    bool fromStart = false;  // the piece holds that number's first digit
    bool trail = false;      // in the blanks behind the address
    bool shown = true;       // the piece shows more than blanks behind the address
    int blanks = 0;          // those blanks
    char digits[NUMBER_DIGITS];
    int count = 0;
    int i = 0;
    switch (spot) {
        case Spot::Lead:
            if (piece.text[0] != ' ') return false;
            i = 1;
            fromStart = true;
            break;
        case Spot::Zone:
        case Spot::Net:
        case Spot::Node:
        case Spot::Point:
            field = static_cast<int>(spot) - static_cast<int>(Spot::Zone);
            break;
        case Spot::Trail:
            trail = true;
            shown = false;
            break;
    }
    if (field == 3) way.point = 1;
    // The number in hand is over: what the piece shows of it.
    auto close = [&](bool toEnd) {
        if (count == 0) return !(fromStart && toEnd);  // a number has a digit
        return numberSetFor(shape, digits, count, fromStart, toEnd, field == 3, way.fields[field]);
    };
    static constexpr char NUMBER_ENDS[] = ":/.";  // what follows the zone, the net, the node
    for (; i < piece.length; ++i) {
        const char c = piece.text[i];
        if (trail) {
            if (c != ' ') return false;
            ++blanks;
        } else if (isDigit(c)) {
            if (count == NUMBER_DIGITS) return false;
            digits[count++] = c;
        } else if (field < 3 && c == NUMBER_ENDS[field]) {
            if (!close(true)) return false;
            ++field;
            count = 0;
            fromStart = true;
            if (field == 3) way.point = 1;
        } else if (c == ' ' && field >= 2) {
            if (!close(true)) return false;
            if (field == 2) way.point = 0;
            trail = true;
            blanks = 1;
        } else {
            return false;
        }
    }
    if (!trail) return !piece.atEnd && close(false);  // the cell ends with a blank
    // Behind the address: its padding to the column, then the cell's last blank.
    const int longest = LIST_ADDRESS_WIDTH + 1 - blanks;
    if (piece.atEnd && shown) {
        // All of them: the address is as long as they leave.
        way.shortest = static_cast<uint8_t>(blanks == 1 ? LIST_ADDRESS_WIDTH : longest);
        if (blanks > 1) way.longest = static_cast<uint8_t>(longest);
    } else if (blanks > 1) {
        way.longest = static_cast<uint8_t>(std::min(longest, LONGEST_ADDRESS));
    }
    return way.shortest <= way.longest && way.longest >= SHORTEST_ADDRESS;
}

void checkAddressCell(TextShape& shape, const Piece& piece, CellCheck& check) {
    uint8_t other[LOG_RECORD_SIZE] = {};
    other[FIELD_TYPE] = RECORD_DIAL;
    char text[LIST_LINE_SIZE];
    check.others = cellTextHolds(text, cellOf(other, ADDRESS_CELL, text), piece);
    check.addressWays = 0;
    bool anyWay = false;
    for (Spot spot : {Spot::Lead, Spot::Zone, Spot::Net, Spot::Node, Spot::Point, Spot::Trail}) {
        if (piece.atStart && spot != Spot::Lead) break;
        AddressWay way;
        if (!addressWayFrom(shape, piece, spot, way)) continue;
        way.measured = way.shortest != SHORTEST_ADDRESS || way.longest != LONGEST_ADDRESS;
        way.points = static_cast<uint8_t>(way.point < 0 ? 3 : way.point == 0 ? 1 : 2);
        bool told = way.point >= 0 || way.measured;
        for (const NumberSet*& field : way.fields) {
            told |= field != nullptr;
            if (field == nullptr) field = &ANY_NUMBER;
        }
        anyWay |= !told;
        check.address[check.addressWays++] = way;
    }
    check.possible = check.others || check.addressWays > 0;
    check.always = check.others && anyWay;
}

// A byte sum's cell: a blank, the number right-aligned in LIST_COUNT_WIDTH places (or wider),
// a blank. The piece is blanks, digits, blanks.
void checkSumCell(const Piece& piece, CellCheck& check) {
    SumCheck& sum = check.sum;
    sum = SumCheck{SumRun::Any, 1, SUM_DIGITS, 0, 0, 0, 1, {}, {}};
    check.possible = false;
    int i = 0;
    while (i < piece.length && piece.text[i] == ' ') ++i;
    const int before = i;
    while (i < piece.length && isDigit(piece.text[i])) ++i;
    const int count = i - before;
    while (i < piece.length && piece.text[i] == ' ') ++i;
    const int after = i - before - count;
    if (i < piece.length || after > 1 || count > SUM_DIGITS) return;
    // A blank before the number's first digit is one of 1 + (8 - its length, at least 0).
    auto atMost = [&](int blanks) {
        return blanks > 1 ? LIST_COUNT_WIDTH + 1 - blanks : SUM_DIGITS;
    };
    int fewest = std::max(count, 1);
    int most = SUM_DIGITS;
    if (count == 0) {
        // Blanks alone: before the number, or the last one.
        if (piece.atStart && piece.atEnd) return;
        if (piece.atEnd && before > 1) return;
        if (!piece.atEnd) most = atMost(before);
    } else {
        if (piece.atEnd && after == 0) return;
        if (piece.atStart) {
            if (before == 0) return;
            // Every blank before the number: as many as its length leaves.
            fewest =
                std::max(fewest, before == 1 ? LIST_COUNT_WIDTH : LIST_COUNT_WIDTH + 1 - before);
            if (before > 1) most = LIST_COUNT_WIDTH + 1 - before;
        } else {
            most = atMost(before);
        }
        const bool fromStart = before > 0;
        const bool toEnd = after > 0;
        for (int k = 0; k < count; ++k) {
            sum.value = sum.value * 10 + static_cast<uint64_t>(piece.text[before + k] - '0');
        }
        sum.modulo = POWERS_OF_TEN[count];
        if (fromStart && piece.text[before] == '0' && count > 1) return;  // a leading zero
        if (fromStart && toEnd) {
            sum.run = SumRun::Whole;
            if (sum.value > LARGEST_SUM) return;
            fewest = std::max(fewest, digitsOf(sum.value));
            most = std::min(most, digitsOf(sum.value));
        } else if (fromStart) {
            sum.run = SumRun::Start;
            if (sum.value == 0) most = 1;  // "0" begins only the text of 0
            for (int length = count; length <= SUM_DIGITS; ++length) {
                sum.low[length] = sum.value * POWERS_OF_TEN[length - count];
                sum.high[length] = (sum.value + 1) * POWERS_OF_TEN[length - count];
            }
        } else if (toEnd) {
            sum.run = SumRun::End;
        }
    }
    if (fewest > most) return;
    sum.fewest = static_cast<uint8_t>(fewest);
    sum.most = static_cast<uint8_t>(most);
    sum.least = fewest == 1 ? 0 : POWERS_OF_TEN[fewest - 1];
    sum.below = POWERS_OF_TEN[most];
    check.possible = true;
    check.always = sum.run == SumRun::Any && fewest == 1 && most == SUM_DIGITS;
}

bool sumHolds(const SumCheck& sum, uint64_t value) {
    switch (sum.run) {
        case SumRun::Any:
            return value >= sum.least && value < sum.below;
        case SumRun::Whole:
            return value == sum.value;  // its length is the run's
        case SumRun::Start: {
            const int length = digitsOf(value);
            return length >= sum.fewest && length <= sum.most && value >= sum.low[length] &&
                   value < sum.high[length];
        }
        case SumRun::End:
            return value >= sum.least && value < sum.below && value % sum.modulo == sum.value;
    }
    return true;
}

// The type cell of each record type, lower-cased.
struct TypeCells {
    std::array<std::array<char, LIST_LINE_SIZE>, 256> texts;
    std::array<int, 256> lengths;
};

TypeCells typeCells() {
    TypeCells cells{};
    for (int type = 0; type < 256; ++type) {
        uint8_t record[LOG_RECORD_SIZE] = {};
        record[FIELD_TYPE] = static_cast<uint8_t>(type);
        cells.lengths[type] = cellOf(record, TYPE_CELL, cells.texts[type].data());
    }
    return cells;
}

void checkTypeCell(const Piece& piece, CellCheck& check) {
    static const TypeCells CELLS = typeCells();
    check.types = {};
    for (int type = 0; type < 256; ++type) {
        if (cellTextHolds(CELLS.texts[type].data(), CELLS.lengths[type], piece)) {
            check.types[type >> 6] |= uint64_t{1} << (type & 63);
        }
    }
    check.possible = check.types != std::array<uint64_t, 4>{};
    check.always = check.types == std::array<uint64_t, 4>{~0ull, ~0ull, ~0ull, ~0ull};
}

// The check of piece in cell.
void checkCell(TextShape& shape, const Piece& piece, int cell, CellCheck& check) {
    check.possible = false;
    check.always = false;
    check.unknown = false;
    if (piece.length == 0) {
        // Nothing between two separators is no cell; nothing at a cell's end is in every one.
        check.possible = check.always = !(piece.atStart && piece.atEnd);
        return;
    }
    switch (cell) {
        case DATE_CELL:
            checkClockCell(piece, DATE_LAYOUT, DATE_WIDTH, DATE_HOURS, DATE_SECONDS, check);
            break;
        case TYPE_CELL:
            checkTypeCell(piece, check);
            break;
        case DURATION_CELL: {
            uint8_t record[LOG_RECORD_SIZE] = {};
            record[FIELD_TYPE] = RECORD_INBOUND;
            storeLe32(record + FIELD_DURATION, DURATION_UNKNOWN_LIMIT);
            char text[LIST_LINE_SIZE];
            check.unknown = cellTextHolds(text, cellOf(record, DURATION_CELL, text), piece);
            checkClockCell(piece, DURATION_LAYOUT, DURATION_WIDTH, DURATION_HOURS, DURATION_SECONDS,
                           check);
            break;
        }
        case ADDRESS_CELL:
            checkAddressCell(shape, piece, check);
            break;
        default:
            checkSumCell(piece, check);
            break;
    }
}

// Whether a session's address is shown as way allows.
// Apart, so that the lengths are worked out only for the records that need them.
[[gnu::noinline]] bool addressLengthFits(const AddressWay& way, unsigned zone, unsigned net,
                                         unsigned node, unsigned point) {
    const int length = digitsOf16(zone) + digitsOf16(net) + digitsOf16(node) + 2 +
                       (point != 0 ? 1 + digitsOf16(point) : 0);
    return length >= way.shortest && length <= way.longest;
}

bool addressHolds(const AddressWay& way, const uint8_t* record) {
    const unsigned zone = loadLe16(record + FIELD_ZONE);
    const unsigned net = loadLe16(record + FIELD_NET);
    const unsigned node = loadLe16(record + FIELD_NODE);
    const unsigned point = loadLe16(record + FIELD_POINT);
    // Without a branch on each number: most records fail on one of them, no matter which.
    const bool shown = ((way.points >> (point != 0)) & 1) & inSet(*way.fields[0], zone) &
                       inSet(*way.fields[1], net) & inSet(*way.fields[2], node) &
                       inSet(*way.fields[3], point);
    if (!shown || !way.measured) return shown;
    return addressLengthFits(way, zone, net, node, point);
}

// The ways of the date check that agree with the date shown on day.
uint32_t dateWaysOn(const CellCheck& check, uint64_t date) {
    uint32_t ways = 0;
    for (int k = 0; k < check.wayCount; ++k) {
        if ((date & check.ways[k].dateMask) == check.ways[k].dateBytes) ways |= 1u << k;
    }
    return ways;
}

bool clockWaysHold(const CellCheck& check, uint32_t ways, uint32_t seconds) {
    const unsigned hour = seconds / 3600;
    const unsigned rest = seconds - hour * 3600;
    const unsigned minute = rest / 60;
    const unsigned second = rest - minute * 60;
    for (; ways != 0; ways &= ways - 1) {
        if (clockHolds(check.ways[__builtin_ctz(ways)].clock, hour, minute, second)) return true;
    }
    return false;
}

uint64_t sumOf(const uint8_t* record, size_t first) {
    return uint64_t{loadLe32(record + first)} + loadLe32(record + first + 8) +
           loadLe32(record + first + 16);
}

// A moment outside the stretch: the stretch moved, and the ways on its date.
[[gnu::noinline]] bool dateHoldsElsewhere(const CellCheck& check, ShapeDay& shapeDay,
                                          int64_t moment, LocalDay& day) {
    const int64_t second = localSecondOfDay(moment, day);
    if (second < 0) return true;  // a moment of its own: its line tells
    uint64_t date;
    std::memcpy(&date, day.dates[1], sizeof date);
    if (date != shapeDay.date) {
        shapeDay.date = date;
        shapeDay.dateWays = dateWaysOn(check, date);
    }
    return shapeDay.dateWays != 0 &&
           clockWaysHold(check, shapeDay.dateWays, static_cast<uint32_t>(second));
}

bool dateHolds(const CellCheck& check, ShapeDay& shapeDay, const uint8_t* record, LocalDay& day) {
    const int64_t moment = loadLe32(record + FIELD_TIME);
    uint64_t date;
    std::memcpy(&date, day.dates[1], sizeof date);
    // Another thread's line may have moved the stretch since the ways were worked out.
    if (!inLocalDay(moment, day) || date != shapeDay.date) {
        return dateHoldsElsewhere(check, shapeDay, moment, day);
    }
    return shapeDay.dateWays != 0 &&
           clockWaysHold(check, shapeDay.dateWays, static_cast<uint32_t>(moment - day.midnight));
}

bool cellHolds(const CellCheck& check, int cell, ShapeDay& shapeDay, const uint8_t* record,
               LocalDay& day) {
    if (check.always) return true;
    switch (cell) {
        case DATE_CELL:
            return dateHolds(check, shapeDay, record, day);
        case TYPE_CELL: {
            const uint8_t type = record[FIELD_TYPE];
            return (check.types[type >> 6] >> (type & 63) & 1) != 0;
        }
        case DURATION_CELL: {
            const uint32_t duration = loadLe32(record + FIELD_DURATION);
            if (duration >= DURATION_UNKNOWN_LIMIT) return check.unknown;
            return clockWaysHold(check, lowBits(static_cast<unsigned>(check.wayCount)), duration);
        }
        case ADDRESS_CELL:
            if (!isSessionType(record[FIELD_TYPE])) return check.others;
            for (int k = 0; k < check.addressWays; ++k) {
                if (addressHolds(check.address[k], record)) return true;
            }
            return false;
        case SENT_CELL:
            return sumHolds(check.sum, sumOf(record, FIELD_NETMAIL_SENT));
        default:
            return sumHolds(check.sum, sumOf(record, FIELD_NETMAIL_RECEIVED));
    }
}

// What a record's type alone tells of the cell's test: a record that is no session shows
// "???" and byte sums of 0, and one with no body a duration of 0.
uint8_t verdictOf(const CellCheck& check, int cell, uint8_t type) {
    if (check.always) return SHAPE_LINE;
    const bool session = isSessionType(type);
    auto known = [](bool holds) { return holds ? SHAPE_LINE : SHAPE_NEVER; };
    switch (cell) {
        case TYPE_CELL:
            return known((check.types[type >> 6] >> (type & 63) & 1) != 0);
        case DURATION_CELL:
            if (recordBodySize(type) != 0) return SHAPE_ASK;
            return known(clockWaysHold(check, lowBits(static_cast<unsigned>(check.wayCount)), 0));
        case ADDRESS_CELL:
            return session ? SHAPE_ASK : known(check.others);
        case SENT_CELL:
        case RECEIVED_CELL:
            return session ? SHAPE_ASK : known(sumHolds(check.sum, 0));
        default:
            return SHAPE_ASK;
    }
}

// The cells a text of one piece is looked for in first: those whose test costs least.
constexpr int CELLS_BY_COST[CELL_COUNT] = {TYPE_CELL,    SENT_CELL,     RECEIVED_CELL,
                                           ADDRESS_CELL, DURATION_CELL, DATE_CELL};

}  // namespace

TextShape* makeTextShape(const char* text, size_t length) {
    auto* shape = new (std::nothrow) TextShape;
    if (shape == nullptr) return nullptr;
    shape->numberCount = 0;
    shape->runs = 0;
    shape->cells = 0;
    shape->sorts = false;
    std::fill_n(shape->verdicts, 256, SHAPE_NEVER);
    // The pieces between separators: a text with k separators lies across k + 1 cells in a
    // row, its first piece at the end of the first cell, the middle ones whole cells, the
    // last at the start of the last cell.
    Piece pieces[CELL_COUNT];
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != LIST_SEPARATOR) continue;
        if (count == CELL_COUNT) {  // more separators than a line has
            shape->pieces = 0;
            return shape;
        }
        pieces[count++] = {text + start, static_cast<int>(i - start), false, i < length};
        start = i + 1;
    }
    for (int k = 1; k < count; ++k) pieces[k].atStart = true;
    shape->pieces = count;
    for (int piece = 0; piece < count; ++piece) {
        for (int cell = piece; cell + count - piece <= CELL_COUNT; ++cell) {
            checkCell(*shape, pieces[piece], cell, shape->checks[piece][cell]);
        }
    }
    bool always = false;
    for (int order = 0; order + count <= CELL_COUNT; ++order) {
        const int first = count == 1 ? CELLS_BY_COST[order] : order;
        bool fits = true;
        bool every = true;
        for (int piece = 0; piece < count; ++piece) {
            fits = fits && shape->checks[piece][first + piece].possible;
            every = every && shape->checks[piece][first + piece].always;
        }
        if (!fits) continue;
        shape->runFirst[shape->runs++] = static_cast<uint8_t>(first);
        shape->cells |= ((1u << count) - 1) << first;
        always = always || every;
    }
    // Each run holds the text when all its cells hold their pieces; the line, when one run does.
    for (int type = 0; type < 256; ++type) {
        uint8_t verdict = SHAPE_NEVER;
        for (int run = 0; run < shape->runs; ++run) {
            const int first = shape->runFirst[run];
            uint8_t all = SHAPE_LINE;
            for (int piece = 0; piece < count; ++piece) {
                all = std::min(all, verdictOf(shape->checks[piece][first + piece], first + piece,
                                              static_cast<uint8_t>(type)));
                if (all == SHAPE_NEVER) break;
            }
            verdict = std::max(verdict, all);  // never < ask < line
        }
        shape->verdicts[type] = always ? SHAPE_LINE : verdict;
    }
    shape->sorts = shape->runs > 0 && !always;
    return shape;
}

void freeTextShape(TextShape* shape) {
    delete shape;
}

unsigned textShapeCells(const TextShape& shape) {
    return shape.cells;
}

bool textShapeSorts(const TextShape& shape) {
    return shape.sorts;
}

const uint8_t* textShapeVerdicts(const TextShape& shape) {
    return shape.verdicts;
}

bool lineMayHold(const TextShape& shape, ShapeDay& shapeDay, const uint8_t* record, LocalDay& day) {
    for (int run = 0; run < shape.runs; ++run) {
        const int first = shape.runFirst[run];
        bool holds = true;
        for (int piece = 0; piece < shape.pieces && holds; ++piece) {
            holds =
                cellHolds(shape.checks[piece][first + piece], first + piece, shapeDay, record, day);
        }
        if (holds) return true;
    }
    return false;
}

unsigned lowerLinePartsFor(const char* text, size_t length) {
    TextShape* shape = makeTextShape(text, length);
    if (shape == nullptr) return ALL_CELLS;  // no memory to tell: any may
    unsigned cells = textShapeCells(*shape);
    freeTextShape(shape);
    return cells;
}
