// The key rules as pure tables of bytes, the same on every platform.
#include "console/line_editor.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The outcome of one run of edit_all: step is the last one returned, so it stays more when the
// bytes run out before anything ends the line.
struct Edited {
    EditStep step = EditStep::more;
    std::string kept;
    bool too_long = false;
};

// Feeds the bytes one at a time and stops at the first step other than more, so in "abc\rdef" the
// bytes after the CR are never seen.
Edited edit_all(const std::string& bytes, const EditKeys& keys = {})
{
    char buffer[8];
    // Room for seven bytes of the eight, which is why the table's limit cases turn on seven and
    // eight digits.
    LineEdit line = {buffer, sizeof buffer - 1, 0, 0, false};
    Edited edited;
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte above 0x7F could arrive negative.
        edited.step = edit_line(line, static_cast<unsigned char>(c), keys);
        if (edited.step != EditStep::more) {
            break;
        }
    }
    // The length is passed because a kept line may hold a NUL, which would otherwise cut "a\0b" to
    // "a".
    edited.kept.assign(buffer, line.length);
    // Read only after the last step: nine digits leave an excess of two, and two erases bring it
    // back to zero with all seven kept bytes intact.
    edited.too_long = line.excess > 0;
    return edited;
}

TEST(LineEditor, EditsEndsAndBreaksTheLine)
{
    // Literals are split after some hex escapes because a following c would be read as another hex
    // digit.
    const struct {
        const char* name;
        std::string bytes;
        std::string kept;
        EditStep step;
        bool too_long;
    } cases[] = {
        // clang-format off
        {"CR ends it", "abc\rdef", "abc", EditStep::line_end, false},
        {"LF ends it", "abc\ndef", "abc", EditStep::line_end, false},
        {"0x1A ends all", "ab\x1A" "c\r", "ab", EditStep::input_end, false},
        {"Ctrl-C breaks", "ab\x03" "c\r", "ab", EditStep::break_key, false},
        {"BS erases", "abx\bc\r", "abc", EditStep::line_end, false},
        {"DEL erases", "abx\x7F" "c\r", "abc", EditStep::line_end, false},
        {"erase on nothing", "\b\x7F" "a\r", "a", EditStep::line_end, false},
        {"Ctrl-U kills", "junk\x15ok\r", "ok", EditStep::line_end, false},
        {"NUL is kept", std::string("a\0b\r", 4), std::string("a\0b", 3), EditStep::line_end, false},
        {"seven fit", "1234567\r", "1234567", EditStep::line_end, false},
        {"eight are too long", "12345678\r", "1234567", EditStep::line_end, true},
        {"erasing the excess", "123456789\b\b\r", "1234567", EditStep::line_end, false},
        {"no line end yet", "abc", "abc", EditStep::more, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Edited edited = edit_all(c.bytes);
        EXPECT_EQ(edited.step, c.step);
        EXPECT_EQ(edited.kept, c.kept);
        EXPECT_EQ(edited.too_long, c.too_long);
    }
}

TEST(LineEditor, TakesTheTerminalsOwnKeysAsWell)
{
    // In order: erase, kill and break, as the checks below use them.
    const EditKeys keys = {'#', '@', '!'};
    EXPECT_EQ(edit_all("abx#c\r", keys).kept, "abc");
    EXPECT_EQ(edit_all("junk@ok\r", keys).kept, "ok");
    EXPECT_EQ(edit_all("ab!", keys).step, EditStep::break_key);
    EXPECT_EQ(edit_all("ab\x03", keys).step, EditStep::break_key) << "Ctrl-C whatever the terminal says";
}

TEST(LineEditor, SeesEnterHoweverItIsSent)
{
    EXPECT_EQ(key_code('\r'), key_enter);
    EXPECT_EQ(key_code('\n'), key_enter);
    EXPECT_EQ(key_code('y'), 'y');
    EXPECT_EQ(key_code(3), 3);
}

TEST(LineEditor, KnowsTheSecondByteOfAnEnter)
{
    // LF or NUL may follow the CR of one Enter; a second CR is a new key press.
    EXPECT_TRUE(is_rest_of_enter('\n'));
    EXPECT_TRUE(is_rest_of_enter('\0'));
    EXPECT_FALSE(is_rest_of_enter('\r'));
    EXPECT_FALSE(is_rest_of_enter('s'));
}

}  // namespace
