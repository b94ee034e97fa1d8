/*
 * Lays out each piece as a view of its text, sums the exact length of the message, then copies
 * wording and pieces in turn into one string reserved at that length. The templates in message.h
 * supply the kinds and addresses in matching order.
 */
#include "platform/message.h"

#include "platform/decimal.h"

#include <cstdint>
#include <cstring>

namespace {

std::string_view piece_at(char kind, const void* at, DecimalDigits& digits)
{
    switch (kind) {
    case 'i':
        return signed_decimal(*static_cast<const std::int32_t*>(at), digits);
    case 'I':
        return signed_decimal(*static_cast<const std::int64_t*>(at), digits);
    case 'u':
        return unsigned_decimal(*static_cast<const std::uint32_t*>(at), digits);
    case 'U':
        return unsigned_decimal(*static_cast<const std::uint64_t*>(at), digits);
    case 's':
        return *static_cast<const std::string*>(at);
    case 'v':
        return *static_cast<const std::string_view*>(at);
    default:
        // For 'c' the address is that of the characters themselves, not of a pointer to them.
        return static_cast<const char*>(at);
    }
}

}  // namespace

std::string worded_pieces(const char* wording, const char* kinds, const void* const* at)
{
    const std::string_view whole(wording);
    const std::size_t count = std::strlen(kinds);
    // Each piece laid out once, numbers in digits, for the size and then the text.
    DecimalDigits digits[message_detail::most_pieces];
    std::string_view pieces[message_detail::most_pieces];
    // Each place gives up its two characters: "a %s b %s" with pieces of 3 and 4 makes 9 - 4 + 7 =
    // 12.
    std::size_t size = whole.size() - 2 * count;
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i] = piece_at(kinds[i], at[i], digits[i]);
        size += pieces[i].size();
    }
    std::string made;
    made.reserve(size);
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Only the wording is searched, so a "%s" inside a piece stays as text.
        const std::size_t place = whole.find("%s", from);
        made.append(whole.substr(from, place - from)).append(pieces[i]);
        from = place + 2;
    }
    made.append(whole.substr(from));
    return made;
}

void word_pieces(std::string& text, const char* wording, const char* kinds, const void* const* at)
{
    text = worded_pieces(wording, kinds, at);  // made apart from text, which may be one of the pieces
}
