// The saved-by and board lines of a report: who saved it and of which
// board, paths as one printable word.
#include "toolfiles/report_format.h"

#include "platform/decimal.h"
#include "platform/message.h"
#include "toolfiles/report_text.h"
#include "version.h"

#include <algorithm>
#include <cstring>

using report_text::hex_digits;
using report_text::hex_table;
using report_text::low_nibble;
using report_text::no_digit;
using report_text::number_room;
using report_text::put;
using report_text::put_number;

// Starts the line afresh, so whatever it held is lost. The restored file's path is left to
// provenance_line, because a path may be longer than the fixed buffer.
void format_provenance(ReportLine& line, const Provenance& saver, std::string_view time)
{
    line.length = 0;
    put(line, provenance_start);
    put(line, saver.tool);
    put(line, " ");
    put(line, quorvel_version);
    if (saver.has_caller) {
        put(line, " for caller ");
        put_number(line, saver.caller);
    }
    put(line, " at ");
    // The time is cut to number_room bytes, so an overlong one cannot run on through the line.
    put(line, time.substr(0, number_room));
}

bool is_provenance(std::string_view line)
{
    return line.substr(0, provenance_start.size()) == provenance_start &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

namespace {

// These pieces carry the quotes around the paths: each opens the path after it, and the two below
// also close the one before. That is why unescaped stops at a closing quote without consuming it.
constexpr std::string_view applied_start = ", restoring \"";
constexpr std::string_view resolved_start = "\" resolved \"";
constexpr std::string_view file_start = "\" file ";

// A path as one printable word: bytes a line could not hold, and the quote
// and escape themselves, as %XX.
std::string escaped(std::string_view path)
{
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // A blank stays as it is, since the quotes mark where the path ends. '%' becomes %25 and
        // '"' becomes %22, so a bare quote can only be the closing one.
        if (byte >= ' ' && byte <= '~' && c != '"' && c != '%') {
            text += c;
        } else {
            text += '%';
            text += hex_digits[byte >> 4U];
            text += hex_digits[byte & low_nibble];
        }
    }
    return text;
}

// The path an escaped word stands for, up to its closing quote, which
// rest is left at; false for a word escaped wrongly or never closed.
bool unescaped(std::string_view& rest, std::string& path)
{
    path.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Tested on the escaped text, so a quote that came from %22 goes into the path and does
        // not end it.
        if (rest[i] == '"') {
            rest.remove_prefix(i);
            return true;
        }
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie within rest before they are looked up. The cast to unsigned char
        // keeps bytes above 127 from becoming negative indexes.
        if (i + 2 >= rest.size() || hex_table.value[static_cast<unsigned char>(rest[i + 1])] == no_digit ||
            hex_table.value[static_cast<unsigned char>(rest[i + 2])] == no_digit) {
            return false;
        }
        // The first digit is the high half: %25 gives 2 << 4 | 5, which is 37, the '%' itself.
        path += static_cast<char>((hex_table.value[static_cast<unsigned char>(rest[i + 1])] << 4U) |
                                  hex_table.value[static_cast<unsigned char>(rest[i + 2])]);
        i += 2;
    }
    return false;
}

// Steps over start if rest begins with it. On false rest is unmoved, so a caller can try an
// optional part and go on to the next.
bool take(std::string_view& rest, std::string_view start)
{
    if (rest.substr(0, start.size()) != start) {
        return false;
    }
    rest.remove_prefix(start.size());
    return true;
}

// Reads the number at the front of rest and leaves rest at what follows it; on failure rest does
// not move.
bool take_number(std::string_view& rest, std::uint64_t& number)
{
    const char* const end = read_unsigned(rest.data(), rest.data() + rest.size(), UINT64_MAX, number);
    if (end == nullptr) {
        return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

}  // namespace

bool same_board(const BoardIdentity& a, const BoardIdentity& b)
{
    // Volume and index must match together, as a file index identifies a file only within its own
    // volume.
    return a.resolved == b.resolved || (a.file.volume == b.file.volume && a.file.index == b.file.index);
}

std::string provenance_line(const Provenance& saver, std::string_view time)
{
    ReportLine line;
    format_provenance(line, saver, time);
    std::string text(text_of(line));
    if (saver.applied != nullptr) {
        text += applied_start;
        text += escaped(*saver.applied);
        text += '"';
    }
    return text;
}

// Walks rest through the line part by part, in the order the writer puts them. caller and
// applied_path are written only when their parts are present and otherwise keep their old
// contents, so has_caller and applied must be looked at first.
bool parse_provenance(std::string_view line, SavedBy& saved)
{
    saved.has_caller = false;  // the rest is set on every way to true
    saved.applied = false;
    std::string_view rest = line;
    if (!is_provenance(line) || !take(rest, provenance_start)) {
        return false;
    }
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    saved.tool = std::string(rest.substr(0, space));
    rest.remove_prefix(space + 1);
    const std::size_t version_end = rest.find(' ');
    if (version_end == std::string_view::npos) {
        return false;
    }
    // The version is skipped unread, so lines saved by other versions parse too. The blank after
    // it is kept, because both " for caller " and " at " begin with one.
    rest.remove_prefix(version_end);
    std::uint64_t caller = 0;
    if (take(rest, " for caller ")) {
        // The range is checked before the cast below, which could otherwise change the number.
        if (!take_number(rest, caller) || caller > static_cast<std::uint64_t>(most_file_int)) {
            return false;
        }
        saved.has_caller = true;
        saved.caller = static_cast<FileInt>(caller);
    }
    if (!take(rest, " at ")) {
        return false;
    }
    // Without a comma find gives npos, the largest value, so min takes the rest of the line. The
    // stamp's own form is not checked.
    const std::size_t stamp_end = std::min(rest.find(','), rest.size());
    saved.stamp = std::string(rest.substr(0, stamp_end));
    rest.remove_prefix(stamp_end);
    if (rest.empty()) {
        return true;
    }
    saved.applied = true;
    // After the path just its closing quote may remain; text behind it makes the line fail.
    return take(rest, applied_start) && unescaped(rest, saved.applied_path) && rest == "\"";
}

std::string format_board_line(const BoardIdentity& board)
{
    return worded("%s%s%s%s%s%s:%s", board_line_start, escaped(board.given), resolved_start, escaped(board.resolved),
                  file_start, board.file.volume, board.file.index);
}

bool parse_board_line(std::string_view line, BoardIdentity& board)
{
    std::string_view rest = line;
    // The steps depend on their order, each starting where the one before left rest. After board
    // "C:\b" has given its path, rest begins with the closing quote, which resolved_start then
    // takes. The last test refuses anything after the index.
    return take(rest, board_line_start) && unescaped(rest, board.given) && take(rest, resolved_start) &&
           unescaped(rest, board.resolved) && take(rest, file_start) && take_number(rest, board.file.volume) &&
           take(rest, ":") && take_number(rest, board.file.index) && rest.empty();
}
