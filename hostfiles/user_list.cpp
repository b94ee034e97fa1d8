#include "hostfiles/user_list.h"

#include "platform/console.h"

#include <cctype>
#include <cstring>

namespace {

constexpr int progress_length = 10;
constexpr char track_cell = '\xB1';  // CP437 medium shade
constexpr char bar_cell = '\xDB';    // CP437 full block

std::string progress_bar(int cells)
{
    return std::string(static_cast<std::size_t>(cells), bar_cell) + "\r";
}

std::int64_t record_offset(std::int64_t number)
{
    return number * static_cast<std::int64_t>(record_size);
}

std::string sentence(std::string text)
{
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// What became of the list when record r of 1 to last failed.
std::string stopped_at(std::int64_t r, std::int64_t last, bool write_failed, std::string_view done)
{
    std::string text = r > 1 ? records_were(1, r - 1) + " " + std::string(done) + "; " : "";
    if (write_failed) {
        text += "record " + std::to_string(r) + " may be partly rewritten; ";
    }
    const std::int64_t first_unchanged = write_failed ? r + 1 : r;
    if (first_unchanged <= last) {
        text += records_were(first_unchanged, last) + " not changed; ";
    }
    text.resize(text.size() - 2);
    return sentence(text);
}

std::string open_failure(const std::string& path, const std::string& directory)
{
    std::string text = "Cannot open the user list " + path + ": " + file_error() + ".";
    if (!directory.empty() && !is_path_separator(directory.back())) {
        text += "\nThe directory on line 18 of the chain file, \"" + directory +
                "\", does not end in \"/\", and USER.LST is appended to it as it stands.";
    }
    return text;
}

std::string caller_failure(const std::string& path, std::int16_t user, std::int64_t last, RecordRead read)
{
    const std::string number = std::to_string(user);
    if (user < 0) {
        return "The caller's user number " + number + " is negative, so the user list " + path +
               " holds no record for the caller.";
    }
    if (read == RecordRead::failed) {
        return "Cannot read record " + number + ", the caller's, of the user list " + path + ": " + file_error() + ".";
    }
    const std::string holds =
        last < 0 ? std::string("holds no whole record") : "holds records 0 to " + std::to_string(last) + " only";
    return "The caller's record " + number + " is not in the user list " + path + ", which " + holds + ".";
}

// Finds the list's last record number and reads the caller's record; the
// list is not written here.
bool read_caller(RecordFile list, const std::string& path, std::int16_t user, UserRecord& caller, std::int64_t& last,
                 std::string& error)
{
    const std::int64_t length = file_length(list);
    if (length < 0) {
        error = "Cannot find the length of the user list " + path + ": " + file_error() + ".";
        return false;
    }
    last = last_record_number(length);
    const RecordRead read = read_record(list, user, caller);
    if (read != RecordRead::whole) {
        error = caller_failure(path, user, last, read);
        return false;
    }
    return true;
}

// Rewrites records 1 to last, keeping drawn as the number of blocks on
// screen; returns false, with error set, at the first record that cannot be
// read or written whole.
bool rewrite_records(RecordFile list, const std::string& path, const UserRecord& caller, std::int64_t last, int& drawn,
                     std::string& error)
{
    UserRecord record;
    for (std::int64_t r = 1; r <= last; ++r) {
        drawn = show_progress(r, last, drawn);
        const RecordRead read = read_record(list, r, record);
        if (read != RecordRead::whole) {
            error = record_failure(
                false, r, last, path,
                read == RecordRead::past_end ? std::string("the file has become shorter") : file_error(), "rewritten");
            return false;
        }
        copy_palette(caller, record);
        if (!write_record(list, r, record)) {
            error = record_failure(true, r, last, path, file_error(), "rewritten");
            return false;
        }
    }
    return true;
}

}  // namespace

bool write_record(RecordFile file, std::int64_t number, const UserRecord& record)
{
    std::size_t done = 0;
    while (done < record_size) {
        const std::int64_t n = write_at(file, record_offset(number) + static_cast<std::int64_t>(done),
                                        record.bytes + done, record_size - done);
        if (n < 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string record_failure(bool write_failed, std::int64_t r, std::int64_t last, const std::string& path,
                           const std::string& why, std::string_view done)
{
    return std::string(write_failed ? "Cannot write" : "Cannot read") + " record " + std::to_string(r) +
           " of the user list " + path + ": " + why + ".\n" + stopped_at(r, last, write_failed, done);
}

bool store_user_list(RecordFile file, const std::string& path, std::string& error)
{
    // A write error may surface only when the data reaches the disk.
    const bool synced = sync_file(file);
    const std::string sync_error = synced ? std::string() : file_error();
    const bool closed = close_file(file);
    if (!synced || !closed) {
        error = "Cannot store the user list " + path + ": " + (synced ? file_error() : sync_error) + ".";
        return false;
    }
    return true;
}

std::string record_range(std::int64_t first, std::int64_t last)
{
    if (first == last) {
        return "record " + std::to_string(first);
    }
    return "records " + std::to_string(first) + " to " + std::to_string(last);
}

std::string records_were(std::int64_t first, std::int64_t last)
{
    return record_range(first, last) + (first == last ? " was" : " were");
}

std::string user_list_path(const std::string& directory)
{
    return directory + "USER.LST";
}

std::int64_t last_record_number(std::int64_t length)
{
    return length / static_cast<std::int64_t>(record_size) - 1;
}

PaletteBlock palette_of(const UserRecord& record)
{
    PaletteBlock palette;
    std::memcpy(palette.table1, record.bytes + palette_offset, colour_table_size);
    std::memcpy(palette.table2, record.bytes + palette_offset + colour_table_size, colour_table_size);
    return palette;
}

void copy_palette(const UserRecord& source, UserRecord& record)
{
    std::memcpy(record.bytes + palette_offset, source.bytes + palette_offset, sizeof(PaletteBlock));
}

void set_palette(UserRecord& record, const PaletteBlock& palette)
{
    std::memcpy(record.bytes + palette_offset, palette.table1, colour_table_size);
    std::memcpy(record.bytes + palette_offset + colour_table_size, palette.table2, colour_table_size);
}

bool same_palette(const PaletteBlock& a, const PaletteBlock& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

RecordRead read_record(RecordFile file, std::int64_t number, UserRecord& record)
{
    if (number < 0) {
        return RecordRead::past_end;  // no record comes before record 0
    }
    std::size_t done = 0;
    while (done < record_size) {
        const std::int64_t n = read_at(file, record_offset(number) + static_cast<std::int64_t>(done),
                                       record.bytes + done, record_size - done);
        if (n < 0) {
            return RecordRead::failed;
        }
        if (n == 0) {
            return RecordRead::past_end;
        }
        done += static_cast<std::size_t>(n);
    }
    return RecordRead::whole;
}

std::int64_t file_length(RecordFile file)
{
    return file_size(file);
}

int progress_cells(std::int64_t r, std::int64_t last)
{
    const std::int64_t cells = progress_length * r / last + 1;
    return cells > progress_length ? progress_length : static_cast<int>(cells);
}

int show_progress(std::int64_t r, std::int64_t last, int drawn)
{
    const int cells = progress_cells(r, last);
    // The screen shows only the count, and a caller's link that is slow or
    // paused must never hold a rewrite that holds signals.
    if (cells == drawn || !console_try_write(progress_bar(cells))) {
        return drawn;
    }
    return cells;
}

RewriteResult rewrite_palettes(const ChainInfo& chain, std::string& error)
{
    const std::string path = user_list_path(chain.user_list_directory);
    RecordFile list;
    if (!open_record_file(path, FileAccess::read_write, list)) {
        error = open_failure(path, chain.user_list_directory);
        return RewriteResult::list_unchanged;
    }

    UserRecord caller;
    std::int64_t last = 0;
    if (!read_caller(list, path, chain.user_number, caller, last, error)) {
        (void)close_file(list);  // the failure that ends the rewrite is told already
        return RewriteResult::list_unchanged;
    }

    console_write("\n");
    console_write(std::string(progress_length, track_cell) + "\r");
    int drawn = 0;
    if (!rewrite_records(list, path, caller, last, drawn, error)) {
        (void)close_file(list);  // the failure that ends the rewrite is told already
        return RewriteResult::stopped_part_way;
    }
    if (!store_user_list(list, path, error)) {
        error += '\n';
        error += last < 1 ? std::string("No record was rewritten.")
                          : sentence(records_were(1, last) + " written, but may not all be on disk");
        return RewriteResult::stopped_part_way;
    }
    // The list is complete: now the last update may wait for the caller.
    if (last >= 1 && drawn != progress_length) {
        console_write(progress_bar(progress_length));
    }
    return RewriteResult::done;
}
