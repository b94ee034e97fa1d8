#include "cli/settings.h"

#include "build_options.h"
#include "cli/command_line.h"
#include "platform/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr FileInt longest_idle_seconds = 86400;  // a day: beyond that, a typing slip

// A setting as the sysop can read it back: bytes a terminal would act on
// are shown as "?".
std::string printable(const char* text)
{
    std::string shown;
    for (; text != nullptr && *text != '\0'; ++text) {
        // Bytes from 0x80 up become "?" whether char is signed or not: they are then either below
        // the space or above "~".
        shown += *text >= ' ' && *text <= '~' ? *text : '?';
    }
    return shown;
}

void refuse(Settings& settings, std::string reason)
{
    // The first reason stays; later ones are dropped.
    if (settings.refused.empty()) {
        settings.refused = std::move(reason);
    }
}

}  // namespace

std::optional<FileInt> parse_number_within(std::string_view text, FileInt low, FileInt high)
{
    const std::optional<FileInt> value = text.empty() || text.front() == '-' ? std::nullopt : parse_decimal(text);
    if (!value || *value < low || *value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<Charset> read_charset(const char* setting)
{
    std::string name = setting == nullptr ? "cp437" : setting;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The spellings people use: what locale charmap prints, iconv's names.
    if (name == "cp437" || name == "ibm437") {
        return Charset::cp437;
    }
    if (name == "utf-8" || name == "utf8") {
        return Charset::utf8;
    }
    return std::nullopt;
}

Settings read_settings()
{
    Settings settings;
    settings.undo_dir = std::getenv("QUORVEL_UNDO_DIR");
    const char* term = std::getenv("TERM");
    settings.colour_terminal = term != nullptr && std::strcmp(term, "dumb") != 0;
    const char* no_colour = std::getenv("NO_COLOR");
    settings.no_colour = no_colour != nullptr && *no_colour != '\0';

    if (const char* idle = std::getenv("QUORVEL_IDLE_SECONDS"); idle != nullptr) {
        if (const std::optional<FileInt> seconds = parse_number_within(idle, 1, longest_idle_seconds)) {
            settings.idle_seconds = static_cast<int>(*seconds);
        } else {
            refuse(settings,
                   worded("QUORVEL_IDLE_SECONDS is \"%s\", but it must be a whole number of seconds from 1 to %s.",
                          printable(idle), longest_idle_seconds));
        }
    }
    if (const char* keep = std::getenv("QUORVEL_UNDO_KEEP"); keep != nullptr && *keep != '\0') {
        if (const std::optional<FileInt> files = parse_number_within(keep, 1, most_undo_files_kept)) {
            settings.undo_keep = *files;
        } else {
            word(settings.undo_keep_refused,
                 "QUORVEL_UNDO_KEEP is \"%s\", but it must be a whole number of undo files from 1 to %s.",
                 printable(keep), most_undo_files_kept);
            refuse(settings, settings.undo_keep_refused);
        }
    }
    const char* charset = std::getenv("QUORVEL_CHARSET");
    if (const std::optional<Charset> read = read_charset(charset)) {
        settings.charset = *read;
    } else {
        refuse(settings, worded("QUORVEL_CHARSET is \"%s\", but it must be cp437 or utf-8.", printable(charset)));
    }
    if (quorvel_test_hooks) {
        settings.test_write_way = std::getenv("QUORVEL_TEST_WRITE_WAY");
        const char* closing = std::getenv("QUORVEL_TEST_CLOSING_SECONDS");
        if (closing != nullptr) {
            if (const std::optional<FileInt> seconds = parse_number_within(closing, 1, closing_line_bound)) {
                settings.closing_seconds = static_cast<int>(*seconds);
            }
        }
    }
    return settings;
}
