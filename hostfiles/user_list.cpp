#include "hostfiles/user_list.h"

#include "platform/message.h"

#include <cstring>

namespace {

// One byte no list reaches: a lock there blocks none of the host's own reads
// and writes, yet every run of the tools asks for it. Where offsets are of
// 32 bits, the last one, which a list below 2 GiB never holds.
constexpr FileInt run_lock_offset = sizeof(FileInt) == 8 ? most_file_int / 2 + 1 : most_file_int;

// The highest record number whose offset a file position holds.
constexpr FileInt highest_record =
    (most_file_int - static_cast<FileInt>(record_size)) / static_cast<FileInt>(record_size);

}  // namespace

FileInt record_offset(FileInt number)
{
    return number * static_cast<FileInt>(record_size);
}

std::string user_list_path(const std::string& directory)
{
    return directory + "USER.LST";
}

FileInt last_record_number(FileInt length)
{
    return length / static_cast<FileInt>(record_size) - 1;
}

PaletteBlock palette_of(const UserRecord& record)
{
    PaletteBlock palette;
    std::memcpy(&palette, record.bytes + palette_offset, sizeof palette);
    return palette;
}

// Compares raw bytes, so two palettes are equal only when every stored byte matches.
bool same_palette(const PaletteBlock& a, const PaletteBlock& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

RecordRead read_record(RecordFile file, FileInt number, UserRecord& record, std::string& error)
{
    if (number < 0 || number > highest_record) {
        return RecordRead::past_end;  // checked before the offset is formed
    }
    std::size_t done = 0;
    while (done < record_size) {
        const FileInt n = read_at(file, record_offset(number) + static_cast<FileInt>(done), record.bytes + done,
                                  record_size - done, error);
        if (n < 0) {
            return RecordRead::failed;
        }
        if (n == 0) {
            return RecordRead::past_end;
        }
        done += static_cast<std::size_t>(n);
    }
    return RecordRead::whole;
}

bool write_palette(RecordFile file, FileInt number, const PaletteBlock& palette, std::string& error)
{
    // Only the palette: a whole record written back would undo what another
    // node wrote to its other fields since it was read.
    return write_all_at(file, record_offset(number) + static_cast<FileInt>(palette_offset),
                        reinterpret_cast<const unsigned char*>(&palette), sizeof palette, error);
}

FileInt list_length(RecordFile file, const std::string& path, std::string& error)
{
    std::string why;
    const FileInt length = file_size(file, why);
    if (length < 0) {
        word(error, "Cannot find the length of the user list %s: %s.", path, why);
    }
    return length;
}

namespace {

ListLock lock_byte_of_list(RecordFile file, const std::string& path, std::string& error)
{
    std::string why;
    switch (lock_byte(file, run_lock_offset, why)) {
    case FileLock::taken:
        return ListLock::taken;
    case FileLock::held_elsewhere:
        word(error, "Another run is rewriting the user list %s; try again once it has ended.", path);
        return ListLock::held_by_another_run;
    case FileLock::failed:
        break;
    }
    word(error, "Cannot lock the user list %s against other runs: %s.", path, why);
    return ListLock::failed;
}

std::string unchecked(const std::string& path, std::string_view state, const std::string& why)
{
    return worded("Cannot check that %s is still the user list that was %s: %s.", path, state, why);
}

std::string not_reopened(const std::string& path, const std::string& why)
{
    return worded("Cannot open the user list %s again after it was replaced: %s.", path, why);
}

}  // namespace

ListLock lock_user_list(FileOwner& file, const std::string& path, std::string& error)
{
    // A list saved by copy and rename between our open and our lock is
    // another file: the lock on the old one would keep no other run out.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ListLock lock = lock_byte_of_list(file, path, error);
        if (lock != ListLock::taken) {
            return lock;
        }
        std::string why;
        switch (path_names(file, path, why)) {
        case PathNames::this_file:
            return ListLock::taken;
        case PathNames::failed:
            error = unchecked(path, "opened", why);
            return ListLock::failed;
        case PathNames::another_file:
            break;
        }
        file.reset(RecordFile{});  // nothing was written to it
        if (attempt == 0 && !open_record_file(path, FileAccess::read_write, file, why)) {
            error = not_reopened(path, why);
            return ListLock::failed;
        }
    }
    word(error, "The user list %s was replaced twice while it was being opened; try again.", path);
    return ListLock::failed;
}

bool still_the_list(RecordFile file, const std::string& path, ListWork work, std::string& error)
{
    std::string why;
    const PathNames names = path_names(file, path, why);
    if (names == PathNames::this_file) {
        return true;
    }
    error = names == PathNames::failed ? unchecked(path, done_word(work), why)
                                       : worded("The user list %s was replaced by another file during the run, so the "
                                                "list now at %s was not %s; the file it replaced was.",
                                                path, path, done_word(work));
    return false;
}

bool store_user_list(FileOwner& file, const std::string& path, std::string& error)
{
    // A write error may surface only when the data reaches the disk.
    const RecordFile written = file.release();
    std::string why;
    const bool synced = sync_file(written, why);
    std::string close_why;
    const bool closed = close_file(written, close_why);
    if (!synced || !closed) {
        word(error, "Cannot store the user list %s: %s.", path, (synced ? close_why : why));
        return false;
    }
    return true;
}

bool palettes_within_size_limit(const std::string& path, FileInt last, std::string& error)
{
    const FileInt limit = file_size_limit();
    if (limit < 0 || last < 1) {
        return true;
    }
    const auto end =
        static_cast<FileInt>(static_cast<std::uint64_t>(last) * record_size + palette_offset + sizeof(PaletteBlock));
    if (end <= limit) {
        return true;
    }
    word(error,
         "The user list %s is longer than this process may write files (its file-size limit, ulimit -f, is %s bytes): "
         "the palettes past that could not be written.",
         path, limit);
    return false;
}
