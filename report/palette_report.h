// quorvel-report: a read-only listing of every record's palette, for a sysop
// to check a user list before and after a run.
#pragma once

#include "cli/command_line.h"
#include "cli/settings.h"
#include "hostfiles/user_list.h"
#include "platform/file_int.h"

#include <cstdint>
#include <deque>
#include <vector>

/// Exit statuses; the README lists them for sysops.
enum ReportStatus : int {
    report_matches = 0,           ///< no user given, or records 1 to the last all match
    report_differs = 1,           ///< some of records 1 to the last differ from the user's
    report_bad_command_line = 2,  ///< usage shown
    report_unreadable = 3,        ///< list not opened, a record could not be read, or no such user
    report_not_written = 4,       ///< the report could not be written to stdout
    report_answer_lost = 7,       ///< --help or --version could not be written
};
static_assert(report_answer_lost == status_answer_lost);

/// The distinct palettes seen so far, in about 20 bytes each: a sorted
/// run of them, and a small batch not yet merged into it. With a room, it
/// holds at most that many, and only those of one share of all palettes
/// (by a hash of their bytes); once more come, it holds none and is full.
struct DistinctPalettes {
    std::deque<PaletteBlock> merged;
    std::vector<PaletteBlock> batch;
    std::size_t room = 0;  ///< 0: as many as there are
    std::uint32_t shares = 1;
    std::uint32_t share = 0;
    bool full = false;
};

void add_palette(DistinctPalettes& seen, const PaletteBlock& palette);

/// How many distinct palettes have been added; -1 when they were more than
/// the room.
[[nodiscard]] FileInt count_distinct(DistinctPalettes& seen);

/// Counts the distinct palettes of records 1 to last, which are more than
/// room, holding at most room of them at once: the records are read once
/// for each share of them, in two shares and then twice as many each time a
/// share is too many. -1, with the reason, when a record cannot be read.
[[nodiscard]] FileInt count_distinct_palettes(RecordFile list, const char* path, FileInt last, std::size_t room,
                                              std::string& why);

/// Runs the whole report on the command line, with the settings its
/// environment gives, and returns its exit status.
[[nodiscard]] int run_palette_report(int argc, char** argv, const Settings& settings);
