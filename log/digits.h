// Numbers in decimal, two digits at a time: what the list line and the data formats write
// their numbers with.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// "00" to "99", so that two digits cost one lookup.
inline constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 10 to the power of the place: 1 to 10^19, every power a uint64_t holds.
inline constexpr std::array<uint64_t, 20> POWERS_OF_TEN = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// How many decimal digits value has (1 for 0).
constexpr int digitCount(uint64_t value) {
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// The digits of value, written so that they end just before end.
inline void putDigitsBackwards(char* end, uint64_t value) {
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, &DIGIT_PAIRS[2 * value], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// digitCount without its loop: the most digits a number of value's bit length can have,
// one fewer when value lies below the smallest number of that many.
inline int countDigits(uint64_t value) {
    static constexpr auto MOST = [] {
        std::array<uint8_t, 65> most{};
        for (int bits = 0; bits <= 64; ++bits) {
            uint64_t largest = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            most[static_cast<size_t>(bits)] = static_cast<uint8_t>(digitCount(largest));
        }
        return most;
    }();
    value |= 1;  // as many digits, and 0 has one
    int digits = MOST[static_cast<size_t>(64 - std::countl_zero(value))];
    return digits - (value < POWERS_OF_TEN[static_cast<size_t>(digits - 1)]);
}

// value in decimal at out, without padding or terminator; returns the end.
inline char* putDecimal(char* out, uint64_t value) {
    char* end = out + countDigits(value);
    putDigitsBackwards(end, value);
    return end;
}
