// The host's user list, USER.LST: whole 1024-byte records, record n belonging
// to user n, with no header and no trailer.
#pragma once

#include "hostfiles/chain_file.h"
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

/// The user list's name: the directory followed directly by "USER.LST".
[[nodiscard]] std::string user_list_path(const std::string& directory);

/// The number of the last whole record in a file of length bytes; -1 when
/// the file holds no whole record.
[[nodiscard]] std::int64_t last_record_number(std::int64_t length);

[[nodiscard]] PaletteBlock palette_of(const UserRecord& record);

/// Sets the palette of record to that of source; no other byte changes.
void copy_palette(const UserRecord& source, UserRecord& record);

/// Sets the palette of record to palette; no other byte changes.
void set_palette(UserRecord& record, const PaletteBlock& palette);

[[nodiscard]] bool same_palette(const PaletteBlock& a, const PaletteBlock& b);

enum class RecordRead { whole, past_end, failed };

/// Reads record number of the open file into record: past_end when the
/// file holds no whole record of that number (a negative one included),
/// failed with the reason in file_error().
[[nodiscard]] RecordRead read_record(RecordFile file, std::int64_t number, UserRecord& record);

/// The length of the open file in bytes, or -1 with the reason in file_error().
[[nodiscard]] std::int64_t file_length(RecordFile file);

/// Writes record into record number of the open file; false, with the
/// reason in file_error(), when it could not be written whole.
[[nodiscard]] bool write_record(RecordFile file, std::int64_t number, const UserRecord& record);

/// Syncs the list to storage and closes it; false, with error naming path
/// and the reason, when either fails. The file is closed either way.
[[nodiscard]] bool store_user_list(RecordFile file, const std::string& path, std::string& error);

/// "record 3" or "records 1 to 3".
[[nodiscard]] std::string record_range(std::int64_t first, std::int64_t last);

/// "record 3 was" or "records 1 to 3 were".
[[nodiscard]] std::string records_were(std::int64_t first, std::int64_t last);

/// The message for record r of 1 to last that could not be read or written
/// (why), and what became of the list: records before r were done (as the
/// verb done says), r may be partly rewritten after a write, the rest are
/// unchanged.
[[nodiscard]] std::string record_failure(bool write_failed, std::int64_t r, std::int64_t last, const std::string& path,
                                         const std::string& why, std::string_view done);

enum class RewriteResult {
    done,              ///< every record from 1 to the last rewritten and stored
    list_unchanged,    ///< nothing was written: no list, or no caller's record
    stopped_part_way,  ///< some records may have been rewritten; error says which
};

/// Copies the caller's palette into records 1 to the last of the user list
/// in chain's directory, drawing the progress display. On failure error says
/// why, naming the file, and what became of the list.
[[nodiscard]] RewriteResult rewrite_palettes(const ChainInfo& chain, std::string& error);

/// The number of full blocks shown while record r of 1 to last is rewritten.
[[nodiscard]] int progress_cells(std::int64_t r, std::int64_t last);

/// Draws the progress bar for record r over the track, back at the line
/// start, when it shows another number of blocks than the drawn ones and the
/// console takes it without waiting. Returns the number of blocks on screen.
[[nodiscard]] int show_progress(std::int64_t r, std::int64_t last, int drawn);
