// The binary log format: record types, body lengths, and LogRecord, the 61-byte
// in-memory form of every record with little-endian field accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t RECORD_HEADER_SIZE = 5;
constexpr size_t SESSION_BODY_SIZE = 56;
constexpr size_t LOG_RECORD_SIZE = RECORD_HEADER_SIZE + SESSION_BODY_SIZE;  // 61
constexpr size_t DURATION_BODY_SIZE = 4;                                    // types 0 to 4
constexpr size_t VERSION_BODY_SIZE = 1;                                     // type 254
constexpr size_t DOMAIN_SIZE = 17;                   // not NUL-terminated when all 17 are used
constexpr uint32_t DURATION_UNKNOWN_LIMIT = 360000;  // 100 hours and more: unknown

// Record type codes; 8 to 253 are unknown, header-only records.
constexpr uint8_t RECORD_ANSWER = 0;
constexpr uint8_t RECORD_DIAL = 1;
constexpr uint8_t RECORD_TERMINAL = 2;
constexpr uint8_t RECORD_BBS = 3;
constexpr uint8_t RECORD_EXTERNAL = 4;
constexpr uint8_t RECORD_INBOUND = 5;   // session
constexpr uint8_t RECORD_OUTBOUND = 6;  // session
constexpr uint8_t RECORD_EMPTY = 7;
constexpr uint8_t RECORD_VERSION = 254;
constexpr uint8_t RECORD_ERROR = 255;

// Field offsets inside a LogRecord (the session layout).
constexpr size_t FIELD_TIME = 0;
constexpr size_t FIELD_TYPE = 4;
constexpr size_t FIELD_ZONE = 5;
constexpr size_t FIELD_NET = 7;
constexpr size_t FIELD_NODE = 9;
constexpr size_t FIELD_POINT = 11;
constexpr size_t FIELD_HANDSHAKE = 13;
constexpr size_t FIELD_PROTOCOL = 14;
constexpr size_t FIELD_PROTOCOL_OPTION = 15;
constexpr size_t FIELD_DURATION = 16;
constexpr size_t FIELD_NETMAIL_SENT = 20;
constexpr size_t FIELD_NETMAIL_RECEIVED = 24;
constexpr size_t FIELD_ECHOMAIL_SENT = 28;
constexpr size_t FIELD_ECHOMAIL_RECEIVED = 32;
constexpr size_t FIELD_FILES_SENT = 36;
constexpr size_t FIELD_FILES_RECEIVED = 40;
constexpr size_t FIELD_DOMAIN = 44;

// Handshake and protocol codes of a session.
constexpr uint8_t HANDSHAKE_FTS1 = 0;
constexpr uint8_t HANDSHAKE_WAZOO = 1;
constexpr uint8_t HANDSHAKE_EMSI = 2;
constexpr uint8_t PROTOCOL_ZMODEM = 0;
constexpr uint8_t PROTOCOL_ZEDZAP = 1;
constexpr uint8_t PROTOCOL_DIRZAP = 2;
constexpr uint8_t PROTOCOL_HYDRA = 3;

// Raw bytes; fields are unaligned, so they are only read through the accessors below.
struct LogRecord {
    uint8_t bytes[LOG_RECORD_SIZE];
};
static_assert(sizeof(LogRecord) == LOG_RECORD_SIZE);

constexpr uint16_t loadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t loadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void storeLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint32_t recordTime(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_TIME);
}
constexpr uint8_t recordType(const LogRecord& r) {
    return r.bytes[FIELD_TYPE];
}
constexpr uint16_t recordZone(const LogRecord& r) {
    return loadLe16(r.bytes + FIELD_ZONE);
}
constexpr uint16_t recordNet(const LogRecord& r) {
    return loadLe16(r.bytes + FIELD_NET);
}
constexpr uint16_t recordNode(const LogRecord& r) {
    return loadLe16(r.bytes + FIELD_NODE);
}
constexpr uint16_t recordPoint(const LogRecord& r) {
    return loadLe16(r.bytes + FIELD_POINT);
}
constexpr uint8_t recordHandshake(const LogRecord& r) {
    return r.bytes[FIELD_HANDSHAKE];
}
constexpr uint8_t recordProtocol(const LogRecord& r) {
    return r.bytes[FIELD_PROTOCOL];
}
constexpr uint8_t recordProtocolOption(const LogRecord& r) {
    return r.bytes[FIELD_PROTOCOL_OPTION];
}
constexpr uint32_t recordDuration(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_DURATION);
}
constexpr uint32_t recordNetmailSent(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_NETMAIL_SENT);
}
constexpr uint32_t recordNetmailReceived(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_NETMAIL_RECEIVED);
}
constexpr uint32_t recordEchomailSent(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_ECHOMAIL_SENT);
}
constexpr uint32_t recordEchomailReceived(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_ECHOMAIL_RECEIVED);
}
constexpr uint32_t recordFilesSent(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_FILES_SENT);
}
constexpr uint32_t recordFilesReceived(const LogRecord& r) {
    return loadLe32(r.bytes + FIELD_FILES_RECEIVED);
}
// DOMAIN_SIZE bytes; use recordDomainLength, never strlen, to find its end.
inline const char* recordDomain(const LogRecord& r) {
    return reinterpret_cast<const char*>(r.bytes + FIELD_DOMAIN);
}
constexpr size_t recordDomainLength(const LogRecord& r) {
    size_t n = 0;
    while (n < DOMAIN_SIZE && r.bytes[FIELD_DOMAIN + n] != 0) ++n;
    return n;
}

constexpr bool isSessionType(uint8_t type) {
    return type == RECORD_INBOUND || type == RECORD_OUTBOUND;
}
// Bytes that follow the header in the file, decided by the type alone.
constexpr size_t recordBodySize(uint8_t type) {
    if (type <= RECORD_EXTERNAL) return DURATION_BODY_SIZE;
    if (isSessionType(type)) return SESSION_BODY_SIZE;
    if (type == RECORD_VERSION) return VERSION_BODY_SIZE;
    return 0;
}
// Where the body lands in a LogRecord: the session body behind the header, the other
// bodies in the duration field.
constexpr size_t recordBodyField(uint8_t type) {
    return isSessionType(type) ? RECORD_HEADER_SIZE : FIELD_DURATION;
}

// Whole record length in the file, by type: one lookup in the scans that walk a log.
inline constexpr std::array<uint8_t, 256> RECORD_LENGTHS = [] {
    std::array<uint8_t, 256> lengths{};
    for (int type = 0; type < 256; ++type) {
        lengths[type] =
            static_cast<uint8_t>(RECORD_HEADER_SIZE + recordBodySize(static_cast<uint8_t>(type)));
    }
    return lengths;
}();

// Decodes the record in bytes (length of them, complete, as RECORD_LENGTHS gives for its
// type) into record: a session's bytes are the record; the other bodies land in the
// duration field and the rest stays zero.
inline void decodeRecord(const uint8_t* bytes, size_t length, LogRecord& record) {
    if (length == LOG_RECORD_SIZE) {
        std::memcpy(record.bytes, bytes, LOG_RECORD_SIZE);
        return;
    }
    std::memset(record.bytes, 0, LOG_RECORD_SIZE);
    std::memcpy(record.bytes, bytes, RECORD_HEADER_SIZE);
    uint8_t type = bytes[FIELD_TYPE];
    std::memcpy(record.bytes + recordBodyField(type), bytes + RECORD_HEADER_SIZE,
                length - RECORD_HEADER_SIZE);
}
