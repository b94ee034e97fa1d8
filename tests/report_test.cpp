// The built quorvel-report on real user lists, and its count of distinct
// palettes.
#include "board_files.h"
#include "hostfiles/user_list.h"
#include "launch.h"
#include "report/palette_report.h"
#include "toolfiles/report_format.h"
#include "version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Runs the built program as a child process, so the tests judge what a shell would see: exit
// status, stdout and stderr, each apart.
PipeRun report(const std::vector<std::string>& args)
{
    return run_with_pipes(args, "", {.program = QUORVEL_REPORT_BINARY});
}

// Five records painted with user 2's palette, but for one byte of record 4,
// and ten bytes after the last whole record.
std::string small_list()
{
    std::string list = painted(make_user_list(5, 10), 2);
    // Byte 19 is the last of the palette's twenty, and the XOR changes it whatever painted() put
    // there. Record 4 therefore differs in one bit at the very end, which a comparison one byte
    // too short would miss.
    list[4 * record_size + palette_offset + 19] ^= 0x01;
    return list;
}

TEST(PaletteReport, ListsEveryRecordAndSumsUp)
{
    TempDir dir;
    const auto list = dir.path / "USER.LST";
    write_file(list, small_list());
    const PipeRun run = report({list.string(), "2"});
    EXPECT_EQ(run.output, read_file(std::string(QUORVEL_FIXTURES) + "/small_list_report.txt"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_status(run), 1);
    EXPECT_EQ(read_file(list), small_list()) << "the report never writes";
}

// 0 means that every record from 1 on matches the given user, or that no user was given; 1 that
// some differ; 3 that the list cannot be opened or has no such user. Elsewhere in these tests 2
// answers an unknown option value and 4 a failed write.
TEST(PaletteReport, ExitStatusTellsWhetherEveryRecordMatches)
{
    TempDir dir;
    const auto painted_list = dir.path / "painted.lst";
    const auto short_list = dir.path / "short.lst";
    const auto mixed_list = dir.path / "mixed.lst";
    write_file(painted_list, painted(make_user_list(6, 100), 3));
    write_file(short_list, std::string(1000, 'x'));
    write_file(mixed_list, small_list());
    const std::string missing = (dir.path / "missing.lst").string();
    // painted() leaves record 0 its own palette, so checking against user 0 finds all five others
    // differing. In mixed_list the two distinct palettes are user 2's and the altered copy in
    // record 4.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string summary;  ///< the last line of the report, or the message on stderr
    } cases[] = {
        // clang-format off
        {"painted, checked against the caller", {painted_list, "3"}, 0,
         "6 records (0 to 5); 5 of records 1 to 5 match user 3's palette; 1 distinct palette in records 1 to 5; "
         "100 bytes after the last whole record.\n"},
        {"painted, checked against record 0", {painted_list, "0"}, 1,
         "6 records (0 to 5); 0 of records 1 to 5 match user 0's palette; differing: 1, 2, 3, 4, 5; "
         "1 distinct palette in records 1 to 5; 100 bytes after the last whole record.\n"},
        {"no user given", {mixed_list}, 0,
         "5 records (0 to 4); 2 distinct palettes in records 1 to 4; 10 bytes after the last whole record.\n"},
        {"shorter than a record", {short_list}, 0, "No whole record; 1000 bytes after the last whole record.\n"},
        {"user beyond the list", {mixed_list, "5"}, 3,
         "quorvel-report: user 5 has no whole record in " + mixed_list.string() + ", which holds records 0 to 4\n"},
        {"user in a list shorter than a record", {short_list, "0"}, 3,
         "quorvel-report: user 0 has no whole record in " + short_list.string() + ", which holds no whole record\n"},
        {"negative user", {mixed_list, "-1"}, 3,
         "quorvel-report: user -1 has no whole record in " + mixed_list.string() + ", which holds records 0 to 4\n"},
        {"missing list", {missing}, 3, "quorvel-report: cannot open " + missing + ": No such file or directory\n"},
        {"user far beyond any list", {mixed_list, "18014398509481985"}, 3,
         "quorvel-report: user 18014398509481985 has no whole record in " + mixed_list.string() +
             ", which holds records 0 to 4\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeRun run = report(c.args);
        EXPECT_EQ(exit_status(run), c.status);
        const std::string& text = c.status >= 2 ? run.errors : run.output;
        // Without this, a text shorter than the summary would make the unsigned subtraction below
        // wrap, and substr would throw instead of the test reporting the mismatch.
        ASSERT_GE(text.size(), c.summary.size());
        EXPECT_EQ(text.substr(text.size() - c.summary.size()), c.summary);
    }
}

// The low four bits choose the foreground and bits 4 to 6 the background; bit 7 adds blink, ";5".
// DOS counts blue as 1 and red as 4 where SGR has them the other way round, so those two bits
// swap. 0x8C has foreground 12, bright red: 4 becomes 1 and bright colours start at 90, giving 91;
// background 0 gives 40, and bit 7 the 5.
TEST(PaletteReport, MapsEachDOSAttributeToItsColours)
{
    const struct {
        unsigned char attribute;
        const char* sgr;
    } cases[] = {
        {0x00, "\x1b[30;40m"},   {0x01, "\x1b[34;40m"},   {0x02, "\x1b[32;40m"}, {0x03, "\x1b[36;40m"},
        {0x04, "\x1b[31;40m"},   {0x05, "\x1b[35;40m"},   {0x06, "\x1b[33;40m"}, {0x07, "\x1b[37;40m"},
        {0x08, "\x1b[90;40m"},   {0x0E, "\x1b[93;40m"},   {0x0F, "\x1b[97;40m"}, {0x1F, "\x1b[97;44m"},
        {0x4E, "\x1b[93;41m"},   {0x30, "\x1b[30;46m"},   {0x70, "\x1b[30;47m"}, {0x8C, "\x1b[91;40;5m"},
        {0xF0, "\x1b[30;47;5m"}, {0xFF, "\x1b[97;47;5m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attribute));
        EXPECT_EQ(sgr_of_attribute(c.attribute), c.sgr);
    }
}

// Colour wraps each byte's two digits and adds nothing a reader sees.
TEST(PaletteReport, DrawsColourWithoutChangingTheText)
{
    TempDir dir;
    const auto list = dir.path / "USER.LST";
    write_file(list, small_list());
    const std::string plain = read_file(std::string(QUORVEL_FIXTURES) + "/small_list_report.txt");

    const PipeRun never = report({"--color=never", list.string(), "2"});
    EXPECT_EQ(never.output, plain);

    const PipeRun always = report({"--color=always", list.string(), "2"});
    EXPECT_EQ(exit_status(always), 1);
    // 0x3e is foreground 14, SGR 93, on background 3, SGR 46; 0x49 is 94 on 41. The space between
    // two bytes lies outside both sequences, so it stays uncoloured.
    EXPECT_NE(always.output.find("\x1b[93;46m3e\x1b[0m \x1b[94;41m49\x1b[0m"), std::string::npos);
    std::string seen;
    for (std::size_t i = 0; i < always.output.size(); ++i) {
        if (always.output[i] == '\x1b') {
            // Goes to the m that ends the sequence; the loop's own ++i then steps past it, so none
            // of the sequence reaches seen.
            i = always.output.find('m', i);
        } else {
            seen += always.output[i];
        }
    }
    EXPECT_EQ(seen, plain);

    const PipeRun wrong = report({"--color=sometimes", list.string()});
    EXPECT_EQ(exit_status(wrong), 2);
}

TEST(PaletteReport, ListsManyDifferencesShortly)
{
    TempDir dir;
    const auto list = dir.path / "USER.LST";
    write_file(list, make_user_list(30));
    const PipeRun run = report({list.string(), "0"});
    EXPECT_EQ(exit_status(run), 1);
    // make_user_list gives these thirty records palettes that all differ, so nothing matches user
    // 0. The first ten numbers are listed, and the total in brackets stands for the rest.
    const std::string summary =
        "30 records (0 to 29); 0 of records 1 to 29 match user 0's palette; differing: "
        "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (29 in all); 29 distinct palettes in records 1 to 29; "
        "0 bytes after the last whole record.\n";
    EXPECT_EQ(run.output.substr(run.output.size() - summary.size()), summary);
}

TEST(PaletteReport, FailsWhenTheReportCannotBeWritten)
{
    TempDir dir;
    const auto list = dir.path / "USER.LST";
    write_file(list, make_user_list(3));
    // Writing to a full device fails with ENOSPC. So short a report may wait in a buffer until the
    // end, so a failure of the last flush has to be noticed as well, and status 4 takes the place
    // of the match result.
    const PipeRun run = run_with_pipes({list.string(), "1"}, "",
                                       {.program = QUORVEL_REPORT_BINARY, .stdout_kind = StdoutKind::dev_full});
    EXPECT_EQ(exit_status(run), 4);
    EXPECT_EQ(run.errors, "quorvel-report: cannot write to standard output: No space left on device\n");
}

// Each palette counted once, however its repeats fall across the batches
// that are merged into the sorted run.
TEST(DistinctPalettes, CountsEachPaletteOnce)
{
    DistinctPalettes seen;
    for (int round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < 70000; ++i) {
            PaletteBlock palette{};
            palette.table1[0] = static_cast<unsigned char>(i);
            palette.table1[1] = static_cast<unsigned char>(i >> 8U);
            // Two bytes tell 65536 palettes apart, so the other 4464 need a third: without it i =
            // 65536 would repeat i = 0. It sits in the palette's last byte, so both ends count.
            palette.table2[9] = static_cast<unsigned char>(i >> 16U);
            add_palette(seen, palette);
        }
    }
    EXPECT_EQ(count_distinct(seen), 70000);
    add_palette(seen, PaletteBlock{});
    EXPECT_EQ(count_distinct(seen), 70000) << "the all-zero palette was seen already";
}

// Counted in shares where memory holds fewer than there are: the same count
// whatever the room, from one that holds them all to one that holds a thirtieth of them.
TEST(DistinctPalettes, CountsInSharesWhatMemoryCannotHoldAtOnce)
{
    TempDir dir;
    const auto path = dir.path / "USER.LST";
    constexpr std::int64_t last = 3000;
    const struct {
        const char* name;
        unsigned pool;  // how many distinct palettes records 1 to last take theirs from
    } lists[] = {{"painted", 1}, {"some repeated", 700}, {"all distinct", 3000}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        std::string bytes = make_user_list(last + 1);
        for (std::size_t r = 1; r <= static_cast<std::size_t>(last); ++r) {
            // 7919 shares no factor with 700 or 3000, so the products run through every remainder
            // and the records hold exactly pool palettes, with repeats spread out: for 700,
            // records 1 to 4 take 219, 438, 657 and 176.
            const auto which = static_cast<unsigned>((r * 7919) % list.pool);
            char* palette = bytes.data() + r * record_size + palette_offset;
            std::fill(palette, palette + sizeof(PaletteBlock), '\0');
            palette[0] = static_cast<char>(which);
            palette[19] = static_cast<char>(which >> 8U);
        }
        write_file(path, bytes);
        FileOwner file;
        std::string why;
        ASSERT_TRUE(open_record_file(path.string(), FileAccess::read_only, file, why)) << why;
        // 5000 has room for all 3000 palettes at once; 300 and 100 hold a tenth and a thirtieth of
        // them, so those counts need several shares.
        for (const std::size_t room : {std::size_t{0}, std::size_t{5000}, std::size_t{300}, std::size_t{100}}) {
            EXPECT_EQ(count_distinct_palettes(file, "USER.LST", last, room, why), list.pool) << "room " << room;
        }
    }
    // More than the room: none held, and the count says so.
    DistinctPalettes bounded;
    bounded.room = 100;
    for (unsigned i = 0; i < 200; ++i) {
        PaletteBlock palette{};
        palette.table1[0] = static_cast<unsigned char>(i);
        add_palette(bounded, palette);
    }
    EXPECT_EQ(count_distinct(bounded), -1);
    // Capacity is checked because clear() alone would empty the batch and keep its memory.
    EXPECT_TRUE(bounded.merged.empty() && bounded.batch.capacity() == 0) << "a full count lets its memory go";
    // A list cut meanwhile: the record that is gone, told as the listing tells it.
    write_file(path, make_user_list(10));
    FileOwner file;
    std::string why;
    ASSERT_TRUE(open_record_file(path.string(), FileAccess::read_only, file, why)) << why;
    // The list holds records 0 to 9 while the call names 12 as the last, so record 10 is the first
    // one missing.
    EXPECT_EQ(count_distinct_palettes(file, "USER.LST", 12, 4, why), -1);
    EXPECT_EQ(why, "cannot read record 10 of USER.LST: the file has become shorter");
}

}  // namespace
