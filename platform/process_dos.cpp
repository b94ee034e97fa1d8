// The process on DOS: Ctrl-C and Ctrl-Break held by a handler of int 23h
// that lets the program go on (DOS puts the PSP's own back at the exit),
// and colour where standard output is the console and ANSI.SYS is loaded.
#include "platform/dos_calls.h"
#include "platform/process.h"

namespace {

// int 23h: DOS calls it on a break; an IRET tells it to go on.
extern "C" [[gnu::naked]] void dos_on_break()
{
    asm volatile("iret");
}

}  // namespace

// DOS's standard handles 0 to 4 are open in every program.
void keep_standard_descriptors_open() {}

void hold_terminating_signals()
{
    set_dos_handler(0x23, code_address(&dos_on_break));
}

int end_by_break()
{
    return 130;  // as a shell reports an end by SIGINT; DOS has no signal
}

bool stdout_takes_colour()
{
    DosRegisters device(0x4400);
    device.bx = 1;
    constexpr std::uint32_t console_output = 0x82;  // a device, and the console's output
    if (!dos_call(device) || (device.dx & console_output) != console_output) {
        return false;
    }
    DosRegisters ansi(0x1A00);  // ANSI.SYS's installation check (DOS 4 and later)
    dos_multiplex(ansi);
    return (ansi.ax & 0xFF) == 0xFF;
}
