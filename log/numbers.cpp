// Grouping the digits of large numbers, for the summary and the other windows that show
// byte totals.
#include "log/numbers.h"

namespace {

// Shorter numbers read well as they are, and keep their place in narrow columns.
constexpr size_t FIRST_GROUPED_LENGTH = 5;

}  // namespace

size_t groupDigits(uint64_t value, char* out) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const bool grouped = count >= FIRST_GROUPED_LENGTH;
    size_t length = 0;
    for (size_t i = count; i-- > 0;) {
        out[length++] = digits[i];
        if (grouped && i % 3 == 0 && i != 0) out[length++] = ' ';
    }
    out[length] = '\0';
    return length;
}
