// Record files on Windows: CreateFileA on the path's own bytes, shared for
// reading and writing as a DOS share would, and ReadFile and WriteFile at
// OVERLAPPED offsets.
#include "platform/record_file.h"

#include <windows.h>

namespace {

std::string last_error;

HANDLE handle_of(RecordFile file)
{
    return reinterpret_cast<HANDLE>(file.handle);
}

void note_error(DWORD code)
{
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    last_error.assign(text, length);
    // The system's sentence ends in ".\r\n"; the messages add their own stop.
    while (!last_error.empty() && (last_error.back() == '\n' || last_error.back() == '\r' || last_error.back() == ' ' ||
                                   last_error.back() == '.')) {
        last_error.pop_back();
    }
    if (last_error.empty()) {
        last_error = "Windows error " + std::to_string(code);
    }
}

OVERLAPPED at(std::int64_t offset)
{
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    return position;
}

}  // namespace

bool open_record_file(const std::string& path, FileAccess access, RecordFile& file)
{
    // The ANSI calls take paths shorter than MAX_PATH; a longer one would be
    // cut to another file's name.
    if (path.size() >= MAX_PATH) {
        last_error = "the path is longer than the " + std::to_string(MAX_PATH - 1) + " characters Windows takes here";
        return false;
    }
    const DWORD rights = GENERIC_READ | (access == FileAccess::read_write ? GENERIC_WRITE : 0);
    const HANDLE handle = CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        note_error(GetLastError());
        return false;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

std::int64_t read_at(RecordFile file, std::int64_t offset, unsigned char* bytes, std::size_t size)
{
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (ReadFile(handle_of(file), bytes, static_cast<DWORD>(size), &got, &position) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        note_error(error);
        return -1;
    }
    return got;
}

std::int64_t write_at(RecordFile file, std::int64_t offset, const unsigned char* bytes, std::size_t size)
{
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    if (WriteFile(handle_of(file), bytes, static_cast<DWORD>(size), &written, &position) == 0) {
        note_error(GetLastError());
        return -1;
    }
    if (written == 0) {
        last_error = "nothing could be written";
        return -1;
    }
    return written;
}

std::int64_t file_size(RecordFile file)
{
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(handle_of(file), &size) == 0) {
        note_error(GetLastError());
        return -1;
    }
    return size.QuadPart;
}

bool sync_file(RecordFile file)
{
    if (FlushFileBuffers(handle_of(file)) == 0) {
        note_error(GetLastError());
        return false;
    }
    return true;
}

bool close_file(RecordFile file)
{
    if (CloseHandle(handle_of(file)) == 0) {
        note_error(GetLastError());
        return false;
    }
    return true;
}

bool is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

std::string file_error()
{
    return last_error;
}
