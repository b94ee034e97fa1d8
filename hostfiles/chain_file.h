// The chain file the host writes before it runs the tool: one value per line.
// Line 1 is the caller's user number, line 18 the directory of the user list.
#pragma once

#include "platform/file_int.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ChainInfo {
    FileInt user_number = 0;          ///< the caller's record number, as written
    std::string user_list_directory;  ///< used unchanged as a prefix of "USER.LST"
};

/// Reads lines 1 and 18 of the chain file at path. Returns false, with the
/// reason in error, when the file cannot be opened or read, ends before
/// line 18, holds no user number on line 1 or a NUL byte on line 18.
[[nodiscard]] bool read_chain_file(const char* path, ChainInfo& info, std::string& error);

enum class UserNumber { read, no_digits, too_large };

/// Reads the user number that a line 1 of this text stands for: optional
/// leading white space and one sign, then decimal digits; what follows them
/// is ignored. no_digits when none stand there, too_large beyond the most a FileInt holds.
[[nodiscard]] UserNumber parse_user_number(std::string_view text, FileInt& number);

/// A chain file as a host writes one, in CR LF lines: line_1 (the caller's
/// number), lines 2 to 17 that this program skips, and line_18 (the user
/// list's directory), each as given.
[[nodiscard]] std::string format_chain_file(std::string_view line_1, std::string_view line_18);
