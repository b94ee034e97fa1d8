/*
 * Writes the lines of a palette report and reads them back. The format functions fill a ReportLine
 * in place, each starting again at length 0, and the private put functions append at its length.
 * The parse functions take a line apart and then format the values again, accepting it only when
 * the result is the same text, so writer and reader must change together. Colour is for display: a
 * coloured record line does not parse.
 */
#include "hostfiles/report_format.h"

#include "hostfiles/record_words.h"
#include "platform/standard_output.h"
#include "version.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr std::size_t number_width = 6;
constexpr std::size_t attributes = 256;  // every value of a palette byte
constexpr std::size_t longest_sgr = 16;  // "\x1b[97;47;5m" and room to spare
constexpr std::size_t number_room = 24;  // any 64-bit number in decimal
constexpr std::size_t digits_per_byte = 2;
constexpr unsigned hex_base = 16;
constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view header_columns = "record  colour table 1                 colour table 2";
constexpr std::string_view header_user = "                 user ";
constexpr std::string_view sgr_reset = "\x1b[0m";
constexpr std::string_view same_text = "  same";
constexpr std::string_view diff_text = "  DIFF";

void put(ReportLine& line, std::string_view text)
{
    // Nothing here checks the room left, so whatever is put on one line must fit in
    // report_line_room altogether.
    std::memcpy(line.text + line.length, text.data(), text.size());
    line.length += text.size();
}

void put_number(ReportLine& line, std::int64_t number)
{
    char* const end = std::to_chars(line.text + line.length, line.text + report_line_room, number).ptr;
    line.length = static_cast<std::size_t>(end - line.text);
}

// The SGR sequences of every attribute, made once: the report draws each
// byte of a palette with one of them.
struct SgrTable {
    char text[attributes][longest_sgr];
    std::uint8_t length[attributes];
};

// The table is built at the first call and shared by later ones, which spares making a string for
// each byte drawn.
const SgrTable& sgr_table()
{
    static const SgrTable table = [] {
        SgrTable made{};
        for (std::size_t a = 0; a < attributes; ++a) {
            const std::string sgr = sgr_of_attribute(static_cast<unsigned char>(a));
            // The sequences are stored without a closing zero, so length is needed to read them.
            // The longest, with bright foreground and blink, takes 10 of the 16 bytes.
            std::memcpy(made.text[a], sgr.data(), sgr.size());
            made.length[a] = static_cast<std::uint8_t>(sgr.size());
        }
        return made;
    }();
    return table;
}

void put_table(ReportLine& line, const unsigned char* bytes, bool colour)
{
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        // The space goes before the colour starts and after the last reset, so the gaps between
        // bytes are not coloured.
        if (i > 0) {
            line.text[line.length++] = ' ';
        }
        if (colour) {
            const SgrTable& table = sgr_table();
            put(line, {table.text[bytes[i]], table.length[bytes[i]]});
        }
        // Always two digits: 31 gives 31 / 16 = 1 and 31 % 16 = 15, so "1f". The fixed width is
        // what lets parse_table find each byte by its position.
        line.text[line.length++] = hex_digits[bytes[i] / hex_base];
        line.text[line.length++] = hex_digits[bytes[i] % hex_base];
        if (colour) {
            put(line, sgr_reset);
        }
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Only lower case counts as hex, as put_table writes it; 'c' gives 2 + 10 = 12, and "1F" is
    // refused.
    return c >= 'a' && c <= 'f' ? c - 'a' + static_cast<int>(hex_digits.find('a')) : -1;
}

// Ten bytes as "00 01 ... 09" from text at at; false unless they stand there.
bool parse_table(std::string_view text, std::size_t at, unsigned char* bytes)
{
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        // Bytes stand three characters apart, so byte 4 is at at + 12. The characters between them
        // are not looked at here; parse_record_line finds a wrong one when it compares the whole
        // line.
        const std::size_t p = at + i * (digits_per_byte + 1);
        if (p + digits_per_byte > text.size()) {
            return false;
        }
        const int high = hex_value(text[p]);
        const int low = hex_value(text[p + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>(high * static_cast<int>(hex_base) + low);
    }
    return true;
}

}  // namespace

void format_header(ReportLine& line, bool has_user, std::int64_t user)
{
    line.length = 0;
    put(line, header_columns);
    if (has_user) {
        put(line, header_user);
        put_number(line, user);
    }
}

void format_record_line(ReportLine& line, std::int64_t number, const PaletteBlock& palette, Mark mark, bool colour)
{
    line.length = 0;
    char digits[number_room];
    // The digits go to a buffer of their own first because their count decides the padding. 42
    // gets four spaces before it; a number of more than six digits gets none and makes the line
    // wider rather than losing digits.
    char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    for (std::size_t pad = count; pad < number_width; ++pad) {
        line.text[line.length++] = ' ';
    }
    put(line, {digits, count});
    put(line, "  ");
    put_table(line, palette.table1, colour);
    put(line, "  ");
    put_table(line, palette.table2, colour);
    if (mark != Mark::none) {
        put(line, mark == Mark::same ? same_text : diff_text);
    }
}

void format_provenance(ReportLine& line, const char* tool, bool has_caller, std::int64_t caller, std::string_view time)
{
    line.length = 0;
    put(line, provenance_start);
    put(line, tool);
    put(line, " ");
    put(line, quorvel_version);
    if (has_caller) {
        put(line, " for caller ");
        put_number(line, caller);
    }
    put(line, " at ");
    // At most the first 24 characters of time are taken, which bounds its share of the line.
    put(line, time.substr(0, number_room));
}

bool is_provenance(std::string_view line)
{
    // Only the start and the characters are checked, not the tool, caller or time after it.
    // Control characters, escape among them, are refused.
    return line.size() < report_line_room && line.substr(0, provenance_start.size()) == provenance_start &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

std::string format_summary(std::int64_t last, std::int64_t length, std::string_view details)
{
    // The bytes after the last whole record. With records of 1024 bytes, last 2 and length 3100
    // leave 3100 - 3072 = 28; with last -1 the whole length is trailing.
    const std::int64_t trailing = length - (last + 1) * static_cast<std::int64_t>(record_size);
    return report_records_counted(last) + std::string(details) + "; " + count_of(trailing, "byte") +
           std::string(report_summary_end);
}

std::string report_records_counted(std::int64_t last)
{
    return last < 0 ? std::string("No whole record")
                    : count_of(last + 1, "record") + " (0 to " + std::to_string(last) + ")";
}

bool parse_header(std::string_view line, bool& has_user, std::int64_t& user)
{
    if (line.substr(0, header_columns.size()) != header_columns) {
        return false;
    }
    // Set before the rest is checked, so has_user and user mean something only when the result is
    // true; user is left alone when the line ends after the columns.
    has_user = line.size() > header_columns.size();
    if (!has_user) {
        return true;
    }
    std::string_view rest = line.substr(header_columns.size());
    if (rest.substr(0, header_user.size()) != header_user || !parse_decimal(rest.substr(header_user.size()), user)) {
        return false;
    }
    ReportLine again;
    format_header(again, true, user);
    return text_of(again) == line;  // "user 007" is not as written
}

bool parse_record_line(std::string_view line, std::int64_t& number, PaletteBlock& palette, Mark& mark)
{
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    // A number too large for 64 bits fails here, and a minus sign is read but then refused by the
    // test below.
    const auto [end, failure] = std::from_chars(line.data() + first, line.data() + line.size(), number);
    if (failure != std::errc() || number < 0) {
        return false;
    }
    const auto tables = static_cast<std::size_t>(end - line.data()) + 2;
    // With ten bytes a table is 10 * 3 - 1 = 29 characters wide, so the second starts 31 after the
    // first and the mark 60 after it.
    const std::size_t table_width = colour_table_size * (digits_per_byte + 1) - 1;
    if (!parse_table(line, tables, palette.table1) || !parse_table(line, tables + table_width + 2, palette.table2)) {
        return false;
    }
    const std::string_view rest = line.substr(std::min(line.size(), tables + 2 * table_width + 2));
    // An unknown ending counts as no mark here, and the comparison below then refuses the line,
    // because the line formatted again lacks that ending.
    mark = rest == same_text ? Mark::same : rest == diff_text ? Mark::diff : Mark::none;
    ReportLine again;
    format_record_line(again, number, palette, mark, false);
    return text_of(again) == line;  // every space and digit where it is written
}

bool is_summary(std::string_view line, std::int64_t last)
{
    const std::string start = report_records_counted(last);
    // The size test keeps start and end from overlapping and leaves room for the semicolon. What
    // stands between is free, but the count must be that of last: for 2 the line has to begin "3
    // records (0 to 2);".
    return line.size() > start.size() + report_summary_end.size() && line.substr(0, start.size()) == start &&
           line[start.size()] == ';' && line.substr(line.size() - report_summary_end.size()) == report_summary_end;
}

std::string sgr_of_attribute(unsigned char attribute)
{
    // DOS numbers the colours black, blue, green, cyan, red, magenta, brown,
    // grey; ANSI black, red, green, yellow, blue, magenta, cyan, white.
    static constexpr int ansi[] = {0, 4, 2, 6, 1, 5, 3, 7};
    constexpr unsigned colour_bits = 0x07U;
    constexpr unsigned bright_bit = 0x08U;
    constexpr unsigned blink_bit = 0x80U;
    constexpr unsigned background_shift = 4U;
    constexpr int sgr_foreground = 30;
    constexpr int sgr_bright_foreground = 90;
    constexpr int sgr_background = 40;
    // Attribute 0x9e, for example: the low bits 6 give ANSI 3 and the bright bit makes it 93; the
    // background is 9 & 7 = 1, ANSI 4, so 44; the top bit adds blink, for "93;44;5".
    const int foreground =
        ((attribute & bright_bit) != 0 ? sgr_bright_foreground : sgr_foreground) + ansi[attribute & colour_bits];
    // The mask also drops the blink bit, which the shift has moved down next to the background.
    const int background = sgr_background + ansi[(attribute >> background_shift) & colour_bits];
    std::string sgr = "\x1b[" + std::to_string(foreground) + ";" + std::to_string(background);
    if ((attribute & blink_bit) != 0) {
        sgr += ";5";  // blink
    }
    return sgr + "m";
}
