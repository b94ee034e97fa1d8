// Messages worded from a literal and their pieces, exactly.
#include "platform/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Message, FillsEachPlaceWithItsPiece)
{
    const std::string path = "C:\\BBS\\USER.LST";
    const std::string_view why = std::string_view("denied, and more").substr(0, 6);
    const char* noun = "record";
    EXPECT_EQ(worded("Cannot open %s: %s.", path, why), "Cannot open C:\\BBS\\USER.LST: denied.");
    EXPECT_EQ(worded("%s%s", noun, "s"), "records");
    EXPECT_EQ(worded("%s at the start, %s at the end: %s", "one", path, ""),
              "one at the start, C:\\BBS\\USER.LST at the end: ");
    EXPECT_EQ(worded("a lone %"), "a lone %");
}

TEST(Message, WritesNumbersInDecimal)
{
    const std::int32_t least32 = std::numeric_limits<std::int32_t>::min();
    const std::int64_t least64 = std::numeric_limits<std::int64_t>::min();
    const std::uint64_t most64 = std::numeric_limits<std::uint64_t>::max();
    const std::uint32_t zero = 0;
    EXPECT_EQ(worded("%s %s %s %s %s", least32, least64, most64, zero, std::int64_t{1023}),
              "-2147483648 -9223372036854775808 18446744073709551615 0 1023");
}

TEST(Message, MayTakeItsOwnTextAsAPiece)
{
    std::string text = "Cannot read record 3.";
    word(text, "%s\n%s", text, text);
    EXPECT_EQ(text, "Cannot read record 3.\nCannot read record 3.");
}

}  // namespace
