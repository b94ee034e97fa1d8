// The built quorvel-restore on real lists and reports: a paint undone byte
// for byte, and every refusal leaving the list as it was.
#include "board_files.h"
#include "hostfiles/user_list.h"
#include "launch.h"
#include "version.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// Runs the built report, paint and restore programs as child processes on a list in a temporary
// folder, then compares exit status, both output streams and the bytes of the list. The usual
// order is to save a report of the clean list, paint it, then restore it from the report, so the
// report has to be taken before the paint. Refusals must leave the list exactly as it was. Here
// status 3 goes with a report that is refused or cannot be opened, 4 with a list that cannot be
// opened or written to its end, and 5 with a restore stopped part way.
class Restore : public testing::Test {
protected:
    TempDir dir;
    std::string list_path;
    std::string report_path;
    // Eight records, 0 to 7, and 100 bytes that make no whole record, so comparing whole files
    // also shows that this tail is kept.
    std::string before = make_user_list(8, 100);

    void SetUp() override
    {
        list_path = (dir.path / "USER.LST").string();
        report_path = (dir.path / "before.txt").string();
        // The chain file makes user 2 the caller, whose own record a paint leaves alone, and
        // points the paint at this folder, with the slash at its end.
        write_file(dir.path / "chain.txt", make_chain_file("2", dir.path.string() + "/"));
        write_file(list_path, before);
    }

    // Saves a report of the list as it is now, as a sysop would before a run.
    void save_report(const std::vector<std::string>& extra = {})
    {
        // The list path comes first and the extras after it: an extra "2" adds the column that
        // marks each record as the same as user 2's or different.
        std::vector<std::string> args = {list_path};
        args.insert(args.end(), extra.begin(), extra.end());
        const PipeRun run = run_with_pipes(args, "", {.program = QUORVEL_REPORT_BINARY});
        write_file(report_path, run.output);
    }

    // The fatal assertion needs a void function and leaves only this one: after a failed paint the
    // calling test still runs on, with the failure recorded.
    void paint() const
    {
        const PipeRun run = run_with_pipes({"chain.txt", "secret"}, "Ysecret\r", {.cwd = dir.path.string()});
        ASSERT_EQ(exit_status(run), 0) << run.output;
    }

    // Returns the run unchecked, since many tests expect it to fail; options go before the two
    // paths.
    PipeRun restore(const std::vector<std::string>& options = {}, long file_size_limit = -1) const
    {
        std::vector<std::string> args = options;
        args.push_back(list_path);
        args.push_back(report_path);
        return run_with_pipes(args, "", {.program = QUORVEL_RESTORE_BINARY, .file_size_limit = file_size_limit});
    }
};

TEST_F(Restore, UndoesAPaintByteForByte)
{
    for (const bool with_user : {false, true}) {
        SCOPED_TRACE(with_user ? "report with a user column" : "plain report");
        // Starts each pass from the clean list, so a failed restore in the first pass cannot spoil
        // the report saved in the second.
        write_file(list_path, before);
        save_report(with_user ? std::vector<std::string>{"2"} : std::vector<std::string>{});
        paint();
        const PipeRun run = restore();
        EXPECT_EQ(exit_status(run), 0) << run.errors;
        // The count covers records 1 to 7. Records 1 and 3 to 7 were painted, which makes 6, and
        // the caller's record 2 already matches.
        EXPECT_EQ(run.output, "Restored the palettes of 6 records of 7 (1 already matched).\n");
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole binary lists.
        EXPECT_TRUE(read_file(list_path) == before) << "the list is as it was before the paint";

        const PipeRun again = restore();
        EXPECT_EQ(again.output, "Restored the palettes of 0 records of 7 (7 already matched).\n");
    }
}

TEST_F(Restore, LeavesRecordsAddedSinceTheReportAlone)
{
    // Cut to records 0 to 5, so the report knows nothing of 6 and 7. Of records 1 to 5, four are
    // restored and the caller's already matches.
    write_file(list_path, before.substr(0, 6 * record_size));
    save_report();
    write_file(list_path, before);  // two users joined since
    paint();
    const std::string painted_list = read_file(list_path);
    const PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_EQ(run.output,
              "Restored the palettes of 4 records of 5 (1 already matched); 2 records added since the report were "
              "left alone.\n");
    // The first six records are back as they were, while records 6 and 7 and the tail stay as the
    // paint left them.
    EXPECT_TRUE(read_file(list_path) == before.substr(0, 6 * record_size) + painted_list.substr(6 * record_size));
}

TEST_F(Restore, SaysWhatItWouldDoAndWritesNothingOnADryRun)
{
    save_report();
    paint();
    const std::string painted_list = read_file(list_path);
    for (const char* option : {"-n", "--dry-run"}) {
        SCOPED_TRACE(option);
        const PipeRun run = restore({option});
        EXPECT_EQ(exit_status(run), 0) << run.errors;
        EXPECT_EQ(run.output, "Would restore the palettes of 6 records of 7 (1 already match).\n");
        EXPECT_TRUE(read_file(list_path) == painted_list);
    }
}

// Changes the first match only and returns the text as it is when there is none. A case whose
// pattern is missing would then hand over a good report and fail on its exit status.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string without_line(const std::string& text, int number)
{
    std::size_t start = 0;
    for (int line = 1; line < number; ++line) {
        start = text.find('\n', start) + 1;
    }
    return text.substr(0, start) + text.substr(text.find('\n', start) + 1);
}

TEST_F(Restore, RefusesAReportThatDoesNotFitAndWritesNothing)
{
    save_report();
    const std::string good = read_file(report_path);
    // Each save overwrites the same report file, so every variant is read into a string before the
    // next is made.
    save_report({"2"});
    const std::string with_user = read_file(report_path);
    std::string other_board = before;
    // Record 0 starts the file, so this flips one bit in its palette, by which a plain report is
    // matched to its board.
    other_board[palette_offset] ^= 0x01;
    write_file(list_path, other_board);
    save_report();
    const std::string of_other_board = read_file(report_path);
    write_file(list_path, before);

    const std::string refused = "quorvel-restore: refused " + report_path;
    const std::string record_1 = good.substr(good.find("\n     1") + 1, good.find("\n     2") - good.find("\n     1"));
    const struct {
        const char* name;
        std::string report;
        std::string list;  ///< empty: the list as it stands
        std::string message;
    } cases[] = {
        // clang-format off
        {"a hex digit mistyped", replaced(good, " 3e ", " 3g "), "",
         refused + ", line 2: neither record 0 as quorvel-report writes it nor the summary of 0 records; "
                   "nothing was written\n"},
        {"a column out of line", replaced(good, "     3  ", "    3  "), "",
         refused + ", line 5: neither record 3 as quorvel-report writes it nor the summary of 3 records; "
                   "nothing was written\n"},
        {"a missing record line", without_line(good, 4), "",
         refused + ", line 4: record 3 where record 2 was due; nothing was written\n"},
        {"no summary", good.substr(0, good.rfind("8 records")), "",
         refused + ", the report ends without its summary line; nothing was written\n"},
        {"a line after the summary", good + record_1, "",
         refused + ", line 11: nothing may follow the summary line; nothing was written\n"},
        {"a palette edited under its mark", replaced(with_user, "  same", "  DIFF"), "",
         refused + ", line 4: record 2 is marked DIFF, but its palette says otherwise; nothing was written\n"},
        {"not a report", "hello\n", "", refused + ", line 1: not the header of a report of quorvel-report; "
                                                 "nothing was written\n"},
        {"another board's report", of_other_board, "",
         refused + ": its record 0 has another palette than record 0 of " + list_path +
             ", so it is a report of another board; nothing was written\n"},
        {"a report of a longer list", good, before.substr(0, 6 * record_size),
         refused + ": it lists records 6 to 7, but " + list_path + " holds only records 0 to 5; nothing was written\n"},
        {"a list with no whole record", good, std::string(1000, 'x'),
         refused + ": it lists records 0 to 7, but " + list_path + " holds no whole record; nothing was written\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A painted list differs from what the report holds, so a restore that wrote despite its
        // refusal would show; on the clean list it would change nothing and go unseen.
        const std::string list = c.list.empty() ? painted(before, 2) : c.list;
        write_file(list_path, list);
        write_file(report_path, c.report);
        const PipeRun run = restore();
        EXPECT_EQ(exit_status(run), 3);
        EXPECT_EQ(run.errors, c.message);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(read_file(list_path) == list) << "nothing written";
    }
}

// A file-size limit that ends inside the list: refused before the undo file
// and before any record, the limit named; a dry run says the same.
TEST_F(Restore, RefusesAListPastItsFileSizeLimitBeforeWritingAnything)
{
    save_report();
    paint();
    const std::string painted_list = read_file(list_path);
    // The first element names the vector type, which lets the bare braces of the second convert to
    // it.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--dry-run"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        // This is 4608 bytes, the figure the message quotes. The list is longer: a case above
        // shows that 1000 bytes hold no whole record, so eight records take more than 8000.
        const PipeRun run = restore(options, 4 * 1024 + 512);
        EXPECT_EQ(exit_status(run), 4);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  "quorvel-restore: the user list " + list_path +
                      " is longer than this process may write files (its file-size limit, ulimit -f, is 4608 "
                      "bytes): the palettes past that could not be written.\nNo record was changed.\n");
        EXPECT_TRUE(read_file(list_path) == painted_list);
    }
}

TEST_F(Restore, StopsAtARecordThatCannotBeWrittenAndSaysWhere)
{
    save_report();
    paint();
    const std::string painted_list = read_file(list_path);
    if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    allow_tracing_sanitized_tools();
    const ScopedWriteWay write_way("writes");
    if (!write_way.why.empty()) {
        GTEST_SKIP() << write_way.why;
    }
    const TempDir here;  // made once the way is chosen, where it may place it
    const std::string list = (here.path / "USER.LST").string();
    // A plain report names no board and is checked by record 0's palette, so the report saved for
    // the first list also fits this copy.
    write_file(list, painted_list);
    // Record 4's write fails as one past a file-size limit does: the fourth
    // pwrite, after the undo file's and those of records 1 and 3 (2 is the caller's).
    const PipeRun run = run_with_pipes({"-qq", "-o", "/dev/null", "-e", "inject=pwrite64:error=EFBIG:when=4",
                                        QUORVEL_RESTORE_BINARY, list, report_path},
                                       "", {.program = QUORVEL_STRACE});
    EXPECT_EQ(exit_status(run), 5);
    EXPECT_EQ(run.errors, "quorvel-restore: cannot write record 4 of the user list " + list +
                              ": File too large.\nRecords 1 to 3 were restored; record 4 may be partly restored; "
                              "records 5 to 7 were not changed.\n");
    // strace makes the call fail without running it, so record 4 is still wholly painted here,
    // although the message can only say that it may be partly restored.
    EXPECT_TRUE(read_file(list) == before.substr(0, 4 * record_size) + painted_list.substr(4 * record_size));
}

TEST_F(Restore, NamesAFileItCannotOpen)
{
    save_report();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string errors;
    } cases[] = {
        {{list_path, (dir.path / "missing.txt").string()},
         3,
         "quorvel-restore: cannot open the report " + (dir.path / "missing.txt").string() +
             ": No such file or directory\n"},
        {{(dir.path / "missing.lst").string(), report_path},
         4,
         "quorvel-restore: cannot open the user list " + (dir.path / "missing.lst").string() +
             ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Run directly, because restore() always passes the fixture's own two paths.
        const PipeRun run = run_with_pipes(c.args, "", {.program = QUORVEL_RESTORE_BINARY});
        EXPECT_EQ(exit_status(run), c.status);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.errors);
    }
    EXPECT_TRUE(read_file(list_path) == before);
}

}  // namespace
