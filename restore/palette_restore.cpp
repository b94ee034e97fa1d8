#include "restore/palette_restore.h"

#include "change/list_change.h"
#include "cli/command_line.h"
#include "hostfiles/record_words.h"
#include "hostfiles/user_list.h"
#include "platform/message.h"
#include "platform/process.h"
#include "toolfiles/saved_report.h"
#include "toolfiles/undo_file.h"
#include "toolfiles/undo_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* tool = "quorvel-restore";
constexpr std::string_view usage = "Usage: quorvel-restore [-n|--dry-run] [--no-undo] <USER.LST> [<saved report>]\n"
                                   "       quorvel-restore --list <USER.LST>\n"
                                   "       quorvel-restore --help | --version\n";
constexpr std::string_view help = "\n"
                                  "Undoes the newest paint of a board: without a report, every record of the user\n"
                                  "list gets back the palette it had before the last paint, from the undo file that\n"
                                  "paint saved (in USER.LST.undo beside the list, or in QUORVEL_UNDO_DIR). Run again,\n"
                                  "it finds the board undone and writes nothing. To undo a restore, name its own\n"
                                  "undo file; any saved report of the board (quorvel-report --save) is named the\n"
                                  "same way. Only palettes that differ are written, once the list's palettes as\n"
                                  "they are now are saved in an undo file of the restore's own.\n"
                                  "\n"
                                  "The newest paint is the highest numbered of the board's undo files, whatever the\n"
                                  "clock said; a file of another board, or one that another user could have written\n"
                                  "(or the folder, or a link), is never taken.\n"
                                  "\n"
                                  "  -n, --dry-run  check everything and tell what would change; write nothing\n"
                                  "  --no-undo      save no undo file of this restore (when there is no room for it)\n"
                                  "  --list         list the board's undo files, newest first, and what each would\n"
                                  "                 change today (0: the board as it is now); restore nothing\n"
                                  "  -h, --help     show this text and exit\n"
                                  "  --version      show the version and exit\n"
                                  "  --             end the options\n"
                                  "\n"
                                  "QUORVEL_UNDO_DIR names the undo folder, and QUORVEL_UNDO_KEEP how many of the\n"
                                  "board's undo files to keep (all when unset).\n"
                                  "\n"
                                  "Options may come anywhere before \"--\", short ones together (-nh), and a long\n"
                                  "one as any start of its name that no other shares (--dry for --dry-run).\n"
                                  "\n"
                                  "Exit status: 0 restored (or nothing to restore, or listed), 2 bad command line,\n"
                                  "3 the report cannot be read or is refused, or the board has no undo file, 4 the\n"
                                  "list cannot be opened, read or locked (another run is writing it), the undo\n"
                                  "folder or file is not to be trusted, or the restore's own undo file cannot be\n"
                                  "saved, 5 stopped part way, 6 restored but the closing line could not be written,\n"
                                  "7 this text, the version or the listing could not be written.\n";

struct Arguments {
    Settings settings;  ///< the environment's
    bool dry_run = false;
    bool no_undo = false;       ///< --no-undo: the restore saves no undo file of its own
    bool list_history = false;  ///< --list: the board's undo files, and nothing restored
    const char* list = "";
    std::string report;      ///< the saved report, or the newest undo file when none was named
    bool from_undo = false;  ///< no report was named
    UndoFolder undo;         ///< the list's undo folder, as the settings name it
};

constexpr OptionName restore_options[] = {{"dry-run", 'n'}, {"no-undo"}, {"list"}};
enum RestoreOption : std::size_t { option_dry_run, option_no_undo, option_list };

// The command line: an answer asked for, or a usage error, in line.
void parse_arguments(int argc, char** argv, Arguments& arguments, CommandLine& line)
{
    OptionScan scan = start_option_scan(argc, argv);
    ScannedOption scanned = scan_option(scan, restore_options, std::size(restore_options));
    for (; scanned.step == ScanStep::option; scanned = scan_option(scan, restore_options, std::size(restore_options))) {
        arguments.dry_run = arguments.dry_run || scanned.which == option_dry_run;
        arguments.no_undo = arguments.no_undo || scanned.which == option_no_undo;
        arguments.list_history = arguments.list_history || scanned.which == option_list;
    }
    if (scanned.step == ScanStep::answer) {
        line.answer = scanned.answer;
        return;
    }
    if (scanned.step == ScanStep::wrong) {
        line.what_was_wrong = scanned.what_was_wrong;
        return;
    }
    const std::size_t operands = scan.operands.size();
    if (operands < 1 || operands > (arguments.list_history ? 1U : 2U)) {
        line.what_was_wrong = operands < 1 ? "no user list given" : "too many arguments";
        return;
    }
    if (arguments.list_history && (arguments.dry_run || arguments.no_undo)) {
        line.what_was_wrong = "--list restores nothing, so it takes no -n or --no-undo";
        return;
    }
    arguments.list = scan.operands[0];
    arguments.from_undo = operands == 1;
    if (!arguments.from_undo) {
        arguments.report = scan.operands[1];
    }
}

// "/bbs/data/USER.LST (/srv/bbs/data/USER.LST)": a board as a sysop knows it.
std::string board_named(const BoardIdentity& board)
{
    return board.given == board.resolved ? board.given : worded("%s (%s)", board.given, board.resolved);
}

// The list must hold every record the report lists, and the report must be
// of this board: by the board it names, or, in a report that names none,
// by record 0, which nothing ever writes. The status the refusal, told
// already, ends with; none when the report fits.
std::optional<int> check_fits(RecordFile list, const Arguments& arguments, const BoardIdentity& board,
                              const ReportFacts& facts, FileInt last)
{
    if (facts.has_board && !same_board(facts.board, board)) {
        complain(tool, "refused %s: it is of the board %s, not of %s; nothing was written", arguments.report,
                 board_named(facts.board), board_named(board));
        return restore_report_refused;
    }
    if (facts.last > last) {
        const std::string held = last < 0 ? "no whole record" : "only " + record_range(0, last);
        complain(tool, "refused %s: it lists %s, but %s holds %s; nothing was written", arguments.report,
                 record_range(last + 1, facts.last), arguments.list, held);
        return restore_report_refused;
    }
    if (facts.last < 0 || facts.has_board) {
        return std::nullopt;
    }
    UserRecord first;
    std::string why;
    const RecordRead read = read_record(list, 0, first, why);
    if (read != RecordRead::whole) {
        complain(tool, "cannot read record 0 of %s: %s; nothing was written", arguments.list,
                 (read == RecordRead::past_end ? std::string("the file has become shorter") : why));
        return restore_list_unreadable;
    }
    if (!same_palette(palette_of(first), facts.record_0)) {
        complain(tool,
                 "refused %s: its record 0 has another palette than record 0 of %s, so it is a report of "
                 "another board; nothing was written",
                 arguments.report, arguments.list);
        return restore_report_refused;
    }
    return std::nullopt;
}

// The report's palettes for records 1 to its last, read on from record 1's
// line.
PaletteSource report_source(ReportReader& reader, const Arguments& arguments, const ReportFacts& facts)
{
    // The passes share one reader, and each leaves it wherever it stopped, so it goes back to
    // record 1's line before a new source is handed out. Two sources on the same reader cannot be
    // used side by side.
    rewind_report_to(reader, facts, 1);
    PaletteSource source;
    source.report = &reader;
    source.report_path = &arguments.report;
    source.last = facts.last;
    return source;
}

// Where the restore's own undo file goes, and what it names.
UndoPlace restores_undo_place(const Arguments& arguments, const BoardIdentity& board)
{
    return {arguments.undo, {.tool = tool, .applied = &arguments.report, .board = &board}};
}

// Why the restore's own undo file could not be saved, and how to go on.
void complain_of_undo_file(const std::string& error)
{
    complain(tool,
             "%s\nNo record was changed. To restore without an undo file of this restore, run it again with --no-undo.",
             error);
}

// Before the first palette is written: every record's palette as the list
// has it now, in an undo file, unless no record of the report's differs.
// Returns restore_done, or the status the failure, told already, ends with
// (nothing was written).
int save_restores_undo_file(ListChange& change, ReportReader& reader, const Arguments& arguments,
                            const BoardIdentity& board, const ReportFacts& facts, FileInt length)
{
    PaletteSource source = report_source(reader, arguments, facts);
    const UndoPlace place = restores_undo_place(arguments, board);
    std::string pruned;
    switch (save_undo_file(change, place, length, source)) {
    case UndoSave::saved:
        if (!prune_undo_files(change.list, place, pruned)) {
            complain(tool, pruned);  // the restore goes on: its own undo file is stored
        }
        return restore_done;
    case UndoSave::none_needed:
        return restore_done;
    case UndoSave::report_unread:
        complain(tool, "%s\n%s", change.error, stopped_at(1, facts.last, Direction::read, ListWork::restore));
        return restore_report_refused;
    case UndoSave::list_unread:
        break;
    case UndoSave::failed:
        complain_of_undo_file(change.error);
        return restore_list_unreadable;
    }
    complain(tool, "%s\nNo record was changed.", change.error);
    return restore_list_unreadable;
}

// For a dry run: whether the restore's own undo file could be saved, as
// save_restores_undo_file would find; told in its words where not.
bool undo_place_would_take(const ListChange& change, const Arguments& arguments, const BoardIdentity& board,
                           FileInt last)
{
    std::string error;
    if (check_undo_place(change.list, change.path, restores_undo_place(arguments, board), last, error)) {
        return true;
    }
    complain_of_undo_file(error);
    return false;
}

// The last pass: gives records 1 to the report's last their palette back,
// a block at a time, writing only those that differ; stops at the first
// record that fails, and at a line that is not as the first pass found it.
int restore_records(ListChange& change, ReportReader& reader, const Arguments& arguments, const ReportFacts& facts)
{
    PaletteSource source = report_source(reader, arguments, facts);
    for (FileInt r = 1; r <= facts.last; r += change.block.count) {
        const FileInt end = std::min(r + records_per_block - 1, facts.last);
        const bool wrote_any = change.counts.written > 0 && !arguments.dry_run;
        const BlockStep step = pass_block(change, source, r, end);
        if (step != BlockStep::done) {
            complain(tool, change.error);
            return wrote_any || step == BlockStep::write_failed ? restore_stopped_part_way
                   : step == BlockStep::report_unread           ? restore_report_refused
                                                                : restore_list_unreadable;
        }
    }
    return restore_done;
}

// "Restored the palettes of 6 records of 7 (1 already matched); 2 records
// added since the report were left alone."
std::string closing_line(bool dry_run, const PassCounts& counts, FileInt report_last, FileInt last)
{
    std::string text = worded("%s the palettes of %s of %s (%s%s", dry_run ? "Would restore" : "Restored",
                              count_of(counts.written, "record"), report_last < 0 ? 0 : report_last, counts.matched,
                              (dry_run ? " already match)" : " already matched)"));
    const FileInt added = last - (report_last < 0 ? -1 : report_last);
    if (added > 0) {
        text += worded("; %s added since the report %s left alone", count_of(added, "record"),
                       (dry_run      ? "would be"
                        : added == 1 ? "was"
                                     : "were"));
    }
    return text + ".\n";
}

// The closing line is what tells the sysop that the restore happened.
int write_closing_line(const std::string& text)
{
    // A dry run and a restore that found nothing to do end here as well, so losing the line gives
    // its own status even when no record was written.
    return write_to_stdout(tool, text) ? restore_done : restore_closing_line_lost;
}

// Opens the list, and for a restore takes the one-run lock, a dry run too,
// so that it is refused where the restore would be; false, with the reason
// told, when either cannot be done.
bool open_list(const Arguments& arguments, FileOwner& list)
{
    std::string why;
    const bool writes = !arguments.list_history;
    if (!open_record_file(arguments.list, writes ? FileAccess::read_write : FileAccess::read_only, list, why)) {
        complain(tool, "cannot open the user list %s: %s", arguments.list, why);
        return false;
    }
    if (writes && lock_user_list(list, arguments.list, why) != ListLock::taken) {
        complain(tool, "%s\nNo record was changed.", why);
        return false;
    }
    return true;
}

// "the paint by caller 3 at 2026-12-24 15:15:30 +0100"
std::string whose(const ReportFacts& facts)
{
    if (!facts.has_saver) {
        return "a paint";
    }
    return worded("the paint%s at %s",
                  (facts.saved.has_caller ? worded(" by caller %s", facts.saved.caller) : std::string()),
                  local_time_of(facts.saved.stamp));
}

int restore_list(const Arguments& arguments, FileOwner& list, const BoardIdentity& board, ReportReader& reader,
                 const ReportFacts& facts)
{
    std::string why;
    const FileInt length = list_length(list, arguments.list, why);
    if (length < 0) {
        complain(tool, why);
        return restore_list_unreadable;
    }
    const FileInt last = last_record_number(length);
    if (const std::optional<int> refused = check_fits(list, arguments, board, facts, last)) {
        return *refused;
    }
    int status = restore_done;
    if (!palettes_within_size_limit(arguments.list, std::min(facts.last, last), why)) {
        complain(tool, "%s\nNo record was changed.", why);
        return restore_list_unreadable;
    }
    if (!arguments.dry_run) {
        hold_terminating_signals();  // once a record may be written, the restore runs to its end
    }
    std::string used = arguments.from_undo ? worded("Restoring from the undo file %s.\n", arguments.report) : "";
    // One change for both passes: the undo pass tells the write pass's
    // window how much it is to change.
    ListChange change;
    change.list = list;
    change.path = arguments.list;
    change.work = ListWork::restore;
    change.write = arguments.dry_run ? PassWrite::dry_run : pass_write_for(list, arguments.settings.test_write_way);
    change.block.window.whole = whole_list_mapped(list, change.write, arguments.settings.test_write_way);
    const bool saves_undo = !arguments.dry_run && !arguments.no_undo;
    if (saves_undo) {
        status = save_restores_undo_file(change, reader, arguments, board, facts, length);
        if (status != restore_done) {
            return status;
        }
        if (change.counts.written == 0 && arguments.from_undo) {
            // A restore run again: the board is as the paint left it undone.
            return write_closing_line(
                worded("Every palette is already as the undo file %s of %s holds it: nothing was written.\n",
                       arguments.report, whose(facts)));
        }
    }
    // With nothing to restore, the list is left as it is.
    if (!saves_undo || change.counts.written > 0) {
        change.counts = PassCounts{};
        status = restore_records(change, reader, arguments, facts);
    }
    const PassCounts& counts = change.counts;
    if (status == restore_done && arguments.dry_run && !arguments.no_undo && counts.written > 0 &&
        !undo_place_would_take(change, arguments, board, last)) {
        return restore_list_unreadable;
    }
    if (arguments.dry_run || status != restore_done) {
        return status == restore_done ? write_closing_line(used + closing_line(true, counts, facts.last, last))
                                      : status;
    }
    std::string error;
    if (!finish_list_change(list, arguments.list, ListWork::restore, counts.written, error)) {
        complain(tool, error);
        return restore_stopped_part_way;
    }
    if (arguments.no_undo) {
        used += "No undo file of this restore was saved (--no-undo).\n";
    }
    return write_closing_line(used + closing_line(false, counts, facts.last, last));
}

// "paint by caller 3", "restore of FILE": what saved an undo file.
std::string saved_by(const UndoEntry& entry)
{
    const ReportFacts& facts = entry.facts;
    if (!entry.name.by_paint) {
        return facts.has_saver && facts.saved.applied ? "restore of " + facts.saved.applied_path : "restore";
    }
    if (facts.has_saver && facts.saved.has_caller) {
        return worded("paint by caller %s", facts.saved.caller);
    }
    return "paint";
}

// When an undo file was saved: by its name, or where an 8.3 name has no
// room for it, by its first line.
std::string_view listed_time(const UndoEntry& entry)
{
    return entry.name.stamp[0] != '\0' || !entry.facts.has_saver ? std::string_view(entry.name.stamp)
                                                                 : std::string_view(entry.facts.saved.stamp);
}

// --list: the board's undo files, newest first, one line each.
int list_history(const Arguments& arguments)
{
    FileOwner list;
    if (!open_list(arguments, list)) {
        return restore_list_unreadable;
    }
    std::string error;
    BoardIdentity board;
    const FileInt length = list_length(list, arguments.list, error);
    if (length < 0 || !identify_board(list, arguments.list, board, error)) {
        complain(tool, error);
        return restore_list_unreadable;
    }
    UndoHistory history;
    const UndoFind found = start_history(history, list, arguments.list, arguments.undo, error);
    if (found == UndoFind::failed) {
        complain(tool, error);
        return restore_list_unreadable;
    }
    std::vector<UndoEntry> group;
    FileInt listed = 0;
    std::string text;
    const FileInt last = last_record_number(length);
    while (found == UndoFind::found && history.next < history.names.bytes.size()) {
        if (!next_undo_entries(history, list, board, last, group, error)) {
            complain(tool, error);
            return restore_list_unreadable;
        }
        for (const UndoEntry& entry : group) {
            text += worded("%s  %s  %s  %s  %s to change%s\n", entry.path, local_time_of(listed_time(entry)),
                           saved_by(entry), count_of(entry.facts.last + 1, "record"), entry.changes,
                           (entry.changes == 0 ? " (as the board is now)" : ""));
            ++listed;
        }
        if (!write_to_stdout(tool, text)) {
            return restore_answer_lost;
        }
        text.clear();
    }
    const std::string passed =
        history.passed_over == 0
            ? ""
            : worded("Passed over %s that %s not an undo file of this board.", count_of(history.passed_over, "file"),
                     (history.passed_over == 1 ? "is" : "are"));
    if (listed == 0) {
        complain(tool, "no undo file of %s in %s%s", arguments.list, history.folder,
                 (passed.empty() ? "" : "; " + passed));
        return restore_report_refused;
    }
    // What the folder takes on disk, for a sysop deciding what to keep.
    const FolderUsage on_disk = folder_usage(history.folder);
    const std::string held = worded("The folder %s holds %s of %s in all.\n", history.folder,
                                    count_of(on_disk.files, "file"), count_of(on_disk.bytes, "byte"));
    return write_to_stdout(tool, (passed.empty() ? "" : passed + "\n") + held) ? restore_done : restore_answer_lost;
}

// The report the restore gives the list back: the one named, or the undo
// file of the board's newest paint. The status the refusal, told already,
// ends with when there is none or it cannot be trusted; none when found.
std::optional<int> choose_report(Arguments& arguments, RecordFile list, const BoardIdentity& board)
{
    if (!arguments.from_undo) {
        return std::nullopt;
    }
    std::string error;
    switch (newest_paint_file(list, arguments.undo, board, arguments.report, error)) {
    case UndoFind::found:
        return std::nullopt;
    case UndoFind::none:
        complain(tool, "no undo file of a paint of %s in %s; nothing was written", arguments.list, arguments.undo.path);
        return restore_report_refused;
    case UndoFind::failed:
        break;
    }
    complain(tool, "%s Nothing was written.", error);
    return restore_list_unreadable;
}

}  // namespace

int run_palette_restore(int argc, char** argv, const Settings& settings)
{
    Arguments arguments;
    arguments.settings = settings;
    CommandLine line;
    parse_arguments(argc, argv, arguments, line);
    if (const std::optional<int> answered = answer_command_line({tool, usage, help, restore_bad_command_line}, line)) {
        return *answered;
    }
    if (!settings.undo_keep_refused.empty()) {
        complain(tool, settings.undo_keep_refused);
        return restore_bad_command_line;
    }
    arguments.undo = undo_folder(arguments.list, settings.undo_dir);
    arguments.undo.keep = settings.undo_keep;
    if (arguments.list_history) {
        return list_history(arguments);
    }
    FileOwner list;
    BoardIdentity board;
    std::string error;
    if (!open_list(arguments, list)) {
        return restore_list_unreadable;
    }
    if (!identify_board(list, arguments.list, board, error)) {
        complain(tool, "%s Nothing was written.", error);
        return restore_list_unreadable;
    }
    if (const std::optional<int> refused = choose_report(arguments, list, board)) {
        return *refused;
    }
    auto reader = std::make_unique_for_overwrite<ReportReader>();
    std::string why;
    if (!open_record_file(arguments.report, FileAccess::read_only, reader->file, why)) {
        complain(tool, "cannot open the report %s: %s", arguments.report, why);
        return restore_report_refused;
    }
    ReportFacts facts;
    const bool checked = check_report(*reader, facts, error);
    if (reader->failed) {
        complain(tool, "cannot read the report %s: %s", arguments.report, reader->why);
        return restore_report_refused;
    }
    if (!checked) {
        complain(tool, "refused %s, %s; nothing was written", arguments.report, error);
        return restore_report_refused;
    }
    return restore_list(arguments, list, board, *reader, facts);
}
