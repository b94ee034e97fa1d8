// How both tools that write a user list change it, in three steps, each
// written once: the undo pass (every record's palette as it is, saved in an
// undo file before anything is written), the palette pass a block at a time,
// and the closing check that the list is still the one at its path, stored.
// The paint wants one palette for every record, the restore those of a
// saved report; each tool gives only its words (ListWork) and statuses.
#pragma once

#include "change/palette_pass.h"
#include "hostfiles/record_words.h"
#include "platform/file_int.h"
#include "toolfiles/saved_report.h"
#include "toolfiles/undo_file.h"

#include <cstdint>
#include <memory>
#include <string>

/// The palettes a run wants for records 1 to last: one for every record,
/// or a saved report's lines, read on as the passes go (the report must
/// stand at record 1's line when each pass starts).
struct PaletteSource {
    const PaletteBlock* one_for_all = nullptr;
    ReportReader* report = nullptr;
    const std::string* report_path = nullptr;  ///< for the words when its lines change
    FileInt last = 0;
    std::unique_ptr<PaletteBlock[]> room;  ///< a block's worth of the report's palettes
};

enum class UndoSave {
    saved,          ///< on disk and under its name; counts.written palettes differ
    none_needed,    ///< no palette differs: no file was saved, and none need be written
    list_unread,    ///< a block of the list could not be read whole
    report_unread,  ///< the report's lines were not as its first read found them
    failed,         ///< the undo file could not be made or written
};

/// The undo pass over every whole record of the change's list, of length
/// bytes: saves their palettes in an undo file, and counts in change.counts
/// those of 1 to source.last that differ from the wanted ones and those
/// that match. On anything but saved and none_needed, change.error says why
/// and that nothing was written. A list of one block with nothing to change
/// leaves the undo folder as it was: nothing makes or checks it.
[[nodiscard]] UndoSave save_undo_file(ListChange& change, const UndoPlace& place, FileInt length,
                                      PaletteSource& source);

enum class BlockStep { done, list_unread, report_unread, write_failed };

/// Gives records first to end (at most records_per_block, within
/// source.last) their wanted palettes, writing as change.write says only
/// those that differ, counted in change.counts. On anything but done,
/// change.error says why and what became of records 1 to source.last.
[[nodiscard]] BlockStep pass_block(ListChange& change, PaletteSource& source, FileInt first, FileInt end);

/// The closing step of a run that wrote written palettes: checks that path
/// still names the open list, and syncs and closes it. False, with error
/// saying what became of the list, when either fails; closed either way.
[[nodiscard]] bool finish_list_change(FileOwner& list, const std::string& path, ListWork work, FileInt written,
                                      std::string& error);
