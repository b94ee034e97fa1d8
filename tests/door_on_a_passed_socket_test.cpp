// The door on a socket its host passes by number, as hosts with a socket
// handle token in their drop files do: a test host holds a loopback
// connection to the caller, starts the door with -H and its standard streams
// on /dev/null, and carries on with the caller once the door has ended. Also
// the socket a host puts on descriptors 0 and 1, and the idle caller, on the
// same harness.
#include "board_files.h"
#include "door_texts.h"
#include "launch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using door::password_prompt;
using door::question;

using Clock = std::chrono::steady_clock;
constexpr int passed_fd = 5;

const std::string progress = door::progress(3);  // four records
struct Door {
    pid_t pid = -1;
    int output = -1;  ///< the door's own standard output, for its messages before the call
};

// Starts the door with its standard streams on /dev/null (stdout on a pipe
// when keep_stdout), and fd on descriptor target.
Door start_door(const std::vector<std::string>& args, const std::string& cwd, int fd, int target,
                const char* idle_seconds = nullptr, bool keep_stdout = false)
{
    int out[2] = {-1, -1};
    if (keep_stdout && pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    Launch launch = {.program = QUORVEL_BINARY,
                     .args = args,
                     .cwd = cwd,
                     .descriptors = {{null_device, STDIN_FILENO},
                                     {keep_stdout ? out[1] : null_device, STDOUT_FILENO},
                                     {fd, target}}};
    if (idle_seconds != nullptr) {
        launch.environment.push_back(std::string("QUORVEL_IDLE_SECONDS=") + idle_seconds);
    }
    const pid_t pid = launch_program(launch);
    if (keep_stdout) {
        close(out[1]);
    }
    return {pid, out[0]};
}

int wait_for_door(const Door& door)
{
    int status = 0;
    waitpid(door.pid, &status, 0);
    return exit_status(status);
}

// The door's status once it ends within limit; -1, the door killed, if not.
int wait_for_door_within(const Door& door, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(door.pid, &status, WNOHANG) == door.pid) {
            return exit_status(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(door.pid, SIGKILL);
    (void)wait_for_door(door);
    return -1;
}

void send_all(int fd, const std::string& bytes)
{
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads what arrives within a second of quiet, or until the peer closes.
std::string read_arrived(int fd, int quiet_ms = 1000)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, quiet_ms) <= 0) {
            return got;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads until text has arrived; what arrived either way.
std::string read_until(int fd, const std::string& text)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

class PassedSocket : public testing::Test {
protected:
    TempDir dir;
    std::string list_path = (dir.path / "USER.LST").string();
    std::string before = make_user_list(4, 10);

    void SetUp() override
    {
        write_file(dir.path / "chain.txt", make_chain_file("2", dir.path.string() + "/"));
        write_file(list_path, before);
    }

    std::string list_now() const { return read_file(list_path); }
};

std::string dialogue_to_done()
{
    return with_crlf(greeting() + question + "Yes\n" + password_prompt) + "\r\n" + progress.substr(1) +
           with_crlf(door::done);
}

TEST_F(PassedSocket, RunsTheDialogueAndLeavesTheRestOfTheCallToTheHost)
{
    const struct {
        const char* name;
        std::vector<std::string> option;
        std::string enter;
        std::string left;  ///< what the host must find unread after the door
    } cases[] = {
        {"-H 5, CR LF", {"-H", "5"}, "\r\n", "\nafter"},
        {"-H5, CR", {"-H5"}, "\r", "after"},
        {"CR NUL", {"-H", "5"}, std::string("\r\0", 2), std::string("\0after", 6)},
        {"LF", {"-H5"}, "\n", "after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path, before);
        LoopbackCall call = dial_loopback();
        ASSERT_GE(call.host, 0);
        std::vector<std::string> args = {"chain.txt", "secret"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Door door = start_door(args, dir.path.string(), call.host, passed_fd);
        ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
        send_all(call.caller, "Ysecrex\bt" + c.enter + "after");
        const std::string seen = read_until(call.caller, "Done!\r\n");
        EXPECT_EQ(wait_for_door(door), 0);
        EXPECT_EQ(with_crlf(greeting() + question) + seen, dialogue_to_done());
        EXPECT_TRUE(list_now() == painted(before, 2));

        // The host carries on: the caller's bytes after the line are its own,
        // and its next words reach the caller.
        EXPECT_EQ(read_arrived(call.host, 200), c.left);
        send_all(call.host, "Back at the board.\r\n");
        EXPECT_EQ(read_arrived(call.caller, 200), "Back at the board.\r\n");
        close(call.caller);
        close(call.host);
    }
}

// The host negotiated before the door; answers and window sizes still come,
// split wherever the network splits them.
TEST_F(PassedSocket, TakesTelnetCommandsOutOfTheAnswerAndThePassword)
{
    LoopbackCall call = dial_loopback();
    ASSERT_GE(call.host, 0);
    const Door door = start_door({"chain.txt", "secret", "-H", "5"}, dir.path.string(), call.host, passed_fd);
    ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
    const std::string iac = "\xFF";
    const std::string nul(1, '\0');
    // IAC DO ECHO around the answer, a window size inside the password, and
    // a no-operation split between two sends.
    const std::string pieces[] = {
        iac + "\xFD",
        "\x01"
        "Y"
        "se" +
            iac + "\xFA\x1F" + nul + "\x50",
        nul + "\x18" + iac +
            "\xF0"
            "cr" +
            iac,
        "\xF1"
        "et\r",
    };
    for (const std::string& piece : pieces) {
        send_all(call.caller, piece);
    }
    const std::string seen = read_until(call.caller, "Done!\r\n");
    EXPECT_EQ(wait_for_door(door), 0) << seen;
    EXPECT_TRUE(list_now() == painted(before, 2));
    close(call.caller);
    close(call.host);
}

TEST_F(PassedSocket, PaintsNothingWhenTheCallerHangsUpInThePassword)
{
    LoopbackCall call = dial_loopback();
    ASSERT_GE(call.host, 0);
    const Door door = start_door({"chain.txt", "secret", "-H5"}, dir.path.string(), call.host, passed_fd);
    ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
    send_all(call.caller, "Ysec");
    ASSERT_NE(read_until(call.caller, "Password: ").find("Password: "), std::string::npos);
    close(call.caller);
    close(call.host);  // the host too has let go of the call: only the door holds it
    EXPECT_EQ(wait_for_door(door), 2);
    EXPECT_TRUE(list_now() == before);
}

TEST_F(PassedSocket, RefusesANumberThatNamesNoSocket)
{
    int not_sockets[2];
    ASSERT_EQ(pipe(not_sockets), 0);
    const std::string file = (dir.path / "chain.txt").string();
    const int file_fd = open(file.c_str(), O_RDONLY);
    // Sockets with no caller at their other end: a wait on them never ends.
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listens =
        bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0 && listen(listening, 1) == 0;
    EXPECT_TRUE(listens);
    const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    const std::string start = "The socket the host passed with -H cannot be used: ";
    const struct {
        const char* name;
        std::vector<std::string> option;
        int fd;  ///< put on descriptor 7; -1 for none
        std::string message;
    } cases[] = {
        {"closed", {"-H", "7"}, -1, "descriptor 7 is not open"},
        {"a pipe", {"-H7"}, not_sockets[0], "descriptor 7 is not a socket"},
        {"a file", {"-H", "7"}, file_fd, "descriptor 7 is not a socket"},
        {"a listening socket", {"-H", "7"}, listening, "descriptor 7 is a listening socket, with no caller on it"},
        {"an unconnected socket", {"-H7"}, unconnected, "descriptor 7 is a socket connected to no caller"},
        {"a datagram socket", {"-H", "7"}, datagram, "descriptor 7 is not a stream socket"},
        {"no number", {"-H", "seven"}, -1, "-H takes its number, not \"seven\""},
        {"nothing after it", {"-H"}, -1, "-H takes its number, not \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"chain.txt", "secret"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Door door = start_door(args, dir.path.string(), c.fd, 7, nullptr, true);
        std::string output;
        char buffer[512];
        ssize_t n = 0;
        while ((n = read(door.output, buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        }
        close(door.output);
        EXPECT_EQ(wait_for_door(door), 2);
        EXPECT_EQ(output, with_crlf(start + c.message + ".\n"));
        EXPECT_TRUE(list_now() == before);
    }
    close(not_sockets[0]);
    close(not_sockets[1]);
    close(file_fd);
    close(listening);
    close(unconnected);
    close(datagram);
}

// A caller who walks away without hanging up must not hold the node.
TEST_F(PassedSocket, EndsTheRunWhenTheCallerTypesNothing)
{
    const std::string gone =
        with_crlf("\nNo key came for 1 second, so the caller seems to have left.  Now exiting...\n");
    for (const std::string typed : {"", "Y", "Ysec"}) {
        SCOPED_TRACE("typed: \"" + typed + "\"");
        LoopbackCall call = dial_loopback();
        ASSERT_GE(call.host, 0);
        const Door door = start_door({"chain.txt", "secret", "-H5"}, dir.path.string(), call.host, passed_fd, "1");
        ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
        send_all(call.caller, typed);
        const auto started = Clock::now();
        const std::string seen = read_until(call.caller, "exiting...\r\n");
        EXPECT_EQ(wait_for_door(door), 2);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        ASSERT_GE(seen.size(), gone.size());
        EXPECT_EQ(seen.substr(seen.size() - gone.size()), gone);
        EXPECT_TRUE(list_now() == before);
        close(call.caller);
        close(call.host);
    }
}

// A client's keep-alive is no key: a caller who walked away leaves the
// node within the idle limit, however often the client pings.
TEST_F(PassedSocket, EndsTheRunWhenOnlyKeepAlivesArrive)
{
    LoopbackCall call = dial_loopback();
    ASSERT_GE(call.host, 0);
    const Door door = start_door({"chain.txt", "secret", "-H5"}, dir.path.string(), call.host, passed_fd, "2");
    ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
    // The client pings five times a second, for longer than the door may wait.
    std::atomic<bool> door_ended = false;
    std::thread pinger([&call, &door_ended] {
        for (int i = 0; i < 30 && !door_ended; ++i) {
            if (send(call.caller, "\xFF\xF1", 2, MSG_NOSIGNAL) != 2) {  // IAC NOP
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_EQ(wait_for_door_within(door, std::chrono::seconds(5)), 2) << "the door still waits after 5 s of pings";
    door_ended = true;
    pinger.join();
    EXPECT_TRUE(list_now() == before);
    close(call.caller);
    close(call.host);
}

// Telnet keep-alives (IAC NOP) from the caller's side, back to back, as fast
// as the door's side takes them, until stop is set.
void flood_with_keep_alives(int caller, const std::atomic<bool>& stop)
{
    std::string nops;
    for (int i = 0; i < 4096; ++i) {
        nops += "\xFF\xF1";
    }
    while (!stop) {
        pollfd entry = {caller, POLLOUT, 0};
        if (poll(&entry, 1, 10) > 0 && send(caller, nops.data(), nops.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN && errno != EWOULDBLOCK) {
            return;
        }
    }
}

// The door's end within limit of from, as wait_with_usage tells it; a door
// that still runs then is killed.
Ended wait_for_door_with_usage(const Door& door, Clock::time_point from, std::chrono::seconds limit)
{
    const Ended ended = wait_with_usage(door.pid, from, limit);
    if (ended.status == -1) {
        kill(door.pid, SIGKILL);
        (void)wait_for_door(door);
    }
    return ended;
}

// A caller who sends nothing but keep-alives, back to back, faster than any
// link brings them: the door still ends at the idle limit, within half a
// second, at the question and in the password line, on a socket the host
// passed and on one on descriptors 0 and 1, and uses little CPU meanwhile.
TEST_F(PassedSocket, EndsAtTheIdleLimitHoweverFastKeepAlivesCome)
{
    const struct {
        const char* name;
        bool passed;
        bool in_password;
    } cases[] = {
        {"passed, at the question", true, false},
        {"passed, in the password line", true, true},
        {"standard streams, at the question", false, false},
        {"standard streams, in the password line", false, true},
    };
    constexpr long idle_ms = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackCall call = dial_loopback();
        ASSERT_GE(call.host, 0);
        Door door;
        if (c.passed) {
            door = start_door({"chain.txt", "secret", "-H5"}, dir.path.string(), call.host, passed_fd, "2");
        } else {
            door.pid = launch_program({.program = QUORVEL_BINARY,
                                       .args = {"chain.txt", "secret"},
                                       .cwd = dir.path.string(),
                                       .descriptors = {{call.host, STDIN_FILENO}, {call.host, STDOUT_FILENO}},
                                       .environment = {"QUORVEL_IDLE_SECONDS=2"}});
        }
        ASSERT_NE(read_until(call.caller, question).find(question), std::string::npos);
        if (c.in_password) {
            send_all(call.caller, "Y");
            ASSERT_NE(read_until(call.caller, password_prompt).find(password_prompt), std::string::npos);
        }
        const auto from = Clock::now();
        std::atomic<bool> stop = false;
        std::thread flood(flood_with_keep_alives, call.caller, std::cref(stop));
        const Ended ended = wait_for_door_with_usage(door, from, std::chrono::seconds(10));
        stop = true;
        flood.join();
        EXPECT_EQ(ended.status, 2) << "the door still waited after 10 s of keep-alives";
        EXPECT_LT(ended.elapsed_ms, idle_ms + 500);
        EXPECT_LT(ended.cpu_ms, idle_ms / 5) << "the door kept a core busy: " << ended.cpu_ms << " ms of CPU";
        EXPECT_TRUE(list_now() == before);
        close(call.caller);
        close(call.host);
    }
}

// A socket whose peer stopped reading takes nothing: before the list is
// touched, the idle limit bounds every write, the greeting's too.
TEST_F(PassedSocket, GivesUpOnASocketThatTakesNothingBeforeTheGreeting)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int caller = ends[0];
    const int host = ends[1];
    ASSERT_EQ(fcntl(host, F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (write(host, filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(fcntl(host, F_SETFL, 0), 0);
    const Door door = start_door({"chain.txt", "secret", "-H", "5"}, dir.path.string(), host, passed_fd, "2");
    EXPECT_EQ(wait_for_door_within(door, std::chrono::seconds(6)), 2) << "the door still waits after 6 s";
    EXPECT_TRUE(list_now() == before);
    close(caller);
    close(host);
}

// A socket on descriptors 0 and 1 (inetd, tcpserver, socat nofork) is
// handed back whole: another holder of it can still talk to the caller.
TEST_F(PassedSocket, LeavesASocketOnTheStandardStreamsUsableByItsOtherHolders)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int caller = ends[0];
    const int host_copy = ends[1];
    const pid_t pid = launch_program({.program = QUORVEL_BINARY,
                                      .args = {"chain.txt", "secret"},
                                      .cwd = dir.path.string(),
                                      .descriptors = {{host_copy, STDIN_FILENO}, {host_copy, STDOUT_FILENO}}});
    send_all(caller, "Ysecret\r\n");
    const std::string seen = read_until(caller, "Done!\r\n");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(seen.find("Done!\r\n"), std::string::npos);
    ASSERT_EQ(write(host_copy, "still here\r\n", 12), 12) << "the door shut the socket down: " << strerror(errno);
    EXPECT_EQ(read_arrived(caller, 200), "still here\r\n");
    close(caller);
    close(host_copy);
}

}  // namespace
