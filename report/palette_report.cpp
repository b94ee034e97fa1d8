#include "report/palette_report.h"

#include "hostfiles/record_words.h"
#include "hostfiles/user_list.h"
#include "platform/process.h"
#include "version.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr int differences_listed = 10;
constexpr std::int64_t decimal_base = 10;
constexpr unsigned hex_base = 16;
constexpr std::size_t number_width = 6;
constexpr std::size_t output_buffer_size = std::size_t{1} << 16;
constexpr const char* usage = "usage: quorvel-report [--color=auto|always|never] <USER.LST> [<user number>]\n";
constexpr const char* sgr_reset = "\x1b[0m";
constexpr const char* help = "\n"
                             "Lists the palette of every record of a bulletin board's user list, read-only:\n"
                             "the two colour tables of each record in hex, and, given a user number, whether\n"
                             "each record from 1 on has that user's palette.\n"
                             "\n"
                             "  --color=WHEN  draw each byte's hex digits in the colours it stands for:\n"
                             "                auto (on a terminal, unless TERM is dumb or NO_COLOR is set),\n"
                             "                always or never\n"
                             "  --help        show this text and exit\n"
                             "  --version     show the version and exit\n"
                             "\n"
                             "Exit status: 0 all match (or no user given), 1 some differ, 2 bad command line,\n"
                             "3 the list cannot be read, 4 the report cannot be written.\n";

struct Arguments {
    bool colour = false;
    const char* path = nullptr;
    bool has_user = false;
    std::int64_t user = 0;
};

struct Tally {
    std::set<std::string> palettes;  ///< those of records 1 to the last, each once
    std::int64_t matching = 0;
    std::int64_t differing = 0;
    std::int64_t first_differing[differences_listed] = {};
};

// Colour where a person reads the report: a terminal that is not "dumb",
// unless NO_COLOR asks for none (no-color.org).
bool wants_colour()
{
    const char* term = std::getenv("TERM");
    const char* no_colour = std::getenv("NO_COLOR");
    return stdout_takes_colour() && term != nullptr && std::strcmp(term, "dumb") != 0 &&
           (no_colour == nullptr || *no_colour == '\0');
}

bool parse_colour(const char* option, bool& colour)
{
    const std::string when = option;
    if (when == "--color" || when == "--color=always") {
        colour = true;
    } else if (when == "--color=never") {
        colour = false;
    } else if (when == "--color=auto") {
        colour = wants_colour();
    } else {
        return false;
    }
    return true;
}

bool parse_arguments(int argc, char** argv, Arguments& arguments)
{
    arguments.colour = wants_colour();
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (!parse_colour(argv[first], arguments.colour)) {
            return false;
        }
    }
    if (first == argc || argc - first > 2) {
        return false;
    }
    arguments.path = argv[first];
    arguments.has_user = first + 1 < argc;
    return !arguments.has_user || parse_decimal(argv[first + 1], arguments.user);
}

// Errors writing the report are caught once, when stdout is flushed at the end.
void emit(const std::string& text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

void append_hex(std::string& line, const unsigned char* bytes, bool colour)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < colour_table_size; ++i) {
        if (i > 0) {
            line += ' ';
        }
        if (colour) {
            line += sgr_of_attribute(bytes[i]);
        }
        line += digits[bytes[i] / hex_base];
        line += digits[bytes[i] % hex_base];
        if (colour) {
            line += sgr_reset;
        }
    }
}

void write_record_line(std::int64_t number, const PaletteBlock& palette, const PaletteBlock* user, bool colour)
{
    const char* mark = user == nullptr ? nullptr : same_palette(palette, *user) ? "same" : "DIFF";
    emit(report_record_line(number, palette, mark, colour) + "\n");
}

void count(Tally& tally, std::int64_t number, bool same)
{
    if (same) {
        ++tally.matching;
        return;
    }
    if (tally.differing < differences_listed) {
        tally.first_differing[tally.differing] = number;
    }
    ++tally.differing;
}

std::string comparison(const Tally& tally, std::int64_t user, std::int64_t last)
{
    const std::string whose = "user " + std::to_string(user) + "'s palette";
    if (last < 1) {
        return "no record from 1 on to compare with " + whose;
    }
    std::string text = std::to_string(tally.matching) + " of records 1 to " + std::to_string(last) + " match " + whose;
    if (tally.differing > 0) {
        text += "; differing: ";
        const std::int64_t listed = std::min<std::int64_t>(tally.differing, differences_listed);
        for (std::int64_t i = 0; i < listed; ++i) {
            text += (i > 0 ? ", " : "") + std::to_string(tally.first_differing[i]);
        }
        if (tally.differing > differences_listed) {
            text += ", ... (" + std::to_string(tally.differing) + " in all)";
        }
    }
    return text;
}

void write_summary(const Arguments& arguments, const Tally& tally, std::int64_t last, std::int64_t length)
{
    const std::int64_t whole = last + 1;
    std::string text = report_records_counted(last);
    if (arguments.has_user) {
        text += "; " + comparison(tally, arguments.user, last);
    }
    if (last >= 1) {
        text += "; " + count_of(static_cast<std::int64_t>(tally.palettes.size()), "distinct palette") +
                " in records 1 to " + std::to_string(last);
    }
    const std::int64_t trailing = length - whole * static_cast<std::int64_t>(record_size);
    text += "; " + count_of(trailing, "byte") + report_summary_end + "\n";
    emit(text);
}

void write_header(const Arguments& arguments)
{
    emit(report_header(arguments.has_user, arguments.user) + "\n");
}

void complain(const std::string& text)
{
    (void)std::fprintf(stderr, "quorvel-report: %s\n", text.c_str());
}

// Reads the given user's record; false, with the reason told, when it is not
// there whole.
bool read_user(RecordFile list, const Arguments& arguments, std::int64_t last, UserRecord& record)
{
    const std::string user = std::to_string(arguments.user);
    std::string why;
    // Beyond the list, no record is read: its offset might not even be a number.
    const RecordRead read =
        arguments.user > last ? RecordRead::past_end : read_record(list, arguments.user, record, why);
    if (read == RecordRead::failed) {
        complain("cannot read record " + user + " of " + arguments.path + ": " + why);
    } else if (read == RecordRead::past_end) {
        complain("user " + user + " has no whole record in " + arguments.path + ", which holds " +
                 (last < 0 ? std::string("no whole record") : "records 0 to " + std::to_string(last)));
    }
    return read == RecordRead::whole;
}

// Lists records 0 to last; false, with the reason told, at the first that
// cannot be read.
bool list_records(RecordFile list, const Arguments& arguments, const PaletteBlock* user, std::int64_t last,
                  Tally& tally)
{
    UserRecord record;
    std::string why;
    for (std::int64_t r = 0; r <= last; ++r) {
        const RecordRead read = read_record(list, r, record, why);
        if (read != RecordRead::whole) {
            complain("cannot read record " + std::to_string(r) + " of " + arguments.path + ": " +
                     (read == RecordRead::failed ? why : std::string("the file has become shorter")));
            return false;
        }
        const PaletteBlock palette = palette_of(record);
        write_record_line(r, palette, user, arguments.colour);
        if (r >= 1) {
            tally.palettes.emplace(reinterpret_cast<const char*>(&palette), sizeof palette);
        }
        if (user != nullptr && r >= 1) {
            count(tally, r, same_palette(palette, *user));
        }
    }
    return true;
}

int report_on(RecordFile list, const Arguments& arguments)
{
    std::string why;
    const std::int64_t length = file_length(list, why);
    if (length < 0) {
        complain(std::string("cannot find the length of ") + arguments.path + ": " + why);
        return report_unreadable;
    }
    const std::int64_t last = last_record_number(length);
    UserRecord user_record;
    PaletteBlock user_palette;
    if (arguments.has_user) {
        if (!read_user(list, arguments, last, user_record)) {
            return report_unreadable;
        }
        user_palette = palette_of(user_record);
    }
    write_header(arguments);
    Tally tally;
    if (!list_records(list, arguments, arguments.has_user ? &user_palette : nullptr, last, tally)) {
        return report_unreadable;
    }
    write_summary(arguments, tally, last, length);
    return tally.differing > 0 ? report_differs : report_matches;
}

// For --help and --version: the text, and whether it reached stdout.
int finish_output(const std::string& text)
{
    emit(text);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write to standard output: ") + std::strerror(errno));
        return report_not_written;
    }
    return report_matches;
}

}  // namespace

bool parse_decimal(const char* text, std::int64_t& number)
{
    const bool negative = *text == '-';
    const char* digit = negative ? text + 1 : text;
    if (*digit == '\0') {
        return false;
    }
    std::int64_t value = 0;
    for (; *digit != '\0'; ++digit) {
        const std::int64_t next = *digit - '0';
        if (*digit < '0' || *digit > '9' || value > (INT64_MAX - next) / decimal_base) {
            return false;
        }
        value = value * decimal_base + next;
    }
    number = negative ? -value : value;
    return true;
}

std::string report_header(bool has_user, std::int64_t user)
{
    std::string header = "record  colour table 1                 colour table 2";
    if (has_user) {
        header += "                 user " + std::to_string(user);
    }
    return header;
}

// "     3  30 31 ... 39  3a 3b ... 43  same"
std::string report_record_line(std::int64_t number, const PaletteBlock& palette, const char* mark, bool colour)
{
    std::string line = std::to_string(number);
    if (line.size() < number_width) {
        line.insert(0, number_width - line.size(), ' ');
    }
    line += "  ";
    append_hex(line, palette.table1, colour);
    line += "  ";
    append_hex(line, palette.table2, colour);
    if (mark != nullptr) {
        line += std::string("  ") + mark;
    }
    return line;
}

std::string report_records_counted(std::int64_t last)
{
    return last < 0 ? std::string("No whole record")
                    : count_of(last + 1, "record") + " (0 to " + std::to_string(last) + ")";
}

std::string sgr_of_attribute(unsigned char attribute)
{
    // DOS numbers the colours black, blue, green, cyan, red, magenta, brown,
    // grey; ANSI black, red, green, yellow, blue, magenta, cyan, white.
    static constexpr int ansi[] = {0, 4, 2, 6, 1, 5, 3, 7};
    constexpr unsigned colour_bits = 0x07U;
    constexpr unsigned bright_bit = 0x08U;
    constexpr unsigned blink_bit = 0x80U;
    constexpr unsigned background_shift = 4U;
    constexpr int sgr_foreground = 30;
    constexpr int sgr_bright_foreground = 90;
    constexpr int sgr_background = 40;
    const int foreground =
        ((attribute & bright_bit) != 0 ? sgr_bright_foreground : sgr_foreground) + ansi[attribute & colour_bits];
    const int background = sgr_background + ansi[(attribute >> background_shift) & colour_bits];
    std::string sgr = "\x1b[" + std::to_string(foreground) + ";" + std::to_string(background);
    if ((attribute & blink_bit) != 0) {
        sgr += ";5";  // blink
    }
    return sgr + "m";
}

int run_palette_report(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        return finish_output(std::string(usage) + help);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return finish_output(std::string("quorvel-report ") + quorvel_version + "\n");
    }
    Arguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        (void)std::fputs(usage, stderr);
        return report_bad_command_line;
    }
    RecordFile list;
    std::string why;
    if (!open_record_file(arguments.path, FileAccess::read_only, list, why)) {
        complain(std::string("cannot open ") + arguments.path + ": " + why);
        return report_unreadable;
    }
    static char output_buffer[output_buffer_size];
    (void)std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    const int status = report_on(list, arguments);
    (void)close_file(list, why);  // read only: closing cannot lose anything
    // A full disk shows up only when the buffer is flushed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write the report: ") + std::strerror(errno));
        return report_not_written;
    }
    return status;
}
