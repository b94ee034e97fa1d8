/*
 * Joins and splits paths by their text alone, without asking the file system, using the separators
 * each platform defines.
 */
#include "platform/paths.h"

std::string with_separator(const std::string& directory)
{
    if (!directory.empty() && is_path_separator(directory.back())) {
        return directory;
    }
    return directory + native_path_separator();
}

std::string join_path(const std::string& folder, std::string_view name)
{
    std::string path = with_separator(folder);
    path += name;
    return path;
}

std::string folder_of(const std::string& path)
{
    // Traced for "/a/b//": 6 drops to 4, then 3, then 2, leaving "/a"; stopping at 1 keeps a root.
    std::size_t end = path.size();
    while (end > 1 && is_path_separator(path[end - 1])) {
        --end;
    }
    while (end > 0 && !is_path_separator(path[end - 1])) {
        --end;
    }
    if (end == 0) {
        return ".";
    }
    while (end > 1 && is_path_separator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}
