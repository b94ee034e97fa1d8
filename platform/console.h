// The console the host connected: file descriptors 0 and 1, a terminal or a
// pipe. Everything that knows about termios and signals lives behind this header.
#pragma once

#include <cstddef>
#include <string_view>

/// Ignores SIGPIPE so that a vanished console shows up as a failed write.
void console_start();

/// Writes all of text to stdout, retrying short writes and EINTR. After the
/// first failure nothing more is written; console_output_failed() tells.
void console_write(std::string_view text);

/// True once any write to the console has failed.
[[nodiscard]] bool console_output_failed();

/// Keeps the terminal in single-key mode (no echo, no line editing, no
/// signal keys, Enter read as 13) for its lifetime. Does nothing when stdin
/// is not a terminal.
struct KeyModeGuard {
    KeyModeGuard();
    ~KeyModeGuard();
    KeyModeGuard(const KeyModeGuard&) = delete;
    KeyModeGuard& operator=(const KeyModeGuard&) = delete;
};

/// Reads one byte of input into code; false when input has ended or failed.
[[nodiscard]] bool console_read_key(unsigned char& code);

enum class LineResult {
    line,      ///< a line fitted in the buffer
    too_long,  ///< the line was consumed whole but did not fit
    no_input,  ///< input ended before any character of the line
};

/// Reads one line with echo off and the terminal's own editing on, into
/// buffer (at most size - 1 bytes, line end removed, NUL after them), its
/// length into length. Carriage returns are dropped (on a terminal a 13
/// typed ahead ends the line), and 0x1A ends the line and all further input.
[[nodiscard]] LineResult console_read_hidden_line(char* buffer, std::size_t size, std::size_t& length);

/// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT until console_release_interrupts;
/// a signal that arrives in between takes effect on release.
void console_hold_interrupts();
void console_release_interrupts();
