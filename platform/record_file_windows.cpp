// Record files on Windows: CreateFileA on the path's own bytes, shared for
// reading and writing as a DOS share would, ReadFile and WriteFile at
// OVERLAPPED offsets, and LockFileEx for the one-run-at-a-time lock.
#include "platform/record_file.h"

#include "platform/message.h"

#include <cstdint>

#include <windows.h>

namespace {

// Undoes the cast that open_record_file and create_record_file make when they store the handle as
// a std::intptr_t; the value passes through unchanged both ways.
HANDLE handle_of(RecordFile file)
{
    return reinterpret_cast<HANDLE>(file.handle);
}

// The reason in the system's words, taken at once, before another call can
// change the thread's last error.
void note_error(DWORD code, std::string& error)
{
    char text[512];
    // Some system messages hold placeholders such as %1. No arguments are passed here to fill
    // them, so FORMAT_MESSAGE_IGNORE_INSERTS keeps them as plain text. On failure the length is 0,
    // and the assign below then reads nothing from the unset buffer.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    error.assign(text, length);
    // The system's sentence ends in ".\r\n"; the messages add their own stop.
    while (!error.empty() &&
           (error.back() == '\n' || error.back() == '\r' || error.back() == ' ' || error.back() == '.')) {
        error.pop_back();
    }
    // Reached when the system has no text for the code, or when trimming left nothing. The number
    // is given instead, so error is never empty after this call.
    if (error.empty()) {
        error = "Windows error " + std::to_string(code);
    }
}

// Splits a 64-bit offset into the two 32-bit halves that OVERLAPPED takes: 0x100000005 becomes
// Offset 5 and OffsetHigh 1. The remaining fields stay zero, so no event is attached.
OVERLAPPED at(std::int64_t offset)
{
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    return position;
}

}  // namespace

bool open_record_file(const std::string& path, FileAccess access, FileOwner& file, std::string& error)
{
    // The ANSI calls take paths shorter than MAX_PATH; a longer one would be
    // cut to another file's name.
    if (path.size() >= MAX_PATH) {
        error = worded("the path is longer than the %s characters Windows takes here", MAX_PATH - 1);
        return false;
    }
    const DWORD rights = GENERIC_READ | (access == FileAccess::read_write ? GENERIC_WRITE : 0);
    const HANDLE handle = CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // Windows refuses a folder as access denied: said as on Linux instead.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = "it is a directory";
        } else {
            note_error(code, error);
        }
        return false;
    }
    // A pipe or a device reads as a file would, but holds no records.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = "it is not a regular file";
        CloseHandle(handle);
        return false;
    }
    file.reset(RecordFile{reinterpret_cast<std::intptr_t>(handle)});
    return true;
}

FileCreate create_record_file(const std::string& path, FileOwner& file, std::string& error)
{
    // CREATE_NEW makes the existence test and the creation a single step, so two runs cannot both
    // make the same name. Share mode 0 keeps every other open out until this handle is closed.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        note_error(code, error);
        // error is filled for name_taken as well, so the result, not the text, tells the two cases
        // apart.
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? FileCreate::name_taken : FileCreate::failed;
    }
    file.reset(RecordFile{reinterpret_cast<std::intptr_t>(handle)});
    return FileCreate::made;
}

std::int64_t read_at(RecordFile file, std::int64_t offset, unsigned char* bytes, std::size_t size, std::string& error)
{
    // The offset in the structure decides where the read starts, whatever the handle's file
    // pointer says. The handles opened above lack FILE_FLAG_OVERLAPPED, so the call finishes
    // before it returns and a local structure is enough.
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (ReadFile(handle_of(file), bytes, static_cast<DWORD>(size), &got, &position) == 0) {
        const DWORD code = GetLastError();
        // A read that starts at or past the end fails with this code when an OVERLAPPED is given.
        // It becomes 0, the count that pread gives at the end of a file, so -1 is left for real
        // errors.
        if (code == ERROR_HANDLE_EOF) {
            return 0;
        }
        note_error(code, error);
        return -1;
    }
    return got;
}

std::int64_t write_at(RecordFile file, std::int64_t offset, const unsigned char* bytes, std::size_t size,
                      std::string& error)
{
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    if (WriteFile(handle_of(file), bytes, static_cast<DWORD>(size), &written, &position) == 0) {
        note_error(GetLastError(), error);
        return -1;
    }
    // Counted as a failure, so that a caller looping until all its bytes are out cannot loop
    // forever. A positive count may still be less than size.
    if (written == 0) {
        error = "nothing could be written";
        return -1;
    }
    return written;
}

std::int64_t file_size(RecordFile file, std::string& error)
{
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(handle_of(file), &size) == 0) {
        note_error(GetLastError(), error);
        return -1;
    }
    return size.QuadPart;
}

FileLock lock_byte(RecordFile file, std::int64_t offset, std::string& error)
{
    // A range past the end blocks none of the host's own reads and writes.
    OVERLAPPED position = at(offset);
    // Locks the single byte at offset and returns at once instead of waiting for another holder.
    // The lock belongs to this handle, so a second handle is refused even within the same process.
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position) != 0) {
        return FileLock::taken;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
        return FileLock::held_elsewhere;
    }
    note_error(code, error);
    return FileLock::failed;
}

PathNames path_names(RecordFile file, const std::string& path, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION held = {};
    if (GetFileInformationByHandle(handle_of(file), &held) == 0) {
        note_error(GetLastError(), error);
        return PathNames::failed;
    }
    // Opened for no access at all: it asks only which file the name leads to.
    const HANDLE named = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return PathNames::another_file;
        }
        note_error(code, error);
        return PathNames::failed;
    }
    BY_HANDLE_FILE_INFORMATION now = {};
    const BOOL got = GetFileInformationByHandle(named, &now);
    // Taken before CloseHandle can change it; it means something only when got is 0.
    const DWORD code = GetLastError();
    CloseHandle(named);
    if (got == 0) {
        note_error(code, error);
        return PathNames::failed;
    }
    // A file index is unique only within its volume, so the serial number has to match too. The
    // held file is still open, so its index cannot have passed to a new file meanwhile.
    return held.dwVolumeSerialNumber == now.dwVolumeSerialNumber && held.nFileIndexHigh == now.nFileIndexHigh &&
                   held.nFileIndexLow == now.nFileIndexLow
               ? PathNames::this_file
               : PathNames::another_file;
}

bool sync_file(RecordFile file, std::string& error)
{
    if (FlushFileBuffers(handle_of(file)) == 0) {
        note_error(GetLastError(), error);
        return false;
    }
    return true;
}

void start_writeback(RecordFile /*file*/, FileInt /*offset*/, FileInt /*length*/) {}

bool close_file(RecordFile file, std::string& error)
{
    if (CloseHandle(handle_of(file)) == 0) {
        note_error(GetLastError(), error);
        return false;
    }
    return true;
}

FolderMade make_folder(const std::string& path, FolderFor /*open_to*/, std::string& error)
{
    if (CreateDirectoryA(path.c_str(), nullptr) != 0) {
        return FolderMade::made;
    }
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return FolderMade::existed;
        }
        error = "it exists and is not a folder";
        return FolderMade::failed;
    }
    note_error(code, error);
    return FolderMade::failed;
}

FolderRead folder_names(const std::string& path, FolderNames& names, std::string& error)
{
    names = FolderNames{};
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
            return FolderRead::missing;
        }
        note_error(code, error);
        return FolderRead::failed;
    }
    do {
        add_folder_name(names, found.cFileName);
    } while (FindNextFileA(search, &found) != 0);
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        note_error(code, error);
        return FolderRead::failed;
    }
    return FolderRead::read;
}

Rename rename_without_replacing(const std::string& from, const std::string& to, std::string& error)
{
    // Without MOVEFILE_REPLACE_EXISTING, a file of that name stays.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return Rename::done;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        return Rename::name_taken;
    }
    // A move to another volume ends here too: without MOVEFILE_COPY_ALLOWED, Windows refuses it
    // rather than copying the file.
    note_error(code, error);
    return Rename::failed;
}

bool sync_folder(const std::string& /*path*/, std::string& /*error*/)
{
    return true;  // MOVEFILE_WRITE_THROUGH has flushed the rename already
}

std::int64_t file_size_limit()
{
    return -1;  // Windows sets no limit on the size of a file a process writes
}

std::int64_t free_bytes(const std::string& path)
{
    ULARGE_INTEGER available = {};
    // The figure is what the calling user may still use, which a quota can make smaller than the
    // free space on the disk. -1 means that it is not known.
    if (GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr) == 0 ||
        available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) {
        return -1;
    }
    return static_cast<std::int64_t>(available.QuadPart);
}

bool may_write_in(const std::string& /*path*/, std::string& /*error*/)
{
    return true;
}

bool remove_file(const std::string& path, std::string& error)
{
    if (DeleteFileA(path.c_str()) != 0) {
        return true;
    }
    note_error(GetLastError(), error);
    return false;
}

std::optional<FileIdentity> file_identity(RecordFile file, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(handle_of(file), &information) == 0) {
        note_error(GetLastError(), error);
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow};
}

std::string resolved_path(const std::string& path)
{
    char resolved[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof resolved, resolved, nullptr);
    // On success the length leaves out the terminating null; when the buffer is too small, it is
    // the size needed, null included. So 0 and anything from the buffer's size up mean that
    // resolved holds no usable result, and the path is returned as given. The path is worked out
    // as text: links are not followed and the file need not exist.
    return length == 0 || length >= sizeof resolved ? path : std::string(resolved, length);
}

// A full path resolves no links on Windows: the two are one.
std::string absolute_path(const std::string& path)
{
    return resolved_path(path);
}

// Windows keeps no POSIX owner and modes: a folder or file is refused only
// when it is a link (a symbolic link or a junction).
Trust trust_of(const std::string& path, RecordFile /*list*/, std::string& error)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return Trust::missing;
        }
        note_error(code, error);
        return Trust::failed;
    }
    // GetFileAttributesA describes a link itself, not its target, so the bit shows up here. The
    // stranger and open_to_all answers are never given on Windows.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Trust::link : Trust::own;
}

// Succeeds without touching the path or error, there being no owner or mode to copy from the list.
bool give_as_list(const std::string& /*path*/, RecordFile /*list*/, std::string& /*error*/)
{
    return true;
}

bool give_file_as_list(RecordFile /*file*/, RecordFile /*list*/, std::string& /*error*/)
{
    return true;
}
