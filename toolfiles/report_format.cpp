/*
 * Forms the header, record and summary lines of a palette report and reads them back. The header
 * and record writers reset the caller's line and append in place, so one buffer can serve line
 * after line. Palette bytes come from lookup tables, the hex digits made at compile time and the
 * colour sequences on first use. Readers give nothing for a line that fails their checks, and they
 * test lengths before looking at fixed positions. Writers and readers share the same text
 * constants, so a change of wording reaches both.
 */
#include "toolfiles/report_format.h"

#include "hostfiles/record_words.h"
#include "platform/decimal.h"
#include "platform/message.h"
#include "toolfiles/report_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using report_text::attributes;
using report_text::diff_text;
using report_text::digits_per_byte;
using report_text::header_columns;
using report_text::header_user;
using report_text::hex_base;
using report_text::hex_digits;
using report_text::longest_sgr;
using report_text::number_width;
using report_text::parse_table;
using report_text::put;
using report_text::put_number;
using report_text::same_text;
using report_text::sgr_reset;

namespace {

// The SGR sequences of every attribute, made once: the report draws each
// byte of a palette with one of them.
struct SgrTable {
    char text[attributes][longest_sgr];
    std::uint8_t length[attributes];
};

// Built on the first call, which put_table makes for drawn output only; a plain report never pays
// for it.
const SgrTable& sgr_table()
{
    static const SgrTable table = [] {
        SgrTable made{};
        for (std::size_t a = 0; a < attributes; ++a) {
            const std::string sgr = sgr_of_attribute(static_cast<unsigned char>(a));
            // The copy has no bound of its own, so longest_sgr must cover the longest sequence:
            // attribute 0xff gives ESC[97;47;5m, ten bytes.
            std::memcpy(made.text[a], sgr.data(), sgr.size());
            made.length[a] = static_cast<std::uint8_t>(sgr.size());
        }
        return made;
    }();
    return table;
}

// Each byte's two hex digits, for a table without colour in a store each.
struct HexPairs {
    char text[attributes][digits_per_byte];
};

constexpr HexPairs make_hex_pairs()
{
    HexPairs pairs{};
    for (std::size_t b = 0; b < attributes; ++b) {
        // High digit first: 0x3a is 58, so 58 / 16 picks digit 3 and 58 % 16 picks digit 10, an a.
        pairs.text[b][0] = hex_digits[b / hex_base];
        pairs.text[b][1] = hex_digits[b % hex_base];
    }
    return pairs;
}

constexpr HexPairs hex_pairs = make_hex_pairs();

void put_table(ReportLine& line, const unsigned char* bytes, Colour colour)
{
    if (colour == Colour::plain) {
        // A blank after each pair, the last one's written over next: an
        // undo file of a million records is a million of these.
        char* const at = line.text + line.length;
        // The last blank lands one byte past the length set below, so the line needs room for that
        // byte even when nothing follows the table.
        for (std::size_t i = 0; i < colour_table_size; ++i) {
            std::memcpy(at + i * (digits_per_byte + 1), hex_pairs.text[bytes[i]], digits_per_byte);
            at[i * (digits_per_byte + 1) + digits_per_byte] = ' ';
        }
        line.length += colour_table_size * (digits_per_byte + 1) - 1;
        return;
    }
    const SgrTable& table = sgr_table();
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        if (i > 0) {
            line.text[line.length++] = ' ';
        }
        // The reset comes straight after the digits, so the blank between two bytes is not drawn
        // in either one's background.
        put(line, {table.text[bytes[i]], table.length[bytes[i]]});
        put(line, {hex_pairs.text[bytes[i]], digits_per_byte});
        put(line, sgr_reset);
    }
}

}  // namespace

void format_header(ReportLine& line, bool has_user, FileInt user)
{
    line.length = 0;
    put(line, header_columns);
    if (has_user) {
        put(line, header_user);
        put_number(line, user);
    }
}

void format_record_line(ReportLine& line, FileInt number, const PaletteBlock& palette, Mark mark, Colour colour)
{
    line.length = 0;
    DecimalDigits digits;
    const std::string_view written = signed_decimal(number, digits);
    // Pads on the left only: 3 gets five blanks in a column of six, while a number as wide as the
    // column or wider gets none and pushes the tables to the right.
    for (std::size_t pad = written.size(); pad < number_width; ++pad) {
        line.text[line.length++] = ' ';
    }
    put(line, written);
    put(line, "  ");
    put_table(line, palette.table1, colour);
    put(line, "  ");
    put_table(line, palette.table2, colour);
    if (mark != Mark::none) {
        put(line, mark == Mark::same ? same_text : diff_text);
    }
}

std::string format_summary(FileInt last, FileInt length, std::string_view details)
{
    // last is an index, so last + 1 records are whole. With last at -1 nothing is subtracted and
    // all of length counts as trailing.
    const FileInt trailing = length - (last + 1) * static_cast<FileInt>(record_size);
    // details follows the count with nothing put between, so a non-empty one must bring its own
    // leading "; ".
    return worded("%s%s; %s%s", report_records_counted(last), details, count_of(trailing, "byte"), report_summary_end);
}

std::string report_records_counted(FileInt last)
{
    return last < 0 ? std::string("No whole record") : worded("%s (0 to %s)", count_of(last + 1, "record"), last);
}

std::optional<ReportHeader> parse_header(std::string_view line)
{
    if (line.substr(0, header_columns.size()) != header_columns) {
        return std::nullopt;
    }
    ReportHeader header;
    // Anything after the columns counts as a user part, which must then parse in full; a stray
    // blank makes the header fail rather than pass as one without a user.
    header.has_user = line.size() > header_columns.size();
    if (!header.has_user) {
        return header;
    }
    std::string_view rest = line.substr(header_columns.size());
    // substr throws when its start lies past the end, so the start is held to the size of rest.
    // The prefix itself is compared further down.
    const std::string_view number = rest.substr(std::min(rest.size(), header_user.size()));
    std::int64_t user = 0;
    const char* const end = read_signed(number.data(), number.data() + number.size(), user);
    header.user = static_cast<FileInt>(user);
    if (rest.substr(0, header_user.size()) != header_user || end != number.data() + number.size() ||
        header.user != user) {  // a number a FileInt holds
        return std::nullopt;
    }
    // Writing the header again and comparing catches each spelling that reads as the right number
    // but is not how format_header puts it.
    ReportLine again;
    format_header(again, true, header.user);
    if (text_of(again) != line) {  // "user 007" is not as written
        return std::nullopt;
    }
    return header;
}

std::optional<RecordLine> parse_record_line(std::string_view line)
{
    // Exactly as format_record_line writes it: the number right-aligned in
    // six columns (or wider), no leading zero, then the two tables.
    const std::size_t spaces = line.find_first_not_of(' ');
    // An empty line or one of blanks only has no number to start from.
    if (spaces == std::string_view::npos) {
        return std::nullopt;
    }
    RecordLine record;
    FileInt& number = record.number;
    const char* const begin = line.data() + spaces;
    std::uint64_t read = 0;
    const char* const end = read_unsigned(begin, line.data() + line.size(), most_file_int, read);
    if (end == nullptr) {
        return std::nullopt;
    }
    number = static_cast<FileInt>(read);
    const auto digits = static_cast<std::size_t>(end - begin);
    // A lone 0 is valid, but 03 is not. Where there are leading blanks, they and the digits must
    // fill the column exactly: five blanks and "3" make six.
    if ((digits > 1 && *begin == '0') || (spaces > 0 && spaces + digits != number_width)) {
        return std::nullopt;
    }
    constexpr std::size_t table_width = colour_table_size * (digits_per_byte + 1) - 1;
    // Offsets follow from the number's real width. For record 3, five blanks, one digit and the
    // two-blank gap put the first table at offset 8; a seven-digit number puts it at 9.
    const std::size_t first_table = spaces + digits + 2;
    const std::size_t tables_end = first_table + 2 * table_width + 2;
    // The size test must stay first: the substr calls here and below would throw on a short line,
    // and parse_table gets a bare pointer with no length.
    if (line.size() < tables_end || line.substr(first_table - 2, 2) != "  " ||
        line.substr(first_table + table_width, 2) != "  ") {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(tables_end);
    // The mark is provisional: any other text is taken as diff here and refused by the check that
    // follows.
    record.mark = rest.empty() ? Mark::none : rest == same_text ? Mark::same : Mark::diff;
    if (!(rest.empty() || rest == same_text || rest == diff_text) ||
        !parse_table(line.data() + first_table, record.palette.table1) ||
        !parse_table(line.data() + first_table + table_width + 2, record.palette.table2)) {
        return std::nullopt;
    }
    return record;
}

bool is_summary(std::string_view line, FileInt last)
{
    // No record line ends as a summary does: that much is checked first,
    // without forming a string for every line.
    if (line.size() < report_summary_end.size() ||
        line.substr(line.size() - report_summary_end.size()) != report_summary_end) {
        return false;
    }
    // The count is tied to last, so a summary for another number of records is not accepted.
    const std::string start = report_records_counted(last);
    // The strict size test keeps the index of ';' within the line and stops the start and the end
    // from overlapping. What stands between them, details and trailing count, is not examined.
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
    // Attribute 0x9e, for example: the low bits 6 map to 3 and the bright bit is set, giving 93.
    const int foreground =
        ((attribute & bright_bit) != 0 ? sgr_bright_foreground : sgr_foreground) + ansi[attribute & colour_bits];
    // The mask drops the blink bit, which the shift brings down next to the background: 0x9e
    // shifted is 9, masked 1, mapped to 4, giving 44. With blink the whole sequence is
    // ESC[93;44;5m.
    const int background = sgr_background + ansi[(attribute >> background_shift) & colour_bits];
    std::string sgr = worded("\x1b[%s;%s", foreground, background);
    if ((attribute & blink_bit) != 0) {
        sgr += ";5";  // blink
    }
    return sgr + "m";
}
