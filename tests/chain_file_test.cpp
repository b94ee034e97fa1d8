#include "hostfiles/chain_file.h"

#include "board_files.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseUserNumber, FollowsTheDecimalConversion)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {" 42", 42},
        {"\t\v\f 7", 7},
        {"42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"+5", 5},
        {"+ 5", 0},
        {"- 5", 0},
        {"--5", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"65537", 1},
        {"-65535", 1},
        {"4294967297", 1},  // wraps in 32 bits before the low 16 are kept
        {"99999999999", -6145},
        {"0012", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_user_number(c.text), c.expected);
    }
}

TEST(ReadChainFile, TakesLinesOneAndEighteen)
{
    std::string lines_2_to_17;
    for (int line = 2; line <= 17; ++line) {
        lines_2_to_17 += "x\n";
    }
    const std::string long_line(100, 'L');
    const struct {
        const char* name;
        std::string text;
        int user;
        std::string directory;
    } cases[] = {
        {"crlf", make_chain_file("12", "C:\\BBS\\DATA\\"), 12, "C:\\BBS\\DATA\\"},
        {"lf only", "7\n" + lines_2_to_17 + "/bbs/data/\n", 7, "/bbs/data/"},
        {"no separator added", "1\n" + lines_2_to_17 + "C:\\BBS\\DATA\n", 1, "C:\\BBS\\DATA"},
        {"empty directory", "1\n" + lines_2_to_17 + "\n", 1, ""},
        {"last line without line end", "1\n" + lines_2_to_17 + "/bbs/", 1, "/bbs/"},
        {"spaces kept", "1\n" + lines_2_to_17 + " /b b/ \n", 1, " /b b/ "},
        {"carriage returns dropped anywhere", "1\r2\n" + lines_2_to_17 + "/b\rbs/\r\r\n", 12, "/bbs/"},
        {"long skipped line", "3\n" + long_line + "\n" + lines_2_to_17.substr(2) + "/d/\n", 3, "/d/"},
        {"marker ends line 18", "1\n" + lines_2_to_17 + "/d/\x1Aignored\nmore\n", 1, "/d/"},
        {"line 1 of letters", "guest\n" + lines_2_to_17 + "/d/\n", 0, "/d/"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / "chain.txt";
        write_file(path, c.text);
        ChainInfo info;
        std::string error;
        ASSERT_TRUE(read_chain_file(path.string().c_str(), info, error)) << error;
        EXPECT_EQ(info.user_number, c.user);
        EXPECT_EQ(info.user_list_directory, c.directory);
    }
}

TEST(ReadChainFile, FailsWhenLineEighteenIsMissing)
{
    std::string seventeen;
    for (int line = 1; line <= 17; ++line) {
        seventeen += "1\r\n";
    }
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty", "", "ends after 0 lines"},
        {"seventeen lines", seventeen, "ends after 17 lines"},
        {"seventeen lines and a lone carriage return", seventeen + "\r", "ends after 17 lines"},
        {"marker before line 18", "1\r\n2\r\n\x1A" + seventeen, "ends after 2 lines"},
        {"marker inside line 5", "1\n2\n3\n4\n5\x1A\n" + seventeen, "ends after 5 lines"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / "chain.txt";
        write_file(path, c.text);
        ChainInfo info;
        std::string error;
        EXPECT_FALSE(read_chain_file(path.string().c_str(), info, error));
        EXPECT_EQ(error,
                  "The chain file " + path.string() + " " + c.message + "; the user list directory stands on line 18.");
    }
}

TEST(ReadChainFile, NamesTheFileAndReasonWhenItCannotBeRead)
{
    TempDir dir;
    ChainInfo info;
    std::string error;
    const auto missing = dir.path / "missing.txt";
    EXPECT_FALSE(read_chain_file(missing.string().c_str(), info, error));
    EXPECT_EQ(error, "Cannot open the chain file " + missing.string() + ": No such file or directory.");

    // POSIX opens a directory and fails to read it; Windows refuses to open it.
    EXPECT_FALSE(read_chain_file(dir.path.string().c_str(), info, error));
#ifdef _WIN32
    EXPECT_EQ(error, "Cannot open the chain file " + dir.path.string() + ": Permission denied.");
#else
    EXPECT_EQ(error, "Cannot read the chain file " + dir.path.string() + ": Is a directory.");
#endif
}

}  // namespace
