// The door's own words, as every test of the built programs expects them
// (before line ends are translated), and how a test reads an exit status.
#pragma once

#include <string>

namespace door {

const std::string question = "Do you wish to change everyone's colors to match yours? ";
const std::string password_prompt = "\nPlease enter the Paint Coordinator Password: ";
const std::string declined = "No\n\nVery well.  Now exiting...\n\n";
const std::string wrong = "\nYou did not enter the correct password.  Butthead.\nNow exiting...\n\n";
const std::string no_answer = "\nThe console input ended before an answer.  Now exiting...\n";
const std::string usage = "## USAGE: quorvel <chain.txt> <password>\n   Giving up...\n";
const std::string track = std::string(10, '\xB1') + "\r";

}  // namespace door

/// A waitpid status as one number: the exit status, or 1000 and the signal.
[[nodiscard]] int exit_status(int waitpid_status);
