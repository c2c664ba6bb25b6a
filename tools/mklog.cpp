// mklog: writes a sample log of COUNT records, SHARE of them sessions, reproducible from
// SEED, for the demo, the tests and the benchmarks.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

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

bool parseCount(const char* text, unsigned long long& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

bool parseShare(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0.0 && value <= 1.0;
}

uint32_t byteCount(Random& random, uint32_t zeroPercent, uint32_t largest) {
    if (random.chance(zeroPercent)) return 0;
    // Spread over the orders of magnitude: many small transfers, few big ones.
    double scale = std::pow(static_cast<double>(largest), random.unit());
    return static_cast<uint32_t>(scale);
}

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
    if (random.chance(1)) point = static_cast<uint16_t>(1 + random.below(65535));
    storeLe16(record + FIELD_POINT, point);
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
    out.insert(out.end(), record, record + RECORD_HEADER_SIZE + body);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long count = 0;
    unsigned long long seed = 0;
    double share = 0;
    if (argc != 5) {
        std::fprintf(stderr, "usage: mklog COUNT SHARE SEED PATH\n");
        return 2;
    }
    if (!parseCount(argv[1], count) || count > 100000000ull) {
        std::fprintf(stderr, "mklog: COUNT must be a whole number up to 100000000: %s\n", argv[1]);
        return 2;
    }
    if (!parseShare(argv[2], share)) {
        std::fprintf(stderr, "mklog: SHARE must be a number from 0 to 1: %s\n", argv[2]);
        return 2;
    }
    if (!parseCount(argv[3], seed)) {
        std::fprintf(stderr, "mklog: SEED must be a whole number: %s\n", argv[3]);
        return 2;
    }
    FILE* file = std::fopen(argv[4], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "mklog: can't write %s: %s\n", argv[4], std::strerror(errno));
        return 1;
    }

    Random random{seed};
    // Exactly round(COUNT * SHARE) sessions, spread at random.
    unsigned long long sessionsLeft = std::llround(static_cast<double>(count) * share);
    // Months of log at the demo's size; a long log is a busier node, not a longer time.
    double meanGap = 2400.0;
    if (count > 0 && meanGap * static_cast<double>(count) > TIME_SPAN_LIMIT) {
        meanGap = TIME_SPAN_LIMIT / static_cast<double>(count);
    }
    uint32_t gapBound =
        static_cast<uint32_t>(2 * meanGap) < 2 ? 2 : static_cast<uint32_t>(2 * meanGap);
    uint32_t time = START_TIME + random.below(86400 * 365);

    std::vector<uint8_t> chunk;
    chunk.reserve(1 << 20);
    bool failed = false;
    for (unsigned long long i = 0; i < count && !failed; ++i) {
        unsigned long long left = count - i;
        if (sessionsLeft > 0 && random.next() % left < sessionsLeft) {
            putSession(chunk, random, time);
            --sessionsLeft;
        } else {
            putOther(chunk, random, time);
        }
        time += 1 + random.below(gapBound);
        if (chunk.size() >= (1 << 20) - LOG_RECORD_SIZE) {
            failed = std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size();
            chunk.clear();
        }
    }
    if (!failed) failed = std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size();
    if (std::fclose(file) != 0) failed = true;
    if (failed) {
        std::fprintf(stderr, "mklog: writing %s failed\n", argv[4]);
        return 1;
    }
    return 0;
}
