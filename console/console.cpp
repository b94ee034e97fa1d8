#include "console/console.h"

#include "console/console_io.h"
#include "console/dialogue_clock.h"
#include "console/telnet_filter.h"
#include "platform/message.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int ms_per_second = 1000;
constexpr char telnet_iac = '\xFF';
// Bytes in a row that answer nothing before the next are read only after a
// pause: no typist comes near, and no stream of them can keep a core busy.
// A socket's block that brought no key at all is paused after likewise, and
// so is every run of bytes longer than a pasted line, whatever they do.
constexpr int unanswered_before_pacing = 64;
constexpr int read_before_pacing = 128;
constexpr int pacing_ms = 10;

ConsoleKind kind;
bool output_failed = false;
int output_wait_ms = -1;  // once output_bound: how long a write may wait for the closing line
bool output_bound = false;
int idle_wait_ms = -1;
TelnetFilter telnet;
// The answer was a CR: an LF or NUL right after it is the rest of that Enter.
bool enter_rest_due = false;
// The wait for the caller's answer, and for the writes that lead to it:
// bytes that answer nothing (telnet commands, keys the question ignores, a
// line's bytes past its room) do not move it, so no stream a caller can
// send holds the node past it.
long long answer_deadline = 0;
int unanswered = 0;
int read_since_pause = 0;
bool key_given = false;  // a key of this wait was returned, and the dialogue read on

// What has arrived on a socket, looked at a block at a time and taken off it
// only as far as the dialogue used it: a flood of telnet commands costs one
// read a block, and the keys after the password line stay for the host.
constexpr std::size_t arrived_block = 4096;
struct Arrived {
    unsigned char bytes[arrived_block];
    std::size_t size = 0;
    std::size_t used = 0;
    bool brought_key = false;
};
Arrived arrived;

int wait_left();

// How long a write may wait: before the list is touched, only as long as
// the caller's answer may still come, so that a console that takes nothing
// ends the call at the idle limit; after, the closing line's bound.
int write_wait_ms()
{
    return output_bound ? output_wait_ms : wait_left();
}

void write_raw(std::string_view text)
{
    if (!output_failed && !text.empty() && !raw_write(text.data(), text.size(), write_wait_ms())) {
        output_failed = true;
    }
}

// text as the console's wire carries it: CR before LF where no terminal adds
// it, and on a socket a data byte 255 doubled, as telnet has it.
std::string on_the_wire(std::string_view text)
{
    std::string wire;
    wire.reserve(text.size() * 2);  // room for a CR before every character
    for (const char c : text) {
        if (c == '\n' && kind.crlf_line_ends) {
            wire += '\r';
        }
        if (c == telnet_iac && kind.socket) {
            wire += c;
        }
        wire += c;
    }
    return wire;
}

void start_answer_wait()
{
    answer_deadline = dialogue_clock_ms() + idle_wait_ms;
    unanswered = 0;
    key_given = false;
}

// How long a read may still wait: -1 for ever, 0 once the answer's time is up.
int wait_left()
{
    if (idle_wait_ms < 0) {
        return -1;
    }
    const long long left = answer_deadline - dialogue_clock_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits a pause before the next read, within the answer's time; true when
// that time is still not up.
bool pause_before_reading()
{
    const int left = wait_left();
    if (left != 0) {
        dialogue_pause(left < 0 ? pacing_ms : std::min(left, pacing_ms));
    }
    read_since_pause = 0;
    return wait_left() != 0;
}

// Whether the next byte may be read, after the pause a flood calls for;
// false once the answer's time is up.
bool may_read_on()
{
    if (unanswered >= unanswered_before_pacing || read_since_pause >= read_before_pacing) {
        return pause_before_reading();
    }
    return wait_left() != 0;
}

void take_used()
{
    if (arrived.used > 0) {
        raw_take(arrived.used);
    }
    arrived.size = arrived.used = 0;
    arrived.brought_key = false;
}

ByteRead read_socket_byte(unsigned char& byte)
{
    for (;;) {
        while (arrived.used < arrived.size) {
            byte = arrived.bytes[arrived.used++];
            if (telnet_data(telnet, byte)) {
                arrived.brought_key = true;
                return ByteRead::byte;
            }
        }
        const bool only_commands = arrived.size > 0 && !arrived.brought_key;
        take_used();
        // Past the deadline nothing more is looked at, however much waits.
        if ((only_commands && !pause_before_reading()) || wait_left() == 0) {
            return ByteRead::idle;
        }
        const int left = wait_left();
        const ByteRead peeked = raw_peek(arrived.bytes, sizeof arrived.bytes, arrived.size, left);
        if (peeked != ByteRead::byte) {
            return peeked;
        }
    }
}

// One byte the caller typed, at the same pace on every transport: telnet
// commands on a socket are taken out first.
ByteRead read_typed_byte(unsigned char& byte)
{
    if (!may_read_on()) {
        return ByteRead::idle;
    }
    ++read_since_pause;
    return kind.socket ? read_socket_byte(byte) : raw_read(byte, wait_left());
}

ByteRead read_byte(unsigned char& byte)
{
    ByteRead read = read_typed_byte(byte);
    if (enter_rest_due && read == ByteRead::byte && is_rest_of_enter(byte)) {
        read = read_typed_byte(byte);
    }
    enter_rest_due = false;
    return read;
}

}  // namespace

std::string socket_fault(const std::string& name, SocketFault fault)
{
    switch (fault) {
    case SocketFault::not_stream:
        return worded("%s is not a stream socket", name);
    case SocketFault::listening:
        return worded("%s is a listening socket, with no caller on it", name);
    case SocketFault::unconnected:
        break;
    }
    return worded("%s is a socket connected to no caller", name);
}

bool console_start(const ConsoleChoice& choice, std::string& error)
{
    kind = ConsoleKind{};
    output_failed = false;
    output_wait_ms = -1;
    output_bound = false;
    idle_wait_ms = choice.idle_seconds < 0 ? -1 : choice.idle_seconds * ms_per_second;
    telnet = TelnetFilter{};
    enter_rest_due = false;
    arrived = Arrived{};
    read_since_pause = 0;
    if (!raw_start(choice, kind, error)) {
        return false;
    }
    // A console that takes nothing for as long as the caller may stay silent
    // is a caller who has left: no write may hold the node longer.
    if (idle_wait_ms >= 0) {
        raw_prepare_bounded_output();
    }
    start_answer_wait();
    return true;
}

void console_start_wait()
{
    start_answer_wait();
}

void console_write(std::string_view text)
{
    write_raw(on_the_wire(text));
}

bool console_try_write(std::string_view text)
{
    if (output_failed) {
        return true;
    }
    const std::string wire = on_the_wire(text);
    std::size_t taken = 0;
    const WriteNow result = raw_write_now(wire.data(), wire.size(), taken);
    if (result == WriteNow::failed) {
        output_failed = true;
        return true;
    }
    if (taken == 0) {
        return false;
    }
    // Once part of it is out, the rest must follow, within the bound, or
    // every later update would be drawn askew.
    write_raw(std::string_view(wire).substr(taken));
    return true;
}

void console_finish()
{
    // What the dialogue used is the door's; the rest of a passed socket's is the host's.
    take_used();
    if (kind.socket && !kind.passed) {
        raw_drop_arrived_input();
    }
}

void console_bound_output(int seconds)
{
    raw_prepare_bounded_output();
    output_wait_ms = seconds * ms_per_second;
    output_bound = true;
}

bool console_draws_cp437()
{
    return kind.draws_cp437;
}

bool console_output_failed()
{
    return output_failed;
}

void tell_sysop_apart(std::string_view text)
{
    if (!raw_stderr_is_console()) {
        (void)std::fwrite(text.data(), 1, text.size(), stderr);
        (void)std::fflush(stderr);
    }
}

DialogueModeGuard::DialogueModeGuard()
{
    raw_enter_dialogue_mode();
}

DialogueModeGuard::~DialogueModeGuard()
{
    leave();
}

void DialogueModeGuard::leave()
{
    if (held_) {
        raw_leave_dialogue_mode();
        held_ = false;
    }
}

KeyRead console_read_key(unsigned char& code)
{
    if (key_given) {
        ++unanswered;  // the key before this one answered nothing
    }
    unsigned char byte = 0;
    // What a socket brought stays in its block, taken off it with the rest
    // of the block or at the dialogue's end: ignored keys cost no call each.
    const ByteRead read = read_byte(byte);
    if (read != ByteRead::byte) {
        return read == ByteRead::idle ? KeyRead::idle : KeyRead::ended;
    }
    enter_rest_due = byte == '\r';
    key_given = true;
    code = key_code(byte);
    return KeyRead::key;
}

LineResult console_read_hidden_line(char* buffer, std::size_t size, std::size_t& length)
{
    LineEdit line = {buffer, size - 1, 0, 0, false};
    EditStep step = EditStep::more;
    ByteRead read = ByteRead::byte;
    unsigned char byte = 0;
    while (step == EditStep::more && (read = read_byte(byte)) == ByteRead::byte) {
        const std::size_t length_before = line.length;
        const std::size_t excess_before = line.excess;
        step = edit_line(line, byte, kind.keys);
        if (line.length != length_before || line.excess < excess_before) {
            start_answer_wait();
        } else {
            ++unanswered;
        }
    }
    take_used();
    if (read == ByteRead::byte) {
        start_answer_wait();  // the caller ended the line: what answers it has the idle limit again
    }
    length = line.length;
    buffer[length] = '\0';
    if (step == EditStep::break_key) {
        return LineResult::break_key;
    }
    if (read == ByteRead::idle) {
        return LineResult::idle;
    }
    if (read == ByteRead::lost || (read == ByteRead::ended && kind.end_means_gone)) {
        return LineResult::console_lost;
    }
    if (!line.started) {
        return LineResult::no_input;  // a 0x1A or the end of scripted input came first
    }
    return line.excess > 0 ? LineResult::too_long : LineResult::line;
}
