// Maps where the tools make none, Windows and DOS: on Windows whether a view
// of a file shared by other processes keeps their bytes beside a store,
// whatever the volume, is not shown here, and real-mode DOS has no pages to
// map a file through; so every palette is written by a write of its own.
#include "platform/file_map.h"

bool maps_keep_other_writes(RecordFile /*file*/)
{
    return false;
}

bool reads_whole_through_map(RecordFile /*file*/)
{
    return false;
}

bool map_file(RecordFile /*file*/, FileInt /*offset*/, std::size_t /*size*/, MapUse /*use*/, FileMap& map,
              std::string& error)
{
    map = FileMap{};
    error = "files are not mapped on this system";
    return false;
}

void ready_for_stores(FileMap& /*map*/, FileInt /*from*/, FileInt /*to*/) {}

void let_go_before(FileMap& /*map*/, FileInt /*end*/) {}

bool map_reached_file(const FileMap& /*map*/)
{
    return true;
}

bool unmap_file(RecordFile /*file*/, FileMap& map)
{
    map = FileMap{};
    return true;
}

FileInt map_window_size()
{
    constexpr FileInt unused = FileInt{64} << 20;  // no window is ever mapped
    return unused;
}

void read_ahead(RecordFile /*file*/, FileInt /*offset*/, std::size_t /*size*/) {}
