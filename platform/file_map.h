// Implemented by file_map_posix.cpp, and by file_map_none.cpp where the
// tools map nothing (Windows, DOS): a stretch of an open record file mapped
// for reading and writing, shared with every other open of it, for the
// palette pass's stores. Each implementation must never
// let a store make the file longer, nor let one past the file's end (another
// process cut it meanwhile) end the process: such a store goes nowhere, and
// unmap_file tells.
#pragma once

#include "platform/file_int.h"
#include "platform/record_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Whether the platform maps files at all: where it does not (Windows, DOS)
/// the passes' map ways are left out of the programs.
#if defined(_WIN32) || defined(QUORVEL_DOS)
inline constexpr bool maps_files = false;
#else
inline constexpr bool maps_files = true;
#endif

/// Whether palettes may be stored through a shared map of the open file:
/// where it lies on a local file system whose pages every open of the file
/// shares, so that a store keeps what other writers put beside it (on Linux
/// by statfs type: ext2/3/4, xfs, btrfs, tmpfs, f2fs). False everywhere else
/// (NFS, SMB, FUSE and the rest, and Windows): there each palette is
/// written on its own.
[[nodiscard]] bool maps_keep_other_writes(RecordFile file);

/// Whether a pass may read the whole open file through one map and store
/// through the same map after: where its pages are in memory alone, so that
/// reading through a map copies nothing and a page read in takes a store
/// without a second fault, and the address space holds any file (64-bit).
[[nodiscard]] bool reads_whole_through_map(RecordFile file);

/// How a map is used: read in order, or stored to nearly everywhere.
enum class MapUse { read_in_order, store_throughout };

/// A stretch of an open file, mapped; base is null when none is.
struct FileMap {
    void* base = nullptr;  ///< where the map starts, at a page boundary
    FileInt start = 0;     ///< the file offset base maps
    std::size_t mapped = 0;
    MapUse use = MapUse::read_in_order;
    FileInt let_go = 0;             ///< the file offset up to which its pages were let go
    bool ready_by_reading = false;  ///< whether pages read in may be stored to without a fault
};

/// Maps size bytes of the file, which is open for writing, from offset (or
/// from the page boundary before it), hinting that they are read in order; false, with the reason, when it
/// cannot be mapped (the pass then writes each palette instead).
[[nodiscard]] bool map_file(RecordFile file, FileInt offset, std::size_t size, MapUse use, FileMap& map,
                            std::string& error);

/// Readies the map's bytes from file offset from to to for the stores: for
/// store_throughout, faults their pages in for writing at once where the
/// system can, so that no store faults on its own.
void ready_for_stores(FileMap& map, FileInt from, FileInt to);

/// Lets go of the map's pages that lie wholly before file offset end, once
/// their stores are made, so that the process holds only the pages it works
/// on; what was stored stays in the file's cache.
void let_go_before(FileMap& map, FileInt end);

/// False once a read or store through the map came past the file's end
/// (another process cut it): no store made since may have reached the file.
[[nodiscard]] bool map_reached_file(const FileMap& map);

/// Unmaps, and starts writing back what was stored without waiting for it,
/// rather than all at the final sync; false as map_reached_file is.
[[nodiscard]] bool unmap_file(RecordFile file, FileMap& map);

/// The size, and the alignment, of the windows of a file that a pass maps:
/// at least as large as the largest folio the page cache may keep the file
/// in, so that no store makes the file system walk a folio page by page.
[[nodiscard]] FileInt map_window_size();

/// Hints that size bytes of the file from offset are read next.
void read_ahead(RecordFile file, FileInt offset, std::size_t size);
