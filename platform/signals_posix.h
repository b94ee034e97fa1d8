// A step of signal handling that the POSIX console and the file map both
// take, written once: header-only, as each library has its own handlers.
#pragma once

#include <csignal>

/// Lets sig be delivered again, where the run holds it: a signal raised
/// while held arrives at once.
inline void unblock_signal(int sig)
{
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}
