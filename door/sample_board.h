// A small board to try the door on before it touches a real one.
#pragma once

#include <string>

/// Makes directory (and its parents) if need be, and in it a USER.LST of
/// eight users, each with colours of their own, and a chain.txt for caller
/// 3 whose line 18 names directory. False, with error naming the file and
/// the reason, when a file cannot be made; an existing one is never
/// overwritten.
[[nodiscard]] bool make_sample_board(const std::string& directory, std::string& error);
