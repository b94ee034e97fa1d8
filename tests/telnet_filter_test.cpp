// The bytes a socket carries, as the filter takes them: the caller's keys
// pass, telnet commands do not, wherever a read happens to split them.
#include "console/telnet_filter.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// What the filter passes of wire, fed in pieces of piece bytes; the filter
// keeps its state from one piece to the next, as from one read to the next.
std::string filtered(const std::string& wire, std::size_t piece)
{
    TelnetFilter filter;
    std::string data;
    for (std::size_t start = 0; start < wire.size(); start += piece) {
        for (const char c : wire.substr(start, piece)) {
            if (telnet_data(filter, static_cast<unsigned char>(c))) {
                data += c;
            }
        }
    }
    return data;
}

TEST(TelnetFilter, PassesTheKeysAndTakesOutTheCommands)
{
    const std::string iac = "\xFF";
    const std::string nul(1, '\0');
    const struct {
        const char* name;
        std::string wire;
        std::string data;
    } cases[] = {
        {"plain keys", "Ysecret\r\n", "Ysecret\r\n"},
        {"IAC IAC is a 255", "a" + iac + iac + "b",
         "a\xFF"
         "b"},
        {"DO ECHO",
         "Y" + iac +
             "\xFD\x01"
             "secret",
         "Ysecret"},
        {"WILL, WONT, DONT",
         iac +
             "\xFB\x03"
             "a" +
             iac +
             "\xFC\x01"
             "b" +
             iac +
             "\xFE\x22"
             "c",
         "abc"},
        {"an option byte that looks like IAC", iac + "\xFD" + iac + "x", "x"},
        {"window size",
         "se" + iac + "\xFA\x1F" + nul + "\x50" + nul + "\x18" + iac +
             "\xF0"
             "cret",
         "secret"},
        {"a 255 inside a subnegotiation",
         iac + "\xFA\x1F" + nul + iac + iac + nul + "\x18" + iac +
             "\xF0"
             "ok",
         "ok"},
        {"another command: are you there",
         "a" + iac +
             "\xF6"
             "b",
         "ab"},
        {"a no-operation between CR and LF", "\r" + iac + "\xF1\n", "\r\n"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(filtered(c.wire, piece), c.data);
        }
    }
}

}  // namespace
