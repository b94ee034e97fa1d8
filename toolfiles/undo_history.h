// The board's undo history at a glance: its undo files, newest first, each
// with who saved it, how many records it holds and how many of the list's
// records a restore from it would change today. Each file is read once, in
// blocks, beside one read of the list for every group of files, and what
// is held does not grow with the records or, beyond their names, the files.
#pragma once

#include "platform/file_int.h"
#include "toolfiles/saved_report.h"
#include "toolfiles/undo_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// One undo file of the board, as the listing shows it.
struct UndoEntry {
    std::string path;  ///< as a restore takes it
    UndoName name;
    ReportFacts facts;    ///< who saved it, its last record
    FileInt changes = 0;  ///< records of the list's 1 to its last whose palette it would change
};

/// Where a listing stands.
struct UndoHistory {
    std::string list_path;
    std::string folder;
    FolderNames names;        ///< the undo files' names, newest first
    std::size_t next = 0;     ///< where in names the next to read starts
    FileInt passed_over = 0;  ///< files in the folder that are not undo files of the board
};

/// What a folder holds on disk: its files (of every board, and any other
/// file) and their bytes in all.
struct FolderUsage {
    FileInt files = 0;
    FileInt bytes = 0;
};

/// The regular files in the folder at path and their bytes; entries that
/// cannot be opened without waiting, or are no regular file, are not counted.
[[nodiscard]] FolderUsage folder_usage(const std::string& path);

/// Starts the listing of the undo files of the board of the open list at
/// list_path: none when the folder is missing or holds no undo file's name,
/// failed with error when it cannot be read or trusted.
[[nodiscard]] UndoFind start_history(UndoHistory& history, RecordFile list, const std::string& list_path,
                                     const UndoFolder& folder, std::string& error);

/// The next group of the board's undo files, newest first, read beside the
/// list (whose records go up to list_last): false, with error, when the
/// list cannot be read; group empty once all are read. A file that is not
/// an undo file of this board, or that is not the tools' own, is passed over
/// and counted.
[[nodiscard]] bool next_undo_entries(UndoHistory& history, RecordFile list, const BoardIdentity& board,
                                     FileInt list_last, std::vector<UndoEntry>& group, std::string& error);
