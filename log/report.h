// The report of a log (or of several as one), ready to post: its period, totals, top links,
// the last days' traffic and the busy hours, in fixed-width text of at most REPORT_WIDTH
// columns, over the records its filter lets through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "log/control.h"
#include "log/filter.h"
#include "log/textout.h"

struct OpenLog;

constexpr int REPORT_WIDTH = 79;
constexpr int REPORT_TOP_LINKS = 10;
constexpr int REPORT_DAYS = 31;

// How the report leaves the program, which the caller knows: graphic (box drawing and the
// shades of code page 866, turned into the output's charset by text) or plain ASCII forms
// (#, and  .:*# for the grid); a log's name as it is to be written, made printable (out holds
// length bytes; returns how many); code page 866 text appended to out in the output's charset.
struct ReportOutput {
    bool graphic;
    size_t (*name)(const char* name, size_t length, char* out);
    void (*text)(const char* cp866, size_t length, std::string& out);
};

// One row of the links' part: a remote address's sessions and traffic.
struct ReportLink {
    uint64_t key;  // zone, net, node and point as they lie in the record
    uint64_t incoming = 0;
    uint64_t outgoing = 0;
    uint64_t knownSeconds = 0;  // the sessions of known duration
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t speedBytes = 0;  // of the sessions of known, non-zero duration
    uint64_t speedSeconds = 0;
    uint32_t lastTime = 0;  // the latest session's
};

// The links with the most bytes (sent + received) of the records the log's filter lets
// through, most first, equal ones in address order; and the number of distinct addresses.
struct TopLinks {
    int count = 0;
    std::array<ReportLink, REPORT_TOP_LINKS> links{};
    uint64_t addresses = 0;
};
// False when control said stop first or there was no memory (noMemory set).
bool findTopLinks(const OpenLog& log, TopLinks& top, bool& noMemory, const ScanControl& control);

// Appends the report of the open, indexed log named name (as given on the command line) to
// text. False when control said stop or there was no memory for a part (noMemory set).
bool writeLogReport(const OpenLog& log, const char* name, const ReportOutput& output,
                    std::string& text, bool& noMemory, const ScanControl& control = {});
// The same over count open, indexed logs at once (at most MAX_WALKED_LOGS of
// log/chunkwalk.h, all with the same filter), as if they were one: name names them all.
bool writeLogsReport(const OpenLog* const* logs, int count, const char* name,
                     const ReportOutput& output, std::string& text, bool& noMemory,
                     const ScanControl& control = {});

// The reports of count logs (a packed log or an archive's member read as the lists as text
// read it), one after another with a blank line between, to out, each log
// opened and indexed as the lists as text are, with the filter (null: none). A log that can't
// be read is one line on notes; one without memory for its report is one line on notes,
// and the others are printed all the same. Returns how it ended, as the lists as text do.
// merged (with more than one log): one report over all the logs that can be read, as if they
// were one, headed by their names joined with " + ".
ListsEnd printLogReports(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                         const ReportOutput& output, const LogFilter* filter, bool merged = false);
