/*
 * Passes text and keys between callers and the platform's raw calls: output goes through
 * write_raw, input through read_byte. Their state lasts between calls at file level, so
 * console_start comes first, to learn the console's kind and reset the rest. One failed write
 * silences all later output until then.
 */
#include "platform/console.h"

#include "platform/console_io.h"

#include <string>

namespace {

ConsoleKind kind;
bool output_failed = false;
int output_wait_ms = -1;  // no bound until the list is written
// The answer was a CR: an LF or NUL right after it is the rest of that Enter.
bool enter_rest_due = false;

void write_raw(std::string_view text)
{
    if (!output_failed && !text.empty() && !raw_write(text.data(), text.size(), output_wait_ms)) {
        output_failed = true;
    }
}

ByteRead read_byte(unsigned char& byte)
{
    ByteRead read = raw_read(byte);
    // Only the one byte after a CR is tested: in CR LF LF the first LF is skipped and the second
    // is returned as input.
    if (enter_rest_due && read == ByteRead::byte && is_rest_of_enter(byte)) {
        read = raw_read(byte);
    }
    enter_rest_due = false;
    return read;
}

}  // namespace

void console_start()
{
    kind = raw_start();
    output_failed = false;
    output_wait_ms = -1;
    enter_rest_due = false;
}

void console_write(std::string_view text)
{
    if (!kind.crlf_line_ends) {
        write_raw(text);
        return;
    }
    std::string wire;
    wire.reserve(text.size() * 2);  // room for a CR before every character
    for (const char c : text) {
        if (c == '\n') {
            wire += '\r';
        }
        wire += c;
    }
    write_raw(wire);
}

bool console_try_write(std::string_view text)
{
    // After a failure this returns true without asking, so a caller that retries on false does not
    // wait on a dead console.
    if (!output_failed && !raw_ready_for_output()) {
        return false;
    }
    write_raw(text);
    return true;
}

void console_finish()
{
    if (kind.socket) {
        raw_hand_over_socket();
    }
}

void console_bound_output(int seconds)
{
    constexpr int ms_per_second = 1000;
    // The bound holds for each write, not for all output together.
    output_wait_ms = seconds * ms_per_second;
}

bool console_output_failed()
{
    return output_failed;
}

DialogueModeGuard::DialogueModeGuard()
{
    raw_enter_dialogue_mode();
}

DialogueModeGuard::~DialogueModeGuard()
{
    raw_leave_dialogue_mode();
}

bool console_read_key(unsigned char& code)
{
    unsigned char byte = 0;
    if (read_byte(byte) != ByteRead::byte) {
        return false;
    }
    // Set after read_byte, which clears the flag.
    enter_rest_due = byte == '\r';
    code = key_code(byte);
    return true;
}

LineResult console_read_hidden_line(char* buffer, std::size_t size, std::size_t& length)
{
    // One byte is kept for the NUL, so size must be at least 1.
    LineEdit line = {buffer, size - 1, 0, 0, false};
    EditStep step = EditStep::more;
    ByteRead read = ByteRead::byte;
    unsigned char byte = 0;
    while (step == EditStep::more && (read = read_byte(byte)) == ByteRead::byte) {
        step = edit_line(line, byte, kind.keys);
    }
    length = line.length;
    buffer[length] = '\0';
    if (step == EditStep::break_key) {
        return LineResult::break_key;
    }
    // Tested before the line's own state, so that a partial line from a caller who left is not
    // taken for an answer.
    if (read == ByteRead::lost || (read == ByteRead::ended && kind.end_means_gone)) {
        return LineResult::console_lost;
    }
    if (!line.started) {
        return LineResult::no_input;  // a 0x1A or the end of scripted input came first
    }
    return line.excess > 0 ? LineResult::too_long : LineResult::line;
}
