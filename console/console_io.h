// Implemented by console_posix.cpp and console_windows.cpp: what each
// platform's console provides to the shared console code; raw bytes in and
// out, the dialogue's terminal mode, and what kind of console the host
// connected. The shared code applies every byte rule (Enter, erase, break,
// telnet commands, line ends); a platform moves bytes and keeps the mode.
#pragma once

#include "console/console.h"
#include "console/line_editor.h"

#include <cstddef>

struct ConsoleKind {
    bool crlf_line_ends = true;   ///< no terminal turns "\n" into CR LF
    bool end_means_gone = false;  ///< the end of input is a caller who left
    bool socket = false;          ///< carries telnet commands; a reset would lose what is unsent
    bool passed = false;          ///< the host's socket, which it uses again after the door
    bool draws_cp437 = false;     ///< a console that turns code page 437 into its own characters (Windows')
    EditKeys keys;                ///< the terminal's own editing characters
};

/// Why a passed socket has no caller at its other end.
enum class SocketFault { not_stream, listening, unconnected };

/// The words for it, after the socket's name ("descriptor 5", "handle 5").
[[nodiscard]] std::string socket_fault(const std::string& name, SocketFault fault);

enum class ByteRead { byte, ended, lost, idle };

/// Opens the console the choice names and sets up what the platform needs;
/// false, with the reason in error, when a passed socket is not one.
[[nodiscard]] bool raw_start(const ConsoleChoice& choice, ConsoleKind& kind, std::string& error);

/// Reads one byte, waiting for it at most wait_ms (for ever when negative);
/// lost when reading failed, idle when the time ran out.
[[nodiscard]] ByteRead raw_read(unsigned char& byte, int wait_ms);

/// On a socket: copies what has arrived, up to size bytes, into bytes and
/// their number into got, without taking them off the socket; waits for the
/// first at most wait_ms (for ever when negative). Results as raw_read's.
[[nodiscard]] ByteRead raw_peek(unsigned char* bytes, std::size_t size, std::size_t& got, int wait_ms);

/// On a socket: takes off it the first count bytes raw_peek showed, so that
/// what the dialogue did not use stays for whoever reads the socket next.
void raw_take(std::size_t count);

/// Writes all size bytes, waiting at most wait_ms in all (or as long as it
/// takes, when negative); false on failure or when the time ran out.
[[nodiscard]] bool raw_write(const char* bytes, std::size_t size, int wait_ms);

/// Whether standard error is the console's output itself, the same open file
/// (a terminal's, or the socket of socket stdio), or is closed.
[[nodiscard]] bool raw_stderr_is_console();

enum class WriteNow { written, not_now, failed };

/// Writes size bytes only as far as the console takes them without waiting,
/// their number in taken: not_now when it took none or only some, failed
/// when the console is gone.
[[nodiscard]] WriteNow raw_write_now(const char* bytes, std::size_t size, std::size_t& taken);

/// Readies the writes that come with a bound, so that none of them can wait
/// past it, also when the caller pauses the output after the console said it
/// had room.
void raw_prepare_bounded_output();

/// Drops the input that has already arrived on the door's own socket, unread:
/// else closing it resets the connection and loses the unsent bytes. Never
/// waits, and never shuts the socket down, which another holder may still use.
void raw_drop_arrived_input();

/// Puts a terminal (a real console on Windows) in the dialogue's mode: no
/// echo, no line editing or signal keys of its own, keys one at a time,
/// type-ahead kept (never a flushing mode change), output flags untouched.
/// Each implementation must save the mode it found; install, while the mode
/// is on, handlers that put it back before a break, hang-up or stop signal
/// (control event) takes its default action, and apply it again on a
/// continue; leave alone every signal the host passed ignored; and change
/// the mode before installing them, so that a background process stops in
/// the ordinary way. Does nothing on a socket, a pipe or a file.
void raw_enter_dialogue_mode();

/// Puts back the mode raw_enter_dialogue_mode saved and the handlers it
/// replaced, before anything further is written; does nothing when the mode
/// was not entered.
void raw_leave_dialogue_mode();
