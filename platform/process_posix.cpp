// The process on POSIX: the standard descriptors, the signal mask that
// holds a rewrite to its end, and the break's default action.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int break_status = 128 + SIGINT;

}  // namespace

void keep_standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // Lower numbers are open by now, so the null device takes this one.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            (void)dup2(null, fd);
            (void)close(null);
        }
    }
}

void hold_terminating_signals()
{
    // A too-large write must come back as EFBIG, and a vanished console as
    // EPIPE, not end the process.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // Never released: one let through between the list's close and the
    // process's end would make a completed run look interrupted. The kernel
    // still delivers a fault the program causes itself, held or not.
    sigset_t every;
    sigfillset(&every);
    sigprocmask(SIG_BLOCK, &every, nullptr);
    // The C library keeps signals 32 and 33 out of every set it is given, for
    // threads this program never starts; unhandled, either would end it. The
    // kernel's own call blocks them too (it leaves SIGKILL and SIGSTOP alone).
    const unsigned long long kernel_every = ~0ULL;
    (void)syscall(SYS_rt_sigprocmask, SIG_BLOCK, &kernel_every, nullptr, sizeof kernel_every);
}

int end_by_break()
{
    struct sigaction current = {};
    sigaction(SIGINT, nullptr, &current);
    // A host that started the door with SIGINT ignored keeps it ignored.
    if (current.sa_handler != SIG_IGN) {
        (void)std::signal(SIGINT, SIG_DFL);
        sigset_t just_int;
        sigemptyset(&just_int);
        sigaddset(&just_int, SIGINT);
        // A host may start the door with SIGINT blocked.
        sigprocmask(SIG_UNBLOCK, &just_int, nullptr);
        (void)raise(SIGINT);
    }
    return break_status;
}

bool stdout_takes_colour()
{
    return isatty(STDOUT_FILENO) != 0;
}
