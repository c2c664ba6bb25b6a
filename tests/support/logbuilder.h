// Small logs built byte by byte for the log reader, index and cache tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/logformat.h"

struct SessionFields {
    uint8_t type = RECORD_OUTBOUND;
    uint16_t zone = 2, net = 5020, node = 1, point = 0;
    uint8_t handshake = HANDSHAKE_EMSI, protocol = PROTOCOL_HYDRA, protocolOption = 0;
    uint32_t duration = 0;
    uint32_t counts[6] = {};  // netmail sent/received, echomail sent/received, files ...
    const char* domain = "fidonet";
};

// Appends records and remembers where each one starts.
struct LogBuilder {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;

    LogBuilder& header(uint32_t time, uint8_t type) {
        offsets.push_back(static_cast<uint32_t>(bytes.size()));
        uint8_t h[RECORD_HEADER_SIZE];
        storeLe32(h, time);
        h[4] = type;
        bytes.insert(bytes.end(), h, h + RECORD_HEADER_SIZE);
        return *this;
    }
    LogBuilder& session(uint32_t time, const SessionFields& f = {}) {
        header(time, f.type);
        uint8_t b[LOG_RECORD_SIZE] = {};
        storeLe16(b + FIELD_ZONE, f.zone);
        storeLe16(b + FIELD_NET, f.net);
        storeLe16(b + FIELD_NODE, f.node);
        storeLe16(b + FIELD_POINT, f.point);
        b[FIELD_HANDSHAKE] = f.handshake;
        b[FIELD_PROTOCOL] = f.protocol;
        b[FIELD_PROTOCOL_OPTION] = f.protocolOption;
        storeLe32(b + FIELD_DURATION, f.duration);
        for (int i = 0; i < 6; ++i) storeLe32(b + FIELD_NETMAIL_SENT + 4 * i, f.counts[i]);
        std::memcpy(b + FIELD_DOMAIN, f.domain, std::min(std::strlen(f.domain), DOMAIN_SIZE));
        bytes.insert(bytes.end(), b + RECORD_HEADER_SIZE, b + LOG_RECORD_SIZE);
        return *this;
    }
    // Types 0 to 4: a 4-byte duration; 254: a version byte; others: header only.
    LogBuilder& other(uint32_t time, uint8_t type, uint32_t value = 0) {
        header(time, type);
        size_t body = recordBodySize(type);
        uint8_t b[4];
        storeLe32(b, value);
        bytes.insert(bytes.end(), b, b + body);
        return *this;
    }
    LogBuilder& raw(std::initializer_list<uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return *this;
    }
};

// A session at time as it lies in a LogRecord: what a node summary is started from, what
// the details window shows.
inline LogRecord sessionRecord(const SessionFields& f, uint32_t time = 899510400) {
    LogBuilder b;
    b.session(time, f);
    LogRecord r{};
    std::memcpy(r.bytes, b.bytes.data(), LOG_RECORD_SIZE);
    return r;
}

// The fields of a session as change leaves them.
template <typename Change>
SessionFields fields(Change change) {
    SessionFields f;
    change(f);
    return f;
}

// A temporary file that is removed with the object.
struct TempLog {
    std::string path;
    explicit TempLog(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/vlgview-test-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
    }
    ~TempLog() { unlink(path.c_str()); }
    FILE* open() const { return std::fopen(path.c_str(), "rb"); }
};
