// How every tool words a message: one literal with a "%s" where each piece
// goes, written in one allocation. A call passes the literal and the
// pieces' addresses, and what kind each piece is is a constant (on DOS the
// code of messages built piece by piece is what does not fit in the
// program's segment).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace message_detail {

consteval std::size_t places_in(const char* wording)
{
    std::size_t places = 0;
    for (const char* c = wording; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            ++places;
        }
    }
    return places;
}

// Not constexpr: a wording whose places and pieces differ calls it and so
// does not compile.
void places_and_pieces_differ();

}  // namespace message_detail

/// A literal with as many "%s" as a message has pieces, checked as it compiles.
template <std::size_t Pieces> struct Wording {
    const char* text;
    // A literal is the wording: implicit, as each call passes one.
    // cppcheck-suppress noExplicitConstructor
    consteval Wording(const char* wording) : text(wording)
    {
        if (message_detail::places_in(wording) != Pieces) {
            message_detail::places_and_pieces_differ();
        }
    }
};

/// Sets text to wording with its places filled by the pieces at, in order,
/// each of the kind kinds names: 's' a std::string, 'v' a
/// std::string_view, 'c' a C string, 'i' and 'I' a signed number of 32 and
/// 64 bits, 'u' and 'U' an unsigned one, written in decimal.
void word_pieces(std::string& text, const char* wording, const char* kinds, const void* const* at);
/// The same, as a new string.
[[nodiscard]] std::string worded_pieces(const char* wording, const char* kinds, const void* const* at);

namespace message_detail {

/// The most pieces a message may have.
inline constexpr std::size_t most_pieces = 8;

template <class Piece> constexpr char kind_of()
{
    if constexpr (std::is_same_v<Piece, std::string>) {
        return 's';
    } else if constexpr (std::is_same_v<Piece, std::string_view>) {
        return 'v';
    } else if constexpr (std::is_integral_v<Piece> && !std::is_same_v<Piece, bool> && !std::is_same_v<Piece, char>) {
        static_assert(sizeof(Piece) == 4 || sizeof(Piece) == 8, "a number is of 32 or 64 bits");
        constexpr bool wide = sizeof(Piece) == 8;
        if constexpr (std::is_signed_v<Piece>) {
            return wide ? 'I' : 'i';
        } else {
            return wide ? 'U' : 'u';
        }
    } else {
        static_assert(std::is_convertible_v<const Piece&, const char*>,
                      "a piece is a string, a view, a C string or a number");
        return 'c';
    }
}

// Each kind of call's pieces named once, as constants.
template <class... Pieces> inline constexpr char kinds[] = {kind_of<Pieces>()..., '\0'};

template <class Piece> const void* at(const Piece& piece)
{
    if constexpr (kind_of<Piece>() == 'c') {
        return static_cast<const char*>(piece);
    } else {
        return &piece;
    }
}

}  // namespace message_detail

/// Sets text to the wording with each "%s" the next piece.
template <class... Pieces> void word(std::string& text, Wording<sizeof...(Pieces)> wording, const Pieces&... pieces)
{
    static_assert(sizeof...(Pieces) <= message_detail::most_pieces, "a message of fewer pieces");
    const void* const at[sizeof...(Pieces) + 1] = {message_detail::at(pieces)...};  // one more, for no piece
    word_pieces(text, wording.text, message_detail::kinds<Pieces...>, at);
}

/// The wording with each "%s" the next piece.
template <class... Pieces> [[nodiscard]] std::string worded(Wording<sizeof...(Pieces)> wording, const Pieces&... pieces)
{
    static_assert(sizeof...(Pieces) <= message_detail::most_pieces, "a message of fewer pieces");
    const void* const at[sizeof...(Pieces) + 1] = {message_detail::at(pieces)...};
    return worded_pieces(wording.text, message_detail::kinds<Pieces...>, at);
}
