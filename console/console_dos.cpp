// The console on DOS: standard input and output through int 21h handles, as
// COMMAND.COM and a host's CTTY connected them. A device (the console, a
// serial port) is set to raw mode for the dialogue, so that DOS neither
// echoes nor edits nor checks for Ctrl-C, and a key is read as it comes; a
// redirected file is read as it stands. DOS draws code page 437 itself.
#include "console/console_io.h"
#include "console/dialogue_clock.h"
#include "platform/dos_calls.h"

#include <cstdint>

namespace {

constexpr std::uint32_t is_device = 0x80;
constexpr std::uint32_t raw_mode = 0x20;
constexpr std::uint32_t console_output = 0x02;

bool input_is_device = false;  // the console or a serial port, not a redirected file
std::uint32_t saved_input_info = 0;
bool mode_active = false;
// Set by the dialogue's int 23h handler: a Ctrl-Break that DOS saw while the
// dialogue waited, read as the break key.
volatile bool break_seen = false;

// The device information word of a handle (int 21h 4400h); 0 when DOS has none.
std::uint32_t device_info(std::uint32_t handle)
{
    DosRegisters r(0x4400);
    r.bx = handle;
    return dos_call(r) ? r.dx & 0xFF : 0;
}

void set_device_info(std::uint32_t handle, std::uint32_t info)
{
    DosRegisters r(0x4401);
    r.bx = handle;
    r.dx = info & 0xFF;
    (void)dos_call(r);
}

bool input_waiting()
{
    DosRegisters r(0x4406);
    r.bx = 0;
    return !dos_call(r) || (r.ax & 0xFF) == 0xFF;  // a failure counts as ready: the read tells
}

// int 23h while the dialogue waits: DOS calls it with the program's
// registers, so DS is the program's own.
extern "C" [[gnu::naked]] void dos_on_dialogue_break()
{
    asm volatile("movb $1, %0\n\tiret" : "=m"(break_seen));
}

constexpr std::uint8_t break_interrupt = 0x23;
// The break's handler before the dialogue's, put back after it.
FarAddress saved_break = {};

}  // namespace

bool raw_start(const ConsoleChoice& choice, ConsoleKind& kind, std::string& error)
{
    if (choice.source == ConsoleSource::passed_socket) {
        error = "DOS has no sockets";
        return false;
    }
    input_is_device = (device_info(0) & is_device) != 0;
    kind.crlf_line_ends = true;
    kind.end_means_gone = input_is_device;
    return true;
}

ByteRead raw_read(unsigned char& byte, int wait_ms)
{
    const long long deadline = dialogue_clock_ms() + wait_ms;
    for (;;) {
        if (!input_is_device || input_waiting()) {
            DosRegisters r(0x3F00);
            r.bx = 0;
            r.cx = 1;
            r.dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&byte));
            if (!dos_call(r)) {
                return ByteRead::lost;
            }
            if (r.ax == 1) {
                return ByteRead::byte;
            }
            // A file's end is the end of input; a serial port's read gives
            // up after a second with nothing, which only the idle limit ends.
            if (!input_is_device) {
                return ByteRead::ended;
            }
        } else if (break_seen) {
            break_seen = false;
            byte = 3;  // Ctrl-C: the break
            return ByteRead::byte;
        }
        if (wait_ms >= 0 && dialogue_clock_ms() >= deadline) {
            return ByteRead::idle;
        }
        dos_idle();
    }
}

ByteRead raw_peek(unsigned char* /*bytes*/, std::size_t /*size*/, std::size_t& got, int /*wait_ms*/)
{
    got = 0;
    return ByteRead::lost;  // no socket on DOS
}

void raw_take(std::size_t /*count*/) {}

// A DOS write does not wait on the caller the way a paused terminal does.
bool raw_write(const char* bytes, std::size_t size, int /*wait_ms*/)
{
    while (size > 0) {
        DosRegisters r(0x4000);
        r.bx = 1;
        r.cx = size < 0x8000 ? size : 0x8000;
        r.dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bytes));
        if (!dos_call(r) || r.ax == 0) {
            return false;  // a full disk takes nothing
        }
        bytes += r.ax;
        size -= r.ax;
    }
    return true;
}

bool raw_stderr_is_console()
{
    // COMMAND.COM cannot redirect standard error: it is the console, which
    // is the output too unless that was redirected.
    return (device_info(1) & (is_device | console_output)) == (is_device | console_output);
}

WriteNow raw_write_now(const char* bytes, std::size_t size, std::size_t& taken)
{
    taken = 0;
    if (!raw_write(bytes, size, -1)) {
        return WriteNow::failed;
    }
    taken = size;
    return WriteNow::written;
}

void raw_prepare_bounded_output() {}

void raw_drop_arrived_input() {}

void raw_enter_dialogue_mode()
{
    const std::uint32_t info = device_info(0);
    if ((info & is_device) == 0 || mode_active) {
        return;
    }
    saved_input_info = info;
    set_device_info(0, info | raw_mode);
    break_seen = false;
    saved_break = dos_handler(break_interrupt);
    set_dos_handler(break_interrupt, code_address(&dos_on_dialogue_break));
    mode_active = true;
}

void raw_leave_dialogue_mode()
{
    if (mode_active) {
        mode_active = false;
        set_device_info(0, saved_input_info);
        set_dos_handler(break_interrupt, saved_break);
    }
}

void forget_secret(void* bytes, std::size_t size)
{
    auto* volatile kept = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        kept[i] = 0;
    }
}
