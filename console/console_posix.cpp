// The console on POSIX: termios for the dialogue's mode, signals that put the
// terminal back, and read(2) and write(2) on descriptors 0 and 1, or on the
// socket a host passed.
#include "console/console.h"
#include "console/console_io.h"
#include "platform/signals_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t unread_piece = 256;

// The console's descriptors: 0 and 1, or both the passed socket.
int in_fd = STDIN_FILENO;
int out_fd = STDOUT_FILENO;
bool out_socket = false;
// A second, non-blocking description of the output terminal, or -1: setting
// O_NONBLOCK on out_fd would change it for the host as well.
int out_nonblocking_fd = -1;

// Shared with the signal handler, so plain static storage.
termios saved_mode;
termios active_mode;
volatile std::sig_atomic_t mode_active = 0;

// While the mode is on, every signal whose default action ends the process
// puts the terminal back first, faults the door itself raises included (on a
// stack of their own, as a fault may come from a stack that overflowed); a
// stop puts it back and a continue takes the mode again.
constexpr int named_mode_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                      SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP,  SIGABRT,
                                      SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGTSTP, SIGCONT, SIGSTKFLT};
constexpr int signal_count = NSIG;
struct sigaction actions_before_mode[signal_count];
// A signal the host passed ignored stays ignored (nohup, background hosts).
bool ignored_at_start[signal_count];
// The C library's own two, which it lets no handler take: held by the
// kernel's mask while the mode is on, they arrive once it is put back.
constexpr unsigned long long library_signals = (1ULL << (32 - 1)) | (1ULL << (33 - 1));
unsigned long long library_signals_held_before = 0;
constexpr std::size_t fault_stack_size = 65536;
alignas(std::max_align_t) char fault_stack[fault_stack_size];

bool is_mode_signal(int sig)
{
    return std::find(std::begin(named_mode_signals), std::end(named_mode_signals), sig) !=
               std::end(named_mode_signals) ||
           (sig >= SIGRTMIN && sig <= SIGRTMAX);
}

sigset_t mode_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < signal_count; ++sig) {
        if (is_mode_signal(sig)) {
            sigaddset(&set, sig);
        }
    }
    return set;
}

extern "C" void on_mode_signal(int sig);

struct sigaction handler_action()
{
    struct sigaction action = {};
    action.sa_handler = on_mode_signal;
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    return action;
}

// Only async-signal-safe calls in here: tcsetattr, sigaction, sigprocmask,
// the sigset functions and raise.
extern "C" void on_mode_signal(int sig)
{
    const int saved_errno = errno;
    if (sig == SIGCONT) {
        // The shell may have reset the terminal while we were stopped.
        if (mode_active != 0) {
            tcsetattr(in_fd, TCSANOW, &active_mode);
        }
        errno = saved_errno;
        return;
    }
    if (mode_active != 0) {
        tcsetattr(in_fd, TCSANOW, &saved_mode);
    }
    // If we were sent a signal, resend it to ourselves now that the terminal
    // is restored, with its default action, so that the status still names it.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    (void)raise(sig);
    // Delivered here: ends the process, or stops it for SIGTSTP.
    unblock_signal(sig);

    // Only SIGTSTP comes back: continued, or not stopped at all because the
    // process group is orphaned.
    const struct sigaction ours = handler_action();
    sigaction(SIGTSTP, &ours, nullptr);
    if (mode_active != 0) {
        tcsetattr(in_fd, TCSANOW, &active_mode);
    }
    errno = saved_errno;
}

void hold_library_signals()
{
    unsigned long long before = 0;
    (void)syscall(SYS_rt_sigprocmask, SIG_BLOCK, &library_signals, &before, sizeof before);
    library_signals_held_before = before & library_signals;
}

void release_library_signals()
{
    const unsigned long long release = library_signals & ~library_signals_held_before;
    (void)syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &release, nullptr, sizeof release);
}

termios dialogue_mode(termios mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | ISTRIP);
    // Inherited zeros would make read() return at once with nothing.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// Waits rather than spins when the host handed us a non-blocking descriptor.
void wait_until_ready(int fd, short events)
{
    pollfd entry = {fd, events, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

long long now_ms()
{
    constexpr long long ms_per_second = 1000;
    constexpr long long ns_per_ms = 1000000;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * ms_per_second + now.tv_nsec / ns_per_ms;
}

// Waits until fd is ready for events or the deadline passes; false on the
// latter. A hang-up or an error counts as ready: the call that follows
// tells what it is.
bool ready_before(int fd, short events, long long deadline_ms)
{
    for (;;) {
        const long long left = deadline_ms - now_ms();
        pollfd entry = {fd, events, 0};
        const int n = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// A write that returns at once: on a terminal, also when an XOFF came after
// poll() said it had room; a pipe fills only by our own writes.
ssize_t write_without_waiting(const char* bytes, std::size_t size)
{
    if (out_socket) {
        return send(out_fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(out_nonblocking_fd >= 0 ? out_nonblocking_fd : out_fd, bytes, size);
}

// The output terminal opened once more, non-blocking; -1 where it is no
// terminal, or its name does not lead back to it.
int open_nonblocking_terminal(int fd)
{
    char name[PATH_MAX] = {};
    struct stat held = {};
    if (ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &held) != 0) {
        return -1;
    }
    const int copy = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened = {};
    if (copy >= 0 && (fstat(copy, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != held.st_rdev)) {
        close(copy);
        return -1;
    }
    return copy;
}

unsigned char edit_key(const termios& mode, int index)
{
    return mode.c_cc[index] == _POSIX_VDISABLE ? 0 : mode.c_cc[index];
}

}  // namespace

// Checks that the host's number names an open socket, before anything is
// written to it.
bool open_passed_socket(std::intptr_t number, std::string& error)
{
    const std::string name = "descriptor " + std::to_string(number);
    struct stat status = {};
    if (number < 0 || number > INT32_MAX || fstat(static_cast<int>(number), &status) != 0) {
        error = name + " is not open";
        return false;
    }
    const int fd = static_cast<int>(number);
    if (!S_ISSOCK(status.st_mode)) {
        error = name + " is not a socket";
        return false;
    }
    // Only a connected stream has a caller at its other end; a wait on any
    // other socket would never end.
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        error = socket_fault(name, SocketFault::not_stream);
        return false;
    }
    size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
        error = socket_fault(name, SocketFault::listening);
        return false;
    }
    sockaddr_storage peer = {};
    socklen_t peer_size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        error = socket_fault(name, SocketFault::unconnected);
        return false;
    }
    in_fd = out_fd = fd;
    return true;
}

bool raw_stderr_is_console()
{
    struct stat console = {};
    struct stat errors = {};
    if (fstat(STDERR_FILENO, &errors) != 0 || fstat(out_fd, &console) != 0) {
        return true;
    }
    return errors.st_dev == console.st_dev && errors.st_ino == console.st_ino;
}

bool raw_start(const ConsoleChoice& choice, ConsoleKind& kind, std::string& error)
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    for (int sig = 1; sig < signal_count; ++sig) {
        struct sigaction current = {};
        ignored_at_start[sig] =
            is_mode_signal(sig) && sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }
    in_fd = STDIN_FILENO;
    out_fd = STDOUT_FILENO;
    if (choice.source == ConsoleSource::passed_socket && !open_passed_socket(choice.socket, error)) {
        return false;
    }
    kind.passed = choice.source == ConsoleSource::passed_socket;
    struct stat output_status = {};
    out_socket = fstat(out_fd, &output_status) == 0 && S_ISSOCK(output_status.st_mode);
    if (out_nonblocking_fd >= 0) {
        close(out_nonblocking_fd);
        out_nonblocking_fd = -1;
    }
    termios mode;
    const bool terminal = tcgetattr(in_fd, &mode) == 0;
    if (terminal) {
        kind.keys = {edit_key(mode, VERASE), edit_key(mode, VKILL), edit_key(mode, VINTR)};
    }
    struct stat input = {};
    const bool socket = fstat(in_fd, &input) == 0 && S_ISSOCK(input.st_mode);
    // A pipe's end is the end of scripted input; a terminal's or a socket's
    // is a caller who hung up.
    kind.end_means_gone = terminal || socket;
    kind.socket = socket;
    termios output;
    kind.crlf_line_ends =
        !(tcgetattr(out_fd, &output) == 0 && (output.c_oflag & OPOST) != 0 && (output.c_oflag & ONLCR) != 0);
    return true;
}

namespace {

enum class InputCall { read, peek };

// One read of input, or a look at what has arrived on a socket without
// taking it, waiting for it as wait_ms says.
ByteRead read_input(InputCall call, unsigned char* bytes, std::size_t size, std::size_t& got, int wait_ms)
{
    got = 0;
    const long long deadline = wait_ms < 0 ? 0 : now_ms() + wait_ms;
    for (;;) {
        if (wait_ms >= 0 && !ready_before(in_fd, POLLIN, deadline)) {
            return ByteRead::idle;
        }
        const ssize_t n =
            call == InputCall::peek ? recv(in_fd, bytes, size, MSG_PEEK | MSG_DONTWAIT) : read(in_fd, bytes, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ByteRead::byte;
        }
        if (n == 0) {
            return ByteRead::ended;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_ms < 0) {
                wait_until_ready(in_fd, POLLIN);
            }
            continue;
        }
        return ByteRead::lost;  // EIO from a terminal that went away, among others
    }
}

}  // namespace

ByteRead raw_read(unsigned char& byte, int wait_ms)
{
    std::size_t got = 0;
    return read_input(InputCall::read, &byte, 1, got, wait_ms);
}

ByteRead raw_peek(unsigned char* bytes, std::size_t size, std::size_t& got, int wait_ms)
{
    return read_input(InputCall::peek, bytes, size, got, wait_ms);
}

void raw_take(std::size_t count)
{
    unsigned char taken[unread_piece];
    while (count > 0) {
        const ssize_t n = recv(in_fd, taken, std::min(count, sizeof taken), MSG_DONTWAIT);
        if (n > 0) {
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the socket failed: the next read tells
        }
    }
}

namespace {

// Waits until the output may take more or the deadline passes; false on the
// latter. A terminal is never polled: poll() on a terminal whose caller
// floods it in canonical mode waits in the kernel until the flood stops,
// whatever its timeout, so a write to one is tried again after a short
// sleep instead. A hang-up or an error counts as ready: the write tells.
bool output_ready_before(long long deadline_ms)
{
    if (out_nonblocking_fd < 0) {
        return ready_before(out_fd, POLLOUT, deadline_ms);
    }
    const long long left = deadline_ms - now_ms();
    if (left <= 0) {
        return false;
    }
    constexpr long long retry_ms = 5;
    constexpr long ns_per_ms = 1000000;
    const timespec pause = {0, static_cast<long>(std::min(left, retry_ms)) * ns_per_ms};
    (void)nanosleep(&pause, nullptr);
    return true;
}

}  // namespace

bool raw_write(const char* bytes, std::size_t size, int wait_ms)
{
    const long long deadline = wait_ms < 0 ? 0 : now_ms() + wait_ms;
    // A terminal is tried first: it may take the bytes even once the time is up.
    bool try_now = out_nonblocking_fd >= 0;
    while (size > 0) {
        // A terminal under XOFF blocks a write for as long as it stays paused.
        if (wait_ms >= 0 && !try_now && !output_ready_before(deadline)) {
            return false;
        }
        try_now = false;
        const ssize_t n = wait_ms >= 0 ? write_without_waiting(bytes, size) : write(out_fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            try_now = out_nonblocking_fd >= 0;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_ms < 0) {
                wait_until_ready(out_fd, POLLOUT);
            }
        } else {
            return false;
        }
    }
    return true;
}

void raw_drop_arrived_input()
{
    // What has arrived by now, and no more: a caller who keeps sending must
    // not hold the door at its end.
    int waiting = 0;
    if (ioctl(in_fd, FIONREAD, &waiting) != 0 || waiting <= 0) {
        return;
    }
    raw_take(static_cast<std::size_t>(waiting));
}

WriteNow raw_write_now(const char* bytes, std::size_t size, std::size_t& taken)
{
    taken = 0;
    // A full pipe or socket is not ready; one that has failed is, so that
    // the write shows the failure. A terminal is never polled (see above):
    // its non-blocking write tells an XOFF or a full terminal itself.
    pollfd entry = {out_fd, POLLOUT, 0};
    if (out_nonblocking_fd < 0 && poll(&entry, 1, 0) <= 0) {
        return WriteNow::not_now;
    }
    for (;;) {
        const ssize_t n = write_without_waiting(bytes, size);
        if (n >= 0) {
            taken = static_cast<std::size_t>(n);
            return taken == size ? WriteNow::written : WriteNow::not_now;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return WriteNow::not_now;
        }
        if (errno != EINTR) {
            return WriteNow::failed;
        }
    }
}

void raw_prepare_bounded_output()
{
    if (out_nonblocking_fd < 0 && !out_socket) {
        out_nonblocking_fd = open_nonblocking_terminal(out_fd);
    }
}

void raw_enter_dialogue_mode()
{
    termios current;
    if (tcgetattr(in_fd, &current) != 0) {
        return;
    }
    const sigset_t blocked = mode_signal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    saved_mode = current;
    active_mode = dialogue_mode(current);
    // TCSANOW, never TCSAFLUSH: keys typed ahead belong to the answers.
    // A background process stops here on SIGTTOU, before any handler exists.
    if (tcsetattr(in_fd, TCSANOW, &active_mode) != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    mode_active = 1;
    stack_t fault = {};
    fault.ss_sp = fault_stack;
    fault.ss_size = sizeof fault_stack;
    (void)sigaltstack(&fault, nullptr);
    const struct sigaction ours = handler_action();
    for (int sig = 1; sig < signal_count; ++sig) {
        if (is_mode_signal(sig) && !ignored_at_start[sig]) {
            sigaction(sig, &ours, &actions_before_mode[sig]);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // After it: the C library's SIG_SETMASK would release them again.
    hold_library_signals();
}

void raw_leave_dialogue_mode()
{
    if (mode_active == 0) {
        return;
    }
    const sigset_t blocked = mode_signal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    tcsetattr(in_fd, TCSANOW, &saved_mode);
    mode_active = 0;
    for (int sig = 1; sig < signal_count; ++sig) {
        if (is_mode_signal(sig) && !ignored_at_start[sig]) {
            sigaction(sig, &actions_before_mode[sig], nullptr);
        }
    }
    // The terminal is as it was: a 32 or 33 that came meanwhile may end us
    // now (the C library's SIG_SETMASK releases them as well).
    sigprocmask(SIG_SETMASK, &before, nullptr);
    release_library_signals();
}

void forget_secret(void* bytes, std::size_t size)
{
    explicit_bzero(bytes, size);
}
