// The paint: the caller's palette copied into every record of the user list
// from record 1 to the last, with the progress display on the console.
#pragma once

#include "cli/settings.h"
#include "console/charset.h"
#include "hostfiles/chain_file.h"
#include "platform/file_int.h"

#include <cstdint>
#include <string>

enum class RewriteResult {
    done,              ///< every record from 1 to the last has the palette, stored
    list_unchanged,    ///< nothing was written: no list, no caller's record, another run's, no undo file
    stopped_part_way,  ///< some records may have been written; error says which
};

/// Copies the caller's palette into records 1 to the last of the user list
/// in chain's directory, drawing the progress display in the caller's
/// character set (settings.charset), once every record's
/// palette is saved in an undo file (none when no palette differs). Writes
/// only palettes, and only those that differ. On failure error says why,
/// naming the file, and what became of the list.
[[nodiscard]] RewriteResult rewrite_palettes(const ChainInfo& chain, const Settings& settings, std::string& error);

/// The number of full blocks shown while record r of 1 to last is rewritten.
[[nodiscard]] int progress_cells(FileInt r, FileInt last);

constexpr int track_not_shown = -1;

/// Draws cells blocks of the progress bar over the track, in charset, back
/// at the line start, if the console takes it without waiting; the track
/// first, on a line of its own, while drawn is track_not_shown. Returns what
/// the screen shows now: cells, 0 for the bare track, or drawn as it was.
[[nodiscard]] int show_progress(int cells, int drawn, Charset charset);
