// A saved report as a whole, in both directions: the writer of its lines in
// their order (who saved it, the header, one line per record from 0 up, the
// summary), which quorvel-report and every undo file use, and the reader
// and validator quorvel-restore applies one with. Lines are formed and
// parsed by report_format; nothing here grows with the report's size.
#pragma once

#include "platform/file_int.h"
#include "platform/record_file.h"
#include "platform/room.h"
#include "toolfiles/report_format.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// A report on its way out through a buffer: to a stream when stream is
/// set (standard output, whose errors show when it is flushed), else into
/// file from offset on.
struct ReportWriter {
    std::FILE* stream = nullptr;
    RecordFile file;
    FileInt offset = 0;  ///< where the buffer goes in the file
    std::unique_ptr<char[]> buffer;
    std::size_t room = 0;
    std::size_t used = 0;
    bool failed = false;  ///< a write into file failed; nothing more is written
    std::string why;      ///< the system's reason for it
};

/// Gives the writer a buffer of room bytes (at least report_line_room).
void start_report_writer(ReportWriter& writer, std::size_t room);

/// The lines before record 0's: who saved it, when saver is given, at time
/// (and the board, when saver names it), and the header, with the user
/// compared with when user is given.
void write_report_start(ReportWriter& writer, const Provenance* saver, std::string_view time, const FileInt* user);

/// One record's line.
void write_record_line(ReportWriter& writer, FileInt number, const PaletteBlock& palette, Mark mark, Colour colour);

/// The summary line of a report whose last record is last, in a list of
/// length bytes, with details (each after "; "); then everything is flushed.
void write_report_end(ReportWriter& writer, FileInt last, FileInt length, std::string_view details);

/// Writes out what the buffer holds.
void flush_report(ReportWriter& writer);

/// What a restore must remember of a whole report. The report is read again
/// to apply it, so nothing here grows with its size.
struct ReportFacts {
    FileInt last = -1;  ///< its last record
    bool has_user = false;
    FileInt user = 0;
    PaletteBlock record_0{};  ///< the board's own, which nothing writes
    int header_lines = 1;     ///< and one more for each line before the header
    bool has_saver = false;   ///< the first line says who saved it, as this release writes it
    SavedBy saved;
    bool has_board = false;  ///< a line names the board (reports and undo files from 1.4 on)
    BoardIdentity board;
};

constexpr std::size_t report_read_buffer_size = text_room;

/// A saved report read line by line through a fixed buffer.
struct ReportReader {
    FileOwner file;
    FileInt offset = 0;  ///< of the next read
    char buffer[report_read_buffer_size];
    std::size_t start = 0;
    std::size_t end = 0;
    FileInt number = 0;  ///< of the line last read
    bool at_end = false;
    bool failed = false;
    std::string why;  ///< the system's reason, once failed
};

/// The first pass over a report: every line as quorvel-report writes it,
/// the header, one line per record from 0 up without gaps, the summary and
/// nothing after it; each mark checked against the user's palette. False,
/// with error naming the line, for anything else; a read that failed
/// leaves reader.failed set.
[[nodiscard]] bool check_report(ReportReader& reader, ReportFacts& facts, std::string& error);

/// Back at the report's start, and past its lines before record first's
/// (first is 0 or 1).
void rewind_report_to(ReportReader& reader, const ReportFacts& facts, FileInt first);

/// The palettes of records first to first + count - 1, the report's next
/// lines; false at a line that is not as check_report found it.
[[nodiscard]] bool read_report_palettes(ReportReader& reader, FileInt first, FileInt count, PaletteBlock* palettes);

/// The lines before record 0's alone: who saved the report, its board and
/// the header, into facts; false, with error, when the file cannot be read
/// or they are not as check_report would take them. For a look at many
/// undo files, which next_report_record can read on.
[[nodiscard]] bool read_report_start(ReportReader& reader, ReportFacts& facts, std::string& error);

enum class RecordStep { record, ended, refused };

/// Reads the next record's line of a report without a user column, as
/// check_report would check it, after read_report_start: the line of record
/// facts.last + 1 goes into palette, and facts.last moves on to it. Returns
/// ended at the summary line when nothing follows it, and refused for any
/// other line or a read that fails. The history reads many files this way,
/// side by side.
[[nodiscard]] RecordStep next_report_record(ReportReader& reader, ReportFacts& facts, PaletteBlock& palette);

/// Takes the report's next record lines, from record facts.last + 1 up to
/// last, straight from the reader's buffer, without a function call a line.
/// Each line must stand whole in the buffer and be the line of the record
/// expected[number - first] names, with any palette (match_record_line
/// tells). It stops at the first line it cannot take this way, which
/// next_report_record then reads, and returns how many of the lines it took
/// have a palette other than the expected one.
[[nodiscard]] FileInt take_record_lines(ReportReader& reader, ReportFacts& facts, const ReportLine* expected,
                                        FileInt first, FileInt last);

/// Reads the next record's line as next_report_record does, when the line
/// the record should have is known: a line that is the expected one to the
/// byte is taken without reading its palette, and as_expected is set.
[[nodiscard]] RecordStep next_expected_record(ReportReader& reader, ReportFacts& facts, std::string_view expected,
                                              bool& as_expected);

/// The board of the open list at path, as a saved report names it; false,
/// with error naming the list, when its file cannot be told.
[[nodiscard]] bool identify_board(RecordFile list, const std::string& path, BoardIdentity& board, std::string& error);

/// Which file the open list at path is; nothing, with error naming the list,
/// when it cannot be told.
[[nodiscard]] std::optional<FileIdentity> list_identity(RecordFile list, const std::string& path, std::string& error);

/// Why the report's lines ran out before a pass saw them all.
[[nodiscard]] std::string report_lost(const ReportReader& reader, const std::string& path);
