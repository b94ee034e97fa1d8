/*
 * Joins paths, adding a separator only where one is missing; an empty directory becomes "/" on
 * POSIX.
 */
#include "platform/paths.h"

std::string with_separator(const std::string& directory)
{
    if (!directory.empty() && is_path_separator(directory.back())) {
        return directory;
    }
    return directory + native_path_separator();
}

std::string join_path(const std::string& folder, const std::string& name)
{
    return with_separator(folder) + name;
}
