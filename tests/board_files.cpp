/*
 * Makes the files the tests run on, reads them back, and computes the bytes and messages they are
 * compared with. The list helpers work on strings alone: make_user_list lays down a known pattern,
 * painted derives the finished list from it, and wait_for_file polls read_file until the disk
 * holds the wanted bytes. Reading reports no error, so a file that cannot be opened counts as
 * empty.
 */
#include "board_files.h"
#include "door_texts.h"
#include "hostfiles/chain_file.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "hostfiles/user_list.h"
#include "version.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <system_error>
#include <vector>

TempDir::TempDir()
{
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        path = std::filesystem::temp_directory_path() / ("quorvel-test-" + std::to_string(random()));
        std::error_code taken;
        // False for a name that already exists, so a directory is taken only when this call made
        // it; the destructor then removes nobody else's files.
        if (std::filesystem::create_directory(path, taken)) {
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path)
{
    // In large pieces: the tests read lists of 50 MB while the tool runs.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    std::vector<char> piece(std::size_t{1} << 20);
    // The last piece is usually short, which fails the read but leaves its bytes in gcount. A file
    // of 1 MiB and 1 byte takes a full read, one that yields 1 byte, and one that yields 0 and
    // ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        bytes.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

std::string with_crlf(const std::string& text)
{
    std::string bytes;
    for (const char c : text) {
        bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return bytes;
}

std::string greeting()
{
    return std::string("\n\nQuorvel\nVersion ") + quorvel_version +
           ": gives every user of the board the colors of the caller.\n\n";
}

std::string make_user_list(std::size_t records, std::size_t trailing)
{
    std::string list(records * record_size + trailing, '\0');
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t record = i / record_size;
        // At offset 0, record 0 holds 5 and record 1 holds 42. As 37 is odd, two records differ at
        // every offset unless their numbers lie a multiple of 256 apart.
        list[i] = static_cast<char>((record * 37 + (i % record_size) * 11 + 5) & 0xFF);
    }
    return list;
}

std::string make_chain_file(const std::string& user, const std::string& directory)
{
    return format_chain_file(user, directory) + "19\r\n";  // a line 19, which nothing reads
}

std::string painted(const std::string& list, std::size_t caller)
{
    std::string result = list;
    const std::size_t whole = list.size() / record_size;
    // Starts at 1 to leave record 0 alone, and whole is rounded down, so trailing bytes stay too.
    // The caller must be a whole record of the list.
    for (std::size_t r = 1; r < whole; ++r) {
        for (std::size_t i = palette_offset; i < palette_offset + sizeof(PaletteBlock); ++i) {
            result[r * record_size + i] = list[caller * record_size + i];
        }
    }
    return result;
}

bool wait_for_file(const std::filesystem::path& path, const std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waiting for empty bytes succeeds at once when the file is missing.
    while (read_file(path) != bytes) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

#ifndef _WIN32
int exit_status(int waitpid_status)
{
    // Exit codes end at 255, so a death by signal 9 gives 1009 and cannot pass for one.
    return WIFEXITED(waitpid_status) ? WEXITSTATUS(waitpid_status) : 1000 + WTERMSIG(waitpid_status);
}
#endif

std::string complaint(const std::string& tool, const std::string& sentence)
{
    std::string text = sentence;
    // The second letter must be small: "Cannot open" becomes "cannot open", while a word in
    // capitals such as "NUL" is kept.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return tool + ": " + text;
}

bool copy_program(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code failed;
    const std::string text = read_file(from);
    const std::string start = "#!/bin/sh\nexec ";
    const std::string end = " \"$@\"\n";
    // The size test comes before the subtraction, which would wrap around on a shorter text.
    if (text.rfind(start, 0) != 0 || text.size() < start.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failed);
        return !failed;
    }
    const std::size_t program_end = text.size() - end.size();
    // The program is the last word before the arguments: in "exec emu /b/door" it is /b/door, and
    // "exec emu " is carried over into the new script.
    const std::size_t program_start = text.rfind(' ', program_end - 1) + 1;
    const std::filesystem::path program = text.substr(program_start, program_end - program_start);
    const std::filesystem::path copy = to.string() + ".program";
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
    write_file(to, text.substr(0, program_start) + copy.string() + end);
    constexpr auto runnable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                              std::filesystem::perms::others_exec;
    // The script was written as a plain file, so it needs its execute bits set.
    std::filesystem::permissions(to, runnable, failed);
    std::filesystem::permissions(copy, runnable, failed);
    return !failed;
}
