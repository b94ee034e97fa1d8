/*
 * Builds on the platform's calls what needs no system call of its own: writes carried to their
 * end, a walk through a block of NUL-ended names, and an owner's close of its file.
 */
#include "platform/record_file.h"

#include <cstring>

bool write_all_at(RecordFile file, FileInt offset, const unsigned char* bytes, std::size_t size, std::string& error)
{
    std::size_t done = 0;
    // A size of 0 succeeds without calling write_at, which on DOS refuses an empty write.
    while (done < size) {
        const FileInt n = write_at(file, offset + static_cast<FileInt>(done), bytes + done, size - done, error);
        if (n < 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const char* first_name(const FolderNames& names)
{
    return names.bytes.empty() ? nullptr : names.bytes.data();
}

const char* next_name(const FolderNames& names, const char* name)
{
    const char* next = name + std::strlen(name) + 1;
    return next < names.bytes.data() + names.bytes.size() ? next : nullptr;
}

void add_folder_name(FolderNames& names, const char* name)
{
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        // The ending NUL goes in too, as next_name steps by it.
        names.bytes.append(name, std::strlen(name) + 1);
        ++names.count;
    }
}

void FileOwner::reset(RecordFile file) noexcept
{
    // Handle 0 counts as an open file; only a negative one means none.
    if (file_.handle >= 0) {
        std::string ignored;
        (void)close_file(file_, ignored);  // see the class: nothing is lost here
    }
    file_ = file;
}
