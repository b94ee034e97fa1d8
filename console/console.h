// The door's console: what the host connected on standard input and output
// (a terminal, a socket or a pipe), or a socket it passed by number. On each
// of them the dialogue gets what a DOS console gives: one Enter however the
// terminal sends it, the tool's own line editing, telnet commands taken out
// on a socket, and CR LF line ends where no terminal adds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Where the console's bytes come from, as the command line chose.
enum class ConsoleSource {
    standard_streams,  ///< descriptors 0 and 1; the standard handles on Windows
    passed_socket,     ///< a socket the host passed by number and keeps after the door
};

struct ConsoleChoice {
    ConsoleSource source = ConsoleSource::standard_streams;
    std::intptr_t socket = -1;  ///< the passed socket: a descriptor, or a Winsock SOCKET
    int idle_seconds = -1;      ///< how long a read waits for the caller's next byte; -1: for ever
};

/// Opens the console the choice names and notes what kind it is and which
/// stop signals the host passed ignored; ignores SIGPIPE so that a vanished
/// console shows up as a failed write. Starts the idle limit for the first
/// answer: until console_bound_output, a write that the console does not
/// take before the current answer's limit fails as a lost console's does.
/// False, with the reason in error, when a passed socket is not an open,
/// connected stream socket.
[[nodiscard]] bool console_start(const ConsoleChoice& choice, std::string& error);

/// Writes all of text, each "\n" as the console's line end. After the first
/// failure nothing more is written; console_output_failed() tells.
void console_write(std::string_view text);

/// Writes text as console_write does, but only if the console takes it
/// without waiting; false when it could not, and nothing was written.
[[nodiscard]] bool console_try_write(std::string_view text);

/// From now on a write that the console does not take within seconds fails
/// as a lost console's does: once the list is written, a caller who paused
/// the output (XOFF) or a socket that stopped reading must not hold the run.
void console_bound_output(int seconds);

/// True when the console draws code page 437 bytes as their glyphs itself
/// (a real Windows console), whatever the caller's character set.
[[nodiscard]] bool console_draws_cp437();

/// True once any write to the console has failed.
[[nodiscard]] bool console_output_failed();

/// Writes what the sysop must read, and the caller need not, to standard
/// error where that is not the console itself (a host's log, a file): the
/// caller is told on the console, the sysop there. Nothing where it is.
void tell_sysop_apart(std::string_view text);

/// Keeps a terminal in the dialogue's mode for its lifetime, or until leave:
/// no echo, no line editing or signal keys of the terminal's own, bytes as
/// typed. Type-ahead survives entering it. Does nothing on a socket or a pipe.
struct DialogueModeGuard {
    DialogueModeGuard();
    ~DialogueModeGuard();
    /// Puts the terminal's mode back now, before anything more is written.
    void leave();

private:
    bool held_ = true;
    DialogueModeGuard(const DialogueModeGuard&) = delete;
    DialogueModeGuard& operator=(const DialogueModeGuard&) = delete;
};

/// Starts the idle limit again, once the caller has answered: the writes that
/// follow and the reads of the next answer share it.
void console_start_wait();

enum class KeyRead { key, ended, idle };

/// Reads one key into code, Enter as 13 however it was sent; ended when the
/// console's input has ended or was lost, idle when the current idle limit
/// passed first. A key read after another of the same wait means the one
/// before answered nothing, and no more restarts the limit than a client's
/// keep-alive does, however fast such keys come.
[[nodiscard]] KeyRead console_read_key(unsigned char& code);

enum class LineResult {
    line,          ///< a line fitted in the buffer
    too_long,      ///< the line was read to its end but did not fit
    no_input,      ///< scripted input ended before any byte of the line
    break_key,     ///< Ctrl-C: the caller broke off
    console_lost,  ///< the caller left: a terminal or socket went away
    idle,          ///< no byte came within the idle limit: a caller who walked away
};

/// Reads one line without echo into buffer (at most size - 1 bytes, line end
/// removed, NUL after them) and its length into length. CR or LF ends it,
/// 0x1A ends it and all input, and BS, DEL and Ctrl-U edit it. Nothing after
/// the line end is read. Each byte that changes the line starts the idle
/// limit again, and so does the line's end; bytes past the line's room do not.
[[nodiscard]] LineResult console_read_hidden_line(char* buffer, std::size_t size, std::size_t& length);

/// Overwrites a secret the console read, such as a typed password, where the
/// compiler cannot drop the stores.
void forget_secret(void* bytes, std::size_t size);

/// Lets what was written reach the caller whole once the process ends:
/// on a socket the door owns, drops the input that has already arrived, so
/// that closing it does not reset the connection. A passed socket is left
/// to the host as it is. Called last, once nothing more is read or written.
void console_finish();
