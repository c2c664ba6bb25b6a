// Traffic sums of one address or of the whole log, summed straight from the log's bytes in
// chunks on the workers, with the whole log's distinct addresses counted meanwhile.
#include "log/aggregate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "log/logsource.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/sessionsums.h"
#include "log/workers.h"

namespace {

// Index entries per chunk of the log: a few hundred kilobytes of it, so that the chunks
// share out evenly among the workers, whose count of the addresses waits for the last one.
constexpr int CHUNK_ENTRIES = 8192;
// Log bytes read at once: few enough to stay in the core's cache beside the blocks filled.
constexpr size_t BLOCK_BYTES = 64 * 1024;
static_assert(BLOCK_BYTES <= WORKER_SCRATCH_LIMIT);

char lowerAscii(uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// The domains of two sessions, up to their first NUL, the case of A to Z aside.
bool sameDomain(const uint8_t* record, const uint8_t* other) {
    for (size_t i = 0; i < DOMAIN_SIZE; ++i) {
        uint8_t a = record[FIELD_DOMAIN + i];
        uint8_t b = other[FIELD_DOMAIN + i];
        if (lowerAscii(a) != lowerAscii(b)) return false;
        if (a == 0) return true;
    }
    return true;
}

// A session of the summary's subject: its address, and for a node the domain noted.
[[gnu::always_inline]] inline bool ofSubject(TrafficSummary& summary, const uint8_t* record) {
    if (summary.wholeLog) return true;
    if (std::memcmp(record + FIELD_ZONE, summary.subject.bytes + FIELD_ZONE, 8) != 0) {
        return false;
    }
    if (!summary.severalDomains && !sameDomain(record, summary.subject.bytes)) {
        summary.severalDomains = true;
    }
    return true;
}

// 1 for the session types, 0 for the others.
constexpr auto SESSION_FLAGS = [] {
    std::array<uint8_t, 256> flags{};
    flags[RECORD_INBOUND] = 1;
    flags[RECORD_OUTBOUND] = 1;
    return flags;
}();

// Sessions looked for at once: their places in the bytes, on the summing thread's stack.
constexpr size_t SESSIONS_AT_ONCE = 4096;

// sumRecords for a filtered log: only the records filter lets through count.
template <typename Gather>
size_t sumFilteredRecords(TrafficSummary& summary, const uint8_t* bytes, size_t size, Gather gather,
                          const LogFilter& filter) {
    SessionSums sums = startSums(summary);
    size_t at = 0;
    while (size - at >= RECORD_HEADER_SIZE) {
        const uint8_t* record = bytes + at;
        const uint8_t type = record[FIELD_TYPE];
        const size_t length = RECORD_LENGTHS[type];
        if (size - at < length) break;
        at += length;
        if (!filterHolds(filter, record)) continue;
        if (!isSessionType(type)) {
            ++summary.otherRecords[type];
        } else if (ofSubject(summary, record)) {
            addSession(sums, record);
            gather(record);
        }
    }
    addSums(summary, sums);
    return at;
}

// addLogBytes, with gather(record) called for each session summed. The records are walked
// first without a branch on their types, which come in no order a branch could guess: the
// other records counted, the sessions' places kept; then the sessions are summed.
template <typename Gather>
size_t sumRecords(TrafficSummary& summary, const uint8_t* bytes, size_t size, Gather gather) {
    // The address as it lies in the record, compared as 8 bytes.
    const uint8_t* subjectAddress = summary.subject.bytes + FIELD_ZONE;
    uint32_t places[SESSIONS_AT_ONCE];
    size_t at = 0;
    for (;;) {
        size_t found = 0;
        // A record that begins a session's length before the end is whole; the last few
        // are looked at one by one.
        const size_t wholeBefore = size >= LOG_RECORD_SIZE ? size - LOG_RECORD_SIZE + 1 : 0;
        const size_t placesEnd = at + (SESSIONS_AT_ONCE - 1) * RECORD_HEADER_SIZE;
        const size_t fastEnd = std::min(wholeBefore, placesEnd);  // no more places than room
        size_t start = at;
        while (at < fastEnd) {
            const uint8_t type = bytes[at + FIELD_TYPE];
            const uint32_t session = SESSION_FLAGS[type];
            summary.otherRecords[type] += 1 - session;
            places[found] = static_cast<uint32_t>(at - start);
            found += session;
            at += RECORD_LENGTHS[type];
        }
        bool ended = false;
        if (at >= wholeBefore) {
            while (size - at >= RECORD_HEADER_SIZE && found < SESSIONS_AT_ONCE) {
                const uint8_t type = bytes[at + FIELD_TYPE];
                const size_t length = RECORD_LENGTHS[type];
                if (size - at < length) break;
                const uint32_t session = SESSION_FLAGS[type];
                summary.otherRecords[type] += 1 - session;
                places[found] = static_cast<uint32_t>(at - start);
                found += session;
                at += length;
            }
            ended = found < SESSIONS_AT_ONCE;
        }
        SessionSums sums = startSums(summary);
        if (summary.wholeLog) {
            for (size_t k = 0; k < found; ++k) {
                const uint8_t* record = bytes + start + places[k];
                addSession(sums, record);
                gather(record);
            }
        } else {
            for (size_t k = 0; k < found; ++k) {
                const uint8_t* record = bytes + start + places[k];
                if (std::memcmp(record + FIELD_ZONE, subjectAddress, 8) != 0) continue;
                if (!summary.severalDomains && !sameDomain(record, summary.subject.bytes)) {
                    summary.severalDomains = true;
                }
                addSession(sums, record);
                gather(record);
            }
        }
        addSums(summary, sums);
        if (ended) return at;
    }
}

// A worker's scratch while it sums: the log's block, then its recent hashes. While it counts,
// the scratch is its table.
constexpr size_t SUMMING_SCRATCH =
    std::max(BLOCK_BYTES + ADDRESS_RECENT_BYTES, ADDRESS_TABLE_BYTES);
static_assert(SUMMING_SCRATCH <= WORKER_SCRATCH_LIMIT && BLOCK_BYTES % alignof(uint64_t) == 0);

// One summing of a log on the workers: chunks 0 to logChunks - 1 sum a chunk of the log
// each; for a whole log, the chunks after count a range of buckets each, once every chunk of
// the log is summed.
struct LogSumming {
    const OpenLog* const* logs;  // summed one after the other, chunks numbered through them
    int logCount;
    std::array<int, MAX_SUMMED_LOGS + 1> firstChunks{};  // of each log, and of none behind
    int logChunks;
    TrafficSummary* sums = nullptr;  // one per worker, each started as the result, mapped
    size_t workers = 0;
    AddressCount addresses;  // a whole log's
    bool counting = false;
    size_t bucketsPerChunk = ADDRESS_BUCKETS;
    std::atomic<int> chunksSummed{0};
    LogSumming(const OpenLog* const* summed, int count, int chunks)
        : logs(summed), logCount(count), logChunks(chunks) {}
    LogSumming(const LogSumming&) = delete;
    LogSumming& operator=(const LogSumming&) = delete;
    ~LogSumming() { unmapBlock(sums, workers * sizeof(TrafficSummary)); }
};

// Chunk k runs from index entry k * CHUNK_ENTRIES (the start of the file for the first) to
// the next chunk's first entry; the last one to the end of the file.
void sumChunk(LogSumming& summing, size_t worker, int chunk, uint8_t* block,
              const std::atomic<bool>& stop) {
    int which = 0;
    while (chunk >= summing.firstChunks[static_cast<size_t>(which) + 1]) ++which;
    chunk -= summing.firstChunks[static_cast<size_t>(which)];
    const OpenLog& log = *summing.logs[which];
    TrafficSummary& summary = summing.sums[worker];
    AddressGatherer* gatherer = summing.counting ? &summing.addresses.gatherers[worker] : nullptr;
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    const int64_t first = int64_t{chunk} * CHUNK_ENTRIES;
    const int64_t next = first + CHUNK_ENTRIES;
    uint64_t offset = chunk == 0 ? 0 : log.recordIndex[first];
    const uint64_t end = next < log.recordCount ? log.recordIndex[next] : ~uint64_t{0};
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    // A gatherer without memory stores nothing more: the count, and so the summary, is lost.
    while (offset < end && !stop.load(std::memory_order_relaxed) &&
           (gatherer == nullptr || !gatherer->lost)) {
        size_t want = BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        size_t got = readLogBytes(log, offset, block + kept, want);
        offset += got;
        size_t size = kept + got;
        auto gather = [&](const uint8_t* record) {
            if (gatherer != nullptr) gatherAddress(*gatherer, summing.addresses.pool, record);
        };
        size_t used = filter != nullptr ? sumFilteredRecords(summary, block, size, gather, *filter)
                      : gatherer == nullptr ? addLogBytes(summary, block, size)
                                            : sumRecords(summary, block, size, gather);
        kept = size - used;
        std::memmove(block, block + used, kept);
        if (got < want) break;  // the end of the log; a record cut there is not counted
    }
}

void sumOrCountChunk(void* context, int worker, int chunk, uint8_t* block,
                     const std::atomic<bool>& stop) {
    auto& summing = *static_cast<LogSumming*>(context);
    const auto self = static_cast<size_t>(worker);
    if (chunk < summing.logChunks) {
        if (summing.counting && summing.addresses.gatherers[self].recent == nullptr) {
            prepareGatherer(summing.addresses.gatherers[self], block + BLOCK_BYTES);
        }
        sumChunk(summing, self, chunk, block, stop);
        summing.chunksSummed.fetch_add(1, std::memory_order_release);
        return;
    }
    // Every chunk of the log has been taken; the last ones may still be summed.
    while (summing.chunksSummed.load(std::memory_order_acquire) < summing.logChunks) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
    }
    const size_t first = static_cast<size_t>(chunk - summing.logChunks) * summing.bucketsPerChunk;
    const size_t end = std::min(ADDRESS_BUCKETS, first + summing.bucketsPerChunk);
    for (size_t bucket = first; bucket < end; ++bucket) {
        if (!countBucket(summing.addresses, self, block, bucket, stop)) return;
    }
}

}  // namespace

TrafficSummary startNodeSummary(const LogRecord& session) {
    TrafficSummary s = startLogSummary();
    s.wholeLog = false;
    s.subject = session;
    return s;
}

TrafficSummary startLogSummary() {
    TrafficSummary s{};
    s.wholeLog = true;
    // Any session's time comes before and after these.
    s.firstTime = ~uint32_t{0};
    s.lastTime = 0;
    return s;
}

size_t addLogBytes(TrafficSummary& summary, const uint8_t* bytes, size_t size) {
    return sumRecords(summary, bytes, size, [](const uint8_t*) {});
}

void mergeTrafficSummary(TrafficSummary& into, const TrafficSummary& from) {
    addSums(into, from);
    into.severalDomains = into.severalDomains || from.severalDomains;
    for (size_t i = 0; i < into.otherRecords.size(); ++i) {
        into.otherRecords[i] += from.otherRecords[i];
    }
}

bool summarySpeed(const TrafficSummary& summary, uint64_t& cps) {
    if (summarySessions(summary) == summary.unknownDurations) return false;
    uint64_t divisor = summary.knownSeconds == 0 ? 1 : summary.knownSeconds;
    cps = (summary.knownBytes + divisor / 2) / divisor;
    return true;
}

WorkEnd sumLog(const OpenLog& log, TrafficSummary& summary, const ScanControl& control) {
    const OpenLog* const logs[] = {&log};
    return sumLogs(logs, 1, summary, control);
}

WorkEnd sumLogs(const OpenLog* const* logs, int count, TrafficSummary& summary,
                const ScanControl& control) {
    if (count > MAX_SUMMED_LOGS) count = MAX_SUMMED_LOGS;
    std::array<int, MAX_SUMMED_LOGS + 1> firstChunks{};
    // Where the hashes of the sessions could reach: each log's last index entry, or, where
    // its list holds no entry (an empty list, an index that found no memory), its end.
    uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const OpenLog& log = *logs[i];
        const int entries = log.recordIndex == nullptr ? 0 : log.recordCount;
        const int chunks =
            entries <= CHUNK_ENTRIES ? 1 : (entries + CHUNK_ENTRIES - 1) / CHUNK_ENTRIES;
        firstChunks[static_cast<size_t>(i) + 1] = firstChunks[static_cast<size_t>(i)] + chunks;
        bytes += entries > 0 ? log.recordIndex[entries - 1] : logByteCount(log);
    }
    const int logChunks = firstChunks[static_cast<size_t>(count)];
    LogSumming summing(logs, count, logChunks);
    summing.firstChunks = firstChunks;
    // Four chunks of buckets for each of the log, up to one bucket each: short ones, which
    // share out evenly, yet no more workers for a short log.
    const int countChunks = std::min(4 * logChunks, static_cast<int>(ADDRESS_BUCKETS));
    summing.bucketsPerChunk = ADDRESS_BUCKETS / static_cast<size_t>(countChunks);
    const int withCount =
        logChunks +
        static_cast<int>((ADDRESS_BUCKETS + summing.bucketsPerChunk - 1) / summing.bucketsPerChunk);
    const auto workers =
        static_cast<size_t>(workerCountFor(summary.wholeLog ? withCount : logChunks));
    // Each worker sums into a summary of its own, started like this one.
    const TrafficSummary started =
        summary.wholeLog ? startLogSummary() : startNodeSummary(summary.subject);
    summing.sums = static_cast<TrafficSummary*>(mapBlock(workers * sizeof(TrafficSummary)));
    if (summing.sums == nullptr) return WorkEnd::NoMemory;
    summing.workers = workers;
    std::fill_n(summing.sums, workers, started);
    summing.counting = summary.wholeLog;
    if (summing.counting && !startAddressCount(summing.addresses, workers, bytes)) {
        return WorkEnd::NoMemory;
    }
    const ChunkWork work = summing.counting
                               ? ChunkWork{withCount, SUMMING_SCRATCH, sumOrCountChunk, &summing}
                               : ChunkWork{logChunks, BLOCK_BYTES, sumOrCountChunk, &summing};
    if (!runChunks(work, control)) return WorkEnd::Stopped;
    if (summing.counting && addressCountLost(summing.addresses)) return WorkEnd::NoMemory;
    for (size_t w = 0; w < workers; ++w) mergeTrafficSummary(summary, summing.sums[w]);
    if (summary.wholeLog) summary.addresses = countedAddresses(summing.addresses);
    return WorkEnd::Done;
}
