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

/// Compares with a to z folded to A to Z on both sides, over the whole length.
[[nodiscard]] bool passwords_match(std::string_view typed, std::string_view expected);

/// Runs the whole tool on the command line, with the settings its
/// environment gives, and returns its exit status.
[[nodiscard]] int run_palette_tool(int argc, char** argv, const Settings& settings);
