// The one pass over a user list that both the paint and the restore make:
// records read in large blocks, and each palette that differs from the one
// wanted written, 20 bytes at its own offset, right after its block was
// read, so that a stale read can only skip a record, never undo a write.
#pragma once

#include "hostfiles/user_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Records a block holds: 1 MiB of the list.
constexpr std::int64_t records_per_block = 1024;

/// Whole records read in one go, from record first on.
struct ListBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(records_per_block * record_size);
    std::int64_t first = 0;
    std::int64_t count = 0;
};

/// Reads records first to first + count - 1 (count at most
/// records_per_block) into block; past_end when the file no longer holds
/// them all whole, failed with the reason in error.
[[nodiscard]] RecordRead read_block(RecordFile file, std::int64_t first, std::int64_t count, ListBlock& block,
                                    std::string& error);

/// The palette of record number, which the block holds.
[[nodiscard]] PaletteBlock palette_in_block(const ListBlock& block, std::int64_t number);

/// What a pass did, or would do in a dry run.
struct PassCounts {
    std::int64_t written = 0;  ///< palettes that differed, and were written unless dry
    std::int64_t matched = 0;  ///< palettes that were as wanted already
};

/// The palettes a pass gives one block: one for every record, or one each.
struct WantedPalettes {
    const PaletteBlock* palettes = nullptr;
    bool one_for_all = false;
};

/// Gives each record of the block its wanted palette, writing only those
/// that differ (none in a dry run). False at the first write that fails,
/// with error naming the record of 1 to last and saying what became of the
/// list (as the verb done says).
[[nodiscard]] bool write_block_palettes(RecordFile list, const std::string& path, const ListBlock& block,
                                        WantedPalettes wanted, bool dry_run, std::int64_t last, std::string_view done,
                                        PassCounts& counts, std::string& error);

/// The message for a block that could not be read whole, when records
/// before it of 1 to last were done.
[[nodiscard]] std::string block_failure(const ListBlock& block, RecordRead read, std::int64_t last,
                                        const std::string& path, const std::string& why, std::string_view done);
