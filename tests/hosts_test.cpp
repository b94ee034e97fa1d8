// The built tool as a door behind real hosts on loopback, dialled by a
// caller: what reaches the caller's screen, byte for byte, the door's exit
// status and the list afterwards.
#include "board_files.h"
#include "door_texts.h"
#include "hosts.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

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

// The README's "who owns what" for a board in dir: run as root, the board
// is root's and its group's, the door's user is door_name (in nogroup, here
// the board's group) and owns the password file alone, as the README's steps
// make them for quorvel-door and bbs. Run as anyone else, the door can be no
// one but that user, and only the password file is made private.
struct DoorUser {
    uid_t uid = 0;
    gid_t gid = 0;  ///< the board's group
    // The built wrapper (with chain-file beside it) and door, where the
    // door's user can run them.
    std::string wrapper = QUORVEL_DOOR_WRAPPER;
    std::string door = QUORVEL_BINARY;
};

// The build may lie in a folder only its owner can enter (a clone in a
// mktemp -d folder): the door's user runs copies in the test's own folder.
bool copy_programs_for(DoorUser& door, const fs::path& top)
{
    const fs::path programs = top / "programs";
    const fs::path libexec = fs::path(QUORVEL_DOOR_WRAPPER).parent_path();
    std::error_code failed;
    fs::create_directory(programs, failed);
    bool copied = !failed;
    for (const char* name : {"door-wrapper", "chain-file"}) {
        copied = copy_program(libexec / name, programs / name) && copied;
    }
    copied = copy_program(QUORVEL_BINARY, programs / "quorvel") && copied;
    if (!copied || chmod(programs.c_str(), 0755) != 0) {
        return false;
    }
    door.wrapper = (programs / "door-wrapper").string();
    door.door = (programs / "quorvel").string();
    return true;
}

bool own_as_the_readme_says(const fs::path& dir, DoorUser& door, const std::string& door_name = "nobody")
{
    fs::permissions(dir / "password", fs::perms::owner_read | fs::perms::owner_write);
    if (geteuid() != 0) {
        return false;
    }
    // One thread: the reentrant forms would only add buffers.
    // cppcheck-suppress getpwnamCalled
    const passwd* door_user = getpwnam(door_name.c_str());
    // cppcheck-suppress getgrnamCalled
    const group* board_group = getgrnam("nogroup");
    if (door_user == nullptr || board_group == nullptr) {
        return false;
    }
    door = {door_user->pw_uid, board_group->gr_gid};
    fs::create_directory(dir / "USER.LST.undo");
    const bool owned = chown(dir.c_str(), 0, board_group->gr_gid) == 0 && chmod(dir.c_str(), 02770) == 0 &&
                       chown((dir / "USER.LST").c_str(), 0, board_group->gr_gid) == 0 &&
                       chmod((dir / "USER.LST").c_str(), 0660) == 0 &&
                       chown((dir / "USER.LST.undo").c_str(), 0, board_group->gr_gid) == 0 &&
                       chmod((dir / "USER.LST.undo").c_str(), 02770) == 0 &&
                       chown((dir / "password").c_str(), door_user->pw_uid, 0) == 0 &&
                       chmod((dir / "password").c_str(), 0400) == 0;
    // The folder above is the test's own: the door's user must reach the board through it.
    return owned && chmod(dir.parent_path().c_str(), 0755) == 0 && copy_programs_for(door, dir.parent_path());
}

// The one undo file of a paint by the door's user: that user's, the board's
// group's, and for that group to read and write alone.
void expect_the_doors_undo_file(const fs::path& dir, const DoorUser& door)
{
    const std::vector<fs::path> undo(fs::directory_iterator(dir / "USER.LST.undo"), fs::directory_iterator{});
    ASSERT_EQ(undo.size(), 1U);
    struct stat status = {};
    ASSERT_EQ(stat(undo[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, door.uid);
    EXPECT_EQ(status.st_gid, door.gid);
    EXPECT_EQ(status.st_mode & 0777, 0660U);
}

// A README command, its paths those of this test: the board in dir, the
// built wrapper and door, and the door's user and group as
// own_as_the_readme_says made them (or, where it could not, none).
std::string as_in_this_test(std::string command, const fs::path& dir, bool own_user, const DoorUser& door)
{
    const std::pair<std::string, std::string> replacements[] = {
        {"/usr/bin/setpriv --reuid=quorvel-door --regid=bbs --init-groups ",
         own_user ? "/usr/bin/setpriv --reuid=nobody --regid=nogroup --init-groups " : ""},
        {",su=quorvel-door", own_user ? ",su=nobody" : ""},
        {"/usr/libexec/quorvel/door-wrapper", door.wrapper},
        {"/etc/quorvel/password", (dir / "password").string()},
        {"/srv/board", dir.string()},
        {"/usr/bin/quorvel", door.door},
    };
    for (const auto& [from_text, to_text] : replacements) {
        for (std::size_t at = command.find(from_text); at != std::string::npos; at = command.find(from_text, at)) {
            command.replace(at, from_text.size(), to_text);
            at += to_text.size();
        }
    }
    return command;
}

// The text between the quotes after start on the README's line that holds
// it ("" when there is none).
std::string readme_quoted(const std::string& start)
{
    const std::string readme = read_file(QUORVEL_README);
    const std::size_t from = readme.find(start);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t open = from + start.size();
    return readme.substr(open, readme.find('"', open) - open);
}

// A board for the README's set-ups, whose door's user and owner the test
// reads back from the undo file the paint made.
class ReadmeSetUp : public testing::Test {
protected:
    TempDir top;
    fs::path dir = top.path / "board";
    std::string list_before = make_user_list(4, 10);
    bool own_user = false;
    DoorUser doors_user;

    void SetUp() override
    {
        fs::create_directory(dir);
        write_file(dir / "USER.LST", list_before);
        write_file(dir / "password", "secret\n");
        own_user = own_as_the_readme_says(dir, doors_user);
    }

    // The paint's undo file is the door's user's: nobody's where the test
    // could make the README's users, not the board's owner.
    void expect_painted_by_the_doors_user() const
    {
        EXPECT_TRUE(read_file(dir / "USER.LST") == painted(list_before, 3));
        if (own_user) {
            expect_the_doors_undo_file(dir, doors_user);
        }
    }
};

// The README's first set-up as a sysop types it: tcpserver and inetutils
// telnetd starting the wrapper as the door's own user, dialled by a caller
// with the telnet client at a terminal, who corrects a typing error with
// Backspace.
TEST_F(ReadmeSetUp, PaintsBehindTelnetdWithTheWrapperForATelnetClient)
{
    for (const std::string& missing : {missing_for(HostKind::telnetd), missing_telnet_client()}) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    const std::string wrapper = readme_quoted("/usr/sbin/telnetd -h \\\n    -E \"");
    ASSERT_NE(wrapper.find("door-wrapper"), std::string::npos) << "the README's telnetd command was not found";
    Host host;
    ASSERT_TRUE(start_host(host, HostKind::telnetd, as_in_this_test(wrapper, dir, own_user, doors_user)))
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
    expect_painted_by_the_doors_user();
}

// The README's second: socat, the door straight on the call's socket, as
// the door's own user, for a caller whose client sends each key at once.
TEST_F(ReadmeSetUp, PaintsBehindSocatAsTheDoorsOwnUser)
{
    if (const std::string missing = missing_for(HostKind::socat_socket); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::string exec = readme_quoted("    EXEC:\"");
    ASSERT_NE(exec.find("door-wrapper"), std::string::npos) << "the README's socat command was not found";
    Host host;
    ASSERT_TRUE(start_host(host, HostKind::socat_socket, as_in_this_test(exec, dir, own_user, doors_user),
                           as_in_this_test(",su=quorvel-door", dir, own_user, doors_user)))
        << "the host did not start";
    Caller caller;
    ASSERT_TRUE(dial(caller, host));
    ASSERT_TRUE(caller_wait_for(caller, question)) << caller.seen;
    caller_send(caller, "y");
    ASSERT_TRUE(caller_wait_for(caller, door::password_prompt)) << caller.seen;
    caller_send(caller, "secret\r");
    EXPECT_TRUE(caller_wait_for(caller, "Done!\r\n")) << caller.seen;
    caller_read_to_end(caller);
    caller_hang_up(caller);
    stop_host(host);
    expect_painted_by_the_doors_user();
}

// The README's OpenSSH set-up as a sysop pastes it, for the sample board in
// a scratch folder: the caller's own ssh client at a UTF-8 terminal with a
// terminal asked for, and without one. Run as root, the login is a door user
// of the test's own, made as the README makes quorvel-door (a shell, a home,
// the board's group), with the README's owners and modes; run as anyone
// else, the login can only be that user, the board's owner.
class ReadmeSshSetUp : public testing::Test {
protected:
    TempDir top;
    fs::path dir = top.path / "board";
    std::string list_before = make_user_list(4, 10);
    std::string login = login_name();
    bool own_user = false;
    DoorUser doors_user;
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
        fs::create_directory(dir);
        write_file(dir / "USER.LST", list_before);
        write_file(dir / "password", "secret\n");
        const std::string door_name = "qv-door-" + std::to_string(getpid());
        if (add_login_user(door_name, "nogroup", top.path.string())) {
            login = door_name;
            own_user = own_as_the_readme_says(dir, doors_user, door_name);
            ASSERT_TRUE(own_user) << "the README's owners and modes could not be made";
        } else {
            fs::permissions(dir / "password", fs::perms::owner_read | fs::perms::owner_write);
        }
        ASSERT_TRUE(start_sshd(host, top.path.string(), readme_block())) << read_file(top.path / "sshd.log");
    }

    void TearDown() override
    {
        stop_host(host);
        if (own_user) {
            remove_login_user(login);
        }
    }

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
            {"Match User quorvel-door", "Match User " + login},
            {"/usr/libexec/quorvel/door-wrapper", doors_user.wrapper},
            {"/etc/quorvel/password", (dir / "password").string()},
            {"/srv/board", dir.string()},
            {"/usr/bin/quorvel", doors_user.door},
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
    ASSERT_TRUE(dial_with_ssh_client(caller, host, top.path.string(), login, true));
    ASSERT_TRUE(caller_wait_for(caller, question)) << caller.seen << read_file(top.path / "sshd.log");
    caller_send(caller, "y");
    ASSERT_TRUE(caller_wait_for(caller, door::password_prompt)) << caller.seen;
    caller_send(caller, "secrex\x7Ft\r");
    caller_read_to_end(caller);
    EXPECT_EQ(caller.seen, with_crlf(greeting() + question + "Yes\n" + door::password_prompt +
                                     door::progress(3, door::utf8) + door::done));
    EXPECT_EQ(client_status(caller), 0);
    EXPECT_TRUE(read_file(dir / "USER.LST") == painted(list_before, 3));  // the README's caller
    if (own_user) {
        expect_the_doors_undo_file(dir, doors_user);
    }
}

TEST_F(ReadmeSshSetUp, RefusesASessionWithoutATerminalBeforeTheDoorStarts)
{
    ASSERT_TRUE(dial_with_ssh_client(caller, host, top.path.string(), login, false));
    caller_read_to_end(caller);
    EXPECT_EQ(caller.seen, "This door needs a terminal: ssh -t\r\n");
    EXPECT_EQ(client_status(caller), 1);
    EXPECT_TRUE(read_file(dir / "USER.LST") == list_before);
}

}  // namespace
