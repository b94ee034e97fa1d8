// The one-run lock from outside the tools, on Linux and under wine alike:
// this process holds it as another run would, and the door and the restore,
// started as programs, must refuse and change nothing.
#include "board_files.h"
#include "hostfiles/user_list.h"

#include <cstdlib>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Runs a command line through the system's shell; its exit status.
int run_command(const std::string& command)
{
#ifdef _WIN32
    // cmd.exe takes away the first and the last quote of the line.
    return std::system(quoted(command).c_str());  // NOLINT(cert-env33-c): the test starts the tools as a host would
#else
    const int status = std::system(command.c_str());  // NOLINT(cert-env33-c): as above
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(ListLock, RefusesEveryOtherRunWhileOneHoldsTheList)
{
    TempDir dir;
    const std::string list = (dir.path / "USER.LST").string();
    const std::string chain = (dir.path / "chain.txt").string();
    const std::string report = (dir.path / "report.txt").string();
    const std::string input = (dir.path / "input.txt").string();
    const std::string output = (dir.path / "output.txt").string();
    const std::string before = make_user_list(6);
    write_file(list, before);
    write_file(chain, make_chain_file("2", dir.path.string() + "/"));
    write_file(input, "Ysecret\r");
    ASSERT_EQ(run_command(quoted(QUORVEL_REPORT_BINARY) + " " + quoted(list) + " > " + quoted(report)), 0);

    FileOwner held;
    std::string error;
    ASSERT_TRUE(open_record_file(list, FileAccess::read_write, held, error)) << error;
    ASSERT_EQ(lock_user_list(held, list, error), ListLock::taken) << error;
    FileOwner second;
    ASSERT_TRUE(open_record_file(list, FileAccess::read_write, second, error)) << error;
    EXPECT_EQ(lock_user_list(second, list, error), ListLock::held_by_another_run);
    EXPECT_EQ(error, "Another run is rewriting the user list " + list + "; try again once it has ended.");
    (void)close_file(second.release(), error);

    const std::string redirect = " < " + quoted(input) + " > " + quoted(output) + " 2>&1";
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"quorvel", quoted(QUORVEL_BINARY) + " " + quoted(chain) + " secret" + redirect},
        {"quorvel-restore", quoted(QUORVEL_RESTORE_BINARY) + " " + quoted(list) + " " + quoted(report) + redirect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list, painted(before, 2));  // something for the restore to undo
        EXPECT_EQ(run_command(c.command), 4);
        EXPECT_NE(read_file(output).find(c.name == std::string("quorvel")
                                             ? "Another run is rewriting the user list"
                                             : "quorvel-restore: another run is rewriting"),
                  std::string::npos)
            << read_file(output);
        EXPECT_NE(read_file(output).find("No record was changed."), std::string::npos);
        EXPECT_TRUE(read_file(list) == painted(before, 2));
    }

    ASSERT_TRUE(close_file(held.release(), error)) << error;
    EXPECT_EQ(run_command(cases[1].command), 0) << read_file(output);
    EXPECT_TRUE(read_file(list) == before) << "the lock ends with the run that held it";
}

}  // namespace
