// What the three tools' command lines share: text for a sysop at a shell as
// every tool writes it (answers on standard output, complaints on standard
// error, the GNU forms of --help, --version and a usage error, and whether
// standard output really took what was written), options as every tool
// steps through them, and numbers as every tool reads them.
#pragma once

#include "platform/file_int.h"
#include "platform/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Writes text to standard output and flushes it; false when any of it did
/// not get there (a full disk, a closed pipe), told on standard error.
[[nodiscard]] bool write_to_stdout(const char* tool, std::string_view text);

/// "TOOL: text" on standard error.
void complain(const char* tool, std::string_view text);

/// The same for the wording with its places filled by the pieces at, as
/// word_pieces fills them.
void complain_pieces(const char* tool, const char* wording, const char* kinds, const void* const* at);

/// "TOOL: " and the wording with each "%s" the next piece, on standard error.
template <class Piece, class... Pieces>
void complain(const char* tool, Wording<1 + sizeof...(Pieces)> wording, const Piece& piece, const Pieces&... pieces)
{
    const void* const at[] = {message_detail::at(piece), message_detail::at(pieces)...};
    complain_pieces(tool, wording.text, message_detail::kinds<Piece, Pieces...>, at);
}

/// A usage error as GNU tools give it: what was wrong, the usage, and
/// "Try 'TOOL --help'.", on standard error.
void complain_of_usage(const char* tool, std::string_view what_was_wrong, std::string_view usage);

/// The last lines of every --help: where the tool's manual is on this
/// platform ("man TOOL", or TOOL.txt in the Windows ZIP).
[[nodiscard]] std::string manual_line(const char* tool);

/// "TOOL VERSION", the copyright line and the licence line.
[[nodiscard]] std::string version_text(const char* tool);

/// Reads a whole argument as a decimal number, an optional "-" first; nothing
/// for anything else or a number beyond a FileInt.
[[nodiscard]] std::optional<FileInt> parse_decimal(std::string_view text);

/// The status of every tool whose answer to --help or --version could not
/// be written: it means that and nothing else.
constexpr int status_answer_lost = 7;

/// What a tool's parse of its command line found, before any work.
struct CommandLine {
    std::string_view answer;     ///< "--help", "-h" or "--version", when the options reached one
    std::string what_was_wrong;  ///< a usage error; empty when the line parsed
};

/// A tool's own words, and its status for a usage error.
struct ToolWords {
    const char* name;
    std::string_view usage;
    std::string_view help;  ///< what --help shows after the usage, before the manual's line
    int bad_command_line;
    const char* manual = nullptr;  ///< the manual page that tells of it, when it is not the tool's own
};

/// The status the command line ends with before any work: --help, -h or
/// --version answered on standard output (0, or status_answer_lost), or a
/// usage error refused in the GNU form (words.bad_command_line); none when
/// it is a run of the tool.
[[nodiscard]] std::optional<int> answer_command_line(const ToolWords& words, const CommandLine& line);

enum class OptionStep { option, answer, operands };

/// One step through a command line's leading option.
struct NextOption {
    OptionStep step = OptionStep::operands;
    std::string_view option;  ///< the option, for option and answer
};

/// Steps through the options at the start of a command line, for the tools
/// whose operands follow in their places (the door, chain-file). option:
/// argv[next] is one ("--sample-board"), and next is past it. answer: it is
/// --help, -h or --version, which answers the command line whatever follows
/// it. operands: next is at the first operand; "--" ends the options and is
/// passed over, and "-" alone is no option.
[[nodiscard]] NextOption leading_option(int argc, char** argv, int& next);

/// How a tool's option takes a value.
enum class OptionValue {
    none,
    when,  ///< --color's: "=WHEN", or the next argument when it is a WHEN word; alone, always
};

/// One option a tool knows, beside --help, -h and --version, which every
/// tool knows.
struct OptionName {
    std::string_view long_name;  ///< without its "--"
    char short_name = 0;         ///< 0 for none
    OptionValue value = OptionValue::none;
};

/// Where a scan of a command line stands, as GNU getopt_long steps through
/// one: options anywhere before "--", each long one by any unambiguous
/// start of its name, short ones bundled ("-nh"); every other argument an
/// operand, kept in its order: "-" alone and a negative number too.
struct OptionScan {
    int argc = 0;
    char** argv = nullptr;
    int next = 1;               ///< the argument looked at next
    std::size_t in_bundle = 0;  ///< where in argv[next] the next short option is, 0 when none
    std::vector<const char*> operands;
};

enum class ScanStep { option, answer, wrong, done };

/// One step of a scan: an option of the tool's (which, with its value), an
/// answer (--help or --version, however written), a usage error, or done
/// with every operand in scan.operands.
struct ScannedOption {
    ScanStep step = ScanStep::done;
    std::size_t which = 0;
    std::string_view value;
    std::string_view answer;  ///< "--help" or "--version"
    std::string what_was_wrong;
};

/// A scan from argv[1] on.
[[nodiscard]] OptionScan start_option_scan(int argc, char** argv);

/// The next step of a scan of the tool's count options names.
[[nodiscard]] ScannedOption scan_option(OptionScan& scan, const OptionName* names, std::size_t count);

/// What --color's WHEN says: true for always, yes or force, false for never,
/// no or none, auto_colour for auto, tty or if-tty; nothing for any other.
[[nodiscard]] std::optional<bool> colour_when(std::string_view when, bool auto_colour);

/// The refusal of a WHEN that is none of those, naming them.
[[nodiscard]] std::string wrong_when(std::string_view when);
