// Implemented by process_posix.cpp and process_windows.cpp: what every tool
// needs of the process, whether or not it talks to a caller: its standard
// streams (kept open; whether output is a terminal that draws colour) and
// its signals. Each platform must keep a signal (or control event) that
// arrives while a list is being written from ending the run, and must never
// let a file it opens take the place of a standard stream.
#pragma once

#include <cstddef>

/// Opens the null device on any of descriptors 0, 1 and 2 that is closed,
/// so that no file opened later can take its number and receive messages
/// meant for the console. Input is opened write-only and output read-only,
/// so that using them still fails as a closed descriptor does. Called first
/// thing by every tool.
void keep_standard_descriptors_open();

/// Holds every signal that can be held (all but SIGKILL and SIGSTOP; on
/// Windows, every console control event) for the rest of the run, and
/// ignores SIGPIPE and SIGXFSZ so that a failed write is a reported one. A
/// fault the program causes itself still ends it. Called before the first
/// record may be written: from then on signals come too late to stop
/// anything, and any that came are discarded at exit.
void hold_terminating_signals();

/// Ends the process as a break does (SIGINT's default action), once the
/// console is restored. Returns only where that cannot be (SIGINT was
/// ignored when the process started), with the status to exit with.
[[nodiscard]] int end_by_break();

/// True when standard output is a terminal that draws SGR colour sequences.
[[nodiscard]] bool stdout_takes_colour();
