// quorvel-report: a read-only listing of every record's palette, for a sysop
// to check a user list before and after a run.
#pragma once

#include "hostfiles/user_list.h"

#include <cstdint>
#include <string>

/// Exit statuses; the README lists them for sysops.
enum ReportStatus : int {
    report_matches = 0,           ///< no user given, or records 1 to the last all match
    report_differs = 1,           ///< some of records 1 to the last differ from the user's
    report_bad_command_line = 2,  ///< usage shown
    report_unreadable = 3,        ///< list not opened, or a record could not be read
    report_not_written = 4,       ///< the report could not be written to stdout
};

/// Reads a whole argument as a decimal number, an optional "-" first; false
/// for anything else or a number beyond 64 bits.
[[nodiscard]] bool parse_decimal(const char* text, std::int64_t& number);

/// The report's first line, without its line end.
[[nodiscard]] std::string report_header(bool has_user, std::int64_t user);

/// A record's line, without its line end; mark is "same", "DIFF" or null.
[[nodiscard]] std::string report_record_line(std::int64_t number, const PaletteBlock& palette, const char* mark,
                                             bool colour);

/// How the summary line begins: "8 records (0 to 7)", or "No whole record".
[[nodiscard]] std::string report_records_counted(std::int64_t last);

/// The text after the last whole record's count that ends the summary.
constexpr const char* report_summary_end = " after the last whole record.";

/// The SGR sequence that draws text in the colours of a DOS text attribute:
/// foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
[[nodiscard]] std::string sgr_of_attribute(unsigned char attribute);

/// Runs the whole report on the command line and returns its exit status.
[[nodiscard]] int run_palette_report(int argc, char** argv);
