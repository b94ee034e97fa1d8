// A caller who never stops sending bytes that answer nothing, on every
// transport a host connects: a socket pair, TCP on the standard streams, a
// socket passed with -H, and a terminal flooded from before the door starts,
// whose own echo is still on until the door takes its mode. However the
// flood is made up and wherever it comes, the door ends at the idle limit and
// leaves the core to others meanwhile.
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
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long idle_ms = 2000;
constexpr int passed_fd = 5;

enum class Transport { socket_pair, tcp, passed_socket, terminal };

std::string transport_name(Transport transport)
{
    switch (transport) {
    case Transport::socket_pair:
        return "socket_pair";
    case Transport::tcp:
        return "tcp";
    case Transport::passed_socket:
        return "passed_socket";
    case Transport::terminal:
        break;
    }
    return "terminal";
}

std::string repeated(const std::string& piece, std::size_t bytes)
{
    std::string block;
    while (block.size() < bytes) {
        block += piece;
    }
    return block;
}

struct Flood {
    const char* name;
    std::string block;  ///< sent again and again, as fast as the door's side takes it
};

const Flood floods[] = {
    {"ignored keys", repeated("x", 4096)},
    {"keep-alives", repeated("\xFF\xF1", 4096)},
    {"window sizes", repeated(std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9), 4096)},
    {"a sub-negotiation that never ends", "\xFF\xFA\x18" + repeated("x", 4093)},
    {"keys and keep-alives mixed", repeated("x\xFF\xF1", 4096)},
};

// The two ends of a connected stream: the caller's, and the one the door gets.
struct Link {
    int caller = -1;
    int door = -1;
};

Link make_link(Transport transport)
{
    Link link;
    int ends[2] = {-1, -1};
    if (transport == Transport::socket_pair) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            link = {ends[0], ends[1]};
        }
    } else if (transport == Transport::terminal) {
        if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) == 0) {
            fcntl(ends[0], F_SETFD, FD_CLOEXEC);
            fcntl(ends[1], F_SETFD, FD_CLOEXEC);
            link = {ends[0], ends[1]};
        }
    } else {
        const LoopbackCall call = dial_loopback();
        link = {call.caller, call.host};
    }
    return link;
}

// The door on the door's end of the link, started as its host would: on the
// standard streams, or passed by number; a terminal as its controlling one,
// in a session of its own.
pid_t start_door(Transport transport, int fd, const std::string& cwd)
{
    std::vector<std::string> args = {"chain.txt", "secret"};
    if (transport == Transport::passed_socket) {
        args.emplace_back("-H" + std::to_string(passed_fd));
    }
    std::string program = QUORVEL_BINARY;
    std::vector<char*> argv = {program.data()};
    std::transform(args.begin(), args.end(), std::back_inserter(argv), [](std::string& arg) { return arg.data(); });
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (transport == Transport::terminal) {
            setsid();
            ioctl(fd, TIOCSCTTY, 0);
        }
        const bool on_streams = transport != Transport::passed_socket;
        dup2(on_streams ? fd : null, STDIN_FILENO);
        dup2(on_streams ? fd : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (!on_streams) {
            // dup2 onto itself would keep close-on-exec.
            fd == passed_fd ? fcntl(fd, F_SETFD, 0) : dup2(fd, passed_fd);
        }
        setenv("QUORVEL_IDLE_SECONDS", std::to_string(idle_ms / 1000).c_str(), 1);
        if (chdir(cwd.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    return child;
}

// Ends a door that outlived its limit, once the flood has stopped: a door held
// in the kernel by a flooded terminal takes its SIGKILL only then.
void end_door(pid_t door, const Ended& ended)
{
    if (ended.status == -1) {
        kill(door, SIGKILL);
        int status = 0;
        waitpid(door, &status, 0);
    }
}

// The caller: first what it typed, then the flood, never pausing for
// longer than the door takes to make room; meanwhile everything the door
// writes (and on a terminal, the echo) is read, and what the door wrote is
// kept, up to a size.
struct Caller {
    int fd = -1;
    bool socket = true;
    std::string typed;
    std::string block;
    std::atomic<bool> stop = false;
    std::string heard;

    void flood()
    {
        std::size_t sent = 0;
        std::string next = typed + block;
        while (!stop) {
            pollfd entry = {fd, POLLOUT, 0};
            if (poll(&entry, 1, 10) <= 0) {
                continue;
            }
            const ssize_t n = socket ? send(fd, next.data() + sent, next.size() - sent, MSG_NOSIGNAL)
                                     : write(fd, next.data() + sent, next.size() - sent);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (sent == next.size()) {
                next = block;
                sent = 0;
            }
        }
    }

    void listen()
    {
        constexpr std::size_t kept = 1 << 16;
        char buffer[65536];
        while (!stop) {
            pollfd entry = {fd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) {
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            if (n > 0 && heard.size() < kept) {
                heard.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
};

class Floods : public testing::Test {
protected:
    TempDir dir;
    std::string list_path = (dir.path / "USER.LST").string();
    std::string before = make_user_list(4, 10);

    void SetUp() override
    {
        write_file(dir.path / "chain.txt", make_chain_file("2", dir.path.string() + "/"));
        write_file(list_path, before);
    }
};

// At the question and in the password line, for every kind of flood: the
// door ends at the idle limit, within half a second of it, with status 2
// and the list untouched, using under a tenth of a core meanwhile; a
// terminal is left in the mode it had.
class FloodsOn : public Floods, public testing::WithParamInterface<Transport> {};

TEST_P(FloodsOn, EndAtTheIdleLimitAndLeaveTheCoreToOthers)
{
    const Transport transport = GetParam();
    for (const bool in_password : {false, true}) {
        for (const Flood& flood : floods) {
            SCOPED_TRACE(std::string(flood.name) + (in_password ? ", in the password line" : ", at the question"));
            const Link link = make_link(transport);
            ASSERT_GE(link.door, 0);
            termios mode_before = {};
            const bool terminal = transport == Transport::terminal;
            if (terminal) {
                ASSERT_EQ(tcgetattr(link.door, &mode_before), 0);
            }
            ASSERT_EQ(fcntl(link.caller, F_SETFL, fcntl(link.caller, F_GETFL) | O_NONBLOCK), 0);
            Caller caller;
            caller.fd = link.caller;
            caller.socket = !terminal;
            caller.typed = in_password ? "Y" : "";
            caller.block = flood.block;
            // The flood is under way before the door starts.
            std::thread sender([&caller] { caller.flood(); });
            std::thread listener([&caller] { caller.listen(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto from = Clock::now();
            const pid_t door = start_door(transport, link.door, dir.path.string());
            ASSERT_GT(door, 0);
            if (!terminal) {
                close(link.door);  // the door's end is the door's alone
            }
            const Ended ended = wait_with_usage(door, from, std::chrono::seconds(15));
            termios mode_after = {};
            if (terminal) {
                ASSERT_EQ(tcgetattr(link.door, &mode_after), 0);
            }
            caller.stop = true;
            sender.join();
            listener.join();
            end_door(door, ended);
            close(link.caller);
            if (terminal) {
                close(link.door);
            }
            EXPECT_EQ(ended.status, 2) << "the door still ran after 15 s";
            EXPECT_LT(ended.elapsed_ms, idle_ms + 500);
            EXPECT_LT(ended.cpu_ms * 10, ended.elapsed_ms)
                << "the door kept a core busy: " << ended.cpu_ms << " ms of CPU in " << ended.elapsed_ms << " ms";
            std::cerr << transport_name(transport) << ", " << flood.name
                      << (in_password ? ", in the password line" : ", at the question") << ": ended after "
                      << ended.elapsed_ms << " ms, " << ended.cpu_ms << " ms of CPU\n";
            if (terminal) {
                EXPECT_EQ(mode_after.c_lflag, mode_before.c_lflag);
                EXPECT_EQ(mode_after.c_iflag, mode_before.c_iflag);
            } else {
                EXPECT_NE(caller.heard.find("No key came for 2 seconds"), std::string::npos) << caller.heard;
            }
            EXPECT_EQ(read_file(list_path), before);
        }
    }
}

// A terminal flooded from before the door starts whose caller reads nothing:
// the kernel's echo of the flood, made before the door could take its mode,
// fills the terminal, and the greeting finds no room. The door gives up at
// the idle limit, the terminal's mode as it was.
TEST_F(Floods, GiveUpAtTheIdleLimitOnATerminalThatTakesNothing)
{
    const Link link = make_link(Transport::terminal);
    ASSERT_GE(link.door, 0);
    termios mode_before = {};
    ASSERT_EQ(tcgetattr(link.door, &mode_before), 0);
    ASSERT_EQ(fcntl(link.caller, F_SETFL, fcntl(link.caller, F_GETFL) | O_NONBLOCK), 0);
    Caller caller;
    caller.fd = link.caller;
    caller.socket = false;
    caller.block = floods[0].block;
    std::thread sender([&caller] { caller.flood(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto from = Clock::now();
    const pid_t door = start_door(Transport::terminal, link.door, dir.path.string());
    ASSERT_GT(door, 0);
    const Ended ended = wait_with_usage(door, from, std::chrono::seconds(15));
    termios mode_after = {};
    ASSERT_EQ(tcgetattr(link.door, &mode_after), 0);
    caller.stop = true;
    sender.join();
    end_door(door, ended);
    close(link.caller);
    close(link.door);
    EXPECT_EQ(ended.status, 2) << "the door still ran after 15 s";
    EXPECT_LT(ended.elapsed_ms, idle_ms + 500);
    EXPECT_LT(ended.cpu_ms * 10, ended.elapsed_ms);
    EXPECT_EQ(mode_after.c_lflag, mode_before.c_lflag);
    EXPECT_EQ(mode_after.c_iflag, mode_before.c_iflag);
    EXPECT_EQ(read_file(list_path), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, FloodsOn,
                         testing::Values(Transport::socket_pair, Transport::tcp, Transport::passed_socket,
                                         Transport::terminal),
                         [](const testing::TestParamInfo<Transport>& param) { return transport_name(param.param); });

}  // namespace
