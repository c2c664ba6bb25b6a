// The lists for a pipe or a file: where standard output is not a terminal, the program
// prints each log's records instead of taking the screen, as list lines or as data (CSV,
// TSV, JSON lines), and may follow a log as it grows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "log/control.h"
#include "log/filter.h"
#include "log/formats.h"
#include "log/logformat.h"
#include "log/packed.h"

// How text leaves the program, which the caller knows: a file name as its bytes are, made
// printable (out holds length bytes; returns how many it wrote); code page 866 text in the
// locale's character set, appended to out; and both as UTF-8 for the data formats.
struct OutputCharset {
    size_t (*name)(const char* name, size_t length, char* out);
    void (*text)(const char* cp866, size_t length, std::string& out);
    void (*dataName)(const char* name, size_t length, std::string& out);
    void (*dataText)(const char* cp866, size_t length, std::string& out);
};

// What the lists show and how: sessions only or all records, what a filter lets through,
// the format.
struct ListChoice {
    bool showAll = false;
    const LogFilter* filter = nullptr;  // null or not active: no filter
    OutputFormat format = OutputFormat::Text;
};

// How printing the reports ended.
enum class ListsEnd {
    Printed,         // every log that could be read was printed whole
    NothingMatched,  // the same, but a filter was given and no record of any log passed it
    NoMemory,        // a log's index or pipe copy found no memory: its lines are missing or
                     // cut short, and a line on notes said which
    WriteFailed,     // the text could not be written (a full disk, say): the reason went to
                     // notes. A reader that went away (`| head`) is no failure.
};

// Following a log after its records were printed, with the caller's wait.
struct ListFollowing {
    // Returns true when the log may have changed since the last call, false when following
    // is to end (a signal, the output's reader gone). Called on the printing thread.
    bool (*waitForChange)(void* context);
    void* context;
};

// How printing the lists ended.
struct ListsOutcome {
    bool matched = false;     // some record was printed
    bool unreadable = false;  // some log could not be read: a line on notes said which
    bool noMemory = false;    // a log's bytes or text found no memory: its records are
                              // missing or cut short, and a line on notes said which
    bool writeFailed = false; // the text could not be written: the reason went to notes. A
                              // reader that went away (`| head`) is no failure.
};

// Called for each record of a list, with the number (among the names printed) of the log it
// comes from.
using RecordVisit = void (*)(void* context, const LogRecord& record, int log);

// The records one list prints, in order, in chunks that several threads read at once: the
// seam where one log's records give way to another source, such as several logs merged.
struct RecordSource {
    int chunkCount;
    size_t scratchBytes;  // what reading a chunk needs, at most WORKER_SCRATCH_LIMIT
    // Calls visit for each record of chunk number chunk (0 to chunkCount - 1), in order,
    // with scratch of scratchBytes; the chunks' records one chunk after another are the
    // list's.
    void (*readChunk)(void* context, int chunk, uint8_t* scratch, RecordVisit visit,
                      void* visitContext);
    void* context;
};

// Prints, for each of the count logs in turn, every record the choice shows (the list as
// the viewer starts: sessions only), to out. Text: the list lines exactly as the list shows
// them, whole, without trailing blanks; with more than one log each log's lines come after
// a line "==> NAME <==", and a blank line separates one log from the next. CSV and TSV: one
// line of the fields' names, then a line per record of every log; JSON lines: an object per
// record. A log that can't be read prints nothing and one line on notes; a packed one that
// is damaged is listed up to the damage, and a line on notes says so; one without memory
// for it prints what it can and one line on notes, and the others are printed all the same.
// A regular file is read as far as it goes when its turn comes, whatever its size; a pipe
// or a packed log up to wholeLogLimit. The lines are formatted on the worker pool and
// written in large blocks, in order, straight to out's descriptor where it has one (out is
// flushed first). control is asked meanwhile and told how far the work is (its progress
// starts again for each log's reading); its stop ends the printing. With following (one
// log, a regular file), the program then waits for the log to grow and prints each record
// that comes, until following ends or control's stop is set; a log cut short or replaced
// goes on from its new end, with a line on notes.
ListsOutcome printLogLists(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                           const OutputCharset& charset, const ListChoice& choice = {},
                           const ScanControl& control = {},
                           const ListFollowing* following = nullptr);

// Prints the records source gives, as printLogLists prints one list: a line of the fields'
// names first for CSV and TSV, then each record's line in format; names[n] is the name of
// log number n as given (the log field), count of them. control as there.
ListsOutcome printRecords(const RecordSource& source, const char* const* names, int count,
                          FILE* out, FILE* notes, const OutputCharset& charset,
                          OutputFormat format, const ScanControl& control = {});

struct OpenLog;
// Reads and indexes one log of the lists for a list of several merged (its choice of
// records set in log before), with a line on notes for what went wrong; false when it
// can't be read. noMemory is set when part of it is missing for want of memory.
bool readListedLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy, FILE* notes,
                   const OutputCharset& charset, const ScanControl& control, bool& noMemory);
