// The record lines of a report read in runs, as the tools write them: each
// line matched against the one expected, or parsed, in a few vector steps
// where the machine has SSE2 (x86), and in bytes elsewhere, or where the
// build asks for those (QUORVEL_SCALAR_SCAN: CI tests them on x86 too).
#include "toolfiles/report_format.h"

#include "toolfiles/report_text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(QUORVEL_SCALAR_SCAN)
#define QUORVEL_SSE2_SCAN 1
#include <emmintrin.h>
#endif

using report_text::digits_per_byte;
using report_text::number_room;
using report_text::number_width;
using report_text::parse_table;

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

#if defined(QUORVEL_SSE2_SCAN)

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

LinesMatched match_record_lines(const char* text, std::size_t size, const ReportLine* expected, FileInt count)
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

// A plain record line: the number in six columns (more where it has more
// digits) and two blanks, the tables, LF.
constexpr std::size_t head_width = number_width + 2;
constexpr std::size_t tables_width = 2 * table_text + 2;
constexpr std::size_t first_table_in_tail = line_tail - 2 * table_text - 2;
constexpr std::size_t second_table_in_tail = line_tail - table_text;

// The head of the line of number, "    12  ", in place for the next one.
struct LineHead {
    char text[number_room + 2];
    std::size_t width = head_width;  ///< the number's columns and the two blanks
};

LineHead head_of(FileInt number)
{
    LineHead head{};
    std::fill(std::begin(head.text), std::end(head.text), ' ');
    DecimalDigits digits;
    const std::string_view written = signed_decimal(number, digits);
    const std::size_t count = written.size();
    head.width = std::max(count, number_width) + 2;
    std::memcpy(head.text + head.width - 2 - count, written.data(), count);
    return head;
}

void count_on(LineHead& head)
{
    const std::size_t columns = head.width - 2;
    std::size_t i = columns;
    while (i > 0 && head.text[i - 1] == '9') {
        head.text[--i] = '0';
    }
    if (i > 0) {
        head.text[i - 1] = head.text[i - 1] == ' ' ? '1' : static_cast<char>(head.text[i - 1] + 1);
        return;
    }
    // 999999 and on: a column more, "1000000  ".
    head.text[0] = '1';
    head.text[columns] = '0';
    head.text[columns + 1] = ' ';
    head.text[columns + 2] = ' ';
    ++head.width;
}

#if defined(QUORVEL_SSE2_SCAN)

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

LinesParsed parse_record_lines(const char* text, std::size_t size, FileInt first, FileInt count, PaletteBlock* palettes)
{
    LinesParsed parsed;
    if (first < 0) {
        return parsed;
    }
    LineHead head = head_of(first);
    for (; parsed.lines < count; ++parsed.lines) {
        const char* const at = text + parsed.bytes;
        const std::size_t line = head.width + tables_width;
        if (size - parsed.bytes <= line || at[line] != '\n' || std::memcmp(at, head.text, head.width) != 0 ||
            !parse_tail(at + line - line_tail, palettes[parsed.lines])) {
            break;
        }
        parsed.bytes += line + 1;
        count_on(head);
    }
    return parsed;
}
