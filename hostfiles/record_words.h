// The words every tool uses about records of a user list, so that a sysop
// reads the same sentence whichever tool stopped.
//
// Throughout the tools, a call that fails fills one of two strings: `why`,
// the system's reason alone ("No space left on device"), taken where the
// system call failed; or `error`, the whole sentence for the sysop, naming
// the file and ending in a full stop, made by the module that knows which
// file it was. A failure is reported once, by the tool, with its error.
#pragma once

#include "platform/file_int.h"

#include <cstdint>
#include <string>
#include <string_view>

/// "1 record", "2 records": n and the word, plural unless n is 1.
[[nodiscard]] std::string count_of(FileInt n, const char* word);

/// "record 3" or "records 1 to 3".
[[nodiscard]] std::string record_range(FileInt first, FileInt last);

/// "record 3 was" or "records 1 to 3 were".
[[nodiscard]] std::string records_were(FileInt first, FileInt last);

/// text with its first letter upper case and a full stop after it.
[[nodiscard]] std::string sentence(std::string text);

/// What a run does to the palettes it writes, for the words that say what
/// became of the list.
enum class ListWork { rewrite, restore };

/// "rewritten" or "restored".
[[nodiscard]] std::string_view done_word(ListWork work);

/// What the list holds after a run of work that wrote written palettes
/// could not store it: none was needed, or they may not all be on disk.
[[nodiscard]] std::string unstored(ListWork work, FileInt written);

enum class Direction { read, write };

/// What became of the list when a run of work stopped at record r of 1 to
/// last, by a failure of direction: records before r were done, r may be
/// partly done after a failed write, the rest are unchanged.
[[nodiscard]] std::string stopped_at(FileInt r, FileInt last, Direction failed, ListWork work);

/// What failed: which record of which user list, which way, and why (the
/// system's reason, or what the tool found).
struct RecordFailure {
    FileInt record = 0;
    Direction direction = Direction::read;
    std::string path;
    std::string why;
};

/// The message for failure, and what became of records 1 to last: those
/// before first_undone were done, after a failed write the failed record
/// may be partly done, and the rest are unchanged.
[[nodiscard]] std::string record_failure(const RecordFailure& failure, FileInt first_undone, FileInt last,
                                         ListWork work);
