// Packed logs and archives through libarchive: the packers and archive kinds a sysop meets,
// known by their first bytes, read from the file in large blocks and unpacked straight into
// the copy the log is shown from.
#include "log/packed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "log/archivelib.h"
#include "log/indexscan.h"
#include "log/logindex.h"
#include "log/mappedblock.h"
#include "log/openlog.h"

namespace {

constexpr size_t PACKED_BLOCK = 1 << 20;    // packed bytes read from the file at once
constexpr size_t SLOW_PACKED_BLOCK = 4096;  // under the scan's delay seam
// Unpacked bytes taken at a time: control is asked between two of them.
constexpr size_t UNPACK_PIECE = 1 << 20;
constexpr size_t SLOW_UNPACK_PIECE = 16 * 1024;
constexpr size_t SNIFF_BYTES = 512;  // a tar header, whose mark lies at 257

// The length is compared first, so memcmp never looks past the bytes that were read. The mark's
// length is passed along because a mark may itself hold a zero byte, as that of xz does, where
// strlen would stop too early.
bool startsWith(const uint8_t* bytes, size_t length, const char* mark, size_t markLength) {
    return length >= markLength && std::memcmp(bytes, mark, markLength) == 0;
}

// A gzip member's mark and method, deflate.
bool gzipPacked(int descriptor) {
    // A file shorter than three bytes gives a shorter read and is not taken for gzip. packKindOf
    // looks at two bytes only, so a file with the mark but another method still counts as packed
    // and goes to libarchive.
    uint8_t head[3];
    return readFileAt(descriptor, 0, head, sizeof head) == sizeof head &&
           startsWith(head, sizeof head, "\x1F\x8B\x08", 3);
}

// ---- reading the packed file -------------------------------------------------------

struct PackedFile {
    // Borrowed: whoever opened it closes it, after closeReader. unpackLog uses one descriptor for
    // two readers in turn.
    int descriptor;
    // As fstat gave it when the reader was opened; skips stop there and SEEK_END counts from it.
    uint64_t size;
    // Where the next block is read. It is kept here and not in the descriptor, so that each new
    // reader starts at 0 again; it also measures the progress in packed bytes.
    uint64_t position;
    // One mapped block, filled anew by each readBlock: its bytes hold only until the next read.
    uint8_t* buffer;
    size_t blockSize;
    int delayMs;
};

// libarchive's read callback, which inflateGzip also calls directly with a null archive; the first
// argument is therefore not to be used. A return of 0 means the end of the file.
la_ssize_t readBlock(struct archive*, void* context, const void** buffer) {
    auto& file = *static_cast<PackedFile*>(context);
    if (file.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(file.delayMs));
    size_t got = readFileAt(file.descriptor, file.position, file.buffer, file.blockSize);
    file.position += got;
    *buffer = file.buffer;
    return static_cast<la_ssize_t>(got);
}

// Skipping reads nothing, it only moves the position, and never past the end: with size 1000 and
// position 900, a request for 500 skips 100 and returns 100. libarchive reads its way over
// whatever was not skipped.
la_int64_t skipBytes(struct archive*, void* context, la_int64_t request) {
    auto& file = *static_cast<PackedFile*>(context);
    // seekTo accepts a target behind the end, so the position can exceed the size; a plain
    // subtraction would then wrap round to a huge number.
    uint64_t left = file.size > file.position ? file.size - file.position : 0;
    uint64_t skipped = request > 0 ? static_cast<uint64_t>(request) : 0;
    if (skipped > left) skipped = left;
    file.position += skipped;
    return static_cast<la_int64_t>(skipped);
}

// Needed for ZIP, whose directory lies at the end of the file. With size 1000, SEEK_END and offset
// -22 lead to 978. Only a target before the file's start is refused.
la_int64_t seekTo(struct archive*, void* context, la_int64_t offset, int whence) {
    auto& file = *static_cast<PackedFile*>(context);
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(file.position)
                   : whence == SEEK_END ? static_cast<int64_t>(file.size)
                                        : 0;
    int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    file.position = static_cast<uint64_t>(target);
    return target;
}

// An archive reader over the file open as descriptor: the packers and archive kinds that
// logs come in, and nothing that runs another program.
struct Reader {
    // Stays null when only the file's reading was asked for, or when no archive reader could be
    // made; closeReader checks for that.
    struct archive* archive = nullptr;
    // libarchive keeps this member's address as its callback data, so a Reader must not be copied
    // or moved while its archive is open.
    PackedFile file{};
};

// With archive, the archive reader too; without, the file's reading alone.
bool openReader(Reader& reader, int descriptor, bool archive = true) {
    // On false, the buffer or the archive may already exist: callers run closeReader whatever the
    // result.
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const bool slow = indexSeams.blockDelayMs > 0;
    reader.file = {descriptor, static_cast<uint64_t>(info.st_size),     0,
                   nullptr,    slow ? SLOW_PACKED_BLOCK : PACKED_BLOCK, indexSeams.blockDelayMs};
    reader.file.buffer = static_cast<uint8_t*>(mapBlock(reader.file.blockSize));
    // inflateGzip needs no more than the buffer, so gzip logs can be unpacked even where
    // archiveFunctions gives null.
    if (!archive) return reader.file.buffer != nullptr;
    const ArchiveFunctions* library = archiveFunctions();
    reader.archive = library != nullptr ? library->read_new() : nullptr;
    if (reader.file.buffer == nullptr || reader.archive == nullptr) return false;
    struct archive* a = reader.archive;
    archiveFunctions()->read_support_filter_gzip(a);
    archiveFunctions()->read_support_filter_bzip2(a);
    archiveFunctions()->read_support_filter_xz(a);
    archiveFunctions()->read_support_filter_lzma(a);
    archiveFunctions()->read_support_filter_zstd(a);
    archiveFunctions()->read_support_filter_lz4(a);
    archiveFunctions()->read_support_filter_compress(a);
    archiveFunctions()->read_support_format_tar(a);
    archiveFunctions()->read_support_format_zip(a);
    // Raw presents any content as one single entry, which is how a packed log without an archive
    // inside comes out. It bids lowest, so tar and ZIP win where they match, and isArchiveFormat
    // can tell the cases apart.
    archiveFunctions()->read_support_format_raw(a);
    archiveFunctions()->read_support_format_empty(a);
    archiveFunctions()->read_set_read_callback(a, readBlock);
    archiveFunctions()->read_set_skip_callback(a, skipBytes);
    archiveFunctions()->read_set_seek_callback(a, seekTo);
    archiveFunctions()->read_set_callback_data(a, &reader.file);
    return archiveFunctions()->read_open1(a) == ARCHIVE_OK;
}

// The archive goes first, since it may still refer to the buffer it was handed. The reset leaves
// no stale pointers behind. The descriptor stays open.
void closeReader(Reader& reader) {
    if (reader.archive != nullptr) archiveFunctions()->read_free(reader.archive);
    unmapBlock(reader.file.buffer, reader.file.blockSize);
    reader = Reader{};
}

// libarchive reports variants, such as ustar or pax for tar; the mask reduces them to their
// family. The format is settled only once a header has been read, so this is asked after
// read_next_header.
bool isArchiveFormat(struct archive* a) {
    int format = archiveFunctions()->format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_ZIP;
}

// A member that can be a log: a regular file, not known to be empty.
bool holdsLog(struct archive_entry* entry) {
    if (archiveFunctions()->entry_filetype(entry) != AE_IFREG) return false;
    // A ZIP written as a stream may give a member's size only behind its data; such a member is
    // kept, as it may well have bytes.
    return !archiveFunctions()->entry_size_is_set(entry) ||
           archiveFunctions()->entry_size(entry) > 0;
}

// libarchive gives null for a name it can't convert; the empty string keeps strcmp and std::string
// working. The pointer belongs to the entry, so a name that is to outlast the next header must be
// copied.
const char* entryName(struct archive_entry* entry) {
    const char* name = archiveFunctions()->entry_pathname(entry);
    return name != nullptr ? name : "";
}

// Moves the reader to the entry that is to be unpacked: the only one of a packed log, or
// the member with that number and name, else the first of that name (the archive changed
// since it was listed). False when there is none.
bool findEntry(Reader& reader, int member, const char* memberName, bool byNameOnly,
               struct archive_entry*& entry) {
    // Counts every entry, also those holdsLog rejects, just as listArchiveMembers does: with a
    // directory at 0 and two logs behind it, the second log is number 2 in both.
    for (int number = 0;; ++number) {
        if (archiveFunctions()->read_next_header(reader.archive, &entry) != ARCHIVE_OK)
            return false;
        // The format must fit the request: a tar found inside a packed file isn't one log, and a
        // member can't come from raw content.
        if (member == NOT_A_MEMBER) return !isArchiveFormat(reader.archive);
        if (!isArchiveFormat(reader.archive)) return false;
        if (!holdsLog(entry) || std::strcmp(entryName(entry), memberName) != 0) continue;
        // An archive can hold one name several times, so the number decides first. The entries
        // behind are reached by reading forward only, hence the new reader for a search by name
        // alone.
        if (byNameOnly || number == member) return true;
    }
}

// Unpacks the entry the reader is at into copy, up to most bytes. A packed log's progress is
// that of its packed bytes, a member's that of its own bytes.
UnpackEnd unpackEntry(Reader& reader, PipeCopy& copy, size_t most, bool member,
                      const ScanControl& control) {
    struct archive* a = reader.archive;
    const size_t piece = reader.file.delayMs > 0 ? SLOW_UNPACK_PIECE : UNPACK_PIECE;
    uint64_t reported = 0;
    for (;;) {
        if (copy.size >= most) {
            // One more byte tells whether anything lies behind.
            char probe;
            return archiveFunctions()->read_data(a, &probe, 1) > 0 ? UnpackEnd::Full
                                                                   : UnpackEnd::Ended;
        }
        // The copy grows only when it is full; what it holds already stays if growing fails.
        if (copy.size == copy.capacity && !growPipeCopy(copy, most)) return UnpackEnd::NoMemory;
        size_t room = copy.capacity - copy.size;
        if (room > piece) room = piece;
        la_ssize_t got = archiveFunctions()->read_data(a, copy.bytes + copy.size, room);
        if (got < 0) return UnpackEnd::Damaged;
        if (got == 0) return UnpackEnd::Ended;
        copy.size += static_cast<size_t>(got);
        // Only the difference since the last report is told. Several pieces unpacked from one
        // packed block of 1 MiB report 1 MiB once and then 0 until the next block is read.
        uint64_t now = member ? copy.size : reader.file.position;
        reportWork(control, now - reported);
        reported = now;
        // Asked after the piece was counted, so a stop keeps all that was unpacked.
        if (!keepGoing(control)) return UnpackEnd::Stopped;
    }
}

// gzip, the packer of most rotated logs, through zlib itself: it checks every member's
// CRC, and what was unpacked before damage or a cut is kept (libarchive drops its last
// block then, and reads on through a damaged stream that its inflater accepts).
UnpackEnd inflateGzip(PackedFile& file, PipeCopy& copy, size_t most, const ScanControl& control) {
    // Zeroed, which makes zlib use its own allocation functions and start without input.
    z_stream stream{};
    // 15 is the largest window, which can unpack data made with any smaller one; the added 16
    // makes zlib expect a gzip header and trailer.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return UnpackEnd::NoMemory;
    const size_t piece = file.delayMs > 0 ? SLOW_UNPACK_PIECE : UNPACK_PIECE;
    UnpackEnd end = UnpackEnd::Ended;
    bool inMember = true;  // a member begun and not yet ended
    uint64_t reported = 0;
    for (;;) {
        // The block is replaced only when all of it is consumed, since readBlock overwrites the
        // buffer that next_in points into.
        if (stream.avail_in == 0) {
            const void* block = nullptr;
            la_ssize_t got = readBlock(nullptr, &file, &block);
            if (got <= 0) {
                // The file's end is a proper one only between two members; inside one, the log was
                // cut short.
                end = inMember ? UnpackEnd::Damaged : UnpackEnd::Ended;
                break;
            }
            stream.next_in = static_cast<Bytef*>(const_cast<void*>(block));
            stream.avail_in = static_cast<uInt>(got);
            reportWork(control, file.position - reported);
            reported = file.position;
            if (!keepGoing(control)) {
                end = UnpackEnd::Stopped;
                break;
            }
        }
        if (!inMember) {
            // Another member follows, or what gzip calls trailing garbage: the end.
            if (stream.next_in[0] != 0x1F) break;
            // Keeps the window size and the gzip setting from inflateInit2. Files joined with cat
            // are unpacked this way as one log.
            inflateReset(&stream);
            inMember = true;
        }
        uint8_t probe;
        // At the limit, inflating goes on into a single probe byte, because the trailer may still
        // have to be read. With most 100, a log of 100 bytes makes nothing more and ends as Ended;
        // one of 101 fills the probe and ends as Full. The probe byte is never counted in
        // copy.size.
        const bool full = copy.size >= most;
        if (!full && copy.size == copy.capacity && !growPipeCopy(copy, most)) {
            end = UnpackEnd::NoMemory;
            break;
        }
        size_t room = full ? 1 : copy.capacity - copy.size;
        stream.next_out = full ? &probe : copy.bytes + copy.size;
        stream.avail_out = static_cast<uInt>(room < piece ? room : piece);
        const uInt offered = stream.avail_out;
        int result = inflate(&stream, Z_NO_FLUSH);
        size_t made = offered - stream.avail_out;
        if (full && made > 0) {
            end = UnpackEnd::Full;
            break;
        }
        // Added before the result is looked at: what inflate made ahead of the damage is kept.
        copy.size += made;
        // Z_BUF_ERROR only says that no progress was possible with the input and room at hand; the
        // next round brings more of them.
        if (result == Z_STREAM_END) {
            inMember = false;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            end = UnpackEnd::Damaged;
            break;
        }
    }
    inflateEnd(&stream);
    return end;
}

}  // namespace

PackKind packKindOf(int descriptor) {
    uint8_t head[SNIFF_BYTES];
    size_t length = readFileAt(descriptor, 0, head, sizeof head);
    // A tar has its mark at 257, so 262 bytes must have been read to compare its five letters.
    if (length >= 262 && std::memcmp(head + 257, "ustar", 5) == 0) return PackKind::Archive;
    // The second mark is that of a ZIP without members, which begins with its end record.
    if (startsWith(head, length, "PK\x03\x04", 4) || startsWith(head, length, "PK\x05\x06", 4)) {
        return PackKind::Archive;
    }
    // Three plain letters could begin a text log as well, so the level digit that follows them in
    // bzip2 is asked for too.
    const bool bzip2 =
        startsWith(head, length, "BZh", 3) && length > 3 && head[3] >= '1' && head[3] <= '9';
    // A packed tar is Packed here, as only unpacking shows what is inside; listArchiveMembers
    // finds out. The xz mark is split into two literals because the 7 would otherwise be read as
    // part of the hex escape before it.
    if (startsWith(head, length, "\x1F\x8B", 2) ||  // gzip
        startsWith(head, length, "\x1F\x9D", 2) ||  // compress
        bzip2 ||                                    //
        startsWith(head, length,
                   "\xFD"
                   "7zXZ\x00",
                   6) ||                                    // xz
        startsWith(head, length, "\x28\xB5\x2F\xFD", 4) ||  // zstd
        startsWith(head, length, "\x04\x22\x4D\x18", 4) ||  // lz4
        startsWith(head, length, "\x02\x21\x4C\x18", 4)) {  // lz4, legacy
        return PackKind::Packed;
    }
    return PackKind::Plain;
}

bool listArchiveMembers(const char* path, std::vector<ArchiveMember>& members) {
    members.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe;
    // openReader then turns down what isn't a regular file.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    Reader reader;
    bool archive = false;
    // Plain files are sorted out first, since the raw format would accept them too.
    if (packKindOf(descriptor) != PackKind::Plain && openReader(reader, descriptor)) {
        struct archive_entry* entry = nullptr;
        for (int number = 0;
             archiveFunctions()->read_next_header(reader.archive, &entry) == ARCHIVE_OK; ++number) {
            archive = isArchiveFormat(reader.archive);
            // A packed log shows itself at its first entry, so it isn't unpacked any further here.
            if (!archive) break;
            if (holdsLog(entry)) members.push_back({entryName(entry), number});
        }
    }
    closeReader(reader);
    close(descriptor);
    if (!archive) members.clear();
    return archive;
}

UnpackEnd unpackLog(const char* path, int member, const char* memberName, PipeCopy& copy,
                    size_t most, const ScanControl& control) {
    releasePipeCopy(copy);
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (descriptor >= 0) close(descriptor);
        return UnpackEnd::Unreadable;
    }
    // Taken from the open descriptor before any byte is read: if the file changes during the
    // unpacking, the record no longer fits it and unpackedCopyCurrent asks for a new unpacking.
    copy.packed = true;
    copy.member = member;
    copy.device = static_cast<uint64_t>(info.st_dev);
    copy.inode = static_cast<uint64_t>(info.st_ino);
    copy.packedSize = static_cast<uint64_t>(info.st_size);
    // Nanoseconds in one number: 12 s and 5 ns give 12000000005. The int64_t makes the
    // multiplication 64 bits wide.
    copy.packedChange = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    UnpackEnd end = UnpackEnd::Unreadable;
    if (member == NOT_A_MEMBER && gzipPacked(descriptor)) {
        Reader reader;
        if (openReader(reader, descriptor, false)) {
            expectWork(control, copy.packedSize);
            end = inflateGzip(reader.file, copy, most, control);
        }
        closeReader(reader);
        // copy.member was recorded above and keeps NOT_A_MEMBER; only the parameter changes.
        member = NOT_A_MEMBER - 1;  // done: the loop below is passed over
    }
    // First by number and name, then by name alone, each with a fresh reader from the file's
    // start. A packed log has neither, so one round is enough for it.
    for (bool byName : {false, true}) {
        if (member < NOT_A_MEMBER) break;
        if (member == NOT_A_MEMBER && byName) break;
        Reader reader;
        struct archive_entry* entry = nullptr;
        if (openReader(reader, descriptor) &&
            findEntry(reader, member, memberName, byName, entry)) {
            const bool sized = archiveFunctions()->entry_size_is_set(entry) &&
                               archiveFunctions()->entry_size(entry) > 0;
            // The expected work has to be in the unit unpackEntry reports: packed bytes for a
            // packed log, the member's own bytes otherwise, 0 when its size isn't known.
            expectWork(control, member == NOT_A_MEMBER ? copy.packedSize
                                : sized
                                    ? static_cast<uint64_t>(archiveFunctions()->entry_size(entry))
                                    : 0);
            end = unpackEntry(reader, copy, most, member != NOT_A_MEMBER, control);
            closeReader(reader);
            break;
        }
        closeReader(reader);
    }
    close(descriptor);
    // A damaged log counts as whole because unpacking the unchanged file again would come no
    // further. After a stop or a lack of memory it may, so those copies are unpacked anew.
    copy.unpackedWhole =
        end == UnpackEnd::Ended || end == UnpackEnd::Full || end == UnpackEnd::Damaged;
    return end;
}

bool unpackedCopyCurrent(const PipeCopy& copy, const char* path, int member) {
    struct stat info;
    if (!copy.packed || !copy.unpackedWhole || copy.member != member) return false;
    // Looked up by path, not by an open descriptor: after a rotation the path leads to another
    // inode, and the copy is no longer current.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return copy.device == static_cast<uint64_t>(info.st_dev) &&
           copy.inode == static_cast<uint64_t>(info.st_ino) &&
           copy.packedSize == static_cast<uint64_t>(info.st_size) &&
           copy.packedChange == int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}

// Nothing is unpacked here. A member is reported as Packed without looking into the archive;
// whether it exists shows only when readOpenedLog unpacks it.
LogKind openLogOrigin(OpenLog& log, const LogOrigin& origin, PipeCopy& copy) {
    if (origin.member == NOT_A_MEMBER) return openLog(log, origin.path, copy);
    if (namesRegularFile(origin.path)) return LogKind::Packed;
    releasePipeCopy(copy);
    return LogKind::Unreadable;
}

LogReading readOpenedLog(OpenLog& log, LogKind kind, const LogOrigin& origin, PipeCopy& copy,
                         size_t most, const ScanControl& control) {
    LogReading reading;
    reading.kind = kind;
    if (kind == LogKind::Pipe) {
        PipeEnd end = readPipe(copy, most, control);
        reading.stopped = end == PipeEnd::Stopped;
        // A packed log whose copy is still current takes neither branch: its flags stay false and
        // the copy is shown again as it is.
        reading.noMemory = end == PipeEnd::NoMemory;
    } else if (kind == LogKind::Packed && !unpackedCopyCurrent(copy, origin.path, origin.member)) {
        UnpackEnd end =
            unpackLog(origin.path, origin.member, origin.memberName, copy, most, control);
        if (end == UnpackEnd::Unreadable) {
            releasePipeCopy(copy);
            reading.kind = LogKind::Unreadable;
        }
        reading.stopped = end == UnpackEnd::Stopped;
        reading.damaged = end == UnpackEnd::Damaged;
        reading.noMemory = end == UnpackEnd::NoMemory;
    }
    // Asks reading.kind, not kind, since a failed unpacking has just made it Unreadable and its
    // released copy must not be opened. A stopped or damaged reading is still opened, with the
    // bytes that came.
    if (reading.kind == LogKind::Pipe || reading.kind == LogKind::Packed) {
        openPipeCopy(log, copy);
    }
    return reading;
}

LogReading openAndReadLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy, size_t most,
                          const ScanControl& control) {
    // openLogOrigin is an argument, so it has finished before readOpenedLog begins to work on the
    // same log and copy.
    return readOpenedLog(log, openLogOrigin(log, origin, copy), origin, copy, most, control);
}

LogReading readWholeLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy,
                        const ScanControl& control) {
    if (control.progress != nullptr) restartProgress(*control.progress);
    LogReading reading = openAndReadLog(log, origin, copy, wholeLogLimit(), control);
    if (control.progress != nullptr) restartProgress(*control.progress);
    return reading;
}
