// Implemented by console_posix.cpp and console_windows.cpp, beside the
// console whose signal handling these share: what every tool needs of the
// process, whether or not it talks to a caller.
#pragma once

#include <cstddef>

/// Holds every signal that would end the process (SIGINT, SIGTERM, SIGHUP,
/// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; on
/// Windows, every console control event) for the rest of the run, and
/// ignores SIGPIPE and SIGXFSZ so that a failed write is a reported one.
/// Called before the first record may be written: from then on they come
/// too late to stop anything, and any that came are discarded at exit.
void hold_terminating_signals();

/// Ends the process as a break does (SIGINT's default action), once the
/// console is restored. Returns only where that cannot be, with the status
/// to exit with.
[[nodiscard]] int end_by_break();

/// True when standard output is a terminal that draws SGR colour sequences.
[[nodiscard]] bool stdout_takes_colour();

/// Overwrites a secret, such as a typed password, where the compiler cannot
/// drop the stores.
void forget_secret(void* bytes, std::size_t size);
