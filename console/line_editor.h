// What a caller's keys mean, whatever the transport delivered them: Enter,
// erase, kill and break as a DOS console takes them. Pure byte rules, shared
// by every platform's console.
#pragma once

#include <cstddef>

constexpr unsigned char key_enter = '\r';
constexpr unsigned char key_end_of_input = 0x1A;

/// The terminal's own editing characters; 0 where it has none. BS, DEL,
/// Ctrl-U and Ctrl-C work whatever these are.
struct EditKeys {
    unsigned char erase = 0;
    unsigned char kill = 0;
    unsigned char interrupt = 0;
};

/// A hidden line being typed: the kept bytes, and how many more were typed
/// than the buffer holds (so that erasing them is exact).
struct LineEdit {
    char* bytes = nullptr;
    std::size_t capacity = 0;  ///< bytes that fit, a NUL after them not counted
    std::size_t length = 0;
    std::size_t excess = 0;
    bool started = false;  ///< a byte of the line, other than 0x1A, has been read
};

enum class EditStep {
    more,       ///< go on reading
    line_end,   ///< CR or LF: the line is complete
    input_end,  ///< 0x1A: the line and all input end here
    break_key,  ///< Ctrl-C or the terminal's interrupt character
};

/// Applies one typed byte to line.
[[nodiscard]] EditStep edit_line(LineEdit& line, unsigned char byte, const EditKeys& keys);

/// The code a key stands for at the question: LF, as some terminals send
/// Enter, comes back as Enter (13); every other byte as it is.
[[nodiscard]] unsigned char key_code(unsigned char byte);

/// True when byte, read right after a CR, belongs to that same Enter
/// (CR LF, or telnet's CR NUL): every console applies it.
[[nodiscard]] bool is_rest_of_enter(unsigned char byte);
