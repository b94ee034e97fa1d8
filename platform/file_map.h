// Implemented by file_map_posix.cpp and file_map_windows.cpp: a stretch of an
// open record file mapped for reading and writing, shared with every other
// open of it, for the palette pass's stores. Each implementation must never
// let a store make the file longer, nor let one past the file's end (another
// process cut it meanwhile) end the process: such a store goes nowhere, and
// unmap_file tells.
#pragma once

#include "platform/record_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class WriteWay {
    palette_writes,  ///< one write for each palette
    shared_map,      ///< stores through a shared map of the block
    shared_memory,   ///< reads and stores through a shared map of the block
};

/// How palettes are best written to the open file: through a shared map
/// where it lies on a local file system whose pages every open of the file
/// shares, so that a store keeps what other writers put beside it (on Linux
/// by statfs type: ext2/3/4, xfs, btrfs, tmpfs, f2fs); one write each
/// everywhere else (NFS, SMB, FUSE and the rest, and Windows). Where the
/// pages are the file, in memory alone (tmpfs), a store needs no notice to
/// the file system, and the block is read through the map as well: there a
/// read of it first would cost more than the stores.
[[nodiscard]] WriteWay best_write_way(RecordFile file);

/// size bytes of an open file from offset, mapped; bytes is null when none is.
struct FileMap {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    void* base = nullptr;    ///< where the map starts, at a page boundary at or before bytes
    std::int64_t start = 0;  ///< the file offset base maps
    std::size_t mapped = 0;
};

/// Maps size bytes of the file, which is open for writing, from offset,
/// hinting that they are read in order; false, with the reason, when it
/// cannot be mapped (the pass then writes each palette instead).
[[nodiscard]] bool map_file(RecordFile file, std::int64_t offset, std::size_t size, FileMap& map, std::string& error);

/// Starts writing back what was stored, without waiting for it, and unmaps;
/// false when a store came past the file's end: then no store made since
/// may have reached the file, and what of them it still holds must be
/// written again another way.
[[nodiscard]] bool unmap_file(RecordFile file, FileMap& map);

/// Hints that size bytes of the file from offset are read next.
void read_ahead(RecordFile file, std::int64_t offset, std::size_t size);

/// From now on the file is read ahead only where read_ahead says, on the
/// file systems where the system's own guesses cost the map's stores: on
/// Linux 6.16 and later they cache an ext4 file in large folios, and each
/// first store through a map to a page of one walks the whole folio.
void read_ahead_only_as_hinted(RecordFile file);
