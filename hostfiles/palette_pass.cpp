/*
 * Reads whole records of a user list into a ListBlock, compares the palette in each with the one
 * wanted, and writes back just those that differ. read_block has to fill the block first, since
 * palette_in_block and write_block_palettes rely on its first and count. When a read falls short
 * or fails, block_failure turns the outcome into a message.
 */
#include "hostfiles/palette_pass.h"

#include "hostfiles/record_words.h"

#include <cstring>

RecordRead read_block(RecordFile file, std::int64_t first, std::int64_t count, ListBlock& block, std::string& error)
{
    block.first = first;
    block.count = 0;
    const auto wanted = static_cast<std::size_t>(count) * record_size;
    std::size_t done = 0;
    // One call may give fewer bytes than asked, so the loop goes on until all are in or a 0 marks
    // the end of the file.
    while (done < wanted) {
        const std::int64_t n =
            read_at(file, first * static_cast<std::int64_t>(record_size) + static_cast<std::int64_t>(done),
                    block.bytes.data() + done, wanted - done, error);
        if (n < 0) {
            return RecordRead::failed;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The division drops a record cut off by the end of the file: with records of 1024 bytes, 2500
    // bytes read give a count of 2.
    block.count = static_cast<std::int64_t>(done / record_size);
    return block.count == count ? RecordRead::whole : RecordRead::past_end;
}

PaletteBlock palette_in_block(const ListBlock& block, std::int64_t number)
{
    PaletteBlock palette;
    // number must be one of the block's count records from first on: in a block that starts at
    // 1024, record 1030 is at index 6.
    std::memcpy(&palette,
                block.bytes.data() + static_cast<std::size_t>(number - block.first) * record_size + palette_offset,
                sizeof palette);
    return palette;
}

bool write_block_palettes(RecordFile list, const std::string& path, const ListBlock& block, WantedPalettes wanted,
                          bool dry_run, std::int64_t last, std::string_view done, PassCounts& counts,
                          std::string& error)
{
    std::string why;
    for (std::int64_t i = 0; i < block.count; ++i) {
        // The index counts from the start of the block, not of the list, so with one palette each,
        // the first is for record block.first.
        const PaletteBlock& palette = wanted.palettes[wanted.one_for_all ? 0 : i];
        const std::int64_t r = block.first + i;
        if (same_palette(palette_in_block(block, r), palette)) {
            ++counts.matched;
            continue;
        }
        if (!dry_run && !write_palette(list, r, palette, why)) {
            error = record_failure({r, Direction::write, path, why}, r, last, done);
            return false;
        }
        ++counts.written;
    }
    return true;
}

std::string block_failure(const ListBlock& block, RecordRead read, std::int64_t last, const std::string& path,
                          const std::string& why, std::string_view done)
{
    // A short read names the first record that was not there whole; nothing
    // of the block was done either way.
    const bool short_read = read == RecordRead::past_end;
    // In a block from 1024 on with 3 whole records, a short read names record 1027, though the
    // undone records still start at 1024.
    const RecordFailure failure = {block.first + (short_read ? block.count : 0), Direction::read, path,
                                   short_read ? std::string("the file has become shorter") : why};
    return record_failure(failure, block.first, last, done);
}
