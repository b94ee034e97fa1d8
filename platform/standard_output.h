// Text for a sysop at a shell, as every tool writes it: answers on standard
// output, complaints on standard error, the GNU forms of --version and of a
// usage error, and whether standard output really took what was written;
// and numbers as every tool reads them from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Writes text to standard output and flushes it; false when any of it did
/// not get there (a full disk, a closed pipe), told on standard error.
[[nodiscard]] bool write_to_stdout(const char* tool, std::string_view text);

/// "TOOL: text" on standard error.
void complain(const char* tool, std::string_view text);

/// A usage error as GNU tools give it: what was wrong, the usage, and
/// "Try 'TOOL --help'.", on standard error.
void complain_of_usage(const char* tool, std::string_view what_was_wrong, std::string_view usage);

/// "TOOL VERSION", the copyright line and the licence line.
[[nodiscard]] std::string version_text(const char* tool);

/// Reads a whole argument as a decimal number, an optional "-" first; false
/// for anything else or a number beyond 64 bits.
[[nodiscard]] bool parse_decimal(std::string_view text, std::int64_t& number);
