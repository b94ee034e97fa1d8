/*
 * Brings a run of whole user-list records into memory, either copied into the block's own buffer
 * or seen through a mapped window of the file. Both ways leave block.records at the first record,
 * so palettes are taken out alike. The window outlives a block and is mapped anew only when the
 * next run falls outside it, which ends every pointer into the old one.
 */
#include "hostfiles/list_block.h"

#include "platform/message.h"

#include <algorithm>
#include <cstring>

RecordRead read_block(RecordFile file, FileInt first, FileInt count, ListBlock& block, std::string& error)
{
    // The buffer is as large as the largest read made into it, and is not
    // zeroed first: every read writes over it at once.
    if (block.capacity < count) {
        block.bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(count) * record_size);
        block.capacity = count;
    }
    block.first = first;
    block.count = 0;
    // An earlier map_block may have left this pointing into the window.
    block.records = block.bytes.get();
    const auto wanted = static_cast<std::size_t>(count) * record_size;
    std::size_t done = 0;
    while (done < wanted) {
        const FileInt n = read_at(file, record_offset(first) + static_cast<FileInt>(done), block.bytes.get() + done,
                                  wanted - done, error);
        if (n < 0) {
            return RecordRead::failed;
        }
        // Zero bytes means the end of the file, not an error; the count below tells the caller.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A record cut short is not counted: 8 wanted and 5 and a half read gives a count of 5 and
    // past_end.
    block.count = static_cast<FileInt>(done / record_size);
    return block.count == count ? RecordRead::whole : RecordRead::past_end;
}

bool map_block(RecordFile list, FileInt length, FileInt first, FileInt count, ListBlock& block, std::string& why)
{
    const FileInt from = record_offset(first);
    const FileInt to = record_offset(first + count);
    if (!window_holds(block.window, from, to) && !map_window(list, length, from, to, block.window, why)) {
        return false;
    }
    const FileMap& map = block.window.map;
    block.first = first;
    block.count = count;
    block.records = static_cast<const unsigned char*>(map.base) + (from - map.start);
    return true;
}

PaletteBlock palette_in_block(const ListBlock& block, FileInt number)
{
    // Copied out, since a palette inside a record need not be aligned for its type. The number is
    // not checked against the block's range.
    PaletteBlock palette;
    std::memcpy(&palette, block.records + static_cast<std::size_t>(number - block.first) * record_size + palette_offset,
                sizeof palette);
    return palette;
}

ListWindow& ListWindow::operator=(ListWindow&& other) noexcept
{
    // Assigned to itself, the window would otherwise unmap its own pages and then forget them.
    if (this != &other) {
        (void)unmap_file(RecordFile{}, map);
        map = other.map;
        throughout = other.throughout;
        whole = other.whole;
        other.map = FileMap{};
    }
    return *this;
}

ListWindow::~ListWindow()
{
    (void)unmap_file(RecordFile{}, map);
}

void release_window(RecordFile list, ListWindow& window)
{
    // Every block's stores were checked as they were made.
    (void)unmap_file(list, window.map);
}

bool window_holds(const ListWindow& window, FileInt offset, FileInt end)
{
    return window.map.base != nullptr && offset >= window.map.start &&
           end <= window.map.start + static_cast<FileInt>(window.map.mapped);
}

bool map_window(RecordFile list, FileInt length, FileInt offset, FileInt end, ListWindow& window, std::string& why)
{
    // The old mapping goes first, so even when the new one fails, blocks that pointed into it are
    // no longer valid.
    release_window(list, window);
    const FileInt size = map_window_size();
    // With a window size of 100 and a file of 1000, bytes 250 to 320 map 200 to 320: the start
    // rounds down, and the stop passes 300 to take in the end.
    const FileInt start = window.whole ? 0 : offset / size * size;
    const FileInt stop = window.whole ? length : std::min(length, std::max(start + size, end));
    return map_file(list, start, static_cast<std::size_t>(stop - start),
                    window.throughout ? MapUse::store_throughout : MapUse::read_in_order, window.map, why);
}

std::string block_unread(const ListBlock& block, RecordRead read, const std::string& path, const std::string& why)
{
    // A short read names the first record missing: first 100 with 5 read whole gives 105. A failed
    // read names the block's first record.
    const bool short_read = read == RecordRead::past_end;
    return worded("Cannot read record %s of the user list %s: %s.", block.first + (short_read ? block.count : 0), path,
                  (short_read ? std::string("the file has become shorter") : why));
}
