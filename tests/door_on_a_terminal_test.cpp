// The built tool on a pseudo-terminal, driven key by key as a caller would,
// each key sent only once the terminal is in the mode the tool waits in.
#include "board_files.h"
#include "build_options.h"
#include "launch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using door::password_prompt;
using door::question;
using door::wrong;

std::string greeting_and_question()
{
    return with_crlf(greeting() + question);
}

const std::string full_bar = door::bar(10);

std::string painted_and_done(std::int64_t last, const door::Glyphs& glyphs = door::cp437)
{
    return greeting_and_question() + with_crlf("Yes\n" + password_prompt + door::progress(last, glyphs) + door::done);
}

class TerminalDialogue : public testing::Test {
protected:
    TempDir dir;
    std::string list_path;
    std::string list_before = make_user_list(5);
    PtyRun run;

    void SetUp() override
    {
        list_path = (dir.path / "USER.LST").string();
        write_file(dir.path / "chain.txt", make_chain_file("3", dir.path.string() + "/"));
        write_file(list_path, list_before);
    }

    void start(const std::vector<std::string>& args = {"chain.txt", "secret"}, const std::vector<int>& ignored = {})
    {
        ASSERT_TRUE(start_on_pty(run, args, dir.path.string(), ignored));
    }

    void reach_question()
    {
        ASSERT_TRUE(wait_for_output(run, question));
        ASSERT_TRUE(wait_for_mode(run, false, false)) << "single-key mode";
    }

    void reach_password(const std::string& answer = "y")
    {
        reach_question();
        send_keys(run, answer);
        ASSERT_TRUE(wait_for_output(run, with_crlf(password_prompt)));
        ASSERT_TRUE(wait_for_mode(run, false, false)) << "still the dialogue's mode";
    }

    // Ends the session and checks that the terminal is as it was before.
    int end_session()
    {
        const int status = finish(run);
        EXPECT_TRUE(same_mode(run.after, run.before)) << "terminal mode restored";
        return status;
    }

    std::string list_now() const { return read_file(list_path); }
};

TEST_F(TerminalDialogue, PaintsAfterYesAndTheHiddenPassword)
{
    const struct {
        const char* answer;
        const char* password;
    } cases[] = {
        // Enter means yes, however the terminal sends it.
        {"Y", "secret\r"}, {"y", "Secret\n"}, {"\r", "SECRET\r"}, {"\n", "secret\n"}, {"\r\n", "secret\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        write_file(list_path, list_before);
        run = PtyRun{};
        start();
        reach_password(c.answer);
        send_keys(run, c.password);
        const int status = end_session();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(run.output, painted_and_done(4));
        EXPECT_EQ(list_now(), painted(list_before, 3));
    }
}

// A UTF-8 terminal (most SSH callers) shows 0xB1 and 0xDB as nothing: with
// QUORVEL_CHARSET=utf-8 it gets U+2592 and U+2588, and the rest as before.
TEST_F(TerminalDialogue, DrawsTheBarInUtf8ForAUtf8Caller)
{
    setenv("QUORVEL_CHARSET", "utf-8", 1);
    start();
    unsetenv("QUORVEL_CHARSET");
    reach_password();
    send_keys(run, "secret\r");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.output, painted_and_done(4, door::utf8));
    EXPECT_EQ(list_now(), painted(list_before, 3));
}

TEST_F(TerminalDialogue, IgnoresEveryOtherKeyAtTheQuestion)
{
    start();
    reach_question();
    // Ctrl-C, Ctrl-\\ and Ctrl-Z are plain codes here, like any letter.
    for (const char* key : {"\x03", "\x1C", "\x1A", "x", "\x7F", "\b", "\x1B", "1"}) {
        send_keys(run, key);
    }
    send_keys(run, "N");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.output, greeting_and_question() + with_crlf(door::declined));
    EXPECT_EQ(list_now(), list_before);
}

TEST_F(TerminalDialogue, ReadsTheHiddenPasswordLine)
{
    const struct {
        const char* name;
        const char* keys;
        bool typed_ahead;  ///< keys sent with the answer while the question waits
        bool accepted;
    } cases[] = {
        // clang-format off
        {"password typed ahead", "ysecret\r", true, true},
        {"Enter typed ahead", "y\r", true, false},
        {"CR LF typed ahead", "\r\nsecret\r", true, true},
        {"Backspace as DEL", "secrex\x7Ft\r", false, true},
        {"Backspace as BS", "secrex\bt\r", false, true},
        {"kill line", "nonsense\x15secret\r", false, true},
        {"line feed ends it too", "secret\n", false, true},
        {"Ctrl-Z ends it", "secret\x1Aignored\r", false, true},
        {"wrong", "secreT!\r", false, false},
        {"Ctrl-D is a character", "secret\x04\r", false, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path, list_before);
        run = PtyRun{};
        start();
        if (c.typed_ahead) {
            reach_question();
        } else {
            reach_password();
        }
        send_keys(run, c.keys);
        const int status = end_session();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(run.output, c.accepted ? painted_and_done(4)
                                         : greeting_and_question() + with_crlf("Yes\n" + password_prompt + wrong));
        EXPECT_EQ(run.output.find("secre"), std::string::npos) << "the password is never shown";
        EXPECT_EQ(list_now(), c.accepted ? painted(list_before, 3) : list_before);
    }
}

TEST_F(TerminalDialogue, CtrlCInThePasswordEndsTheRunAndRestoresTheTerminal)
{
    start();
    reach_password();
    send_keys(run, "sec\x03");
    const int status = end_session();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(run.output, greeting_and_question() + with_crlf("Yes\n" + password_prompt + "^C\n"));
    EXPECT_EQ(list_now(), list_before);
}

TEST_F(TerminalDialogue, LeavesSignalsIgnoredThatTheHostIgnored)
{
    start({"chain.txt", "secret"}, {SIGHUP, SIGINT});
    reach_password();
    kill(run.tool, SIGHUP);
    kill(run.tool, SIGINT);
    send_keys(run, "sec\x03");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(run.output, greeting_and_question() + with_crlf("Yes\n" + password_prompt + "^C\n"));
    EXPECT_EQ(list_now(), list_before);
}

TEST_F(TerminalDialogue, EndsWithoutPaintingWhenTheCallerHangsUpInThePassword)
{
    start();
    reach_password();
    send_keys(run, "secr");
    hang_up(run);
    const int status = finish(run);
    // Killed by the hang-up, or the lost console noticed first: never painted.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) || (WIFEXITED(status) && WEXITSTATUS(status) == 2))
        << status;
    EXPECT_EQ(list_now(), list_before);
}

// Every signal whose default action ends the process, sent while the door
// waits: the terminal is as it was, and the status names the signal. The C
// library's own 32 and 33 are held until the dialogue ends, then do the same.
TEST_F(TerminalDialogue, RestoresTheTerminalWhenKilledWhileItWaits)
{
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS,  SIGTRAP,
                                SIGABRT, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  32,        33};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        signals.push_back(sig);
    }
    // The emulator takes the faults for its own and dies of them itself, and
    // keeps the last two real-time signals for itself, passing them on to none.
    const std::vector<int> emulator_own = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGRTMAX - 1, SIGRTMAX};
    for (const bool at_password : {false, true}) {
        for (const int sig : signals) {
            if (!tools_emulator().empty() &&
                std::find(emulator_own.begin(), emulator_own.end(), sig) != emulator_own.end()) {
                continue;
            }
            SCOPED_TRACE(std::string(at_password ? "password, " : "question, ") + strsignal(sig) + " (" +
                         std::to_string(sig) + ")");
            run = PtyRun{};
            start();
            if (at_password) {
                reach_password();
            } else {
                reach_question();
            }
            kill(run.tool, sig);
            if (sig == 32 || sig == 33) {
                send_keys(run, at_password ? "\r" : "n");
            }
            const int status = end_session();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        }
    }
    EXPECT_EQ(list_now(), list_before);
}

TEST_F(TerminalDialogue, StopsOnSIGTSTPWithTheTerminalRestored)
{
    start();
    reach_password();
    kill(run.tool, SIGTSTP);
    const int stopped = wait_for_change(run);
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << stopped;
    EXPECT_TRUE(same_mode(current_mode(run), run.before)) << "echo is back while stopped";

    kill(run.tool, SIGCONT);
    ASSERT_TRUE(WIFCONTINUED(wait_for_change(run)));
    ASSERT_TRUE(wait_for_mode(run, false, false)) << "hidden again once continued";
    send_keys(run, "secret\r");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(list_now(), painted(list_before, 3));
}

TEST_F(TerminalDialogue, HidesThePasswordAgainAfterAShellResetTheTerminal)
{
    start();
    reach_password();
    kill(run.tool, SIGSTOP);
    ASSERT_TRUE(WIFSTOPPED(wait_for_change(run)));
    // A job-control shell puts its own mode back while the job is stopped.
    tcsetattr(run.master, TCSANOW, &run.before);
    kill(run.tool, SIGCONT);
    ASSERT_TRUE(WIFCONTINUED(wait_for_change(run)));
    ASSERT_TRUE(wait_for_mode(run, false, false));
    send_keys(run, "secret\r");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.output.find("secret"), std::string::npos);
}

TEST_F(TerminalDialogue, DrawsTheExactProgressBytes)
{
    for (const std::size_t records : {4U, 1U, 2U, 11U, 300U}) {
        SCOPED_TRACE(records);
        const std::string before = make_user_list(records, 7);
        write_file(list_path, before);
        write_file(dir.path / "chain.txt", make_chain_file("0", dir.path.string() + "/"));
        run = PtyRun{};
        start();
        reach_password();
        send_keys(run, "secret\r");
        const int status = end_session();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(run.output, painted_and_done(static_cast<std::int64_t>(records) - 1));
        EXPECT_EQ(list_now(), painted(before, 0));
    }
}

TEST_F(TerminalDialogue, KeepsThePasswordOutOfTheProcessList)
{
    if (!tools_emulator().empty()) {
        GTEST_SKIP() << "the process list shows the emulator's (" << tools_emulator()
                     << ") own arguments, which the tool cannot reach";
    }
    start({"chain.txt", "secret"});
    reach_question();
    const std::string command_line = read_file("/proc/" + std::to_string(run.tool) + "/cmdline");
    EXPECT_NE(command_line.find("chain.txt"), std::string::npos);
    EXPECT_EQ(command_line.find("secret"), std::string::npos);
    send_keys(run, "n");
    end_session();
}

// The caller pauses the output with XOFF as soon as the terminal is back in
// its own mode: the rewrite must still finish and close the list, and a
// signal or a hang-up that comes then is too late to change the outcome.
TEST_F(TerminalDialogue, FinishesTheRewriteWhileTheCallerHasPausedTheOutput)
{
    const struct {
        const char* name;
        int sig;    ///< sent to the tool; 0 for none
        bool key;   ///< the caller presses Ctrl-C instead
        bool drop;  ///< the line drops instead
    } cases[] = {
        {"nothing", 0, false, false}, {"SIGTERM", SIGTERM, false, false}, {"SIGHUP", SIGHUP, false, false},
        {"Ctrl-C", 0, true, false},   {"line dropped", 0, false, true},
    };
    constexpr std::size_t records = 50000;
    const std::string before = make_user_list(records);
    const std::string after = painted(before, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path, before);
        run = PtyRun{};
        start();
        reach_password();
        send_keys(run, "secret\r");
        ASSERT_TRUE(wait_for_mode(run, true, true)) << "terminal restored";
        send_keys(run, "\x13");
        ASSERT_TRUE(wait_for_file(list_path, after)) << "rewritten while paused";
        if (c.sig != 0) {
            kill(run.tool, c.sig);
        }
        if (c.key) {
            send_keys(run, "\x03");
        }
        if (c.drop) {
            hang_up(run);
        } else {
            send_keys(run, "\x11");
        }
        const int status = finish(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.drop ? 6 : 0)) << status;
        EXPECT_EQ(read_file(list_path) == after, true);
        if (!c.drop && !c.key) {
            const std::string end = full_bar + with_crlf(door::done);
            ASSERT_GE(run.output.size(), end.size());
            EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
        }
    }
}

// The caller pauses the output at a moment strace holds the tool for two
// seconds: before the track is drawn, or after the console said it had room
// for an update, while that update is on its way. Neither waits: the list is
// finished while paused, and the display made whole once the caller resumes.
TEST_F(TerminalDialogue, FinishesTheRewriteWhereverThePauseComes)
{
    const std::string strace_program = QUORVEL_STRACE;
    if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    allow_tracing_sanitized_tools();
    const struct {
        const char* name;
        const char* call;  ///< the system call held
        const char* mark;  ///< in strace's line for the first one held
    } cases[] = {
        {"before the track", "openat", "chain.txt"},
        {"as an update is written", "write", "\\333"},
    };
    constexpr std::size_t records = 50000;
    const std::string before = make_user_list(records);
    const std::string after = painted(before, 3);
    const std::string shown = greeting_and_question() + with_crlf("Yes\n" + password_prompt + "\n" + door::track) +
                              full_bar + with_crlf(door::done);
    const std::string log = (dir.path / "calls.log").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto traced = [&](const std::string& injection) {
            std::vector<std::string> args = {
                "-qq", "-f", "--seccomp-bpf", "-o", log, "-e", "trace=" + strace_calls("poll") + "," + c.call};
            if (!injection.empty()) {
                args.insert(args.end(), {"-e", injection});
            }
            args.insert(args.end(), {QUORVEL_BINARY, "chain.txt", "secret"});
            return args;
        };

        // A run that goes unpaused tells which call to hold.
        write_file(list_path, before);
        run = PtyRun{};
        ASSERT_TRUE(start_on_pty(run, traced(""), dir.path.string(), {}, strace_program));
        reach_password();
        send_keys(run, "secret\r");
        ASSERT_EQ(exit_status(finish(run)), 0);
        std::istringstream calls(read_file(log));
        std::size_t held = 0;
        std::size_t count = 0;
        for (std::string line; std::getline(calls, line) && held == 0;) {
            count += line.find(std::string(c.call) + "(") != std::string::npos ? 1 : 0;
            held = line.find(c.mark) != std::string::npos ? count : 0;
        }
        ASSERT_GT(held, 0U) << read_file(log);

        write_file(list_path, before);
        run = PtyRun{};
        const std::string hold = std::string("inject=") + c.call + ":delay_enter=2000000:when=" + std::to_string(held);
        ASSERT_TRUE(start_on_pty(run, traced(hold), dir.path.string(), {}, strace_program));
        reach_password();
        send_keys(run, "secret\r");
        ASSERT_TRUE(wait_for_mode(run, true, true)) << "terminal restored";
        if (std::string(c.call) == "write") {
            ASSERT_TRUE(wait_for_output(run, door::track));
        }
        send_keys(run, "\x13");
        EXPECT_TRUE(wait_for_file(list_path, after)) << "rewritten while paused";
        send_keys(run, "\x11");
        EXPECT_EQ(exit_status(finish(run)), 0);
        EXPECT_EQ(run.output, shown);
        // A paused console is asked again at each new count, not at every record.
        const std::string calls_made = read_file(log);
        std::size_t polls = 0;
        for (std::size_t at = calls_made.find("poll("); at != std::string::npos;
             at = calls_made.find("poll(", at + 1)) {
            ++polls;
        }
        EXPECT_LT(polls, 100U);
    }
}

// A caller who pauses the output and never resumes it cannot hold the node:
// the list is stored, and the closing line waits 30 seconds at most.
// A terminal that brings bytes faster than anyone types, none of them an
// answer (a client's keep-alives passed through a raw pty, a stuck key): the
// door ends at the idle limit all the same, at the question and in the
// password line, uses little CPU meanwhile, and leaves the terminal as it was.
TEST_F(TerminalDialogue, EndsAtTheIdleLimitHoweverFastBytesThatAnswerNothingCome)
{
    constexpr long idle_ms = 2000;
    std::string flood_bytes;
    for (int i = 0; i < 2048; ++i) {
        flood_bytes += "\xFF\xF1";
    }
    for (const bool in_password : {false, true}) {
        SCOPED_TRACE(in_password ? "in the password line" : "at the question");
        run = PtyRun{};
        ASSERT_TRUE(start_on_pty(run, {"QUORVEL_IDLE_SECONDS=2", QUORVEL_BINARY, "chain.txt", "secret"},
                                 dir.path.string(), {}, "/usr/bin/env"));
        if (in_password) {
            reach_password();
        } else {
            reach_question();
        }
        const auto from = std::chrono::steady_clock::now();
        std::atomic<bool> stop = false;
        // Non-blocking while it floods: a full terminal must not hold the writer past stop.
        const int flags = fcntl(run.master, F_GETFL);
        ASSERT_EQ(fcntl(run.master, F_SETFL, flags | O_NONBLOCK), 0);
        std::thread flood([&] {
            while (!stop) {
                pollfd entry = {run.master, POLLOUT, 0};
                if (poll(&entry, 1, 10) > 0 && write(run.master, flood_bytes.data(), flood_bytes.size()) < 0 &&
                    errno != EAGAIN) {
                    return;
                }
            }
        });
        long cpu = 0;
        for (long now = 0;
             (now = cpu_ms(run.tool)) >= 0 && std::chrono::steady_clock::now() - from < std::chrono::seconds(10);) {
            cpu = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
        if (cpu_ms(run.tool) >= 0) {
            kill(run.tool, SIGKILL);
        }
        stop = true;
        flood.join();
        ASSERT_EQ(fcntl(run.master, F_SETFL, flags), 0);
        EXPECT_EQ(exit_status(end_session()), 2);
        EXPECT_LT(elapsed, idle_ms + 500) << "the door still waited";
        EXPECT_LT(cpu, idle_ms / 5) << "the door kept a core busy: " << cpu << " ms of CPU";
        EXPECT_NE(run.output.find("No key came for 2 seconds"), std::string::npos) << run.output;
        EXPECT_EQ(read_file(list_path), list_before);
    }
}

TEST_F(TerminalDialogue, GivesUpOnTheClosingLineWhenTheOutputStaysPaused)
{
    const std::string before = make_user_list(50000);
    write_file(list_path, before);
    // A build made for its tests waits 3 s here instead of the 30 s.
    const int bound = quorvel_test_hooks ? 3 : 30;
    setenv("QUORVEL_TEST_CLOSING_SECONDS", "3", 1);
    start();
    unsetenv("QUORVEL_TEST_CLOSING_SECONDS");
    reach_password();
    send_keys(run, "secret\r");
    ASSERT_TRUE(wait_for_mode(run, true, true)) << "terminal restored";
    send_keys(run, "\x13");
    // The tool's wait begins between the pause and the moment the list is
    // seen rewritten (reading 50 MB takes a while, under an emulator most):
    // it is at least as long as from the latter, at most as from the former.
    const auto paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for_file(list_path, painted(before, 3))) << "rewritten while paused";
    const auto rewritten = std::chrono::steady_clock::now();
    int status = wait_for_change(run);
    if (status == -1) {
        status = wait_for_change(run);  // one wait is shorter than the tool's
    }
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << status;
    EXPECT_GT(ended - paused, std::chrono::seconds(bound) * 5 / 6);
    EXPECT_LT(ended - rewritten, std::chrono::seconds(bound + 10));
    send_keys(run, "\x11");  // lets the session drain and end
    (void)finish(run);
    EXPECT_TRUE(read_file(list_path) == painted(before, 3));
}

TEST_F(TerminalDialogue, ReportsAFileFailureWithTheTerminalRestored)
{
    std::filesystem::remove(list_path);
    start();
    reach_password();
    send_keys(run, "secret\r");
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    EXPECT_EQ(run.output, greeting_and_question() +
                              with_crlf("Yes\n" + password_prompt + "\nCannot open the user list " + list_path +
                                        ": No such file or directory.\nNo record was changed.\n"));
}

TEST_F(TerminalDialogue, GivesUpWithoutArguments)
{
    start({});
    const int status = end_session();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(run.output, with_crlf(greeting() + door::usage));
}

}  // namespace
