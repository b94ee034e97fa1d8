#include "toolfiles/report_format.h"

#include "hostfiles/record_words.h"
#include "version.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t number_width = 6;
constexpr std::size_t attributes = 256;  // every value of a palette byte
constexpr std::size_t longest_sgr = 16;  // "\x1b[97;47;5m" and room to spare
constexpr std::size_t number_room = 24;  // any 64-bit number in decimal
constexpr std::size_t digits_per_byte = 2;
constexpr unsigned hex_base = 16;
constexpr unsigned low_nibble = 0x0FU;
constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view header_columns = "record  colour table 1                 colour table 2";
constexpr std::string_view header_user = "                 user ";
constexpr std::string_view sgr_reset = "\x1b[0m";
constexpr std::string_view same_text = "  same";
constexpr std::string_view diff_text = "  DIFF";

void put(ReportLine& line, std::string_view text)
{
    std::memcpy(line.text + line.length, text.data(), text.size());
    line.length += text.size();
}

void put_number(ReportLine& line, std::int64_t number)
{
    char* const end = std::to_chars(line.text + line.length, line.text + report_line_room, number).ptr;
    line.length = static_cast<std::size_t>(end - line.text);
}

// The SGR sequences of every attribute, made once: the report draws each
// byte of a palette with one of them.
struct SgrTable {
    char text[attributes][longest_sgr];
    std::uint8_t length[attributes];
};

const SgrTable& sgr_table()
{
    static const SgrTable table = [] {
        SgrTable made{};
        for (std::size_t a = 0; a < attributes; ++a) {
            const std::string sgr = sgr_of_attribute(static_cast<unsigned char>(a));
            std::memcpy(made.text[a], sgr.data(), sgr.size());
            made.length[a] = static_cast<std::uint8_t>(sgr.size());
        }
        return made;
    }();
    return table;
}

// Each byte's two hex digits, for a table without colour in a store each.
struct HexPairs {
    char text[attributes][digits_per_byte];
};

constexpr HexPairs make_hex_pairs()
{
    HexPairs pairs{};
    for (std::size_t b = 0; b < attributes; ++b) {
        pairs.text[b][0] = hex_digits[b / hex_base];
        pairs.text[b][1] = hex_digits[b % hex_base];
    }
    return pairs;
}

constexpr HexPairs hex_pairs = make_hex_pairs();

void put_table(ReportLine& line, const unsigned char* bytes, Colour colour)
{
    if (colour == Colour::plain) {
        // A blank after each pair, the last one's written over next: an
        // undo file of a million records is a million of these.
        char* const at = line.text + line.length;
        for (std::size_t i = 0; i < colour_table_size; ++i) {
            std::memcpy(at + i * (digits_per_byte + 1), hex_pairs.text[bytes[i]], digits_per_byte);
            at[i * (digits_per_byte + 1) + digits_per_byte] = ' ';
        }
        line.length += colour_table_size * (digits_per_byte + 1) - 1;
        return;
    }
    const SgrTable& table = sgr_table();
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        if (i > 0) {
            line.text[line.length++] = ' ';
        }
        put(line, {table.text[bytes[i]], table.length[bytes[i]]});
        put(line, {hex_pairs.text[bytes[i]], digits_per_byte});
        put(line, sgr_reset);
    }
}

// Each byte's value as a lower-case hex digit, or no_digit: one load per
// digit, and no branch on the digits' values.
constexpr unsigned char no_digit = 0xFF;

struct HexTable {
    unsigned char value[attributes];
};

constexpr HexTable make_hex_table()
{
    HexTable table{};
    std::fill(std::begin(table.value), std::end(table.value), no_digit);
    for (std::size_t i = 0; i < hex_digits.size(); ++i) {
        table.value[static_cast<unsigned char>(hex_digits[i])] = static_cast<unsigned char>(i);
    }
    return table;
}

constexpr HexTable hex_table = make_hex_table();

// Ten bytes as "00 01 ... 09" at the start of text; false unless exactly
// that stands there. No branch a byte: a million lines are read at once.
bool parse_table(const char* text, unsigned char* bytes)
{
    unsigned digits = 0;      // any no_digit sets its high bits
    unsigned separators = 0;  // any separator that is not a space sets a bit
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        const char* pair = text + i * (digits_per_byte + 1);
        const unsigned high = hex_table.value[static_cast<unsigned char>(pair[0])];
        const unsigned low = hex_table.value[static_cast<unsigned char>(pair[1])];
        digits |= high | low;
        bytes[i] = static_cast<unsigned char>((high << 4U) | low);
    }
    for (std::size_t i = 0; i + 1 < colour_table_size; ++i) {
        separators |= static_cast<unsigned>(static_cast<unsigned char>(text[i * (digits_per_byte + 1) + 2]) ^ ' ');
    }
    return (digits & ~low_nibble) == 0 && separators == 0;
}

}  // namespace

void format_header(ReportLine& line, bool has_user, std::int64_t user)
{
    line.length = 0;
    put(line, header_columns);
    if (has_user) {
        put(line, header_user);
        put_number(line, user);
    }
}

void format_record_line(ReportLine& line, std::int64_t number, const PaletteBlock& palette, Mark mark, Colour colour)
{
    line.length = 0;
    char digits[number_room];
    char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    for (std::size_t pad = count; pad < number_width; ++pad) {
        line.text[line.length++] = ' ';
    }
    put(line, {digits, count});
    put(line, "  ");
    put_table(line, palette.table1, colour);
    put(line, "  ");
    put_table(line, palette.table2, colour);
    if (mark != Mark::none) {
        put(line, mark == Mark::same ? same_text : diff_text);
    }
}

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
    put(line, time.substr(0, number_room));
}

bool is_provenance(std::string_view line)
{
    return line.substr(0, provenance_start.size()) == provenance_start &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

namespace {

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
        if (rest[i] == '"') {
            rest.remove_prefix(i);
            return true;
        }
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size() || hex_table.value[static_cast<unsigned char>(rest[i + 1])] == no_digit ||
            hex_table.value[static_cast<unsigned char>(rest[i + 2])] == no_digit) {
            return false;
        }
        path += static_cast<char>((hex_table.value[static_cast<unsigned char>(rest[i + 1])] << 4U) |
                                  hex_table.value[static_cast<unsigned char>(rest[i + 2])]);
        i += 2;
    }
    return false;
}

bool take(std::string_view& rest, std::string_view start)
{
    if (rest.substr(0, start.size()) != start) {
        return false;
    }
    rest.remove_prefix(start.size());
    return true;
}

bool take_number(std::string_view& rest, std::uint64_t& number)
{
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (failure != std::errc() || end == rest.data()) {
        return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

}  // namespace

bool same_board(const BoardIdentity& a, const BoardIdentity& b)
{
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

bool parse_provenance(std::string_view line, SavedBy& saved)
{
    std::string_view rest = line;
    if (!is_provenance(line) || !take(rest, provenance_start)) {
        return false;
    }
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    saved = SavedBy{};
    saved.tool = std::string(rest.substr(0, space));
    rest.remove_prefix(space + 1);
    const std::size_t version_end = rest.find(' ');
    if (version_end == std::string_view::npos) {
        return false;
    }
    rest.remove_prefix(version_end);
    std::uint64_t caller = 0;
    if (take(rest, " for caller ")) {
        if (!take_number(rest, caller) || caller > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        saved.has_caller = true;
        saved.caller = static_cast<std::int64_t>(caller);
    }
    if (!take(rest, " at ")) {
        return false;
    }
    const std::size_t stamp_end = std::min(rest.find(','), rest.size());
    saved.stamp = std::string(rest.substr(0, stamp_end));
    rest.remove_prefix(stamp_end);
    if (rest.empty()) {
        return true;
    }
    saved.applied = true;
    return take(rest, applied_start) && unescaped(rest, saved.applied_path) && rest == "\"";
}

std::string format_board_line(const BoardIdentity& board)
{
    return std::string(board_line_start) + escaped(board.given) + std::string(resolved_start) +
           escaped(board.resolved) + std::string(file_start) + std::to_string(board.file.volume) + ":" +
           std::to_string(board.file.index);
}

bool parse_board_line(std::string_view line, BoardIdentity& board)
{
    std::string_view rest = line;
    return take(rest, board_line_start) && unescaped(rest, board.given) && take(rest, resolved_start) &&
           unescaped(rest, board.resolved) && take(rest, file_start) && take_number(rest, board.file.volume) &&
           take(rest, ":") && take_number(rest, board.file.index) && rest.empty();
}

std::string format_summary(std::int64_t last, std::int64_t length, std::string_view details)
{
    const std::int64_t trailing = length - (last + 1) * static_cast<std::int64_t>(record_size);
    return report_records_counted(last) + std::string(details) + "; " + count_of(trailing, "byte") +
           std::string(report_summary_end);
}

std::string report_records_counted(std::int64_t last)
{
    return last < 0 ? std::string("No whole record")
                    : count_of(last + 1, "record") + " (0 to " + std::to_string(last) + ")";
}

bool parse_header(std::string_view line, bool& has_user, std::int64_t& user)
{
    if (line.substr(0, header_columns.size()) != header_columns) {
        return false;
    }
    has_user = line.size() > header_columns.size();
    if (!has_user) {
        return true;
    }
    std::string_view rest = line.substr(header_columns.size());
    const std::string_view number = rest.substr(std::min(rest.size(), header_user.size()));
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), user);
    if (rest.substr(0, header_user.size()) != header_user || failure != std::errc() ||
        end != number.data() + number.size()) {
        return false;
    }
    ReportLine again;
    format_header(again, true, user);
    return text_of(again) == line;  // "user 007" is not as written
}

bool parse_record_line(std::string_view line, std::int64_t& number, PaletteBlock& palette, Mark& mark)
{
    // Exactly as format_record_line writes it: the number right-aligned in
    // six columns (or wider), no leading zero, then the two tables.
    const std::size_t spaces = line.find_first_not_of(' ');
    if (spaces == std::string_view::npos) {
        return false;
    }
    const char* const begin = line.data() + spaces;
    const auto [end, failure] = std::from_chars(begin, line.data() + line.size(), number);
    const auto digits = static_cast<std::size_t>(end - begin);
    if (failure != std::errc() || number < 0 || (digits > 1 && *begin == '0') || *begin == '-' ||
        (spaces > 0 && spaces + digits != number_width)) {
        return false;
    }
    constexpr std::size_t table_width = colour_table_size * (digits_per_byte + 1) - 1;
    const std::size_t first_table = spaces + digits + 2;
    const std::size_t tables_end = first_table + 2 * table_width + 2;
    if (line.size() < tables_end || line.substr(first_table - 2, 2) != "  " ||
        line.substr(first_table + table_width, 2) != "  ") {
        return false;
    }
    const std::string_view rest = line.substr(tables_end);
    mark = rest.empty() ? Mark::none : rest == same_text ? Mark::same : Mark::diff;
    return (rest.empty() || rest == same_text || rest == diff_text) &&
           parse_table(line.data() + first_table, palette.table1) &&
           parse_table(line.data() + first_table + table_width + 2, palette.table2);
}

namespace {

// A record line's last 64 bytes: its two tables and the blanks before them
// (62), and the number's last two columns. Which of them are hex digits.
constexpr std::size_t line_tail = 64;
constexpr std::size_t table_text = colour_table_size * (digits_per_byte + 1) - 1;

struct TailDigits {
    unsigned char digit[line_tail];
};

constexpr TailDigits make_tail_digits()
{
    TailDigits tail{};
    for (std::size_t table = 0; table < 2; ++table) {
        const std::size_t start = line_tail - (2 - table) * table_text - (1 - table) * 2;
        for (std::size_t i = 0; i < table_text; ++i) {
            tail.digit[start + i] = i % (digits_per_byte + 1) != digits_per_byte ? 1 : 0;
        }
    }
    return tail;
}

constexpr TailDigits tail_digits = make_tail_digits();

// The number's first columns: four of them for records up to 999999.
inline bool same_head(const char* text, std::string_view expected, std::size_t head)
{
    if (head == sizeof(std::uint32_t)) {
        std::uint32_t got = 0;
        std::uint32_t wanted = 0;
        std::memcpy(&got, text, sizeof got);
        std::memcpy(&wanted, expected.data(), sizeof wanted);
        return got == wanted;
    }
    return std::memcmp(text, expected.data(), head) == 0;
}

#if defined(__SSE2__)

// The tail in four vectors: a byte is right where it is the expected one,
// or where the expected line has a hex digit and it is one too.
constexpr std::size_t lane = sizeof(__m128i);

struct TailMasks {
    unsigned char digit[line_tail];
};

constexpr TailMasks make_tail_masks()
{
    constexpr unsigned char every_bit = 0xFF;
    TailMasks masks{};
    for (std::size_t i = 0; i < line_tail; ++i) {
        masks.digit[i] = tail_digits.digit[i] != 0 ? every_bit : 0;
    }
    return masks;
}

constexpr TailMasks tail_masks = make_tail_masks();

// Which bytes of c are decimal digits, and which the hex letters a to f:
// c - '0' at most 9, or c - 'a' at most 5, unsigned.
struct HexLanes {
    __m128i from_zero;
    __m128i decimal;
    __m128i letter;
};

inline HexLanes hex_lanes(__m128i c)
{
    constexpr char last_decimal = 9;
    constexpr char last_letter = 'f' - 'a';
    const __m128i from_zero = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i from_a = _mm_sub_epi8(c, _mm_set1_epi8('a'));
    return {from_zero, _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(last_decimal)), from_zero),
            _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(last_letter)), from_a)};
}

inline LineMatch match_tail(const char* text, const char* expected)
{
    __m128i all_right = _mm_set1_epi8(-1);
    __m128i all_same = all_right;
    for (std::size_t at = 0; at < line_tail; at += lane) {
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsics' own types
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(expected + at));
        const __m128i digit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail_masks.digit + at));
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        const __m128i same = _mm_cmpeq_epi8(c, e);
        const HexLanes lanes = hex_lanes(c);
        const __m128i hex = _mm_or_si128(lanes.decimal, lanes.letter);
        all_right = _mm_and_si128(all_right, _mm_or_si128(same, _mm_and_si128(digit, hex)));
        all_same = _mm_and_si128(all_same, same);
    }
    constexpr int every_byte = 0xFFFF;
    if (_mm_movemask_epi8(all_right) != every_byte) {
        return LineMatch::other;
    }
    return _mm_movemask_epi8(all_same) == every_byte ? LineMatch::same_line : LineMatch::same_record;
}

#else

// Without a branch a byte, in bytes, so that the compiler makes the tail a
// few vector steps: a hex digit where the expected line has one, its own
// byte elsewhere.
inline LineMatch match_tail(const char* text, const char* expected)
{
    unsigned char differs = 0;
    unsigned char bad = 0;
    for (std::size_t i = 0; i < line_tail; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto e = static_cast<unsigned char>(expected[i]);
        const auto hex = static_cast<unsigned char>(static_cast<unsigned char>(c - '0') < 10 ||
                                                    static_cast<unsigned char>(c - 'a') < 6);
        const unsigned char digit = tail_digits.digit[i];
        const auto other = static_cast<unsigned char>(c != e);
        differs |= other;
        bad |= static_cast<unsigned char>((digit & (hex ^ 1U)) | ((digit ^ 1U) & other));
    }
    if (bad != 0) {
        return LineMatch::other;
    }
    return differs == 0 ? LineMatch::same_line : LineMatch::same_record;
}

#endif

// Inlined in the loop of match_record_lines, which runs it for millions of
// lines.
inline LineMatch match_line(const char* text, std::string_view expected)
{
    static_assert(number_width + 2 + 2 * table_text + 2 >= line_tail);
    if (expected.size() < line_tail) {
        return LineMatch::other;
    }
    const std::size_t head = expected.size() - line_tail;
    if (!same_head(text, expected, head)) {
        return LineMatch::other;
    }
    return match_tail(text + head, expected.data() + head);
}

}  // namespace

LineMatch match_record_line(const char* text, std::string_view expected)
{
    return match_line(text, expected);
}

LinesMatched match_record_lines(const char* text, std::size_t size, const ReportLine* expected, std::int64_t count)
{
    LinesMatched matched;
    for (; matched.lines < count; ++matched.lines) {
        const std::string_view line = text_of(expected[matched.lines]);
        const char* const at = text + matched.bytes;
        if (size - matched.bytes <= line.size() || at[line.size()] != '\n') {
            break;
        }
        // The line as expected is the common case of a board as its undo
        // file left it, and memcmp its quickest test.
        if (std::memcmp(at, line.data(), line.size()) != 0) {
            if (match_line(at, line) == LineMatch::other) {
                break;
            }
            ++matched.differing;
        }
        matched.bytes += line.size() + 1;
    }
    return matched;
}

namespace {

// A plain record line of a number up to 999999: the number's six columns
// and two blanks, the tables, LF.
constexpr std::size_t head_width = number_width + 2;
constexpr std::size_t plain_line = head_width + 2 * table_text + 2;
constexpr std::int64_t widest_number = 999999;
constexpr std::size_t first_table_in_tail = line_tail - 2 * table_text - 2;
constexpr std::size_t second_table_in_tail = line_tail - table_text;

// The head of the line of number, "    12  ", in place for the next one.
struct LineHead {
    char text[head_width];
};

LineHead head_of(std::int64_t number)
{
    LineHead head{};
    std::fill(std::begin(head.text), std::end(head.text), ' ');
    char digits[number_width];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    std::memcpy(head.text + number_width - count, digits, count);
    return head;
}

void count_on(LineHead& head)
{
    std::size_t i = number_width;
    while (i > 0 && head.text[i - 1] == '9') {
        head.text[--i] = '0';
    }
    if (i > 0) {
        head.text[i - 1] = head.text[i - 1] == ' ' ? '1' : static_cast<char>(head.text[i - 1] + 1);
    }
}

#if defined(__SSE2__)

struct TailCare {
    unsigned char ignored[line_tail];  ///< the number's last columns and blanks, checked with the head
};

constexpr TailCare make_tail_care()
{
    constexpr unsigned char every_bit = 0xFF;
    TailCare care{};
    for (std::size_t i = 0; i < first_table_in_tail; ++i) {
        care.ignored[i] = every_bit;
    }
    return care;
}

constexpr TailCare tail_care = make_tail_care();

// The two tables of a line's tail, hex digits between single blanks and
// two blanks between the tables, into palette; false for anything else.
inline bool parse_tail(const char* tail, PaletteBlock& palette)
{
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i letter_step = _mm_set1_epi8('a' - '0' - 10);
    alignas(lane) unsigned char nibbles[line_tail];
    __m128i all_right = _mm_set1_epi8(-1);
    for (std::size_t at = 0; at < line_tail; at += lane) {
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsics' own types
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + at));
        const __m128i digit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail_masks.digit + at));
        const __m128i ignored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail_care.ignored + at));
        const HexLanes lanes = hex_lanes(c);
        const __m128i right = _mm_or_si128(_mm_and_si128(digit, _mm_or_si128(lanes.decimal, lanes.letter)),
                                           _mm_andnot_si128(digit, _mm_cmpeq_epi8(c, blank)));
        all_right = _mm_and_si128(all_right, _mm_or_si128(right, ignored));
        _mm_store_si128(reinterpret_cast<__m128i*>(nibbles + at),
                        _mm_sub_epi8(lanes.from_zero, _mm_and_si128(lanes.letter, letter_step)));
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    }
    constexpr int every_byte = 0xFFFF;
    if (_mm_movemask_epi8(all_right) != every_byte) {
        return false;
    }
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        const std::size_t first = first_table_in_tail + i * (digits_per_byte + 1);
        const std::size_t second = second_table_in_tail + i * (digits_per_byte + 1);
        palette.table1[i] = static_cast<unsigned char>((nibbles[first] << 4U) | nibbles[first + 1]);
        palette.table2[i] = static_cast<unsigned char>((nibbles[second] << 4U) | nibbles[second + 1]);
    }
    return true;
}

#else

inline bool parse_tail(const char* tail, PaletteBlock& palette)
{
    return tail[first_table_in_tail - 2] == ' ' && tail[first_table_in_tail - 1] == ' ' &&
           tail[second_table_in_tail - 2] == ' ' && tail[second_table_in_tail - 1] == ' ' &&
           parse_table(tail + first_table_in_tail, palette.table1) &&
           parse_table(tail + second_table_in_tail, palette.table2);
}

#endif

}  // namespace

LinesParsed parse_record_lines(const char* text, std::size_t size, std::int64_t first, std::int64_t count,
                               PaletteBlock* palettes)
{
    LinesParsed parsed;
    if (first < 0 || first > widest_number) {
        return parsed;
    }
    count = std::min(count, widest_number - first + 1);
    LineHead head = head_of(first);
    for (; parsed.lines < count; ++parsed.lines) {
        const char* const at = text + parsed.bytes;
        if (size - parsed.bytes <= plain_line || at[plain_line] != '\n' ||
            std::memcmp(at, head.text, head_width) != 0 ||
            !parse_tail(at + plain_line - line_tail, palettes[parsed.lines])) {
            break;
        }
        parsed.bytes += plain_line + 1;
        count_on(head);
    }
    return parsed;
}

bool is_summary(std::string_view line, std::int64_t last)
{
    // No record line ends as a summary does: that much is checked first,
    // without forming a string for every line.
    if (line.size() < report_summary_end.size() ||
        line.substr(line.size() - report_summary_end.size()) != report_summary_end) {
        return false;
    }
    const std::string start = report_records_counted(last);
    return line.size() > start.size() + report_summary_end.size() && line.substr(0, start.size()) == start &&
           line[start.size()] == ';' && line.substr(line.size() - report_summary_end.size()) == report_summary_end;
}

std::string sgr_of_attribute(unsigned char attribute)
{
    // DOS numbers the colours black, blue, green, cyan, red, magenta, brown,
    // grey; ANSI black, red, green, yellow, blue, magenta, cyan, white.
    static constexpr int ansi[] = {0, 4, 2, 6, 1, 5, 3, 7};
    constexpr unsigned colour_bits = 0x07U;
    constexpr unsigned bright_bit = 0x08U;
    constexpr unsigned blink_bit = 0x80U;
    constexpr unsigned background_shift = 4U;
    constexpr int sgr_foreground = 30;
    constexpr int sgr_bright_foreground = 90;
    constexpr int sgr_background = 40;
    const int foreground =
        ((attribute & bright_bit) != 0 ? sgr_bright_foreground : sgr_foreground) + ansi[attribute & colour_bits];
    const int background = sgr_background + ansi[(attribute >> background_shift) & colour_bits];
    std::string sgr = "\x1b[" + std::to_string(foreground) + ";" + std::to_string(background);
    if ((attribute & blink_bit) != 0) {
        sgr += ";5";  // blink
    }
    return sgr + "m";
}
