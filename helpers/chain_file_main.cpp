// chain-file: the chain file a host writes for a call, on standard output,
// for door-wrapper and a sysop's own scripts, so that its layout is written
// in one place only: the chain file module, beside its reader.
#include "cli/command_line.h"
#include "cli/settings.h"
#include "hostfiles/chain_file.h"
#include "platform/message.h"
#include "platform/process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* tool = "chain-file";
constexpr int written = 0;
constexpr int not_written = 1;
constexpr int bad_command_line = 2;
// answer_command_line can end the run with a status of its own, so the build fails if the status
// for a lost answer ever equals 1 or 2, which a calling script could not then tell apart.
static_assert(status_answer_lost != not_written && status_answer_lost != bad_command_line);

constexpr std::string_view usage = "Usage: chain-file <user number> <directory>\n"
                                   "       chain-file --help | --version\n";
constexpr std::string_view help = "\n"
                                  "Writes on standard output the chain file a host writes for a call of quorvel:\n"
                                  "the caller's user number on line 1, and on line 18 the directory that holds\n"
                                  "USER.LST, as given (end it in / or \\), with DOS line ends. door-wrapper runs\n"
                                  "it for each call.\n"
                                  "\n"
                                  "  -h, --help     show this text and exit\n"
                                  "  --version      show the version and exit\n"
                                  "\n"
                                  "Exit status: 0 written, 1 it could not be written, 2 bad command line, 7 this\n"
                                  "text or the version could not be written.\n";

// A directory the door would read as another: a line end, or DOS's end of
// file, would end line 18 early.
bool fits_line_18(std::string_view directory)
{
    // The reader in the chain file module drops a CR, ends the line at LF and ends the file at
    // 0x1A, so none of the three would come back as given. An empty directory passes.
    return directory.find_first_of("\r\n\x1a") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_descriptors_open();
    CommandLine line;
    int first = 1;
    std::int64_t user = 0;
    const NextOption next = leading_option(argc, argv, first);
    const std::string_view option = next.option;
    switch (next.step) {
    case OptionStep::answer:
        line.answer = option;
        break;
    case OptionStep::option:
        word(line.what_was_wrong, "unknown option '%s'", option);
        break;
    case OptionStep::operands: {
        // Parsed only with exactly two operands, so argv[first] is there to read. A negative
        // number or one beyond INT64_MAX leaves number empty.
        const std::optional<std::int64_t> number =
            argc - first == 2 ? parse_number_within(argv[first], 0, INT64_MAX) : std::nullopt;
        // The count is tested first: number is also empty when the count is wrong, and argv[first
        // + 1] may be read only once both operands are known to be there.
        if (argc - first != 2) {
            line.what_was_wrong = argc - first < 2 ? "a user number and a directory are needed" : "too many arguments";
        } else if (!number) {
            word(line.what_was_wrong, "the user number '%s' is not a whole number", argv[first]);
        } else if (!fits_line_18(argv[first + 1])) {
            line.what_was_wrong = "the directory holds a line end or a DOS end of file, which would end line 18";
        }
        // Wherever number is empty a message has been set above, so this 0 is not a caller's
        // number.
        user = number.value_or(0);
        break;
    }
    }
    if (const std::optional<int> answered =
            answer_command_line({tool, usage, help, bad_command_line, "quorvel"}, line)) {
        return *answered;
    }
    return write_to_stdout(tool, format_chain_file(worded("%s", user), argv[first + 1])) ? written : not_written;
}
