// The board's undo files: before a tool changes any palette of a user list,
// it saves every record's palette as it is, in the saved-report form, in a
// folder beside the list (USER.LST.undo, or QUORVEL_UNDO_DIR), one file per
// change named by its UTC time and the tool; where names are 8.3 ones, in
// USERLST.UND, each by its number alone (P0000042.TXT). The file is on
// disk, synced and under its name before the first palette is written.
#pragma once

#include "hostfiles/list_block.h"
#include "platform/file_int.h"
#include "platform/record_file.h"
#include "toolfiles/saved_report.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The folder of a list's undo files, and whether it is the list's own.
struct UndoFolder {
    std::string path;
    bool beside_list = true;  ///< the list's path followed by ".undo", which no other list shares
    FileInt keep = 0;         ///< how many of the board's undo files a run keeps; 0: every one
};

/// The folder undo_dir_setting (QUORVEL_UNDO_DIR) names, when it is set,
/// else the list's path followed by ".undo": what each tool resolves once
/// it knows the list, and hands down.
[[nodiscard]] UndoFolder undo_folder(const std::string& list_path, const char* undo_dir_setting);

/// Where an undo file goes and who saves it.
struct UndoPlace {
    UndoFolder folder;
    Provenance saver;
};

/// The UTC time now, as undo files are named and saved reports dated:
/// "20261224T141530Z", stamp_length characters.
[[nodiscard]] std::string utc_stamp();
constexpr std::size_t stamp_length = 16;

/// "2026-12-24 15:15:30 +0100": a UTC time as utc_stamp writes it, as the
/// local clock reads it; the stamp itself when it is none.
[[nodiscard]] std::string local_time_of(std::string_view stamp);

/// An undo file being written, under a temporary name until it is stored.
struct UndoFile {
    std::string folder;
    std::string stamp;  ///< the UTC time it is named by: 20261224T141530Z
    std::string name;   ///< after the time: "quorvel-user-3.txt"
    FileIdentity list;  ///< the list's, which names its temporary file
    std::string temp_path;
    FileInt sequence = 0;  ///< the number it would take, then its number once stored; 0 while unknown
    std::string path;      ///< its name once stored
    FileOwner file;
    ReportWriter writer;  ///< into file, with room for the whole file or 1 MiB of it
};

/// What is wrong with the undo folder at folder for the open list, as a
/// sentence naming it ("" when nothing is): a symbolic link, another user's,
/// or writable by others than its owner and the list's group.
[[nodiscard]] std::string check_undo_folder(const std::string& folder, RecordFile list);

/// Starts an undo file for the open list at list_path, whose records go up
/// to last: makes the folder if it is missing (with the list's owner, group
/// and group permissions), checks it as check_undo_folder does, removes the
/// temporary files runs of this list that died left there (the caller holds
/// the list's lock), and writes the lines before the records (saver names
/// the tool, the caller or the file a restore applies, and the board) under
/// a temporary name. False, with error naming the folder or the file and the
/// reason, also when the whole file would not fit within the file-size
/// limit or the room the file system says it has.
[[nodiscard]] bool begin_undo_file(UndoFile& undo, RecordFile list, const std::string& list_path,
                                   const UndoPlace& place, FileInt last, std::string& error);

/// What begin_undo_file and the file's storing would refuse, checked without
/// making or writing anything, for a dry run: the folder (or, where it is
/// missing, the folder that would hold it) open to this process, trusted,
/// and with room for the whole file. False, with error in the same words.
[[nodiscard]] bool check_undo_place(RecordFile list, const std::string& list_path, const UndoPlace& place, FileInt last,
                                    std::string& error);

/// Adds the lines of every record the block holds.
void add_undo_block(UndoFile& undo, const ListBlock& block);

/// Ends the file with its summary (last record, the list's length), syncs
/// it, gives it its name (numbered one above the highest in the folder) and
/// syncs the folder. False, with error naming the file and the reason, and
/// the temporary file removed.
[[nodiscard]] bool store_undo_file(UndoFile& undo, FileInt last, FileInt length, std::string& error);

/// Closes and removes the temporary file: the run changes nothing.
void drop_undo_file(UndoFile& undo);

enum class UndoFind { found, none, failed };

/// The undo file of the newest paint of the board in the folder into path:
/// the highest numbered one a paint saved whose board is board (or that
/// names none, as before 1.4), never one a restore saved. none when the
/// folder holds none or is missing; failed, with error, when it cannot be
/// read or trusted (check_undo_folder), or the file chosen cannot.
[[nodiscard]] UndoFind newest_paint_file(RecordFile list, const UndoFolder& folder, const BoardIdentity& board,
                                         std::string& path, std::string& error);

/// Removes the board's undo files in the place's folder but the newest
/// place.folder.keep (the one just stored among them) and the newest paint's
/// own, wherever it stands, so that the newest paint can always be undone.
/// Files of another board, files that name none outside the list's own
/// folder, and files that are not to be trusted or cannot be read are left
/// as they are. Does nothing when keep is 0. False, with error naming the
/// first file that could not be removed, when any could not (words for the
/// sysop after a tool's name, not a caller's sentence); the rest are removed
/// all the same.
[[nodiscard]] bool prune_undo_files(RecordFile list, const UndoPlace& place, std::string& error);

/// What an undo file's name says of it.
struct UndoName {
    FileInt sequence = 0;               ///< its number in the folder; 0 in a 1.3.0 name, which has none
    char stamp[stamp_length + 1] = {};  ///< the UTC time
    FileInt in_second = 1;              ///< a 1.3.0 name's number within its second
    bool by_paint = false;              ///< saved by a paint; else by a restore
};

/// Reads an undo file's name: "undo-000042-20261224T141530Z-quorvel-user-3.txt",
/// or 1.3.0's "20261224T141530Z-2-quorvel-restore.txt"; where names are 8.3
/// ones, "P0000042.TXT" or "R0000042.TXT" alone, whose time is left empty.
/// False for any other.
[[nodiscard]] bool parse_undo_name(std::string_view name, UndoName& parsed);

/// Whether the file named a was made before the one named b: numbered ones
/// by their number, after every 1.3.0 one, which go by time and number.
[[nodiscard]] bool made_before(const UndoName& a, const UndoName& b);

/// An undo file's name in a folder's list of names, and what it says.
using NamedUndo = std::pair<UndoName, const char*>;

enum class UndoKind { any, paints };

/// The undo files among a folder's names, newest first: every one, or a
/// paint's alone. Each points into names.
[[nodiscard]] std::vector<NamedUndo> newest_first(const FolderNames& names, UndoKind kind);
