// How every tool builds a message from its pieces: in one allocation and one
// call, where a chain of + makes and frees a string at each piece (on DOS
// the code of a chain is what does not fit in the program's segment).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

/// The pieces, one after the other.
[[nodiscard]] std::string joined(std::initializer_list<std::string_view> pieces);
