/*
 * Lists a user list's palettes on standard output, marks how records compare with one user's, and
 * counts how many distinct palettes there are. The command line becomes an Arguments; then one
 * pass over the records writes a line for each and feeds a Tally, from which the summary line and
 * the exit status are drawn. Distinct palettes gather in a batch that is sorted and merged into a
 * run. Where that run outgrows its room, the list is read again, one hashed share of the palettes
 * at a time.
 */
#include "report/palette_report.h"

#include "cli/command_line.h"
#include "hostfiles/record_words.h"
#include "platform/message.h"
#include "platform/process.h"
#include "platform/room.h"
#include "toolfiles/saved_report.h"
#include "toolfiles/undo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* tool = "quorvel-report";
// Sizes the array in Tally as well as the text of the summary, so the two cannot disagree.
constexpr int differences_listed = 10;
constexpr std::size_t batch_size = block_room / 16;  // palettes: 65,536 (on DOS 512)
constexpr std::size_t output_buffer_size = text_room;
constexpr std::string_view usage = "Usage: quorvel-report [--color[=WHEN]] [--save] <USER.LST> [<user number>]\n"
                                   "       quorvel-report --help | --version\n";
constexpr std::string_view help = "\n"
                                  "Lists the palette of every record of a bulletin board's user list, read-only:\n"
                                  "the two colour tables of each record in hex, and, given a user number, whether\n"
                                  "each record from 1 on has that user's palette.\n"
                                  "\n"
                                  "  --color[=WHEN]  draw each byte's hex digits in the colours it stands for;\n"
                                  "                  WHEN is auto (the default: on a terminal, unless TERM is\n"
                                  "                  dumb or NO_COLOR is set), always (--color alone) or never\n"
                                  "  --save          a saved report, for quorvel-restore: no colour, and a first\n"
                                  "                  line that says who saved it and when\n"
                                  "  -h, --help      show this text and exit\n"
                                  "  --version       show the version and exit\n"
                                  "  --              end the options\n"
                                  "\n"
                                  "Options may come anywhere before \"--\", and a long one as any start of its\n"
                                  "name that no other shares (--he for --help).\n"
                                  "\n"
                                  "Exit status: 0 all match (or no user given), 1 some differ, 2 bad command line,\n"
                                  "3 the list cannot be read or holds no such user, 4 the report cannot be\n"
                                  "written, 7 this text or the version cannot be written.\n";

// What the command line asks for, with the defaults of a run that names no option. has_user is
// needed beside user because 0 is itself a record number; path is borrowed, not owned.
struct Arguments {
    bool colour = false;
    bool save = false;
    const char* path = "";
    bool has_user = false;
    FileInt user = 0;
};

// Running totals of one listing pass. With a user named, matching and differing together count the
// records from 1 on listed so far; without one both stay 0, which ends in report_matches.
struct Tally {
    DistinctPalettes palettes = {.merged = {}, .batch = {}, .room = distinct_room};  ///< those of records 1 to the last
    FileInt matching = 0;
    FileInt differing = 0;
    // Holds record numbers in list order; just the first min(differing, 10) entries mean anything.
    FileInt first_differing[differences_listed] = {};
};

// Orders palettes by their raw bytes. What the order says of colours does not matter, but the sort
// and both halves of merge_batch must share it, and it must tie exactly where same_palette finds
// two equal, or duplicates would slip through the merge.
bool palette_less(const PaletteBlock& a, const PaletteBlock& b)
{
    return std::memcmp(&a, &b, sizeof a) < 0;
}

// Colour where a person reads the report: a terminal that is not "dumb",
// unless NO_COLOR asks for none.
bool wants_colour(const Settings& settings)
{
    return stdout_takes_colour() && settings.colour_terminal && !settings.no_colour;
}

constexpr OptionName report_options[] = {{"color", 0, OptionValue::when}, {"save"}};
// The index of "color" in the table above. The option loop takes any other index for --save, so
// another option in the table needs a branch of its own there.
constexpr std::size_t option_color = 0;

// The command line: an answer asked for, or a usage error, in line.
void parse_arguments(int argc, char** argv, const Settings& settings, Arguments& arguments, CommandLine& line)
{
    // The default for a run without --color; each --color overwrites it, so the last one given
    // wins.
    arguments.colour = wants_colour(settings);
    OptionScan scan = start_option_scan(argc, argv);
    ScannedOption scanned = scan_option(scan, report_options, std::size(report_options));
    for (; scanned.step == ScanStep::option; scanned = scan_option(scan, report_options, std::size(report_options))) {
        if (scanned.which == option_color) {
            arguments.colour = colour_when(scanned.value, wants_colour(settings)).value_or(true);
        } else {
            arguments.save = true;
        }
    }
    if (scanned.step == ScanStep::answer) {
        line.answer = scanned.answer;
        return;
    }
    if (scanned.step == ScanStep::wrong) {
        line.what_was_wrong = scanned.what_was_wrong;
        return;
    }
    // Settled after the whole scan, so --save turns colour off whether it comes before or after
    // --color.
    arguments.colour = arguments.colour && !arguments.save;  // quorvel-restore reads it back
    const std::size_t operands = scan.operands.size();
    if (operands == 0 || operands > 2) {
        line.what_was_wrong = operands == 0 ? "no user list given" : "too many arguments";
        return;
    }
    arguments.path = scan.operands[0];
    arguments.has_user = operands == 2;
    if (!arguments.has_user) {
        return;
    }
    // On a failed parse user stays 0, but what_was_wrong is filled and ends the run as a usage
    // error, so record 0 is not compared by mistake.
    if (const std::optional<FileInt> user = parse_decimal(scan.operands[1])) {
        arguments.user = *user;
    } else {
        word(line.what_was_wrong, "the user number '%s' is not a whole number", scan.operands[1]);
    }
}

void count(Tally& tally, FileInt number, bool same)
{
    if (same) {
        ++tally.matching;
        return;
    }
    // Tested before the increment, so differing is the next free slot: the tenth difference goes
    // to index 9, and the eleventh is counted but not stored.
    if (tally.differing < differences_listed) {
        tally.first_differing[tally.differing] = number;
    }
    ++tally.differing;
}

// Words the counts for the summary. With 12 records differing it names the first ten and ends in
// ", ... (12 in all)"; with exactly ten it names them all and adds no tail.
std::string comparison(const Tally& tally, FileInt user, FileInt last)
{
    const std::string whose = worded("user %s's palette", user);
    // Met, for instance, when user 0 is named on a list that holds record 0 alone: the user
    // exists, yet there is nothing to compare.
    if (last < 1) {
        return "no record from 1 on to compare with " + whose;
    }
    std::string text = worded("%s of records 1 to %s match %s", tally.matching, last, whose);
    if (tally.differing > 0) {
        text += "; differing: ";
        const FileInt listed = std::min<FileInt>(tally.differing, differences_listed);
        for (FileInt i = 0; i < listed; ++i) {
            text += worded("%s%s", (i > 0 ? ", " : ""), tally.first_differing[i]);
        }
        if (tally.differing > differences_listed) {
            text += worded(", ... (%s in all)", tally.differing);
        }
    }
    return text;
}

// Adds the comparison and the count of distinct palettes to the report's last line. Both speak of
// records 1 to last, so the count is left out when there is no such record.
void write_summary(ReportWriter& out, const Arguments& arguments, const Tally& tally, FileInt distinct, FileInt last,
                   FileInt length)
{
    std::string details;
    if (arguments.has_user) {
        details += "; " + comparison(tally, arguments.user, last);
    }
    if (last >= 1) {
        details += worded("; %s in records 1 to %s", count_of(distinct, "distinct palette"), last);
    }
    write_report_end(out, last, length, details);
}

// Reads the given user's record; false, with the reason told, when it is not
// there whole.
bool read_user(RecordFile list, const Arguments& arguments, FileInt last, UserRecord& record)
{
    const std::string user = worded("%s", arguments.user);
    std::string why;
    // Beyond the list, no record is read: its offset might not even be a number.
    const RecordRead read =
        arguments.user > last ? RecordRead::past_end : read_record(list, arguments.user, record, why);
    if (read == RecordRead::failed) {
        complain(tool, "cannot read record %s of %s: %s", user, arguments.path, why);
    } else if (read == RecordRead::past_end) {
        complain(tool, "user %s has no whole record in %s, which holds %s", user, arguments.path,
                 (last < 0 ? std::string("no whole record") : worded("records 0 to %s", last)));
    }
    return read == RecordRead::whole;
}

// What the report says of record r that could not be read.
std::string unread_record(FileInt r, const char* path, RecordRead read, const std::string& why)
{
    return worded("cannot read record %s of %s: %s", r, path,
                  (read == RecordRead::failed ? why : std::string("the file has become shorter")));
}

// Lists records 0 to last; false, with the reason told, at the first that
// cannot be read.
bool list_records(ReportWriter& out, RecordFile list, const Arguments& arguments, const PaletteBlock* user,
                  FileInt last, Tally& tally)
{
    UserRecord record;
    std::string why;
    // An empty list has last at -1: the loop does not run and the listing succeeds without a line.
    // On a failed read the lines before it have already been handed to out.
    for (FileInt r = 0; r <= last; ++r) {
        const RecordRead read = read_record(list, r, record, why);
        if (read != RecordRead::whole) {
            complain(tool, unread_record(r, arguments.path, read, why));
            return false;
        }
        const PaletteBlock palette = palette_of(record);
        const bool same = user != nullptr && same_palette(palette, *user);
        write_record_line(out, r, palette,
                          user == nullptr ? Mark::none
                          : same          ? Mark::same
                                          : Mark::diff,
                          arguments.colour ? Colour::drawn : Colour::plain);
        // Record 0 gets its line and its mark but is left out of both the tally and the distinct
        // palettes, so it cannot change the exit status.
        if (r >= 1) {
            add_palette(tally.palettes, palette);
            if (user != nullptr) {
                count(tally, r, same);
            }
        }
    }
    return true;
}

// Does every check that can refuse the list, the user or the board before the report's first line,
// so such a refusal leaves no half report. A failure in the listing itself comes later, and then
// the summary line is missing.
int report_on(ReportWriter& out, RecordFile list, const Arguments& arguments)
{
    std::string why;
    const FileInt length = list_length(list, arguments.path, why);
    if (length < 0) {
        complain(tool, why);
        return report_unreadable;
    }
    const FileInt last = last_record_number(length);
    UserRecord user_record;
    // Left unset when no user is named; it is then never read, as list_records gets a null pointer
    // instead.
    PaletteBlock user_palette;
    if (arguments.has_user) {
        if (!read_user(list, arguments, last, user_record)) {
            return report_unreadable;
        }
        user_palette = palette_of(user_record);
    }
    BoardIdentity board;
    if (arguments.save && !identify_board(list, arguments.path, board, why)) {
        complain(tool, why);
        return report_unreadable;
    }
    // Points at the local board, so it must not outlive this call.
    const Provenance saver = {.tool = tool, .board = &board};
    write_report_start(out, arguments.save ? &saver : nullptr, utc_stamp(),
                       arguments.has_user ? &arguments.user : nullptr);
    Tally tally;
    if (!list_records(out, list, arguments, arguments.has_user ? &user_palette : nullptr, last, tally)) {
        return report_unreadable;
    }
    // Can be negative just where distinct_room is not 0, as on DOS; elsewhere the run grows
    // without a limit and the second count is never needed.
    FileInt distinct = count_distinct(tally.palettes);
    if (distinct < 0) {  // more than memory holds at once: counted share by share
        distinct = count_distinct_palettes(list, arguments.path, last, distinct_room, why);
        if (distinct < 0) {
            complain(tool, why);
            return report_unreadable;
        }
    }
    write_summary(out, arguments, tally, distinct, last, length);
    return tally.differing > 0 ? report_differs : report_matches;
}

// Sorts the batch into the merged run, keeping each palette once; the extra
// memory is the batch's size, never the run's. The run grows at its end and
// is merged from the back, so nothing of it moves twice; palettes it had
// already are dropped from the batch first.
void merge_batch(DistinctPalettes& seen)
{
    std::vector<PaletteBlock>& batch = seen.batch;
    std::deque<PaletteBlock>& run = seen.merged;
    std::sort(batch.begin(), batch.end(), palette_less);
    // The batch is compacted in place: its first kept entries are the sorted palettes that are new
    // to the run. As kept never passes i, no entry is overwritten before it is looked at.
    std::size_t kept = 0;
    std::size_t at = 0;  // in the run, where the batch's palettes would go
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (kept > 0 && same_palette(batch[kept - 1], batch[i])) {
            continue;
        }
        // The batch is in order, so at never has to go back, and the whole search is one walk
        // along the run. With A, C in the run and B, B, C in the batch, the second B and the C are
        // dropped and kept ends at 1.
        while (at < run.size() && palette_less(run[at], batch[i])) {
            ++at;
        }
        if (at < run.size() && same_palette(run[at], batch[i])) {
            continue;
        }
        batch[kept++] = batch[i];
    }
    std::size_t from = run.size();
    run.resize(run.size() + kept);
    // Fills from the back, the larger palette first. to stays equal to from + kept, so while kept
    // is above 0 the slot written lies beyond the run's unmoved entries. For A, C and a new B: C
    // moves to index 2, B goes to index 1, and A stays where it was.
    for (std::size_t to = run.size(); kept > 0; --to) {
        if (from > 0 && palette_less(batch[kept - 1], run[from - 1])) {
            run[to - 1] = run[--from];
        } else {
            run[to - 1] = batch[--kept];
        }
    }
    batch.clear();
    if (seen.room > 0 && run.size() > seen.room) {
        seen.full = true;
        // Swapping with empty containers gives the memory back, where clear() would let the vector
        // keep its capacity. From here full alone tells that the count is lost.
        std::deque<PaletteBlock>().swap(run);
        std::vector<PaletteBlock>().swap(batch);
    }
}

// FNV-1a: which share a palette falls in.
std::uint32_t palette_hash(const PaletteBlock& palette)
{
    constexpr std::uint32_t fnv_offset = 2166136261U;
    constexpr std::uint32_t fnv_prime = 16777619U;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&palette);
    std::uint32_t hash = fnv_offset;
    for (std::size_t i = 0; i < sizeof palette; ++i) {
        hash = (hash ^ bytes[i]) * fnv_prime;
    }
    return hash;
}

}  // namespace

// Takes one palette into the batch, unless it belongs to another share or the count is already
// lost. It looks for a repeat just at the batch's end; other duplicates wait for merge_batch. With
// one share the hash is not worked out at all.
void add_palette(DistinctPalettes& seen, const PaletteBlock& palette)
{
    // A painted board repeats one palette record after record.
    if (seen.full || (!seen.batch.empty() && same_palette(seen.batch.back(), palette)) ||
        (seen.shares > 1 && palette_hash(palette) % seen.shares != seen.share)) {
        return;
    }
    // Reserved once: merge_batch's clear() keeps the capacity, and the merge at batch_size comes
    // before the vector would have to grow.
    if (seen.batch.capacity() < batch_size) {
        seen.batch.reserve(batch_size);
    }
    seen.batch.push_back(palette);
    if (seen.batch.size() == batch_size) {
        merge_batch(seen);
    }
}

// Merges what is left in the batch first, since palettes there may repeat each other or the run.
// That merge can itself overflow the room, so full is looked at again afterwards.
FileInt count_distinct(DistinctPalettes& seen)
{
    if (!seen.full) {
        merge_batch(seen);
    }
    return seen.full ? -1 : static_cast<FileInt>(seen.merged.size());
}

FileInt count_distinct_palettes(RecordFile list, const char* path, FileInt last, std::size_t room, std::string& why)
{
    // One share, all of them, is what the listing found too many.
    UserRecord record;
    std::string reason;
    // Doubling splits each share in two: share 1 of 2 becomes shares 1 and 3 of 4. After 2^31 the
    // unsigned number wraps to 0, which ends the loop.
    for (std::uint32_t shares = 2; shares != 0; shares *= 2) {
        FileInt total = 0;
        // Equal palettes fall in the same share, so the shares' counts add up without counting one
        // twice. With a room of 768, shares of 700 and 800 make total -1 at the second, and all is
        // counted afresh in four shares.
        for (std::uint32_t share = 0; share < shares && total >= 0; ++share) {
            DistinctPalettes seen;
            seen.room = room;
            seen.shares = shares;
            seen.share = share;
            for (FileInt r = 1; r <= last; ++r) {
                const RecordRead read = read_record(list, r, record, reason);
                if (read != RecordRead::whole) {
                    why = unread_record(r, path, read, reason);
                    return -1;
                }
                add_palette(seen, palette_of(record));
            }
            const FileInt counted = count_distinct(seen);
            total = counted < 0 ? -1 : total + counted;
        }
        if (total >= 0) {
            return total;
        }
    }
    why = "Not enough memory.";  // every share too many: no list is that large
    return -1;
}

int run_palette_report(int argc, char** argv, const Settings& settings)
{
    Arguments arguments;
    CommandLine line;
    parse_arguments(argc, argv, settings, arguments, line);
    // Must come before the list is opened: after --help or a usage error, path may still be the
    // empty default.
    if (const std::optional<int> answered = answer_command_line({tool, usage, help, report_bad_command_line}, line)) {
        return *answered;
    }
    FileOwner list;
    std::string why;
    if (!open_record_file(arguments.path, FileAccess::read_only, list, why)) {
        complain(tool, "cannot open %s: %s", arguments.path, why);
        return report_unreadable;
    }
    ReportWriter out;
    out.stream = stdout;
    start_report_writer(out, output_buffer_size);
    const int status = report_on(out, list, arguments);
    // Done whatever the status, so the lines formed before a failed read still come out, and
    // before the check below, which can only vouch for what has reached stdout.
    flush_report(out);
    list.reset(RecordFile{});  // read only: closing cannot lose anything
    // Writes nothing new; the empty text is there for the flush and its verdict. A lost report
    // outranks the other statuses, so 4 replaces even a 1 or a 3.
    if (!write_to_stdout(tool, "")) {
        return report_not_written;
    }
    return status;
}
