#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Shared with the signal handler, so plain static storage.
termios saved_mode;
termios active_mode;
volatile std::sig_atomic_t mode_active = 0;

constexpr unsigned char end_of_file_marker = 0x1A;

bool output_failed = false;
sigset_t mask_before_hold;

constexpr int mode_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction actions_before_mode[std::size(mode_signals)];

template <std::size_t N> sigset_t signal_set(const int (&signals)[N])
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : signals) {
        sigaddset(&set, sig);
    }
    return set;
}

extern "C" void on_mode_signal(int sig);

struct sigaction handler_action()
{
    struct sigaction action = {};
    action.sa_handler = on_mode_signal;
    action.sa_flags = SA_RESTART;
    action.sa_mask = signal_set(interrupt_signals);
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
            tcsetattr(STDIN_FILENO, TCSANOW, &active_mode);
        }
        errno = saved_errno;
        return;
    }
    if (mode_active != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    }
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    (void)raise(sig);
    // Delivered here: ends the process, or stops it for SIGTSTP.
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);

    // Only SIGTSTP comes back: continued, or not stopped at all because the
    // process group is orphaned.
    const struct sigaction ours = handler_action();
    sigaction(SIGTSTP, &ours, nullptr);
    if (mode_active != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &active_mode);
    }
    errno = saved_errno;
}

enum class Mode { single_key, hidden_line };

termios make_mode(termios mode, Mode which)
{
    if (which == Mode::single_key) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | ISTRIP);
        // Inherited zeros would make read() return at once with nothing.
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    }
    return mode;
}

// Returns false when stdin is not a terminal; the caller then reads raw bytes.
bool enter_mode(Mode which)
{
    termios current;
    if (tcgetattr(STDIN_FILENO, &current) != 0) {
        return false;
    }
    const sigset_t blocked = signal_set(mode_signals);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    saved_mode = current;
    active_mode = make_mode(current, which);
    // TCSANOW, never TCSAFLUSH: keys typed ahead belong to the next answer.
    // A background process stops here on SIGTTOU, before any handler exists.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &active_mode) != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    mode_active = 1;
    const struct sigaction ours = handler_action();
    for (std::size_t i = 0; i < std::size(mode_signals); ++i) {
        sigaction(mode_signals[i], &ours, &actions_before_mode[i]);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void leave_mode()
{
    if (mode_active == 0) {
        return;
    }
    const sigset_t blocked = signal_set(mode_signals);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_active = 0;
    for (std::size_t i = 0; i < std::size(mode_signals); ++i) {
        sigaction(mode_signals[i], &actions_before_mode[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Waits rather than spins when the host handed us a non-blocking descriptor.
void wait_until_ready(int fd, short events)
{
    pollfd entry = {fd, events, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

bool read_byte(unsigned char& byte)
{
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_ready(STDIN_FILENO, POLLIN);
            continue;
        }
        // End of input, or EIO from a terminal that went away.
        return false;
    }
}

}  // namespace

void console_start()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

void console_write(std::string_view text)
{
    while (!output_failed && !text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_ready(STDOUT_FILENO, POLLOUT);
        } else {
            output_failed = true;
        }
    }
}

bool console_output_failed()
{
    return output_failed;
}

KeyModeGuard::KeyModeGuard()
{
    enter_mode(Mode::single_key);
}

KeyModeGuard::~KeyModeGuard()
{
    leave_mode();
}

bool console_read_key(unsigned char& code)
{
    return read_byte(code);
}

LineResult console_read_hidden_line(char* buffer, std::size_t size, std::size_t& length)
{
    // A 13 typed ahead while the single-key mode was on arrived unmapped.
    const bool terminal = enter_mode(Mode::hidden_line);
    length = 0;
    bool got_any = false;
    bool overflowed = false;
    unsigned char byte = 0;
    while (read_byte(byte)) {
        if (byte == end_of_file_marker) {
            break;  // nothing is read after the password line, so this ends all input
        }
        if (byte == '\n' || (terminal && byte == '\r')) {
            got_any = true;
            break;
        }
        if (byte == '\r') {
            continue;
        }
        got_any = true;
        if (length + 1 < size) {
            buffer[length++] = static_cast<char>(byte);
        } else {
            overflowed = true;
        }
    }
    buffer[length] = '\0';
    leave_mode();
    if (!got_any) {
        return LineResult::no_input;
    }
    return overflowed ? LineResult::too_long : LineResult::line;
}

void console_hold_interrupts()
{
    const sigset_t held = signal_set(interrupt_signals);
    sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void console_release_interrupts()
{
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
