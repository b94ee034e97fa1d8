/*
 * Applies typed bytes one at a time to a LineEdit the caller owns, which holds all state between
 * calls; no byte is read or echoed here.
 */
#include "console/line_editor.h"

namespace {

constexpr unsigned char backspace = 8;
constexpr unsigned char del = 127;
constexpr unsigned char ctrl_u = 21;
constexpr unsigned char ctrl_c = 3;

// A terminal value of 0 means the terminal has no such key; without that test a typed NUL byte
// would match it.
bool is_key(unsigned char byte, unsigned char fixed, unsigned char terminal)
{
    return byte == fixed || (terminal != 0 && byte == terminal);
}

void erase_last(LineEdit& line)
{
    // Bytes past the capacity were typed last, so they go first: at capacity 79 with 81 typed, two
    // erases only bring excess from 2 to 0.
    if (line.excess > 0) {
        --line.excess;
    } else if (line.length > 0) {
        --line.length;
    }
}

}  // namespace

EditStep edit_line(LineEdit& line, unsigned char byte, const EditKeys& keys)
{
    if (byte == key_end_of_input) {
        return EditStep::input_end;
    }
    line.started = true;
    if (byte == '\r' || byte == '\n') {
        return EditStep::line_end;
    }
    if (is_key(byte, ctrl_c, keys.interrupt)) {
        return EditStep::break_key;
    }
    if (is_key(byte, backspace, keys.erase) || byte == del) {
        erase_last(line);
    } else if (is_key(byte, ctrl_u, keys.kill)) {
        line.length = 0;
        line.excess = 0;
    } else if (line.length < line.capacity) {
        line.bytes[line.length++] = static_cast<char>(byte);
    } else {
        ++line.excess;  // read on to the line end; the line is refused as too long
    }
    return EditStep::more;
}

unsigned char key_code(unsigned char byte)
{
    return byte == '\n' ? key_enter : byte;
}

bool is_rest_of_enter(unsigned char byte)
{
    return byte == '\n' || byte == '\0';
}
