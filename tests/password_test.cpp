/*
 * Checks that passwords_match ignores case for the letters A to Z alone and otherwise wants the
 * same bytes and the same length, through one table of pairs.
 */
#include "door/palette_tool.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordsMatch, FoldsOnlyLettersAToZ)
{
    using namespace std::string_view_literals;
    // The rows with an embedded NUL need the sv suffix: a view made from a plain literal would end
    // at the NUL, leaving just "a".
    const struct {
        std::string_view typed;
        std::string_view expected;
        bool match;
    } cases[] = {
        {"Secret", "Secret", true},
        {"sEcReT", "SECRET", true},
        {"", "", true},
        {"Secret ", "Secret", false},
        {" Secret", "Secret", false},
        {"Secre", "Secret", false},
        {"Secret", "Secre", false},
        {"", "x", false},
        {"\xE4", "\xC4", false},  // no folding beyond ASCII letters
        {"[", "{", false},        // differ by the case bit, but are not letters
        {"@", "`", false},
        {"a\0b"sv, "A\0B"sv, true},
        {"a\0b"sv, "a"sv, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + std::string(c.expected));
        EXPECT_EQ(passwords_match(c.typed, c.expected), c.match);
    }
}

}  // namespace
