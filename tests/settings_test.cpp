// The settings the environment gives: the names of a caller's character
// set, the numbers a setting may take, and the first refusal kept.
#include "cli/settings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(Settings, ReadsTheCharsetNamesPeopleUse)
{
    const struct {
        const char* setting;  ///< null: unset
        bool read;
        Charset charset;
    } cases[] = {
        {nullptr, true, Charset::cp437},
        {"cp437", true, Charset::cp437},
        {"utf-8", true, Charset::utf8},
        {"UTF-8", true, Charset::utf8},  // what locale charmap prints
        {"utf8", true, Charset::utf8},
        {"Utf8", true, Charset::utf8},
        {"CP437", true, Charset::cp437},
        {"ibm437", true, Charset::cp437},
        {"IBM437", true, Charset::cp437},
        {"", false, {}},
        {"utf-8 ", false, {}},
        {"utf_8", false, {}},
        {"latin1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        const std::optional<Charset> charset = read_charset(c.setting);
        EXPECT_EQ(charset.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(charset, c.charset);
        }
    }
}

TEST(Settings, ReadsANumberOnlyWhenItIsAllDigitsWithinItsRange)
{
    const struct {
        const char* text;
        bool read;
        std::int64_t number;
    } cases[] = {
        {"1", true, 1},
        {"86400", true, 86400},
        {"000000000000000000000000300", true, 300},  // leading zeros are no overflow
        {"0", false, 0},
        {"86401", false, 0},
        {"", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int64_t> number = parse_number_within(c.text, 1, 86400);
        EXPECT_EQ(number.has_value(), c.read);
        EXPECT_EQ(number.value_or(-1), c.read ? c.number : -1);
    }
}

// The door refuses a wrong setting before it greets anyone: the first one
// is named, and every other keeps its default.
TEST(Settings, NamesTheFirstDoorSettingOfAWrongForm)
{
    ASSERT_EQ(setenv("QUORVEL_IDLE_SECONDS", "5x", 1), 0);
    ASSERT_EQ(setenv("QUORVEL_CHARSET", "latin1", 1), 0);
    Settings settings = read_settings();
    EXPECT_EQ(settings.refused,
              "QUORVEL_IDLE_SECONDS is \"5x\", but it must be a whole number of seconds from 1 to 86400.");
    EXPECT_EQ(settings.idle_seconds, default_idle_seconds);
    ASSERT_EQ(setenv("QUORVEL_IDLE_SECONDS", "90", 1), 0);
    ASSERT_EQ(setenv("QUORVEL_CHARSET", "utf-8\x1b", 1), 0);
    settings = read_settings();
    EXPECT_EQ(settings.refused, "QUORVEL_CHARSET is \"utf-8?\", but it must be cp437 or utf-8.");
    EXPECT_EQ(settings.idle_seconds, 90);
    ASSERT_EQ(unsetenv("QUORVEL_IDLE_SECONDS"), 0);
    ASSERT_EQ(unsetenv("QUORVEL_CHARSET"), 0);
    EXPECT_EQ(read_settings().refused, "");
}

}  // namespace
