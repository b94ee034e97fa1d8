// The paint in-process, on real lists in a temporary directory: what it
// writes, what it draws, and what it refuses.
#include "door/paint.h"

#include "board_files.h"
#include "console/console.h"
#include "door_texts.h"
#include "hostfiles/user_list.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using door::bar;
using door::track;

// One run of the paint as the tests judge it. The error is whatever rewrite_palettes put there,
// which the tests read when a list was left unchanged.
struct Rewrite {
    RewriteResult result;
    std::string error;
    std::string output;  ///< what went to stdout, byte for byte
};

// Points descriptor 1 at a temporary file while rewrite_palettes runs, then reads that file back.
// Redirecting the descriptor and not the stdout stream also catches bytes that bypass stdio. The
// redirection holds for the whole process, so nothing else may print until the descriptor is put
// back.
Rewrite rewrite_capturing_output(const ChainInfo& chain)
{
    Rewrite run{};
    (void)std::fflush(stdout);
    // A duplicate keeps the real stdout open, because the dup2 below closes descriptor 1 before
    // reusing it.
    const int saved = dup(STDOUT_FILENO);
    const TempDir scratch;
    // Opened for reading too, since the bytes are read back through the same stream, and in binary
    // so that CR and LF arrive unaltered.
    std::FILE* capture = std::fopen((scratch.path / "stdout").string().c_str(), "w+b");
    dup2(fileno(capture), STDOUT_FILENO);
    std::string start_error;
    (void)console_start({}, start_error);  // a file: no terminal adds CR to a line end
    run.result = rewrite_palettes(chain, {}, run.error);
    // Put back before anything is checked, so that a failed expectation is reported on the real
    // stdout.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Descriptor 1 was a duplicate of this stream's descriptor and shared its file offset, which
    // now stands after the last byte written.
    std::rewind(capture);
    int c = 0;
    while ((c = std::fgetc(capture)) != EOF) {
        run.output.push_back(static_cast<char>(c));
    }
    (void)std::fclose(capture);
    return run;
}

// The table gives the count after each record r from 1 to last: ten times r / last, rounded down,
// plus one, at most 10. For last = 4 the products are 2.5, 5, 7.5 and 10, so the counts are 3, 6,
// 8 and, capped from 11, 10.
TEST(ProgressCells, MatchesTheDocumentedCounts)
{
    const struct {
        std::int64_t last;
        std::vector<int> cells;
    } cases[] = {
        {1, {10}},
        {4, {3, 6, 8, 10}},
        {10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        for (std::int64_t r = 1; r <= c.last; ++r) {
            EXPECT_EQ(progress_cells(r, c.last), c.cells[static_cast<std::size_t>(r - 1)]) << "r=" << r;
        }
    }
}

// The exact count equals the one single-precision arithmetic gives for lists
// of up to 32,767 records.
TEST(ProgressCells, AgreesWithSinglePrecisionArithmetic)
{
    for (const int last : {2, 3, 7, 10, 99, 1000, 4097, 32767}) {
        for (int r = 1; r <= last; ++r) {
            // volatile makes each step a stored float, so a compiler that computes with more
            // precision cannot keep the extra digits and shift the truncation near a whole number.
            const volatile float fraction = static_cast<float>(r) / static_cast<float>(last);
            const volatile float width = 10.0F * fraction;
            const int cells = static_cast<int>(width) + 1;
            ASSERT_EQ(progress_cells(r, last), cells > 10 ? 10 : cells) << "r=" << r << " last=" << last;
        }
    }
}

TEST(RewritePalettes, CopiesTheCallersPaletteIntoRecordsOneToTheLast)
{
    const struct {
        const char* name;
        std::size_t records;
        std::size_t trailing;
        std::int64_t caller;
    } cases[] = {
        {"only record 0", 1, 0, 0},
        {"two records, caller 0", 2, 0, 0},
        {"two records, caller 1", 2, 0, 1},
        {"trailing bytes", 3, 100, 2},
        {"caller is the last", 5, 0, 4},
        {"caller in the middle of 200", 200, 0, 100},
        {"trailing bytes just short of a record", 4, 1023, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = make_user_list(c.records, c.trailing);
        write_file(dir.path / "USER.LST", before);
        const ChainInfo chain = {c.caller, dir.path.string() + "/"};
        const Rewrite run = rewrite_capturing_output(chain);
        ASSERT_EQ(run.result, RewriteResult::done) << run.error;
        // The whole file is compared, so a byte changed beyond what painted() changes, in record 0
        // or after the last whole record, fails too.
        EXPECT_EQ(read_file(dir.path / "USER.LST"), painted(before, static_cast<std::size_t>(c.caller)));

        // progress() takes the last record's number, one less than the count: 0 for a list of
        // record 0 alone.
        EXPECT_EQ(run.output, with_crlf(door::progress(static_cast<std::int64_t>(c.records) - 1)));
    }
}

// The screen shows only the count, so a caller's link carries at most ten
// updates, whatever the list's size.
TEST(RewritePalettes, DrawsTheBarOnlyWhenItsCountChanges)
{
    // Five records make 4 the last, and its counts 3, 6, 8 and 10 all differ. Eleven make it 10,
    // where records 9 and 10 both give 10, so nine bars come, not ten. With 3000 the first record
    // gives 10 / 2999, below one, so the bar starts at 1 and passes through every count.
    const struct {
        std::size_t records;
        std::string bars;
    } cases[] = {
        {5, bar(3) + bar(6) + bar(8) + bar(10)},
        {11, bar(2) + bar(3) + bar(4) + bar(5) + bar(6) + bar(7) + bar(8) + bar(9) + bar(10)},
        {3000, bar(1) + bar(2) + bar(3) + bar(4) + bar(5) + bar(6) + bar(7) + bar(8) + bar(9) + bar(10)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        write_file(dir.path / "USER.LST", make_user_list(c.records));
        const Rewrite run = rewrite_capturing_output({2, dir.path.string() + "/"});
        ASSERT_EQ(run.result, RewriteResult::done) << run.error;
        EXPECT_EQ(run.output, "\r\n" + track + c.bars);
    }
}

TEST(RewritePalettes, LeavesTheFileUnchangedWithoutACallersRecord)
{
    // Records are 1024 bytes, and 18014398509481985 is 2^54 + 1. Multiplied, that is 2^64 + 1024,
    // which wraps in 64 bits to 1024, the start of record 1. A check of the wrapped offset alone
    // would accept this caller.
    const struct {
        const char* name;
        std::size_t records;
        std::size_t trailing;
        std::int64_t caller;
        const char* reason;  ///< what follows the path in the message
    } cases[] = {
        {"shorter than a record", 0, 1000, 0, ", which holds no whole record."},
        {"empty", 0, 0, 0, ", which holds no whole record."},
        {"caller beyond the last", 3, 0, 3, ", which holds records 0 to 2 only."},
        {"caller record cut short", 3, 100, 3, ", which holds records 0 to 2 only."},
        {"far beyond", 3, 0, 32767, ", which holds records 0 to 2 only."},
        {"beyond any file's offsets", 3, 0, INT64_MAX, ", which holds records 0 to 2 only."},
        {"whose offset would wrap to record 1", 3, 0, 18014398509481985, ", which holds records 0 to 2 only."},
        {"negative caller", 3, 0, -1, " holds no record for the caller."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = make_user_list(c.records, c.trailing);
        const auto path = dir.path / "USER.LST";
        write_file(path, before);
        const Rewrite run = rewrite_capturing_output({c.caller, dir.path.string() + "/"});
        EXPECT_EQ(run.result, RewriteResult::list_unchanged);
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(run.output, "") << "no track is drawn";
        const std::string start = c.caller < 0
                                      ? "The caller's user number -1 is negative, so the user list "
                                      : "The caller's record " + std::to_string(c.caller) + " is not in the user list ";
        EXPECT_EQ(run.error, start + dir.path.string() + "/USER.LST" + c.reason);
    }
}

// The reason is the system's own words for a missing file.
std::string reason_for_missing(const std::string& path)
{
    FileOwner file;
    std::string why;
    EXPECT_FALSE(open_record_file(path, FileAccess::read_only, file, why));
    return why;
}

TEST(RewritePalettes, ExplainsAMissingList)
{
    TempDir dir;
    const std::string no_slash = dir.path.string();
    // Without the slash the path is the directory's own name run together with USER.LST, which
    // lies beside the directory and not in it; the message has to point that out.
    const Rewrite run = rewrite_capturing_output({1, no_slash});
    EXPECT_EQ(run.result, RewriteResult::list_unchanged);
    EXPECT_EQ(run.error, "Cannot open the user list " + no_slash +
                             "USER.LST: " + reason_for_missing(no_slash + "USER.LST") +
                             ".\n"
                             "The directory on line 18 of the chain file, \"" +
                             no_slash + "\", does not end in \"/\", and USER.LST is appended to it as it stands.");
    EXPECT_FALSE(std::filesystem::exists(no_slash + "USER.LST")) << "the list is never created";

    const Rewrite with_slash = rewrite_capturing_output({1, no_slash + "/"});
    EXPECT_EQ(with_slash.error, "Cannot open the user list " + no_slash +
                                    "/USER.LST: " + reason_for_missing(no_slash + "/USER.LST") + ".");
}

TEST(RewritePalettes, UsesUSERLSTInTheCurrentDirectoryForAnEmptyDirectory)
{
    TempDir dir;
    const std::string before = make_user_list(3);
    write_file(dir.path / "USER.LST", before);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    const Rewrite run = rewrite_capturing_output({0, ""});
    // Put back before the ASSERT, which returns on failure: the process would otherwise stay in
    // the temporary directory for the tests that follow.
    std::filesystem::current_path(previous);
    ASSERT_EQ(run.result, RewriteResult::done) << run.error;
    EXPECT_EQ(read_file(dir.path / "USER.LST"), painted(before, 0));
}

// Records that have the palette already are not written, so the holes of
// a sparse list stay holes and a second paint writes nothing.
TEST(RewritePalettes, LeavesRecordsThatHaveThePaletteUnwritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "only POSIX's st_blocks tells a hole from data";
#else
    TempDir dir;
    const auto path = dir.path / "USER.LST";
    constexpr std::size_t records = 40000;  // 40 MB, nearly all of it holes
    std::string first(2 * record_size, '\0');
    first[record_size + 5] = 'x';  // record 1 has data, and record 0's all-zero palette
    write_file(path, first);
    // Growing the file leaves the new part unallocated and reading as zeros, so records 2 to 39999
    // already have record 0's all-zero palette.
    std::filesystem::resize_file(path, records * record_size);
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const Rewrite run = rewrite_capturing_output({0, dir.path.string() + "/"});
    ASSERT_EQ(run.result, RewriteResult::done) << run.error;
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "no hole was filled in";
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(read_file(path).substr(0, first.size()), first);
#endif
}

}  // namespace
