/*
 * Converts 64-bit integers to decimal text and back. Writing fills the caller's DecimalDigits from
 * its end towards its start, so the view returned points into that buffer and lasts only as long
 * as it does. The signed forms handle the sign and leave the magnitude to the unsigned ones. A
 * failed read leaves value as it was.
 */
#include "platform/decimal.h"

#include <cstddef>

namespace {

constexpr unsigned decimal = 10;

}  // namespace

std::string_view unsigned_decimal(std::uint64_t number, DecimalDigits& digits)
{
    // Two digits a division, as a record line's number is written at every line.
    constexpr unsigned hundred = 100;
    char* const end = digits.text + sizeof digits.text;
    char* first = end;
    // 1234 leaves the loop as 12 with "34" stored. One or two digits then remain, and a number of
    // 0 still gives "0".
    while (number >= hundred) {
        const auto pair = static_cast<unsigned>(number % hundred);
        number /= hundred;
        *--first = static_cast<char>('0' + pair % decimal);
        *--first = static_cast<char>('0' + pair / decimal);
    }
    if (number >= decimal) {
        *--first = static_cast<char>('0' + number % decimal);
        number /= decimal;
    }
    *--first = static_cast<char>('0' + number);
    return {first, static_cast<std::size_t>(end - first)};
}

std::string_view signed_decimal(std::int64_t number, DecimalDigits& digits)
{
    // The magnitude as unsigned arithmetic has it, so that the least number has one too.
    const auto bits = static_cast<std::uint64_t>(number);
    const std::string_view magnitude = unsigned_decimal(number < 0 ? 0 - bits : bits, digits);
    if (number >= 0) {
        return magnitude;
    }
    // There is room for the sign, as a signed number's magnitude has at most 19 digits. The offset
    // within text turns the view's const pointer into a writable one.
    char* const sign = digits.text + (magnitude.data() - digits.text) - 1;
    *sign = '-';
    return {sign, magnitude.size() + 1};
}

const char* read_unsigned(const char* first, const char* last, std::uint64_t most, std::uint64_t& value)
{
    std::uint64_t read = 0;
    const char* at = first;
    for (; at != last && *at >= '0' && *at <= '9'; ++at) {
        const auto digit = static_cast<unsigned>(*at - '0');
        // Tested before multiplying, so read cannot wrap. With most at 25, "26" fails at its 6, as
        // 2 exceeds (25 - 6) / 10 = 1. A digit above most is caught first, since most - digit
        // would wrap.
        if (digit > most || read > (most - digit) / decimal) {
            return nullptr;
        }
        read = read * decimal + digit;
    }
    if (at == first) {
        return nullptr;
    }
    value = read;
    return at;
}

const char* read_signed(const char* first, const char* last, std::int64_t& value)
{
    const bool negative = first != last && *first == '-';
    constexpr auto most_positive = static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t magnitude = 0;
    // After '-' the magnitude may be one larger, so 2^63 is accepted there alone. A lone "-" has
    // no digits and gives nullptr.
    const char* const end =
        read_unsigned(first + (negative ? 1 : 0), last, most_positive + (negative ? 1 : 0), magnitude);
    if (end != nullptr) {
        value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
    return end;
}
