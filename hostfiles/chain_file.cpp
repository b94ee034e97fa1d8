#include "hostfiles/chain_file.h"

#include "hostfiles/record_words.h"
#include "platform/message.h"
#include "platform/record_file.h"

namespace {

constexpr int directory_line = 18;
constexpr FileInt decimal_base = 10;
constexpr unsigned char end_of_file_marker = 0x1A;
constexpr std::size_t chain_block_size = 4096;
// The directory and "USER.LST" must fit a 4,096-byte path with its NUL.
constexpr std::size_t longest_directory = 4096 - 1 - 8;

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Line 1's number, read a byte at a time so that nothing of the line need
// be kept: white space, one sign, digits, and whatever follows ignored.
struct NumberScan {
    enum class State { leading, signed_, digits, done } state = State::leading;
    bool negative = false;
    bool any_digit = false;
    bool too_large = false;
    FileInt value = 0;
};

void scan_byte(NumberScan& scan, unsigned char c)
{
    const bool digit = c >= '0' && c <= '9';
    switch (scan.state) {
    case NumberScan::State::leading:
        if (is_space(c)) {
            return;
        }
        if (c == '+' || c == '-') {
            scan.negative = c == '-';
            scan.state = NumberScan::State::signed_;
            return;
        }
        break;
    case NumberScan::State::signed_:
    case NumberScan::State::digits:
        break;
    case NumberScan::State::done:
        return;
    }
    if (!digit) {
        scan.state = NumberScan::State::done;
        return;
    }
    scan.state = NumberScan::State::digits;
    scan.any_digit = true;
    const FileInt d = c - '0';
    if (scan.too_large || scan.value > (most_file_int - d) / decimal_base) {
        scan.too_large = true;  // never cut: a cut number is another user
        return;
    }
    scan.value = scan.value * decimal_base + d;
}

UserNumber scanned(const NumberScan& scan, FileInt& number)
{
    if (!scan.any_digit) {
        return UserNumber::no_digits;  // else every user would get record 0's palette
    }
    if (scan.too_large) {
        return UserNumber::too_large;
    }
    number = scan.negative ? -scan.value : scan.value;
    return UserNumber::read;
}

// The chain file read as DOS text through one fixed block: carriage returns
// vanish and 0x1A ends the file.
struct ChainText {
    FileOwner file;
    FileInt offset = 0;
    unsigned char block[chain_block_size];
    std::size_t at = 0;
    std::size_t end = 0;
    bool ended = false;
};

enum class NextByte { byte, end, failed };

NextByte next_byte(ChainText& text, unsigned char& c, std::string& why)
{
    while (!text.ended && text.at == text.end) {
        const FileInt n = read_at(text.file, text.offset, text.block, sizeof text.block, why);
        if (n < 0) {
            return NextByte::failed;
        }
        text.ended = n == 0;
        text.offset += n;
        text.at = 0;
        text.end = static_cast<std::size_t>(n);
    }
    if (text.ended) {
        return NextByte::end;
    }
    c = text.block[text.at++];
    if (c == end_of_file_marker) {
        text.ended = true;  // nothing after it counts, not even the rest of its line
        return NextByte::end;
    }
    return NextByte::byte;
}

// What the reader keeps of the file: line 1's number as scanned, line 18,
// and how many lines were there.
struct ChainLines {
    NumberScan number;
    std::string directory;
    bool directory_too_long = false;
    int complete = 0;  ///< lines that ended, or that the file's end ended with bytes in them
};

// Reads to the end of line 18 or of the file; false, with the system's
// reason in why, when reading fails.
bool read_lines(ChainText& text, ChainLines& lines, std::string& why)
{
    bool line_begun = false;  // a line is there once it has a byte other than CR
    unsigned char c = 0;
    while (lines.complete < directory_line) {
        const NextByte next = next_byte(text, c, why);
        if (next == NextByte::failed) {
            return false;
        }
        if (next == NextByte::end) {
            lines.complete += line_begun ? 1 : 0;
            return true;
        }
        if (c == '\r') {
            continue;
        }
        line_begun = true;
        if (c == '\n') {
            ++lines.complete;
            line_begun = false;
        } else if (lines.complete == 0) {
            scan_byte(lines.number, c);
        } else if (lines.complete == directory_line - 1) {
            lines.directory_too_long = lines.directory_too_long || lines.directory.size() == longest_directory;
            if (!lines.directory_too_long) {
                lines.directory.push_back(static_cast<char>(c));
            }
        }
    }
    return true;
}

}  // namespace

UserNumber parse_user_number(std::string_view text, FileInt& number)
{
    NumberScan scan;
    for (const char c : text) {
        scan_byte(scan, static_cast<unsigned char>(c));
    }
    return scanned(scan, number);
}

bool read_chain_file(const char* path, ChainInfo& info, std::string& error)
{
    ChainText text;
    std::string why;
    if (!open_record_file(path, FileAccess::read_only, text.file, why)) {
        word(error, "Cannot open the chain file %s: %s.", path, why);
        return false;
    }
    ChainLines lines;
    const bool read = read_lines(text, lines, why);
    text.file.reset(RecordFile{});  // read only: closing cannot lose anything
    if (!read) {
        word(error, "Cannot read the chain file %s: %s.", path, why);
        return false;
    }
    const std::string where = worded("The chain file %s", path);
    if (lines.complete < directory_line) {
        word(error, "%s ends after %s; the user list directory stands on line 18.", where,
             count_of(lines.complete, "line"));
        return false;
    }
    switch (scanned(lines.number, info.user_number)) {
    case UserNumber::read:
        break;
    case UserNumber::no_digits:
        word(error, "%s holds no user number on line 1.", where);
        return false;
    case UserNumber::too_large:
        word(error, "%s holds a user number on line 1 beyond any record number.", where);
        return false;
    }
    if (lines.directory_too_long) {
        word(error, "%s holds a user list directory on line 18 longer than the %s bytes a path to USER.LST can take.",
             where, longest_directory);
        return false;
    }
    // A NUL would end the path early and name another file.
    if (lines.directory.find('\0') != std::string::npos) {
        word(error, "%s holds a NUL byte in the user list directory on line 18.", where);
        return false;
    }
    info.user_list_directory = lines.directory;
    return true;
}

std::string format_chain_file(std::string_view line_1, std::string_view line_18)
{
    std::string text(line_1);
    text += "\r\n";
    for (int line = 2; line < directory_line; ++line) {
        text += worded("line %s\r\n", line);
    }
    text += line_18;
    return text + "\r\n";
}
