// Paths on POSIX: one separator.
#include "platform/paths.h"

bool is_path_separator(char c)
{
    return c == '/';
}

char native_path_separator()
{
    return '/';
}
