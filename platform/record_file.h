// Implemented by record_file_posix.cpp and record_file_windows.cpp: files as
// the platform opens them, for the user list, the chain file, saved reports
// and undo files; an existing file opened as it is, and bytes read and
// written at offsets the caller gives. Each implementation must open without
// creating, truncating or waiting, and refuse anything but a regular file;
// write only the bytes it is given, where it is told; never replace a file by
// a rename; and hold the lock on the open file itself, not on the process,
// until it is closed. Each call that fails puts the system's reason in its
// error argument.
#pragma once

#include "platform/file_int.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// An open file: a descriptor on POSIX, a HANDLE on Windows; -1 for none.
struct RecordFile {
    std::intptr_t handle = -1;
};

/// The one owner of an open file, which closes it when it goes if nothing
/// has closed it before: for a file that was only read, or one a failure
/// leaves behind, whose close can lose nothing no message has told. A file
/// written is closed by hand instead, close_file on what release() hands
/// over, and that result checked.
class FileOwner {
public:
    FileOwner() = default;
    explicit FileOwner(RecordFile file) noexcept : file_(file) {}
    FileOwner(FileOwner&& other) noexcept : file_(other.release()) {}
    FileOwner& operator=(FileOwner&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    FileOwner(const FileOwner&) = delete;
    FileOwner& operator=(const FileOwner&) = delete;
    ~FileOwner() { reset(RecordFile{}); }

    /// The file, for the calls that read and write it; still owned here.
    operator RecordFile() const noexcept { return file_; }  // NOLINT(google-explicit-constructor)
    /// Hands the file over, for a close whose result matters.
    [[nodiscard]] RecordFile release() noexcept
    {
        const RecordFile file = file_;
        file_ = RecordFile{};
        return file;
    }
    /// Closes the file held, if any, and holds file instead.
    void reset(RecordFile file) noexcept;

private:
    RecordFile file_;
};

enum class FileAccess { read_only, read_write };

/// Opens the regular file at path as it is, never creating or truncating it
/// and never waiting; false when it cannot be opened or is anything else (a
/// FIFO, a device, a directory).
[[nodiscard]] bool open_record_file(const std::string& path, FileAccess access, FileOwner& file, std::string& error);

enum class FileCreate { made, name_taken, failed };

/// Makes a new file at path, open for writing: name_taken when a file of
/// that name exists already, which is never overwritten, failed with the
/// reason when it cannot be made.
[[nodiscard]] FileCreate create_record_file(const std::string& path, FileOwner& file, std::string& error);

/// Reads up to size bytes at offset: the number read, 0 at the end of the
/// file, -1 on failure.
[[nodiscard]] FileInt read_at(RecordFile file, FileInt offset, unsigned char* bytes, std::size_t size,
                              std::string& error);

/// Writes up to size bytes at offset: the number written (at least one), or
/// -1 on failure.
[[nodiscard]] FileInt write_at(RecordFile file, FileInt offset, const unsigned char* bytes, std::size_t size,
                               std::string& error);

/// Writes all size bytes at offset, going on after a short write; false
/// when a write fails. Shared by both platforms (record_file.cpp).
[[nodiscard]] bool write_all_at(RecordFile file, FileInt offset, const unsigned char* bytes, std::size_t size,
                                std::string& error);

/// The file's length in bytes, or -1.
[[nodiscard]] FileInt file_size(RecordFile file, std::string& error);

enum class FileLock { taken, held_elsewhere, failed };

/// Takes an exclusive lock on the one byte at offset, without waiting, held
/// until the file is closed; held_elsewhere when another open of the file
/// holds it. The file must be open for writing.
[[nodiscard]] FileLock lock_byte(RecordFile file, FileInt offset, std::string& error);

enum class PathNames { this_file, another_file, failed };

/// Whether path names the open file now (POSIX: the same device and inode;
/// Windows: the same volume and file index): another_file when it names
/// another or nothing, as after a save by copy and rename.
[[nodiscard]] PathNames path_names(RecordFile file, const std::string& path, std::string& error);

/// Pushes what was written to storage; false on failure.
[[nodiscard]] bool sync_file(RecordFile file, std::string& error);

/// Starts sending what was written at [offset, offset + length) to storage
/// without waiting for it, so that the file's sync_file, which still tells
/// any failure, finds less left to write; nothing where the platform has no
/// such call.
void start_writeback(RecordFile file, FileInt offset, FileInt length);

/// Closes the file; false when closing reported a failure. Shared by both
/// platforms: FileOwner closes through it.
[[nodiscard]] bool close_file(RecordFile file, std::string& error);

enum class FolderMade { made, existed, failed };

/// Who a folder the tools make is open to: its owner alone (an undo
/// folder), or whoever the process's umask lets in (a sample board's, which
/// the door's own user must read).
enum class FolderFor { owner_alone, umask };

/// Makes the folder at path, open as for says, unless it is one already
/// (existed); failed, with the reason, when it cannot be made or path names
/// something else. Only POSIX tells the two apart.
[[nodiscard]] FolderMade make_folder(const std::string& path, FolderFor open_to, std::string& error);

enum class FolderRead { read, missing, failed };

/// A folder's names, one after another in one block, each ended by a NUL:
/// a crowded folder is one allocation, not one for each name.
struct FolderNames {
    std::string bytes;
    std::size_t count = 0;
};

/// The first name, or nullptr when there is none; then the one after name.
[[nodiscard]] const char* first_name(const FolderNames& names);
[[nodiscard]] const char* next_name(const FolderNames& names, const char* name);

/// Adds name to names, unless it is "." or "..". Shared by the platforms.
void add_folder_name(FolderNames& names, const char* name);

/// The names in the folder at path, "." and ".." aside: missing when there
/// is no such folder, failed with the reason when it cannot be read.
[[nodiscard]] FolderRead folder_names(const std::string& path, FolderNames& names, std::string& error);

enum class Rename { done, name_taken, failed };

/// Gives the file at from the name to, never replacing a file of that name
/// (name_taken then, and nothing is changed). Where the file system has no
/// hard links, by a rename that cannot replace, or where even that is
/// missing, one checked first: only a tool that holds the list's lock may
/// call it, so that no other can name a file meanwhile.
[[nodiscard]] Rename rename_without_replacing(const std::string& from, const std::string& to, std::string& error);

/// Pushes a folder's entries (a new name in it) to storage; does nothing
/// where the platform syncs them with the file.
[[nodiscard]] bool sync_folder(const std::string& path, std::string& error);

/// The largest file this process may write, in bytes (the file-size limit,
/// ulimit -f, past which a write fails); -1 when there is none.
[[nodiscard]] FileInt file_size_limit();

/// The bytes this process may still write on the file system that holds
/// path (a folder); -1 when the platform or the file system does not tell.
[[nodiscard]] FileInt free_bytes(const std::string& path);

/// Which file an open file is, however it is named: POSIX's device and
/// inode, Windows' volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

/// The open file's identity; nothing, with the reason, when it cannot be had.
[[nodiscard]] std::optional<FileIdentity> file_identity(RecordFile file, std::string& error);

/// path as the system resolves it: absolute, every symbolic link and "..";
/// path itself when it cannot be resolved.
[[nodiscard]] std::string resolved_path(const std::string& path);

/// path from the root, nothing in it resolved: the current folder before a
/// relative one; path itself when the current folder cannot be told.
[[nodiscard]] std::string absolute_path(const std::string& path);

/// Whether a folder or file the tools read undo files from may be trusted.
enum class Trust {
    own,              ///< this user's, the list's owner's, or its group's where that group may write the list
    link,             ///< a symbolic link (on Windows, any reparse point), which is never followed
    stranger,         ///< owned by another user, of another group
    group_reader,     ///< owned by another user of the list's group, which may not write the list
    open_to_all,      ///< others may write it: every user, or a group that is not the list's
    group_may_write,  ///< the list's group may write it, but not the list
    missing,
    failed,
};

/// Looks at path, without following it at its last step, against the open
/// list (its owner, group and modes as the descriptor tells): who owns it and
/// who else may write it, and whether they may write the list itself (on
/// Windows, only whether it is a link). On failed, error holds the reason.
[[nodiscard]] Trust trust_of(const std::string& path, RecordFile list, std::string& error);

/// Gives a folder or file the tools made for the open list the modes the
/// list's owner would give it (no access for others, the list's group's
/// read and write for its group), and, when this process runs as root for a
/// list another user owns, that owner and group; never follows path at its
/// last step. Does nothing on Windows.
[[nodiscard]] bool give_as_list(const std::string& path, RecordFile list, std::string& error);

/// The same for a file the tools made and hold open.
[[nodiscard]] bool give_file_as_list(RecordFile file, RecordFile list, std::string& error);

/// Whether this process may make files in the folder at path, as far as
/// its modes and the file system tell (POSIX: write and search access, a
/// read-only mount refused); false, with the reason, when not. Always true
/// on Windows, whose access lists tell only by trying.
[[nodiscard]] bool may_write_in(const std::string& path, std::string& error);

/// Removes the file at path; false when it cannot be removed.
[[nodiscard]] bool remove_file(const std::string& path, std::string& error);
