/*
 * Sets up the standard descriptors first, then exits with the restore's status.
 */
#include "platform/process.h"
#include "restore/palette_restore.h"

int main(int argc, char** argv)
{
    keep_standard_descriptors_open();
    return run_palette_restore(argc, argv, read_settings());
}
