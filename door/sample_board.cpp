#include "door/sample_board.h"

#include "hostfiles/chain_file.h"
#include "hostfiles/user_list.h"
#include "platform/message.h"
#include "platform/paths.h"

#include <cstring>
#include <iterator>

namespace {

constexpr const char* names[] = {"GUEST", "SYSOP", "PAINT COORDINATOR", "RED BARON", "BLUE MOON", "GREEN DAY",
                                 "AMBER", "VIOLET"};
constexpr int sample_caller = 3;
constexpr std::size_t palette_step = 16;  // each user's palette starts 16 byte values after the last

// Writes bytes as the new file at path; false, with error set, on failure.
bool write_new_file(const std::string& path, const std::string& bytes, std::string& error)
{
    FileOwner file;
    std::string why;
    if (create_record_file(path, file, why) != FileCreate::made) {
        word(error, "Cannot make %s: %s.", path, why);
        return false;
    }
    const bool written = write_all_at(file, 0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), why);
    std::string close_why;
    const bool closed = close_file(file.release(), close_why);
    if (!written || !closed) {
        word(error, "Cannot write %s: %s.", path, (written ? close_why : why));
        return false;
    }
    return true;
}

// Each user's name at the start of their record, and a palette of their own.
std::string sample_list()
{
    std::string list(std::size(names) * record_size, '\0');
    for (std::size_t user = 0; user < std::size(names); ++user) {
        char* const record = list.data() + user * record_size;
        std::memcpy(record, names[user], std::strlen(names[user]));
        for (std::size_t i = 0; i < sizeof(PaletteBlock); ++i) {
            record[palette_offset + i] = static_cast<char>(static_cast<unsigned char>(user * palette_step + i));
        }
    }
    return list;
}

std::string sample_chain_file(const std::string& directory)
{
    return format_chain_file(worded("%s", sample_caller), with_separator(directory));
}

// Makes directory, and the folders above it where they are missing, open
// to whoever the umask lets in: the door's user must read the board.
bool make_folders(const std::string& directory, std::string& error)
{
    std::string why;
    if (make_folder(directory, FolderFor::umask, why) != FolderMade::failed) {
        return true;
    }
    const std::string above = folder_of(directory);
    if (above != directory && above != ".") {
        std::string ignored;  // told by the second try below
        (void)make_folders(above, ignored);
        why.clear();
        if (make_folder(directory, FolderFor::umask, why) != FolderMade::failed) {
            return true;
        }
    }
    word(error, "Cannot make the directory %s: %s.", directory, why);
    return false;
}

}  // namespace

bool make_sample_board(const std::string& directory, std::string& error)
{
    if (!make_folders(directory, error)) {
        return false;
    }
    const std::string where = absolute_path(directory);
    return write_new_file(user_list_path(with_separator(where)), sample_list(), error) &&
           write_new_file(join_path(where, "chain.txt"), sample_chain_file(where), error);
}
