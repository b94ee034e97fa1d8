#include "restore/palette_restore.h"

int main(int argc, char** argv)
{
    return run_palette_restore(argc, argv);
}
