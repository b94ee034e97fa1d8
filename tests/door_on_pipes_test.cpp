// The built tool with stdin and stdout as pipes or a socket, as a host that
// does not give the door a terminal runs it.
#include "board_files.h"
#include "hostfiles/user_list.h"
#include "launch.h"
#include "version.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using door::declined;
using door::no_answer;
using door::password_prompt;
using door::question;
using door::usage;
using door::wrong;

// Four records: the updates for records 1 to 3 show 4, 7 and 10 blocks.
const std::string progress = door::progress(3);
// The expected text holds the prompt followed directly by the progress display, so the door must
// not echo the typed password. A door that printed even one star for each key would fail every
// case that compares against this.
const std::string painted_and_done = "Yes\n" + password_prompt + progress + door::done;
const std::string refused = "Yes\n" + password_prompt + wrong;

// Each test gets its own board: GoogleTest builds a new fixture object for every TEST_F, so the
// temporary directory and the files in it are not shared between tests. Within one test the board
// is shared by all its runs, which is why loops over cases put the list back where an earlier case
// may have painted it.
class PipeDialogue : public testing::Test {
protected:
    TempDir dir;
    std::string chain;
    std::string list_path;
    // This copy in memory is what every result is measured against: equal to it means nothing was
    // painted, and painted(list_before, 2) is the list after a full paint for the caller in record
    // 2. It must not be changed by a test.
    std::string list_before = make_user_list(4, 10);

    // The chain file names record 2 as the caller and gives the list's directory with a slash at
    // its end, because the door joins USER.LST straight on to that text. The runs start in this
    // directory, so they can name the file simply as chain.txt.
    void SetUp() override
    {
        chain = (dir.path / "chain.txt").string();
        list_path = (dir.path / "USER.LST").string();
        write_file(chain, make_chain_file("2", dir.path.string() + "/"));
        write_file(list_path, list_before);
    }

    // Reads the file afresh on each call, so it must be called after the run whose effect is to be
    // checked.
    std::string list_now() const { return read_file(list_path); }
};

TEST_F(PipeDialogue, FollowsEachAnswerToItsEnd)
{
    // 79 characters is the most a typed password can have. The table uses this string from both
    // sides: typed as it is, it matches, and with one more p (80 characters) it is refused,
    // although its first 79 characters are right.
    const std::string long_password(79, 'p');
    const std::vector<std::string> args = {"chain.txt", "secret"};
    // Inputs that contain a NUL are built with an explicit length, since a plain literal would end
    // at the NUL: CR, NUL, the six letters of secret, CR and NUL make 10. Compare the Enter cases
    // with care. CR LF or CR NUL at the question counts as one key, but after Y a CR or LF is a
    // key of its own and ends an empty password, so "Y\rsecret\r" is refused. Ctrl-C is ignored at
    // the question and ends the run at the password.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string output;  ///< after the greeting, before CR LF line ends
        // The value as exit_status() gives it. A refused or declined caller still ends with 0, bad
        // usage with 1, and death by a signal with 1000 plus its number, so Ctrl-C gives 1002
        // where SIGINT is 2.
        int status;
        bool painted;
    } cases[] = {
        // clang-format off
        {"no arguments", {}, "Y", usage, 1, false},
        {"one argument", {"chain.txt"}, "Y", usage, 1, false},
        {"yes", args, "Ysecret\r", question + painted_and_done, 0, true},
        {"lower-case yes, folded password, CR LF", {"chain.txt", "Secret"}, "ysEcReT\r\n",
         question + painted_and_done, 0, true},
        {"CR is yes", args, "\rsecret\r", question + painted_and_done, 0, true},
        {"CR LF is yes, and one Enter", args, "\r\nsecret\r\n", question + painted_and_done, 0, true},
        {"CR NUL is yes, and one Enter", args, std::string("\r\0secret\r\0", 10), question + painted_and_done, 0,
         true},
        {"LF is yes", args, "\nsecret\n", question + painted_and_done, 0, true},
        {"Backspace as BS", args, "Ysecrex\bt\r", question + painted_and_done, 0, true},
        {"Backspace as DEL", args, "Ysecrex\x7Ft\r", question + painted_and_done, 0, true},
        {"Ctrl-U", args, "Yoops\x15secret\r", question + painted_and_done, 0, true},
        {"more arguments are ignored", {"chain.txt", "secret", "extra", "more"}, "Ysecret\r",
         question + painted_and_done, 0, true},
        {"marker ends the password", {"chain.txt", "sec"}, "Ysec\x1A" "ret\r", question + painted_and_done, 0, true},
        {"longest password", {"chain.txt", long_password}, "Y" + long_password + "\r",
         question + painted_and_done, 0, true},
        {"no", args, "n", question + declined, 0, false},
        {"other keys are ignored", args, "x\x03\x1B q!\x1AN", question + declined, 0, false},
        {"wrong password", args, "Ywrong\r", question + refused, 0, false},
        {"trailing space", args, "Ysecret \r", question + refused, 0, false},
        {"NUL and more after the password", args, std::string("Ysecret\0x\r", 10), question + refused, 0, false},
        {"Enter typed ahead", args, "Y\rsecret\r", question + refused, 0, false},
        {"line feed typed ahead", args, "Y\nsecret\n", question + refused, 0, false},
        {"too long for the line buffer", {"chain.txt", long_password}, "Y" + long_password + "p\r",
         question + refused, 0, false},
        {"Ctrl-C in the password", args, "Ysec\x03ret\r", question + "Yes\n" + password_prompt + "^C\n",
         1000 + SIGINT, false},
        // clang-format on
    };
    // Both transports must behave alike here because every input that reaches the question also
    // contains a complete answer. Inputs that stop short differ between the two and have their own
    // test below.
    for (const bool socket : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(socket ? "socket: " : "pipe: ") + c.name);
            // A case that paints leaves its result in the file, so without this the next case
            // would start from a painted list and its comparison with list_before would mean
            // nothing.
            write_file(list_path, list_before);
            const PipeRun run = run_with_pipes(c.args, c.input, {.cwd = dir.path.string(), .socket = socket});
            // The tables write line ends as a plain LF. with_crlf() turns greeting and text
            // together into what goes over the wire, so a case must not contain CR LF for a line
            // end itself.
            EXPECT_EQ(run.output, with_crlf(greeting() + c.output));
            // What was wrong and every form, for the sysop, on standard error.
            EXPECT_EQ(run.errors, c.output != usage
                                      ? ""
                                      : std::string("quorvel: ") +
                                            (c.args.empty() ? "no chain file or password given" : "no password given") +
                                            "\nUsage: quorvel <chain.txt> <password> [-H <socket>]\n"
                                            "       quorvel --sample-board <directory>\n"
                                            "       quorvel --help | --version\n"
                                            "Try 'quorvel --help'.\n");
            // Checked apart from the output, because a refusal and a paint both end with 0 and
            // only the text and the list tell them apart.
            EXPECT_EQ(exit_status(run.status), c.status);
            EXPECT_EQ(list_now(), c.painted ? painted(list_before, 2) : list_before);
        }
    }
}

// A pipe's end is the end of a script; a socket's is a caller who hung up.
TEST_F(PipeDialogue, TellsTheEndOfAScriptFromACallerWhoLeft)
{
    // What a caller on a socket sees when the line drops after Y: the question was answered, so
    // the password prompt was already sent before the end was noticed.
    const std::string lost = question + "Yes\n" + password_prompt + no_answer;
    // On a pipe the end of input also ends the password line. "Y" alone therefore gives an empty
    // password, which is refused with status 0, and "Ysecret" gives the right one and paints. On a
    // socket the same two inputs count as no answer. At the question itself there is nothing to
    // complete, so both transports report no answer.
    const struct {
        const char* name;
        std::string input;
        std::string on_pipe;
        std::string on_socket;
        // Only the pipe needs a column for its status: on a socket each of these inputs ends with
        // 2.
        int pipe_status;
        bool painted_from_pipe;
    } cases[] = {
        // clang-format off
        {"input ends at the question", "", question + no_answer, question + no_answer, 2, false},
        {"only other keys", "abc\x03", question + no_answer, question + no_answer, 2, false},
        {"no password line", "Y", question + refused, lost, 0, false},
        {"password without a line end", "Ysecret", question + painted_and_done, lost, 0, true},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path, list_before);
        const PipeRun piped = run_with_pipes({"chain.txt", "secret"}, c.input, {.cwd = dir.path.string()});
        EXPECT_EQ(piped.output, with_crlf(greeting() + c.on_pipe));
        EXPECT_EQ(exit_status(piped.status), c.pipe_status);
        EXPECT_EQ(list_now(), c.painted_from_pipe ? painted(list_before, 2) : list_before);

        // The run on the pipe may have painted the list, so it is put back before the same input
        // goes through a socket.
        write_file(list_path, list_before);
        const PipeRun socket =
            run_with_pipes({"chain.txt", "secret"}, c.input, {.cwd = dir.path.string(), .socket = true});
        EXPECT_EQ(socket.output, with_crlf(greeting() + c.on_socket));
        EXPECT_EQ(exit_status(socket.status), 2);
        EXPECT_EQ(list_now(), list_before) << "never painted after the caller left";
    }
}

// A process that ignores SIGINT cannot end itself by raising it, and an ignored signal stays
// ignored across exec. The door then has to exit normally with the number a shell would show, 128
// + 2 = 130, where the table above expects a death by the signal (1002).
TEST_F(PipeDialogue, EndsWithStatus130OnABreakWhenSIGINTWasIgnored)
{
    const PipeRun run =
        run_with_pipes({"chain.txt", "secret"}, "Ysec\x03", {.cwd = dir.path.string(), .ignored_signals = {SIGINT}});
    EXPECT_EQ(exit_status(run.status), 130);
    EXPECT_EQ(run.output, with_crlf(greeting() + question + "Yes\n" + password_prompt + "^C\n"));
    EXPECT_EQ(list_now(), list_before);
}

// Every case answers both prompts correctly, and the expected text has the failure after the
// password prompt. This fixes the order: the files are reported on only to a caller who knew the
// password.
TEST_F(PipeDialogue, ReportsFileFailuresAndLeavesTheListAlone)
{
    const std::string dir_text = dir.path.string();
    // Status 3 stands for trouble with the chain file and 4 for trouble with the user list. Record
    // 4 is the first number past the end of the four-record list, whose records are numbered from
    // 0.
    const struct {
        const char* name;
        std::string chain_text;  ///< empty: no chain file at all
        std::string message;
        int status;
    } cases[] = {
        // clang-format off
        {"no chain file", "",
         "Cannot open the chain file chain.txt: No such file or directory.\nNo record was changed.\n", 3},
        {"short chain file", "2\r\n3\r\n",
         "The chain file chain.txt ends after 2 lines; the user list directory stands on line 18.\n"
         "No record was changed.\n",
         3},
        {"no user list", make_chain_file("2", dir_text + "/nowhere/"),
         "Cannot open the user list " + dir_text + "/nowhere/USER.LST: No such file or directory.\n"
                                                   "No record was changed.\n",
         4},
        {"caller beyond the list", make_chain_file("4", dir_text + "/"),
         "The caller's record 4 is not in the user list " + dir_text +
             "/USER.LST, which holds records 0 to 3 only.\nNo record was changed.\n",
         4},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() has already written a good chain file and the previous case may have left its
        // own. Without the removal the first case, which needs the file to be absent, would find
        // one.
        std::filesystem::remove(chain);
        if (!c.chain_text.empty()) {
            write_file(chain, c.chain_text);
        }
        const PipeRun run = run_with_pipes({"chain.txt", "secret"}, "Ysecret\r", {.cwd = dir_text});
        EXPECT_EQ(run.output, with_crlf(greeting() + question + "Yes\n" + password_prompt + "\n" + c.message));
        EXPECT_EQ(exit_status(run.status), c.status);
        EXPECT_EQ(list_now(), list_before);
    }
}

// Only lines 1 and 18 are kept: a skipped line costs no memory.
TEST_F(PipeDialogue, ReadsPastAHugeChainFileLineInConstantMemory)
{
    {
        // Gone before the fork: a child's peak counts what it inherits.
        std::string text = make_chain_file("2", dir.path.string() + "/");
        text.insert(text.find("line 5"), std::string(200U << 20U, 'x'));
        write_file(chain, text);
    }
    const PipeRun run = run_with_pipes({"chain.txt", "secret"}, "Ysecret\r", {.cwd = dir.path.string()});
    // The result is checked before either skip below, so builds whose memory use cannot be judged
    // still prove that the long line is read past correctly.
    EXPECT_EQ(exit_status(run.status), 0);
    EXPECT_EQ(list_now(), painted(list_before, 2));
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory hides the tool's";
#else
    if (!tools_emulator().empty()) {
        GTEST_SKIP() << "the emulator's own memory (" << tools_emulator() << ") hides the tool's";
    }
    // 6144 KiB is 6 MiB, against the 204,800 KiB that holding the long line would take. The gap is
    // wide enough that a door which stored the line could not pass.
    EXPECT_LT(run.peak_kib, 6144);  // a block of the list and the undo file's buffer included
#endif
}

// A file-size limit (ulimit -f) that ends inside the list would stop the
// paint part way: it is refused before anything is written, the limit named.
TEST_F(PipeDialogue, RefusesAListPastItsFileSizeLimitBeforeWritingAnything)
{
    // Ten records rather than the fixture's four, so that the limit of 4 * 1024 + 512 = 4608 bytes
    // falls inside the list. The limit in the run and the number in the expected message must be
    // changed together.
    const std::string before = make_user_list(10);
    write_file(list_path, before);
    const PipeRun run = run_with_pipes({"chain.txt", "secret"}, "Ysecret\n",
                                       {.cwd = dir.path.string(), .file_size_limit = 4 * 1024 + 512});
    EXPECT_EQ(exit_status(run.status), 4);
    EXPECT_NE(run.output.find(with_crlf("\nThe user list " + list_path +
                                        " is longer than this process may write files (its file-size limit, ulimit "
                                        "-f, is 4608 bytes): the palettes past that could not be written.\nNo record "
                                        "was changed.\n")),
              std::string::npos)
        << run.output;
    EXPECT_EQ(list_now(), before);
    // An undo file may be left behind, but only an empty one: bytes in it would mean that the door
    // had begun to save records before it looked at the limit.
    EXPECT_FALSE(std::filesystem::exists(list_path + ".undo") && !std::filesystem::is_empty(list_path + ".undo"));
}

// Lets three writes succeed and the fourth fail, then checks that the door stops there, reports
// exactly how far it came and leaves the later records alone. It depends on the order and number
// of the door's pwrite calls: an added or merged write moves the failure to another record, and
// when=4 has to follow.
TEST_F(PipeDialogue, StopsAtTheFirstRecordThatCannotBeWritten)
{
    // An empty string means tracing works here. Otherwise the text is the reason, shown with the
    // skip so that a missing check can be explained from the test log.
    if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    allow_tracing_sanitized_tools();
    const ScopedWriteWay write_way("writes");
    if (!write_way.why.empty()) {
        GTEST_SKIP() << write_way.why;
    }
    const TempDir here;  // made once the way is chosen, where it may place it
    // This test keeps its board in its own directory instead of the fixture's, so paths and the
    // list are taken from here and list_now() must not be used.
    const std::string list = (here.path / "USER.LST").string();
    write_file(here.path / "chain.txt", make_chain_file("2", here.path.string() + "/"));
    const std::string before = make_user_list(10);
    write_file(list, before);
    // Record 4's write fails as one past a file-size limit does: the fourth
    // pwrite, after the undo file's and those of records 1 and 3 (2 is the caller's).
    const PipeRun run = run_with_pipes(
        {"-qq", "-o", "/dev/null", "-e", "inject=pwrite64:error=EFBIG:when=4", QUORVEL_BINARY, "chain.txt", "secret"},
        "Ysecret\n", {.program = QUORVEL_STRACE, .cwd = here.path.string()});
    EXPECT_EQ(exit_status(run.status), 5);
    const std::string tail = with_crlf("\nCannot write record 4 of the user list " + list +
                                       ": File too large.\nRecords 1 to 3 were rewritten; record 4 may be partly "
                                       "rewritten; records 5 to 9 were not changed.\n");
    // An assertion that ends the test, because the next line subtracts the sizes: with a shorter
    // output the unsigned result would wrap round and substr() would throw.
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.output.find("Done!"), std::string::npos);

    const std::string after = read_file(list);
    // The bytes of records 0 to 3 come from the painted list and those from record 4 on from the
    // old one. The injected error replaces the system call, so record 4 is wholly unchanged here,
    // even though the message can only say that it may be partly rewritten.
    const std::string expected = painted(before, 2).substr(0, 4 * record_size) + before.substr(4 * record_size);
    EXPECT_EQ(after, expected);
}

// A password argument no caller should type, or a caller who cannot see the
// question, ends the run before anything is read or opened.
TEST_F(PipeDialogue, RefusesAPasswordArgumentNoCallerShouldType)
{
    // The two passwords lie just outside the usable range of 1 to 79 characters. Each is also
    // typed in the run, so a door that skipped the check would find a match for the empty one and
    // paint.
    const struct {
        const char* name;
        std::string password;
        std::string message;
    } cases[] = {
        {"empty", "", "## The password argument is empty, so any caller could paint the board.\n"},
        {"longer than a typed line", std::string(80, 'p'),
         "## The password argument is longer than the 79 characters a typed password can have, so no caller "
         "could paint the board.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeRun run =
            run_with_pipes({"chain.txt", c.password}, "Y\r" + c.password + "\r", {.cwd = dir.path.string()});
        // The greeting is followed at once by the complaint, with no question between them, which
        // shows that the argument is judged before the caller is asked.
        EXPECT_EQ(run.output, with_crlf(greeting() + c.message + usage + "Try 'quorvel --help'.\n"));
        EXPECT_EQ(exit_status(run.status), 1);
        EXPECT_TRUE(list_now() == list_before);
    }
}

// Writes to /dev/full fail with "no space left", and writes to a closed descriptor fail as well.
// The input holds Y and the right password, so only the failed output can stop the paint. The
// status is 2, as for a caller who left.
TEST_F(PipeDialogue, PaintsNothingForACallerWhoCannotSeeTheQuestion)
{
    for (const StdoutKind kind : {StdoutKind::dev_full, StdoutKind::closed}) {
        SCOPED_TRACE(kind == StdoutKind::closed ? "closed" : "/dev/full");
        const PipeRun run =
            run_with_pipes({"chain.txt", "secret"}, "Ysecret\n", {.cwd = dir.path.string(), .stdout_kind = kind});
        EXPECT_EQ(exit_status(run.status), 2);
        EXPECT_TRUE(list_now() == list_before);
    }
}

// What a sysop types at a shell, not a host: the help, the version, a
// sample board, and "--" before a command line that could look like them.
TEST_F(PipeDialogue, AnswersItsOwnOptions)
{
    const std::string board = (dir.path / "sample").string();
    const std::string deep = (dir.path / "boards" / "node 2" / "sample").string();
    // A plain file standing where a folder is needed, so that making the directory below it fails
    // with "Not a directory".
    write_file(dir.path / "plain", "");
    const std::string under_file = (dir.path / "plain" / "sample").string();
    const std::string version = std::string("quorvel ") + quorvel_version +
                                "\nCopyright (c) 2026-2027 the Quorvel developers\n"
                                "ISC licence: free to use, copy, change and share; there is NO WARRANTY.\n";
    // The door as it was started: under an emulator, the build's own program,
    // which the two-line script beside the tests hands to the emulator.
    const std::string started =
        tools_emulator().empty()
            ? std::string(QUORVEL_BINARY)
            : (std::filesystem::path(QUORVEL_BINARY).parent_path().parent_path() / "quorvel").string();
    const std::string made = "A sample board in " + board +
                             ": USER.LST of eight users, and chain.txt for caller 3.\nTry it: " + started + " " +
                             board + "/chain.txt paint\n";
    // The order of the cases matters: "not over an existing one" passes only because the case
    // before it made the same board. Expected texts have plain LF line ends, except in the last
    // case, where the door itself speaks and sends CR LF.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output_start;
        int status;
    } cases[] = {
        {"--help", {"--help"}, "Usage: quorvel <chain.txt> <password> [-H <socket>]\n", 0},
        {"-h", {"-h"}, "Usage: quorvel <chain.txt> <password> [-H <socket>]\n", 0},
        {"--version", {"--version"}, version, 0},
        {"a sample board", {"--sample-board", board}, made, 0},
        {"not over an existing one",
         {"--sample-board", board},
         "Cannot make " + board + "/USER.LST: File exists.\n",
         4},
        {"with the folders above it", {"--sample-board", deep}, "A sample board in " + deep + ": ", 0},
        {"not under a file",
         {"--sample-board", under_file},
         "Cannot make the directory " + under_file + ": Not a directory.\n",
         4},
        {"-- before the door's arguments", {"--", "chain.txt", "secret"}, with_crlf(greeting() + question), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the answers as input, but only the one after "--" may use them. Since
        // the list is compared once after the loop, the paint found there must come from that
        // case.
        const PipeRun run = run_with_pipes(c.args, "Ysecret\r", {.cwd = dir.path.string()});
        // Only the beginning is compared, so a case can give the part that matters and leave the
        // rest of a long help text free to change.
        EXPECT_EQ(run.output.substr(0, c.output_start.size()), c.output_start);
        EXPECT_EQ(exit_status(run.status), c.status);
    }
    EXPECT_TRUE(list_now() == painted(list_before, 2)) << "the door ran after --";
    // The first line of a chain file is the caller's record number, so this checks that the sample
    // board is set up for caller 3, as its message says.
    EXPECT_EQ(read_file(dir.path / "sample" / "chain.txt").substr(0, 3), "3\r\n");
    EXPECT_EQ(read_file(dir.path / "sample" / "USER.LST").size(), 8 * record_size);
    // The door's own user must read a board its sysop made: the folders are
    // open as the umask has it, not to their owner alone as undo folders are.
    const mode_t umask_now = umask(022);
    // umask() can be read only by setting it, so the line above puts in a value to learn the old
    // one and this line restores it at once. Otherwise the files made later by this process would
    // get other permissions.
    umask(umask_now);
    // One folder made on the way and the last one, since both must be passable for another user.
    // With a umask of 022 each must have mode 0755.
    for (const auto& folder : {dir.path / "boards", dir.path / "boards" / "node 2" / "sample"}) {
        struct stat status = {};
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0777 & ~umask_now) << folder;
    }
}

// A FIFO or a device is no host file: the tools refuse it at once rather
// than wait on it for ever or read it without end.
TEST_F(PipeDialogue, RefusesWhatIsNoRegularFile)
{
    const std::string dir_text = dir.path.string();
    const std::string fifo = dir_text + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path / "fifo-board");
    ASSERT_EQ(mkfifo((dir.path / "fifo-board" / "USER.LST").c_str(), 0600), 0);
    write_file(dir.path / "fifo-board.txt", make_chain_file("2", dir_text + "/fifo-board/"));
    std::filesystem::create_directories(dir.path / "folder-board" / "USER.LST");
    write_file(dir.path / "folder-board.txt", make_chain_file("2", dir_text + "/folder-board/"));
    // The limit comes from the longest path: 4087 bytes of directory, 8 for USER.LST and the
    // closing NUL make 4096. One byte more is refused as a chain file error (3), while 4087 passes
    // that check and fails only when the list is opened (4).
    write_file(dir.path / "long.txt", make_chain_file("2", std::string(4088, 'd')));
    write_file(dir.path / "longest.txt", make_chain_file("2", std::string(4087, 'd')));
    const std::string report = dir_text + "/report.txt";
    // A real report of the untouched list, so that the restore cases below can fail only because
    // of the file they are told to restore.
    write_file(report, run_with_pipes({list_path}, "", {.program = QUORVEL_REPORT_BINARY}).output);
    const std::string not_regular = ": it is not a regular file.\nNo record was changed.\n";
    const std::string chain_error = "The chain file long.txt holds a user list directory on line 18 longer than the "
                                    "4087 bytes a path to USER.LST can take.\nNo record was changed.\n";
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string said;  ///< the door's last words, or the start of another tool's complaint
    } cases[] = {
        {"chain file /dev/zero",
         QUORVEL_BINARY,
         {"/dev/zero", "secret"},
         3,
         "Cannot open the chain file /dev/zero" + not_regular},
        {"chain file a FIFO", QUORVEL_BINARY, {fifo, "secret"}, 3, "Cannot open the chain file " + fifo + not_regular},
        {"list a FIFO",
         QUORVEL_BINARY,
         {"fifo-board.txt", "secret"},
         4,
         "Cannot open the user list " + dir_text + "/fifo-board/USER.LST" + not_regular},
        {"list a folder",
         QUORVEL_BINARY,
         {"folder-board.txt", "secret"},
         4,
         "Cannot open the user list " + dir_text +
             "/folder-board/USER.LST: it is a directory.\nNo record was changed.\n"},
        {"line 18 too long", QUORVEL_BINARY, {"long.txt", "secret"}, 3, chain_error},
        {"line 18 as long as it may be", QUORVEL_BINARY, {"longest.txt", "secret"}, 4, "Cannot open the user list "},
        {"report of a FIFO", QUORVEL_REPORT_BINARY, {fifo}, 3, "quorvel-report: cannot open " + fifo},
        {"dry run from a FIFO",
         QUORVEL_RESTORE_BINARY,
         {"-n", list_path, fifo},
         3,
         "quorvel-restore: cannot open the report " + fifo + ": it is not a regular file"},
        {"restore of a FIFO",
         QUORVEL_RESTORE_BINARY,
         {fifo, report},
         4,
         "quorvel-restore: cannot open the user list " + fifo + ": it is not a regular file"},
        {"restore of a folder",
         QUORVEL_RESTORE_BINARY,
         {dir_text, report},
         4,
         "quorvel-restore: cannot open the user list " + dir_text + ": it is a directory\n"},
        {"report of a folder",
         QUORVEL_REPORT_BINARY,
         {dir_text},
         3,
         "quorvel-report: cannot open " + dir_text + ": it is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bounded, so that a tool that waits fails here instead of hanging.
        std::vector<std::string> args = {"20", c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // timeout passes on the tool's own exit status, but gives 124 when the 20 seconds run out.
        // No case expects 124, so a tool that blocks on a FIFO shows up as a wrong status.
        const PipeRun run = run_with_pipes(args, "Ysecret\r", {.program = "/usr/bin/timeout", .cwd = dir_text});
        EXPECT_EQ(exit_status(run.status), c.status) << run.output << run.errors;
        // The door speaks to its caller on standard output with CR LF, after the dialogue. The
        // other tools have no dialogue and complain on standard error, so there the text must
        // stand at the very start.
        if (c.program == QUORVEL_BINARY) {
            const std::string said = with_crlf(c.said);
            EXPECT_NE(run.output.find(with_crlf(password_prompt + "\n") + said.substr(0, said.size() / 2)),
                      std::string::npos)
                << run.output;
        } else {
            EXPECT_EQ(run.errors.rfind(c.said, 0), 0U) << run.errors;
        }
        EXPECT_EQ(list_now(), list_before);
    }
}

// The idle limit is the sysop's setting: one that is not a number of
// seconds is refused before anyone is greeted, never silently replaced.
TEST_F(PipeDialogue, ChecksTheIdleSetting)
{
    // The accepted values include both ends of the range, 1 and 86400, and leading zeros; 0 and
    // 86401 lie just outside it. Signs, spaces, units and a variable that is set but empty are
    // refused too, and only an unset one falls back to the default.
    const struct {
        const char* value;  ///< null: unset
        bool accepted;
    } cases[] = {
        {nullptr, true}, {"1", true},      {"007", true}, {"86400", true},    {"0", false},
        {"-1", false},   {"abc", false},   {"3s", false}, {" 3", false},      {"2147484", false},
        {"", false},     {"86401", false}, {"+5", false}, {"\x1b[2J", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : "\"" + std::string(c.value) + "\"");
        // env -u removes the variable, so a value set in the shell that runs the tests cannot
        // reach the door in the unset case. The list is replaced as a whole when there is a value
        // to set.
        std::vector<std::string> args = {"-u", "QUORVEL_IDLE_SECONDS"};
        if (c.value != nullptr) {
            args = {std::string("QUORVEL_IDLE_SECONDS=") + c.value};
        }
        args.insert(args.end(), {QUORVEL_BINARY, "chain.txt", "secret"});
        // "N" ends an accepted run at the question with status 0, without waiting for a password
        // and without touching the list.
        const PipeRun run = run_with_pipes(args, "N", {.program = "/usr/bin/env", .cwd = dir.path.string()});
        if (c.accepted) {
            EXPECT_EQ(exit_status(run.status), 0);
            EXPECT_EQ(run.output, with_crlf(greeting() + question + declined));
        } else {
            std::string shown = c.value;
            // The door must show a bad value with each character outside space to tilde as a
            // question mark: "\x1b[2J" becomes "?[2J", so the setting cannot clear the screen it
            // is printed on.
            std::transform(shown.begin(), shown.end(), shown.begin(),
                           [](char ch) { return ch >= ' ' && ch <= '~' ? ch : '?'; });
            EXPECT_EQ(exit_status(run.status), 1);
            // The expected output starts with the complaint and has no greeting in front of it,
            // which fixes that the setting is checked first.
            EXPECT_EQ(run.output, with_crlf("## QUORVEL_IDLE_SECONDS is \"" + shown +
                                            "\", but it must be a whole number of seconds from 1 to 86400.\n"
                                            "Try 'quorvel --help'.\n"));
        }
        EXPECT_EQ(list_now(), list_before);
    }
}

// A caller on a UTF-8 terminal gets the two glyphs as UTF-8; nothing else
// of the dialogue changes. The names are taken as people spell them (what
// locale charmap prints among them); any other setting is refused before
// the greeting.
TEST_F(PipeDialogue, DrawsTheBarInTheCallersCharacterSet)
{
    const struct {
        const char* setting;
        const door::Glyphs* glyphs;  ///< null: refused
    } cases[] = {
        {"cp437", &door::cp437}, {"IBM437", &door::cp437}, {"utf-8", &door::utf8},
        {"UTF-8", &door::utf8},  {"utf8", &door::utf8},    {"", nullptr},
        {"latin1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.setting + "\"");
        write_file(list_path, list_before);
        const PipeRun run =
            run_with_pipes({std::string("QUORVEL_CHARSET=") + c.setting, QUORVEL_BINARY, "chain.txt", "secret"},
                           "Ysecret\r", {.program = "/usr/bin/env", .cwd = dir.path.string()});
        if (c.glyphs != nullptr) {
            EXPECT_EQ(exit_status(run.status), 0);
            // Only the progress display takes the glyphs; everything around it is the same text as
            // in the other tests. In UTF-8 each cell is three bytes, so the first update of 4
            // blocks is 12 bytes and a CR.
            EXPECT_EQ(run.output, with_crlf(greeting() + question + "Yes\n" + password_prompt +
                                            door::progress(3, *c.glyphs) + door::done));
            EXPECT_EQ(list_now(), painted(list_before, 2));
        } else {
            EXPECT_EQ(exit_status(run.status), 1);
            const std::string refusal = std::string("QUORVEL_CHARSET is \"") + c.setting +
                                        "\", but it must be cp437 or utf-8.\nTry 'quorvel --help'.\n";
            // The same words go to two readers: the caller's copy starts with "## " and has CR LF
            // line ends, the sysop's starts with the program's name and keeps plain LF.
            EXPECT_EQ(run.output, with_crlf("## " + refusal));
            EXPECT_EQ(run.errors, "quorvel: " + refusal);  // the sysop's, where the caller does not see it
            EXPECT_EQ(list_now(), list_before);
        }
    }
}

}  // namespace
