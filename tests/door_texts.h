// The door's own words, as every test of the built programs expects them
// (before line ends are translated), and how a test reads an exit status.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace door {

const std::string question = "Do you wish to change everyone's colors to match yours? ";
const std::string password_prompt = "\nPlease enter the Paint Coordinator Password: ";
const std::string declined = "No\n\nVery well.  Now exiting...\n\n";
const std::string wrong = "\nYou did not enter the correct password.  Butthead.\nNow exiting...\n\n";
const std::string no_answer = "\nThe console input ended before an answer.  Now exiting...\n";
const std::string usage = "## USAGE: quorvel <chain.txt> <password>\n   Giving up...\n";
const std::string track = std::string(10, '\xB1') + "\r";
const std::string done = "\nDone!\n";

/// The two glyphs as a terminal of each character set gets them.
struct Glyphs {
    std::string shade;
    std::string block;
};
const Glyphs cp437 = {"\xB1", "\xDB"};
const Glyphs utf8 = {"\xE2\x96\x92", "\xE2\x96\x88"};  // U+2592, U+2588

/// The bar's update that shows cells full blocks.
inline std::string bar(std::int64_t cells, const Glyphs& glyphs = cp437)
{
    std::string text;
    for (std::int64_t i = 0; i < cells; ++i) {
        text += glyphs.block;
    }
    return text + "\r";
}

/// The progress display of a list whose last record is last: the track on a
/// line of its own, then the bar each time its number of blocks changes.
inline std::string progress(std::int64_t last, const Glyphs& glyphs = cp437)
{
    std::string text = "\n";
    for (int i = 0; i < 10; ++i) {
        text += glyphs.shade;
    }
    text += "\r";
    std::int64_t drawn = 0;
    for (std::int64_t r = 1; r <= last; ++r) {
        const std::int64_t cells = std::min<std::int64_t>(10 * r / last + 1, 10);
        if (cells != drawn) {
            text += bar(cells, glyphs);
            drawn = cells;
        }
    }
    return text;
}

}  // namespace door

/// A waitpid status as one number: the exit status, or 1000 and the signal.
[[nodiscard]] int exit_status(int waitpid_status);
