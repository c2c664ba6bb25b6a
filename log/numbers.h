// Large numbers as the windows write them: digits grouped by threes.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest grouped number (20 digits, 6 blanks) and its terminator.
inline constexpr size_t GROUPED_DIGITS_SIZE = 27;

// Writes value in decimal into out (GROUPED_DIGITS_SIZE bytes): numbers of five digits and
// more grouped by threes from the right with a blank between ("275 482 715 211", "12 345"),
// shorter ones as they are ("1234"). Returns the length written.
size_t groupDigits(uint64_t value, char* out);
