// What the three tools' command lines share: text for a sysop at a shell as
// every tool writes it (answers on standard output, complaints on standard
// error, the GNU forms of --help, --version and a usage error, and whether
// standard output really took what was written), options as every tool
// steps through them, and numbers as every tool reads them.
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

/// A tool's own words and statuses for its command line.
struct ToolWords {
    const char* name;
    std::string_view usage;
    std::string_view help;  ///< what --help shows after the usage
    int answered;           ///< --help or --version written
    int answer_lost;        ///< they could not be written
    int bad_command_line;
};

/// What a command line the tool has parsed (parsed, or what_was_wrong) ends
/// with before any work: --help, -h or --version alone are answered on
/// standard output, and a command line that did not parse is refused as a
/// GNU usage error; -1 when it is a run of the tool.
[[nodiscard]] int answer_command_line(const ToolWords& words, int argc, char** argv, bool parsed,
                                      std::string_view what_was_wrong);

/// Steps through the options at the start of a command line: true, with
/// option set, while argv[next] is one ("-n", "--color=never"). "--" ends
/// them and is passed over; "-" alone is no option. next is left at the
/// first operand.
[[nodiscard]] bool next_option(int argc, char** argv, int& next, std::string_view& option);
