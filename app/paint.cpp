#include "app/paint.h"

#include "hostfiles/palette_pass.h"
#include "hostfiles/record_words.h"
#include "hostfiles/undo_file.h"
#include "hostfiles/user_list.h"
#include "console/console.h"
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
    std::string text = "Cannot open the user list " + path + ": " + why + ".";
    if (!directory.empty() && !is_path_separator(directory.back())) {
        text += "\nThe directory on line 18 of the chain file, \"" + directory +
                "\", does not end in \"/\", and USER.LST is appended to it as it stands.";
    }
    return text;
}

std::string caller_failure(const std::string& path, std::int64_t user, std::int64_t last, RecordRead read,
                           const std::string& why)
{
    const std::string number = std::to_string(user);
    if (user < 0) {
        return "The caller's user number " + number + " is negative, so the user list " + path +
               " holds no record for the caller.";
    }
    if (read == RecordRead::failed) {
        return "Cannot read record " + number + ", the caller's, of the user list " + path + ": " + why + ".";
    }
    const std::string holds =
        last < 0 ? std::string("holds no whole record") : "holds records 0 to " + std::to_string(last) + " only";
    return "The caller's record " + number + " is not in the user list " + path + ", which " + holds + ".";
}

// Takes the one-run lock, finds the list's last record number and reads the
// caller's palette; the list is not written here.
bool read_caller(FileOwner& list, const std::string& path, std::int64_t user, PaletteBlock& caller, std::int64_t& last,
                 std::int64_t& length, std::string& error)
{
    if (lock_user_list(list, path, error) != ListLock::taken) {
        return false;
    }
    length = list_length(list, path, error);
    if (length < 0) {
        return false;
    }
    std::string why;
    last = last_record_number(length);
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
    std::int64_t last = 0;     ///< the last record to be rewritten
    std::int64_t written = 0;  ///< palettes written, of those that differed
    int drawn = track_not_shown;
    Charset charset = Charset::cp437;  ///< the progress display's
    PassWrite write = PassWrite::each_palette;
    ListBlock block;
};

// The last record from r on, within one block, whose update shows as many
// blocks as r's: so the screen gets the same updates as record by record.
std::int64_t block_end(std::int64_t r, std::int64_t last, std::int64_t shown_last)
{
    std::int64_t end = std::min(last, r + records_per_block - 1);
    if (shown_last >= 1 && r <= shown_last) {
        const int cells = progress_cells(r, shown_last);
        end = std::min(end, shown_last);
        while (progress_cells(end, shown_last) != cells) {
            --end;
        }
    }
    return end;
}

// Gives records first to rewrite.last the caller's palette, a block at a
// time, drawing the bar for those up to shown_last; returns false, with
// error set, at the first block that cannot be read or record written.
bool rewrite_records(RecordFile list, const std::string& path, const PaletteBlock& caller, std::int64_t first,
                     std::int64_t shown_last, Rewrite& rewrite, std::string& error)
{
    std::string why;
    int offered = 0;  // a console that refused a count is asked again at the next one, not every block
    for (std::int64_t r = first; r <= rewrite.last;) {
        if (shown_last >= 1 && r <= shown_last) {
            const int cells = progress_cells(r, shown_last);
            if (cells != offered) {
                offered = cells;
                rewrite.drawn = show_progress(cells, rewrite.drawn, rewrite.charset);
            }
        }
        const std::int64_t end = block_end(r, rewrite.last, shown_last);
        const RecordRead read = read_block(list, r, end - r + 1, rewrite.block, why);
        if (read != RecordRead::whole) {
            error = block_failure(rewrite.block, read, rewrite.last, path, why, ListWork::rewrite);
            return false;
        }
        PassCounts counts;
        const BlockPass pass = {{&caller, Wanted::one_for_all}, rewrite.write, rewrite.last, ListWork::rewrite};
        const bool written = write_block_palettes(list, path, rewrite.block, pass, counts, error);
        rewrite.written += counts.written;
        if (!written) {
            return false;
        }
        r = end + 1;
    }
    return true;
}

// Saves every record's palette as it is now in an undo file, before any is
// written; a list in which no palette differs gets none. False, with error
// set, when the undo file cannot be written or a record read.
bool save_undo_file(RecordFile list, const std::string& path, const Settings& settings, std::int64_t caller_number,
                    const PaletteBlock& caller, std::int64_t length, Rewrite& rewrite, std::string& error)
{
    UndoFile undo;
    if (!begin_undo_file(undo, path, settings.undo_dir, {.tool = "quorvel", .has_caller = true, .caller = caller_number},
                         rewrite.last, error)) {
        return false;
    }
    std::int64_t differing = 0;
    std::string why;
    for (std::int64_t r = 0; r <= rewrite.last; r += rewrite.block.count) {
        const std::int64_t count = std::min(records_per_block, rewrite.last - r + 1);
        const RecordRead read = read_block(list, r, count, rewrite.block, why);
        if (read != RecordRead::whole) {
            drop_undo_file(undo);
            error = block_unread(rewrite.block, read, path, why);  // nothing was written yet
            return false;
        }
        add_undo_block(undo, rewrite.block);
        for (std::int64_t i = std::max<std::int64_t>(r, 1); i < r + count; ++i) {
            differing += same_palette(palette_in_block(rewrite.block, i), caller) ? 0 : 1;
        }
    }
    if (differing == 0) {
        drop_undo_file(undo);
        return true;
    }
    return store_undo_file(undo, rewrite.last, length, error);
}

// Records other nodes add while the run goes on are users too: paints them,
// as long as the list keeps growing, for a few rounds. False, with error
// set, when the list became shorter, a record failed, or it outgrew them.
bool rewrite_added_records(RecordFile list, const std::string& path, const PaletteBlock& caller, Rewrite& rewrite,
                           std::string& error)
{
    for (int round = 0;; ++round) {
        const std::int64_t length = list_length(list, path, error);
        if (length < 0) {
            error += '\n';
            error += sentence(records_were(1, rewrite.last) + " rewritten");
            return false;
        }
        const std::int64_t now_last = last_record_number(length);
        if (now_last == rewrite.last) {
            return true;
        }
        if (now_last < rewrite.last) {
            error = "The user list " + path + " became shorter during the run: it holds " +
                    (now_last < 0 ? std::string("no whole record") : record_range(0, now_last)) + " now, of the " +
                    record_range(0, rewrite.last) + " it held.\n" +
                    sentence(records_were(1, rewrite.last) + " rewritten");
            return false;
        }
        if (round == added_rounds) {
            error = "The user list " + path +
                    " grew faster than the run could follow: " + records_were(rewrite.last + 1, now_last) +
                    " added during the run and not rewritten.\n" +
                    sentence(records_were(1, rewrite.last) + " rewritten");
            return false;
        }
        const std::int64_t first = rewrite.last + 1;
        rewrite.last = now_last;
        if (!rewrite_records(list, path, caller, first, 0, rewrite, error)) {
            return false;
        }
    }
}

// What the list holds after a rewrite whose storing failed.
std::string unstored(const Rewrite& rewrite)
{
    if (rewrite.written == 0) {
        return "No record needed its palette written, so none was.";
    }
    return sentence(count_of(rewrite.written, "record") + (rewrite.written == 1 ? " was" : " were") +
                    " written, but may not all be on disk");
}

}  // namespace

int progress_cells(std::int64_t r, std::int64_t last)
{
    const std::int64_t cells = progress_length * r / last + 1;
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
    rewrite.charset = console_draws_cp437() ? Charset::cp437 : settings.charset;
    rewrite.write = pass_write_for(list, settings.test_write_way);
    std::int64_t length = 0;
    if (!read_caller(list, path, chain.user_number, caller, rewrite.last, length, error) ||
        !palettes_within_size_limit(path, rewrite.last, error) ||
        !save_undo_file(list, path, settings, chain.user_number, caller, length, rewrite, error)) {
        return RewriteResult::list_unchanged;
    }

    const std::int64_t shown_last = rewrite.last;
    if (!rewrite_records(list, path, caller, 1, shown_last, rewrite, error) ||
        !rewrite_added_records(list, path, caller, rewrite, error)) {
        return RewriteResult::stopped_part_way;
    }
    if (!still_the_list(list, path, ListWork::rewrite, error)) {
        std::string store_error;
        if (!store_user_list(list, path, store_error)) {
            error += '\n' + store_error;
        }
        return RewriteResult::stopped_part_way;
    }
    if (!store_user_list(list, path, error)) {
        error += '\n' + unstored(rewrite);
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
