#include "report/palette_report.h"

int main(int argc, char** argv)
{
    return run_palette_report(argc, argv);
}
