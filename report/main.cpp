/*
 * Sets up the standard descriptors first, then exits with the report's status.
 */
#include "platform/process.h"
#include "report/palette_report.h"

int main(int argc, char** argv)
{
    keep_standard_descriptors_open();
    return run_palette_report(argc, argv, read_settings());
}
