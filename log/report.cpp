// The report's text from three passes over the log (or several logs as one): the totals (the
// summary's sums), the chart's slots (period, days, busy hours) and the links with the most
// bytes, gathered per address on the workers in partitions that are summed apart.
#include "log/report.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "log/aggregate.h"
#include "log/chart.h"
#include "log/chunkwalk.h"
#include "log/logindex.h"
#include "log/logsource.h"
#include "log/mergeout.h"
#include "log/openlog.h"
#include "log/sessionsums.h"
#include "log/summarytext.h"
#include "log/textout.h"
#include "log/workers.h"

namespace {

// ---- the links with the most bytes --------------------------------------------------

constexpr int PARTITION_BITS = 6;
// Each partition can be summed on its own, because an address has the same partition number in
// each worker.
constexpr int PARTITIONS = 1 << PARTITION_BITS;
constexpr int RECENT_BITS = 13;
constexpr size_t RECENT_SLOTS = size_t{1} << RECENT_BITS;
// At most half the slots are ever taken, so a probe for an address not in the table is sure to
// reach a free slot and end.
constexpr size_t RECENT_ROWS = RECENT_SLOTS / 2;
// The factor is odd, so multiplying by it modulo 2^64 gives different keys different hashes; only
// the shortening to a few bits makes them collide.
constexpr uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15ull;
constexpr int MIN_CHUNK_ENTRIES = 8192;

// One address may appear in many of these, from several sessions and several workers; sumPartition
// adds them up.
struct KeyBytes {
    uint64_t key;
    uint64_t bytes;
};

// A growing array of a partition's addresses and bytes, as a worker met them.
struct KeyList {
    // The list owns this block and frees it when destroyed. Copying a list that isn't empty would
    // leave two owners of one block.
    KeyBytes* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    ~KeyList() { std::free(items); }
    bool push(const KeyBytes& item) {
        if (count == capacity) {
            size_t grown = capacity == 0 ? 256 : capacity * 2;
            void* more = std::realloc(items, grown * sizeof(KeyBytes));
            // When realloc fails the old block is still valid and still owned here, so the items
            // collected so far are kept and freed later as usual.
            if (more == nullptr) return false;
            items = static_cast<KeyBytes*>(more);
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

uint64_t hashOf(uint64_t key) {
    return key * HASH_FACTOR;
}
// The top six bits of the hash. The tables inside a partition use the bits below them, since these
// are the same for all its keys.
size_t partitionOf(uint64_t key) {
    return static_cast<size_t>(hashOf(key) >> (64 - PARTITION_BITS));
}

// The eight address bytes are taken as they lie in the record. The number is good for comparing
// for equality and hashing; for sorting it has to go through addressOf.
uint64_t keyOf(const uint8_t* record) {
    uint64_t key;
    std::memcpy(&key, record + FIELD_ZONE, sizeof key);
    return key;
}
// The first term is widened, which makes the whole sum 64 bits wide; three 32-bit counts could
// overflow otherwise.
uint64_t sentOf(const uint8_t* record) {
    return uint64_t{loadLe32(record + FIELD_NETMAIL_SENT)} +
           loadLe32(record + FIELD_ECHOMAIL_SENT) + loadLe32(record + FIELD_FILES_SENT);
}
uint64_t receivedOf(const uint8_t* record) {
    return uint64_t{loadLe32(record + FIELD_NETMAIL_RECEIVED)} +
           loadLe32(record + FIELD_ECHOMAIL_RECEIVED) + loadLe32(record + FIELD_FILES_RECEIVED);
}

// Zone, net, node and point of a key, in the order addresses sort.
std::array<uint16_t, 4> addressOf(uint64_t key) {
    // On a little-endian machine the point would weigh most if keys were compared as numbers, so
    // the parts are taken out and compared from the zone down.
    uint8_t bytes[8];
    std::memcpy(bytes, &key, sizeof bytes);
    return {loadLe16(bytes), loadLe16(bytes + 2), loadLe16(bytes + 4), loadLe16(bytes + 6)};
}

// More bytes first, then the lower address.
bool before(const KeyBytes& a, const KeyBytes& b) {
    // Ties fall back on the address, so two different addresses are never equal in rank and the
    // list doesn't depend on which worker finished first.
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return addressOf(a.key) < addressOf(b.key);
}

// The best REPORT_TOP_LINKS of a list, kept sorted.
struct Best {
    // An address must be offered once, with its full sum: nothing here looks for an entry with the
    // same key, so a second offer would list it twice.
    std::array<KeyBytes, REPORT_TOP_LINKS> items{};
    int count = 0;
    void offer(const KeyBytes& item) {
        if (count == REPORT_TOP_LINKS && !before(item, items[REPORT_TOP_LINKS - 1])) return;
        // A full list gives up its last entry. With sums 90, 70 and 50 in a full list of three,
        // offering 80 drops the 50, moves the 70 down and ends as 90, 80, 70.
        int at = count < REPORT_TOP_LINKS ? count++ : REPORT_TOP_LINKS - 1;
        while (at > 0 && before(item, items[static_cast<size_t>(at - 1)])) {
            items[static_cast<size_t>(at)] = items[static_cast<size_t>(at - 1)];
            --at;
        }
        items[static_cast<size_t>(at)] = item;
    }
};

// Adds a session to a row of its address.
inline void addToRow(ReportLink& row, const uint8_t* record) {
    (record[FIELD_TYPE] == RECORD_INBOUND ? row.incoming : row.outgoing) += 1;
    const uint64_t sent = sentOf(record);
    const uint64_t received = receivedOf(record);
    row.sent += sent;
    row.received += received;
    const uint32_t duration = loadLe32(record + FIELD_DURATION);
    if (duration < DURATION_UNKNOWN_LIMIT) row.knownSeconds += duration;
    // Sessions of zero or unknown length stay out of both speed sums. With 1000 bytes in 10
    // seconds and 500 bytes in 0, the speed is 1000 / 10 = 100, not 150.
    if (duration > 0 && duration < DURATION_UNKNOWN_LIMIT) {
        row.speedBytes += sent + received;
        row.speedSeconds += duration;
    }
    row.lastTime = std::max(row.lastTime, loadLe32(record + FIELD_TIME));
}

// Sums and a maximum come out the same in any order, so the workers' rows can be added as they
// come. The key of into is left alone; the caller must have set it.
void addRow(ReportLink& into, const ReportLink& from) {
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.knownSeconds += from.knownSeconds;
    into.sent += from.sent;
    into.received += from.received;
    into.speedBytes += from.speedBytes;
    into.speedSeconds += from.speedSeconds;
    into.lastTime = std::max(into.lastTime, from.lastTime);
}

// A worker's rows per address, in a table of their own for up to RECENT_ROWS addresses; once
// it is full, the sessions of addresses not in it are handed on to their partitions by their
// bytes alone, and then the table's rows go there too, and the rows of the addresses with the
// most bytes are summed again in a second pass. A node of a few thousand links hands none on.
struct LinkGatherer {
    // Filled only once the table is full or is flushed; a list's number is the partition of its
    // addresses.
    std::array<KeyList, PARTITIONS> parts;
    std::array<ReportLink, RECENT_SLOTS> recent{};
    std::array<bool, RECENT_SLOTS> used{};
    size_t rows = 0;
    // Decides the way finishTopLinks goes: while it is false for all workers, the tables hold
    // complete rows and no second pass is needed.
    bool handedOn = false;  // some session was handed on
    // Set when a list couldn't grow. The item is then dropped and the sums are short, so
    // finishTopLinks gives no result.
    bool lost = false;
    // Filled by gatherRecords only; the pass of findTopLinks, which needs just the links, leaves
    // it as it starts.
    TrafficSummary totals = startLogSummary();  // of every record, for the report
    void handOn(uint64_t key, uint64_t bytes) {
        if (!parts[partitionOf(key)].push({key, bytes})) lost = true;
    }
    void add(const uint8_t* record) {
        const uint64_t key = keyOf(record);
        // The bits below the partition's: a product's top bits depend on all of the key.
        auto slot = static_cast<size_t>((hashOf(key) << PARTITION_BITS) >> (64 - RECENT_BITS));
        while (used[slot] && recent[slot].key != key) slot = (slot + 1) & (RECENT_SLOTS - 1);
        if (!used[slot]) {
            // Only a new address is turned away. One that already has a row goes on adding to it,
            // so within a worker an address is either in the table or in the lists until the
            // flush.
            if (rows == RECENT_ROWS) {
                handOn(key, sentOf(record) + receivedOf(record));
                handedOn = true;
                return;
            }
            used[slot] = true;
            ++rows;
            // A flush clears only the used marks, so the slot may still hold the row of an earlier
            // address.
            recent[slot] = ReportLink{};
            recent[slot].key = key;
        }
        addToRow(recent[slot], record);
    }
    // Passes on just the bytes of each row. Session counts, times and speeds are not kept, which
    // is why the top addresses are read from the log again afterwards.
    void flush() {
        for (size_t slot = 0; slot < RECENT_SLOTS; ++slot) {
            if (used[slot]) handOn(recent[slot].key, recent[slot].sent + recent[slot].received);
            used[slot] = false;
        }
        rows = 0;
    }
};

// Shared by the workers of a pass: each one writes only to the gatherer of its own number, and
// when partitions are summed only to the elements of the partition it was given. Only lost is
// written by several, so it is atomic.
struct LinkGathering {
    ChunkSplit logs;  // the logs gathered from, as the second pass cuts them
    int workers = 0;
    std::unique_ptr<LinkGatherer[]> gatherers;
    std::array<Best, PARTITIONS> best;
    std::array<uint64_t, PARTITIONS> distinct{};
    std::atomic<bool> lost{false};
};

// Readies one gatherer per worker of a pass over count logs; false without memory.
bool startGathering(LinkGathering& g, const OpenLog* const* logs, int count, int workers) {
    // The split is made even when the chart's pass does the gathering and cuts the logs itself,
    // because the second pass in finishTopLinks reads by this one.
    g.logs = splitLogs(logs, count, MIN_CHUNK_ENTRIES, 4);
    g.workers = workers;
    // There must be a gatherer for each worker number the pass can hand out, as the callbacks
    // index this array with it unchecked.
    g.gatherers.reset(new (std::nothrow) LinkGatherer[static_cast<size_t>(workers)]);
    return g.gatherers != nullptr;
}

// A batch of records into the totals, as the summary sums them (addLogBytes), and into the
// links; the sums of sessions kept in locals meanwhile.
void gatherRecords(void* context, int worker, const uint8_t* const* batch, size_t count) {
    // Runs on the chart's workers, and the worker number picks the gatherer, so nothing is locked.
    // A failed push doesn't end the pass here; finishTopLinks sees it afterwards.
    LinkGatherer& gatherer = static_cast<LinkGathering*>(context)->gatherers[worker];
    TrafficSummary& s = gatherer.totals;
    SessionSums sums = startSums(s);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = batch[i];
        const uint8_t type = record[FIELD_TYPE];
        // Records that aren't sessions are only counted by type. They never reach the links, whose
        // fields only session records are read for.
        if (!isSessionType(type)) {
            ++s.otherRecords[type];
            continue;
        }
        addSession(sums, record);
        gatherer.add(record);
    }
    addSums(s, sums);
}

void gatherChunk(void* context, int worker, int chunk, uint8_t* block,
                 const std::atomic<bool>& stop) {
    const LinkGathering& gathering = *static_cast<const LinkGathering*>(context);
    LinkGatherer& gatherer = gathering.gatherers[worker];
    walkChunk(gathering.logs, chunk, block, stop, [&](const uint8_t* record) {
        if (isSessionType(record[FIELD_TYPE])) gatherer.add(record);
        // Once memory has run out the sums can't be used any more, so this worker's walks end at
        // the next record they visit.
        return !gatherer.lost;
    });
}

// Partition number chunk of every worker summed by address in a table of its own.
void sumPartition(void* context, int, int chunk, uint8_t*, const std::atomic<bool>& stop) {
    LinkGathering& g = *static_cast<LinkGathering*>(context);
    const auto part = static_cast<size_t>(chunk);
    // The number of items is an upper limit for the number of addresses, as repeated ones are
    // still counted singly.
    size_t items = 0;
    for (int w = 0; w < g.workers; ++w) items += g.gatherers[w].parts[part].count;
    if (items == 0) return;
    // Grows until the table has at least twice as many slots as items: 100 items need 200, which
    // gives 8 bits and 256 slots.
    int bits = 4;
    while ((size_t{1} << bits) < 2 * items) ++bits;
    const size_t slots = size_t{1} << bits;
    // The table is left uninitialized, since a slot is read only after its used mark is set; the
    // marks are therefore the part that has to start as zero.
    std::unique_ptr<KeyBytes[]> table(new (std::nothrow) KeyBytes[slots]);
    std::unique_ptr<bool[]> used(new (std::nothrow) bool[slots]());
    if (table == nullptr || used == nullptr) {
        g.lost = true;
        return;
    }
    uint64_t distinct = 0;
    for (int w = 0; w < g.workers && !stop.load(std::memory_order_relaxed); ++w) {
        const KeyList& list = g.gatherers[w].parts[part];
        for (size_t i = 0; i < list.count; ++i) {
            const KeyBytes& item = list.items[i];
            // The six partition bits are shifted out first. They are equal for all keys here, and
            // keeping them would crowd the keys into one stretch of the table.
            auto slot = static_cast<size_t>((hashOf(item.key) << PARTITION_BITS) >> (64 - bits));
            while (used[slot] && table[slot].key != item.key) slot = (slot + 1) & (slots - 1);
            if (!used[slot]) {
                used[slot] = true;
                table[slot] = {item.key, 0};
                ++distinct;
            }
            table[slot].bytes += item.bytes;
        }
    }
    // Offered only after the lists of all workers are in, so that each address is ranked by its
    // whole sum.
    for (size_t slot = 0; slot < slots; ++slot) {
        if (used[slot]) g.best[part].offer(table[slot]);
    }
    g.distinct[part] = distinct;
    // Given back here, on the workers, rather than all at once on the caller's thread.
    for (int w = 0; w < g.workers; ++w) {
        KeyList& list = g.gatherers[w].parts[part];
        std::free(list.items);
        // Clears the freed pointer, so the destructor of the list doesn't free the block a second
        // time.
        list = KeyList{};
    }
}

// The second pass: full rows for the addresses already chosen by their bytes. Place i in keys and
// place i in each worker's rows belong to the same address.
struct LinkSumming {
    ChunkSplit split;
    int count;
    std::array<uint64_t, REPORT_TOP_LINKS> keys;
    std::unique_ptr<std::array<ReportLink, REPORT_TOP_LINKS>[]> rows;  // one set per worker
};

void sumLinksChunk(void* context, int worker, int chunk, uint8_t* block,
                   const std::atomic<bool>& stop) {
    LinkSumming& s = *static_cast<LinkSumming*>(context);
    auto& rows = s.rows[static_cast<size_t>(worker)];
    walkChunk(s.split, chunk, block, stop, [&](const uint8_t* record) {
        if (!isSessionType(record[FIELD_TYPE])) return true;
        const uint64_t key = keyOf(record);
        // A plain search will do for at most REPORT_TOP_LINKS keys; a session of another address
        // matches none and is passed over.
        for (int i = 0; i < s.count; ++i) {
            if (s.keys[static_cast<size_t>(i)] == key) {
                addToRow(rows[static_cast<size_t>(i)], record);
                break;
            }
        }
        return true;
    });
}

// Every worker's rows, where none was handed on, summed by address: the links
// whole without a second pass. False without memory.
bool mergeRecentRows(LinkGathering& g, TopLinks& top) {
    // An address met by several workers is counted once for each, so this may be more than the
    // number of addresses, which only makes the table roomier.
    size_t rows = 0;
    for (int w = 0; w < g.workers; ++w) {
        for (bool used : g.gatherers[w].used) rows += used;
    }
    int bits = 4;
    while ((size_t{1} << bits) < 2 * rows) ++bits;
    // Two workers with 300 rows each ask for 1200 slots and get 2048. Without rows there are 16
    // slots, and the result stays empty.
    const size_t slots = size_t{1} << bits;
    std::unique_ptr<ReportLink[]> table(new (std::nothrow) ReportLink[slots]);
    std::unique_ptr<bool[]> taken(new (std::nothrow) bool[slots]());
    if (table == nullptr || taken == nullptr) return false;
    for (int w = 0; w < g.workers; ++w) {
        const LinkGatherer& gatherer = g.gatherers[w];
        for (size_t r = 0; r < RECENT_SLOTS; ++r) {
            if (!gatherer.used[r]) continue;
            const ReportLink& row = gatherer.recent[r];
            auto slot = static_cast<size_t>((hashOf(row.key) << PARTITION_BITS) >> (64 - bits));
            while (taken[slot] && table[slot].key != row.key) slot = (slot + 1) & (slots - 1);
            if (!taken[slot]) {
                taken[slot] = true;
                table[slot] = ReportLink{};
                table[slot].key = row.key;
                // Counted when an address takes its slot, so one seen by several workers counts
                // once.
                ++top.addresses;
            }
            addRow(table[slot], row);
        }
    }
    Best best;
    for (size_t slot = 0; slot < slots; ++slot) {
        if (taken[slot]) best.offer({table[slot].key, table[slot].sent + table[slot].received});
    }
    for (int i = 0; i < best.count; ++i) {
        auto slot = static_cast<size_t>(
            (hashOf(best.items[static_cast<size_t>(i)].key) << PARTITION_BITS) >> (64 - bits));
        // No check for free slots is needed: the key was put in by this same probing and nothing
        // was removed since, so the search meets it before it can come to a free slot.
        while (table[slot].key != best.items[static_cast<size_t>(i)].key) {
            slot = (slot + 1) & (slots - 1);
        }
        top.links[static_cast<size_t>(i)] = table[slot];
    }
    top.count = best.count;
    return true;
}

// The links once every worker has gathered: from the rows where none was handed on, else by
// the partitions' bytes and a second pass for the rows of the addresses with the most.
bool finishTopLinks(LinkGathering& g, TopLinks& top, bool& noMemory, const ScanControl& control) {
    // Expects noMemory to be false on entry, as it is read below as well as set. A false result
    // with noMemory still false means that control stopped the work.
    top = TopLinks{};
    bool handedOn = false;
    for (int w = 0; w < g.workers; ++w) {
        if (g.gatherers[w].lost) noMemory = true;
        handedOn = handedOn || g.gatherers[w].handedOn;
    }
    if (noMemory) return false;
    if (!handedOn) {
        noMemory = !mergeRecentRows(g, top);
        return !noMemory;
    }
    // All workers are flushed, also those that handed nothing on: an address in one worker's table
    // may be in another's lists, and its bytes have to meet in one partition.
    for (int w = 0; w < g.workers; ++w) {
        g.gatherers[w].flush();
        if (g.gatherers[w].lost) noMemory = true;
    }
    if (noMemory) return false;
    // The partitions are in memory, so the chunks ask for no block to read the log into.
    if (!runChunks(ChunkWork{PARTITIONS, 0, sumPartition, &g}, control)) return false;
    if (g.lost) {
        noMemory = true;
        return false;
    }
    // An address lies in exactly one partition, so one that belongs in the overall best is also
    // among the best of its partition. The partitions' counts can be added up for the same reason.
    Best best;
    for (int p = 0; p < PARTITIONS; ++p) {
        const Best& part = g.best[static_cast<size_t>(p)];
        for (int i = 0; i < part.count; ++i) best.offer(part.items[static_cast<size_t>(i)]);
        top.addresses += g.distinct[static_cast<size_t>(p)];
    }
    if (best.count == 0) return true;
    const ChunkSplit& split = g.logs;
    LinkSumming summing{split, best.count, {}, {}};
    for (int i = 0; i < best.count; ++i) {
        summing.keys[static_cast<size_t>(i)] = best.items[static_cast<size_t>(i)].key;
    }
    // The number of workers is taken for this pass's chunks; it needn't be the number that
    // gathered, so the rows get an array of their own.
    const int summers = workerCountFor(split.chunks);
    // The closing parentheses set the rows to zero; addToRow adds to them without preparing them
    // first.
    summing.rows.reset(new (
        std::nothrow) std::array<ReportLink, REPORT_TOP_LINKS>[static_cast<size_t>(summers)]());
    if (summing.rows == nullptr) {
        noMemory = true;
        return false;
    }
    if (!runChunks(ChunkWork{split.chunks, CHUNK_WALK_BLOCK, sumLinksChunk, &summing}, control)) {
        return false;
    }
    top.count = best.count;
    for (int i = 0; i < best.count; ++i) {
        // The keys are in order of rank, so the links come out sorted without sorting again after
        // the second pass.
        ReportLink& link = top.links[static_cast<size_t>(i)];
        link = ReportLink{};
        link.key = summing.keys[static_cast<size_t>(i)];
        for (int w = 0; w < summers; ++w) {
            addRow(link, summing.rows[static_cast<size_t>(w)][static_cast<size_t>(i)]);
        }
    }
    return true;
}

// ---- the text -----------------------------------------------------------------------

struct Writer {
    // Both are references, so the output and the text must outlive the writer. Lines are added to
    // the end of the text, never replacing what is there.
    const ReportOutput& output;
    std::string& text;
    void line(const char* cp866) {
        size_t length = std::strlen(cp866);
        while (length > 0 && cp866[length - 1] == ' ') --length;
        // Lines are put together in CP866 and converted only here, so widths and padding are
        // worked out on one byte per character.
        output.text(cp866, length, text);
        text.push_back('\n');
    }
    [[gnu::format(printf, 2, 3)]] void linef(const char* format, ...) {
        // A longer line is cut at 255 bytes; the ones with names or filters of unknown length are
        // added to the text directly instead.
        char buffer[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        line(buffer);
    }
    // A heading and its rule.
    void heading(const char* title) {
        text.push_back('\n');
        line(title);
        // 0xC4 is the horizontal line of CP866. The rule is as long as the title in bytes, which
        // in this charset is its length in characters.
        std::string rule(std::strlen(title), output.graphic ? '\xC4' : '-');
        line(rule.c_str());
    }
};

// uint64_t may be unsigned long, while %llu wants unsigned long long; the cast makes the two agree
// on either kind of platform.
unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void putStamp(char* out, size_t room, int64_t moment, bool withTime = true) {
    LocalClock c = localClock(moment);
    if (withTime) {
        std::snprintf(out, room, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                      c.minute, c.second);
    } else {
        std::snprintf(out, room, "%04d-%02d-%02d", c.year, c.month, c.day);
    }
}

// A count in width places: whole where it fits, else shortened (k, M, G).
void putCount(char* out, uint64_t value, int width, bool bytes) {
    // The buffer must have room for 24 bytes whatever the width: the largest 64-bit value takes 20
    // digits and the closing zero.
    std::snprintf(out, 24, "%llu", wide(value));
    // At width 5, 99999 is still written whole and 100000 is shortened.
    if (static_cast<int>(std::strlen(out)) <= width) return;
    formatMeasure(static_cast<double>(value), bytes ? ChartMeasure::Bytes : ChartMeasure::Sessions,
                  out);
}

void writeTotals(Writer& w, const TrafficSummary& s) {
    w.heading("Totals");
    w.linef("Sessions      %llu (%llu in, %llu out)", wide(summarySessions(s)), wide(s.incoming),
            wide(s.outgoing));
    char total[SUMMARY_LINE_SIZE];
    formatTotalTime(s.knownSeconds, total);
    // Sessions of unknown length add nothing to the time, so their number is given beside it when
    // there are any.
    if (s.unknownDurations == 0) {
        w.linef("Session time  %s", total);
    } else {
        w.linef("Session time  %s, %llu of unknown length", total, wide(s.unknownDurations));
    }
    w.linef("%-12s  %20s  %20s", "Bytes", "sent", "received");
    const char* const kinds[] = {"  Netmail", "  Echomail", "  Files"};
    uint64_t sent = 0;
    uint64_t received = 0;
    for (size_t kind = 0; kind < 3; ++kind) {
        // The sums lie in pairs, sent before received: for kind 1, echomail, they are bytes[2] and
        // bytes[3].
        w.linef("%-12s  %20llu  %20llu", kinds[kind], wide(s.bytes[2 * kind]),
                wide(s.bytes[2 * kind + 1]));
        sent += s.bytes[2 * kind];
        received += s.bytes[2 * kind + 1];
    }
    w.linef("%-12s  %20llu  %20llu", "  Total", wide(sent), wide(received));
    // The line is left out when the addresses weren't counted, rather than showing the marker as a
    // number.
    if (s.addresses != ADDRESSES_UNKNOWN) w.linef("Addresses     %llu", wide(s.addresses));
    w.linef("Problems      Err %llu, Empt %llu, unknown duration %llu",
            wide(s.otherRecords[RECORD_ERROR]), wide(s.otherRecords[RECORD_EMPTY]),
            wide(s.unknownDurations));
}

// newest is the time that the days since a link's last session are counted back from; it comes
// from the log, not from the clock.
void writeLinks(Writer& w, const TopLinks& top, int64_t newest) {
    w.heading("Top 10 links by bytes");
    if (top.count == 0) {
        w.line("No sessions.");
        return;
    }
    w.line("Address            Sess   In  Out     Time   Sent   Recv    CPS       Last Days");
    for (int i = 0; i < top.count; ++i) {
        const ReportLink& link = top.links[static_cast<size_t>(i)];
        const auto a = addressOf(link.key);
        char address[32];
        // The point is written only when it isn't 0, as 2:5020/1 or 2:5020/1.7.
        int length =
            a[3] == 0
                ? std::snprintf(address, sizeof address, "%u:%u/%u", a[0], a[1], a[2])
                : std::snprintf(address, sizeof address, "%u:%u/%u.%u", a[0], a[1], a[2], a[3]);
        char sess[24], in[24], out[24], time[24], sent[24], received[24], cps[24], last[16];
        putCount(sess, link.incoming + link.outgoing, 5, false);
        putCount(in, link.incoming, 4, false);
        putCount(out, link.outgoing, 4, false);
        // Up to 99:59:59 the time fits its eight places; from 360000 seconds on only whole hours
        // are shown, starting with 100h.
        if (link.knownSeconds < 100 * 3600) {
            std::snprintf(time, sizeof time, "%llu:%02llu:%02llu", wide(link.knownSeconds / 3600),
                          wide(link.knownSeconds / 60 % 60), wide(link.knownSeconds % 60));
        } else {
            std::snprintf(time, sizeof time, "%lluh", wide(link.knownSeconds / 3600));
        }
        putCount(sent, link.sent, 6, true);
        putCount(received, link.received, 6, true);
        // No session of known, nonzero length means no speed, and the division below would be by
        // zero.
        if (link.speedSeconds == 0) {
            std::snprintf(cps, sizeof cps, "-");
        } else {
            // Half the divisor is added to round to the nearest: 1000 bytes in 6 seconds give 1003
            // / 6 = 167.
            putCount(cps, (link.speedBytes + link.speedSeconds / 2) / link.speedSeconds, 6, true);
        }
        putStamp(last, sizeof last, link.lastTime, false);
        // Whole days of 86400 seconds, not calendar days. The limit at 0 keeps a negative
        // difference from becoming a huge number in the cast to unsigned below.
        const int64_t days = std::max<int64_t>(0, (newest - link.lastTime) / 86400);
        char dayText[24];
        putCount(dayText, static_cast<uint64_t>(days), 4, false);
        char figures[128];
        std::snprintf(figures, sizeof figures, " %5s %4s %4s %8s %6s %6s %6s %10s %4s", sess, in,
                      out, time, sent, received, cps, last, dayText);
        if (length > 17) {
            w.line(address);  // too long for its column: the figures on a line of their own
            length = 0;
            // An empty address still fills its 17 places in the format below, so the figures stay
            // under their headings.
            address[0] = '\0';
        }
        w.linef("%-17s%s", address, figures);
    }
}

void writeDays(Writer& w, const ChartBuckets& days, int64_t newest) {
    w.heading("Last 31 days: sessions and bytes");
    // Buckets that start after the newest record are left off the end, so that the days shown run
    // up to that record's day.
    size_t end = days.count;
    while (end > 0 && days.buckets[end - 1].start > newest) --end;
    const size_t from = end > REPORT_DAYS ? end - REPORT_DAYS : 0;
    uint64_t most = 0;
    for (size_t i = from; i < end; ++i) {
        // Only the days shown count, so the longest bar belongs to the busiest of them and not to
        // an older one outside the range.
        most = std::max(most, days.buckets[i].sums.incoming + days.buckets[i].sums.outgoing);
    }
    constexpr int PREFIX = 29;  // "2026-12-21 Mon 123456 12.3M "
    constexpr int BAR = REPORT_WIDTH - PREFIX;
    static const char* const WEEKDAYS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (size_t i = from; i < end; ++i) {
        const ChartBucket& b = days.buckets[i];
        const uint64_t sessions = b.sums.incoming + b.sums.outgoing;
        char bytes[8];
        formatMeasure(static_cast<double>(b.sums.sent + b.sums.received), ChartMeasure::Bytes,
                      bytes);
        char count[24];
        putCount(count, sessions, 6, false);
        // Scaled to the busiest day and rounded. If BAR were 50, 30 sessions against a busiest day
        // of 200 would give (1500 + 100) / 200 = 8 places. Without sessions on any day there is
        // nothing to divide by.
        int length = most == 0 ? 0 : static_cast<int>((sessions * BAR + most / 2) / most);
        // A day with few sessions would round to nothing and look idle, so it gets at least one
        // place.
        if (sessions > 0) length = std::max(length, 1);
        std::string bar(static_cast<size_t>(length), w.output.graphic ? '\xDB' : '#');
        w.linef("%04d-%02d-%02d %s %6s %6s %s", b.clock.year, b.clock.month, b.clock.day,
                WEEKDAYS[b.clock.weekday], count, bytes, bar.c_str());
    }
}

void writeBusyHours(Writer& w, const BusyHours& busy) {
    w.heading("Busy hours: sessions by weekday and hour");
    // Five shades from empty to full, indexed by the step of a cell; both sets must have the same
    // number and order, as the legend uses them too.
    const char plain[] = " .:*#";
    const char graphic[] = {' ', '\xB0', '\xB1', '\xB2', '\xDB'};
    const char* shades = w.output.graphic ? graphic : plain;
    // Four blanks and the blank before each hour put the digits over the cells, which start after
    // the five places of the weekday and its line.
    std::string header = "    ";
    char hour[8];
    for (int h = 0; h < 24; ++h) {
        std::snprintf(hour, sizeof hour, " %02d", h);
        header += hour;
    }
    w.line(header.c_str());
    uint64_t most = 0;
    for (const auto& day : busy.cells) {
        // One maximum for the whole week, so that shades can be compared between days as well as
        // between hours.
        for (const ChartSums& cell : day) most = std::max(most, cell.incoming + cell.outgoing);
    }
    static const char* const WEEKDAYS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (size_t d = 0; d < 7; ++d) {
        std::string row = WEEKDAYS[d];
        row += w.output.graphic ? " \xB3" : " |";
        for (size_t h = 0; h < 24; ++h) {
            const ChartSums& cell = busy.cells[d][h];
            const char shade = shades[busyStep(static_cast<double>(cell.incoming + cell.outgoing),
                                               static_cast<double>(most))];
            // Written twice to be as wide as the two digits of the hour above.
            row += shade;
            row += shade;
            if (h < 23) row += ' ';
        }
        w.line(row.c_str());
    }
    std::string legend = "    ";
    for (int step = 1; step <= 4; ++step) {
        char value[48];
        // The limits are quarters of the maximum, rounded up: with 10 sessions in the busiest hour
        // they are 3, 5, 8 and 10.
        std::snprintf(value, sizeof value, " %c up to %llu ", shades[step],
                      wide((most * static_cast<uint64_t>(step) + 3) / 4));
        legend += value;
    }
    legend += " sessions";
    w.line(legend.c_str());
}

std::string printable(const ReportOutput& output, const char* name) {
    size_t length = std::strlen(name);
    std::string shown(length, '\0');
    // The converter writes into the string's own bytes and returns the new length. The string has
    // as many bytes as the name, so the converted form must not be longer.
    shown.resize(output.name(name, length, shown.data()));
    return shown;
}

}  // namespace

bool findTopLinks(const OpenLog& log, TopLinks& top, bool& noMemory, const ScanControl& control) {
    top = TopLinks{};
    noMemory = false;
    const OpenLog* const logs[] = {&log};
    // Cut with the same limits as in startGathering, so the number of workers fits the chunks they
    // will be given.
    const int workers = workerCountFor(splitLog(log, MIN_CHUNK_ENTRIES, 4).chunks);
    auto gathering = std::make_unique<LinkGathering>();
    if (!startGathering(*gathering, logs, 1, workers)) {
        noMemory = true;
        return false;
    }
    const ChunkWork gather{gathering->logs.chunks, CHUNK_WALK_BLOCK, gatherChunk, gathering.get()};
    if (!runChunks(gather, control)) return false;
    return finishTopLinks(*gathering, top, noMemory, control);
}

bool writeLogReport(const OpenLog& log, const char* name, const ReportOutput& output,
                    std::string& text, bool& noMemory, const ScanControl& control) {
    const OpenLog* const logs[] = {&log};
    return writeLogsReport(logs, 1, name, output, text, noMemory, control);
}

bool writeLogsReport(const OpenLog* const* logs, int count, const char* name,
                     const ReportOutput& output, std::string& text, bool& noMemory,
                     const ScanControl& control) {
    noMemory = false;
    // One pass gathers the chart, the totals and the links.
    auto gathering = std::make_unique<LinkGathering>();
    // The gathering happens inside the chart's pass, so the gatherers are counted by chartWorkers;
    // a number from the split could be too small for the worker numbers the hook receives.
    if (!startGathering(*gathering, logs, count, chartWorkers(logs, count))) {
        noMemory = true;
        return false;
    }
    const ChartRecordHook hook{gatherRecords, gathering.get()};
    TrafficChart chart;
    ChartEnd charted = chartLogs(logs, count, chart, control, &hook);
    if (charted != ChartEnd::Complete) {
        // A pass that was stopped also ends here, but leaves noMemory false, so the caller can
        // tell the two apart.
        noMemory = charted == ChartEnd::NoMemory;
        return false;
    }
    TrafficSummary summary = startLogSummary();
    for (int w = 0; w < gathering->workers; ++w) {
        // Each worker has summed only the records it was given; the report needs them as one.
        mergeTrafficSummary(summary, gathering->gatherers[w].totals);
    }
    TopLinks top;
    ChartBuckets days;
    BusyHours busy = chartBusyHours(chart);
    bool done = finishTopLinks(*gathering, top, noMemory, control);
    // The summary's own sums don't count addresses, so the number comes from the links. If
    // finishing failed it may be incomplete, but then nothing is written.
    summary.addresses = top.addresses;
    // The gatherers' tables are large and no longer needed: summary and top hold their own copies,
    // so the memory is given back before the day buckets and the text ask for more.
    gathering.reset();
    if (done && !chartBuckets(chart, BucketSize::Day, days)) {
        noMemory = true;
        done = false;
    }
    if (done) {
        Writer w{output, text};
        // Nothing is added to the text before this point, so a failed report leaves it as the
        // caller passed it.
        text += "Report: " + printable(output, name);
        // The first log's filter stands for all in the heading, so logs reported together should
        // have been read with the same one.
        const LogFilter& filter = logs[0]->filter;
        if (filter.active) {
            text += " [";
            output.text(filter.text, std::strlen(filter.text), text);
            text += "]";
        }
        text.push_back('\n');
        // Without records there are no times to show, so the period is replaced by a note, and the
        // days and busy hours are left out below.
        if (chart.any) {
            char first[32];
            char last[32];
            putStamp(first, sizeof first, chart.firstTime);
            putStamp(last, sizeof last, chart.lastTime);
            w.linef("Period: %s to %s", first, last);
        } else {
            w.line("Period: no records");
        }
        writeTotals(w, summary);
        writeLinks(w, top, chart.lastTime);
        if (chart.any) {
            writeDays(w, days, chart.lastTime);
            writeBusyHours(w, busy);
        }
    }
    // Reached whether or not the report was written, so both are released once on either way.
    releaseChartBuckets(days);
    releaseTrafficChart(chart);
    return done;
}

namespace {

// What the reports printed so far came to.
struct ReportsPrinted {
    bool matched = false;
    bool memoryShort = false;
    bool failed = false;  // a write went wrong
    int error = 0;
};

void putReport(ReportsPrinted& printed, const std::string& text, FILE* out) {
    // Flushing here makes a failed write show up with the report it belongs to, and not first when
    // the stream is closed.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        printed.failed = true;
        // Kept at once, because later library calls may change errno before endOfReports prints
        // it.
        printed.error = errno;
    }
}

ListsEnd endOfReports(const ReportsPrinted& printed, FILE* notes, bool filtered) {
    // A closed pipe means that the reader has gone, so it isn't reported as an error and the
    // result is chosen as if the writing had worked.
    if (printed.failed && printed.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the report: %s\n", std::strerror(printed.error));
        return ListsEnd::WriteFailed;
    }
    // A shortage of memory comes before the question of matches, since a log that couldn't be
    // reported can't be said to have matched nothing.
    if (printed.memoryShort) return ListsEnd::NoMemory;
    return filtered && !printed.matched ? ListsEnd::NothingMatched : ListsEnd::Printed;
}

// The report of every readable log of logs merged into one, named by their names joined
// with " + ".
ListsEnd printMergedReport(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                           const ReportOutput& output, const LogFilter* filter) {
    const OutputCharset notesCharset{output.name, output.text, nullptr, nullptr};
    MergedInputs inputs;
    readMergedInputs(logs, count, true, filter, notes, notesCharset, {}, inputs);
    std::string name;
    for (const char* logName : inputs.names) {
        if (!name.empty()) name += " + ";
        name += logName;
    }
    ReportsPrinted printed;
    printed.memoryShort = inputs.noMemory;  // the reading said so
    const std::vector<const OpenLog*> reported(inputs.logs.begin(), inputs.logs.end());
    // When no log could be read there is no report at all, not one without records.
    if (!printed.memoryShort && !reported.empty()) {
        std::string text;
        bool noMemory = false;
        // No control is passed on, so a failure is put down to memory.
        if (!writeLogsReport(reported.data(), static_cast<int>(reported.size()), name.c_str(),
                             output, text, noMemory)) {
            std::fprintf(notes, "Not enough memory for the report!\n");
            printed.memoryShort = true;
        } else {
            for (const OpenLog* log : reported) {
                // One log with records is enough for a match, as the logs are reported as one.
                printed.matched = printed.matched || log->recordCount > 0;
            }
            putReport(printed, text, out);
        }
    }
    releaseMergedInputs(inputs);
    return endOfReports(printed, notes, filter != nullptr && filter->active);
}

}  // namespace

ListsEnd printLogReports(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                         const ReportOutput& output, const LogFilter* filter, bool merged) {
    // A single log takes the ordinary way below even if merging was asked for, as there is nothing
    // to join.
    if (merged && count > 1) return printMergedReport(logs, count, out, notes, output, filter);
    const bool filtered = filter != nullptr && filter->active;
    ReportsPrinted printed;
    bool printedOne = false;
    // A failed write ends the loop, since later reports go to the same stream; a shortage of
    // memory with one log doesn't keep the next from being tried.
    for (int i = 0; i < count && !printed.failed; ++i) {
        OpenLog log;
        // Set before the log is read, because the reading makes the list by this setting and the
        // filter.
        log.showAll = true;
        if (filtered) log.filter = *filter;
        PipeCopy copy;
        bool indexShort = false;
        const char* name = logs[i].name;
        const OutputCharset notesCharset{output.name, output.text, nullptr, nullptr};
        if (!readListedLog(log, logs[i], copy, notes, notesCharset, {}, indexShort)) {
            continue;
        }
        std::string text;
        // The blank line stands between reports, so it depends on one having been printed, not on
        // i: skipped logs before the first leave no gap.
        if (printedOne) text.push_back('\n');
        bool noMemory = false;
        // An incomplete index would give sums that are too small, so no report is written for such
        // a log.
        if (indexShort) {
            printed.memoryShort = true;  // the reading said so
        } else if (!writeLogReport(log, name, output, text, noMemory)) {
            std::fprintf(notes, "Not enough memory for %s!\n", printable(output, name).c_str());
            printed.memoryShort = true;
        } else {
            printedOne = true;
            printed.matched = printed.matched || log.recordCount > 0;
            putReport(printed, text, out);
        }
        // Done for each log before the next is read, so the memory needed doesn't grow with the
        // number of logs.
        releaseOpenLog(log);
        releasePipeCopy(copy);
    }
    return endOfReports(printed, notes, filtered);
}
