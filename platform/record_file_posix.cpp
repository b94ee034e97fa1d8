// Record files on POSIX: pread and pwrite on a descriptor.
#include "platform/record_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int descriptor(RecordFile file)
{
    return static_cast<int>(file.handle);
}

}  // namespace

bool open_record_file(const std::string& path, FileAccess access, RecordFile& file)
{
    // Without O_CREAT or O_TRUNC: the list must already be there, as it is.
    const int fd = open(path.c_str(), (access == FileAccess::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    file.handle = fd;
    return fd >= 0;
}

std::int64_t read_at(RecordFile file, std::int64_t offset, unsigned char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t n = pread(descriptor(file), bytes, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

std::int64_t write_at(RecordFile file, std::int64_t offset, const unsigned char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t n = pwrite(descriptor(file), bytes, size, static_cast<off_t>(offset));
        if (n > 0 || (n < 0 && errno != EINTR)) {
            return n;
        }
        if (n == 0) {
            errno = EIO;  // a write that moves nothing would never end
            return -1;
        }
    }
}

std::int64_t file_size(RecordFile file)
{
    return lseek(descriptor(file), 0, SEEK_END);
}

bool sync_file(RecordFile file)
{
    return fsync(descriptor(file)) == 0;
}

bool close_file(RecordFile file)
{
    return close(descriptor(file)) == 0;
}

bool is_path_separator(char c)
{
    return c == '/';
}

std::string file_error()
{
    return std::strerror(errno);
}
