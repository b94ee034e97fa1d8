// The chain file the host writes before it runs the tool: one value per line.
// Line 1 is the caller's user number, line 18 the directory of the user list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ChainInfo {
    std::int16_t user_number = 0;
    std::string user_list_directory;  ///< used unchanged as a prefix of "USER.LST"
};

/// Reads lines 1 and 18 of the chain file at path. Returns false, with the
/// reason in error, when the file cannot be opened or read or ends before
/// line 18.
[[nodiscard]] bool read_chain_file(const char* path, ChainInfo& info, std::string& error);

/// The user number that a line 1 of this text stands for: optional leading
/// white space and sign, then decimal digits, wrapped to 16 bits; 0 when
/// there are no digits.
[[nodiscard]] std::int16_t parse_user_number(std::string_view text);
