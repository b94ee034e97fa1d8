// Whole numbers in decimal, as the tools write them in messages, reports and
// undo files' names and read them back: the library's from_chars and
// to_chars in the few forms the tools use, at a fraction of their code (on
// DOS their 64-bit forms alone were a kilobyte).
#pragma once

#include <cstdint>
#include <string_view>

/// Room for any 64-bit number's digits: 20 for 2^64 - 1, or 19 and a sign.
struct DecimalDigits {
    char text[20];
};

/// number in decimal, in digits.
[[nodiscard]] std::string_view unsigned_decimal(std::uint64_t number, DecimalDigits& digits);
[[nodiscard]] std::string_view signed_decimal(std::int64_t number, DecimalDigits& digits);

/// Reads the decimal digits that [first, last) starts with as value, which
/// may be at most most: where they end, or nullptr when there are none or
/// they make a larger number.
[[nodiscard]] const char* read_unsigned(const char* first, const char* last, std::uint64_t most, std::uint64_t& value);

/// The same for a signed number, an optional '-' before its digits.
[[nodiscard]] const char* read_signed(const char* first, const char* last, std::int64_t& value);
