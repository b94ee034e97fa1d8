// The saved report's lines as quorvel-report writes them and quorvel-restore
// reads them: every line written reads back as it was, and a line that is
// nearly one is refused.
#include "toolfiles/report_format.h"
#include "version.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Fills both tables with one rising run of bytes, so a swapped, shifted or lost byte shows in the
// text. With first = 0x30, table 1 holds 30 to 39 and table 2 holds 3a to 43. The cast wraps past
// 0xFF: with first = 0xF0, the seventh byte of table 2 is 00.
PaletteBlock palette_from(unsigned first)
{
    PaletteBlock palette{};
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        palette.table1[i] = static_cast<unsigned char>(first + i);
        palette.table2[i] = static_cast<unsigned char>(first + colour_table_size + i);
    }
    return palette;
}

// The number is padded to six columns, and two spaces precede each table. The marked cases append
// two more spaces and the mark to this text.
const std::string record_3 = "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43";

TEST(ReportFormat, ReadsBackEveryLineItWrites)
{
    const struct {
        std::int64_t number;
        unsigned first;
        Mark mark;
        std::string text;
    } cases[] = {
        {3, 0x30, Mark::none, record_3},
        {3, 0x30, Mark::same, record_3 + "  same"},
        {3, 0x30, Mark::diff, record_3 + "  DIFF"},
        {0, 0x00, Mark::none, "     0  00 01 02 03 04 05 06 07 08 09  0a 0b 0c 0d 0e 0f 10 11 12 13"},
        {999999, 0xEC, Mark::diff, "999999  ec ed ee ef f0 f1 f2 f3 f4 f5  f6 f7 f8 f9 fa fb fc fd fe ff  DIFF"},
        {1234567, 0xF0, Mark::none, "1234567  f0 f1 f2 f3 f4 f5 f6 f7 f8 f9  fa fb fc fd fe ff 00 01 02 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReportLine line;
        format_record_line(line, c.number, palette_from(c.first), c.mark, Colour::plain);
        EXPECT_EQ(text_of(line), c.text);
        const std::optional<RecordLine> read = parse_record_line(text_of(line));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->number, c.number);
        EXPECT_TRUE(same_palette(read->palette, palette_from(c.first)));
        EXPECT_EQ(read->mark, c.mark);
    }
    for (const bool has_user : {false, true}) {
        ReportLine header;
        format_header(header, has_user, 12);
        const std::optional<ReportHeader> read = parse_header(text_of(header));
        ASSERT_TRUE(read) << text_of(header);
        EXPECT_EQ(read->has_user, has_user);
        EXPECT_EQ(read->user, has_user ? 12 : 0);
    }
    EXPECT_TRUE(is_summary("8 records (0 to 7); 1 distinct palette in records 1 to 7; 0 bytes after the last whole "
                           "record.",
                           7));
}

// The listing's fast look at a line beside the one it expects must agree
// with the reader on every line one byte away from it.
TEST(ReportFormat, MatchesALineBesideTheExpectedOneAsTheReaderTakesIt)
{
    for (const std::int64_t number : {3, 999999, 1234567}) {
        ReportLine expected;
        format_record_line(expected, number, palette_from(0x30), Mark::none, Colour::plain);
        const std::string_view expected_text = text_of(expected);
        for (std::size_t at = 0; at < expected_text.size(); ++at) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                std::string text(expected_text);
                text[at] = static_cast<char>(byte);
                const std::optional<RecordLine> read = parse_record_line(text);
                const bool taken = read && read->number == number && read->mark == Mark::none;
                const LineMatch as_read = !taken                  ? LineMatch::other
                                          : text == expected_text ? LineMatch::same_line
                                                                  : LineMatch::same_record;
                ASSERT_EQ(match_record_line(text.data(), expected_text), as_read) << "\"" << text << "\"";
            }
        }
    }
}

// The restore's fast read of a line takes only what the reader takes, and
// the palette the reader reads, on every line one byte away from one it
// writes; the line as written it takes at every number's width.
TEST(ReportFormat, ParsesALineOnlyAsTheReaderTakesIt)
{
    for (const std::int64_t number : {0, 3, 99999, 999999, 1000000, 12345678}) {
        ReportLine written;
        format_record_line(written, number, palette_from(0xf0), Mark::none, Colour::plain);
        const std::string line = std::string(text_of(written)) + "\n";
        PaletteBlock palette{};
        EXPECT_EQ(parse_record_lines(line.data(), line.size(), number, 1, &palette).lines, 1);
        for (std::size_t at = 0; at < line.size(); ++at) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                std::string text = line;
                text[at] = static_cast<char>(byte);
                const LinesParsed parsed = parse_record_lines(text.data(), text.size(), number, 1, &palette);
                if (parsed.lines == 0) {
                    continue;
                }
                ASSERT_EQ(text.back(), '\n') << "\"" << text << "\"";
                const std::optional<RecordLine> read = parse_record_line(text.substr(0, text.size() - 1));
                ASSERT_TRUE(read) << "\"" << text << "\"";
                EXPECT_EQ(read->number, number);
                EXPECT_EQ(read->mark, Mark::none);
                EXPECT_TRUE(same_palette(read->palette, palette)) << "\"" << text << "\"";
                EXPECT_EQ(parsed.bytes, text.size());
            }
        }
    }
}

// A run of them counts on across the number's widths, and stops where the
// lines stop being the next records' or whole.
TEST(ReportFormat, ParsesRunsOfLinesUpToTheFirstThatIsNotTheNextRecord)
{
    const auto lines_from = [](std::int64_t first, std::int64_t count) {
        std::string text;
        for (std::int64_t r = first; r < first + count; ++r) {
            ReportLine line;
            format_record_line(line, r, palette_from(static_cast<unsigned>(r)), Mark::none, Colour::plain);
            text += std::string(text_of(line)) + "\n";
        }
        return text;
    };
    const std::string nines = lines_from(99997, 5);
    const struct {
        const char* name;
        std::string text;
        std::int64_t first;
        std::int64_t count;
        std::int64_t lines;
    } cases[] = {
        {"from 7 to 12", lines_from(7, 6), 7, 6, 6},
        {"across 99999", nines, 99997, 5, 5},
        {"up to the count", nines, 99997, 3, 3},
        {"across 999999, a column wider", lines_from(999998, 3), 999998, 3, 3},
        {"across 9999999", lines_from(9999999, 2), 9999999, 2, 2},
        {"not the first expected", nines, 99998, 5, 0},
        {"the last without its LF", nines.substr(0, nines.size() - 1), 99997, 5, 4},
        {"a CR before an LF", lines_from(3, 1) + lines_from(4, 1).insert(68, "\r") + lines_from(5, 1), 3, 3, 1},
        {"a mark", lines_from(3, 1) + lines_from(4, 1).insert(68, "  same"), 3, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteBlock palettes[8];
        const LinesParsed parsed = parse_record_lines(c.text.data(), c.text.size(), c.first, c.count, palettes);
        EXPECT_EQ(parsed.lines, c.lines);
        EXPECT_EQ(parsed.bytes, lines_from(c.first, c.lines).size());
        for (std::int64_t i = 0; i < parsed.lines; ++i) {
            EXPECT_TRUE(same_palette(palettes[i], palette_from(static_cast<unsigned>(c.first + i)))) << i;
        }
    }
}

// The listing's run over a buffer of lines: it stops at the first line that
// is not its record's, or not whole with its LF, and counts those that differ.
TEST(ReportFormat, MatchesRunsOfLinesUpToTheFirstThatIsNotTheirRecords)
{
    ReportLine expected[3];
    std::string lines;
    for (std::int64_t i = 0; i < 3; ++i) {
        format_record_line(expected[i], 7 + i, palette_from(0x30), Mark::none, Colour::plain);
        lines += std::string(text_of(expected[i])) + "\n";
    }
    const std::size_t line = text_of(expected[0]).size() + 1;
    std::string painted = lines;
    painted[line + 9] = 'f';  // the second record's palette
    std::string wrong_number = lines;
    wrong_number[2 * line + 5] = '3';
    const struct {
        const char* name;
        std::string text;
        std::int64_t lines;
        std::int64_t differing;
    } cases[] = {
        {"as expected", lines, 3, 0},
        {"one palette another", painted, 3, 1},
        {"the last without its LF", lines.substr(0, lines.size() - 1), 2, 0},
        {"the last cut short", lines.substr(0, 2 * line + 10), 2, 0},
        {"the third another record's", wrong_number, 2, 0},
        {"a CR before the LF", lines.substr(0, line - 1) + "\r\n" + lines.substr(line), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinesMatched matched = match_record_lines(c.text.data(), c.text.size(), expected, 3);
        EXPECT_EQ(matched.lines, c.lines);
        EXPECT_EQ(matched.differing, c.differing);
        EXPECT_EQ(matched.bytes, static_cast<std::size_t>(c.lines) * line);
    }
}

TEST(ReportFormat, RefusesLinesThatAreNearlyRight)
{
    const std::string near_misses[] = {
        "",
        "      ",
        "    3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",        // one space short
        "      3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",      // one space more
        "    -3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",       // a negative record
        "    +3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",       // a sign
        "    03  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",       // a leading zero
        "     3  30 31 32 33 34 35 36 37 38 39  3A 3b 3c 3d 3e 3f 40 41 42 43",       // upper-case hex
        "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42",          // nineteen bytes
        "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43 ",      // a trailing space
        "     3  30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 40 41 42 43",        // one gap too narrow
        "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43 same",  // one space before the mark
        "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43  Same",
        "     3  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43  diff",
        "     3  3g 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",                // not a hex digit
        "99999999999999999999  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",  // beyond 64 bits
        " 1234567  30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",  // padded, though wider than six
        "     3  30-31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",    // not a space between bytes
        "     3  30 31 32 33 34 35 36 37 38 39 \t3a 3b 3c 3d 3e 3f 40 41 42 43",   // a tab between the tables
        "     3\t 30 31 32 33 34 35 36 37 38 39  3a 3b 3c 3d 3e 3f 40 41 42 43",   // a tab after the number
    };
    for (const std::string& line : near_misses) {
        SCOPED_TRACE("\"" + line + "\"");
        EXPECT_FALSE(parse_record_line(line));
    }
    const std::string header = "record  colour table 1                 colour table 2";
    for (const std::string& line :
         {header + " ", header + "                 user 007", header + "                 user",
          header + "                user 7", std::string("Record  colour table 1                 colour table 2")}) {
        SCOPED_TRACE("\"" + line + "\"");
        EXPECT_FALSE(parse_header(line));
    }
    EXPECT_FALSE(is_summary("8 records (0 to 7); 0 bytes after the last whole record.", 6));
    for (const std::string& line : {std::string("Saved by quorvel 1.3.0 at 20261224T141530Z"),
                                    std::string("saved by quorvel\x1b[2J"), std::string("record  colour table 1")}) {
        SCOPED_TRACE("\"" + line + "\"");
        EXPECT_FALSE(is_provenance(line));
    }
    ReportLine saved;
    format_provenance(saved, {.tool = "quorvel", .has_caller = true, .caller = 3}, "20261224T141530Z");
    EXPECT_EQ(text_of(saved), std::string("saved by quorvel ") + quorvel_version + " for caller 3 at 20261224T141530Z");
    EXPECT_TRUE(is_provenance(text_of(saved)));
    EXPECT_FALSE(is_summary("8 records (0 to 7) 0 bytes after the last whole record.", 7));
}

// The report's header reads its user number as every tool reads a number
// from its command line.
}  // namespace
