// Implemented by paths.cpp, with the separators in paths_posix.cpp and
// paths_windows.cpp: how the tools join a folder and a name, in one place.
// Each platform must name its own separators and the one it writes.
#pragma once

#include <string>
#include <string_view>

/// Whether the platform's file names are DOS's 8.3 ones: at most eight
/// characters, a dot and at most three more.
#ifdef QUORVEL_DOS
inline constexpr bool short_file_names = true;
#else
inline constexpr bool short_file_names = false;
#endif

/// True when c ends a directory in a path: '/', and on Windows '\\' too.
[[nodiscard]] bool is_path_separator(char c);

/// The separator the platform's own paths are written with: '/', or '\\'.
[[nodiscard]] char native_path_separator();

/// directory with a separator at its end, the platform's own if it had none.
[[nodiscard]] std::string with_separator(const std::string& directory);

/// name in folder: folder, a separator unless it ends in one, and name.
[[nodiscard]] std::string join_path(const std::string& folder, std::string_view name);

/// The folder that holds path: what comes before its last name, "." when
/// there is nothing before it, the root itself for the root.
[[nodiscard]] std::string folder_of(const std::string& path);
