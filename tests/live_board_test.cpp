// The list as the other nodes of a live board see it while a run writes it.
// The tools run under strace: every write to the list is read back from its
// log, and a delay injected at one write holds the run there while the test
// acts as another node.
#include "board_files.h"
#include "hostfiles/user_list.h"
#include "launch.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <thread>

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
        EXPECT_NE(said.find(tool == Tool::paint ? with_crlf(refusal) : refusal), std::string::npos) << said;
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
        EXPECT_NE(said.find("The user list " + list_path + " was replaced by another file during the run"),
                  std::string::npos)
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
    EXPECT_NE(run.output.find("has become shorter"), std::string::npos) << run.output;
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
    EXPECT_EQ(run.errors, "quorvel-restore: Cannot read the report " + report_path +
                              ": Input/output error.\nRecords 1 to " + std::to_string(records - 1) +
                              " were not changed.\n");
    EXPECT_TRUE(list_now() == painted(before, caller));
}

}  // namespace
