// Real files in a fresh temporary directory: chain files and user lists.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

/// A directory under the system's temporary folder, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

/// A program as another user may run it, at to, where the build lies in a
/// folder only its owner may enter (a clone in a mktemp -d folder): a copy,
/// or for a cross build's script that starts the program through the
/// emulator, a script that starts a copy of it beside the script. False when
/// it could not be made.
bool copy_program(const std::filesystem::path& from, const std::filesystem::path& to);

/// text with each "\n" as CR LF: what a caller's screen gets, whether a
/// terminal adds the CR or the tool writes it.
std::string with_crlf(const std::string& text);

/// "TOOL: sentence" as a tool complains of it on standard error: the
/// sentence the door shows a caller, going on in lower case.
std::string complaint(const std::string& tool, const std::string& sentence);

/// The tool's two start lines, as written before line ends are translated.
std::string greeting();

/// A user list of whole records whose every byte differs from record to
/// record, followed by trailing bytes that are not a whole record.
std::string make_user_list(std::size_t records, std::size_t trailing = 0);

/// A chain file with user on line 1 and directory on line 18, CR LF lines.
std::string make_chain_file(const std::string& user, const std::string& directory);

/// The list as a completed rewrite leaves it: the palette of record caller in
/// records 1 to the last, every other byte as it was.
std::string painted(const std::string& list, std::size_t caller);

/// Waits, up to some seconds, until the file at path holds exactly bytes.
bool wait_for_file(const std::filesystem::path& path, const std::string& bytes);
