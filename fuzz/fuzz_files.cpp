#include "fuzz_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string scratch_path;

// The fuzzer ends by exit() once its time is up: what it made goes with it.
void remove_scratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch_path, ignored);
}

}  // namespace

const std::string& scratch_directory()
{
    static const std::string directory = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        scratch_path = std::string(base) + "/quorvel-fuzz-" + std::to_string(getpid());
        mkdir(scratch_path.c_str(), 0700);
        (void)std::atexit(remove_scratch);
        return scratch_path + "/";
    }();
    return directory;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    close(fd);
}

void empty_folder(const std::string& path)
{
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        return;  // not made yet
    }
    // One thread: readdir_r, its replacement, is deprecated.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            (void)unlinkat(dirfd(folder), entry->d_name, 0);
        }
    }
    closedir(folder);
}

std::string read_bytes(const std::string& path)
{
    // In one read: a byte at a time through a stream buffer weighed on every run.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::abort();
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    close(fd);
    return bytes;
}

void silence_stdout()
{
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
}
