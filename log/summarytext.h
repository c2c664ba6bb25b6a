// The text of a traffic summary: the lines its window shows, and the total time as it
// writes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "log/aggregate.h"

constexpr int SUMMARY_MAX_LINES = 15;
constexpr int SUMMARY_TEXT_WIDTH = 52;    // the longest line
constexpr size_t SUMMARY_LINE_SIZE = 64;  // a line and its terminator, with room

// Total time as "HH:MM:SS" below a day, else with the days in front ("12d 09:58:29").
// out holds SUMMARY_LINE_SIZE bytes.
void formatTotalTime(uint64_t seconds, char* out);

struct SummaryText {
    int count;
    std::array<std::array<char, SUMMARY_LINE_SIZE>, SUMMARY_MAX_LINES> lines;
};
// The window's lines, top to bottom; the first is the title, centred when shown: the
// address and domain ("2:5020/1@fidonet", or "2:5020/1, several domains" where its sessions
// carry more than one), or "Whole log". Byte counts are grouped by threes (groupDigits) below
// 10^15, where the groups fit their column of 20.
SummaryText formatTrafficSummary(const TrafficSummary& summary);
