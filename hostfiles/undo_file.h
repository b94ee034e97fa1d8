// The board's undo files: before a tool changes any palette of a user list,
// it saves every record's palette as it is, in the saved-report form, in a
// folder beside the list (USER.LST.undo, or QUORVEL_UNDO_DIR), one file per
// change named by its UTC time and the tool. The file is on disk, synced and
// under its name before the first palette is written.
#pragma once

#include "hostfiles/palette_pass.h"
#include "hostfiles/saved_report.h"
#include "platform/record_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The folder of a list's undo files: undo_dir_setting (QUORVEL_UNDO_DIR)
/// when it is set, else the list's path followed by ".undo".
[[nodiscard]] std::string undo_folder(const std::string& list_path, const char* undo_dir_setting);

/// The UTC time now, as undo files are named and saved reports dated:
/// "20261224T141530Z".
[[nodiscard]] std::string utc_stamp();

/// An undo file being written, under a temporary name until it is stored.
struct UndoFile {
    std::string folder;
    std::string stamp;  ///< the UTC time it is named by: 20261224T141530Z
    std::string name;   ///< after the time: "quorvel-user-3.txt"
    std::string temp_path;
    std::string path;  ///< its name once stored
    FileOwner file;
    ReportWriter writer;  ///< into file, with room for the whole file or 1 MiB of it
};

/// Starts an undo file for the list at list_path, whose records go up to
/// last: makes the folder if it is missing, and writes who saves it (saver)
/// and the columns under a temporary name.
/// False, with error naming the folder or the file and the reason, also when
/// the whole file would not fit within the file-size limit or the room the
/// file system says it has.
[[nodiscard]] bool begin_undo_file(UndoFile& undo, const std::string& list_path, const char* undo_dir_setting,
                                   const Provenance& saver, std::int64_t last, std::string& error);

/// Adds the lines of every record the block holds.
void add_undo_block(UndoFile& undo, const ListBlock& block);

/// Ends the file with its summary (last record, the list's length), syncs
/// it, gives it its name (a name taken in that second gets -2, -3, ...) and
/// syncs the folder. False, with error naming the file and the reason, and
/// the temporary file removed.
[[nodiscard]] bool store_undo_file(UndoFile& undo, std::int64_t last, std::int64_t length, std::string& error);

/// Closes and removes the temporary file: the run changes nothing.
void drop_undo_file(UndoFile& undo);

enum class UndoFind { found, none, failed };

/// The newest undo file of the list at list_path (the latest time, then the
/// highest number in that second) into path; none when the folder holds
/// none or is missing, failed with error when it cannot be read.
[[nodiscard]] UndoFind newest_undo_file(const std::string& list_path, const char* undo_dir_setting, std::string& path,
                                        std::string& error);

/// The time and number an undo file's name stands for ("20261224T141530Z-2-"
/// is number 2, no number is 1); false for any other name.
[[nodiscard]] bool parse_undo_name(const std::string& name, std::string& stamp, std::int64_t& number);
