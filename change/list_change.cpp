#include "change/list_change.h"

#include "platform/message.h"
#include "toolfiles/undo_file.h"

#include <algorithm>

namespace {

// The wanted palettes of records first to first + count - 1; false when
// the report's lines are not as they were.
bool wanted_palettes(PaletteSource& source, FileInt first, FileInt count, WantedPalettes& wanted)
{
    if (source.one_for_all != nullptr) {
        wanted = {source.one_for_all, Wanted::one_for_all};
        return true;
    }
    if (!source.room) {
        source.room = std::make_unique_for_overwrite<PaletteBlock[]>(static_cast<std::size_t>(records_per_block));
    }
    wanted = {source.room.get(), Wanted::one_each};
    return count <= 0 || read_report_palettes(*source.report, first, count, source.room.get());
}

// Counts the block's records from to to whose palettes differ from the
// wanted ones, and those that match.
void count_differing(const ListBlock& block, const WantedPalettes& wanted, FileInt from, FileInt to, PassCounts& counts)
{
    for (FileInt i = from; i <= to; ++i) {
        const PaletteBlock& palette = wanted.palettes[wanted.kind == Wanted::one_for_all ? 0 : i - from];
        ++(same_palette(palette_in_block(block, i), palette) ? counts.matched : counts.written);
    }
}

std::string report_changed(const PaletteSource& source)
{
    return report_lost(*source.report, *source.report_path);
}

// The undo pass's end where the block or the report's lines for it could
// not be read.
UndoSave undo_pass_unread(ListChange& change, RecordRead read, const std::string& why, const PaletteSource& source)
{
    if (read != RecordRead::whole) {
        change.error = block_unread(change.block, read, change.path, why);
        return UndoSave::list_unread;
    }
    change.error = report_changed(source);
    return UndoSave::report_unread;
}

// Reads the block through the window of the whole list where the pass has
// one, else into the block; a window that cannot be had is given up.
RecordRead undo_pass_read(ListChange& change, FileInt length, FileInt first, FileInt count, std::string& why)
{
    ListBlock& block = change.block;
    if (maps_files && block.window.whole) {
        if (map_block(change.list, length, first, count, block, why)) {
            return RecordRead::whole;
        }
        block.window.whole = false;
    }
    return read_block(change.list, first, count, block, why);
}

// Whether what the undo pass read of the block is the list's: false once
// the list was cut under its map, when it read zeros of our own.
bool read_from_list(const ListBlock& block)
{
    return !maps_files || !block.window.whole || map_reached_file(block.window.map);
}

// The undo pass's end where the list was cut under its map: the block is
// read again, to name the first record it lacks.
UndoSave cut_under_map(ListChange& change, const PaletteSource& source)
{
    ListBlock& block = change.block;
    release_window(change.list, block.window);
    block.window.whole = false;
    std::string why;
    RecordRead read = read_block(change.list, block.first, block.count, block, why);
    if (read == RecordRead::whole) {  // it grew again since: the cut was at the block, or after
        block.count = 0;
        read = RecordRead::past_end;
    }
    return undo_pass_unread(change, read, why, source);
}

}  // namespace

UndoSave save_undo_file(ListChange& change, const UndoPlace& place, FileInt length, PaletteSource& source)
{
    ListBlock& block = change.block;
    const FileInt list_last = last_record_number(length);
    UndoFile undo;
    bool begun = false;
    std::string why;
    // Block after block, in order: the kernel's own read-ahead keeps ahead.
    for (FileInt r = 0; r <= list_last; r += block.count) {
        const FileInt count = std::min(records_per_block, list_last - r + 1);
        const RecordRead read = undo_pass_read(change, length, r, count, why);
        // The block's records that are wanted, from 1 on.
        const FileInt from = std::max<FileInt>(r, 1);
        const FileInt to = std::min(r + count - 1, source.last);
        WantedPalettes wanted;
        if (read != RecordRead::whole || !wanted_palettes(source, from, to - from + 1, wanted)) {
            if (begun) {
                drop_undo_file(undo);
            }
            return undo_pass_unread(change, read, why, source);
        }
        count_differing(block, wanted, from, to, change.counts);
        if (!begun) {
            // A list of one block that is already as wanted needs no undo
            // file, and its folder is not touched.
            if (change.counts.written == 0 && r + count > list_last && read_from_list(block)) {
                return UndoSave::none_needed;
            }
            if (!begin_undo_file(undo, change.list, change.path, place, list_last, change.error)) {
                return UndoSave::failed;
            }
            begun = true;
        }
        add_undo_block(undo, block);
        if (!read_from_list(block)) {
            drop_undo_file(undo);
            return cut_under_map(change, source);
        }
    }
    if (!begun || change.counts.written == 0) {
        if (begun) {
            drop_undo_file(undo);
        }
        return UndoSave::none_needed;
    }
    // Where most palettes are to change, the write pass's window is faulted
    // in for writing at once.
    block.window.throughout = change.counts.written > change.counts.matched;
    return store_undo_file(undo, list_last, length, change.error) ? UndoSave::saved : UndoSave::failed;
}

BlockStep pass_block(ListChange& change, PaletteSource& source, FileInt first, FileInt end)
{
    WantedPalettes wanted;
    if (!wanted_palettes(source, first, end - first + 1, wanted)) {
        change.error =
            worded("%s\n%s", report_changed(source), stopped_at(first, source.last, Direction::read, change.work));
        return BlockStep::report_unread;
    }
    BlockPass pass = {wanted, change.write, source.last};
    if (maps_files && change.write == PassWrite::through_map) {
        switch (store_through_map(change, pass, first, end - first + 1)) {
        case MemoryPass::done:
            return BlockStep::done;
        case MemoryPass::failed:
            return BlockStep::write_failed;
        case MemoryPass::unmapped:
            pass.write = PassWrite::each_palette;  // read, and written a palette at a time
            break;
        }
    }
    std::string why;
    const RecordRead read = read_block(change.list, first, end - first + 1, change.block, why);
    if (read != RecordRead::whole) {
        change.error = block_failure(change, read, source.last, why);
        return BlockStep::list_unread;
    }
    return write_block_palettes(change, pass) ? BlockStep::done : BlockStep::write_failed;
}

bool finish_list_change(FileOwner& list, const std::string& path, ListWork work, FileInt written, std::string& error)
{
    if (!still_the_list(list, path, work, error)) {
        std::string store_error;
        if (!store_user_list(list, path, store_error)) {
            word(error, "%s\n%s", error, store_error);
        }
        return false;
    }
    if (!store_user_list(list, path, error)) {
        word(error, "%s\n%s", error, unstored(work, written));
        return false;
    }
    return true;
}
