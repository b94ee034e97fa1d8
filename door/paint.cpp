#include "door/paint.h"

#include "change/list_change.h"
#include "console/console.h"
#include "hostfiles/record_words.h"
#include "hostfiles/user_list.h"
#include "platform/message.h"
#include "platform/paths.h"

#include <algorithm>

namespace {

constexpr int progress_length = 10;
constexpr unsigned char track_cell = 0xB1;  // CP437 medium shade
constexpr unsigned char bar_cell = 0xDB;    // CP437 full block
// Rounds of records added meanwhile: a board's nodes add a user now and then,
// never without pause.
constexpr int added_rounds = 4;

std::string progress_bar(int cells, Charset charset)
{
    std::string bar;
    for (int i = 0; i < cells; ++i) {
        bar += glyph(charset, bar_cell);
    }
    return bar + "\r";
}

std::string progress_track(Charset charset)
{
    std::string track = "\n";
    for (int i = 0; i < progress_length; ++i) {
        track += glyph(charset, track_cell);
    }
    return track + "\r";
}

std::string open_failure(const std::string& path, const std::string& directory, const std::string& why)
{
    std::string text = worded("Cannot open the user list %s: %s.", path, why);
    if (!directory.empty() && !is_path_separator(directory.back())) {
        text += worded("\nThe directory on line 18 of the chain file, \"%s\", does not end in \"/\", and USER.LST is "
                       "appended to it as it stands.",
                       directory);
    }
    return text;
}

std::string caller_failure(const std::string& path, FileInt user, FileInt last, RecordRead read, const std::string& why)
{
    const std::string number = worded("%s", user);
    if (user < 0) {
        return worded("The caller's user number %s is negative, so the user list %s holds no record for the caller.",
                      number, path);
    }
    if (read == RecordRead::failed) {
        return worded("Cannot read record %s, the caller's, of the user list %s: %s.", number, path, why);
    }
    const std::string holds =
        last < 0 ? std::string("holds no whole record") : worded("holds records 0 to %s only", last);
    return worded("The caller's record %s is not in the user list %s, which %s.", number, path, holds);
}

// Takes the one-run lock, finds the list's length and reads the caller's
// palette; the list is not written here.
bool read_caller(FileOwner& list, const std::string& path, FileInt user, PaletteBlock& caller, FileInt& length,
                 std::string& error)
{
    if (lock_user_list(list, path, error) != ListLock::taken) {
        return false;
    }
    length = list_length(list, path, error);
    if (length < 0) {
        return false;
    }
    std::string why;
    const FileInt last = last_record_number(length);
    UserRecord record;
    const RecordRead read = read_record(list, user, record, why);
    if (read != RecordRead::whole) {
        error = caller_failure(path, user, last, read, why);
        return false;
    }
    caller = palette_of(record);
    return true;
}

// Where a rewrite stands: the records done so far and the screen.
struct Rewrite {
    PaletteSource caller;  ///< the caller's palette, for records 1 to caller.last
    FileInt written = 0;   ///< palettes written, of those that differed
    int drawn = track_not_shown;
    Charset charset = Charset::cp437;  ///< the progress display's
    ListChange change;                 ///< the list, its path, how its palettes are written, its block
};

// The last record from r on, within one block, whose update shows as many
// blocks as r's: so the screen gets the same updates as record by record.
FileInt block_end(FileInt r, FileInt last, FileInt shown_last)
{
    FileInt end = std::min(last, r + records_per_block - 1);
    if (shown_last >= 1 && r <= shown_last) {
        const int cells = progress_cells(r, shown_last);
        end = std::min(end, shown_last);
        while (progress_cells(end, shown_last) != cells) {
            --end;
        }
    }
    return end;
}

// Gives records first to the last the caller's palette, a block at a time,
// drawing the bar for those up to shown_last; returns false, with error
// set, at the first block that cannot be read or record written.
bool rewrite_records(FileInt first, FileInt shown_last, Rewrite& rewrite, std::string& error)
{
    int offered = 0;  // a console that refused a count is asked again at the next one, not every block
    for (FileInt r = first; r <= rewrite.caller.last;) {
        if (shown_last >= 1 && r <= shown_last) {
            const int cells = progress_cells(r, shown_last);
            if (cells != offered) {
                offered = cells;
                rewrite.drawn = show_progress(cells, rewrite.drawn, rewrite.charset);
            }
        }
        const FileInt end = block_end(r, rewrite.caller.last, shown_last);
        rewrite.change.counts = PassCounts{};
        const BlockStep step = pass_block(rewrite.change, rewrite.caller, r, end);
        rewrite.written += rewrite.change.counts.written;
        if (step != BlockStep::done) {
            error = rewrite.change.error;
            return false;
        }
        r = end + 1;
    }
    return true;
}

// Records other nodes add while the run goes on are users too: paints them,
// as long as the list keeps growing, for a few rounds. False, with error
// set, when the list became shorter, a record failed, or it outgrew them.
bool rewrite_added_records(RecordFile list, const std::string& path, Rewrite& rewrite, std::string& error)
{
    for (int round = 0;; ++round) {
        const FileInt length = list_length(list, path, error);
        if (length < 0) {
            word(error, "%s\n%s", error, sentence(worded("%s rewritten", records_were(1, rewrite.caller.last))));
            return false;
        }
        const FileInt now_last = last_record_number(length);
        if (now_last == rewrite.caller.last) {
            return true;
        }
        if (now_last < rewrite.caller.last) {
            word(error, "The user list %s became shorter during the run: it holds %s now, of the %s it held.\n%s", path,
                 (now_last < 0 ? std::string("no whole record") : record_range(0, now_last)),
                 record_range(0, rewrite.caller.last),
                 sentence(worded("%s rewritten", records_were(1, rewrite.caller.last))));
            return false;
        }
        if (round == added_rounds) {
            word(error,
                 "The user list %s grew faster than the run could follow: %s added during the run and not "
                 "rewritten.\n%s",
                 path, records_were(rewrite.caller.last + 1, now_last),
                 sentence(worded("%s rewritten", records_were(1, rewrite.caller.last))));
            return false;
        }
        const FileInt first = rewrite.caller.last + 1;
        rewrite.caller.last = now_last;
        if (!rewrite_records(first, 0, rewrite, error)) {
            return false;
        }
    }
}

}  // namespace

int progress_cells(FileInt r, FileInt last)
{
    const FileInt cells = progress_length * r / last + 1;
    return cells > progress_length ? progress_length : static_cast<int>(cells);
}

int show_progress(int cells, int drawn, Charset charset)
{
    // The screen shows only the count, and a caller's link that is slow or
    // paused must never hold a rewrite that holds signals.
    if (drawn == track_not_shown) {
        if (!console_try_write(progress_track(charset))) {
            return track_not_shown;
        }
        drawn = 0;
    }
    if (cells == drawn || !console_try_write(progress_bar(cells, charset))) {
        return drawn;
    }
    return cells;
}

RewriteResult rewrite_palettes(const ChainInfo& chain, const Settings& settings, std::string& error)
{
    const std::string path = user_list_path(chain.user_list_directory);
    FileOwner list;
    std::string why;
    if (!open_record_file(path, FileAccess::read_write, list, why)) {
        error = open_failure(path, chain.user_list_directory, why);
        return RewriteResult::list_unchanged;
    }

    PaletteBlock caller;
    Rewrite rewrite;
    rewrite.caller.one_for_all = &caller;
    rewrite.charset = console_draws_cp437() ? Charset::cp437 : settings.charset;
    rewrite.change.list = list;
    rewrite.change.path = path;
    rewrite.change.work = ListWork::rewrite;
    rewrite.change.write = pass_write_for(list, settings.test_write_way);
    rewrite.change.block.window.whole = whole_list_mapped(list, rewrite.change.write, settings.test_write_way);
    FileInt length = 0;
    if (!read_caller(list, path, chain.user_number, caller, length, error)) {
        return RewriteResult::list_unchanged;
    }
    rewrite.caller.last = last_record_number(length);
    if (!palettes_within_size_limit(path, rewrite.caller.last, error)) {
        return RewriteResult::list_unchanged;
    }
    BoardIdentity board;
    if (!identify_board(list, path, board, error)) {
        return RewriteResult::list_unchanged;
    }
    UndoPlace place = {undo_folder(path, settings.undo_dir),
                       {.tool = "quorvel", .has_caller = true, .caller = chain.user_number, .board = &board}};
    place.folder.keep = settings.undo_keep;
    const UndoSave undo = save_undo_file(rewrite.change, place, length, rewrite.caller);
    if (undo != UndoSave::saved && undo != UndoSave::none_needed) {
        error = rewrite.change.error;
        return RewriteResult::list_unchanged;
    }
    std::string pruned;
    if (undo == UndoSave::saved && !prune_undo_files(list, place, pruned)) {
        tell_sysop_apart(worded("quorvel: %s\n", pruned));  // the paint goes on: its own undo file is stored
    }

    // Where the undo pass found every palette already the caller's, a
    // second pass could only write over a palette another node chose since,
    // with no undo file to give it back.
    const FileInt shown_last = rewrite.caller.last;
    const bool nothing_to_write = undo == UndoSave::none_needed;
    if ((!nothing_to_write && !rewrite_records(1, shown_last, rewrite, error)) ||
        !rewrite_added_records(list, path, rewrite, error)) {
        return RewriteResult::stopped_part_way;
    }
    if (!finish_list_change(list, path, ListWork::rewrite, rewrite.written, error)) {
        return RewriteResult::stopped_part_way;
    }
    // The list is complete: now the display may wait for the caller.
    if (rewrite.drawn == track_not_shown) {
        console_write(progress_track(rewrite.charset));
    }
    if (shown_last >= 1 && rewrite.drawn != progress_length) {
        console_write(progress_bar(progress_length, rewrite.charset));
    }
    return RewriteResult::done;
}
