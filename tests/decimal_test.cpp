// Whole numbers read and written in decimal, at their limits.
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Holds the decimal readers and writers to their exact limits. Both readers take a start and an
// end pointer and return the place after the last digit they used, or null when they read no
// number. The tables check that pointer together with the value, and the last test writes the
// extreme numbers back as text.
TEST(Decimal, ReadsTheDigitsAtTheStartWithinTheirLimit)
{
    constexpr std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        // The limit itself is allowed. A number above it is refused whole: "10" with a limit of 9
        // gives nothing, not the 1 that would still fit.
        std::uint64_t most;
        long long digits_read;  // -1: none read
        std::uint64_t value;
    } cases[] = {
        {"0", any, 1, 0},
        {"42-20261224", any, 2, 42},
        {"007", any, 3, 7},
        {"18446744073709551615", any, 20, any},
        {"18446744073709551616", any, -1, 0},
        {"9223372036854775807", INT64_MAX, 19, INT64_MAX},
        {"9223372036854775808", INT64_MAX, -1, 0},
        {"10", 9, -1, 0},
        {"", any, -1, 0},
        {"-1", any, -1, 0},
        {"+1", any, -1, 0},
        {" 1", any, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A number no row expects, so a write on a refused text would show.
        std::uint64_t value = 12345;
        const char* end = read_unsigned(c.text, c.text + std::strlen(c.text), c.most, value);
        if (c.digits_read < 0) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(value, 12345U);  // left as it was
        } else {
            EXPECT_EQ(end, c.text + c.digits_read);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Decimal, ReadsASignedNumberToItsLimits)
{
    const struct {
        const char* text;
        bool read;
        std::int64_t value;
    } cases[] = {
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775809", false, 0},
        {"9223372036854775808", false, 0},
        {"-0", true, 0},
        {"-", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t value = 0;
        const char* last = c.text + std::strlen(c.text);
        const char* end = read_signed(c.text, last, value);
        // A text that is read must be used up to its end here; there are no rows with something
        // after the digits.
        EXPECT_EQ(end, c.read ? last : nullptr);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Decimal, WritesEveryNumberItReads)
{
    DecimalDigits digits;
    // INT64_MIN has no positive counterpart in 64 signed bits, so a writer that simply negated it
    // would overflow.
    EXPECT_EQ(signed_decimal(INT64_MIN, digits), "-9223372036854775808");
    EXPECT_EQ(signed_decimal(-1, digits), "-1");
    EXPECT_EQ(signed_decimal(0, digits), "0");
    EXPECT_EQ(unsigned_decimal(std::numeric_limits<std::uint64_t>::max(), digits), "18446744073709551615");
}

}  // namespace
