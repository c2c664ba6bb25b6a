// The links table as text: the cells that its lines on screen are made of, and the table of
// each log printed in pipe mode, as text or as CSV, TSV or JSON lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "log/filter.h"
#include "log/links.h"
#include "log/textout.h"

constexpr size_t LINK_CELL_SIZE = 32;  // the longest cell below and its terminator

// A session time as H:MM:SS, with as many digits of hours as it needs. Returns the length.
int formatLinkTime(uint64_t seconds, char* out);
// The local date of a moment, YYYY-MM-DD. Returns the length.
int formatLinkDate(uint32_t time, char* out);
// The local time of a moment in ISO 8601 with its offset, 2026-12-01T08:15:00+01:00.
// Returns the length.
int formatLinkMoment(uint32_t time, char* out);
// value in at most width characters (3 or more): whole when it fits, else in the unit of
// 1024s (k, M, G, T, P, E) it is less than 1024 of, with as many decimals as fit: "12.3M",
// "987k", "1.02G". Returns the length.
int formatShortNumber(uint64_t value, int width, char* out);

enum class LinksFormat { Text, Csv, Tsv, Jsonl };

// The format of its name ("text", "csv", "tsv", "jsonl"); false for another name.
bool parseLinksFormat(const char* text, LinksFormat& format);

// What pipe mode prints of the links: over the sessions a filter lets through (null or not
// active: all), sorted and written as said.
struct LinksChoice {
    const LogFilter* filter = nullptr;
    LinkOrder order;
    LinksFormat format = LinksFormat::Text;
    bool merged = false;  // several logs: one table over them all, as if they were one
};

// Prints the links table of each of the count logs named in turn to out. As text: a line of
// column names, then a line per link with whole numbers, columns aligned, with a line
// "==> NAME <==" before each log's table and a blank line between them when there are
// several. As CSV or TSV: a line of field names, then a line per link; JSON lines: an object
// per link; with several logs, every link carries its log's name first. Merged, the logs'
// one table is printed as one log's is. A log that can't be read prints nothing and a line on
// notes (a packed log or an archive's member is read as the lists as text read it). Returns
// how it ended, as the lists as text do.
ListsEnd printLinkTables(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                         const OutputCharset& charset, const LinksChoice& choice);
