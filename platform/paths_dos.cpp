// Paths on DOS: either slash ends a directory; backslash is its own.
#include "platform/paths.h"

bool is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

char native_path_separator()
{
    return '\\';
}
