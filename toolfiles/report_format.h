// The saved report of a user list, in both directions: how quorvel-report
// writes each line, and how quorvel-restore reads it back, side by side, so
// that what one writes the other always reads. It is also the board's undo
// format: quorvel and quorvel-restore save one before they write. Plain
// functions over buffers: a report of a million records is formed and parsed
// in a blink.
#pragma once

#include "hostfiles/user_list.h"
#include "platform/file_int.h"
#include "platform/record_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// What a record's line says of it against the user's palette.
enum class Mark { none, same, diff };

/// Room for the longest line, colour sequences and all.
constexpr std::size_t report_line_room = 640;

/// One line being formed, without its line end.
struct ReportLine {
    std::size_t length = 0;
    char text[report_line_room];
};

[[nodiscard]] inline std::string_view text_of(const ReportLine& line)
{
    return {line.text, line.length};
}

/// What a saved report's first line begins with, when it says who saved it.
constexpr std::string_view provenance_start = "saved by ";

/// The board a saved report or an undo file is of: the list's path as the
/// tool was given it and as the system resolves it, and which file it was.
struct BoardIdentity {
    std::string given;
    std::string resolved;
    FileIdentity file;
};

/// Whether two identities are of one board: the same resolved path, or the
/// same file (a board moved keeps its file; one saved by copy and rename
/// keeps its path).
[[nodiscard]] bool same_board(const BoardIdentity& a, const BoardIdentity& b);

/// Who saved a report or an undo file: the tool, the caller a paint was
/// made for, when there is one, the file a restore applied, and the board.
struct Provenance {
    const char* tool = "";
    bool has_caller = false;
    FileInt caller = 0;
    const std::string* applied = nullptr;  ///< a restore's report or undo file
    const BoardIdentity* board = nullptr;  ///< written on a line of its own
};

/// What a saved report's first line says of who saved it, read back.
struct SavedBy {
    std::string tool;
    bool has_caller = false;
    FileInt caller = 0;
    std::string stamp;  ///< the UTC time: 20261224T141530Z
    bool applied = false;
    std::string applied_path;
};

/// The first line in full: format_provenance's, and for a restore
/// ", restoring \"FILE\"" after it (the path with % escapes, as below).
[[nodiscard]] std::string provenance_line(const Provenance& saver, std::string_view time);

/// Reads a first line as provenance_line writes it into saved; false, with
/// saved partly read, for any other.
[[nodiscard]] bool parse_provenance(std::string_view line, SavedBy& saved);

/// The line after it: board "GIVEN" resolved "RESOLVED" file VOLUME:INDEX,
/// each path with every byte that is not printable ASCII, a '"' or a '%'
/// written as %XX.
[[nodiscard]] std::string format_board_line(const BoardIdentity& board);

/// What the board's line begins with.
constexpr std::string_view board_line_start = "board \"";

/// Reads a line as format_board_line writes it into board; false, with
/// board partly read, for any other.
[[nodiscard]] bool parse_board_line(std::string_view line, BoardIdentity& board);

/// "saved by quorvel 1.3.0 for caller 3 at 20261224T141530Z": the line a
/// saved report or an undo file begins with, naming who saved it and the
/// UTC time.
void format_provenance(ReportLine& line, const Provenance& saver, std::string_view time);

/// True for a line provenance_line could have written: it begins with
/// "saved by " and holds printable ASCII only.
[[nodiscard]] bool is_provenance(std::string_view line);

/// The first line: the columns, and the user compared with when there is one.
void format_header(ReportLine& line, bool has_user, FileInt user);

/// "     3  30 31 ... 39  3a 3b ... 43  same": the record's number, its two
/// colour tables in hex and its mark; with colour, each byte's digits drawn
/// in the colours it stands for.
enum class Colour { plain, drawn };

void format_record_line(ReportLine& line, FileInt number, const PaletteBlock& palette, Mark mark, Colour colour);

/// How the summary line begins: "8 records (0 to 7)", or "No whole record".
[[nodiscard]] std::string report_records_counted(FileInt last);

/// The text after the count of bytes that ends the summary line.
constexpr std::string_view report_summary_end = " after the last whole record.";

/// The summary line of a report whose last record is last, in a list of
/// length bytes: the count, then each of details (each after "; "), then the
/// bytes after the last whole record.
[[nodiscard]] std::string format_summary(FileInt last, FileInt length, std::string_view details);

/// What a header says: whether it names a user to compare with, and which.
struct ReportHeader {
    bool has_user = false;
    FileInt user = 0;
};

/// Reads a header as format_header writes it; nothing for any other line.
[[nodiscard]] std::optional<ReportHeader> parse_header(std::string_view line);

/// What a record line says.
struct RecordLine {
    FileInt number = 0;
    PaletteBlock palette{};
    Mark mark = Mark::none;
};

/// Reads a record line exactly as format_record_line writes it without colour:
/// nothing for any other line, however near.
[[nodiscard]] std::optional<RecordLine> parse_record_line(std::string_view line);

/// What text, as long as expected (a record line as format_record_line
/// writes it without mark or colour), is beside it: the same line; a record
/// line of the same number that parse_record_line would take, its palette
/// another; or anything else. Fast, for a listing that reads millions of
/// lines only to count the differing ones.
enum class LineMatch { other, same_record, same_line };

[[nodiscard]] LineMatch match_record_line(const char* text, std::string_view expected);

/// The lines at text, one for each of expected[0] to expected[count - 1],
/// as far as each is whole with its LF within size bytes and a record line
/// of its record as match_record_line takes it: how many, how many of them
/// differ from the line expected, and the bytes they take.
struct LinesMatched {
    FileInt lines = 0;
    FileInt differing = 0;
    std::size_t bytes = 0;
};

[[nodiscard]] LinesMatched match_record_lines(const char* text, std::size_t size, const ReportLine* expected,
                                              FileInt count);

/// The palettes of the lines at text that are record lines of first on,
/// each as format_record_line writes it without mark or colour and whole
/// with its LF within size bytes, up to count of them and to record
/// 999999: how many, and the bytes they take. A line it stops at may still
/// be one parse_record_line takes (a CR before its LF, a number written
/// otherwise): a fast path, for the undo files and reports of a million
/// records that a restore reads three times.
struct LinesParsed {
    FileInt lines = 0;
    std::size_t bytes = 0;
};

[[nodiscard]] LinesParsed parse_record_lines(const char* text, std::size_t size, FileInt first, FileInt count,
                                             PaletteBlock* palettes);

/// True for a summary line of a report whose last record is last.
[[nodiscard]] bool is_summary(std::string_view line, FileInt last);

/// The SGR sequence that draws text in the colours of a DOS text attribute:
/// foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
[[nodiscard]] std::string sgr_of_attribute(unsigned char attribute);
