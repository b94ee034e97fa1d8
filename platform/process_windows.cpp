// The process on Windows: a control handler that holds a rewrite to its end,
// and the status a break ends with.
#include "platform/process.h"

#include <windows.h>

namespace {

constexpr int control_c_exit = static_cast<int>(0xC000013AU);  // STATUS_CONTROL_C_EXIT

// Read by the control handler, which runs on a thread of its own.
volatile LONG holding = 0;

// Windows asks the handler registered last first, so this one, installed
// when the hold begins, answers before the console's.
BOOL WINAPI on_held_control(DWORD event)
{
    if (holding == 0) {
        return FALSE;
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;  // too late to stop anything: the rewrite runs to its end
    }
    // A close, logoff or shutdown: the main thread ends the process once the
    // list is closed, within the few seconds Windows allows.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

// Windows hands out no standard handle's number to a file it opens.
void keep_standard_descriptors_open() {}

void hold_terminating_signals()
{
    if (InterlockedExchange(&holding, 1) == 0) {
        (void)SetConsoleCtrlHandler(on_held_control, TRUE);
    }
}

bool stdout_takes_colour()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetFileType(out) == FILE_TYPE_CHAR && GetConsoleMode(out, &mode) != 0 &&
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int end_by_break()
{
    return control_c_exit;
}
