// Record files on POSIX: pread and pwrite on a descriptor, and an
// open-file-description lock.
#include "platform/record_file.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int descriptor(RecordFile file)
{
    return static_cast<int>(file.handle);
}

// The reason in the system's words, taken at once, before another call can
// change errno.
template <typename T> T failed(std::string& error, T result)
{
    error = std::strerror(errno);
    return result;
}

}  // namespace

bool open_record_file(const std::string& path, FileAccess access, FileOwner& file, std::string& error)
{
    // Without O_CREAT or O_TRUNC: the list must already be there, as it is.
    // O_NONBLOCK, so that a FIFO's open cannot wait for a writer.
    const int flags = (access == FileAccess::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = open(path.c_str(), flags);
    file.reset(RecordFile{fd});
    if (fd < 0 && errno == EISDIR) {
        error = "it is a directory";  // in the same words as when it opens for reading
        return false;
    }
    if (fd < 0) {
        return failed(error, false);
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a regular file";
        file.reset(RecordFile{});
        // cppcheck-suppress resourceLeak ; the owner closed it
        return false;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // cppcheck-suppress resourceLeak ; file owns it
    return true;
}

FileCreate create_record_file(const std::string& path, FileOwner& file, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    file.reset(RecordFile{fd});
    if (fd >= 0) {
        // cppcheck-suppress resourceLeak ; file owns it
        return FileCreate::made;
    }
    return failed(error, errno == EEXIST ? FileCreate::name_taken : FileCreate::failed);
}

std::int64_t read_at(RecordFile file, std::int64_t offset, unsigned char* bytes, std::size_t size, std::string& error)
{
    for (;;) {
        const ssize_t n = pread(descriptor(file), bytes, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return failed(error, std::int64_t{-1});
        }
    }
}

std::int64_t write_at(RecordFile file, std::int64_t offset, const unsigned char* bytes, std::size_t size,
                      std::string& error)
{
    for (;;) {
        const ssize_t n = pwrite(descriptor(file), bytes, size, static_cast<off_t>(offset));
        if (n > 0) {
            return n;
        }
        if (n == 0) {
            errno = EIO;  // a write that moves nothing would never end
        } else if (errno == EINTR) {
            continue;
        }
        return failed(error, std::int64_t{-1});
    }
}

std::int64_t file_size(RecordFile file, std::string& error)
{
    const off_t end = lseek(descriptor(file), 0, SEEK_END);
    return end >= 0 ? end : failed(error, std::int64_t{-1});
}

FileLock lock_byte(RecordFile file, std::int64_t offset, std::string& error)
{
    // An open file description's lock, unlike a process's, is not dropped
    // when some other descriptor of the same file is closed.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    if (fcntl(descriptor(file), F_OFD_SETLK, &lock) == 0) {
        return FileLock::taken;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return FileLock::held_elsewhere;
    }
    return failed(error, FileLock::failed);
}

PathNames path_names(RecordFile file, const std::string& path, std::string& error)
{
    struct stat held = {};
    struct stat named = {};
    if (fstat(descriptor(file), &held) != 0) {
        return failed(error, PathNames::failed);
    }
    if (stat(path.c_str(), &named) != 0) {
        return errno == ENOENT ? PathNames::another_file : failed(error, PathNames::failed);
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? PathNames::this_file : PathNames::another_file;
}

bool sync_file(RecordFile file, std::string& error)
{
    return fsync(descriptor(file)) == 0 || failed(error, false);
}

void start_writeback(RecordFile file, FileInt offset, FileInt length)
{
    (void)sync_file_range(descriptor(file), offset, length, SYNC_FILE_RANGE_WRITE);
}

bool close_file(RecordFile file, std::string& error)
{
    return close(descriptor(file)) == 0 || failed(error, false);
}

FolderMade make_folder(const std::string& path, FolderFor open_to, std::string& error)
{
    const mode_t folder_mode = open_to == FolderFor::owner_alone ? 0700 : 0777;
    if (mkdir(path.c_str(), folder_mode) == 0) {
        return FolderMade::made;
    }
    struct stat status = {};
    if (errno == EEXIST && stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return FolderMade::existed;
        }
        error = "it exists and is not a folder";
        return FolderMade::failed;
    }
    return failed(error, FolderMade::failed);
}

FolderRead folder_names(const std::string& path, FolderNames& names, std::string& error)
{
    names = FolderNames{};
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        return errno == ENOENT ? FolderRead::missing : failed(error, FolderRead::failed);
    }
    errno = 0;
    // One thread, one folder at a time: readdir_r, its replacement, is deprecated.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = readdir(folder)) {
        add_folder_name(names, entry->d_name);
    }
    const int saved = errno;
    (void)closedir(folder);
    errno = saved;
    return saved == 0 ? FolderRead::read : failed(error, FolderRead::failed);
}

namespace {

// How link() says a file system has no hard links at all (FAT, exFAT, SMB
// without Unix extensions, some FUSE file systems); ENOTSUP is EOPNOTSUPP.
bool no_hard_links(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK;
}

Rename rename_where_no_links(const std::string& from, const std::string& to, std::string& error)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Rename::done;
    }
    if (errno == EEXIST) {
        return Rename::name_taken;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return failed(error, Rename::failed);
    }
    // No rename that refuses to replace either: checked first, which holds
    // because only a tool that holds the list's lock names its undo files.
    struct stat named = {};
    if (lstat(to.c_str(), &named) == 0) {
        return Rename::name_taken;
    }
    if (errno != ENOENT) {
        return failed(error, Rename::failed);
    }
    return rename(from.c_str(), to.c_str()) == 0 ? Rename::done : failed(error, Rename::failed);
}

}  // namespace

Rename rename_without_replacing(const std::string& from, const std::string& to, std::string& error)
{
    // A second name, then the first removed: link() never replaces a file.
    if (link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) {
            return Rename::name_taken;
        }
        return no_hard_links(errno) ? rename_where_no_links(from, to, error) : failed(error, Rename::failed);
    }
    if (unlink(from.c_str()) != 0) {
        return failed(error, Rename::failed);
    }
    return Rename::done;
}

bool sync_folder(const std::string& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failed(error, false);
    }
    const bool synced = fsync(fd) == 0 || failed(error, false);
    (void)close(fd);
    return synced;
}

std::int64_t file_size_limit()
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT64_MAX)) {
        return -1;
    }
    return static_cast<std::int64_t>(limit.rlim_cur);
}

std::int64_t free_bytes(const std::string& path)
{
    struct statvfs room = {};
    // A file system that counts no blocks at all tells nothing of its room.
    if (statvfs(path.c_str(), &room) != 0 || room.f_blocks == 0 ||
        room.f_bavail > static_cast<fsblkcnt_t>(INT64_MAX) / room.f_frsize) {
        return -1;
    }
    return static_cast<std::int64_t>(room.f_bavail * room.f_frsize);
}

bool may_write_in(const std::string& path, std::string& error)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || failed(error, false);
}

bool remove_file(const std::string& path, std::string& error)
{
    return unlink(path.c_str()) == 0 || failed(error, false);
}

std::optional<FileIdentity> file_identity(RecordFile file, std::string& error)
{
    struct stat status = {};
    if (fstat(descriptor(file), &status) != 0) {
        return failed(error, std::optional<FileIdentity>());
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::string resolved_path(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string text = resolved;
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return text;
}

std::string absolute_path(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) {
        return path;
    }
    std::string text = join_path(here, path);
    std::free(here);  // NOLINT(cppcoreguidelines-no-malloc): getcwd's own allocation
    return text;
}

Trust trust_of(const std::string& path, RecordFile list, std::string& error)
{
    // "link/" would be the folder the link leads to: its last step is looked at as it is.
    std::string last_step = path;
    while (last_step.size() > 1 && last_step.back() == '/') {
        last_step.pop_back();
    }
    struct stat status = {};
    struct stat board = {};
    if (lstat(last_step.c_str(), &status) != 0) {
        return errno == ENOENT ? Trust::missing : failed(error, Trust::failed);
    }
    if (fstat(descriptor(list), &board) != 0) {
        return failed(error, Trust::failed);
    }
    if (S_ISLNK(status.st_mode)) {
        return Trust::link;
    }
    // Only who could write the list itself may have written an undo file of
    // it: this user, the list's owner, and the list's group where the list
    // lets its group write (a door's own user beside the board's). Where it
    // does not, any member of that group could have planted the file.
    const bool group_writes_list = (board.st_mode & S_IWGRP) != 0;
    const bool list_group = status.st_gid == board.st_gid;
    if (status.st_uid != geteuid() && status.st_uid != board.st_uid) {
        if (!list_group) {
            return Trust::stranger;
        }
        if (!group_writes_list) {
            return Trust::group_reader;
        }
    }
    if ((status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && !list_group)) {
        return Trust::open_to_all;
    }
    if ((status.st_mode & S_IWGRP) != 0 && !group_writes_list) {
        return Trust::group_may_write;
    }
    return Trust::own;
}

namespace {

bool give_descriptor_as_list(int fd, RecordFile list, std::string& error)
{
    struct stat board = {};
    struct stat status = {};
    if (fstat(descriptor(list), &board) != 0 || fstat(fd, &status) != 0) {
        return failed(error, false);
    }
    // Root's run for a board another user owns makes that user's files.
    bool given = true;
    if (geteuid() == 0 && board.st_uid != 0) {
        given = fchown(fd, board.st_uid, board.st_gid) == 0;
    } else if (status.st_gid != board.st_gid) {
        // Where this user is in the list's group; where not, it keeps this user's.
        given = fchown(fd, static_cast<uid_t>(-1), board.st_gid) == 0 || errno == EPERM;
    }
    const mode_t group_read = (board.st_mode & S_IRGRP) != 0 ? S_IRGRP : 0;
    const mode_t group_write = (board.st_mode & S_IWGRP) != 0 ? S_IWGRP : 0;
    const bool folder = S_ISDIR(status.st_mode);
    const mode_t mode = folder ? S_IRWXU | group_read | group_write | ((group_read | group_write) != 0 ? S_IXGRP : 0)
                               : S_IRUSR | S_IWUSR | group_read | group_write;
    given = given && fchmod(fd, mode) == 0;
    return given || failed(error, false);
}

}  // namespace

bool give_as_list(const std::string& path, RecordFile list, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failed(error, false);
    }
    const bool given = give_descriptor_as_list(fd, list, error);
    (void)close(fd);
    return given;
}

bool give_file_as_list(RecordFile file, RecordFile list, std::string& error)
{
    return give_descriptor_as_list(descriptor(file), list, error);
}
