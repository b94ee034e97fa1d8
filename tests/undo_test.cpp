// Undo files from outside: what a paint and a restore save before their
// first write, and quorvel-restore LIST giving the board back from the newest,
// after a completed run, a failed one and a run killed part way.
#include "board_files.h"
#include "hostfiles/user_list.h"
#include "launch.h"
#include "toolfiles/undo_file.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <numeric>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string strace_program = QUORVEL_STRACE;
constexpr std::size_t records = 8;
constexpr std::size_t caller = 2;

class Undo : public testing::Test {
protected:
    explicit Undo(const char* way = nullptr) : write_way(way) {}
    ScopedWriteWay write_way;  // before the folder, which it may place
    TempDir dir;
    std::string list_path = (dir.path / "USER.LST").string();
    fs::path folder = dir.path / "USER.LST.undo";
    std::string before = make_user_list(records, 10);

    void SetUp() override
    {
        write_file(dir.path / "chain.txt", make_chain_file(std::to_string(caller), dir.path.string() + "/"));
        write_file(list_path, before);
    }

    PipeRun paint(const std::vector<std::string>& strace_args = {}) const
    {
        if (strace_args.empty()) {
            return run_with_pipes({"chain.txt", "secret"}, "Ysecret\r", {.cwd = dir.path.string()});
        }
        std::vector<std::string> args = strace_args;
        args.insert(args.end(), {QUORVEL_BINARY, "chain.txt", "secret"});
        return run_with_pipes(args, "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()});
    }

    PipeRun restore(const std::vector<std::string>& args = {}) const
    {
        std::vector<std::string> all = {list_path};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_pipes(all, "", {.program = QUORVEL_RESTORE_BINARY});
    }

    // The names in a folder, sorted; none where it is missing.
    static std::vector<std::string> names_in(const fs::path& path)
    {
        std::vector<std::string> names;
        if (fs::exists(path)) {
            std::transform(fs::directory_iterator(path), fs::directory_iterator(), std::back_inserter(names),
                           [](const fs::directory_entry& entry) { return entry.path().filename().string(); });
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> undo_names() const { return names_in(folder); }

    // A second board made from the same template, in "other", whose caller is user 5.
    fs::path other_board() const
    {
        fs::path other = dir.path / "other";
        fs::create_directory(other);
        write_file(other / "USER.LST", before);
        write_file(other / "chain.txt", make_chain_file("5", other.string() + "/"));
        return other;
    }

    std::string list_now() const { return read_file(list_path); }
};

// The tests that read or break the tools' system calls with strace.
class UndoTraced : public Undo {
protected:
    UndoTraced() : Undo("writes") {}  // these tests read and break the 20-byte writes
    void SetUp() override
    {
        if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!write_way.why.empty()) {
            GTEST_SKIP() << write_way.why;
        }
        allow_tracing_sanitized_tools();
        Undo::SetUp();
    }
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST_F(Undo, SavesTheBoardAsItWasAndGivesItBackInOneCommand)
{
    const std::string report_before = run_with_pipes({list_path}, "", {.program = QUORVEL_REPORT_BINARY}).output;
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string painted_list = painted(before, caller);
    ASSERT_TRUE(list_now() == painted_list);
    const std::vector<std::string> names = undo_names();
    ASSERT_EQ(names.size(), 1U);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(undo-000001-\d{8}T\d{6}Z-quorvel-user-2\.txt)"))) << names[0];

    // The saved-report form: who saved it, the board, then the report's own lines.
    const std::vector<std::string> saved = lines_of(read_file(folder / names[0]));
    const std::vector<std::string> reported = lines_of(report_before);
    ASSERT_EQ(saved.size(), records + 4);
    EXPECT_TRUE(std::regex_match(saved[0], std::regex(R"(saved by quorvel \S+ for caller 2 at \d{8}T\d{6}Z)")))
        << saved[0];
    struct stat status = {};
    ASSERT_EQ(stat(list_path.c_str(), &status), 0);
    EXPECT_EQ(saved[1], "board \"" + list_path + "\" resolved \"" + fs::canonical(list_path).string() + "\" file " +
                            std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    EXPECT_TRUE(std::equal(reported.begin(), reported.begin() + records + 1, saved.begin() + 2));
    EXPECT_EQ(saved.back(), "8 records (0 to 7); 10 bytes after the last whole record.");

    // The undo; run again, it finds the board undone already and changes nothing.
    const std::string paint_file = (folder / names[0]).string();
    PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_EQ(run.output, "Restoring from the undo file " + paint_file +
                              ".\nRestored the palettes of 6 records of 7 (1 already matched).\n");
    EXPECT_TRUE(list_now() == before);
    ASSERT_EQ(undo_names().size(), 2U);
    const std::string restore_file = (folder / undo_names()[1]).string();
    EXPECT_TRUE(std::regex_match(undo_names()[1], std::regex(R"(undo-000002-\d{8}T\d{6}Z-quorvel-restore\.txt)")));
    EXPECT_TRUE(std::regex_match(
        lines_of(read_file(restore_file))[0],
        std::regex(R"(saved by quorvel-restore \S+ at \d{8}T\d{6}Z, restoring ")" + paint_file + "\"")))
        << lines_of(read_file(restore_file))[0];
    run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(std::regex_match(run.output,
                                 std::regex("Every palette is already as the undo file " + paint_file +
                                            R"( of the paint by caller 2 at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [-+]\d{4})"
                                            " holds it: nothing was written.\n")))
        << run.output;
    EXPECT_TRUE(list_now() == before);
    EXPECT_EQ(undo_names().size(), 2U);

    // The undo of the undo: the restore's own file, named.
    run = restore({restore_file});
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == painted_list);
    EXPECT_EQ(undo_names().size(), 3U);
}

// Whichever paint came last is undone, whatever the clock said when each
// was saved, and a restore's own undo file is never taken for one.
TEST_F(Undo, UndoesTheNewestPaintByTheOrderTheFilesWereMade)
{
    ASSERT_EQ(exit_status(paint()), 0);  // paint A, by caller 2
    // User 5 picks colours of their own since; then caller 5 paints (B).
    std::string after_a = list_now();
    for (std::size_t i = 0; i < sizeof(PaletteBlock); ++i) {
        after_a[5 * record_size + palette_offset + i] = static_cast<char>(0x40 + i);
    }
    write_file(list_path, after_a);
    const std::string paint_a = (folder / undo_names()[0]).string();
    write_file(dir.path / "chain.txt", make_chain_file("5", dir.path.string() + "/"));
    // A clock far ahead once: A's file says 2099, and B's, made after it, today.
    const fs::path ahead =
        folder / std::regex_replace(undo_names()[0], std::regex(R"(\d{8}T\d{6}Z)"), "20991231T000000Z");
    fs::rename(paint_a, ahead);
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string after_b = painted(after_a, 5);
    ASSERT_TRUE(list_now() == after_b);
    ASSERT_EQ(undo_names().size(), 2U);

    PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == after_a) << run.output;  // B undone: user 5's own colours back
    run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
    EXPECT_TRUE(list_now() == after_a);
    run = restore({ahead.string()});
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == before);

    // A restore killed once it had saved its undo file: the list still as
    // B left it, the restore's file the newest. The next restore still
    // takes B's.
    write_file(list_path, after_b);
    run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == after_a);
}

// Undo files from 1.3.0, named by their time alone, are older than any
// numbered one, and among themselves go by time.
TEST_F(Undo, TakesNumberedFilesBeforeTheTimedNamesOfOlderReleases)
{
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string numbered = undo_names()[0];
    const std::string saved = read_file(folder / numbered);
    const std::vector<std::string> lines = lines_of(saved);
    // As 1.3.0 wrote it: no board line, the board's record 0 the only check.
    std::string old;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 1) {
            old += lines[i] + "\n";
        }
    }
    write_file(folder / "20991231T000000Z-quorvel-user-2.txt", old);
    write_file(folder / "20991231T000000Z-2-quorvel-user-2.txt", "not an undo file\n");
    PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_EQ(run.output.rfind("Restoring from the undo file " + (folder / numbered).string() + ".\n", 0), 0U)
        << run.output;
    EXPECT_TRUE(list_now() == before);
    fs::remove(folder / numbered);
    write_file(list_path, painted(before, caller));
    run = restore();  // the newest timed one, which is no undo file, is refused as it is
    EXPECT_EQ(exit_status(run), 3);
    fs::remove(folder / "20991231T000000Z-2-quorvel-user-2.txt");
    run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == before);
}

// Two boards made from one template, one undo folder for both: each
// restore takes its own board's files, and a file named for the other
// board is refused by the board it names, not by record 0's palette.
TEST_F(Undo, KeepsEachBoardsUndoFilesApartInOneFolder)
{
    const fs::path shared = dir.path / "undo";
    const fs::path other = other_board();
    const auto with_shared = [&shared](std::vector<std::string> args, const std::string& program) {
        args.insert(args.begin(), {"QUORVEL_UNDO_DIR=" + shared.string(), program});
        return args;
    };
    ASSERT_EQ(exit_status(run_with_pipes(with_shared({"chain.txt", "secret"}, QUORVEL_BINARY), "Ysecret\r",
                                         {.program = "/usr/bin/env", .cwd = dir.path.string()})),
              0);
    ASSERT_EQ(exit_status(run_with_pipes(with_shared({"chain.txt", "secret"}, QUORVEL_BINARY), "Ysecret\r",
                                         {.program = "/usr/bin/env", .cwd = other.string()})),
              0);
    const std::vector<std::string> names = names_in(shared);
    ASSERT_EQ(names.size(), 2U);

    // The host changes record 0's palette meanwhile: the board is the same.
    std::string changed = list_now();
    changed[palette_offset] = static_cast<char>(changed[palette_offset] ^ 0x5A);
    write_file(list_path, changed);
    PipeRun run = run_with_pipes(with_shared({list_path}, QUORVEL_RESTORE_BINARY), "", {.program = "/usr/bin/env"});
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_EQ(run.output.rfind("Restoring from the undo file " + (shared / names[0]).string() + ".\n", 0), 0U)
        << run.output;
    std::string expected = before;
    expected[palette_offset] = changed[palette_offset];
    EXPECT_TRUE(list_now() == expected);

    run = run_with_pipes(with_shared({list_path, (shared / names[1]).string()}, QUORVEL_RESTORE_BINARY), "",
                         {.program = "/usr/bin/env"});
    EXPECT_EQ(exit_status(run), 3);
    EXPECT_EQ(run.errors, "quorvel-restore: refused " + (shared / names[1]).string() + ": it is of the board " +
                              (other / "USER.LST").string() + ", not of " + list_path + "; nothing was written\n");
    EXPECT_TRUE(list_now() == expected);
}

TEST_F(Undo, SavesNothingWhenNothingWouldChange)
{
    write_file(list_path, painted(before, caller));
    ASSERT_EQ(exit_status(paint()), 0);
    EXPECT_FALSE(fs::exists(folder));  // a list of one block: not even the folder is made
    const PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 3);
    EXPECT_EQ(run.errors, "quorvel-restore: no undo file of a paint of " + list_path + " in " + folder.string() +
                              "; nothing was written\n");
    EXPECT_TRUE(list_now() == painted(before, caller));
}

// A folder whose highest undo file is numbered with the largest number
// there is (a name anyone who may write there can give) takes no new one:
// the paint and the restore refuse before their first write, saying why,
// rather than name a file no tool would read as an undo file again.
TEST_F(Undo, RefusesANewUndoFileWhereTheNumbersAreSpent)
{
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string first = undo_names()[0];
    const std::string spent = std::regex_replace(first, std::regex("^undo-\\d+-"), "undo-9223372036854775807-");
    fs::rename(folder / first, folder / spent);
    const std::string what = "an undo file in " + folder.string() +
                             ": its undo files are numbered up to 9223372036854775807, the largest number there is; "
                             "move the highest numbered away.";
    const std::string painted_list = list_now();

    PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 4) << run.output;
    EXPECT_EQ(run.errors.rfind("quorvel-restore: cannot write " + what + "\nNo record was changed.", 0), 0U)
        << run.errors;
    EXPECT_TRUE(list_now() == painted_list);

    write_file(list_path, before);
    run = paint();
    EXPECT_EQ(exit_status(run), 4) << run.output;
    EXPECT_NE(run.output.find(with_crlf("Cannot write " + what + "\nNo record was changed.\n")), std::string::npos)
        << run.output;
    EXPECT_TRUE(list_now() == before);
    EXPECT_EQ(undo_names(), std::vector<std::string>{spent});  // no partial file left
}

// An undo file the folder's file system has no room for is known before its
// first byte: the paint is refused, nothing written, and no partial file left.
TEST_F(Undo, RefusesAnUndoFileTheFileSystemHasNoRoomFor)
{
    const std::string mount_small = "mount -t tmpfs -o size=64k quorvel-small \"$0\"";
    const fs::path small = dir.path / "small";
    fs::create_directories(small);
    if (geteuid() != 0 ||
        run_with_pipes({"--mount", "--propagation", "private", "sh", "-c", mount_small, small.string()}, "",
                       {.program = "/usr/bin/unshare"})
                .status != 0) {
        GTEST_SKIP() << "a small file system of its own needs root and a mount namespace";
    }
    const std::string large = make_user_list(2000, 10);  // an undo file of about 138 KB
    write_file(list_path, large);
    const PipeRun run = run_with_pipes({"--mount", "--propagation", "private", "sh", "-c",
                                        mount_small + " && QUORVEL_UNDO_DIR=\"$0/undo\" exec \"$1\" chain.txt secret",
                                        small.string(), QUORVEL_BINARY},
                                       "Ysecret\r", {.program = "/usr/bin/unshare", .cwd = dir.path.string()});
    EXPECT_EQ(exit_status(run), 4) << run.output;
    EXPECT_NE(run.output.find("Cannot write the undo file " + (small / "undo").string() + "/"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("bytes, and the file system of " + (small / "undo").string() + " has "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(with_crlf("No record was changed.\n")), std::string::npos) << run.output;
    EXPECT_TRUE(list_now() == large);

    // A paint to undo, and a restore whose own undo file finds no room: it
    // says how to go on, and with --no-undo it does, saying so.
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string paint_file = (folder / undo_names()[0]).string();
    const std::string restore_small = mount_small + " && QUORVEL_UNDO_DIR=\"$0/undo\" exec \"$@\"";
    const auto restore_in_small = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"--mount", "--propagation", "private",      "sh",
                                         "-c",      restore_small,   small.string(), QUORVEL_RESTORE_BINARY};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {list_path, paint_file});
        return run_with_pipes(args, "", {.program = "/usr/bin/unshare"});
    };
    PipeRun restored = restore_in_small({});
    EXPECT_EQ(exit_status(restored), 4);
    EXPECT_NE(restored.errors.find("No record was changed. To restore without an undo file of this restore, run it "
                                   "again with --no-undo.\n"),
              std::string::npos)
        << restored.errors;
    EXPECT_TRUE(list_now() == painted(large, caller));
    restored = restore_in_small({"--no-undo"});
    EXPECT_EQ(exit_status(restored), 0) << restored.errors;
    EXPECT_EQ(
        restored.output.rfind("No undo file of this restore was saved (--no-undo).\nRestored the palettes of ", 0), 0U)
        << restored.output;
    EXPECT_TRUE(list_now() == large);
}

// The undo folder and the files a restore takes from it must be the tools'
// own: no link is followed, and nothing another user could have written is
// trusted, whoever runs the tool.
TEST_F(Undo, TrustsNoFolderOrFileAnotherUserCouldHaveWritten)
{
    const fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    const struct {
        const char* name;
        std::function<void()> make;
        std::string wrong;
    } folders[] = {
        {"a symbolic link", [&] { fs::create_directory_symlink(elsewhere, folder); },
         "is a symbolic link, which the tools never follow"},
        {"writable by all",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
         },
         "may be written by other users than its owner and the user list's group"},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string message = "The undo folder " + folder.string() + " " + c.wrong + ".";
        const PipeRun painting = paint();
        EXPECT_EQ(exit_status(painting), 4);
        EXPECT_NE(painting.output.find(with_crlf(message + "\nNo record was changed.\n")), std::string::npos)
            << painting.output;
        EXPECT_TRUE(list_now() == before);
        EXPECT_TRUE(fs::is_empty(elsewhere));
        const PipeRun restoring = restore();
        EXPECT_EQ(exit_status(restoring), 4);
        EXPECT_EQ(restoring.errors, complaint("quorvel-restore", message + " Nothing was written.\n"));
        fs::remove_all(folder);
        if (fs::is_symlink(folder)) {
            fs::remove(folder);
        }
    }

    // Named with a slash at its end, a link is still a link.
    fs::create_directory_symlink(elsewhere, dir.path / "linked");
    const PipeRun through_slash = run_with_pipes(
        {"QUORVEL_UNDO_DIR=" + (dir.path / "linked").string() + "/", QUORVEL_BINARY, "chain.txt", "secret"},
        "Ysecret\r", {.program = "/usr/bin/env", .cwd = dir.path.string()});
    EXPECT_EQ(exit_status(through_slash), 4) << through_slash.output;
    EXPECT_NE(through_slash.output.find("is a symbolic link, which the tools never follow"), std::string::npos)
        << through_slash.output;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(list_now() == before);

    // A file in it that others may write is refused as well.
    ASSERT_EQ(exit_status(paint()), 0);
    const fs::path planted = folder / undo_names()[0];
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);  // as the list's 0644
    EXPECT_EQ(fs::status(planted).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(planted, fs::perms::others_write, fs::perm_options::add);
    const PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 4);
    EXPECT_EQ(run.errors, "quorvel-restore: the undo file " + planted.string() +
                              " may be written by other users than its owner and the user list's group. Nothing was "
                              "written.\n");
    EXPECT_TRUE(list_now() == painted(before, caller));
}

// QUORVEL_UNDO_KEEP keeps the board's newest undo files, the newest paint's
// own always among them, in a folder that other boards share: their files,
// and files that are no undo file, are left as they are.
TEST_F(Undo, KeepsTheNewestUndoFilesOfTheBoardAndTheNewestPaintsOwn)
{
    const fs::path shared = dir.path / "shared";
    const fs::path other = other_board();
    const auto run_kept = [&](const std::vector<std::string>& args, const std::string& input, const fs::path& cwd) {
        std::vector<std::string> all = {"QUORVEL_UNDO_DIR=" + shared.string(), "QUORVEL_UNDO_KEEP=1"};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_pipes(all, input, {.program = "/usr/bin/env", .cwd = cwd.string()});
    };
    const auto paint_kept = [&](const fs::path& board) {
        return run_kept({QUORVEL_BINARY, "chain.txt", "secret"}, "Ysecret\r", board);
    };
    ASSERT_EQ(exit_status(paint_kept(other)), 0);
    const std::vector<std::string> theirs = names_in(shared);
    ASSERT_EQ(theirs.size(), 1U);
    write_file(shared / "notes.txt", "not an undo file\n");

    ASSERT_EQ(exit_status(paint_kept(dir.path)), 0);
    const std::string first_paint = names_in(shared)[2];  // after notes.txt and theirs
    // A restore's own file is the newest, but the paint it undid stays, for
    // a restore run again.
    const PipeRun restored = run_kept({QUORVEL_RESTORE_BINARY, list_path}, "", dir.path);
    ASSERT_EQ(exit_status(restored), 0) << restored.errors;
    std::vector<std::string> names = names_in(shared);
    ASSERT_EQ(names.size(), 4U);
    EXPECT_EQ(names[2], first_paint);
    EXPECT_TRUE(std::regex_match(names[3], std::regex(R"(undo-000003-.*-quorvel-restore\.txt)"))) << names[3];
    // The next paint is both the newest file and the newest paint: the
    // board's others go.
    ASSERT_EQ(exit_status(paint_kept(dir.path)), 0);
    names = names_in(shared);
    ASSERT_EQ(names.size(), 3U);
    EXPECT_EQ(names[0], "notes.txt");
    EXPECT_EQ(names[1], theirs[0]);
    EXPECT_TRUE(std::regex_match(names[2], std::regex(R"(undo-000004-.*-quorvel-user-2\.txt)"))) << names[2];
    const PipeRun undone = run_kept({QUORVEL_RESTORE_BINARY, list_path}, "", dir.path);
    EXPECT_EQ(exit_status(undone), 0) << undone.errors;
    EXPECT_TRUE(list_now() == before);

    // A keep of any other form is refused before anything is read.
    for (const char* keep : {"0", "-1", "two", "1000000"}) {
        SCOPED_TRACE(keep);
        const std::string refusal = std::string("QUORVEL_UNDO_KEEP is \"") + keep +
                                    "\", but it must be a whole number of undo files from 1 to 999999.";
        const std::vector<std::string> door_args = {std::string("QUORVEL_UNDO_KEEP=") + keep, QUORVEL_BINARY,
                                                    "chain.txt", "secret"};
        const PipeRun door =
            run_with_pipes(door_args, "Ysecret\r", {.program = "/usr/bin/env", .cwd = dir.path.string()});
        EXPECT_EQ(exit_status(door), 1);
        EXPECT_EQ(door.errors, "quorvel: " + refusal + "\nTry 'quorvel --help'.\n");
        const PipeRun restore_run =
            run_with_pipes({std::string("QUORVEL_UNDO_KEEP=") + keep, QUORVEL_RESTORE_BINARY, list_path}, "",
                           {.program = "/usr/bin/env"});
        EXPECT_EQ(exit_status(restore_run), 2);
        EXPECT_EQ(restore_run.errors, complaint("quorvel-restore", refusal + "\n"));
        EXPECT_TRUE(list_now() == before);
    }
}

// A dry run refuses what the restore would, in the same words and status,
// as the board's own user meets it: a list it may not write, an undo folder
// it may not write in, and one it could not make. Nothing is written.
TEST_F(Undo, DryRunRefusesWhatTheRestoreWouldRefuse)
{
    ASSERT_EQ(exit_status(paint()), 0);
    const std::string report = (dir.path / "report.txt").string();
    fs::copy_file(folder / undo_names()[0], report);
    const std::string painted_list = list_now();
    const bool root = geteuid() == 0;
    const fs::path program = dir.path / "quorvel-restore";  // the build may be in a folder the user cannot enter
    ASSERT_TRUE(copy_program(QUORVEL_RESTORE_BINARY, program));
    if (root) {
        // The board's user, whose modes then bind, as root's do not.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 4242, 4243), 0);
        }
        ASSERT_EQ(chown(dir.path.c_str(), 4242, 4243), 0);
    }
    const auto restore_as_board_user = [&](const std::string& undo_dir, bool dry_run) {
        std::vector<std::string> args = {"QUORVEL_UNDO_DIR=" + undo_dir, program.string()};
        if (dry_run) {
            args.emplace_back("-n");
        }
        args.insert(args.end(), {list_path, report});
        if (root) {
            args.insert(args.begin(), {"--reuid=4242", "--regid=4243", "--clear-groups", "env"});
        }
        return run_with_pipes(args, "", {.program = root ? "/usr/bin/setpriv" : "/usr/bin/env"});
    };
    const fs::path closed = dir.path / "closed";
    fs::create_directory(closed);
    if (root) {
        ASSERT_EQ(chown(closed.c_str(), 4242, 4243), 0);
    }
    const std::regex stamp("[0-9]{8}T[0-9]{6}Z");
    const struct {
        const char* name;
        fs::path undo_dir;
        const char* mode_of;
        fs::perms mode;
        std::string said;
    } cases[] = {
        {"a list it may not write", folder, "list", fs::perms::owner_read | fs::perms::group_read,
         "cannot open the user list " + list_path + ": Permission denied\n"},
        {"an undo folder it may not write in", folder, "folder", fs::perms::owner_read | fs::perms::owner_exec,
         "cannot write the undo file " + (folder / "undo-000002-X-quorvel-restore.txt").string() +
             ": Permission denied.\nNo record was changed. To restore without an undo file of this restore, run it "
             "again with --no-undo.\n"},
        {"an undo folder it could not make", closed / "undo", "closed", fs::perms::owner_read | fs::perms::owner_exec,
         "cannot make the undo folder " + (closed / "undo").string() +
             ": Permission denied.\nNo record was changed. To restore without an undo file of this restore, run it "
             "again with --no-undo.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path changed = c.mode_of == std::string("list")     ? fs::path(list_path)
                                 : c.mode_of == std::string("folder") ? folder
                                                                      : closed;
        const fs::perms was = fs::status(changed).permissions();
        fs::permissions(changed, c.mode);
        for (const bool dry_run : {true, false}) {
            SCOPED_TRACE(dry_run ? "dry run" : "restore");
            const PipeRun run = restore_as_board_user(c.undo_dir.string(), dry_run);
            EXPECT_EQ(exit_status(run), 4);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(std::regex_replace(run.errors, stamp, "X"), "quorvel-restore: " + c.said);
            EXPECT_TRUE(list_now() == painted_list);
        }
        fs::permissions(changed, was);
        EXPECT_EQ(names_in(folder).size(), 1U);
    }
    const PipeRun checked = restore_as_board_user(folder.string(), true);
    EXPECT_EQ(exit_status(checked), 0) << checked.errors;
    EXPECT_EQ(checked.output, "Would restore the palettes of " + std::to_string(records - 2) + " records of " +
                                  std::to_string(records - 1) + " (1 already match).\n");  // the caller's own
}

// Run by root for a board another user owns, the undo folder and its files
// are that user's, with the list's group permissions and none for others,
// so that the board's own user can paint and restore afterwards.
TEST_F(Undo, GivesRootsUndoFilesToTheBoardsOwner)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make files of another user";
    }
    constexpr uid_t board_user = 4242;
    constexpr gid_t board_group = 4243;
    ASSERT_EQ(chown(list_path.c_str(), board_user, board_group), 0);
    ASSERT_EQ(chmod(list_path.c_str(), 0660), 0);
    ASSERT_EQ(exit_status(paint()), 0);
    struct stat made = {};
    ASSERT_EQ(stat(folder.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, board_user);
    EXPECT_EQ(made.st_gid, board_group);
    EXPECT_EQ(made.st_mode & 07777, 0770U);
    ASSERT_EQ(stat((folder / undo_names()[0]).c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, board_user);
    EXPECT_EQ(made.st_gid, board_group);
    EXPECT_EQ(made.st_mode & 07777, 0660U);
    // Root may still restore from them: they are the list's owner's.
    const PipeRun run = restore();
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    EXPECT_TRUE(list_now() == before);

    // A file of the list's group is taken, whoever made it (a door's own
    // user beside the board's): its members may write the list itself. A
    // file of a third user and group is not.
    write_file(list_path, painted(before, caller));
    ASSERT_EQ(chown((folder / undo_names()[0]).c_str(), 4244, board_group), 0);
    const PipeRun grouped = restore();
    EXPECT_EQ(exit_status(grouped), 0) << grouped.errors;
    EXPECT_TRUE(list_now() == before);
    write_file(list_path, painted(before, caller));
    ASSERT_EQ(chown((folder / undo_names()[0]).c_str(), 4244, 4245), 0);
    const PipeRun stranger = restore();
    EXPECT_EQ(exit_status(stranger), 4);
    EXPECT_NE(stranger.errors.find("belongs to neither the user running this tool nor the user list's owner or group"),
              std::string::npos)
        << stranger.errors;
}

// An undo file is trusted only from someone who could have written the list
// itself: a member of the list's group plants one (a copy of the newest,
// numbered after it) in a folder of the group's. Where the list lets its
// group read but not write, the folder or the file is refused and the words
// say who could have put it there; where the group may write the list (the
// README's set-up), the member could have painted it anyway, and it is taken.
TEST_F(Undo, TrustsTheListsGroupOnlyWhereThatGroupMayWriteTheList)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make files of another user";
    }
    constexpr gid_t board_group = 4243;
    constexpr uid_t member = 4244;
    const struct {
        const char* name;
        mode_t list_mode;
        uid_t folder_owner;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
        int status;
        bool folder_refused;
        std::string wrong;  ///< what the refusal says after the folder's or the file's path
    } cases[] = {
        {"a folder the group may write", 0640, 0, 02770, member, 0640, 4, true,
         " may be written by the user list's group, which may not write the list, so any member of that group "
         "could have put undo files in it."},
        {"a member's folder", 0640, member, 0750, member, 0640, 4, true,
         " belongs to another user of the user list's group, which may not write the list, so that user could "
         "have put undo files in it."},
        {"a member's file", 0640, 0, 0750, member, 0640, 4, false,
         " belongs to another user of the user list's group, which may not write the list, so that user could "
         "have written it."},
        {"a file the group may write", 0640, 0, 0750, 0, 0660, 4, false,
         " may be written by the user list's group, which may not write the list, so any member of that group "
         "could have written it."},
        {"the group may write the list", 0660, 0, 02770, member, 0660, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        write_file(list_path, before);
        ASSERT_EQ(chown(list_path.c_str(), 0, board_group), 0);
        ASSERT_EQ(chmod(list_path.c_str(), c.list_mode), 0);
        ASSERT_EQ(exit_status(paint()), 0);
        const std::string made = undo_names().at(0);
        const fs::path planted = folder / std::regex_replace(made, std::regex("^undo-000001-"), "undo-000002-");
        fs::copy_file(folder / made, planted);
        ASSERT_EQ(chown(planted.c_str(), c.file_owner, board_group), 0);
        ASSERT_EQ(chmod(planted.c_str(), c.file_mode), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folder_owner, board_group), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);

        const PipeRun run = restore();
        EXPECT_EQ(exit_status(run), c.status) << run.errors;
        if (c.status == 0) {
            EXPECT_NE(run.output.find(planted.string()), std::string::npos) << run.output;
            EXPECT_TRUE(list_now() == before);
            continue;
        }
        const std::string named =
            c.folder_refused ? "The undo folder " + folder.string() : "The undo file " + planted.string();
        EXPECT_EQ(run.errors, complaint("quorvel-restore", named + c.wrong + " Nothing was written.\n"));
        EXPECT_TRUE(list_now() == painted(before, caller));
    }
}

// The history at a glance: every undo file of the board, newest first,
// what saved it, its records and what a restore from it would change now;
// what is not one of the board's is passed over and counted.
TEST_F(Undo, ListsTheBoardsHistoryNewestFirst)
{
    const auto listing = [this](std::vector<std::string> options) {
        options.push_back(list_path);
        return run_with_pipes(options, "", {.program = QUORVEL_RESTORE_BINARY});
    };
    PipeRun run = listing({"--list"});
    EXPECT_EQ(exit_status(run), 3);
    EXPECT_EQ(run.errors, "quorvel-restore: no undo file of " + list_path + " in " + folder.string() + "\n");
    ASSERT_EQ(exit_status(paint()), 0);
    ASSERT_EQ(exit_status(restore()), 0);
    const std::vector<std::string> made = undo_names();
    ASSERT_EQ(made.size(), 2U);
    write_file(folder / "notes.txt", "not an undo file\n");
    write_file(folder / "undo-000009-20261224T141530Z-quorvel-user-2.txt", "saved by someone\nnot a report\n");
    write_file(folder / ".undo-1-2-1.partial", "");  // another list's run, under way
    const fs::path other = dir.path / "other";
    fs::create_directory(other);
    write_file(other / "USER.LST", before);
    const std::string theirs = read_file(folder / made[0]);
    std::string moved = theirs;
    moved.replace(moved.find(list_path), list_path.size(), (other / "USER.LST").string());
    const std::string resolved = fs::canonical(list_path).string();
    moved.replace(moved.find(resolved), resolved.size(), fs::canonical(other / "USER.LST").string());
    struct stat status = {};
    ASSERT_EQ(stat((other / "USER.LST").c_str(), &status), 0);
    const std::regex file_part(R"(file \d+:\d+)");
    moved = std::regex_replace(moved, file_part,
                               "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    write_file(folder / "undo-000010-20261224T141530Z-quorvel-user-2.txt", moved);  // another board's

    run = listing({"--list"});
    EXPECT_EQ(exit_status(run), 0) << run.errors;
    const std::vector<std::string> lines = lines_of(run.output);
    ASSERT_EQ(lines.size(), 4U) << run.output;
    // Each line: the file as a restore takes it, the local time, what saved it, its records, and
    // what a restore from it would change.
    const std::regex time(R"(  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [-+]\d{4}  )");
    const std::string restore_line = std::regex_replace(lines[0], time, "  TIME  ");
    const std::string paint_line = std::regex_replace(lines[1], time, "  TIME  ");
    EXPECT_EQ(restore_line, (folder / made[1]).string() + "  TIME  restore of " + (folder / made[0]).string() +
                                "  8 records  6 to change");
    EXPECT_EQ(paint_line,
              (folder / made[0]).string() + "  TIME  paint by caller 2  8 records  0 to change (as the board is now)");
    EXPECT_EQ(lines[2], "Passed over 3 files that are not an undo file of this board.");
    // Last, what the whole folder takes on disk: every regular file in it.
    const std::uintmax_t bytes =
        std::accumulate(fs::directory_iterator(folder), fs::directory_iterator(), std::uintmax_t{0},
                        [](std::uintmax_t sum, const fs::directory_entry& entry) { return sum + entry.file_size(); });
    EXPECT_EQ(lines[3],
              "The folder " + folder.string() + " holds 6 files of " + std::to_string(bytes) + " bytes in all.");
    EXPECT_TRUE(list_now() == before);  // a listing writes nothing

    run = listing({"--list", "--no-undo"});
    EXPECT_EQ(exit_status(run), 2);
}

// The temporary files of runs that died are removed by the next run of the
// same list, under its lock; another list's, in a folder they share, stay.
TEST_F(Undo, RemovesWhatKilledRunsOfTheListLeft)
{
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    struct stat status = {};
    ASSERT_EQ(stat(list_path.c_str(), &status), 0);
    const std::string ours =
        ".undo-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + "-1.partial";
    const std::string old = ".20261224T141530Z-quorvel-user-2.txt.partial";  // as 1.3.0 named them
    const std::string another = ".undo-1-2-1.partial";
    for (const std::string& name : {ours, old, another}) {
        write_file(folder / name, "saved by quorvel 1.3.0 for caller 2 at 20261224T141530Z\n");
    }
    ASSERT_EQ(exit_status(paint()), 0);
    const std::vector<std::string> names = undo_names();
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0], another);
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(undo-000001-.*-quorvel-user-2\.txt)"))) << names[1];
}

// The newest is the latest time, then the highest number in that second.
TEST(UndoNames, ReadOnlyTheToolsOwnNames)
{
    const struct {
        const char* name;
        std::int64_t sequence;
        std::int64_t in_second;
        bool valid;
        bool by_paint;
    } cases[] = {
        {"undo-000042-20261224T141530Z-quorvel-user-3.txt", 42, 1, true, true},
        {"undo-1234567-20261224T141530Z-quorvel-restore.txt", 1234567, 1, true, false},
        {"undo-000001-20261224T141530Z-quorvel-user-0.txt", 1, 1, true, true},
        {"undo-000000-20261224T141530Z-quorvel-user-3.txt", 0, 0, false, false},
        {"undo-42-20261224T141530Z-quorvel-user-3.txt", 0, 0, false, false},
        {"undo-000042-20261224T141530Z-quorvel-report.txt", 0, 0, false, false},
        {".undo-2049-77-1.partial", 0, 0, false, false},
        // 1.3.0's names: the time, and a number within its second.
        {"20261224T141530Z-quorvel-user-3.txt", 0, 1, true, true},
        {"20261224T141530Z-2-quorvel-restore.txt", 0, 2, true, false},
        {"20261224T141530Z-12-quorvel-user-0.txt", 0, 12, true, true},
        {"20261224T141530Z-1-quorvel-restore.txt", 0, 0, false, false},
        {".20261224T141530Z-quorvel-user-3.txt.partial", 0, 0, false, false},
        {"20261224T141530Z-quorvel-user-.txt", 0, 0, false, false},
        {"20261224T141530Z-quorvel-user-3.txt~", 0, 0, false, false},
        {"2026122XT141530Z-quorvel-restore.txt", 0, 0, false, false},
        {"20261224T141530Z-quorvel-report.txt", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UndoName parsed;
        EXPECT_EQ(parse_undo_name(c.name, parsed), c.valid);
        if (c.valid) {
            EXPECT_STREQ(parsed.stamp, "20261224T141530Z");
            EXPECT_EQ(parsed.sequence, c.sequence);
            EXPECT_EQ(parsed.in_second, c.in_second);
            EXPECT_EQ(parsed.by_paint, c.by_paint);
        }
    }
    // Made in the order of their numbers, whatever their times; 1.3.0's
    // before every numbered one, by time.
    UndoName ahead;
    UndoName later;
    UndoName old_late;
    UndoName old_early;
    ASSERT_TRUE(parse_undo_name("undo-000007-20991231T000000Z-quorvel-user-3.txt", ahead));
    ASSERT_TRUE(parse_undo_name("undo-000008-20261224T141530Z-quorvel-user-3.txt", later));
    ASSERT_TRUE(parse_undo_name("20991231T000000Z-quorvel-user-3.txt", old_late));
    ASSERT_TRUE(parse_undo_name("20261224T141530Z-2-quorvel-user-3.txt", old_early));
    EXPECT_TRUE(made_before(ahead, later));
    EXPECT_FALSE(made_before(later, ahead));
    EXPECT_TRUE(made_before(old_late, ahead));
    EXPECT_TRUE(made_before(old_early, old_late));
    EXPECT_FALSE(made_before(old_late, old_early));
}

TEST_F(UndoTraced, IsOnDiskBeforeTheFirstPaletteIsWritten)
{
    const std::string log = (dir.path / "strace.log").string();
    ASSERT_EQ(
        exit_status(paint({"-qq", "-o", log, "-e",
                           "trace=openat,pwrite64,fsync," + strace_calls("link") + "," + strace_calls("unlink")})),
        0);
    const std::vector<std::string> calls = lines_of(read_file(log));
    std::string list_fd;
    // Where each step first comes in the log; none of them yet.
    std::size_t first_list_write = calls.size();
    std::size_t named = first_list_write;
    std::size_t synced_file = named;
    std::size_t synced_folder = synced_file;
    std::string undo_fd;
    std::string folder_fd;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::smatch m;
        const std::string& call = calls[i];
        if (std::regex_search(call, m, std::regex(R"(^openat\(.*/USER\.LST", .*= (\d+))"))) {
            list_fd = m[1];
        } else if (std::regex_search(call, m, std::regex(R"(^openat\(.*\.partial", .*O_CREAT.*= (\d+))"))) {
            undo_fd = m[1];
        } else if (std::regex_search(call, m, std::regex(R"(^openat\(.*USER\.LST\.undo", .*O_DIRECTORY.*= (\d+))"))) {
            folder_fd = m[1];
        } else if (is_call(call, "link")) {
            named = std::min(named, i);
        } else if (!undo_fd.empty() && call.rfind("fsync(" + undo_fd + ")", 0) == 0 && named == calls.size()) {
            synced_file = std::min(synced_file, i);
        } else if (!folder_fd.empty() && call.rfind("fsync(" + folder_fd + ")", 0) == 0) {
            synced_folder = std::min(synced_folder, i);
        } else if (!list_fd.empty() && call.rfind("pwrite64(" + list_fd + ",", 0) == 0) {
            first_list_write = std::min(first_list_write, i);
        }
    }
    ASSERT_LT(first_list_write, calls.size()) << "no palette was written";
    EXPECT_LT(synced_file, named) << "the undo file was named before it was synced";
    EXPECT_LT(named, synced_folder) << "the folder was synced before the name was in it";
    EXPECT_LT(synced_folder, first_list_write) << "a palette was written before the undo file was stored";
}

// Two boards, one undo folder: a run of the other board names its file
// while this one writes its own, which then takes the next number.
TEST_F(UndoTraced, TakesTheNextNumberWhereAnotherBoardsRunTookOneMeanwhile)
{
    const fs::path shared = dir.path / "undo";
    const fs::path other = other_board();
    const std::string setting = "QUORVEL_UNDO_DIR=" + shared.string();
    // Held at its first fsync, the undo file's own, before it is named.
    const std::string log = (dir.path / "strace.log").string();
    const PipeChild held = start_with_pipes({"-qq", "-o", log, "-E", setting, "-e", "trace=" + strace_calls("fsync"),
                                             "-e", "inject=" + strace_calls("fsync") + ":delay_enter=1500000:when=1",
                                             QUORVEL_BINARY, "chain.txt", "secret"},
                                            "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()});
    ASSERT_TRUE(held_after(log, 1));
    ASSERT_EQ(exit_status(run_with_pipes({setting, QUORVEL_BINARY, "chain.txt", "secret"}, "Ysecret\r",
                                         {.program = "/usr/bin/env", .cwd = other.string()})),
              0);
    ASSERT_EQ(logged_calls(log).size(), 1U) << "the run was not held while the other board's ran";
    const PipeRun run = finish_with_pipes(held);
    EXPECT_EQ(exit_status(run), 0) << run.output;
    EXPECT_TRUE(list_now() == painted(before, caller));
    const std::vector<std::string> names = names_in(shared);
    ASSERT_EQ(names.size(), 2U);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(undo-000001-\d{8}T\d{6}Z-quorvel-user-5\.txt)"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(undo-000002-\d{8}T\d{6}Z-quorvel-user-2\.txt)"))) << names[1];
}

// Each step of saving the undo file fails in turn: nothing of the list is
// written, the words name the undo file, and no temporary file stays.
TEST_F(UndoTraced, ChangesNothingWhenTheUndoFileCannotBeSaved)
{
    const std::string not_a_folder = (dir.path / "a-file").string();
    write_file(not_a_folder, "x");
    const struct {
        const char* name;
        std::vector<std::string> strace;
        std::string said;
    } cases[] = {
        {"no room", {"-e", "inject=pwrite64:error=ENOSPC:when=1"}, "No space left on device"},
        {"sync fails", {"-e", "inject=fsync:error=EIO:when=1"}, "Input/output error"},
        {"rename fails", {"-e", "inject=" + strace_calls("link") + ":error=EACCES:when=1"}, "Permission denied"},
        {"folder not made", {"-e", "inject=" + strace_calls("mkdir") + ":error=EROFS:when=1"}, "Read-only file system"},
        {"folder is a file", {"-E", "QUORVEL_UNDO_DIR=" + not_a_folder}, "it exists and is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        std::vector<std::string> args = {"-qq", "-o", "/dev/null"};
        args.insert(args.end(), c.strace.begin(), c.strace.end());
        const PipeRun run = paint(args);
        EXPECT_EQ(exit_status(run), 4) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("undo f"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(with_crlf("No record was changed.\n")), std::string::npos) << run.output;
        EXPECT_TRUE(list_now() == before);
        EXPECT_TRUE(undo_names().empty()) << undo_names().front();
    }

    // The folder is there but takes no new file: the temporary file's open
    // fails, found from one traced run with the folder already made.
    fs::remove_all(folder);
    ASSERT_EQ(exit_status(paint()), 0);
    write_file(list_path, before);
    const std::string log = (dir.path / "strace.log").string();
    ASSERT_EQ(exit_status(paint({"-qq", "-o", log, "-e", "trace=openat"})), 0);
    write_file(list_path, before);
    const std::vector<std::string> probed = undo_names();  // the probe's own undo file
    const std::vector<std::string> opens = lines_of(read_file(log));
    const auto temporary = std::find_if(opens.begin(), opens.end(), [](const std::string& call) {
        return call.find(".partial") != std::string::npos && call.find("O_CREAT") != std::string::npos;
    });
    ASSERT_NE(temporary, opens.end());
    const auto call = std::to_string(temporary - opens.begin() + 1);
    const PipeRun unwritable =
        paint({"-qq", "-o", "/dev/null", "-e", "trace=openat", "-e", "inject=openat:error=EACCES:when=" + call});
    EXPECT_EQ(exit_status(unwritable), 4) << unwritable.output;
    EXPECT_NE(unwritable.output.find("Cannot write the undo file"), std::string::npos) << unwritable.output;
    EXPECT_NE(unwritable.output.find("Permission denied"), std::string::npos) << unwritable.output;
    EXPECT_TRUE(list_now() == before);
    EXPECT_EQ(undo_names(), probed);

    // The restore saves one too before it writes, and stops the same way.
    fs::remove_all(folder);
    ASSERT_EQ(exit_status(paint()), 0);
    ASSERT_EQ(undo_names().size(), 1U);
    const PipeRun run = run_with_pipes(
        {"QUORVEL_UNDO_DIR=" + not_a_folder, QUORVEL_RESTORE_BINARY, list_path, (folder / undo_names()[0]).string()},
        "", {.program = "/usr/bin/env"});
    EXPECT_EQ(exit_status(run), 4);
    EXPECT_EQ(run.errors, "quorvel-restore: cannot make the undo folder " + not_a_folder +
                              ": it exists and is not a folder.\nNo record was changed. To restore without an undo "
                              "file of this restore, run it again with --no-undo.\n");
    EXPECT_TRUE(list_now() == painted(before, caller));
}

// On a file system without hard links (FAT, exFAT, SMB without Unix
// extensions) link() is refused: the undo file is named all the same, by a
// rename that cannot replace, or by one checked under the lock where even
// that is missing. The paint is undone, and so is one killed once its undo
// file was named.
TEST_F(UndoTraced, NamesItsFileWhereTheFileSystemHasNoHardLinks)
{
    const auto refuse = [](const std::string& calls, const char* error) {
        return std::vector<std::string>{"-e", "inject=" + calls + ":error=" + error};
    };
    std::vector<std::string> no_renameat2 = refuse(strace_calls("link"), "EPERM");
    const std::vector<std::string> einval = refuse("renameat2", "EINVAL");
    no_renameat2.insert(no_renameat2.end(), einval.begin(), einval.end());
    std::vector<std::string> no_renameat2_call = refuse(strace_calls("link"), "EPERM");
    const std::vector<std::string> enosys = refuse("renameat2", "ENOSYS");
    no_renameat2_call.insert(no_renameat2_call.end(), enosys.begin(), enosys.end());
    const struct {
        const char* name;
        std::vector<std::string> refusals;
    } cases[] = {
        {"link refused with EPERM", refuse(strace_calls("link"), "EPERM")},
        {"link refused with EOPNOTSUPP", refuse(strace_calls("link"), "EOPNOTSUPP")},
        {"link refused with EMLINK", refuse(strace_calls("link"), "EMLINK")},
        {"renameat2 without RENAME_NOREPLACE", no_renameat2},
        {"no renameat2 at all", no_renameat2_call},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        write_file(list_path, before);
        std::vector<std::string> traced = {"-qq", "-o", "/dev/null"};
        traced.insert(traced.end(), c.refusals.begin(), c.refusals.end());
        const PipeRun painting = paint(traced);
        EXPECT_EQ(exit_status(painting), 0) << painting.output;
        EXPECT_TRUE(list_now() == painted(before, caller));
        ASSERT_EQ(undo_names().size(), 1U);
        EXPECT_TRUE(std::regex_match(undo_names()[0], std::regex(R"(undo-000001-\d{8}T\d{6}Z-quorvel-user-2\.txt)")))
            << undo_names()[0];

        std::vector<std::string> restoring = traced;
        restoring.insert(restoring.end(), {QUORVEL_RESTORE_BINARY, list_path});
        const PipeRun restored = run_with_pipes(restoring, "", {.program = strace_program});
        EXPECT_EQ(exit_status(restored), 0) << restored.errors;
        EXPECT_TRUE(list_now() == before);
        EXPECT_EQ(undo_names().size(), 2U) << "the restore's own undo file";

        // Killed at its second palette, once the undo file was named.
        fs::remove_all(folder);
        std::vector<std::string> killed = traced;
        killed.insert(killed.end(), {"-e", "inject=pwrite64:signal=KILL:when=3"});
        (void)paint(killed);
        ASSERT_EQ(undo_names().size(), 1U);
        EXPECT_FALSE(list_now() == before) << "killed before its first palette";
        const PipeRun after_kill = restore();
        EXPECT_EQ(exit_status(after_kill), 0) << after_kill.errors;
        EXPECT_TRUE(list_now() == before);
    }
}

// A power cut or SIGKILL anywhere in a paint: quorvel-restore LIST gives every
// record back the palette it had before, or finds nothing was changed.
TEST_F(UndoTraced, GivesTheBoardBackAfterAPaintKilledAnywhere)
{
    const std::size_t many = 3000;  // the undo file in one write, then the palettes
    const std::string large = make_user_list(many, 10);
    const std::vector<std::string> points = {
        "pwrite64:when=1",    "pwrite64:when=2",    "pwrite64:when=3",    "fsync:when=1",       "link:when=1",
        "unlink:when=1",      "fsync:when=2",       "pwrite64:when=4",    "pwrite64:when=5",    "pwrite64:when=6",
        "pwrite64:when=50",   "pwrite64:when=300",  "pwrite64:when=777",  "pwrite64:when=1024", "pwrite64:when=1500",
        "pwrite64:when=2000", "pwrite64:when=2500", "pwrite64:when=2990", "pwrite64:when=3001", "fsync:when=3",
    };
    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        fs::remove_all(folder);
        write_file(list_path, large);
        const PipeRun killed = paint({"-qq", "-o", "/dev/null", "-e",
                                      "inject=" + strace_calls(point.substr(0, point.find(':'))) + ":signal=KILL" +
                                          point.substr(point.find(':'))});
        const PipeRun run = restore();
        if (list_now() == large) {
            EXPECT_TRUE(exit_status(run) == 0 || exit_status(run) == 3) << run.errors;
        } else {
            EXPECT_EQ(exit_status(run), 0) << run.errors;
        }
        EXPECT_TRUE(list_now() == large) << "not the board as it was; the killed run ended " << killed.status;
    }
}

}  // namespace
