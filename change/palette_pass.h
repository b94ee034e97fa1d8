// The one pass over a user list that both the paint and the restore make:
// records read in large blocks, and each palette that differs from the one
// wanted written right after its block was read, so that a stale read can
// only skip a record, never undo a write: 20 bytes at its own offset, or,
// where the file system keeps what other writers put beside it, read and
// stored through a shared map of a large window of the list. No record the
// file no longer holds is written, so the pass never makes the list longer.
#pragma once

#include "hostfiles/list_block.h"
#include "hostfiles/record_words.h"
#include "hostfiles/user_list.h"
#include "platform/file_int.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// What a pass did, or would do in a dry run.
struct PassCounts {
    FileInt written = 0;  ///< palettes that differed, and were written unless dry
    FileInt matched = 0;  ///< palettes that were as wanted already
};

enum class Wanted { one_for_all, one_each };

/// The palettes a pass gives one block: one for every record, or one each.
struct WantedPalettes {
    const PaletteBlock* palettes = nullptr;
    Wanted kind = Wanted::one_each;
};

/// How a pass writes the palettes that differ.
enum class PassWrite {
    dry_run,       ///< not at all: it only counts them
    each_palette,  ///< one 20-byte write each
    through_map,   ///< reads and stores through a shared map of the list
};

/// The way a pass writes to the open list: as test_setting says in a build
/// made for its tests ("map" or "memory" for the map, "writes"; null or
/// anything else: unset), else through a map where the platform says its
/// file system keeps other writers' bytes beside a store.
[[nodiscard]] PassWrite pass_write_for(RecordFile list, const char* test_setting);

/// Whether both passes read and store through one map of the whole list:
/// where the pass writes through a map and the platform says the list may
/// be read whole through one, or as test_setting says ("memory" always,
/// "map" and "writes" never) in a build made for its tests.
[[nodiscard]] bool whole_list_mapped(RecordFile list, PassWrite write, const char* test_setting);

/// One change of a list, built once by the tool that makes it: what every
/// pass over the list shares.
struct ListChange {
    RecordFile list;
    std::string path;
    ListWork work = ListWork::rewrite;          ///< the words for what became of the list
    PassWrite write = PassWrite::each_palette;  ///< how the write pass writes
    ListBlock block;                            ///< the block the passes read, and the window they store through
    PassCounts counts;                          ///< what the pass under way has done so far
    std::string error;                          ///< why the pass stopped, and what became of the list
};

/// What a pass gives one block, and how; its words for what became of the
/// list name records 1 to last.
struct BlockPass {
    WantedPalettes wanted;
    PassWrite write = PassWrite::each_palette;
    FileInt last = 0;
};

/// Gives each record of the change's block its wanted palette, writing only
/// those that differ, counted in change.counts. False at the first write
/// that fails, or when the file has become shorter than the block (its
/// missing records are not written), with change.error naming the record
/// and saying what became of the list.
[[nodiscard]] bool write_block_palettes(ListChange& change, const BlockPass& pass);

enum class MemoryPass { done, unmapped, failed };

/// Gives records first to first + count - 1 their wanted palettes through
/// the block's window, without reading them into the block first: each
/// palette is read through the map and stored there only where it differs.
/// The window is mapped anew where it does not hold the records, and
/// unmapped once the pass's last record is done. Returns unmapped, having
/// done nothing, where no map can be had or the file no longer holds all
/// the records; the pass then reads the block and writes each palette.
/// Where another process cuts the file under the map, the records the file
/// still holds are read again and written one palette at a time; failed,
/// with change.error, means a write failed as in write_block_palettes. The
/// block's first and count then name the records passed over.
[[nodiscard]] MemoryPass store_through_map(ListChange& change, const BlockPass& pass, FileInt first, FileInt count);

/// The message for the change's block that could not be read whole, when
/// records before it of 1 to last were done.
[[nodiscard]] std::string block_failure(const ListChange& change, RecordRead read, FileInt last,
                                        const std::string& why);
