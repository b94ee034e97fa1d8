/*
 * Checks how the text of a chain file becomes a user number and a list directory, and which
 * sentence explains a refusal. The number parser is tried alone first, then read_chain_file on
 * real files. The table tests rewrite one chain.txt in a temporary directory for each case,
 * starting from a fresh ChainInfo and error, so nothing carries over between cases. Refusals are
 * compared by their whole sentence, except where the system supplies the reason.
 */
#include "hostfiles/chain_file.h"

#include "board_files.h"

#include <gtest/gtest.h>

namespace {

// Line 1 is the caller's record number as written: never cut to fewer bits,
// and no digits is no number at all (not record 0).
TEST(ParseUserNumber, ReadsSignAndDigitsAndRefusesWhatIsNoNumber)
{
    // Leading white space is skipped and anything after the digits ignored, but a sign must touch
    // its digit. "0012" is 12, so a leading zero does not mean octal. The range is symmetric:
    // -9223372036854775808 would fit 64 bits, yet counts as too large just like its positive twin.
    // 65539 is 65536 + 3 and would come out as 3 if cut to 16 bits.
    const struct {
        const char* text;
        UserNumber result;
        std::int64_t expected;
    } cases[] = {
        {"12", UserNumber::read, 12},
        {" 42", UserNumber::read, 42},
        {"\t\v\f 7", UserNumber::read, 7},
        {"42abc", UserNumber::read, 42},
        {"-3", UserNumber::read, -3},
        {"+5", UserNumber::read, 5},
        {"0012", UserNumber::read, 12},
        {"0", UserNumber::read, 0},
        {"65539", UserNumber::read, 65539},
        {"99999999999", UserNumber::read, 99999999999},
        {"9223372036854775807", UserNumber::read, INT64_MAX},
        {"-9223372036854775807", UserNumber::read, -INT64_MAX},
        {"9223372036854775808", UserNumber::too_large, 0},
        {"-9223372036854775808", UserNumber::too_large, 0},
        {"99999999999999999999", UserNumber::too_large, 0},
        {"abc", UserNumber::no_digits, 0},
        {"", UserNumber::no_digits, 0},
        {"   ", UserNumber::no_digits, 0},
        {"+ 5", UserNumber::no_digits, 0},
        {"- 5", UserNumber::no_digits, 0},
        {"--5", UserNumber::no_digits, 0},
        {"+", UserNumber::no_digits, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t number = 0;
        EXPECT_EQ(parse_user_number(c.text, number), c.result);
        // Refused texts expect 0, the value number started with, so a refusal must not leave a
        // half-read number behind.
        EXPECT_EQ(number, c.expected);
    }
}

TEST(ReadChainFile, TakesLinesOneAndEighteen)
{
    std::string lines_2_to_17;
    for (int line = 2; line <= 17; ++line) {
        lines_2_to_17 += "x\n";
    }
    const std::string long_line(100, 'L');
    // A carriage return is dropped wherever it stands, so "1\r2" reads as 12. The byte 0x1A ends
    // the text even in the middle of a line: "/d/" before it is kept, the rest of that line and
    // the next are not read. The directory is otherwise taken as written, spaces included, and may
    // be empty.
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
        {"beyond 16 bits", "65539\n" + lines_2_to_17 + "/d/\n", 65539, "/d/"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / "chain.txt";
        write_file(path, c.text);
        ChainInfo info;
        std::string error;
        // Ends the test on a failed read, since the fields compared below would then mean nothing.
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
        {"one line", "3\r\n", "ends after 1 line"},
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

// A line 1 that names no record, or a line 18 that would name another file,
// refuses the run before the list is looked for.
TEST(ReadChainFile, RefusesALineOneOrEighteenThatNamesNoList)
{
    std::string lines_2_to_17;
    for (int line = 2; line <= 17; ++line) {
        lines_2_to_17 += "x\r\n";
    }
    // The NUL case passes its length, 12, because a string built from the bare literal would stop
    // at the NUL and leave the acceptable name "OTHER.DAT".
    const struct {
        const char* name;
        std::string text;
        const char* message;  ///< after the file's name
    } cases[] = {
        {"empty line 1", "\r\n" + lines_2_to_17 + "/d/\r\n", " holds no user number on line 1."},
        {"letters on line 1", "guest\r\n" + lines_2_to_17 + "/d/\r\n", " holds no user number on line 1."},
        {"beyond 64 bits", "9223372036854775808\r\n" + lines_2_to_17 + "/d/\r\n",
         " holds a user number on line 1 beyond any record number."},
        {"NUL in line 18", "1\r\n" + lines_2_to_17 + std::string("OTHER.DAT\0\r\n", 12),
         " holds a NUL byte in the user list directory on line 18."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / "chain.txt";
        write_file(path, c.text);
        ChainInfo info;
        std::string error;
        EXPECT_FALSE(read_chain_file(path.string().c_str(), info, error));
        EXPECT_EQ(error, "The chain file " + path.string() + c.message);
    }
}

TEST(ReadChainFile, NamesTheFileAndReasonWhenItCannotBeRead)
{
    TempDir dir;
    ChainInfo info;
    // Shared by both calls below: the second must replace the first message, as its check wants
    // the new sentence at the very start.
    std::string error;
    const auto missing = dir.path / "missing.txt";
    EXPECT_FALSE(read_chain_file(missing.string().c_str(), info, error));
    // The reason in the system's own words: each platform has its own.
    EXPECT_EQ(error.rfind("Cannot open the chain file " + missing.string() + ": ", 0), 0U) << error;
    // Longer than the sentence with nothing between colon and full stop, so some reason must have
    // been given.
    EXPECT_GT(error.size(), ("Cannot open the chain file " + missing.string() + ": .").size()) << error;

    // A directory is refused as it is opened, on both platforms.
    EXPECT_FALSE(read_chain_file(dir.path.string().c_str(), info, error));
    EXPECT_EQ(error.rfind("Cannot open the chain file " + dir.path.string() + ": ", 0), 0U) << error;
}

}  // namespace
