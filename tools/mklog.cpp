// mklog: writes a sample log of COUNT records, SHARE of them sessions, reproducible from
// SEED, for the demo, the tests and the benchmarks. By default the log is a node's life
// over about two years: a few dozen links, some of them points, a few calling daily and
// many rarely, busy nights and quiet days. With --peers 0 every session's address is drawn
// at random, as the benchmarks' stress logs have it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "log/logformat.h"

namespace {

// splitmix64: small, fast and the same on every host, unlike the standard distributions.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // An exponential wait of the given mean: the gaps between calls that come at random.
    double exponential(double mean) { return -mean * std::log(1.0 - unit()); }
};

// Repeats act as weights: "fidonet" comes up 3 times in 10, the empty domain once. putSession
// copies an entry without a length check, so none may be longer than the field.
const char* const DOMAINS[] = {
    "fidonet",
    "fidonet",
    "fidonet",
    "fidonet.org",
    "fidonet.org",
    "othernet",
    "amiganet",
    "fidonet-region.eu",  // 17 characters: fills the field, no terminator
    "ru.fidonet.region",  // 17 as well
    "",
};

constexpr uint32_t START_TIME = 883612800;  // 1998-01-01 00:00:00 UTC
constexpr double TIME_SPAN_LIMIT = 3.2e8;   // about ten years, however long the log

// The first-character test turns away what strtoull would accept: leading blanks, a plus, and a
// minus, which would wrap to a huge value. errno is cleared first because strtoull sets it only on
// overflow.
bool parseCount(const char* text, unsigned long long& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// An empty text leaves end at text and fails. "nan" parses, but fails both range comparisons.
bool parseShare(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0.0 && value <= 1.0;
}

// The log's times are 32-bit seconds: a log begun by then ends before they run out.
constexpr int LAST_START_YEAR = 2090;

// YYYY-MM-DD as midnight UTC of that day, 1970 to LAST_START_YEAR.
bool parseDate(const char* text, uint32_t& when) {
    if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    int year = std::atoi(text);
    int month = std::atoi(text + 5);
    int day = std::atoi(text + 8);
    if (year < 1970 || year > LAST_START_YEAR || month < 1 || month > 12 || day < 1) return false;
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // Days since 1970-01-01 by the civil calendar.
    int y = year - (month <= 2 ? 1 : 0);
    int era = y / 400;
    int yearOfEra = y - era * 400;
    int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    int64_t days = int64_t{era} * 146097 + dayOfEra - 719468;
    when = static_cast<uint32_t>(days * 86400);
    return true;
}

// Outside the zero share the result runs from 1 up to largest, as largest to the power of a
// fraction: with 50000, a draw of 0.5 gives 223.
uint32_t byteCount(Random& random, uint32_t zeroPercent, uint32_t largest) {
    if (random.chance(zeroPercent)) return 0;
    // Spread over the orders of magnitude: many small transfers, few big ones.
    double scale = std::pow(static_cast<double>(largest), random.unit());
    return static_cast<uint32_t>(scale);
}

// The limits are cumulative, in thousandths, so the tests must stay in rising order: 0.8% unknown,
// 0.2% all ones, 2% hours, 17% minutes and the remaining 80% under two minutes.
uint32_t sessionDuration(Random& random) {
    uint32_t pick = random.below(1000);
    if (pick < 8) return DURATION_UNKNOWN_LIMIT + random.below(4000000);  // unknown
    if (pick < 10) return 0xFFFFFFFFu;
    if (pick < 30) return 3600 + random.below(6 * 3600);  // hours
    if (pick < 200) return 60 + random.below(3600);       // minutes
    return random.below(120);                             // seconds
}

void putSession(std::vector<uint8_t>& out, Random& random, uint32_t time) {
    uint8_t record[LOG_RECORD_SIZE] = {};
    storeLe32(record + FIELD_TIME, time);
    record[FIELD_TYPE] = random.chance(50) ? RECORD_INBOUND : RECORD_OUTBOUND;
    static const uint16_t ZONES[] = {2, 2, 2, 2, 1, 1, 3, 4, 5, 6};
    storeLe16(record + FIELD_ZONE, ZONES[random.below(10)]);
    storeLe16(record + FIELD_NET, static_cast<uint16_t>(random.chance(5) ? random.below(65536)
                                                                         : 1 + random.below(6000)));
    storeLe16(record + FIELD_NODE, static_cast<uint16_t>(random.below(1000)));
    uint16_t point = 0;
    if (random.chance(25)) point = static_cast<uint16_t>(1 + random.below(99));
    // A second, rarer draw replaces the first, so about 74% of sessions keep point 0.
    if (random.chance(1)) point = static_cast<uint16_t>(1 + random.below(65535));
    storeLe16(record + FIELD_POINT, point);
    // 3% get a value from 3 to 255, the others 0 to 2; 3 + 252 still fits the byte. The protocol
    // below works the same way with 4.
    record[FIELD_HANDSHAKE] =
        static_cast<uint8_t>(random.chance(3) ? 3 + random.below(253) : random.below(3));
    record[FIELD_PROTOCOL] =
        static_cast<uint8_t>(random.chance(3) ? 4 + random.below(252) : random.below(4));
    record[FIELD_PROTOCOL_OPTION] = static_cast<uint8_t>(random.below(10));
    storeLe32(record + FIELD_DURATION, sessionDuration(random));
    storeLe32(record + FIELD_NETMAIL_SENT, byteCount(random, 40, 50000));
    storeLe32(record + FIELD_NETMAIL_RECEIVED, byteCount(random, 40, 50000));
    storeLe32(record + FIELD_ECHOMAIL_SENT, byteCount(random, 50, 3000000));
    storeLe32(record + FIELD_ECHOMAIL_RECEIVED, byteCount(random, 50, 3000000));
    storeLe32(record + FIELD_FILES_SENT, byteCount(random, 70, 20000000));
    storeLe32(record + FIELD_FILES_RECEIVED, byteCount(random, 70, 20000000));
    const char* domain = DOMAINS[random.below(sizeof DOMAINS / sizeof DOMAINS[0])];
    std::memcpy(record + FIELD_DOMAIN, domain, std::strlen(domain));  // no terminator
    out.insert(out.end(), record, record + LOG_RECORD_SIZE);
}

// The buffer has room for the header and a duration body, so no type drawn here may have a larger
// body.
void putOther(std::vector<uint8_t>& out, Random& random, uint32_t time) {
    uint8_t record[RECORD_HEADER_SIZE + DURATION_BODY_SIZE] = {};
    storeLe32(record + FIELD_TIME, time);
    uint32_t pick = random.below(100);
    uint8_t type;
    if (pick < 30)
        type = RECORD_DIAL;
    else if (pick < 55)
        type = RECORD_ANSWER;
    else if (pick < 65)
        type = RECORD_TERMINAL;
    else if (pick < 72)
        type = RECORD_BBS;
    else if (pick < 79)
        type = RECORD_EXTERNAL;
    else if (pick < 86)
        type = RECORD_EMPTY;
    else if (pick < 92)
        type = RECORD_ERROR;
    else if (pick < 96)
        type = RECORD_VERSION;
    else
        type = static_cast<uint8_t>(8 + random.below(246));  // unknown, header only
    record[FIELD_TYPE] = type;
    size_t body = recordBodySize(type);
    if (body == DURATION_BODY_SIZE) {
        uint32_t duration = random.chance(2) ? DURATION_UNKNOWN_LIMIT + random.below(1000)
                                             : random.below(random.chance(10) ? 7200 : 90);
        storeLe32(record + RECORD_HEADER_SIZE, duration);
    } else if (body == VERSION_BODY_SIZE) {
        record[RECORD_HEADER_SIZE] = static_cast<uint8_t>(1 + random.below(5));
    }
    // Only the header and this type's own body go out, so record lengths differ from type to type.
    out.insert(out.end(), record, record + RECORD_HEADER_SIZE + body);
}

// ---- a node's life -------------------------------------------------------------------

constexpr int DEFAULT_PEERS = 40;
constexpr double LIFE_SECONDS = 2.0 * 365.25 * 86400;  // about two years, however long the log
constexpr uint16_t OWN_ZONE = 2;                       // the node whose log it is: its points
constexpr uint16_t OWN_NET = 5020;                     // are OWN_ZONE:OWN_NET/OWN_NODE.n
constexpr uint16_t OWN_NODE = 777;

enum class PeerKind { Uplink, Point, Daily, Rare };

struct Peer {
    PeerKind kind;
    uint16_t zone, net, node, point;
    const char* domain;
    const char* otherDomain;  // now and then its sessions carry this one instead, or null
    uint8_t handshake, protocol, option;
    double callsPerDay;
    double outgoing;     // share of the sessions the node calls out for
    double cps;          // the line's speed
    double from, until;  // the part of the log's life it is a link, 0 to 1
};

// The calls of a peer kind at an hour of the day (UTC): a node's mail moves at night, its
// points call in the evening, and other callers at any hour.
double hourWeight(PeerKind kind, int hour) {
    bool night = hour < 7;
    bool evening = hour >= 18;
    switch (kind) {
        case PeerKind::Uplink:
            return night ? 5.0 : evening ? 0.6 : 0.2;
        case PeerKind::Point:
            return evening ? 3.0 : night ? 1.0 : 0.4;
        case PeerKind::Daily:
            return night ? 4.0 : 0.4;
        case PeerKind::Rare:
            return night ? 2.0 : 1.0;
    }
    return 1.0;
}

// How busy the line is at an hour: mostly the node's own links, and the other records
// (dial attempts, callers to the BBS) with them.
double lineWeight(int hour) {
    if (hour == 3) return 4.0;  // the zone's mail hour
    if (hour < 7) return 2.5;
    if (hour >= 18) return 1.2;
    return 0.35;
}

double meanLineWeight() {
    double sum = 0;
    for (int hour = 0; hour < 24; ++hour) sum += lineWeight(hour);
    return sum / 24;
}

uint16_t nodeNumber(Random& random) {
    return static_cast<uint16_t>(1 + random.below(random.chance(30) ? 9999 : 499));
}

// The links, reproducible from the seed: one or two uplinks, a fifth of them the node's own
// points, a few daily callers and the rest calling rarely, now and then from other zones.
std::vector<Peer> makePeers(Random& random, int count) {
    std::vector<Peer> peers;
    int uplinks = count >= 8 ? 2 : 1;
    int points = count >= 5 ? count / 5 : 0;
    int daily = count >= 10 ? count / 10 : 0;
    for (int i = 0; i < count; ++i) {
        Peer p{};
        p.zone = OWN_ZONE;
        p.net = OWN_NET;
        p.domain = "fidonet";
        p.handshake = random.chance(92)   ? HANDSHAKE_EMSI
                      : random.chance(50) ? HANDSHAKE_WAZOO
                                          : HANDSHAKE_FTS1;
        static const uint8_t PROTOCOLS[] = {PROTOCOL_HYDRA, PROTOCOL_ZEDZAP, PROTOCOL_ZEDZAP,
                                            PROTOCOL_ZMODEM, PROTOCOL_DIRZAP};
        p.protocol = PROTOCOLS[random.below(5)];
        p.option = static_cast<uint8_t>(random.below(4));
        p.from = 0;
        p.until = 1;
        static const double MODEMS[] = {1400, 2700, 3100, 3300, 3300, 6000};
        p.cps = MODEMS[random.below(6)] * (0.8 + 0.3 * random.unit());
        if (i < uplinks) {
            p.kind = PeerKind::Uplink;
            p.net = i == 0 ? OWN_NET : static_cast<uint16_t>(5000 + random.below(100));
            p.node = static_cast<uint16_t>(i == 0 ? 52 : random.below(100));
            p.callsPerDay = 5 + random.below(4);
            p.outgoing = 0.75;
            p.cps = 6000 * (0.9 + 0.2 * random.unit());
            p.protocol = PROTOCOL_HYDRA;
        } else if (i < uplinks + points) {
            p.kind = PeerKind::Point;
            p.node = OWN_NODE;
            p.point = static_cast<uint16_t>(i - uplinks + 1);
            p.callsPerDay = 0.5 + 2 * random.unit();
            p.outgoing = 0.03;
            // A point that came later, or gave up before the end.
            if (random.chance(30)) p.from = 0.6 * random.unit();
            if (random.chance(20)) p.until = 0.5 + 0.5 * random.unit();
        } else if (i < uplinks + points + daily) {
            p.kind = PeerKind::Daily;
            p.node = nodeNumber(random);
            p.callsPerDay = 1 + random.unit();
            p.outgoing = 0.4;
        } else {
            p.kind = PeerKind::Rare;
            p.net = random.chance(55) ? OWN_NET : static_cast<uint16_t>(4500 + random.below(800));
            p.node = nodeNumber(random);
            // Once a week to once in four months.
            p.callsPerDay = 1.0 / (7.0 * std::pow(17.0, random.unit()));
            p.outgoing = 0.3;
            // Links abroad: two of the many, and now and then another.
            int rare = i - uplinks - points - daily;
            if ((count - uplinks - points - daily >= 6 && rare < 2) || random.chance(5)) {
                p.zone = rare % 2 == 0 ? 1 : 3;
                p.net = static_cast<uint16_t>((p.zone == 1 ? 100 : 600) + random.below(300));
            }
            if (random.chance(4)) p.point = static_cast<uint16_t>(1 + random.below(20));
            if (random.chance(25)) {
                double a = random.unit(), b = random.unit();
                p.from = std::min(a, b);
                p.until = std::max(a, b);
            }
        }
        if (random.chance(6)) p.domain = "fidonet.org";
        if (random.chance(3)) p.domain = "othernet";
        peers.push_back(p);
    }
    // A busy link that calls under two domains, as a system does that changed its setup.
    peers[static_cast<size_t>(std::min(uplinks + points, count - 1))].otherDomain = "fidonet.org";
    // No two links at one address.
    for (size_t i = 0; i < peers.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const Peer& a = peers[i];
            const Peer& b = peers[j];
            if (a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point) {
                peers[i].node = static_cast<uint16_t>(peers[i].node + 1000);
                j = static_cast<size_t>(-1);  // look again from the first
            }
        }
    }
    return peers;
}

// The peers' calls at each hour of the day, as running sums to draw a caller from.
struct CallerTable {
    std::array<std::vector<double>, 24> sums;
};

CallerTable makeCallerTable(const std::vector<Peer>& peers) {
    CallerTable table;
    for (int hour = 0; hour < 24; ++hour) {
        double sum = 0;
        for (const Peer& p : peers) {
            sum += p.callsPerDay * hourWeight(p.kind, hour);
            table.sums[static_cast<size_t>(hour)].push_back(sum);
        }
    }
    return table;
}

// A caller at this hour and this point of the log's life (0 to 1); links not active then
// are passed over, and an uplink takes the call when none is.
const Peer& drawCaller(Random& random, const std::vector<Peer>& peers, const CallerTable& table,
                       int hour, double life) {
    const std::vector<double>& sums = table.sums[static_cast<size_t>(hour)];
    for (int attempt = 0; attempt < 8; ++attempt) {
        double at = random.unit() * sums.back();
        size_t i =
            static_cast<size_t>(std::upper_bound(sums.begin(), sums.end(), at) - sums.begin());
        const Peer& p = peers[std::min(i, peers.size() - 1)];
        if (life >= p.from && life <= p.until) return p;
    }
    return peers[0];
}

// What moves in a session with a peer of this kind: an uplink brings the echomail and the
// files, a point sends its few letters and takes its share of the echomail, other callers
// mostly bring netmail.
struct Traffic {
    uint32_t zeroPercent;
    uint32_t largest;
};
const Traffic TRAFFIC[4][6] = {
    // netmail sent, received, echomail sent, received, files sent, received
    {{30, 20000}, {20, 40000}, {20, 400000}, {5, 3000000}, {90, 2000000}, {60, 20000000}},
    {{20, 40000}, {40, 8000}, {5, 1500000}, {50, 30000}, {80, 3000000}, {95, 500000}},
    {{30, 20000}, {30, 20000}, {40, 200000}, {40, 200000}, {85, 2000000}, {85, 2000000}},
    {{50, 8000}, {20, 20000}, {90, 50000}, {90, 50000}, {92, 1000000}, {90, 3000000}},
};

void putNodeSession(std::vector<uint8_t>& out, Random& random, uint32_t time, const Peer& peer) {
    uint8_t record[LOG_RECORD_SIZE] = {};
    storeLe32(record + FIELD_TIME, time);
    record[FIELD_TYPE] = random.unit() < peer.outgoing ? RECORD_OUTBOUND : RECORD_INBOUND;
    storeLe16(record + FIELD_ZONE, peer.zone);
    storeLe16(record + FIELD_NET, peer.net);
    storeLe16(record + FIELD_NODE, peer.node);
    storeLe16(record + FIELD_POINT, peer.point);
    record[FIELD_HANDSHAKE] = peer.handshake;
    record[FIELD_PROTOCOL] = peer.protocol;
    record[FIELD_PROTOCOL_OPTION] = peer.option;
    const Traffic* traffic = TRAFFIC[static_cast<int>(peer.kind)];
    uint64_t total = 0;
    for (size_t i = 0; i < 6; ++i) {
        uint32_t count = byteCount(random, traffic[i].zeroPercent, traffic[i].largest);
        storeLe32(record + FIELD_NETMAIL_SENT + 4 * i, count);
        total += count;
    }
    // The handshake, then the bytes at the line's speed, give or take.
    double seconds = 8 + random.below(25) +
                     static_cast<double>(total) / (peer.cps * (0.85 + 0.3 * random.unit()));
    uint32_t duration = static_cast<uint32_t>(seconds);
    if (random.chance(1) && random.chance(40))
        duration = DURATION_UNKNOWN_LIMIT + random.below(9999);
    storeLe32(record + FIELD_DURATION, duration);
    const char* domain =
        peer.otherDomain != nullptr && random.chance(30) ? peer.otherDomain : peer.domain;
    std::memcpy(record + FIELD_DOMAIN, domain, std::strlen(domain));
    out.insert(out.end(), record, record + LOG_RECORD_SIZE);
}

// The other records of a node: calls out that found no one or a busy line, calls answered
// that were no mail session, callers to the BBS, the terminal, an external program; now and
// then an empty session or an error, and rarely a record this viewer doesn't know.
void putNodeOther(std::vector<uint8_t>& out, Random& random, uint32_t time) {
    uint8_t record[RECORD_HEADER_SIZE + DURATION_BODY_SIZE] = {};
    storeLe32(record + FIELD_TIME, time);
    uint32_t pick = random.below(1000);
    uint8_t type;
    uint32_t duration = 0;
    if (pick < 460) {
        type = RECORD_DIAL;
        duration = 20 + random.below(40);
    } else if (pick < 800) {
        type = RECORD_ANSWER;
        duration = random.below(15);
    } else if (pick < 880) {
        type = RECORD_BBS;
        duration = 120 + random.below(1800);
    } else if (pick < 920) {
        type = RECORD_TERMINAL;
        duration = 60 + random.below(1200);
    } else if (pick < 960) {
        type = RECORD_EXTERNAL;
        duration = 5 + random.below(300);
    } else if (pick < 990) {
        type = RECORD_EMPTY;
    } else if (pick < 997) {
        type = RECORD_ERROR;
    } else {
        type = static_cast<uint8_t>(8 + random.below(246));  // unknown, header only
    }
    if (type <= RECORD_EXTERNAL && random.chance(1)) duration = DURATION_UNKNOWN_LIMIT;
    record[FIELD_TYPE] = type;
    size_t body = recordBodySize(type);
    if (body == DURATION_BODY_SIZE) storeLe32(record + RECORD_HEADER_SIZE, duration);
    out.insert(out.end(), record, record + RECORD_HEADER_SIZE + body);
}

void putVersion(std::vector<uint8_t>& out, uint32_t time, uint8_t version) {
    uint8_t record[RECORD_HEADER_SIZE + VERSION_BODY_SIZE] = {};
    storeLe32(record + FIELD_TIME, time);
    record[FIELD_TYPE] = RECORD_VERSION;
    record[RECORD_HEADER_SIZE] = version;
    out.insert(out.end(), record, record + sizeof record);
}

// Calls come at random, the more often the busier the hour: an exponential wait measured in
// the line's own time, which runs faster in busy hours, so that the log spans its life
// whatever the hours it crosses.
double nextCallTime(Random& random, double time, double meanGap, double meanWeight) {
    double wait = random.exponential(meanGap);
    for (;;) {
        int hour = static_cast<int>(static_cast<uint64_t>(time) / 3600 % 24);
        double rate = lineWeight(hour) / meanWeight;
        double hourLeft = 3600 - std::fmod(time, 3600);
        if (wait <= hourLeft * rate) return time + wait / rate;
        wait -= hourLeft * rate;
        time += hourLeft;
    }
}

// ---- writing ------------------------------------------------------------------------

struct Options {
    unsigned long long count = 0;
    double share = 0;
    unsigned long long seed = 0;
    const char* path = nullptr;
    int peers = DEFAULT_PEERS;
    bool startGiven = false;
    uint32_t start = START_TIME;
};

// Writes the records in blocks; false when a write failed.
struct Writer {
    FILE* file;
    std::vector<uint8_t> chunk;
    bool failed = false;
    void flushIfFull() {
        if (chunk.size() >= (1 << 20) - LOG_RECORD_SIZE) flush();
    }
    void flush() {
        if (!failed && !chunk.empty()) {
            failed = std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size();
        }
        chunk.clear();
    }
};

// Exactly round(COUNT * SHARE) sessions, spread at random over the records.
struct SessionDraw {
    unsigned long long left;
    bool next(Random& random, unsigned long long recordsLeft) {
        if (left == 0 || random.next() % recordsLeft >= left) return false;
        --left;
        return true;
    }
};

// Sessions with addresses drawn at random, over months of log at the demo's size; a long
// log is a busier node, not a longer time.
void writeRandomLog(const Options& o, Random& random, Writer& out) {
    SessionDraw sessions{
        static_cast<unsigned long long>(std::llround(static_cast<double>(o.count) * o.share))};
    double meanGap = 2400.0;
    if (o.count > 0 && meanGap * static_cast<double>(o.count) > TIME_SPAN_LIMIT) {
        meanGap = TIME_SPAN_LIMIT / static_cast<double>(o.count);
    }
    uint32_t gapBound =
        static_cast<uint32_t>(2 * meanGap) < 2 ? 2 : static_cast<uint32_t>(2 * meanGap);
    uint32_t time = START_TIME + random.below(86400 * 365);
    if (o.startGiven) time = o.start;
    for (unsigned long long i = 0; i < o.count && !out.failed; ++i) {
        if (sessions.next(random, o.count - i)) {
            putSession(out.chunk, random, time);
        } else {
            putOther(out.chunk, random, time);
        }
        time += 1 + random.below(gapBound);
        out.flushIfFull();
    }
}

// A node's life: its links calling as their kind does, the line busy at night.
void writeNodeLog(const Options& o, Random& random, Writer& out) {
    const std::vector<Peer> peers = makePeers(random, o.peers);
    const CallerTable callers = makeCallerTable(peers);
    SessionDraw sessions{
        static_cast<unsigned long long>(std::llround(static_cast<double>(o.count) * o.share))};
    const double meanGap = o.count == 0 ? 1 : LIFE_SECONDS / static_cast<double>(o.count);
    const double meanWeight = meanLineWeight();
    double time = o.start + random.below(3600);
    uint8_t version = static_cast<uint8_t>(1 + random.below(3));
    // The mailer is brought up to date twice in its life.
    const double upgrades[] = {0.35, 0.7};
    size_t upgraded = 0;
    for (unsigned long long i = 0; i < o.count && !out.failed; ++i) {
        uint32_t now = static_cast<uint32_t>(time);
        int hour = static_cast<int>(now / 3600 % 24);
        double life = (time - o.start) / LIFE_SECONDS;
        if (i == 0 && o.count > sessions.left) {
            putVersion(out.chunk, now, version);  // the mailer's first words
        } else if (sessions.next(random, o.count - i)) {
            putNodeSession(out.chunk, random, now,
                           drawCaller(random, peers, callers, hour, std::min(life, 1.0)));
        } else if (upgraded < std::size(upgrades) && life >= upgrades[upgraded]) {
            putVersion(out.chunk, now, ++version);
            ++upgraded;
        } else {
            putNodeOther(out.chunk, random, now);
        }
        time = nextCallTime(random, time, meanGap, meanWeight);
        out.flushIfFull();
    }
}

bool parseOptions(int argc, char** argv, Options& o) {
    const char* positional[4];
    int given = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        bool peers = std::strncmp(arg, "--peers", 7) == 0 && (arg[7] == '\0' || arg[7] == '=');
        bool start = std::strncmp(arg, "--start", 7) == 0 && (arg[7] == '\0' || arg[7] == '=');
        if (peers || start) {
            if (arg[7] == '=') {
                value = arg + 8;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                std::fprintf(stderr, "mklog: %s needs a value\n", arg);
                return false;
            }
            unsigned long long count = 0;
            if (peers && (!parseCount(value, count) || count > 10000)) {
                std::fprintf(stderr, "mklog: --peers must be a whole number up to 10000: %s\n",
                             value);
                return false;
            }
            if (peers) o.peers = static_cast<int>(count);
            if (start && !parseDate(value, o.start)) {
                std::fprintf(stderr, "mklog: --start must be a date YYYY-MM-DD, 1970 to %d: %s\n",
                             LAST_START_YEAR, value);
                return false;
            }
            if (start) o.startGiven = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "mklog: unknown option %s\n", arg);
            return false;
        } else if (given < 4) {
            positional[given++] = arg;
        } else {
            given = 5;
        }
    }
    if (given != 4) {
        std::fprintf(stderr,
                     "usage: mklog COUNT SHARE SEED PATH [--peers N] [--start YYYY-MM-DD]\n");
        return false;
    }
    if (!parseCount(positional[0], o.count) || o.count > 100000000ull) {
        std::fprintf(stderr, "mklog: COUNT must be a whole number up to 100000000: %s\n",
                     positional[0]);
        return false;
    }
    if (!parseShare(positional[1], o.share)) {
        std::fprintf(stderr, "mklog: SHARE must be a number from 0 to 1: %s\n", positional[1]);
        return false;
    }
    if (!parseCount(positional[2], o.seed)) {
        std::fprintf(stderr, "mklog: SEED must be a whole number: %s\n", positional[2]);
        return false;
    }
    o.path = positional[3];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    FILE* file = std::fopen(options.path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "mklog: can't write %s: %s\n", options.path, std::strerror(errno));
        return 1;
    }
    Random random{options.seed};
    Writer out{file, {}};
    out.chunk.reserve(1 << 20);
    if (options.peers == 0) {
        writeRandomLog(options, random, out);
    } else {
        writeNodeLog(options, random, out);
    }
    out.flush();
    bool failed = out.failed;
    if (std::fclose(file) != 0) failed = true;
    if (failed) {
        std::fprintf(stderr, "mklog: writing %s failed\n", options.path);
        return 1;
    }
    return 0;
}
