// The run as the caller sees it: greeting, confirmation, password, then the
// file work, and the exit status that tells the host how it went.
#pragma once

#include "cli/command_line.h"
#include "cli/settings.h"
#include "console/charset.h"
#include "console/console.h"

#include <string>
#include <string_view>

/// Exit statuses; the README lists them for sysops.
enum ExitStatus : int {
    exit_completed = 0,         ///< "Done!" written; also both refusals
    exit_bad_command_line = 1,  ///< fewer than two arguments, or a password no caller should type
    exit_no_answer = 2,         ///< the console was lost, its input ended or stayed idle, before an answer
    exit_chain_file = 3,        ///< chain file unreadable, short or refused; list unchanged
    exit_list_unchanged = 4,    ///< list unopened, locked by another run, or no caller's record
    exit_stopped_part_way = 5,  ///< a record failed, or the list could not be stored
    exit_done_not_shown = 6,    ///< list rewritten, but "Done!" was not taken within 30 s
    exit_answer_lost = 7,       ///< --help, --version or --sample-board's lines could not be written
    exit_break = 130,           ///< Ctrl-C in the password: end as a break does
};
static_assert(exit_answer_lost == status_answer_lost);

enum class Answer { yes, no, input_ended, idle };

/// Waits for Y, N or Enter (yes), ignoring every other key, and writes the
/// answer. Returns input_ended or idle, writing nothing, when input ends
/// first or no key comes within the idle limit.
[[nodiscard]] Answer ask_yes_no();

enum class PasswordCheck { match, mismatch, broken_off, console_lost, idle };

/// Reads one hidden line and tells whether it is the expected password. A
/// line too long for the buffer, or no line at all, never matches.
[[nodiscard]] PasswordCheck check_password(const std::string& expected);

/// Why the expected password must be refused before anyone is asked for it
/// ("" when it may be used): empty, or longer than a typed line can be.
[[nodiscard]] std::string password_argument_fault(const std::string& expected);

/// Compares with a to z folded to A to Z on both sides, over the whole length.
[[nodiscard]] bool passwords_match(std::string_view typed, std::string_view expected);

/// The console the command line asks for: the standard streams, or with a
/// third argument "-H N" or "-HN" the socket the host passed as N; false,
/// with the reason in error, when N is no number.
[[nodiscard]] bool choose_console(int argc, char** argv, int idle_seconds, ConsoleChoice& choice, std::string& error);

/// Runs the whole tool on the command line, with the settings its
/// environment gives, and returns its exit status.
[[nodiscard]] int run_palette_tool(int argc, char** argv, const Settings& settings);
