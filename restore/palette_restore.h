// quorvel-restore: gives every user back the palette a saved report of the
// same board shows for them, undoing a paint without touching anything else.
#pragma once

#include "cli/command_line.h"
#include "cli/settings.h"

/// Exit statuses; the README lists them for sysops.
enum RestoreStatus : int {
    restore_done = 0,               ///< restored, or nothing to restore
    restore_bad_command_line = 2,   ///< usage shown
    restore_report_refused = 3,     ///< the report cannot be read or does not fit the list; nothing written
    restore_list_unreadable = 4,    ///< the list cannot be opened, read or locked; nothing written
    restore_stopped_part_way = 5,   ///< a record could not be read or written, or the list stored
    restore_closing_line_lost = 6,  ///< restored and stored, but the closing line could not be written
    restore_answer_lost = 7,        ///< --help or --version could not be written
};
static_assert(restore_answer_lost == status_answer_lost);

/// Runs the whole restore on the command line, with the settings its
/// environment gives, and returns its exit status.
[[nodiscard]] int run_palette_restore(int argc, char** argv, const Settings& settings);
