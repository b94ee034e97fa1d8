/*
 * Runs the palette tool, then finishes the console before exit_break is turned over to
 * end_by_break.
 */
#include "console/console.h"
#include "door/palette_tool.h"
#include "platform/process.h"

int main(int argc, char** argv)
{
    keep_standard_descriptors_open();
    const int status = run_palette_tool(argc, argv, read_settings());
    console_finish();
    return status == exit_break ? end_by_break() : status;
}
