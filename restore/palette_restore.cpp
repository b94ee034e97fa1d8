#include "restore/palette_restore.h"

#include "cli/command_line.h"
#include "hostfiles/palette_pass.h"
#include "hostfiles/record_words.h"
#include "hostfiles/report_format.h"
#include "hostfiles/undo_file.h"
#include "hostfiles/user_list.h"
#include "platform/process.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* tool = "quorvel-restore";
constexpr std::size_t read_buffer_size = std::size_t{1} << 16;
constexpr std::string_view usage = "Usage: quorvel-restore [-n|--dry-run] <USER.LST> [<saved report>]\n"
                                   "       quorvel-restore --help | --version\n";
constexpr std::string_view help = "\n"
                                  "Gives every record of a user list back the palette that a saved report of\n"
                                  "the same board shows for it (the output of quorvel-report, without colour).\n"
                                  "Without a report, the newest undo file of the list is used: quorvel and\n"
                                  "quorvel-restore save one before they change anything, in USER.LST.undo\n"
                                  "beside the list, or in QUORVEL_UNDO_DIR. Only records whose palette differs\n"
                                  "are written, and only their palette, once the list's palettes as they were\n"
                                  "are saved in an undo file of its own.\n"
                                  "\n"
                                  "  -n, --dry-run  check everything and tell what would change; write nothing\n"
                                  "  -h, --help     show this text and exit\n"
                                  "  --version      show the version and exit\n"
                                  "  --             end the options\n"
                                  "\n"
                                  "Exit status: 0 restored (or nothing to restore), 2 bad command line, 3 the\n"
                                  "report cannot be read or is refused, 4 the list cannot be opened, read or\n"
                                  "locked (another run is writing it), 5 stopped part way, 6 restored but the\n"
                                  "closing line could not be written, 7 this text or the version could not be\n"
                                  "written.\n"
                                  "\n"
                                  "The manual: man quorvel-restore.\n";

struct Arguments {
    Settings settings;  ///< the environment's
    bool dry_run = false;
    const char* list = "";
    std::string report;      ///< the saved report, or the newest undo file when none was named
    bool from_undo = false;  ///< no report was named
};

/// What the whole report says, as far as the restore must keep it: the
/// report is read again to apply it, so nothing grows with its size.
struct ReportFacts {
    std::int64_t last = -1;  ///< its last record
    bool has_user = false;
    std::int64_t user = 0;
    PaletteBlock record_0{};  ///< the board's own, which nothing writes
    int header_lines = 1;     ///< 2 when a line says who saved it
};

/// A saved report read line by line through a fixed buffer.
struct ReportReader {
    FileOwner file;
    std::int64_t offset = 0;  ///< of the next read
    char buffer[read_buffer_size];
    std::size_t start = 0;
    std::size_t end = 0;
    std::int64_t number = 0;  ///< of the line last read
    bool at_end = false;
    bool failed = false;
    std::string why;  ///< the system's reason, once failed
};

enum class LineRead { line, end, too_long };

// The next line without its line end (a CR before the LF too: a report
// saved as a Windows text file); too_long for one no report has.
LineRead next_line(ReportReader& reader, std::string_view& line)
{
    for (;;) {
        const char* from = reader.buffer + reader.start;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', reader.end - reader.start));
        if (lf != nullptr || (reader.at_end && reader.start < reader.end)) {
            const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - from) : reader.end - reader.start;
            reader.start += length + (lf != nullptr ? 1 : 0);
            line = {from, length > 0 && from[length - 1] == '\r' ? length - 1 : length};
            ++reader.number;
            return LineRead::line;
        }
        if (reader.at_end || reader.failed) {
            return LineRead::end;
        }
        if (reader.start == 0 && reader.end == sizeof reader.buffer) {
            ++reader.number;
            return LineRead::too_long;
        }
        std::memmove(reader.buffer, reader.buffer + reader.start, reader.end - reader.start);
        reader.end -= reader.start;
        reader.start = 0;
        const std::int64_t n =
            read_at(reader.file, reader.offset, reinterpret_cast<unsigned char*>(reader.buffer + reader.end),
                    sizeof reader.buffer - reader.end, reader.why);
        reader.failed = n < 0;
        reader.at_end = n == 0;
        if (n > 0) {
            reader.offset += n;
            reader.end += static_cast<std::size_t>(n);
        }
    }
}

void rewind_report(ReportReader& reader)
{
    reader.offset = 0;
    reader.start = reader.end = 0;
    reader.number = 0;
    reader.at_end = false;
}

// Why the report's lines ran out before the first pass saw them all.
std::string report_lost(const ReportReader& reader, const char* report)
{
    return reader.failed ? std::string("Cannot read the report ") + report + ": " + reader.why + "."
                         : std::string("The report ") + report + " changed while it was being read.";
}

// The command line: an answer asked for, or a usage error, in line.
void parse_arguments(int argc, char** argv, Arguments& arguments, CommandLine& line)
{
    int first = 1;
    std::string_view option;
    OptionStep step = OptionStep::option;
    while ((step = next_option(argc, argv, first, option)) == OptionStep::option) {
        if (option != "-n" && option != "--dry-run") {
            line.what_was_wrong = "unknown option '" + std::string(option) + "'";
            return;
        }
        arguments.dry_run = true;
    }
    if (step == OptionStep::answer) {
        line.answer = option;
        return;
    }
    if (argc - first < 1 || argc - first > 2) {
        line.what_was_wrong = argc - first < 1 ? "no user list given" : "too many arguments";
        return;
    }
    arguments.list = argv[first];
    arguments.from_undo = argc - first == 1;
    if (!arguments.from_undo) {
        arguments.report = argv[first + 1];
    }
}

// Back at the report's start, and past the lines before record 0's.
void skip_header(ReportReader& reader, const ReportFacts& facts)
{
    rewind_report(reader);
    std::string_view line;
    for (int i = 0; i < facts.header_lines; ++i) {
        (void)next_line(reader, line);
    }
}

std::string at_line(std::int64_t number, const std::string& what)
{
    return "line " + std::to_string(number) + ": " + what;
}

std::string wrong_mark(std::int64_t line, std::int64_t record, Mark mark)
{
    return at_line(line, "record " + std::to_string(record) + " is marked " + (mark == Mark::same ? "same" : "DIFF") +
                             ", but its palette says otherwise");
}

bool mark_agrees(Mark mark, const PaletteBlock& palette, const PaletteBlock& users)
{
    return (mark == Mark::same) == same_palette(palette, users);
}

// The record line the report must have next, with the mark its header
// calls for; false, with error naming the line, for anything else.
bool expect_record(std::string_view line, std::int64_t line_number, const ReportFacts& facts, std::int64_t due,
                   PaletteBlock& palette, Mark& mark, std::string& error)
{
    std::int64_t record = 0;
    if (!parse_record_line(line, record, palette, mark)) {
        error = at_line(line_number, "neither record " + std::to_string(due) +
                                         " as quorvel-report writes it nor the summary of " + std::to_string(due) +
                                         " records");
        return false;
    }
    if (record != due) {
        error = at_line(line_number,
                        "record " + std::to_string(record) + " where record " + std::to_string(due) + " was due");
        return false;
    }
    if ((mark == Mark::none) == facts.has_user) {
        error = at_line(line_number, facts.has_user ? "the record has no same or DIFF"
                                                    : "the record has a mark, but the header names no user");
        return false;
    }
    return true;
}

// How the report must end: with its summary, after a line of the report's
// length, and having listed the user it compares with.
bool ended_well(const ReportReader& reader, LineRead read, bool summarised, const ReportFacts& facts, bool users_known,
                std::string& error)
{
    if (read == LineRead::too_long) {
        error = at_line(reader.number, "longer than any line of a report");
        return false;
    }
    if (!summarised) {
        error = "the report ends without its summary line";
        return false;
    }
    if (facts.has_user && !users_known) {
        error = "the report compares with user " + std::to_string(facts.user) + ", whose record it does not list";
        return false;
    }
    return true;
}

// The marks of the records before the user's own line, read again now that
// the user's palette is known.
bool check_marks_before_user(ReportReader& reader, const ReportFacts& facts, const PaletteBlock& users,
                             std::string& error)
{
    skip_header(reader, facts);
    std::string_view line;
    for (std::int64_t r = 0; r < facts.user && next_line(reader, line) == LineRead::line; ++r) {
        PaletteBlock palette{};
        Mark mark = Mark::none;
        std::int64_t record = 0;
        if (!parse_record_line(line, record, palette, mark) || record != r) {
            error = reader.failed ? "the report could not be read again: " + reader.why
                                  : "the report changed while it was being read";
            return false;
        }
        if (!mark_agrees(mark, palette, users)) {
            error = wrong_mark(reader.number, r, mark);
            return false;
        }
    }
    return true;
}

// The first pass: every line as quorvel-report writes it, the header, one
// line per record from 0 up without gaps, the summary and nothing after it;
// each mark checked against the user's palette once that is known.
bool check_lines(ReportReader& reader, ReportFacts& facts, std::string& error)
{
    std::string_view line;
    LineRead read = next_line(reader, line);
    if (read == LineRead::line && is_provenance(line)) {
        facts.header_lines = 2;
        read = next_line(reader, line);
    }
    if (read != LineRead::line || !parse_header(line, facts.has_user, facts.user)) {
        error = at_line(facts.header_lines, "not the header of a report of quorvel-report");
        return false;
    }
    PaletteBlock users{};
    bool users_known = false;
    bool summarised = false;
    while ((read = next_line(reader, line)) == LineRead::line) {
        if (summarised) {
            error = at_line(reader.number, "nothing may follow the summary line");
            return false;
        }
        const std::int64_t due = facts.last + 1;
        if (is_summary(line, due - 1)) {
            summarised = true;
            continue;
        }
        PaletteBlock palette{};
        Mark mark = Mark::none;
        if (!expect_record(line, reader.number, facts, due, palette, mark, error)) {
            return false;
        }
        if (due == 0) {
            facts.record_0 = palette;
        }
        if (facts.has_user && due == facts.user) {
            users = palette;
            users_known = true;
        }
        if (users_known && !mark_agrees(mark, palette, users)) {
            error = wrong_mark(reader.number, due, mark);
            return false;
        }
        facts.last = due;
    }
    if (!ended_well(reader, read, summarised, facts, users_known, error)) {
        return false;
    }
    return !facts.has_user || check_marks_before_user(reader, facts, users, error);
}

// The list must hold every record the report lists, and record 0, which
// nothing ever writes, must be the report's: else it is another board's.
int check_fits(RecordFile list, const Arguments& arguments, const ReportFacts& facts, std::int64_t last)
{
    if (facts.last > last) {
        const std::string held = last < 0 ? "no whole record" : "only " + record_range(0, last);
        complain(tool, std::string("refused ") + arguments.report + ": it lists " + record_range(last + 1, facts.last) +
                           ", but " + arguments.list + " holds " + held + "; nothing was written");
        return restore_report_refused;
    }
    if (facts.last < 0) {
        return restore_done;
    }
    UserRecord first;
    std::string why;
    const RecordRead read = read_record(list, 0, first, why);
    if (read != RecordRead::whole) {
        complain(tool, std::string("cannot read record 0 of ") + arguments.list + ": " +
                           (read == RecordRead::past_end ? std::string("the file has become shorter") : why) +
                           "; nothing was written");
        return restore_list_unreadable;
    }
    if (!same_palette(palette_of(first), facts.record_0)) {
        complain(tool, std::string("refused ") + arguments.report +
                           ": its record 0 has another palette than record 0 of " + arguments.list +
                           ", so it is a report of another board; nothing was written");
        return restore_report_refused;
    }
    return restore_done;
}

// The wanted palettes of records first to first + count - 1, the report's
// next lines; false, with the words told, at a line that is not as the
// first pass found it (records 1 to first_undone - 1 were restored by then).
bool read_wanted(ReportReader& reader, const Arguments& arguments, std::int64_t first, std::int64_t count,
                 std::int64_t first_undone, std::int64_t last, PaletteBlock* wanted)
{
    std::string_view line;
    for (std::int64_t i = 0; i < count; ++i) {
        Mark mark = Mark::none;
        std::int64_t number = 0;
        if (next_line(reader, line) != LineRead::line || !parse_record_line(line, number, wanted[i], mark) ||
            number != first + i) {
            complain(tool, report_lost(reader, arguments.report.c_str()) + "\n" +
                               stopped_at(first_undone, last, Direction::read, ListWork::restore));
            return false;
        }
    }
    return true;
}

// Before the first palette is written: every record's palette as the list
// has it now, in an undo file, unless no record of the report's differs.
// Reads the report once more for that. Returns restore_done, or the status
// the failure, told already, ends with (nothing was written).
int save_undo_file(RecordFile list, ReportReader& reader, const Arguments& arguments, const ReportFacts& facts,
                   std::int64_t last, std::int64_t length, PassCounts& counts)
{
    UndoFile undo;
    std::string error;
    if (!begin_undo_file(undo, arguments.list, arguments.settings.undo_dir, {.tool = tool}, last, error)) {
        complain(tool, error + "\nNo record was changed.");
        return restore_list_unreadable;
    }
    skip_header(reader, facts);
    std::string_view record_0;
    (void)next_line(reader, record_0);
    ListBlock block;
    std::vector<PaletteBlock> wanted(records_per_block);
    std::string why;
    for (std::int64_t r = 0; r <= last; r += block.count) {
        const std::int64_t count = std::min(records_per_block, last - r + 1);
        const RecordRead read = read_block(list, r, count, block, why);
        // The report's records in this block, from 1 on.
        const std::int64_t from = std::max<std::int64_t>(r, 1);
        const std::int64_t to = std::min(r + count - 1, facts.last);
        if (read != RecordRead::whole ||
            (from <= to && !read_wanted(reader, arguments, from, to - from + 1, 1, facts.last, wanted.data()))) {
            if (read != RecordRead::whole) {
                complain(tool, block_unread(block, read, arguments.list, why) + "\nNo record was changed.");
            }
            drop_undo_file(undo);
            return read != RecordRead::whole ? restore_list_unreadable : restore_report_refused;
        }
        add_undo_block(undo, block);
        for (std::int64_t i = from; i <= to; ++i) {
            ++(same_palette(palette_in_block(block, i), wanted[static_cast<std::size_t>(i - from)]) ? counts.matched
                                                                                                    : counts.written);
        }
    }
    if (counts.written == 0) {
        drop_undo_file(undo);
        return restore_done;
    }
    if (!store_undo_file(undo, last, length, error)) {
        complain(tool, error + "\nNo record was changed.");
        return restore_list_unreadable;
    }
    return restore_done;
}

// The last pass: gives records 1 to the report's last their palette back,
// a block at a time, writing only those that differ; stops at the first
// record that fails, and at a line that is not as the first pass found it.
int restore_records(RecordFile list, ReportReader& reader, const Arguments& arguments, const ReportFacts& facts,
                    PassCounts& counts)
{
    skip_header(reader, facts);
    std::string_view record_0;
    (void)next_line(reader, record_0);  // it stays as it is
    ListBlock block;
    std::vector<PaletteBlock> wanted(records_per_block);
    std::string why;
    std::string error;
    const PassWrite write =
        arguments.dry_run ? PassWrite::dry_run
                          : pass_write_for(list, arguments.settings.test_write_way);
    for (std::int64_t r = 1; r <= facts.last; r += block.count) {
        const std::int64_t count = std::min(records_per_block, facts.last - r + 1);
        const bool wrote_any = counts.written > 0 && !arguments.dry_run;
        if (!read_wanted(reader, arguments, r, count, r, facts.last, wanted.data())) {
            return wrote_any ? restore_stopped_part_way : restore_report_refused;
        }
        const RecordRead read = read_block(list, r, count, block, why);
        if (read != RecordRead::whole) {
            complain(tool, block_failure(block, read, facts.last, arguments.list, why, ListWork::restore));
            return wrote_any ? restore_stopped_part_way : restore_list_unreadable;
        }
        const BlockPass pass = {{wanted.data(), Wanted::one_each}, write, facts.last, ListWork::restore};
        if (!write_block_palettes(list, arguments.list, block, pass, counts, error)) {
            complain(tool, error);
            return restore_stopped_part_way;
        }
    }
    return restore_done;
}

// "Restored the palettes of 6 records of 7 (1 already matched); 2 records
// added since the report were left alone."
std::string closing_line(bool dry_run, const PassCounts& counts, std::int64_t report_last, std::int64_t last)
{
    std::string text = std::string(dry_run ? "Would restore" : "Restored") + " the palettes of " +
                       count_of(counts.written, "record") + " of " + std::to_string(report_last < 0 ? 0 : report_last) +
                       " (" + std::to_string(counts.matched) + (dry_run ? " already match)" : " already matched)");
    const std::int64_t added = last - (report_last < 0 ? -1 : report_last);
    if (added > 0) {
        text += "; " + count_of(added, "record") + " added since the report " +
                (dry_run      ? "would be"
                 : added == 1 ? "was"
                              : "were") +
                " left alone";
    }
    return text + ".\n";
}

// The closing line is what tells the sysop that the restore happened.
int write_closing_line(const std::string& text)
{
    return write_to_stdout(tool, text) ? restore_done : restore_closing_line_lost;
}

// Opens the list, and for a restore that writes takes the one-run lock;
// false, with the reason told, when either cannot be done.
bool open_list(const Arguments& arguments, FileOwner& list)
{
    std::string why;
    if (!open_record_file(arguments.list, arguments.dry_run ? FileAccess::read_only : FileAccess::read_write, list,
                          why)) {
        complain(tool, std::string("cannot open the user list ") + arguments.list + ": " + why);
        return false;
    }
    if (!arguments.dry_run && lock_user_list(list, arguments.list, why) != ListLock::taken) {
        complain(tool, why + "\nNo record was changed.");
        return false;
    }
    return true;
}

int restore_list(const Arguments& arguments, ReportReader& reader, const ReportFacts& facts)
{
    FileOwner list;
    if (!open_list(arguments, list)) {
        return restore_list_unreadable;
    }
    std::string why;
    const std::int64_t length = list_length(list, arguments.list, why);
    if (length < 0) {
        complain(tool, why);
        return restore_list_unreadable;
    }
    const std::int64_t last = last_record_number(length);
    int status = check_fits(list, arguments, facts, last);
    if (status != restore_done) {
        return status;
    }
    if (!arguments.dry_run && !palettes_within_size_limit(arguments.list, std::min(facts.last, last), why)) {
        complain(tool, why + "\nNo record was changed.");
        return restore_list_unreadable;
    }
    if (!arguments.dry_run) {
        hold_terminating_signals();  // once a record may be written, the restore runs to its end
    }
    const std::string used = arguments.from_undo ? "Restoring from the undo file " + arguments.report + ".\n" : "";
    PassCounts counts;
    if (!arguments.dry_run) {
        status = save_undo_file(list, reader, arguments, facts, last, length, counts);
        if (status != restore_done) {
            return status;
        }
    }
    // With nothing to restore, the list is left as it is.
    if (arguments.dry_run || counts.written > 0) {
        counts = PassCounts{};
        status = restore_records(list, reader, arguments, facts, counts);
    }
    if (arguments.dry_run || status != restore_done) {
        return status == restore_done ? write_closing_line(used + closing_line(true, counts, facts.last, last))
                                      : status;
    }
    std::string error;
    if (!still_the_list(list, arguments.list, ListWork::restore, error)) {
        std::string store_error;
        if (!store_user_list(list, arguments.list, store_error)) {
            error += '\n' + store_error;
        }
        complain(tool, error);
        return restore_stopped_part_way;
    }
    if (!store_user_list(list, arguments.list, error)) {
        complain(tool,
                 error + "\n" +
                     (counts.written == 0 ? std::string("No record needed its palette restored, so none was written.")
                                          : sentence("the palettes of " + count_of(counts.written, "record") +
                                                     " were restored, but may not all be on disk")));
        return restore_stopped_part_way;
    }
    return write_closing_line(used + closing_line(false, counts, facts.last, last));
}

// The report the restore gives the list back: the one named, or the newest
// undo file of the list. False, with the reason told, when there is none.
bool choose_report(Arguments& arguments)
{
    if (!arguments.from_undo) {
        return true;
    }
    std::string error;
    switch (newest_undo_file(arguments.list, arguments.settings.undo_dir, arguments.report, error)) {
    case UndoFind::found:
        return true;
    case UndoFind::none:
        complain(tool, std::string("no undo file of ") + arguments.list + " in " +
                           undo_folder(arguments.list, arguments.settings.undo_dir) + "; nothing was written");
        return false;
    case UndoFind::failed:
        break;
    }
    complain(tool, error + " Nothing was written.");
    return false;
}

}  // namespace

int run_palette_restore(int argc, char** argv, const Settings& settings)
{
    Arguments arguments;
    arguments.settings = settings;
    CommandLine line;
    parse_arguments(argc, argv, arguments, line);
    const int answered = answer_command_line({tool, usage, help, restore_bad_command_line}, line);
    if (answered >= 0) {
        return answered;
    }
    std::string error;
    if (!choose_report(arguments)) {
        return restore_report_refused;
    }
    ReportReader reader;
    std::string why;
    if (!open_record_file(arguments.report, FileAccess::read_only, reader.file, why)) {
        complain(tool, std::string("cannot open the report ") + arguments.report + ": " + why);
        return restore_report_refused;
    }
    ReportFacts facts;
    const bool checked = check_lines(reader, facts, error);
    if (reader.failed) {
        complain(tool, std::string("cannot read the report ") + arguments.report + ": " + reader.why);
        return restore_report_refused;
    }
    if (!checked) {
        complain(tool, std::string("refused ") + arguments.report + ", " + error + "; nothing was written");
        return restore_report_refused;
    }
    return restore_list(arguments, reader, facts);
}
