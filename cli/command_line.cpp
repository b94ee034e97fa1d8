#include "cli/command_line.h"

#include "build_options.h"
#include "platform/decimal.h"
#include "platform/message.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool write_to_stdout(const char* tool, std::string_view text)
{
    // Empty text passes this test, 0 bytes of 0, and still goes on to the flush.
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
    // After the tool's name a message goes on in lower case, as GNU tools
    // write it, though the library words it as a sentence for the door's
    // caller ("Cannot write...", but "QUORVEL_CHARSET is..." as it is).
    const bool sentence = text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z';
    if (!sentence) {
        (void)std::fprintf(stderr, "%s: %.*s\n", tool, static_cast<int>(text.size()), text.data());
        return;
    }
    (void)std::fprintf(stderr, "%s: %c%.*s\n", tool, text[0] - 'A' + 'a', static_cast<int>(text.size() - 1),
                       text.data() + 1);
}

void complain_pieces(const char* tool, const char* wording, const char* kinds, const void* const* at)
{
    complain(tool, worded_pieces(wording, kinds, at));
}

void complain_of_usage(const char* tool, std::string_view what_was_wrong, std::string_view usage)
{
    complain(tool, what_was_wrong);
    (void)std::fprintf(stderr, "%.*sTry '%s --help'.\n", static_cast<int>(usage.size()), usage.data(), tool);
}

std::string manual_line(const char* tool)
{
    return quorvel_manuals_as_text ? worded("\nThe manual: %s.txt, beside the program.\n", tool)
                                   : worded("\nThe manual: man %s.\n", tool);
}

std::string version_text(const char* tool)
{
    return worded("%s %s\n%s\n%s\n", tool, quorvel_version, quorvel_copyright, quorvel_licence);
}

std::optional<FileInt> parse_decimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t value = 0;
    if (digits.empty() || read_unsigned(digits.data(), digits.data() + digits.size(), most_file_int, value) !=
                              digits.data() + digits.size()) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<FileInt>(value);
    return negative ? -magnitude : magnitude;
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

NextOption leading_option(int argc, char** argv, int& next)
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

namespace {

ScannedOption wrong_option(std::string what)
{
    ScannedOption scanned;
    scanned.step = ScanStep::wrong;
    scanned.what_was_wrong = std::move(what);
    return scanned;
}

ScannedOption answer_option(std::string_view answer)
{
    ScannedOption scanned;
    scanned.step = ScanStep::answer;
    scanned.answer = answer;
    return scanned;
}

ScannedOption tool_option(std::size_t which, std::string_view value)
{
    ScannedOption scanned;
    scanned.step = ScanStep::option;
    scanned.which = which;
    scanned.value = value;
    return scanned;
}

// The long names a scan knows: the tool's, then help and version.
std::string_view long_name_of(const OptionName* names, std::size_t count, std::size_t which)
{
    return which < count ? names[which].long_name : which == count ? "help" : "version";
}

ScannedOption scan_long_option(OptionScan& scan, std::string_view argument, const OptionName* names, std::size_t count)
{
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? body.substr(equals + 1) : std::string_view();
    std::size_t found = 0;
    std::size_t starts = 0;
    std::string possibilities;
    for (std::size_t which = 0; which < count + 2; ++which) {
        const std::string_view known = long_name_of(names, count, which);
        if (known == name) {
            found = which;
            starts = 1;
            break;
        }
        if (!name.empty() && known.substr(0, name.size()) == name) {
            found = which;
            ++starts;
            possibilities += worded(" '--%s'", known);
        }
    }
    if (starts == 0) {
        return wrong_option(worded("unknown option '%s'", argument));
    }
    if (starts > 1) {
        return wrong_option(worded("option '--%s' is ambiguous; possibilities:%s", name, possibilities));
    }
    const std::string_view full = long_name_of(names, count, found);
    if (has_value && (found >= count || names[found].value == OptionValue::none)) {
        return wrong_option(worded("option '--%s' doesn't allow an argument", full));
    }
    if (found >= count) {
        return answer_option(found == count ? "--help" : "--version");
    }
    if (names[found].value == OptionValue::none) {
        return tool_option(found, {});
    }
    if (has_value) {
        return colour_when(value, false) ? tool_option(found, value) : wrong_option(wrong_when(value));
    }
    // A WHEN word may follow as an argument of its own; anything else is
    // an operand, and --color alone means always, as GNU tools take it.
    if (scan.next < scan.argc && colour_when(scan.argv[scan.next], false)) {
        return tool_option(found, scan.argv[scan.next++]);
    }
    return tool_option(found, "always");
}

ScannedOption scan_short_option(OptionScan& scan, const OptionName* names, std::size_t count)
{
    const char* argument = scan.argv[scan.next];
    const char letter = argument[scan.in_bundle];
    ++scan.in_bundle;
    if (argument[scan.in_bundle] == '\0') {
        scan.in_bundle = 0;
        ++scan.next;
    }
    if (letter == 'h') {
        return answer_option("--help");
    }
    for (std::size_t which = 0; which < count; ++which) {
        if (names[which].short_name == letter) {
            return tool_option(which, {});
        }
    }
    return wrong_option(worded("unknown option '-%s'", std::string_view(&letter, 1)));
}

}  // namespace

OptionScan start_option_scan(int argc, char** argv)
{
    OptionScan scan;
    scan.argc = argc;
    scan.argv = argv;
    return scan;
}

ScannedOption scan_option(OptionScan& scan, const OptionName* names, std::size_t count)
{
    while (scan.in_bundle == 0) {
        if (scan.next >= scan.argc) {
            return {};
        }
        const std::string_view argument = scan.argv[scan.next];
        if (argument == "--") {
            for (++scan.next; scan.next < scan.argc; ++scan.next) {
                scan.operands.push_back(scan.argv[scan.next]);
            }
            return {};
        }
        // No tool has a digit for a short option: "-1" is a number.
        if (argument.size() < 2 || argument[0] != '-' || (argument[1] >= '0' && argument[1] <= '9')) {
            scan.operands.push_back(scan.argv[scan.next++]);
        } else if (argument[1] == '-') {
            ++scan.next;
            return scan_long_option(scan, argument, names, count);
        } else {
            scan.in_bundle = 1;
        }
    }
    return scan_short_option(scan, names, count);
}

std::optional<bool> colour_when(std::string_view when, bool auto_colour)
{
    if (when == "always" || when == "yes" || when == "force") {
        return true;
    }
    if (when == "never" || when == "no" || when == "none") {
        return false;
    }
    if (when == "auto" || when == "tty" || when == "if-tty") {
        return auto_colour;
    }
    return std::nullopt;
}

std::string wrong_when(std::string_view when)
{
    return worded("invalid argument '%s' for '--color'; valid arguments are 'always', 'yes', 'force', 'never', 'no', "
                  "'none', 'auto', 'tty' and 'if-tty'",
                  when);
}
