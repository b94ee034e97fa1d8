// The caller's character set: the bytes each glyph becomes.
#include "console/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, GivesEachGlyphInTheCallersBytes)
{
    const struct {
        unsigned char code;
        const char* cp437;
        const char* utf8;
    } cases[] = {
        {0xB1, "\xB1", "\xE2\x96\x92"},  // medium shade, the track
        {0xDB, "\xDB", "\xE2\x96\x88"},  // full block, the bar
        {0xB0, "\xB0", "\xE2\x96\x91"},  // light shade
        {0x80, "\x80", "\xC3\x87"},      // C cedilla: two bytes
        {0xFF, "\xFF", "\xC2\xA0"},      // no-break space
        {'A', "A", "A"},
        {'\r', "\r", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(glyph(Charset::cp437, c.code), c.cp437);
        EXPECT_EQ(glyph(Charset::utf8, c.code), c.utf8);
    }
    EXPECT_EQ(cp437_unicode(0xE0), U'\u03B1');
}

}  // namespace
