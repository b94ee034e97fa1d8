// Maps on Windows: not used. Whether a view of a file shared by other
// processes keeps their bytes beside a store, whatever the volume, is not
// shown here, so every palette is written by one WriteFile of its own.
#include "platform/file_map.h"

WriteWay best_write_way(RecordFile /*file*/)
{
    return WriteWay::palette_writes;
}

bool map_file(RecordFile /*file*/, std::int64_t /*offset*/, std::size_t /*size*/, FileMap& map, std::string& error)
{
    map = FileMap{};
    error = "shared maps are not used on Windows";
    return false;
}

bool unmap_file(RecordFile /*file*/, FileMap& map)
{
    map = FileMap{};
    return true;
}

void read_ahead(RecordFile /*file*/, std::int64_t /*offset*/, std::size_t /*size*/) {}

void read_ahead_only_as_hinted(RecordFile /*file*/) {}
