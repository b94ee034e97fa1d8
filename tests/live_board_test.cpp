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

// Every pwrite64 in an strace log: the tools write the list with it alone.
std::vector<ListWrite> list_writes(const std::string& log)
{
    const std::regex call(R"(^pwrite64\(\d+, .*, (\d+), (\d+)\) += (-?\d+))");
    std::vector<ListWrite> writes;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, call)) {
            writes.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3])});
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
        if (strace_program.empty()) {
            GTEST_SKIP() << "strace is not installed";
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

    // The tool under strace, held for delay_us at its second write to the list.
    PipeChild start_traced(Tool tool, long delay_us) const
    {
        std::vector<std::string> args = {"-qq", "-o", log, "-e", "trace=pwrite64"};
        if (delay_us > 0) {
            args.insert(args.end(), {"-e", "inject=pwrite64:delay_enter=" + std::to_string(delay_us) + ":when=2"});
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
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
    for (const Tool tool : {Tool::paint, Tool::restore}) {
        for (const int sig : signals) {
            SCOPED_TRACE(std::string(name_of(tool)) + ", " + strsignal(sig));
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

}  // namespace
