/*
 * Puts a report into a file or a stream line by line through one buffer, and reads it back while
 * checking that its records follow one another. Writing runs from start_report_writer through the
 * line writers to write_report_end, whose flush sends out what the buffer still holds. Reading
 * goes by next_line, or takes several whole lines from the buffer in one step; the buffer's start
 * and the line number then have to move together, and facts.last with them where facts is kept.
 * The last functions record which file a user list is.
 */
#include "toolfiles/saved_report.h"

#include "platform/message.h"

#include <algorithm>
#include <cstring>

// The room is raised to hold report_line_room bytes and an LF, so that add_line can place such a
// line whole after a flush. The buffer starts uninitialised: only its first used bytes have
// meaning.
void start_report_writer(ReportWriter& writer, std::size_t room)
{
    writer.room = std::max(room, report_line_room + 1);
    writer.buffer = std::make_unique_for_overwrite<char[]>(writer.room);
    writer.used = 0;
}

// Empties the buffer even when the write fails, so callers can go on adding lines without testing
// each one. For a file the failure stays in failed: later flushes write nothing, and why keeps the
// first error.
void flush_report(ReportWriter& writer)
{
    if (writer.stream != nullptr) {
        (void)std::fwrite(writer.buffer.get(), 1, writer.used, writer.stream);  // its errors show at its flush
    } else if (!writer.failed && writer.used > 0) {
        writer.failed =
            !write_all_at(writer.file, writer.offset, reinterpret_cast<const unsigned char*>(writer.buffer.get()),
                          writer.used, writer.why);
        // An undo file goes to the disk while the list is read on; its
        // store, before the first palette is written, waits for the rest.
        if (!writer.failed) {
            start_writeback(writer.file, writer.offset, static_cast<FileInt>(writer.used));
        }
    }
    writer.offset += static_cast<FileInt>(writer.used);
    writer.used = 0;
}

namespace {

// A line is kept whole with its LF where the room allows, after a flush if need be. With a room of
// 4096, a line of 10000 bytes goes out in pieces of 4095, 4095 and 1810, and the LF follows the
// last one only.
void add_line(ReportWriter& writer, std::string_view line)
{
    if (writer.room - writer.used < line.size() + 1) {
        flush_report(writer);
    }
    // The writer's room is made for any line but the summary's, which is
    // one of its own however long.
    const std::size_t fits = std::min(line.size(), writer.room - writer.used - 1);
    line.copy(writer.buffer.get() + writer.used, fits);
    writer.used += fits;
    if (fits < line.size()) {
        flush_report(writer);
        add_line(writer, line.substr(fits));
        return;
    }
    writer.buffer[writer.used++] = '\n';
}

}  // namespace

// Without a saver no board line is written either, which suits read_start_lines: it looks for the
// board only after a saver's line. A null user gives a header that names none.
void write_report_start(ReportWriter& writer, const Provenance* saver, std::string_view time, const FileInt* user)
{
    ReportLine line;
    if (saver != nullptr) {
        add_line(writer, provenance_line(*saver, time));
        if (saver->board != nullptr) {
            add_line(writer, format_board_line(*saver->board));
        }
    }
    format_header(line, user != nullptr, user != nullptr ? *user : 0);
    add_line(writer, text_of(line));
}

void write_record_line(ReportWriter& writer, FileInt number, const PaletteBlock& palette, Mark mark, Colour colour)
{
    ReportLine line;
    format_record_line(line, number, palette, mark, colour);
    add_line(writer, text_of(line));
}

void write_report_end(ReportWriter& writer, FileInt last, FileInt length, std::string_view details)
{
    add_line(writer, format_summary(last, length, details));
    flush_report(writer);
}

namespace {

enum class LineRead { line, end, too_long };

// The next line without its line end (a CR before the LF too: a report
// saved as a Windows text file); too_long for one no report has.
LineRead next_line(ReportReader& reader, std::string_view& line)
{
    // Each turn finds a line in the buffer or reads more behind the part held. The view given out
    // points into the buffer, so it holds only until the next call, which may move those bytes.
    for (;;) {
        const char* from = reader.buffer + reader.start;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', reader.end - reader.start));
        // At the end of the file a last line without its LF still counts. After a failed read it
        // does not, as it may be cut short; the caller then gets end, and reader.failed tells why.
        if (lf != nullptr || (reader.at_end && reader.start < reader.end)) {
            const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - from) : reader.end - reader.start;
            // A CR is left out of the view but passed over in the buffer: "ab\r\n" has length 3,
            // moves start on by 4 and gives "ab".
            reader.start += length + (lf != nullptr ? 1 : 0);
            line = {from, length > 0 && from[length - 1] == '\r' ? length - 1 : length};
            ++reader.number;
            return LineRead::line;
        }
        if (reader.at_end || reader.failed) {
            return LineRead::end;
        }
        // The line fills the buffer from its first byte, so nothing more can be read behind it. It
        // is counted so that a message can name it.
        if (reader.start == 0 && reader.end == sizeof reader.buffer) {
            ++reader.number;
            return LineRead::too_long;
        }
        // Moving the held part to the front leaves room for at least one byte. A read of no bytes
        // would give 0 and pass for the end of the file.
        std::memmove(reader.buffer, reader.buffer + reader.start, reader.end - reader.start);
        reader.end -= reader.start;
        reader.start = 0;
        const FileInt n =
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
    // failed is not cleared, so a reader whose read failed gives no lines after a rewind either.
    reader.offset = 0;
    reader.start = reader.end = 0;
    reader.number = 0;
    reader.at_end = false;
}

std::string at_line(FileInt number, const std::string& what)
{
    return worded("line %s: %s", number, what);
}

std::string wrong_mark(FileInt line, FileInt record, Mark mark)
{
    return at_line(line, worded("record %s is marked %s, but its palette says otherwise", record,
                                (mark == Mark::same ? "same" : "DIFF")));
}

bool mark_agrees(Mark mark, const PaletteBlock& palette, const PaletteBlock& users)
{
    return (mark == Mark::same) == same_palette(palette, users);
}

// The record line the report must have next, record facts.last + 1, with
// the mark its header calls for; false, with error naming the line, for
// anything else.
std::optional<RecordLine> expect_record(std::string_view line, FileInt line_number, const ReportFacts& facts,
                                        std::string& error)
{
    const FileInt due = facts.last + 1;
    const std::optional<RecordLine> read = parse_record_line(line);
    if (!read) {
        error =
            at_line(line_number,
                    worded("neither record %s as quorvel-report writes it nor the summary of %s records", due, due));
        return std::nullopt;
    }
    if (read->number != due) {
        error = at_line(line_number, worded("record %s where record %s was due", read->number, due));
        return std::nullopt;
    }
    // The two sides are equal in both wrong cases: a user in the header but no mark on the line,
    // or a mark but no user.
    if ((read->mark == Mark::none) == facts.has_user) {
        error = at_line(line_number, facts.has_user ? "the record has no same or DIFF"
                                                    : "the record has a mark, but the header names no user");
        return std::nullopt;
    }
    return read;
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
    // For user 12 in a report that ends at record 9, no mark has been compared with a palette yet,
    // so the marks prove nothing.
    if (facts.has_user && !users_known) {
        error = worded("the report compares with user %s, whose record it does not list", facts.user);
        return false;
    }
    return true;
}

// The marks of the records before the user's own line, read again now that
// the user's palette is known.
bool check_marks_before_user(ReportReader& reader, const ReportFacts& facts, const PaletteBlock& users,
                             std::string& error)
{
    rewind_report_to(reader, facts, 0);
    std::string_view line;
    // Stops before the user's own line, since check_report compares the marks from there on: for
    // user 3, records 0, 1 and 2 are read again, and for user 0 none.
    for (FileInt r = 0; r < facts.user && next_line(reader, line) == LineRead::line; ++r) {
        const std::optional<RecordLine> record = parse_record_line(line);
        if (!record || record->number != r) {
            error = reader.failed ? "the report could not be read again: " + reader.why
                                  : "the report changed while it was being read";
            return false;
        }
        if (!mark_agrees(record->mark, record->palette, users)) {
            error = wrong_mark(reader.number, r, record->mark);
            return false;
        }
    }
    return true;
}

// The header's facts, when line is a header as the tools write it.
bool take_header(std::string_view line, ReportFacts& facts)
{
    const std::optional<ReportHeader> header = parse_header(line);
    if (!header) {
        return false;
    }
    facts.has_user = header->has_user;
    facts.user = header->user;
    return true;
}

// The lines before the header: who saved it, and the board, when they are
// there; line and read are left at the first line after them.
bool read_start_lines(ReportReader& reader, ReportFacts& facts, std::string_view& line, LineRead& read,
                      std::string& error)
{
    read = next_line(reader, line);
    if (read == LineRead::line && is_provenance(line)) {
        // header_lines counts the lines up to and including the header. Messages use it as the
        // header's line number, and rewind_report_to skips that many lines to reach record 0, so
        // it has to grow with each line found here.
        facts.header_lines = 2;
        facts.has_saver = parse_provenance(line, facts.saved);  // facts.saved is read only when it does
        read = next_line(reader, line);
        if (read == LineRead::line && line.substr(0, board_line_start.size()) == board_line_start) {
            if (!parse_board_line(line, facts.board)) {
                error = at_line(reader.number, "not the board's line as the tools write it");
                return false;
            }
            facts.has_board = true;
            facts.header_lines = 3;
            read = next_line(reader, line);
        }
    }
    return true;
}

// Record lines without marks, as the tools write them, as many at once as
// the buffer holds whole; false when it holds none.
bool take_plain_lines(ReportReader& reader, ReportFacts& facts)
{
    constexpr FileInt lines_at_once = 64;
    PaletteBlock taken[lines_at_once];
    // Stops at the first line that is not the plain form of the record due: one with a mark, a CR
    // or another number, or one that ends beyond the buffer. With none taken, the caller turns to
    // next_line, which can read more.
    const LinesParsed parsed = parse_record_lines(reader.buffer + reader.start, reader.end - reader.start,
                                                  facts.last + 1, lines_at_once, taken);
    if (parsed.lines == 0) {
        return false;
    }
    if (facts.last < 0) {
        facts.record_0 = taken[0];
    }
    facts.last += parsed.lines;
    reader.start += parsed.bytes;
    reader.number += parsed.lines;
    return true;
}

}  // namespace

bool check_report(ReportReader& reader, ReportFacts& facts, std::string& error)
{
    std::string_view line;
    LineRead read = LineRead::end;
    if (!read_start_lines(reader, facts, line, read, error)) {
        return false;
    }
    if (read != LineRead::line || !take_header(line, facts)) {
        error = at_line(facts.header_lines, "not the header of a report of quorvel-report");
        return false;
    }
    PaletteBlock users{};
    bool users_known = false;
    bool summarised = false;
    for (;;) {
        // Not tried with a user, whose record lines carry marks, nor after the summary, where a
        // further record has to reach the refusal below instead of being taken.
        if (!facts.has_user && !summarised && take_plain_lines(reader, facts)) {
            continue;
        }
        if ((read = next_line(reader, line)) != LineRead::line) {
            break;
        }
        if (summarised) {
            error = at_line(reader.number, "nothing may follow the summary line");
            return false;
        }
        const FileInt due = facts.last + 1;
        if (is_summary(line, due - 1)) {
            summarised = true;
            continue;
        }
        const std::optional<RecordLine> record = expect_record(line, reader.number, facts, error);
        if (!record) {
            return false;
        }
        if (due == 0) {
            facts.record_0 = record->palette;
        }
        // The palette is known from the user's own line on, so that line's mark is tested too.
        // Earlier marks wait for the second pass at the end.
        if (facts.has_user && due == facts.user) {
            users = record->palette;
            users_known = true;
        }
        if (users_known && !mark_agrees(record->mark, record->palette, users)) {
            error = wrong_mark(reader.number, due, record->mark);
            return false;
        }
        facts.last = due;
    }
    if (!ended_well(reader, read, summarised, facts, users_known, error)) {
        return false;
    }
    return !facts.has_user || check_marks_before_user(reader, facts, users, error);
}

// Counts lines from the file's start, so its time grows with first. With 3 header lines and first
// 10, it passes 13 lines and record 10 comes next. facts.last is not turned back: functions that
// go on from it need it at first - 1.
void rewind_report_to(ReportReader& reader, const ReportFacts& facts, FileInt first)
{
    rewind_report(reader);
    std::string_view line;
    for (FileInt i = 0; i < facts.header_lines + first; ++i) {
        (void)next_line(reader, line);
    }
}

bool read_report_start(ReportReader& reader, ReportFacts& facts, std::string& error)
{
    std::string_view line;
    LineRead read = LineRead::end;
    if (!read_start_lines(reader, facts, line, read, error)) {
        return false;
    }
    // A failed read also comes back as no line, so it is told first, or it would be reported as a
    // wrong header.
    if (reader.failed) {
        error = reader.why;
        return false;
    }
    if (read != LineRead::line || !take_header(line, facts)) {
        error = at_line(facts.header_lines, "not the header of a report of quorvel-report");
        return false;
    }
    return true;
}

namespace {

// The record line, or the summary ending the report, that line is.
RecordStep record_or_end(ReportReader& reader, ReportFacts& facts, std::string_view line, PaletteBlock& palette)
{
    const std::optional<RecordLine> record = parse_record_line(line);
    if (record && record->number == facts.last + 1 && record->mark == Mark::none) {
        facts.last = record->number;
        palette = record->palette;
        return RecordStep::record;
    }
    // The summary is judged before next_line runs, since that may move the bytes line points to. A
    // failed read gives end as well, so failed is tested before the report counts as ended.
    return is_summary(line, facts.last) && next_line(reader, line) == LineRead::end && !reader.failed
               ? RecordStep::ended
               : RecordStep::refused;
}

}  // namespace

RecordStep next_report_record(ReportReader& reader, ReportFacts& facts, PaletteBlock& palette)
{
    std::string_view line;
    if (next_line(reader, line) != LineRead::line) {
        return RecordStep::refused;
    }
    return record_or_end(reader, facts, line, palette);
}

FileInt take_record_lines(ReportReader& reader, ReportFacts& facts, const ReportLine* expected, FileInt first,
                          FileInt last)
{
    // expected[0] belongs to record first, so r must not be below it. With first 100, last 149 and
    // facts.last 119, r is 120 and matching starts at expected[20], for up to 30 lines.
    const FileInt r = facts.last + 1;
    const LinesMatched matched = match_record_lines(reader.buffer + reader.start, reader.end - reader.start,
                                                    expected + (r - first), last - r + 1);
    reader.number += matched.lines;
    reader.start += matched.bytes;
    facts.last += matched.lines;
    // Counts the lines that differ, not those taken: 0 can also mean that nothing matched, which
    // facts.last shows.
    return matched.differing;
}

RecordStep next_expected_record(ReportReader& reader, ReportFacts& facts, std::string_view expected, bool& as_expected)
{
    // The expected line, whole with its LF in the buffer, is taken as it
    // stands, without looking for its end; so is a line of the same record
    // whose palette differs.
    const std::size_t held = reader.end - reader.start;
    const char* at = reader.buffer + reader.start;
    // held has to exceed the length before the byte after the line is looked at, or that byte
    // could lie beyond what was read. An empty expected goes straight to the parsing below.
    const bool whole = !expected.empty() && held > expected.size() && at[expected.size()] == '\n';
    const LineMatch match = whole ? match_record_line(at, expected) : LineMatch::other;
    as_expected = match == LineMatch::same_line;
    if (match != LineMatch::other) {
        reader.start += expected.size() + 1;
        ++reader.number;
        // No number is parsed here: expected has to be the line of record facts.last + 1, or the
        // count goes wrong.
        ++facts.last;
        return RecordStep::record;
    }
    std::string_view line;
    if (next_line(reader, line) != LineRead::line) {
        return RecordStep::refused;
    }
    // A line that ran past the buffer, ends in CR LF or lacks its LF can still be the expected
    // one, now that next_line has given it whole.
    as_expected = !expected.empty() && line == expected;
    if (as_expected) {
        ++facts.last;
        return RecordStep::record;
    }
    PaletteBlock palette{};
    return record_or_end(reader, facts, line, palette);
}

bool read_report_palettes(ReportReader& reader, FileInt first, FileInt count, PaletteBlock* palettes)
{
    std::string_view line;
    // i moves by the lines taken at once, then by the one read the long way. With first 100 and 4
    // lines taken, the next line has to be record 104, goes to palettes[4], and the loop goes on
    // at 5.
    for (FileInt i = 0; i < count; ++i) {
        // The lines the buffer holds whole, as the tools write them, at once;
        // any other the long way, reading on where the buffer ends.
        const LinesParsed parsed = parse_record_lines(reader.buffer + reader.start, reader.end - reader.start,
                                                      first + i, count - i, palettes + i);
        reader.start += parsed.bytes;
        reader.number += parsed.lines;
        i += parsed.lines;
        // Without this stop, one more line would be read and its palette stored past the count
        // asked for.
        if (i == count) {
            break;
        }
        if (next_line(reader, line) != LineRead::line) {
            return false;
        }
        const std::optional<RecordLine> record = parse_record_line(line);
        if (!record || record->number != first + i) {
            return false;
        }
        palettes[i] = record->palette;
    }
    return true;
}

std::string report_lost(const ReportReader& reader, const std::string& path)
{
    // The reading functions return no reason when they refuse; reader.failed separates a read
    // error from content that no longer fits.
    return reader.failed ? worded("Cannot read the report %s: %s.", path, reader.why)
                         : worded("The report %s changed while it was being read.", path);
}

std::optional<FileIdentity> list_identity(RecordFile list, const std::string& path, std::string& error)
{
    std::string why;
    std::optional<FileIdentity> file = file_identity(list, why);
    if (!file) {
        word(error, "Cannot tell which file the user list %s is: %s.", path, why);
    }
    return file;
}

// The identity is asked of list itself, not of the path. On false, given and resolved are already
// set, but file is not.
bool identify_board(RecordFile list, const std::string& path, BoardIdentity& board, std::string& error)
{
    board.given = path;
    board.resolved = resolved_path(path);
    const std::optional<FileIdentity> file = list_identity(list, path, error);
    if (!file) {
        return false;
    }
    board.file = *file;
    return true;
}
