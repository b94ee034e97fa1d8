#include "platform/message.h"

#include <numeric>

std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    text.reserve(std::accumulate(pieces.begin(), pieces.end(), std::size_t{0},
                                 [](std::size_t size, std::string_view piece) { return size + piece.size(); }));
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}
