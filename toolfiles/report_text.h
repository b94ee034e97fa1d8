// What the report's line writers and readers share: the lines' columns,
// and the bytes of a hex table, written and read without a branch a byte.
// For toolfiles/report_*.cpp alone.
#pragma once

#include "platform/decimal.h"
#include "platform/file_int.h"
#include "toolfiles/report_format.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>

namespace report_text {

inline constexpr std::size_t number_width = 6;
inline constexpr std::size_t attributes = 256;  // every value of a palette byte
inline constexpr std::size_t longest_sgr = 16;  // "\x1b[97;47;5m" and room to spare
inline constexpr std::size_t number_room = 24;  // any 64-bit number in decimal
inline constexpr std::size_t digits_per_byte = 2;
inline constexpr unsigned hex_base = 16;
inline constexpr unsigned low_nibble = 0x0FU;
inline constexpr std::string_view hex_digits = "0123456789abcdef";
inline constexpr std::string_view header_columns = "record  colour table 1                 colour table 2";
inline constexpr std::string_view header_user = "                 user ";
inline constexpr std::string_view sgr_reset = "\x1b[0m";
inline constexpr std::string_view same_text = "  same";
inline constexpr std::string_view diff_text = "  DIFF";

inline void put(ReportLine& line, std::string_view text)
{
    std::memcpy(line.text + line.length, text.data(), text.size());
    line.length += text.size();
}

inline void put_number(ReportLine& line, FileInt number)
{
    DecimalDigits digits;
    put(line, signed_decimal(number, digits));
}

// Each byte's value as a lower-case hex digit, or no_digit: one load per
// digit, and no branch on the digits' values.
inline constexpr unsigned char no_digit = 0xFF;

struct HexTable {
    unsigned char value[attributes];
};

inline constexpr HexTable make_hex_table()
{
    HexTable table{};
    std::fill(std::begin(table.value), std::end(table.value), no_digit);
    for (std::size_t i = 0; i < hex_digits.size(); ++i) {
        table.value[static_cast<unsigned char>(hex_digits[i])] = static_cast<unsigned char>(i);
    }
    return table;
}

inline constexpr HexTable hex_table = make_hex_table();

// Ten bytes as "00 01 ... 09" at the start of text; false unless exactly
// that stands there. No branch a byte: a million lines are read at once.
inline bool parse_table(const char* text, unsigned char* bytes)
{
    unsigned digits = 0;      // any no_digit sets its high bits
    unsigned separators = 0;  // any separator that is not a space sets a bit
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        const char* pair = text + i * (digits_per_byte + 1);
        const unsigned high = hex_table.value[static_cast<unsigned char>(pair[0])];
        const unsigned low = hex_table.value[static_cast<unsigned char>(pair[1])];
        digits |= high | low;
        bytes[i] = static_cast<unsigned char>((high << 4U) | low);
    }
    for (std::size_t i = 0; i + 1 < colour_table_size; ++i) {
        separators |= static_cast<unsigned>(static_cast<unsigned char>(text[i * (digits_per_byte + 1) + 2]) ^ ' ');
    }
    return (digits & ~low_nibble) == 0 && separators == 0;
}

}  // namespace report_text
