// The host's user list, USER.LST: whole 1024-byte records, record n belonging
// to user n, with no header and no trailer. Every tool reads and writes it
// through these calls, which write nothing of a record but its palette.
#pragma once

#include "hostfiles/record_words.h"
#include "platform/file_int.h"
#include "platform/record_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t record_size = 1024;
constexpr std::size_t palette_offset = 587;
constexpr std::size_t colour_table_size = 10;

/// One record as it stands in the file; only the palette is interpreted.
struct UserRecord {
    unsigned char bytes[record_size];
};

/// Bytes 587 to 606 of a record: colour table 1, then colour table 2.
struct PaletteBlock {
    unsigned char table1[colour_table_size];
    unsigned char table2[colour_table_size];
};
static_assert(sizeof(PaletteBlock) == 2 * colour_table_size);

/// The user list's name: the directory followed directly by "USER.LST".
[[nodiscard]] std::string user_list_path(const std::string& directory);

/// The number of the last whole record in a file of length bytes; -1 when
/// the file holds no whole record.
[[nodiscard]] FileInt last_record_number(FileInt length);

/// Where record number starts in the list.
[[nodiscard]] FileInt record_offset(FileInt number);

[[nodiscard]] PaletteBlock palette_of(const UserRecord& record);

[[nodiscard]] bool same_palette(const PaletteBlock& a, const PaletteBlock& b);

enum class RecordRead { whole, past_end, failed };

/// Reads record number of the open file into record: past_end when the
/// file holds no whole record of that number (a negative one, or one whose
/// offset no file can reach, included), failed with the reason in error.
[[nodiscard]] RecordRead read_record(RecordFile file, FileInt number, UserRecord& record, std::string& error);

/// Writes palette into record number of the open file, its 20 bytes and no
/// other; false, with the reason in error, when it could not be written whole.
[[nodiscard]] bool write_palette(RecordFile file, FileInt number, const PaletteBlock& palette, std::string& error);

/// The length in bytes of the open list at path, or -1 with error saying
/// why, naming path.
[[nodiscard]] FileInt list_length(RecordFile file, const std::string& path, std::string& error);

enum class ListLock { taken, held_by_another_run, failed };

/// Takes the lock that lets one run at a time write the list at path, open
/// for writing, held until it is closed, and checks that path still names
/// the file locked; a list replaced meanwhile is opened again, once, into
/// file. On anything but taken, error says why, naming path.
[[nodiscard]] ListLock lock_user_list(FileOwner& file, const std::string& path, std::string& error);

/// Whether path still names the open list, as a run's last check before it
/// says it is done: false, with error naming path and saying that the list
/// now there was not done as work does it, when it was replaced.
[[nodiscard]] bool still_the_list(RecordFile file, const std::string& path, ListWork work, std::string& error);

/// Whether this process may write the palette of every record up to last of
/// the list at path: false, with error naming the file-size limit (ulimit
/// -f), when the last palette ends past it and its write would fail.
[[nodiscard]] bool palettes_within_size_limit(const std::string& path, FileInt last, std::string& error);

/// Syncs the list to storage and closes it; false, with error naming path
/// and the reason, when either fails. The file is closed either way.
[[nodiscard]] bool store_user_list(FileOwner& file, const std::string& path, std::string& error);
