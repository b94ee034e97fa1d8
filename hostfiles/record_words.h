// The words every tool uses about records of a user list, so that a sysop
// reads the same sentence whichever tool stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// "1 record", "2 records": n and the word, plural unless n is 1.
[[nodiscard]] std::string count_of(std::int64_t n, const char* word);

/// "record 3" or "records 1 to 3".
[[nodiscard]] std::string record_range(std::int64_t first, std::int64_t last);

/// "record 3 was" or "records 1 to 3 were".
[[nodiscard]] std::string records_were(std::int64_t first, std::int64_t last);

/// text with its first letter upper case and a full stop after it.
[[nodiscard]] std::string sentence(std::string text);

/// What became of the list when a run stopped at record r of 1 to last:
/// records before r were done (as the verb done says), r may be partly
/// done after a failed write, the rest are unchanged.
[[nodiscard]] std::string stopped_at(std::int64_t r, std::int64_t last, bool write_failed, std::string_view done);

/// The message for record r of 1 to last that could not be read or written
/// (why), and what became of the list: records before r were done (as the
/// verb done says), r may be partly written after a write, the rest are
/// unchanged.
[[nodiscard]] std::string record_failure(bool write_failed, std::int64_t r, std::int64_t last, const std::string& path,
                                         const std::string& why, std::string_view done);
