// The saved report of a user list, in both directions: how quorvel-report
// writes each line, and how quorvel-restore reads it back, side by side, so
// that what one writes the other always reads. Plain functions over
// buffers: a report of a million records is formed and parsed in a blink.
#pragma once

#include "hostfiles/user_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// What a record's line says of it against the user's palette.
enum class Mark { none, same, diff };

/// Room for the longest line, colour sequences and all.
constexpr std::size_t report_line_room = 640;

/// One line being formed, without its line end.
struct ReportLine {
    char text[report_line_room];
    std::size_t length = 0;
};

[[nodiscard]] inline std::string_view text_of(const ReportLine& line)
{
    return {line.text, line.length};
}

/// The first line: the columns, and the user compared with when there is one.
void format_header(ReportLine& line, bool has_user, std::int64_t user);

/// "     3  30 31 ... 39  3a 3b ... 43  same": the record's number, its two
/// colour tables in hex and its mark; with colour, each byte's digits drawn
/// in the colours it stands for.
void format_record_line(ReportLine& line, std::int64_t number, const PaletteBlock& palette, Mark mark, bool colour);

/// How the summary line begins: "8 records (0 to 7)", or "No whole record".
[[nodiscard]] std::string report_records_counted(std::int64_t last);

/// The text after the count of bytes that ends the summary line.
constexpr std::string_view report_summary_end = " after the last whole record.";

/// Reads a header as format_header writes it; false for any other line.
[[nodiscard]] bool parse_header(std::string_view line, bool& has_user, std::int64_t& user);

/// Reads a record line exactly as format_record_line writes it without colour:
/// false for any other line, however near.
[[nodiscard]] bool parse_record_line(std::string_view line, std::int64_t& number, PaletteBlock& palette, Mark& mark);

/// True for a summary line of a report whose last record is last.
[[nodiscard]] bool is_summary(std::string_view line, std::int64_t last);

/// The SGR sequence that draws text in the colours of a DOS text attribute:
/// foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
[[nodiscard]] std::string sgr_of_attribute(unsigned char attribute);
