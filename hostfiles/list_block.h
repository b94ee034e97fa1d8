// The user list read a block of whole records at a time, and the window of
// it a pass reads and stores through: the list's own bytes, as the host
// keeps them, for every pass over it.
#pragma once

#include "hostfiles/user_list.h"
#include "platform/file_int.h"
#include "platform/file_map.h"
#include "platform/room.h"

#include <cstdint>
#include <memory>
#include <string>

/// Records a block holds at most: 1 MiB of the list (on DOS 8 KiB).
constexpr FileInt records_per_block = static_cast<FileInt>(block_room / record_size);

/// The stretch of the list a pass reads and stores through, mapped once for
/// many blocks: map_window_size() long and aligned to it, so that no store
/// walks a large folio page by page. Unmapped by its owner at the pass's
/// end, or when it goes.
struct ListWindow {
    FileMap map;
    bool throughout = false;  ///< most palettes are to change: faulted in for writing at once
    bool whole = false;       ///< the whole list, mapped once and read through by the undo pass
    ListWindow() = default;
    ListWindow(ListWindow&& other) noexcept : map(other.map), throughout(other.throughout), whole(other.whole)
    {
        other.map = FileMap{};
    }
    ListWindow& operator=(ListWindow&& other) noexcept;
    ListWindow(const ListWindow&) = delete;
    ListWindow& operator=(const ListWindow&) = delete;
    ~ListWindow();
};

/// Whole records read in one go, from record first on, in a buffer of room
/// for capacity records: as large as the reads made into it, and no larger;
/// and the window the map ways read and store through.
struct ListBlock {
    std::unique_ptr<unsigned char[]> bytes;
    const unsigned char* records = nullptr;  ///< record first's bytes: in bytes, or in the window
    FileInt capacity = 0;
    FileInt first = 0;
    FileInt count = 0;
    ListWindow window;
};

/// Reads records first to first + count - 1 (count at most
/// records_per_block) into block; past_end when the file no longer holds
/// them all whole, failed with the reason in error.
[[nodiscard]] RecordRead read_block(RecordFile file, FileInt first, FileInt count, ListBlock& block,
                                    std::string& error);

/// Points the block at records first to first + count - 1 in its window of
/// the whole list, a file of length bytes, mapping it where it is not;
/// false, with the reason, when it cannot be mapped. What is read there is
/// the list's only while map_reached_file says so.
[[nodiscard]] bool map_block(RecordFile list, FileInt length, FileInt first, FileInt count, ListBlock& block,
                             std::string& why);

/// The palette of record number, which the block holds.
[[nodiscard]] PaletteBlock palette_in_block(const ListBlock& block, FileInt number);

/// Whether the window holds the file's bytes from offset to end.
[[nodiscard]] bool window_holds(const ListWindow& window, FileInt offset, FileInt end);

/// Maps the window that holds the file's bytes from offset to end, within a
/// file of length bytes: from the window size's multiple at or before
/// offset, as long as that size or up to end, and no further than the file
/// (the whole file for a whole window);
/// false, with the reason, when it cannot be mapped.
[[nodiscard]] bool map_window(RecordFile list, FileInt length, FileInt offset, FileInt end, ListWindow& window,
                              std::string& why);

/// Unmaps the window, if one is mapped, once its stores are done.
void release_window(RecordFile list, ListWindow& window);

/// The message for a block that could not be read whole before any record
/// was written: the record and the reason alone.
[[nodiscard]] std::string block_unread(const ListBlock& block, RecordRead read, const std::string& path,
                                       const std::string& why);
