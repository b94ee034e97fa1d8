#include "hostfiles/chain_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int directory_line = 18;
constexpr std::int64_t decimal_base = 10;
constexpr int end_of_file_marker = 0x1A;

enum class LineStatus { line, end_of_file, read_error };

struct TextFile {
    std::FILE* file;
    bool marker_seen;  ///< nothing after a 0x1A counts, not even the rest of its line
};

// Reads one line as DOS text into line, or past it when line is null, so
// that a skipped line costs no memory however long it is. Carriage returns
// vanish and 0x1A ends the file. A line is there when it has a line end or
// at least one byte before the end.
LineStatus read_text_line(TextFile& text, std::string* line)
{
    if (line != nullptr) {
        line->clear();
    }
    bool got_any = false;
    for (;;) {
        const int c = text.marker_seen ? EOF : std::getc(text.file);
        if (c == EOF && std::ferror(text.file) != 0) {
            return LineStatus::read_error;
        }
        if (c == EOF || c == end_of_file_marker) {
            text.marker_seen = text.marker_seen || c == end_of_file_marker;
            return got_any ? LineStatus::line : LineStatus::end_of_file;
        }
        if (c == '\r') {
            continue;
        }
        got_any = true;
        if (c == '\n') {
            return LineStatus::line;
        }
        if (line != nullptr) {
            line->push_back(static_cast<char>(c));
        }
    }
}

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

UserNumber parse_user_number(std::string_view text, std::int64_t& number)
{
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first_digit = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::int64_t digit = text[i] - '0';
        if (value > (INT64_MAX - digit) / decimal_base) {
            return UserNumber::too_large;  // never cut: a cut number is another user
        }
        value = value * decimal_base + digit;
    }
    if (i == first_digit) {
        return UserNumber::no_digits;  // else every user would get record 0's palette
    }
    number = negative ? -value : value;
    return UserNumber::read;
}

bool read_chain_file(const char* path, ChainInfo& info, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");  // the DOS text rules are applied here
    if (file == nullptr) {
        error = std::string("Cannot open the chain file ") + path + ": " + std::strerror(errno) + ".";
        return false;
    }
    TextFile text = {file, false};
    std::string line;
    std::string first_line;
    LineStatus status = LineStatus::line;
    int number = 0;
    while (number < directory_line) {
        const int next = number + 1;
        status = read_text_line(text, next == 1 || next == directory_line ? &line : nullptr);
        if (status != LineStatus::line) {
            break;
        }
        ++number;
        if (number == 1) {
            first_line = line;
        }
    }
    const int saved_errno = errno;
    (void)std::fclose(file);  // read only: closing cannot lose anything
    if (status == LineStatus::read_error) {
        error = std::string("Cannot read the chain file ") + path + ": " + std::strerror(saved_errno) + ".";
        return false;
    }
    if (number < directory_line) {
        error = std::string("The chain file ") + path + " ends after " + std::to_string(number) +
                " lines; the user list directory stands on line 18.";
        return false;
    }
    const std::string where = std::string("The chain file ") + path;
    switch (parse_user_number(first_line, info.user_number)) {
    case UserNumber::read:
        break;
    case UserNumber::no_digits:
        error = where + " holds no user number on line 1.";
        return false;
    case UserNumber::too_large:
        error = where + " holds a user number on line 1 beyond any record number.";
        return false;
    }
    // A NUL would end the path early and name another file.
    if (line.find('\0') != std::string::npos) {
        error = where + " holds a NUL byte in the user list directory on line 18.";
        return false;
    }
    info.user_list_directory = line;
    return true;
}
