// The integer the tools count records and bytes of files in.
#pragma once

#include <cstdint>

/// A record's number, a count of records, a byte's offset in a file or a
/// file's length, and the other numbers the tools read and tell, none of
/// which needs more: 64 bits, but 32 on DOS, whose files stay below 2 GiB
/// and whose real-mode code is the smaller by a twelfth for it.
#ifdef QUORVEL_DOS
using FileInt = std::int32_t;
inline constexpr FileInt most_file_int = INT32_MAX;
#else
using FileInt = std::int64_t;
inline constexpr FileInt most_file_int = INT64_MAX;
#endif
