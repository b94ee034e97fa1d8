// The three tools' command lines as a sysop types them: help, version,
// "--", and usage errors, each in the one form every tool answers them.
#include "board_files.h"
#include "cli/command_line.h"
#include "hostfiles/chain_file.h"
#include "launch.h"
#include "version.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// Runs the built programs as child processes on pipes and compares exit status, standard output
// and standard error with exact text. A Tool joins the name a program gives itself to its binary
// and its usage text, so one loop can hold several programs to the same answers. Tables of
// argument lists drive most of the tests, and those that need a user list write one into a TempDir
// first. Only parse_decimal and the chain file's reader and formatter are called in this process.
struct Tool {
    const char* name;
    const char* program;
    std::string usage;
};

// The usage text is expected inside each refusal on standard error, with the "Try" line joined
// straight after it, so it must match the program's to the byte, the last line end included.
const Tool door = {"quorvel", QUORVEL_BINARY,
                   "Usage: quorvel <chain.txt> <password> [-H <socket>]\n"
                   "       quorvel --sample-board <directory>\n"
                   "       quorvel --help | --version\n"};
const Tool report = {"quorvel-report", QUORVEL_REPORT_BINARY,
                     "Usage: quorvel-report [--color[=WHEN]] [--save] <USER.LST> [<user number>]\n"
                     "       quorvel-report --help | --version\n"};
const Tool restore = {"quorvel-restore", QUORVEL_RESTORE_BINARY,
                      "Usage: quorvel-restore [-n|--dry-run] [--no-undo] <USER.LST> [<saved report>]\n"
                      "       quorvel-restore --list <USER.LST>\n"
                      "       quorvel-restore --help | --version\n"};

std::string version_of(const char* name)
{
    return std::string(name) + " " + quorvel_version +
           "\nCopyright (c) 2026-2027 the Quorvel developers\n"
           "ISC licence: free to use, copy, change and share; there is NO WARRANTY.\n";
}

TEST(CommandLine, AnswersHelpAndVersionOnStandardOutput)
{
    // Pointers rather than copies: the comparisons with &report and &restore below pick each
    // tool's own lines by address, and a copy would match neither.
    for (const Tool* tool : {&door, &report, &restore}) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool->name) + " " + option);
            // This shortest line gives the reference; the longer ones below must print the very
            // same help.
            const PipeRun help = run_with_pipes({option}, "", {.program = tool->program});
            // Whatever follows it, and after any option a tool knows, --help is the answer.
            std::vector<std::vector<std::string>> lines = {{option, "chain.txt", "secret"}, {option, "--bogus"}};
            // These lines put options the tool knows ahead of the help. None but the first names a
            // user list, and even so the help must come instead of a complaint about the missing
            // file.
            if (tool == &report) {
                lines.push_back({"--save", option, "USER.LST"});
                lines.push_back({"--color=never", "--save", option});
            } else if (tool == &restore) {
                lines.push_back({"-n", option});
            }
            for (const auto& line : lines) {
                const PipeRun more = run_with_pipes(line, "", {.program = tool->program});
                EXPECT_EQ(exit_status(more), 0) << more.errors;
                EXPECT_EQ(more.output, help.output);
            }
            EXPECT_EQ(exit_status(help), 0);
            // With a start position of 0, rfind can match only at the very beginning, so this is a
            // prefix test. The space after the name keeps "quorvel" from being satisfied by
            // "quorvel-report".
            EXPECT_EQ(help.output.rfind(std::string("Usage: ") + tool->name + " ", 0), 0U) << help.output;
            EXPECT_NE(help.output.find(std::string("man ") + tool->name), std::string::npos);
            EXPECT_NE(help.output.find("Exit status"), std::string::npos);
            EXPECT_EQ(help.errors, "");
        }
        SCOPED_TRACE(std::string(tool->name) + " --version");
        // In the second line --help comes last and must not win: the first of the two options
        // decides.
        for (const std::vector<std::string>& line :
             {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "x", "--help"}}) {
            const PipeRun version = run_with_pipes(line, "", {.program = tool->program});
            EXPECT_EQ(exit_status(version), 0);
            EXPECT_EQ(version.output, version_of(tool->name));
            EXPECT_EQ(version.errors, "");
        }
        const PipeRun after_option =
            run_with_pipes({tool == &report ? "--color=never" : "-n", "--version"}, "", {.program = tool->program});
        // Only the two tools that take options in any order are held to this; for the door the
        // run's result is not looked at.
        if (tool != &door) {
            EXPECT_EQ(after_option.output, version_of(tool->name)) << after_option.errors;
        }

        // An answer that cannot be written is a failure of its own, the same
        // status in every tool, which no other outcome shares.
        for (const char* option : {"--version", "--help"}) {
            // Every write to /dev/full fails with ENOSPC, which is where the system's text at the
            // end of the expected message comes from.
            const PipeRun lost =
                run_with_pipes({option}, "", {.program = tool->program, .stdout_kind = StdoutKind::dev_full});
            EXPECT_EQ(exit_status(lost), 7);
            EXPECT_EQ(lost.errors,
                      std::string(tool->name) + ": cannot write to standard output: No space left on device\n");
        }
    }
}

TEST(CommandLine, NamesWhatIsWrongAndPointsToHelp)
{
    TempDir dir;
    const std::string list = (dir.path / "USER.LST").string();
    write_file(list, make_user_list(3));
    const struct {
        // A reference, so the rows share the constants above instead of copying their usage texts.
        const Tool& tool;
        std::vector<std::string> args;
        const char* what;
        // The door's rows override this with 1, the status it gives a bad command line; report and
        // restore give 2.
        int status = 2;
    } cases[] = {
        // A first argument that starts with "-" is an option, never a chain file.
        {door, {"--bogus", "x"}, "unknown option '--bogus'", 1},
        {door, {"-x", "chain.txt", "secret"}, "unknown option '-x'", 1},
        {door, {"--sample-board"}, "--sample-board takes a directory", 1},
        {door, {"--sample-board", "a", "b"}, "too many arguments", 1},
        {report, {}, "no user list given"},
        {report, {list, "1", "2"}, "too many arguments"},
        {report, {list, "3x"}, "the user number '3x' is not a whole number"},
        {report, {list, ""}, "the user number '' is not a whole number"},
        {report, {"--colour", list}, "unknown option '--colour'"},
        {report,
         {"--color=sometimes", list},
         "invalid argument 'sometimes' for '--color'; valid arguments are 'always', 'yes', 'force', 'never', 'no', "
         "'none', 'auto', 'tty' and 'if-tty'"},
        {report, {"--save=yes", list}, "option '--save' doesn't allow an argument"},
        {report, {"--", list, "--save"}, "the user number '--save' is not a whole number"},
        {restore, {"-nx", list}, "unknown option '-x'"},
        {restore, {"report.txt", "--list", list}, "too many arguments"},
        {restore, {}, "no user list given"},
        {restore, {list, "report.txt", "more"}, "too many arguments"},
        {restore, {"--bogus", list, "report.txt"}, "unknown option '--bogus'"},
    };
    // The unknown option is named as the tool understood it, not as it was typed: "-nx" is a
    // bundle, n is known, and so the message speaks of '-x'. After "--" nothing is an option any
    // more, so "--save" there is judged as a user number.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool.name) + ": " + c.what);
        const PipeRun run = run_with_pipes(c.args, "", {.program = c.tool.program});
        EXPECT_EQ(exit_status(run), c.status);
        EXPECT_EQ(run.output, "");
        // For a report run with no arguments this comes to "quorvel-report: no user list given",
        // the usage text and "Try 'quorvel-report --help'.", all on standard error while standard
        // output stays empty.
        EXPECT_EQ(run.errors, std::string(c.tool.name) + ": " + c.what + "\n" + c.tool.usage + "Try '" + c.tool.name +
                                  " --help'.\n");
    }
    // The door's own refusal of a short command line stays as callers know it.
    const PipeRun short_line = run_with_pipes({"chain.txt"}, "", {.program = door.program});
    EXPECT_EQ(exit_status(short_line), 1);
    // Unlike the refusals above, this answer is on standard output, follows the greeting and has
    // CR LF line ends.
    EXPECT_EQ(short_line.output, with_crlf(greeting() + door::usage));
}

// The helper that writes a host's chain file for door-wrapper: what it
// writes is what the door reads, and what the door would misread is refused.
TEST(CommandLine, ChainFileWritesWhatTheDoorReads)
{
    TempDir dir;
    const PipeRun made = run_with_pipes({"12", "/srv/board/"}, "", {.program = QUORVEL_CHAIN_FILE_BINARY});
    ASSERT_EQ(exit_status(made), 0) << made.errors;
    // Comparing with the formatter shows only that the helper prints what the library formats.
    // Reading the file back below also catches a mistake the two would share, since the number and
    // the directory must come out as they went in.
    EXPECT_EQ(made.output, format_chain_file("12", "/srv/board/"));
    write_file(dir.path / "chain.txt", made.output);
    ChainInfo chain;
    std::string error;
    ASSERT_TRUE(read_chain_file((dir.path / "chain.txt").string().c_str(), chain, error)) << error;
    EXPECT_EQ(chain.user_number, 12);
    EXPECT_EQ(chain.user_list_directory, "/srv/board/");

    const Tool helper = {"chain-file", QUORVEL_CHAIN_FILE_BINARY,
                         "Usage: chain-file <user number> <directory>\n"
                         "       chain-file --help | --version\n"};
    // The order of the checks shows in "-3": it is refused as an option before anyone asks whether
    // it is a number. The last two rows hold bytes that would break the line the directory is
    // written on.
    const struct {
        std::vector<std::string> args;
        const char* what;
    } refused[] = {
        {{"12"}, "a user number and a directory are needed"},
        {{"12", "/a/", "more"}, "too many arguments"},
        {{"-3", "/a/"}, "unknown option '-3'"},
        {{"3x", "/a/"}, "the user number '3x' is not a whole number"},
        {{"3", "/a/\nUSER.LST"}, "the directory holds a line end or a DOS end of file, which would end line 18"},
        {{"3", "/a/\x1a"}, "the directory holds a line end or a DOS end of file, which would end line 18"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const PipeRun run = run_with_pipes(c.args, "", {.program = helper.program});
        EXPECT_EQ(exit_status(run), 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  std::string("chain-file: ") + c.what + "\n" + helper.usage + "Try 'chain-file --help'.\n");
    }
}

// A number on a command line: the whole argument, or none of it.
TEST(DecimalArgument, IsReadWholeOrNotAtAll)
{
    // The number in a row that is not read is only a filler and is never compared. The limits are
    // exact: 9223372036854775807 is INT64_MAX and is read, one more is refused rather than cut
    // down to fit. A minus sign is taken, a plus sign is not.
    const struct {
        const char* text;
        bool read;
        std::int64_t number;
    } cases[] = {
        {"12", true, 12},
        {"-1", true, -1},
        {"0", true, 0},
        {"", false, 0},
        {"-", false, 0},
        {"3x", false, 0},
        {"+3", false, 0},
        {"--3", false, 0},
        {" 3", false, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int64_t> number = parse_decimal(c.text);
        EXPECT_EQ(number.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(number, c.number);
        }
    }
}

// The two tools with options take them as GNU tools do: anywhere before
// "--", long ones by any start of their names no other shares, short ones
// bundled, and --color's WHEN after "=", as the next argument, or not at
// all (always).
TEST(CommandLine, TakesOptionsAsGnuToolsDo)
{
    TempDir dir;
    const std::string list = (dir.path / "USER.LST").string();
    write_file(list, make_user_list(3));
    // Three reference runs, one for each outcome. Every other spelling in the table must give the
    // same output as one of them.
    const PipeRun plain = run_with_pipes({list}, "", {.program = report.program});
    const PipeRun drawn = run_with_pipes({"--color=always", list}, "", {.program = report.program});
    const PipeRun saved = run_with_pipes({"--save", list}, "", {.program = report.program});
    // If colour changed nothing, the rows could not tell "always" from "never" and would all pass,
    // so the test stops here.
    ASSERT_NE(drawn.output, plain.output);
    const struct {
        std::vector<std::string> args;
        // Refers to one of the three runs above, which must therefore be declared before the table
        // and outlive it.
        const PipeRun& as;
    } cases[] = {
        {{list, "--color=never"}, plain}, {{"--color", "never", list}, plain}, {{"--col=no", list}, plain},
        {{"--color", list}, drawn},       {{list, "--color"}, drawn},          {{"--color", "always", list}, drawn},
        {{"--color=yes", list}, drawn},   {{"--color=force", list}, drawn},    {{list, "--save"}, saved},
        {{"--sa", list}, saved},          {{list, "--color=auto"}, plain},     {{"--color", "tty", list}, plain},
    };
    // The argument after a bare --color is its WHEN only if it is one of the known words. In
    // {"--color", "never", list} it is taken; in {"--color", list} the path is no such word, so it
    // stays the user list and the colour is always. "auto" and "tty" match the plain run because
    // standard output is a pipe here.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const PipeRun run = run_with_pipes(c.args, "", {.program = report.program});
        EXPECT_EQ(exit_status(run), exit_status(c.as)) << run.errors;
        // A report made with --save is compared from its first line end on, so its first line may
        // differ between two runs. Output with no line end at all would make substr throw, which
        // also fails the test.
        if (c.as.output.find("saved by") == std::string::npos) {
            EXPECT_EQ(run.output, c.as.output);
        } else {
            EXPECT_EQ(run.output.substr(run.output.find('\n')), c.as.output.substr(c.as.output.find('\n')));
        }
    }
    // Short starts of --help, a bundle that holds h, and -h after a shortened --dry-run: each must
    // print the help and exit with 0, whether or not a list was named.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--he"}, {"-nh"}, {list, "--dry", "-h"}, {"--h"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const PipeRun run = run_with_pipes(args, "", {.program = restore.program});
        EXPECT_EQ(exit_status(run), 0) << run.errors;
        EXPECT_EQ(run.output.rfind("Usage: quorvel-restore ", 0), 0U);
    }
    const PipeRun checked = run_with_pipes({list, "--dry-r"}, "", {.program = restore.program});
    EXPECT_EQ(exit_status(checked), 3) << checked.errors;  // the board has no undo file yet: checked, not restored
    EXPECT_EQ(checked.output, "");
}

// "--" ends the options, so a file whose name starts with "-" can be named.
TEST(CommandLine, TakesWhatFollowsTwoDashesAsFiles)
{
    TempDir dir;
    const std::string list = (dir.path / "-list").string();
    write_file(list, make_user_list(3));
    // The working directory is the board's, so the list can be given as the bare name "-list". A
    // full path would start with "/" and prove nothing about "--".
    const PipeRun listed = run_with_pipes({"--", "-list"}, "", {.program = report.program, .cwd = dir.path.string()});
    EXPECT_EQ(exit_status(listed), 0) << listed.errors;
    // What the report printed becomes the saved report for the restore run, under a name that also
    // starts with "-".
    write_file(dir.path / "-report", listed.output);
    const PipeRun checked =
        run_with_pipes({"-n", "--", "-list", "-report"}, "", {.program = restore.program, .cwd = dir.path.string()});
    EXPECT_EQ(exit_status(checked), 0) << checked.errors;
    // The report was made from this same list a moment ago, so there is nothing to change: 0 to
    // restore, and both records already match.
    EXPECT_EQ(checked.output, "Would restore the palettes of 0 records of 2 (2 already match).\n");
}

}  // namespace
