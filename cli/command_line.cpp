#include "cli/command_line.h"

#include "build_options.h"
#include "version.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

bool write_to_stdout(const char* tool, std::string_view text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A full disk shows up only when the buffer is flushed.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(tool, std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

void complain(const char* tool, std::string_view text)
{
    (void)std::fprintf(stderr, "%s: %.*s\n", tool, static_cast<int>(text.size()), text.data());
}

void complain_of_usage(const char* tool, std::string_view what_was_wrong, std::string_view usage)
{
    complain(tool, what_was_wrong);
    (void)std::fprintf(stderr, "%.*sTry '%s --help'.\n", static_cast<int>(usage.size()), usage.data(), tool);
}

std::string manual_line(const char* tool)
{
    return quorvel_manuals_as_text ? std::string("\nThe manual: ") + tool + ".txt, beside the program.\n"
                                   : std::string("\nThe manual: man ") + tool + ".\n";
}

std::string version_text(const char* tool)
{
    return std::string(tool) + " " + quorvel_version + "\n" + quorvel_copyright + "\n" + quorvel_licence + "\n";
}

std::optional<std::int64_t> parse_decimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;  // from_chars would take a second sign
    }
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<int> answer_command_line(const ToolWords& words, const CommandLine& line)
{
    if (!line.answer.empty()) {
        const std::string text = line.answer == "--version"
                                     ? version_text(words.name)
                                     : std::string(words.usage) + std::string(words.help) +
                                           manual_line(words.manual != nullptr ? words.manual : words.name);
        return write_to_stdout(words.name, text) ? 0 : status_answer_lost;
    }
    if (!line.what_was_wrong.empty()) {
        complain_of_usage(words.name, line.what_was_wrong, words.usage);
        return words.bad_command_line;
    }
    return std::nullopt;
}

NextOption next_option(int argc, char** argv, int& next)
{
    if (next >= argc) {
        return {};
    }
    const std::string_view argument = argv[next];
    if (argument.size() < 2 || argument[0] != '-') {
        return {};
    }
    ++next;
    if (argument == "--") {
        return {};
    }
    const bool answer = argument == "--help" || argument == "-h" || argument == "--version";
    return {answer ? OptionStep::answer : OptionStep::option, argument};
}
