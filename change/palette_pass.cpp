#include "change/palette_pass.h"

#include "hostfiles/record_words.h"
#include "platform/message.h"

#include <algorithm>
#include <cstring>

namespace {

// What a block pass left when the list was found shorter than the block:
// records 1 to the last one it still holds whole, up to those the pass
// reached, were done; the rest are gone.
std::string became_shorter(const ListChange& change, FileInt reached, FileInt last)
{
    std::string why;
    const FileInt length = file_size(change.list, why);
    const FileInt now_last = length < 0 ? change.block.first - 1 : last_record_number(length);
    const std::string holds = now_last < 0 ? std::string("no whole record") : record_range(0, now_last);
    const std::string left = stopped_at(std::min(now_last, reached) + 1, now_last, Direction::read, change.work);
    return worded("The user list %s became shorter during the run: it holds %s now, of the %s it held.\n%s",
                  change.path, holds, record_range(0, last),
                  (left.empty() ? worded("No record was %s.", done_word(change.work)) : left));
}

// The records of block the file still holds whole now, at most up_to; -1,
// with the reason, when its length cannot be read.
FileInt records_held(RecordFile list, const ListBlock& block, FileInt up_to, std::string& why)
{
    const FileInt length = file_size(list, why);
    return length < 0 ? -1 : std::clamp<FileInt>(last_record_number(length) - block.first + 1, 0, up_to);
}

const PaletteBlock& wanted_for(const BlockPass& pass, FileInt i)
{
    return pass.wanted.palettes[pass.wanted.kind == Wanted::one_for_all ? 0 : i];
}

}  // namespace

PassWrite pass_write_for(RecordFile list, const char* test_setting)
{
    // "memory" is the map on a list whose pages are in memory alone: the
    // tests that force it get the same pass, on a tmpfs of their own where
    // the build has no test hooks.
    const std::string_view forced = test_setting != nullptr ? test_setting : "";
    if (forced == "map" || forced == "memory") {
        return PassWrite::through_map;
    }
    if (forced == "writes") {
        return PassWrite::each_palette;
    }
    return maps_keep_other_writes(list) ? PassWrite::through_map : PassWrite::each_palette;
}

bool whole_list_mapped(RecordFile list, PassWrite write, const char* test_setting)
{
    const std::string_view forced = test_setting != nullptr ? test_setting : "";
    if (forced == "memory") {
        return write == PassWrite::through_map;
    }
    return forced != "map" && write == PassWrite::through_map && reads_whole_through_map(list);
}

bool write_block_palettes(ListChange& change, const BlockPass& pass)
{
    const ListBlock& block = change.block;
    std::string why;
    FileInt held = block.count;
    if (pass.write != PassWrite::dry_run) {
        // A record the file no longer holds is not written: a write past its
        // end would make the list longer. Checked for each block; a cut
        // within the block can still meet a write on its way.
        held = records_held(change.list, block, block.count, why);
        if (held < 0) {
            word(change.error, "Cannot find the length of the user list %s: %s.\n%s", change.path, why,
                 stopped_at(block.first, pass.last, Direction::read, change.work));
            return false;
        }
    }
    for (FileInt i = 0; i < held; ++i) {
        const PaletteBlock& palette = wanted_for(pass, i);
        const FileInt r = block.first + i;
        if (same_palette(palette_in_block(block, r), palette)) {
            ++change.counts.matched;
            continue;
        }
        if (pass.write != PassWrite::dry_run && !write_palette(change.list, r, palette, why)) {
            change.error = record_failure({r, Direction::write, change.path, why}, r, pass.last, change.work);
            return false;
        }
        ++change.counts.written;
    }
    if (held < block.count) {
        change.error = became_shorter(change, block.first + held - 1, pass.last);
        return false;
    }
    return true;
}

MemoryPass store_through_map(ListChange& change, const BlockPass& pass, FileInt first, FileInt count)
{
    ListBlock& block = change.block;
    std::string why;
    block.first = first;
    block.count = 0;
    const FileInt length = file_size(change.list, why);
    const FileInt from = record_offset(first);
    const FileInt to = record_offset(first + count);
    if (length < 0 || last_record_number(length) < first + count - 1 ||
        (!window_holds(block.window, from, to) && !map_window(change.list, length, from, to, block.window, why))) {
        release_window(change.list, block.window);
        return MemoryPass::unmapped;
    }
    if (first + count <= pass.last) {  // a next block to read
        read_ahead(change.list, to, static_cast<std::size_t>(count) * record_size);
    }
    FileMap& map = block.window.map;
    ready_for_stores(map, from, to);
    unsigned char* const records = static_cast<unsigned char*>(map.base) + (from - map.start);
    PassCounts here;
    for (FileInt i = 0; i < count; ++i) {
        unsigned char* const palette = records + static_cast<std::size_t>(i) * record_size + palette_offset;
        const PaletteBlock& wanted = wanted_for(pass, i);
        if (std::memcmp(palette, &wanted, sizeof wanted) == 0) {
            ++here.matched;
            continue;
        }
        std::memcpy(palette, &wanted, sizeof wanted);
        ++here.written;
    }
    if (map_reached_file(map)) {
        let_go_before(map, to);
        if (first + count > pass.last) {
            release_window(change.list, block.window);
        }
        block.count = count;
        change.counts.matched += here.matched;
        change.counts.written += here.written;
        return MemoryPass::done;
    }
    // Cut under the map: what was read or stored after that was zeros of our
    // own. What the file still holds of the block is read, and written a
    // palette at a time.
    release_window(change.list, block.window);
    const RecordRead read = read_block(change.list, first, count, block, why);
    if (read == RecordRead::failed) {
        change.error = block_failure(change, read, pass.last, why);
        return MemoryPass::failed;
    }
    BlockPass by_writes = pass;
    by_writes.write = PassWrite::each_palette;
    if (!write_block_palettes(change, by_writes)) {
        return MemoryPass::failed;
    }
    if (read == RecordRead::past_end) {
        change.error = became_shorter(change, block.first + block.count - 1, pass.last);
        return MemoryPass::failed;
    }
    return MemoryPass::done;
}

std::string block_failure(const ListChange& change, RecordRead read, FileInt last, const std::string& why)
{
    // A short read names the first record that was not there whole; nothing
    // of the block was done either way.
    const ListBlock& block = change.block;
    const bool short_read = read == RecordRead::past_end;
    const RecordFailure failure = {block.first + (short_read ? block.count : 0), Direction::read, change.path,
                                   short_read ? std::string("the file has become shorter") : why};
    return record_failure(failure, block.first, last, change.work);
}
