// Maps on DOS: none. Real mode has no pages to map a file through, so every
// palette is written by a write of its own.
#include "platform/file_map.h"

bool maps_keep_other_writes(RecordFile /*file*/)
{
    return false;
}

bool map_file(RecordFile /*file*/, std::int64_t /*offset*/, std::size_t /*size*/, MapUse /*use*/, FileMap& map,
              std::string& error)
{
    map = FileMap{};
    error = "DOS maps no files";
    return false;
}

void ready_for_stores(FileMap& /*map*/, std::int64_t /*from*/, std::int64_t /*to*/) {}

void let_go_before(FileMap& /*map*/, std::int64_t /*end*/) {}

bool map_reached_file(const FileMap& /*map*/)
{
    return true;
}

bool unmap_file(RecordFile /*file*/, FileMap& map)
{
    map = FileMap{};
    return true;
}

std::int64_t map_window_size()
{
    return std::int64_t{64} << 10;
}

void read_ahead(RecordFile /*file*/, std::int64_t /*offset*/, std::size_t /*size*/) {}
