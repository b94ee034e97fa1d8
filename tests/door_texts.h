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

/// The bar's update that shows cells full blocks.
inline std::string bar(std::int64_t cells)
{
    return std::string(static_cast<std::size_t>(cells), '\xDB') + "\r";
}

/// The progress display of a list whose last record is last: the track on a
/// line of its own, then the bar each time its number of blocks changes.
inline std::string progress(std::int64_t last)
{
    std::string text = "\n" + track;
    std::int64_t drawn = 0;
    for (std::int64_t r = 1; r <= last; ++r) {
        const std::int64_t cells = std::min<std::int64_t>(10 * r / last + 1, 10);
        if (cells != drawn) {
            text += bar(cells);
            drawn = cells;
        }
    }
    return text;
}

}  // namespace door

/// A waitpid status as one number: the exit status, or 1000 and the signal.
[[nodiscard]] int exit_status(int waitpid_status);
