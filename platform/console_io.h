// What each platform's console provides to the shared console code: raw
// bytes in and out, the dialogue's terminal mode, and what kind of console
// the host connected.
#pragma once

#include "platform/line_editor.h"

#include <cstddef>

struct ConsoleKind {
    bool crlf_line_ends = true;   ///< no terminal turns "\n" into CR LF
    bool end_means_gone = false;  ///< the end of input is a caller who left
    bool socket = false;          ///< a reset would lose what is still unsent
    EditKeys keys;                ///< the terminal's own editing characters
};

enum class ByteRead { byte, ended, lost };

/// Looks at the standard handles and sets up what the platform needs.
[[nodiscard]] ConsoleKind raw_start();

/// Reads one byte, waiting for it; lost when reading failed.
[[nodiscard]] ByteRead raw_read(unsigned char& byte);

/// Writes all size bytes, waiting at most wait_ms in all (or as long as it
/// takes, when negative); false on failure or when the time ran out.
[[nodiscard]] bool raw_write(const char* bytes, std::size_t size, int wait_ms);

/// True when a write of a few bytes would not wait.
[[nodiscard]] bool raw_ready_for_output();

/// Hands a socket's output over whole: drops the input that has already
/// arrived, unread (else closing it resets the connection and loses the
/// unsent bytes), and sends the end of output after them. Never waits.
void raw_hand_over_socket();

void raw_enter_dialogue_mode();
void raw_leave_dialogue_mode();
