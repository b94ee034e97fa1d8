#include "restore/palette_restore.h"

#include "hostfiles/record_words.h"
#include "hostfiles/user_list.h"
#include "platform/process.h"
#include "report/palette_report.h"
#include "version.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* usage = "usage: quorvel-restore [-n|--dry-run] <USER.LST> <saved report>\n";
constexpr const char* help = "\n"
                             "Gives every record of a user list back the palette that a saved report of\n"
                             "the same board shows for it (the output of quorvel-report, without colour).\n"
                             "Only records whose palette differs are written, and only their palette.\n"
                             "\n"
                             "  -n, --dry-run  check everything and tell what would change; write nothing\n"
                             "  --help         show this text and exit\n"
                             "  --version      show the version and exit\n"
                             "\n"
                             "Exit status: 0 restored (or nothing to restore), 2 bad command line, 3 the\n"
                             "report cannot be read or is refused, 4 the list cannot be opened, read or\n"
                             "locked (another run is writing it), 5 stopped part way, 6 restored but the\n"
                             "closing line could not be written.\n";
constexpr std::size_t hex_digits = 2;
constexpr int hex_base = 16;

struct Arguments {
    bool dry_run = false;
    const char* list = nullptr;
    const char* report = nullptr;
};

/// The palettes a saved report shows, records 0 to its last.
struct SavedReport {
    std::vector<PaletteBlock> palettes;
};

/// What the restore did, or would do, to records 1 to the report's last.
struct Counts {
    std::int64_t restored = 0;
    std::int64_t matched = 0;
};

void complain(const std::string& text)
{
    (void)std::fprintf(stderr, "quorvel-restore: %s\n", text.c_str());
}

std::string reason()
{
    return std::strerror(errno);
}

bool parse_arguments(int argc, char** argv, Arguments& arguments)
{
    int first = 1;
    if (first < argc && (std::strcmp(argv[first], "-n") == 0 || std::strcmp(argv[first], "--dry-run") == 0)) {
        arguments.dry_run = true;
        ++first;
    }
    if (argc - first != 2) {
        return false;
    }
    arguments.list = argv[first];
    arguments.report = argv[first + 1];
    return true;
}

// One line without its line end; false at the end of the file.
bool next_line(std::FILE* file, std::string& line)
{
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();  // a report saved as a Windows text file
    }
    return c == '\n' || !line.empty();
}

bool parse_hex(const std::string& token, unsigned char& byte)
{
    if (token.size() != hex_digits) {
        return false;
    }
    unsigned value = 0;
    for (const char c : token) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * hex_base + static_cast<unsigned>(digit);
    }
    byte = static_cast<unsigned char>(value);
    return true;
}

// A record line exactly as quorvel-report writes it: its number, palette
// and mark; false for any other line.
bool parse_record_line(const std::string& line, std::int64_t& number, PaletteBlock& palette, std::string& mark)
{
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || !parse_decimal(word.c_str(), number)) {
        return false;
    }
    for (std::size_t i = 0; i < 2 * colour_table_size; ++i) {
        unsigned char& byte = i < colour_table_size ? palette.table1[i] : palette.table2[i - colour_table_size];
        if (!(words >> word) || !parse_hex(word, byte)) {
            return false;
        }
    }
    mark.clear();
    words >> mark;
    const char* shown = mark.empty() ? nullptr : mark.c_str();
    return (mark.empty() || mark == "same" || mark == "DIFF") &&
           report_record_line(number, palette, shown, false) == line;
}

bool parse_header(const std::string& line, bool& has_user, std::int64_t& user)
{
    has_user = line != report_header(false, 0);
    if (!has_user) {
        return true;
    }
    const std::string prefix = report_header(true, 0);
    const std::string start = prefix.substr(0, prefix.size() - 1);  // up to the user's number
    return line.compare(0, start.size(), start) == 0 && parse_decimal(line.substr(start.size()).c_str(), user) &&
           report_header(true, user) == line;
}

bool is_summary(const std::string& line, std::int64_t last)
{
    const std::string start = report_records_counted(last);
    const std::string end = report_summary_end;
    return line.size() > start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
           line[start.size()] == ';' && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

std::string at_line(std::int64_t number, const std::string& what)
{
    return "line " + std::to_string(number) + ": " + what;
}

// Checks that each "same" and "DIFF" tells the truth about the palettes:
// a hand-edited palette shows up here.
bool marks_agree(const SavedReport& report, const std::vector<std::string>& marks, std::int64_t user,
                 std::string& error)
{
    const auto last = static_cast<std::int64_t>(report.palettes.size()) - 1;
    if (user < 0 || user > last) {
        error = "the report compares with user " + std::to_string(user) + ", whose record it does not list";
        return false;
    }
    const PaletteBlock& theirs = report.palettes[static_cast<std::size_t>(user)];
    for (std::size_t r = 0; r < marks.size(); ++r) {
        const bool same = same_palette(report.palettes[r], theirs);
        if ((marks[r] == "same") != same) {
            error = at_line(static_cast<std::int64_t>(r) + 2, "record " + std::to_string(r) + " is marked " + marks[r] +
                                                                  ", but its palette says otherwise");
            return false;
        }
    }
    return true;
}

// Every line is checked before anything is written: the header, one line
// per record from 0 up without gaps, the summary, and nothing after it.
bool check_lines(std::FILE* file, SavedReport& report, std::string& error)
{
    std::string line;
    bool has_user = false;
    std::int64_t user = 0;
    if (!next_line(file, line) || !parse_header(line, has_user, user)) {
        error = at_line(1, "not the header of a report of quorvel-report");
        return false;
    }
    std::vector<std::string> marks;
    std::int64_t number = 1;
    bool summarised = false;
    while (next_line(file, line)) {
        ++number;
        if (summarised) {
            error = at_line(number, "nothing may follow the summary line");
            return false;
        }
        std::int64_t record = 0;
        PaletteBlock palette{};
        std::string mark;
        const auto due = static_cast<std::int64_t>(report.palettes.size());
        if (parse_record_line(line, record, palette, mark)) {
            if (record != due) {
                error = at_line(number, "record " + std::to_string(record) + " where record " + std::to_string(due) +
                                            " was due");
                return false;
            }
            if (mark.empty() == has_user) {
                error = at_line(number, has_user ? "the record has no same or DIFF"
                                                 : "the record has a mark, but the "
                                                   "header names no user");
                return false;
            }
            report.palettes.push_back(palette);
            marks.push_back(mark);
        } else if (is_summary(line, due - 1)) {
            summarised = true;
        } else {
            error = at_line(number, "neither record " + std::to_string(due) +
                                        " as quorvel-report writes it nor the summary of " + std::to_string(due) +
                                        " records");
            return false;
        }
    }
    if (!summarised) {
        error = "the report ends without its summary line";
        return false;
    }
    return !has_user || marks_agree(report, marks, user, error);
}

bool read_saved_report(const char* path, SavedReport& report, std::string& error)
{
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        error = std::string("cannot open the report ") + path + ": " + reason();
        return false;
    }
    const bool checked = check_lines(file, report, error);
    const bool failed = std::ferror(file) != 0;
    const int saved_errno = errno;
    (void)std::fclose(file);  // read only: closing cannot lose anything
    if (failed) {
        errno = saved_errno;
        error = std::string("cannot read the report ") + path + ": " + reason();
        return false;
    }
    if (!checked) {
        error = std::string("refused ") + path + ", " + error + "; nothing was written";
    }
    return checked;
}

// The list must hold every record the report lists, and record 0, which
// nothing ever writes, must be the report's: else it is another board's.
int check_fits(RecordFile list, const Arguments& arguments, const SavedReport& report, std::int64_t last)
{
    const auto report_last = static_cast<std::int64_t>(report.palettes.size()) - 1;
    if (report_last > last) {
        const std::string held = last < 0 ? "no whole record" : "only " + record_range(0, last);
        complain(std::string("refused ") + arguments.report + ": it lists " + record_range(last + 1, report_last) +
                 ", but " + arguments.list + " holds " + held + "; nothing was written");
        return restore_report_refused;
    }
    if (report_last < 0) {
        return restore_done;
    }
    UserRecord first;
    std::string why;
    const RecordRead read = read_record(list, 0, first, why);
    if (read != RecordRead::whole) {
        complain(std::string("cannot read record 0 of ") + arguments.list + ": " +
                 (read == RecordRead::past_end ? std::string("the file has become shorter") : why) +
                 "; nothing was written");
        return restore_list_unreadable;
    }
    const PaletteBlock board = palette_of(first);
    if (!same_palette(board, report.palettes[0])) {
        complain(std::string("refused ") + arguments.report + ": its record 0 has another palette than record 0 of " +
                 arguments.list + ", so it is a report of another board; nothing was written");
        return restore_report_refused;
    }
    return restore_done;
}

// Gives records 1 to the report's last their palette back, writing only
// those that differ; stops at the first record that fails.
int restore_records(RecordFile list, const Arguments& arguments, const SavedReport& report, Counts& counts)
{
    const auto report_last = static_cast<std::int64_t>(report.palettes.size()) - 1;
    UserRecord record;
    std::string why;
    for (std::int64_t r = 1; r <= report_last; ++r) {
        const PaletteBlock& wanted = report.palettes[static_cast<std::size_t>(r)];
        const RecordRead read = read_record(list, r, record, why);
        if (read != RecordRead::whole) {
            complain(record_failure(false, r, report_last, arguments.list,
                                    read == RecordRead::past_end ? std::string("the file has become shorter") : why,
                                    "restored"));
            const bool written = counts.restored > 0 && !arguments.dry_run;
            return written ? restore_stopped_part_way : restore_list_unreadable;
        }
        if (same_palette(palette_of(record), wanted)) {
            ++counts.matched;
            continue;
        }
        ++counts.restored;
        if (arguments.dry_run) {
            continue;
        }
        if (!write_palette(list, r, wanted, why)) {
            complain(record_failure(true, r, report_last, arguments.list, why, "restored"));
            return restore_stopped_part_way;
        }
    }
    return restore_done;
}

// "Restored the palettes of 6 records of 7 (1 already matched); 2 records
// added since the report were left alone."
std::string closing_line(bool dry_run, const Counts& counts, std::int64_t report_last, std::int64_t last)
{
    std::string text = std::string(dry_run ? "Would restore" : "Restored") + " the palettes of " +
                       count_of(counts.restored, "record") + " of " +
                       std::to_string(report_last < 0 ? 0 : report_last) + " (" + std::to_string(counts.matched) +
                       (dry_run ? " already match)" : " already matched)");
    const std::int64_t added = last - (report_last < 0 ? -1 : report_last);
    if (added > 0) {
        text += "; " + count_of(added, "record") + " added since the report " +
                (dry_run      ? "would be"
                 : added == 1 ? "was"
                              : "were") +
                " left alone";
    }
    return text + ".\n";
}

// The closing line is what tells the sysop that the restore happened.
int write_closing_line(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        complain(std::string("cannot write the closing line to standard output: ") + reason());
        return restore_closing_line_lost;
    }
    return restore_done;
}

// Opens the list, and for a restore that writes takes the one-run lock;
// false, with the reason told, when either cannot be done.
bool open_list(const Arguments& arguments, RecordFile& list)
{
    std::string why;
    if (!open_record_file(arguments.list, arguments.dry_run ? FileAccess::read_only : FileAccess::read_write, list,
                          why)) {
        complain(std::string("cannot open the user list ") + arguments.list + ": " + why);
        return false;
    }
    if (!arguments.dry_run && lock_user_list(list, arguments.list, why) != ListLock::taken) {
        complain(why + "\nNo record was changed.");
        (void)close_file(list, why);  // nothing was written
        return false;
    }
    return true;
}

int restore_list(const Arguments& arguments, const SavedReport& report)
{
    RecordFile list;
    if (!open_list(arguments, list)) {
        return restore_list_unreadable;
    }
    std::string why;
    const std::int64_t length = file_length(list, why);
    if (length < 0) {
        complain(std::string("cannot find the length of ") + arguments.list + ": " + why);
        (void)close_file(list, why);
        return restore_list_unreadable;
    }
    const std::int64_t last = last_record_number(length);
    int status = check_fits(list, arguments, report, last);
    if (status != restore_done) {
        (void)close_file(list, why);  // nothing was written
        return status;
    }
    if (!arguments.dry_run) {
        hold_terminating_signals();  // once a record may be written, the restore runs to its end
    }
    Counts counts;
    status = restore_records(list, arguments, report, counts);
    const auto report_last = static_cast<std::int64_t>(report.palettes.size()) - 1;
    if (arguments.dry_run || status != restore_done) {
        (void)close_file(list, why);  // nothing was written, or the failure is told already
        return status == restore_done ? write_closing_line(closing_line(true, counts, report_last, last)) : status;
    }
    std::string error;
    if (!store_user_list(list, arguments.list, error)) {
        complain(error + " The palettes of records 1 to " + std::to_string(report_last) +
                 " were restored, but may not all be on disk.");
        return restore_stopped_part_way;
    }
    return write_closing_line(closing_line(false, counts, report_last, last));
}

}  // namespace

int run_palette_restore(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        const std::string text = std::strcmp(argv[1], "--help") == 0
                                     ? std::string(usage) + help
                                     : std::string("quorvel-restore ") + quorvel_version + "\n";
        (void)std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? restore_done : restore_bad_command_line;
    }
    Arguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        (void)std::fputs(usage, stderr);
        return restore_bad_command_line;
    }
    SavedReport report;
    std::string error;
    if (!read_saved_report(arguments.report, report, error)) {
        complain(error);
        return restore_report_refused;
    }
    return restore_list(arguments, report);
}
