/*
 * Finishes short writes by looping over write_at, and closes an owned file before its owner takes
 * another.
 */
#include "platform/record_file.h"

bool write_all_at(RecordFile file, std::int64_t offset, const unsigned char* bytes, std::size_t size,
                  std::string& error)
{
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n =
            write_at(file, offset + static_cast<std::int64_t>(done), bytes + done, size - done, error);
        if (n < 0) {
            return false;
        }
        // If 5 of 20 bytes went out, the next write sends 15 from offset + 5.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void FileOwner::reset(RecordFile file) noexcept
{
    if (file_.handle >= 0) {
        std::string ignored;
        (void)close_file(file_, ignored);  // see the class: nothing is lost here
    }
    file_ = file;
}
