#include "door/palette_tool.h"

#include "build_options.h"
#include "cli/command_line.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "door/paint.h"
#include "door/sample_board.h"
#include "hostfiles/chain_file.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "version.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t line_buffer_size = 80;
constexpr int seconds_per_minute = 60;

unsigned char fold(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Why the expected password must be refused before anyone is asked for it
// ("" when it may be used): empty, or longer than a typed line can be.
std::string password_argument_fault(const std::string& expected)
{
    if (expected.empty()) {
        return "The password argument is empty, so any caller could paint the board.";
    }
    if (expected.size() > line_buffer_size - 1) {
        return worded("The password argument is longer than the %s characters a typed password can have, so no caller "
                      "could paint the board.",
                      line_buffer_size - 1);
    }
    return "";
}

enum class PasswordCheck { match, mismatch, broken_off, console_lost, idle };

// Reads one hidden line and tells whether it is the expected password. A
// line too long for the buffer, or no line at all, never matches.
PasswordCheck check_password(const std::string& expected)
{
    char typed[line_buffer_size];
    std::size_t length = 0;
    const LineResult result = console_read_hidden_line(typed, sizeof typed, length);
    // A NUL typed in the line is one more byte to compare, not its end.
    const bool match = result == LineResult::line && passwords_match(std::string_view(typed, length), expected);
    forget_secret(typed, sizeof typed);
    if (result == LineResult::break_key) {
        return PasswordCheck::broken_off;
    }
    if (result == LineResult::console_lost) {
        return PasswordCheck::console_lost;
    }
    if (result == LineResult::idle) {
        return PasswordCheck::idle;
    }
    return match ? PasswordCheck::match : PasswordCheck::mismatch;
}

// The console the command line asks for: the standard streams, or with a
// third argument "-H N" or "-HN" the socket the host passed as N; false,
// with the reason in error, when N is no number.
bool choose_console(int argc, char** argv, int idle_seconds, ConsoleChoice& choice, std::string& error)
{
    choice = ConsoleChoice{};
    choice.idle_seconds = idle_seconds;
    if (argc < 4 || std::strncmp(argv[3], "-H", 2) != 0) {
        return true;  // a third argument of any other form is ignored
    }
    const char* number = argv[3][2] != '\0' ? argv[3] + 2 : argc > 4 ? argv[4] : "";
    const std::optional<FileInt> socket = parse_number_within(number, 0, most_file_int);
    if (!socket) {
        word(error, "-H takes its number, not \"%s\"", number);
        return false;
    }
    choice.source = ConsoleSource::passed_socket;
    choice.socket = static_cast<std::intptr_t>(*socket);
    return true;
}

Answer read_answer()
{
    unsigned char code = 0;
    KeyRead read = KeyRead::key;
    while ((read = console_read_key(code)) == KeyRead::key) {
        switch (fold(code)) {
        case 'Y':
        case key_enter:
            return Answer::yes;
        case 'N':
            return Answer::no;
        default:
            break;  // every other key, Ctrl-C too, is ignored
        }
    }
    return read == KeyRead::idle ? Answer::idle : Answer::input_ended;
}

enum class Dialogue { accepted, declined, refused, broken_off, input_ended, idle };

// The question and the password, in the terminal mode the caller took
// before the greeting.
Dialogue ask_caller(const std::string& password)
{
    // A caller who cannot see the question cannot have answered it.
    console_write("Do you wish to change everyone's colors to match yours? ");
    if (console_output_failed()) {
        return Dialogue::input_ended;
    }
    const Answer answer = ask_yes_no();
    if (answer != Answer::yes) {
        return answer == Answer::no     ? Dialogue::declined
               : answer == Answer::idle ? Dialogue::idle
                                        : Dialogue::input_ended;
    }
    console_write("\nPlease enter the Paint Coordinator Password: ");
    if (console_output_failed()) {
        return Dialogue::input_ended;
    }
    switch (check_password(password)) {
    case PasswordCheck::match:
        return Dialogue::accepted;
    case PasswordCheck::mismatch:
        return Dialogue::refused;
    case PasswordCheck::broken_off:
        return Dialogue::broken_off;
    case PasswordCheck::idle:
        return Dialogue::idle;
    case PasswordCheck::console_lost:
        break;
    }
    return Dialogue::input_ended;
}

// "5 minutes", "1 minute" or "90 seconds".
std::string duration(int seconds)
{
    const bool minutes = seconds % seconds_per_minute == 0;
    const int count = minutes ? seconds / seconds_per_minute : seconds;
    return worded("%s%s%s", count, (minutes ? " minute" : " second"), (count == 1 ? "" : "s"));
}

// Every way the dialogue can end but acceptance: its last words and status.
int end_dialogue(Dialogue dialogue, int idle_seconds)
{
    switch (dialogue) {
    case Dialogue::declined:
        console_write("\nVery well.  Now exiting...\n\n");
        return exit_completed;
    case Dialogue::refused:
        console_write("\nYou did not enter the correct password.  Butthead.\n");
        console_write("Now exiting...\n\n");
        return exit_completed;
    case Dialogue::broken_off:
        console_write("^C\n");  // as a DOS console shows a break
        return exit_break;
    case Dialogue::idle:
        console_write(worded("\nNo key came for %s, so the caller seems to have left.  Now exiting...\n",
                             duration(idle_seconds)));
        return exit_no_answer;
    case Dialogue::accepted:
    case Dialogue::input_ended:
        break;
    }
    console_write("\nThe console input ended before an answer.  Now exiting...\n");
    return exit_no_answer;
}

// The password should not linger in the process list for the whole run.
void hide_argument(char* argument)
{
    std::memset(argument, 0, std::strlen(argument));
}

enum class ListAfter { unchanged, maybe_changed };

int report_failure(const std::string& error, ListAfter list, int status)
{
    console_write(worded("\n%s\n", error));
    if (list == ListAfter::unchanged) {
        console_write("No record was changed.\n");
    }
    return status;
}

constexpr std::string_view usage_text = "Usage: quorvel <chain.txt> <password> [-H <socket>]\n"
                                        "       quorvel --sample-board <directory>\n"
                                        "       quorvel --help | --version\n";
constexpr std::string_view help_text = "\n"
                                       "A door for bulletin-board hosts. Once the caller has confirmed with one key\n"
                                       "and typed the paint coordinator password, it gives every record of the\n"
                                       "board's user list, USER.LST in the directory on line 18 of the chain file,\n"
                                       "the palette of the caller's record (the user number on line 1), writing the\n"
                                       "20 palette bytes and nothing else.\n"
                                       "\n"
                                       "  -H <socket>          talk to the caller on the socket the host passed: a\n"
                                       "                       descriptor on POSIX, a SOCKET handle on Windows\n"
                                       "  --sample-board <dir> make a board of eight users in <dir> to try it on\n"
                                       "  -h, --help           show this text and exit\n"
                                       "  --version            show the version and exit\n"
                                       "\n"
                                       "QUORVEL_IDLE_SECONDS: how long it waits for the caller's next key (300).\n"
                                       "QUORVEL_CHARSET: the caller's terminal, cp437 (the default) or utf-8.\n"
                                       "QUORVEL_UNDO_DIR: where the undo files go (USER.LST.undo beside the list).\n"
                                       "QUORVEL_UNDO_KEEP: how many of the board's undo files to keep (all).\n"
                                       "\n"
                                       "Exit status: 0 painted, or the caller said no, or the password was wrong;\n"
                                       "1 bad command line; 2 the caller left or the console failed; 3 the chain\n"
                                       "file is refused; 4 nothing was changed (no list, another run holds it, no\n"
                                       "caller's record); 5 stopped part way; 6 painted, but \"Done!\" not shown;\n"
                                       "7 this text or the version could not be written.\n"
                                       "\n"
                                       "  --                   end the options: a chain file's name may start with -\n";

void write_usage()
{
    console_write("## USAGE: quorvel <chain.txt> <password>\n");
    console_write("   Giving up...\n");
}

// What the door's command line asks for beside a door run.
struct DoorLine {
    CommandLine line;
    const char* sample_board = nullptr;  ///< --sample-board's directory
    int first = 1;                       ///< the chain file's argument, past "--"
};

// Only the first argument may be an option: the door's own positional form
// follows it ("-" alone, like any other name, is a chain file).
DoorLine parse_door_line(int argc, char** argv)
{
    DoorLine door;
    const NextOption next = leading_option(argc, argv, door.first);
    const std::string_view option = next.option;
    switch (next.step) {
    case OptionStep::operands:
        return door;
    case OptionStep::answer:
        door.line.answer = option;
        return door;
    case OptionStep::option:
        break;
    }
    if (option != "--sample-board") {
        word(door.line.what_was_wrong, "unknown option '%s'", option);
    } else if (argc != 3) {
        door.line.what_was_wrong = argc < 3 ? "--sample-board takes a directory" : "too many arguments";
    } else {
        door.sample_board = argv[2];
    }
    return door;
}

// For a sysop at a shell, not a caller: plain text on standard output, and
// whether it got there.
int write_for_sysop(const std::string& text, int status)
{
    return write_to_stdout("quorvel", text) ? status : exit_answer_lost;
}

// The commands to try it are written as the sysop can type them: with the
// program's own path as it was started, on PATH or not.
int make_sample(const char* program, const char* directory)
{
    std::string error;
    if (!make_sample_board(directory, error)) {
        (void)write_for_sysop(error + "\n", exit_list_unchanged);
        return exit_list_unchanged;
    }
    return write_for_sysop(
        worded("A sample board in %s: USER.LST of eight users, and chain.txt for caller 3.\nTry it: %s %s paint\n",
               directory, program, join_path(directory, "chain.txt")),
        exit_completed);
}

// Nothing to talk to the caller on but the standard streams: the host's
// own output is told.
void tell_host(int idle_seconds, const std::string& text)
{
    ConsoleChoice standard{};
    standard.idle_seconds = idle_seconds;
    std::string ignored;
    (void)console_start(standard, ignored);
    console_write(text);
}

// Greets the caller, and takes the expected password from the command line,
// hiding it from the process list. The status the run ends with when the
// arguments cannot be used or nobody saw the greeting; none when the
// dialogue may go on.
std::optional<int> greet(int argc, char** argv, std::string& password)
{
    console_write("\n\nQuorvel\n");
    console_write(worded("Version %s: gives every user of the board the colors of the caller.\n\n", quorvel_version));
    if (argc < 3) {
        write_usage();
        tell_sysop_apart(worded("quorvel: %s\n%sTry 'quorvel --help'.\n",
                                (argc < 2 ? "no chain file or password given" : "no password given"), usage_text));
        return exit_bad_command_line;
    }
    password = argv[2];
    hide_argument(argv[2]);
    const std::string fault = password_argument_fault(password);
    if (!fault.empty()) {
        console_write(worded("## %s\n", fault));
        write_usage();
        console_write("Try 'quorvel --help'.\n");
        return exit_bad_command_line;
    }
    if (console_output_failed()) {
        return exit_no_answer;  // nobody saw the greeting, so nobody is asked
    }
    return std::nullopt;
}

// The file work once the caller has given the password: the chain file, the
// rewrite, and "Done!".
int paint_board(const char* chain_path, const Settings& settings)
{
    ChainInfo chain;
    std::string error;
    if (!read_chain_file(chain_path, chain, error)) {
        return report_failure(error, ListAfter::unchanged, exit_chain_file);
    }
    // Once the first record may be written, the rewrite runs to its end, and
    // what follows it may not wait on the caller for ever.
    hold_terminating_signals();
    console_bound_output(settings.closing_seconds);
    const RewriteResult result = rewrite_palettes(chain, settings, error);
    if (result == RewriteResult::list_unchanged) {
        return report_failure(error, ListAfter::unchanged, exit_list_unchanged);
    }
    if (result == RewriteResult::stopped_part_way) {
        return report_failure(error, ListAfter::maybe_changed, exit_stopped_part_way);
    }
    console_write("\nDone!\n");
    return console_output_failed() ? exit_done_not_shown : exit_completed;
}

// The door's run on its own command line (the program, the chain file, the
// password, and -H with the host's socket, if given).
int run_door(int argc, char** argv, const Settings& settings)
{
    ConsoleChoice choice;
    std::string error;
    if (!settings.refused.empty()) {
        // The sysop's setting, wrong before anyone was greeted.
        tell_host(default_idle_seconds, worded("## %s\nTry 'quorvel --help'.\n", settings.refused));
        tell_sysop_apart(worded("quorvel: %s\nTry 'quorvel --help'.\n", settings.refused));
        return exit_bad_command_line;
    }
    if (!choose_console(argc, argv, settings.idle_seconds, choice, error) || !console_start(choice, error)) {
        tell_host(settings.idle_seconds, worded("The socket the host passed with -H cannot be used: %s.\n", error));
        return exit_no_answer;
    }
    // The one mode that gives the dialogue what a DOS console does, taken
    // before the first byte is written: until then a terminal echoes what
    // the caller sends, and a flood's echo would hold the greeting.
    DialogueModeGuard mode;
    std::string password;
    if (const std::optional<int> ended = greet(argc, argv, password)) {
        forget_secret(password.data(), password.size());
        return *ended;
    }
    const Dialogue dialogue = ask_caller(password);
    mode.leave();
    forget_secret(password.data(), password.size());
    if (dialogue != Dialogue::accepted) {
        return end_dialogue(dialogue, choice.idle_seconds);
    }
    return paint_board(argv[1], settings);
}

}  // namespace

bool passwords_match(std::string_view typed, std::string_view expected)
{
    // Every byte is looked at, so the time taken does not tell where they differ.
    const std::size_t length = typed.size() > expected.size() ? typed.size() : expected.size();
    unsigned difference = typed.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < typed.size() ? fold(static_cast<unsigned char>(typed[i])) : 0;
        const unsigned char b = i < expected.size() ? fold(static_cast<unsigned char>(expected[i])) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

Answer ask_yes_no()
{
    const Answer answer = read_answer();
    if (answer == Answer::yes || answer == Answer::no) {
        console_start_wait();
    }
    if (answer == Answer::yes) {
        console_write("Yes\n");
    } else if (answer == Answer::no) {
        console_write("No\n");
    }
    return answer;
}

int run_palette_tool(int argc, char** argv, const Settings& settings)
{
    const DoorLine door = parse_door_line(argc, argv);
    if (const std::optional<int> answered =
            answer_command_line({"quorvel", usage_text, help_text, exit_bad_command_line}, door.line)) {
        return *answered;
    }
    if (door.sample_board != nullptr) {
        return make_sample(argv[0], door.sample_board);
    }
    // Past "--", the door's own command line: its name, then the arguments.
    const int skipped = door.first - 1;
    std::vector<char*> arguments(argv + skipped, argv + argc);
    arguments.front() = argv[0];
    return run_door(static_cast<int>(arguments.size()), arguments.data(), settings);
}
