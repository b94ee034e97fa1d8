// The built tool as a door behind real hosts on loopback, dialled by a
// caller: what reaches the caller's screen, byte for byte, the door's exit
// status and the list afterwards.
#include "board_files.h"
#include "door_texts.h"
#include "hosts.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using door::password_prompt;
using door::question;
using door::track;

// Four records: the updates for records 1 to 3 show 4, 7 and 10 blocks.
const std::string painted_and_done = "Yes\n" + password_prompt + door::progress(3) + door::done;
const std::string refused = "Yes\n" + door::password_prompt + door::wrong;

class BehindAHost : public testing::TestWithParam<HostKind> {
protected:
    TempDir dir;
    std::string list_path;
    Host host;
    Caller caller;

    void SetUp() override
    {
        const std::string missing = missing_for(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        list_path = (dir.path / "USER.LST").string();
        write_file(dir.path / "chain.txt", make_chain_file("2", dir.path.string() + "/"));
        // The host runs this for each call; a hang-up must not end it before
        // it has noted how the tool ended. Like a board's own software, it
        // stays a moment after the door: telnetd ends the call as soon as its
        // program ends, and on a busy machine had not yet sent what the door
        // wrote last.
        const std::string door = (dir.path / "door").string();
        write_file(door, "#!/bin/sh\ntrap : HUP TERM\ncd '" + dir.path.string() +
                             "' || exit 99\n'" QUORVEL_BINARY
                             "' chain.txt secret\necho $? > status.new\nmv status.new status\nsleep 0.5\n");
        chmod(door.c_str(), 0755);
        ASSERT_TRUE(start_host(host, GetParam(), door)) << "the host did not start";
    }

    void TearDown() override { stop_host(host); }

    // The tool's exit status as the door noted it, once it has ended.
    int door_status() const
    {
        const auto status_path = dir.path / "status";
        const bool ended = wait_for_file_to_exist(status_path);
        return ended ? std::stoi(read_file(status_path)) : -1;
    }

    static bool wait_for_file_to_exist(const std::filesystem::path& path)
    {
        for (int tries = 0; tries < 4000 && !std::filesystem::exists(path); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::filesystem::exists(path);
    }

    void reach_question()
    {
        ASSERT_TRUE(dial(caller, host));
        ASSERT_TRUE(caller_wait_for(caller, question));
    }

    void reach_password(const std::string& answer)
    {
        reach_question();
        caller_send(caller, answer);
        ASSERT_TRUE(caller_wait_for(caller, password_prompt));
    }
};

TEST_P(BehindAHost, TakesEachEnterAndBackspaceAsADOSConsoleDoes)
{
    const std::string list_before = make_user_list(4);
    const struct {
        const char* name;
        std::string answer;
        std::string password;  ///< typed once the password prompt is there; none after No
        std::string output;    ///< after the greeting and the question
        int status;
        bool painted;
    } cases[] = {
        // clang-format off
        {"Enter as CR", "\r", "secret\r", painted_and_done, 0, true},
        {"Enter as CR LF", "\r\n", "secret\r\n", painted_and_done, 0, true},
        {"Enter as CR NUL", std::string("\r\0", 2), std::string("secret\r\0", 8), painted_and_done, 0, true},
        {"Enter as LF", "\n", "secret\n", painted_and_done, 0, true},
        {"Backspace as BS", "y", "secrex\bt\r", painted_and_done, 0, true},
        {"Backspace as DEL", "Y", "secrex\x7Ft\r", painted_and_done, 0, true},
        {"wrong password", "Y", "secret!\r", refused, 0, false},
        {"Ctrl-C in the password", "Y", "sec\x03", "Yes\n" + password_prompt + "^C\n", 128 + SIGINT, false},
        {"No", "n", "", door::declined, 0, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path, list_before);
        std::filesystem::remove(dir.path / "status");
        reach_question();
        caller_send(caller, c.answer);
        if (!c.password.empty()) {
            ASSERT_TRUE(caller_wait_for(caller, password_prompt));
            caller_send(caller, c.password);
        }
        caller_read_to_end(caller);
        EXPECT_EQ(caller.seen, with_crlf(greeting() + question + c.output));
        EXPECT_EQ(door_status(), c.status);
        EXPECT_EQ(read_file(list_path), c.painted ? painted(list_before, 2) : list_before);
        caller_hang_up(caller);
    }
}

TEST_P(BehindAHost, PaintsNothingWhenTheCallerHangsUpInThePassword)
{
    const std::string list_before = make_user_list(4);
    write_file(list_path, list_before);
    reach_password("Y");
    caller_send(caller, "secr");
    caller_hang_up(caller);
    const int status = door_status();
    EXPECT_TRUE(status == 2 || status == 128 + SIGHUP) << status;
    EXPECT_EQ(read_file(list_path), list_before);
}

TEST_P(BehindAHost, FinishesTheRewriteWhenTheCallerHangsUpDuringIt)
{
    constexpr std::size_t records = 200000;
    const std::string list_before = make_user_list(records);
    write_file(list_path, list_before);
    reach_password("Y");
    caller_send(caller, "secret\r");
    ASSERT_TRUE(caller_wait_for(caller, track)) << "the rewrite has begun";
    caller_hang_up(caller);
    const int status = door_status();
    // "Done!" has no one to reach; the list is whole all the same.
    EXPECT_TRUE(status == 6 || status == 128 + SIGHUP) << status;
    EXPECT_TRUE(read_file(list_path) == painted(list_before, 2)) << "every record rewritten, none half";
}

INSTANTIATE_TEST_SUITE_P(Hosts, BehindAHost,
                         testing::Values(HostKind::telnetd, HostKind::socat_socket, HostKind::socat_pty),
                         [](const testing::TestParamInfo<HostKind>& param) {
                             return std::string(host_name(param.param));
                         });

// The README's first set-up as a sysop types it: tcpserver and inetutils
// telnetd running the built door-wrapper, dialled by a caller with the telnet
// client at a terminal, who corrects a typing error with Backspace.
TEST(ReadmeSetUp, PaintsBehindTelnetdWithTheWrapperForATelnetClient)
{
    for (const std::string& missing : {missing_for(HostKind::telnetd), missing_telnet_client()}) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    TempDir dir;
    const std::string list_before = make_user_list(4, 10);
    write_file(dir.path / "USER.LST", list_before);
    write_file(dir.path / "password", "secret\n");
    Host host;
    ASSERT_TRUE(start_host(host, HostKind::telnetd,
                           QUORVEL_DOOR_WRAPPER " " + dir.path.string() + " 2 " + (dir.path / "password").string() +
                               " " QUORVEL_BINARY))
        << "the host did not start";
    Caller caller;
    ASSERT_TRUE(dial_with_telnet_client(caller, host));
    ASSERT_TRUE(caller_wait_for(caller, question)) << caller.seen;
    caller_send(caller, "y");
    ASSERT_TRUE(caller_wait_for(caller, "Password: ")) << caller.seen;
    caller_send(caller, "secrex\x7Ft\r");
    EXPECT_TRUE(caller_wait_for(caller, "\r\nDone!\r\n")) << caller.seen;
    caller_read_to_end(caller);
    caller_hang_up(caller);
    stop_host(host);
    EXPECT_TRUE(read_file(dir.path / "USER.LST") == painted(list_before, 2));
}

// The README's OpenSSH set-up as a sysop pastes it, for the sample board in
// a scratch folder: the caller's own ssh client at a UTF-8 terminal with a
// terminal asked for, and without one.
class ReadmeSshSetUp : public testing::Test {
protected:
    TempDir dir;
    std::string list_before = make_user_list(4, 10);
    Host host;
    Caller caller;

    void SetUp() override
    {
        if (const std::string missing = missing_for(HostKind::sshd); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        if (const std::string why = why_sshd_cannot_give_a_terminal(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        write_file(dir.path / "USER.LST", list_before);
        write_file(dir.path / "password", "secret\n");
        ASSERT_TRUE(start_sshd(host, dir.path.string(), readme_block())) << read_file(dir.path / "sshd.log");
    }

    void TearDown() override { stop_host(host); }

    // The README's block, its board, wrapper and door those of this test.
    std::string readme_block() const
    {
        const std::string readme = read_file(QUORVEL_README);
        const std::string start = "# /etc/ssh/sshd_config.d/quorvel.conf\n";
        const std::size_t from = readme.find(start);
        if (from == std::string::npos) {
            return "";
        }
        std::string block = readme.substr(from, readme.find("```", from) - from);
        const std::pair<std::string, std::string> replacements[] = {
            {"Match User paint", "Match User " + login_name()},
            {"/usr/libexec/quorvel/door-wrapper", QUORVEL_DOOR_WRAPPER},
            {"/tmp/board/password", (dir.path / "password").string()},
            {"/tmp/board", dir.path.string()},
            {"/usr/bin/quorvel", QUORVEL_BINARY},
        };
        for (const auto& [from_text, to_text] : replacements) {
            const std::size_t at = block.find(from_text);
            if (at != std::string::npos) {
                block.replace(at, from_text.size(), to_text);
            }
        }
        return block;
    }
};

TEST_F(ReadmeSshSetUp, PaintsForACallerAtAUtf8TerminalAndHidesThePassword)
{
    ASSERT_TRUE(dial_with_ssh_client(caller, host, dir.path.string(), true));
    ASSERT_TRUE(caller_wait_for(caller, question)) << caller.seen << read_file(dir.path / "sshd.log");
    caller_send(caller, "y");
    ASSERT_TRUE(caller_wait_for(caller, door::password_prompt)) << caller.seen;
    caller_send(caller, "secrex\x7Ft\r");
    caller_read_to_end(caller);
    EXPECT_EQ(caller.seen, with_crlf(greeting() + question + "Yes\n" + door::password_prompt +
                                     door::progress(3, door::utf8) + door::done));
    EXPECT_EQ(client_status(caller), 0);
    EXPECT_TRUE(read_file(dir.path / "USER.LST") == painted(list_before, 3));  // the README's caller
}

TEST_F(ReadmeSshSetUp, RefusesASessionWithoutATerminalBeforeTheDoorStarts)
{
    ASSERT_TRUE(dial_with_ssh_client(caller, host, dir.path.string(), false));
    caller_read_to_end(caller);
    EXPECT_EQ(caller.seen, "This door needs a terminal: ssh -t\r\n");
    EXPECT_EQ(client_status(caller), 1);
    EXPECT_TRUE(read_file(dir.path / "USER.LST") == list_before);
}

}  // namespace
