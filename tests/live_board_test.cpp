// The list as the other nodes of a live board see it while a run writes it.
// The tools run under strace: every write to the list is read back from its
// log, and a delay injected at one write holds the run there while the test
// acts as another node.
#include "board_files.h"
#include "build_options.h"
#include "hostfiles/user_list.h"
#include "launch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string strace_program = QUORVEL_STRACE;
constexpr std::size_t records = 8;
constexpr std::size_t caller = 2;
// The second write to the list is record 3's: record 2, the caller's, has
// its palette already and is not written.
constexpr std::size_t held_record = 3;

struct ListWrite {
    long long size;
    long long offset;
    long long result;
};

// Every pwrite64 to the list in an strace log that traces openat too: the
// tools write the list with it alone (and their undo files as well).
std::vector<ListWrite> list_writes(const std::string& log)
{
    const std::regex opened(R"(^openat\(.*/USER\.LST", .*\) += (\d+))");
    const std::regex call(R"(^pwrite64\((\d+), .*, (\d+), (\d+)\) += (-?\d+))");
    std::vector<ListWrite> writes;
    std::ifstream in(log);
    std::string line;
    std::string list_fd;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, opened)) {
            list_fd = m[1];
        } else if (std::regex_search(line, m, call) && m[1] == list_fd) {
            writes.push_back({std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])});
        }
    }
    return writes;
}

std::string palette_bytes(const std::string& list, std::size_t record)
{
    return list.substr(record * record_size + palette_offset, sizeof(PaletteBlock));
}

// The traced process's own pid: strace's only child.
pid_t traced_pid(pid_t strace)
{
    const std::string children = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
    std::ifstream in(children);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

enum class Tool { paint, restore };

class LiveBoard : public testing::Test {
protected:
    ScopedWriteWay write_way{"writes"};  // these tests read and hold the 20-byte writes
    TempDir dir;
    std::string list_path = (dir.path / "USER.LST").string();
    std::string report_path = (dir.path / "before.txt").string();
    std::string log = (dir.path / "strace.log").string();
    std::string before = make_user_list(records, 10);

    void SetUp() override
    {
        if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!write_way.why.empty()) {
            GTEST_SKIP() << write_way.why;
        }
        allow_tracing_sanitized_tools();
        write_file(dir.path / "chain.txt", make_chain_file(std::to_string(caller), dir.path.string() + "/"));
        write_file(list_path, before);
        const PipeRun report = run_with_pipes({list_path}, "", {.program = QUORVEL_REPORT_BINARY});
        ASSERT_EQ(exit_status(report), 0) << report.errors;
        write_file(report_path, report.output);
    }

    std::vector<std::string> tool_args(Tool tool) const
    {
        if (tool == Tool::paint) {
            return {QUORVEL_BINARY, "chain.txt", "secret"};
        }
        return {QUORVEL_RESTORE_BINARY, list_path, report_path};
    }

    // The tool under strace, held for delay_us at its second write to the
    // list: its third pwrite, after the one that writes its undo file.
    PipeChild start_traced(Tool tool, long delay_us) const
    {
        std::vector<std::string> args = {"-qq", "-o", log, "-e", "trace=openat,pwrite64"};
        if (delay_us > 0) {
            args.insert(args.end(), {"-e", "inject=pwrite64:delay_enter=" + std::to_string(delay_us) + ":when=3"});
        }
        const std::vector<std::string> tool_part = tool_args(tool);
        args.insert(args.end(), tool_part.begin(), tool_part.end());
        return start_with_pipes(args, "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()});
    }

    PipeRun run_traced(Tool tool) const { return finish_with_pipes(start_traced(tool, 0)); }

    PipeRun run_untraced(Tool tool) const
    {
        std::vector<std::string> args = tool_args(tool);
        const std::string program = args.front();
        args.erase(args.begin());
        return run_with_pipes(args, "Ysecret\r", {.program = program, .cwd = dir.path.string()});
    }

    std::string list_now() const { return read_file(list_path); }

    // The list as the tool leaves it: painted, or back as it was before.
    std::string finished(Tool tool) const { return tool == Tool::paint ? painted(before, caller) : before; }

    // Waits until the tool has written record 1, its first write: from then
    // on it is held at its second.
    bool wait_for_first_write(Tool tool) const
    {
        const std::string wanted = palette_bytes(finished(tool), 1);
        for (int i = 0; i < 4000; ++i) {
            if (palette_bytes(list_now(), 1) == wanted) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

const char* name_of(Tool tool)
{
    return tool == Tool::paint ? "quorvel" : "quorvel-restore";
}

TEST_F(LiveBoard, WritesOnlyPalettesAndNoneThatAreAlreadyRight)
{
    const struct {
        Tool tool;
        std::size_t writes;
        const std::string& after;
    } steps[] = {
        {Tool::paint, records - 2, painted(before, caller)},  // every record but 0 and the caller's
        {Tool::paint, 0, painted(before, caller)},
        {Tool::restore, records - 2, before},
        {Tool::restore, 0, before},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(name_of(s.tool)) + ", step " + std::to_string(++step));
        const PipeRun run = run_traced(s.tool);
        ASSERT_EQ(exit_status(run), 0) << run.output << run.errors;
        const std::vector<ListWrite> writes = list_writes(log);
        EXPECT_EQ(writes.size(), s.writes);
        for (const ListWrite& w : writes) {
            EXPECT_EQ(w.size, 20);
            EXPECT_EQ(w.result, 20);
            EXPECT_EQ(w.offset % 1024, 587) << "offset " << w.offset;
        }
        EXPECT_TRUE(list_now() == s.after);
    }
}

// What another node writes to a record while the tool holds it between its
// read and its write, and to records the tool has not reached, stays.
TEST_F(LiveBoard, KeepsWhatAnotherNodeWritesMeanwhile)
{
    for (const Tool tool : {Tool::paint, Tool::restore}) {
        SCOPED_TRACE(name_of(tool));
        if (tool == Tool::restore) {
            write_file(list_path, painted(before, caller));
        }
        const PipeChild child = start_traced(tool, 1500000);
        ASSERT_TRUE(wait_for_first_write(tool));
        // The other node: a name field and a field after the palette.
        std::string expected = finished(tool);
        {
            std::fstream list(list_path, std::ios::in | std::ios::out | std::ios::binary);
            for (const std::size_t r : {held_record, std::size_t{5}, records - 1}) {
                for (const std::size_t at : {std::size_t{0}, palette_offset + sizeof(PaletteBlock)}) {
                    const std::string field(14, static_cast<char>('A' + r));
                    list.seekp(static_cast<std::streamoff>(r * record_size + at));
                    list.write(field.data(), static_cast<std::streamsize>(field.size()));
                    expected.replace(r * record_size + at, field.size(), field);
                }
            }
        }
        const PipeRun run = finish_with_pipes(child);
        EXPECT_EQ(exit_status(run), 0) << run.output << run.errors;
        EXPECT_TRUE(list_now() == expected) << "another node's bytes were undone";
    }
}

TEST_F(LiveBoard, LetsOneRunAtATimeWriteTheList)
{
    const PipeChild first = start_traced(Tool::paint, 2000000);
    ASSERT_TRUE(wait_for_first_write(Tool::paint));
    const std::string held = list_now();
    const std::string refusal = "Another run is rewriting the user list " + list_path +
                                "; try again once it has ended.\nNo record was changed.";
    for (const Tool tool : {Tool::paint, Tool::restore}) {
        SCOPED_TRACE(name_of(tool));
        const PipeRun second = run_untraced(tool);
        EXPECT_EQ(exit_status(second), 4);
        const std::string said = tool == Tool::paint ? second.output : second.errors;
        EXPECT_NE(said.find(tool == Tool::paint ? with_crlf(refusal) : complaint("quorvel-restore", refusal)),
                  std::string::npos)
            << said;
        EXPECT_TRUE(list_now() == held) << "the second run changed the list";
    }
    const PipeRun run = finish_with_pipes(first);
    EXPECT_EQ(exit_status(run), 0) << run.output;
    EXPECT_TRUE(list_now() == painted(before, caller));
}

// A signal that arrives once a record may be written comes too late to stop
// anything: the run completes and ends as a completed one.
TEST_F(LiveBoard, RunsToTheEndWhateverSignalArrives)
{
    if (!tools_emulator().empty()) {
        GTEST_SKIP() << "the emulator (" << tools_emulator()
                     << ") itself dies of the fault signals kill sends it, which it takes for its own";
    }
    // Every signal whose default action ends the process, sent from outside.
    const int signals[] = {
        SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,  SIGUSR2,   SIGALRM, SIGPIPE, SIGVTALRM,
        SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGIO,    SIGSTKFLT, SIGSYS,  SIGTRAP, SIGABRT,
        SIGBUS,  SIGSEGV, SIGFPE,  SIGILL,  SIGRTMIN, SIGRTMAX,  32,      33};  // the real-time signals the C library
                                                                                // keeps for itself
    for (const Tool tool : {Tool::paint, Tool::restore}) {
        for (const int sig : signals) {
            SCOPED_TRACE(std::string(name_of(tool)) + ", " + strsignal(sig) + " (" + std::to_string(sig) + ")");
            write_file(list_path, tool == Tool::paint ? before : painted(before, caller));
            const PipeChild child = start_traced(tool, 300000);
            ASSERT_TRUE(wait_for_first_write(tool));
            const pid_t pid = traced_pid(child.pid);
            ASSERT_GT(pid, 0);
            kill(pid, sig);
            const PipeRun run = finish_with_pipes(child);
            EXPECT_EQ(exit_status(run), 0) << run.output << run.errors;
            EXPECT_TRUE(list_now() == finished(tool));
        }
    }
}

// Another program saves the list by copy and rename while the run is held:
// the records went to the old file, and the run must not say it is done.
TEST_F(LiveBoard, RefusesToCallAReplacedListDone)
{
    for (const Tool tool : {Tool::paint, Tool::restore}) {
        SCOPED_TRACE(name_of(tool));
        const std::string start = tool == Tool::paint ? before : painted(before, caller);
        write_file(list_path, start);
        const PipeChild child = start_traced(tool, 1000000);
        ASSERT_TRUE(wait_for_first_write(tool));
        const std::string copy = list_path + ".new";
        write_file(copy, start);
        ASSERT_EQ(rename(copy.c_str(), list_path.c_str()), 0);
        const PipeRun run = finish_with_pipes(child);
        EXPECT_EQ(exit_status(run), 5) << run.output << run.errors;
        const std::string said = tool == Tool::paint ? run.output : run.errors;
        const std::string replaced = "The user list " + list_path + " was replaced by another file during the run";
        EXPECT_NE(said.find(tool == Tool::paint ? replaced : complaint("quorvel-restore", replaced)), std::string::npos)
            << said;
        EXPECT_EQ(run.output.find("Done!"), std::string::npos);
        EXPECT_TRUE(list_now() == start) << "the list now at the path was written";
    }
}

// The list replaced between the run's open and its lock is opened again.
TEST_F(LiveBoard, OpensAListReplacedBeforeTheLockAgain)
{
    // Where the lock is taken, found from one traced run.
    write_file(list_path, before);
    {
        const PipeRun probe = finish_with_pipes(start_with_pipes(
            {"-qq", "-o", log, "-e", "trace=" + strace_calls("fcntl"), QUORVEL_BINARY, "chain.txt", "secret"},
            "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()}));
        ASSERT_EQ(exit_status(probe), 0) << probe.output;
    }
    std::ifstream in(log);
    std::string line;
    int lock_call = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find("F_OFD_SETLK") != std::string::npos) {
            lock_call = n;
            break;
        }
    }
    ASSERT_GT(lock_call, 0);
    in.close();
    std::filesystem::remove(log);
    write_file(list_path, before);
    const PipeChild child =
        start_with_pipes({"-qq", "-o", log, "-e", "trace=" + strace_calls("fcntl"), "-e",
                          "inject=" + strace_calls("fcntl") + ":delay_enter=700000:when=" + std::to_string(lock_call),
                          QUORVEL_BINARY, "chain.txt", "secret"},
                         "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()});
    // strace logs the call as it enters it, and holds it there.
    bool at_lock = false;
    for (int i = 0; i < 5000 && !at_lock; ++i) {
        at_lock = read_file(log).find("F_OFD_SETLK") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(at_lock);
    const std::string copy = list_path + ".new";
    write_file(copy, before);
    ASSERT_EQ(rename(copy.c_str(), list_path.c_str()), 0);
    const PipeRun run = finish_with_pipes(child);
    EXPECT_EQ(exit_status(run), 0) << run.output;
    EXPECT_TRUE(list_now() == painted(before, caller)) << "the list now at the path was not painted";
}

// Users that other nodes add during a paint get the palette too; a list
// that shrinks is never called done.
TEST_F(LiveBoard, PaintsRecordsAddedMeanwhileAndRefusesAShrunkList)
{
    // Whole records only, so that the records added follow the last one.
    const std::string start = make_user_list(records);
    const std::string added = make_user_list(records + 3).substr(records * record_size);
    write_file(list_path, start);
    PipeChild child = start_traced(Tool::paint, 500000);
    ASSERT_TRUE(wait_for_first_write(Tool::paint));
    {
        std::ofstream out(list_path, std::ios::binary | std::ios::app);
        out << added;
    }
    PipeRun run = finish_with_pipes(child);
    EXPECT_EQ(exit_status(run), 0) << run.output;
    EXPECT_NE(run.output.find("Done!"), std::string::npos);
    EXPECT_TRUE(list_now() == painted(start + added, caller)) << "the records added meanwhile were not painted";

    write_file(list_path, before);
    child = start_traced(Tool::paint, 500000);
    ASSERT_TRUE(wait_for_first_write(Tool::paint));
    ASSERT_EQ(truncate(list_path.c_str(), 2 * record_size), 0);
    run = finish_with_pipes(child);
    EXPECT_EQ(exit_status(run), 5) << run.output;
    EXPECT_EQ(run.output.find("Done!"), std::string::npos);
    // Found at the next block's read, or, when the cut came first, at the
    // length read before a block's writes.
    EXPECT_TRUE(run.output.find("has become shorter") != std::string::npos ||
                run.output.find("became shorter during the run") != std::string::npos)
        << run.output;
}

// A paint that finds every palette the caller's already has nothing to
// undo and saves no undo file: a palette another node chooses once that
// pass has read the list stays as the node wrote it.
TEST_F(LiveBoard, KeepsAPaletteChosenMeanwhileWhenNothingWasToChange)
{
    const std::string start = painted(before, caller);
    const std::string block_read = ", " + std::to_string(records * record_size) + ", 0) = ";
    const auto run_holding = [&](const std::string& injection) {
        std::vector<std::string> args = {"-qq", "-o", log, "-e", "trace=pread64,lseek"};
        if (!injection.empty()) {
            args.insert(args.end(), {"-e", injection});
        }
        args.insert(args.end(), {QUORVEL_BINARY, "chain.txt", "secret"});
        return start_with_pipes(args, "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()});
    };
    // The first lseek after the read of the whole list, found on a run that goes unheld.
    write_file(list_path, start);
    ASSERT_EQ(exit_status(finish_with_pipes(run_holding(""))), 0);
    const std::vector<std::string> probe = logged_calls(log);
    auto at = std::find_if(probe.begin(), probe.end(),
                           [&](const std::string& line) { return line.find(block_read) != std::string::npos; });
    at = std::find_if(at, probe.end(), [](const std::string& line) { return is_call(line, "lseek"); });
    ASSERT_NE(at, probe.end()) << "no lseek after the list's read";
    const auto ordinal =
        std::count_if(probe.begin(), at + 1, [](const std::string& line) { return is_call(line, "lseek"); });

    write_file(list_path, start);
    std::filesystem::remove(log);
    const PipeChild child = run_holding("inject=lseek:delay_enter=1500000:when=" + std::to_string(ordinal));
    ASSERT_TRUE(held_after(log, static_cast<std::size_t>(at - probe.begin()) + 1));
    std::string expected = start;
    const std::string chosen(sizeof(PaletteBlock), '\x4e');
    expected.replace(5 * record_size + palette_offset, chosen.size(), chosen);
    {
        std::fstream list(list_path, std::ios::in | std::ios::out | std::ios::binary);
        list.seekp(static_cast<std::streamoff>(5 * record_size + palette_offset));
        list.write(chosen.data(), static_cast<std::streamsize>(chosen.size()));
    }
    const PipeRun run = finish_with_pipes(child);
    EXPECT_EQ(exit_status(run), 0) << run.output;
    EXPECT_NE(run.output.find("Done!"), std::string::npos);
    EXPECT_TRUE(list_now() == expected) << "the palette the other node chose was written over, with no undo file";
    EXPECT_FALSE(std::filesystem::exists(list_path + ".undo"));
}

// With descriptors 0, 1 and 2 closed, a file the tool opens must not take
// one of their numbers, or its messages land in the list.
TEST_F(LiveBoard, WritesNoMessageIntoTheListWhenStartedWithoutStandardStreams)
{
    const std::string other = make_user_list(records, 10).replace(palette_offset, 1, "\x7F");
    const std::string other_list = (dir.path / "OTHER.LST").string();
    write_file(other_list, other);
    const struct {
        const char* name;
        std::string command;
        int status;
    } cases[] = {
        {"quorvel", std::string(QUORVEL_BINARY) + " chain.txt secret", 2},
        {"quorvel-report", std::string(QUORVEL_REPORT_BINARY) + " " + list_path + " 2", 4},
        // A report of another board: refused, with a message on stderr.
        {"quorvel-restore", std::string(QUORVEL_RESTORE_BINARY) + " " + other_list + " " + report_path, 3},
        {"quorvel-restore --dry-run", std::string(QUORVEL_RESTORE_BINARY) + " -n " + list_path + " " + report_path, 6},
    };
    for (const auto& c : cases) {
        for (const char* closing : {" <&- >&- 2>&-", " >&- 2>&-"}) {
            SCOPED_TRACE(std::string(c.name) + closing);
            const PipeRun run = run_with_pipes({"-c", "exec " + c.command + closing}, "",
                                               {.program = "/bin/sh", .cwd = dir.path.string()});
            EXPECT_EQ(exit_status(run), c.status);
            EXPECT_TRUE(list_now() == before) << "the list changed";
            EXPECT_TRUE(read_file(other_list) == other) << "the other list changed";
        }
    }
}

// A failure reported after the fact says what truly became of the list.
TEST_F(LiveBoard, SaysTrulyWhatAnInjectedFailureLeft)
{
    // Painted already: the second paint writes nothing, and then its fsync fails.
    write_file(list_path, painted(before, caller));
    PipeRun run = finish_with_pipes(
        start_with_pipes({"-qq", "-o", log, "-e", "inject=fsync:error=EIO", QUORVEL_BINARY, "chain.txt", "secret"},
                         "Ysecret\r", {.program = strace_program, .cwd = dir.path.string()}));
    EXPECT_EQ(exit_status(run), 5);
    EXPECT_NE(run.output.find(with_crlf("Cannot store the user list " + list_path +
                                        ": Input/output error.\nNo record needed its palette written, so none was.")),
              std::string::npos)
        << run.output;

    // The report cannot be read on the restore's second pass: the words name
    // the report, and say which records were restored.
    write_file(list_path, painted(before, caller));
    const std::vector<std::string> traced_restore = {QUORVEL_RESTORE_BINARY, list_path, report_path};
    std::vector<std::string> args = {"-qq", "-o", log, "-e", "trace=pread64"};
    args.insert(args.end(), traced_restore.begin(), traced_restore.end());
    ASSERT_EQ(exit_status(finish_with_pipes(start_with_pipes(args, "", {.program = strace_program}))), 0);
    // The second read of the report from its start is the pass that
    // writes; it fails there.
    std::ifstream in(log);
    std::string line;
    int call = 0;
    int report_starts = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find(", 0) = ") != std::string::npos && line.find("record") != std::string::npos) {
            ++report_starts;
            if (report_starts == 2) {
                call = n;
                break;
            }
        }
    }
    ASSERT_GT(call, 0);
    write_file(list_path, painted(before, caller));
    args = {"-qq", "-o", log, "-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=" + std::to_string(call)};
    args.insert(args.end(), traced_restore.begin(), traced_restore.end());
    run = finish_with_pipes(start_with_pipes(args, "", {.program = strace_program}));
    EXPECT_EQ(exit_status(run), 3) << run.errors;
    EXPECT_EQ(run.errors, "quorvel-restore: cannot read the report " + report_path +
                              ": Input/output error.\nRecords 1 to " + std::to_string(records - 1) +
                              " were not changed.\n");
    EXPECT_TRUE(list_now() == painted(before, caller));
}

// Another process cuts the list short while a tool runs: held by strace at
// one call of the undo pass or of the write pass, the test cuts the list
// within the block that call belongs to. The tool never makes it longer again, leaves what
// the cut left but palettes, and says truly what became of it: nothing
// changed when the undo pass found it short, the records it still holds
// done when the write pass did, on both ways of writing.
class ListCut : public testing::Test {
protected:
    static constexpr std::size_t many = 3000;  // three blocks
    static constexpr std::size_t cut = 1650;   // within a block of every pass
    std::filesystem::path here;
    std::string list_path;
    std::string undo_path;
    std::string log;
    std::string before = make_user_list(many, 10);

    void SetUp() override
    {
        if (const std::string why = why_strace_cannot_trace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        allow_tracing_sanitized_tools();
    }

    // Paints beside another node's writes, as way writes them; not_run
    // gains why where way cannot be had here.
    void keeps_every_write_beside_paints(const char* way, std::vector<std::string>& not_run);

    // The board in folder, made once the way of writing is chosen, since
    // that may choose the folder's file system.
    void place(const std::filesystem::path& folder)
    {
        here = folder;
        list_path = (folder / "USER.LST").string();
        undo_path = (folder / "before.txt").string();
        log = (folder / "strace.log").string();
        write_file(folder / "chain.txt", make_chain_file(std::to_string(caller), folder.string() + "/"));
        write_file(list_path, before);
        write_file(undo_path, run_with_pipes({list_path}, "", {.program = QUORVEL_REPORT_BINARY}).output);
    }

    std::vector<std::string> traced(Tool tool, const std::string& calls, const std::string& injection) const
    {
        std::vector<std::string> args = {"-qq", "-o", log, "-e", "trace=" + calls};
        if (!injection.empty()) {
            args.insert(args.end(), {"-e", injection});
        }
        if (tool == Tool::paint) {
            args.insert(args.end(), {QUORVEL_BINARY, "chain.txt", "secret"});
        } else {
            args.insert(args.end(), {QUORVEL_RESTORE_BINARY, list_path, undo_path});
        }
        return args;
    }
};

TEST_F(ListCut, NeverGrowsTheListAndSaysTrulyWhatTheCutLeft)
{
    const std::string calls = "pread64,lseek," + strace_calls("fadvise64");
    // The read of the block that holds record cut, in the pass's blocks;
    // where the write pass reads the block through its map, the hint that
    // the next block is read, made once the map is had; where the undo pass
    // reads the whole list through one map, that map.
    const auto cut_block_read = [this](const std::string& line, std::size_t first_record, std::size_t next_record,
                                       bool in_memory, bool whole) {
        if (whole) {
            // The list's own map, of its length; an emulator rounds that up
            // to its pages and may map in steps.
            const std::size_t length_at = line.find(", ") + 2;
            const unsigned long long length = std::strtoull(line.c_str() + length_at, nullptr, 10);
            return is_call(line, "mmap") && line.find("MAP_SHARED") != std::string::npos &&
                   line.find("MAP_ANONYMOUS") == std::string::npos && length >= before.size() &&
                   length < before.size() + 65536;
        }
        if (in_memory) {
            return is_call(line, "fadvise64") &&
                   line.find(", " + std::to_string(next_record * record_size) + ", ") != std::string::npos;
        }
        return line.rfind("pread64(", 0) == 0 &&
               line.find(", " + std::to_string(first_record * record_size) + ") = ") != std::string::npos;
    };
    // Where each case holds the tool: the n-th call of held, found on a run
    // that goes unheld, as the first call of held from the line chosen on.
    const struct {
        const char* name;
        const char* way;
        std::size_t pass;  ///< 1: the undo pass's read of the cut block; 2: the write pass's
        const char* held;  ///< at that read, or the first of this call after it
        std::string said;
        Tool tool;
        int status;
        bool changed;  ///< whether the records before the cut were given their palettes
    } cases[] = {
        {"paint, undo pass", "map", 1, "pread64",
         "Cannot read record 1650 of the user list LIST: the file has become shorter.\nNo record was changed.",
         Tool::paint, 4, false},
        {"paint, write pass, each palette written", "writes", 2, "lseek",
         "The user list LIST became shorter during the run: it holds records 0 to 1649 now, of the records 0 to 2999 "
         "it "
         "held.\nRecords 1 to 1649 were rewritten.",
         Tool::paint, 5, true},
        {"paint, write pass, through a map", "map", 2, "fadvise64",
         "The user list LIST became shorter during the run: it holds records 0 to 1649 now, of the records 0 to 2999 "
         "it "
         "held.\nRecords 1 to 1649 were rewritten.",
         Tool::paint, 5, true},
        {"paint, undo pass, in shared memory", "memory", 1, "mmap",
         "Cannot read record 1650 of the user list LIST: the file has become shorter.\nNo record was changed.",
         Tool::paint, 4, false},
        {"restore, undo pass", "map", 1, "pread64",
         "quorvel-restore: cannot read record 1650 of the user list LIST: the file has become shorter.\nNo record was "
         "changed.\n",
         Tool::restore, 4, false},
        {"restore, undo pass, in shared memory", "memory", 1, "mmap",
         "quorvel-restore: cannot read record 1650 of the user list LIST: the file has become shorter.\nNo record was "
         "changed.\n",
         Tool::restore, 4, false},
        {"restore, write pass, through a map", "map", 2, "fadvise64",
         "quorvel-restore: the user list LIST became shorter during the run: it holds records 0 to 1649 now, of the "
         "records 0 to 2999 it "
         "held.\nRecords 1 to 1649 were restored.\n",
         Tool::restore, 5, true},
        {"paint, write pass, in shared memory", "memory", 2, "fadvise64",
         "The user list LIST became shorter during the run: it holds records 0 to 1649 now, of the records 0 to 2999 "
         "it "
         "held.\nRecords 1 to 1649 were rewritten.",
         Tool::paint, 5, true},
        {"restore, write pass, in shared memory", "memory", 2, "fadvise64",
         "quorvel-restore: the user list LIST became shorter during the run: it holds records 0 to 1649 now, of the "
         "records 0 to 2999 it "
         "held.\nRecords 1 to 1649 were restored.\n",
         Tool::restore, 5, true},
    };
    std::vector<std::string> not_run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedWriteWay write_way(c.way);
        if (!write_way.why.empty()) {
            std::cout << "not run for " << c.name << ": " << write_way.why << "\n";
            not_run.push_back(write_way.why);
            continue;
        }
        const TempDir dir;
        place(dir.path);
        const std::string start = c.tool == Tool::paint ? before : painted(before, caller);
        const std::string finished = c.tool == Tool::paint ? painted(before, caller) : before;
        // The undo passes' blocks are 1024 records from 0; the restore's
        // write pass has them from record 1, and the paint's ends each where
        // the progress bar gains a cell (299 records, then 300 each).
        const std::size_t block = c.pass == 1 ? 1024 : c.tool == Tool::restore ? 1025 : 1500;
        const std::size_t next = c.tool == Tool::restore ? 2049 : 1800;
        const bool in_memory = c.pass == 2 && std::string_view(c.way) != "writes";
        // The undo pass reads a list in memory through a map of all of it
        // where the address space holds any list, or the test says so.
        const bool whole = c.pass == 1 && std::string_view(c.way) == "memory" &&
                           (quorvel_test_hooks || sizeof(void*) >= sizeof(std::uint64_t));
        const std::string held = c.pass == 1 && !whole ? "pread64" : c.held;
        const std::string traced_calls = whole ? calls + "," + strace_calls("mmap") : calls;

        write_file(list_path, start);
        ASSERT_EQ(
            exit_status(finish_with_pipes(start_with_pipes(traced(c.tool, traced_calls, ""), "Ysecret\r",
                                                           {.program = strace_program, .cwd = dir.path.string()}))),
            0);
        const std::vector<std::string> probe = logged_calls(log);
        std::size_t at = 0;
        while (at < probe.size() && !cut_block_read(probe[at], block, next, in_memory, whole)) {
            ++at;
        }
        while (at < probe.size() && !is_call(probe[at], held)) {
            ++at;
        }
        ASSERT_LT(at, probe.size()) << "no call to hold at";
        const auto ordinal = std::count_if(probe.begin(), probe.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                           [&](const std::string& line) { return is_call(line, held); });

        write_file(list_path, start);
        std::filesystem::remove(log);  // the held run's own log, not the probe's
        const std::string hold = "inject=" + (held == "fadvise64" || held == "mmap" ? strace_calls(held) : held) +
                                 ":delay_enter=1500000:when=" + std::to_string(ordinal);
        const PipeChild child = start_with_pipes(traced(c.tool, traced_calls, hold), "Ysecret\r",
                                                 {.program = strace_program, .cwd = dir.path.string()});
        ASSERT_TRUE(held_after(log, at + 1));
        std::filesystem::resize_file(list_path, cut * record_size);
        const PipeRun run = finish_with_pipes(child);
        EXPECT_EQ(exit_status(run), c.status) << run.output << run.errors;
        const std::string said = c.tool == Tool::paint ? run.output : run.errors;
        std::string words = c.said;
        words.replace(words.find("LIST"), 4, list_path);
        EXPECT_NE(said.find(c.tool == Tool::paint ? with_crlf(words) : words), std::string::npos) << said;
        const std::string now = read_file(list_path);
        EXPECT_EQ(now.size(), cut * record_size) << "the list grew again";
        EXPECT_TRUE(now == (c.changed ? finished : start).substr(0, cut * record_size))
            << "more than palettes changed, or not those of the records the list still holds";
    }
    if (not_run.size() == std::size(cases)) {
        GTEST_SKIP() << not_run.front();
    }
}

// Another node writes other fields of every record, without pause, while
// paints through the map change every palette: none of its writes is lost,
// whether the paint reads the block first or through the map.
TEST_F(ListCut, KeepsEveryWriteAnotherNodeMakesBesideTheMapStores)
{
    std::vector<std::string> not_run;
    for (const char* way : {"map", "memory"}) {
        SCOPED_TRACE(way);
        keeps_every_write_beside_paints(way, not_run);
    }
    if (not_run.size() == 2) {
        GTEST_SKIP() << not_run[0] << "; " << not_run[1];
    }
}

void ListCut::keeps_every_write_beside_paints(const char* way, std::vector<std::string>& not_run)
{
    const ScopedWriteWay write_way(way);
    if (!write_way.why.empty()) {
        std::cout << "not run for " << way << ": " << write_way.why << "\n";
        not_run.push_back(std::string(way) + ": " + write_way.why);
        return;
    }
    const TempDir dir;
    place(dir.path);
    write_file(dir.path / "other.txt", make_chain_file("5", dir.path.string() + "/"));
    std::vector<std::uint64_t> last_written(many, 0);
    std::atomic<bool> stop = false;
    const int node = open(list_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(node, 0);
    std::thread other_node([&] {
        for (std::uint64_t round = 1; !stop; ++round) {
            for (std::size_t r = 0; r < many && !stop; ++r) {
                const std::uint64_t value = round * many + r;
                for (const std::size_t at : {std::size_t{0}, palette_offset + sizeof(PaletteBlock)}) {
                    ASSERT_EQ(pwrite(node, &value, sizeof value, static_cast<off_t>(r * record_size + at)),
                              static_cast<ssize_t>(sizeof value));
                }
                last_written[r] = value;
            }
        }
    });
    // Callers 2 and 5 in turn: every paint changes every palette.
    for (int paint = 0; paint < 6; ++paint) {
        const PipeRun run = run_with_pipes({paint % 2 == 0 ? "chain.txt" : "other.txt", "secret"}, "Ysecret\r",
                                           {.cwd = dir.path.string()});
        EXPECT_EQ(exit_status(run), 0) << run.output;
    }
    stop = true;
    other_node.join();
    close(node);
    const std::string now = read_file(list_path);
    std::size_t lost = 0;
    for (std::size_t r = 0; r < many; ++r) {
        for (const std::size_t at : {std::size_t{0}, palette_offset + sizeof(PaletteBlock)}) {
            std::uint64_t value = 0;
            std::memcpy(&value, now.data() + r * record_size + at, sizeof value);
            lost += value == last_written[r] ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0U) << "writes of the other node were undone";
    EXPECT_EQ(now.substr(5 * record_size + palette_offset, sizeof(PaletteBlock)),
              now.substr(1 * record_size + palette_offset, sizeof(PaletteBlock)))
        << "not every palette is the last caller's";
}

}  // namespace
