#include "app/palette_tool.h"

int main(int argc, char** argv)
{
    return run_palette_tool(argc, argv);
}
