#include "console/charset.h"

#include <string_view>

namespace {

constexpr unsigned char ascii_end = 0x80;

// Code page 437's upper half as Unicode; the lower half is ASCII, and its
// control codes (CR, LF) stay controls. Eight to a row, from 0x80.
// clang-format off
constexpr char32_t cp437_upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

}  // namespace

bool read_charset(const char* setting, Charset& charset)
{
    const std::string_view name = setting == nullptr ? "cp437" : setting;
    if (name == "cp437") {
        charset = Charset::cp437;
        return true;
    }
    if (name == "utf-8") {
        charset = Charset::utf8;
        return true;
    }
    return false;
}

char32_t cp437_unicode(unsigned char code)
{
    return code < ascii_end ? static_cast<char32_t>(code) : cp437_upper[code - ascii_end];
}

std::string glyph(Charset charset, unsigned char code)
{
    const char32_t c = cp437_unicode(code);
    if (charset == Charset::cp437 || c < ascii_end) {
        return std::string(1, static_cast<char>(code));
    }
    // Every character of the table lies below U+10000: two or three bytes,
    // a lead byte and six bits in each continuation byte.
    constexpr char32_t two_byte_end = 0x800;
    constexpr char32_t two_byte_lead = 0xC0;
    constexpr char32_t three_byte_lead = 0xE0;
    constexpr char32_t continuation = 0x80;
    constexpr unsigned bits = 6;
    constexpr char32_t low_bits = (char32_t{1} << bits) - 1;
    const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (c < two_byte_end) {
        return {byte(two_byte_lead | (c >> bits)), byte(continuation | (c & low_bits))};
    }
    return {byte(three_byte_lead | (c >> (2 * bits))), byte(continuation | ((c >> bits) & low_bits)),
            byte(continuation | (c & low_bits))};
}
