/*
 * Saves the palettes of a user list to an undo file before they are changed, and finds the newest
 * such file again. begin_undo_file opens a hidden temporary file, add_undo_block adds the records
 * of each block, and store_undo_file finishes it and gives it its final name; drop_undo_file gives
 * it up instead. The UndoFile carries folder, stamp, paths and writer between these calls. The
 * name alone, a UTC stamp with a number where needed, tells which file is newest, so stored_name
 * and parse_undo_name must agree.
 */
#include "hostfiles/undo_file.h"

#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace {

constexpr std::size_t stamp_length = 16;  // 20261224T141530Z
constexpr std::size_t date_length = 8;    // 20261224, before the T
constexpr int temporary_names = 100;

}  // namespace

std::string utc_stamp()
{
    const std::time_t now = std::time(nullptr);
    char text[stamp_length + 1] = {};
    const std::tm* utc = std::gmtime(&now);
    // strftime gives 0 when the text does not fit, so a year of five digits also ends in the fixed
    // stamp below, which still has the shape is_stamp asks for.
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", utc) != stamp_length) {
        return "19700101T000000Z";
    }
    return text;
}

namespace {

bool is_stamp(std::string_view text)
{
    // The size is tested first, so the fixed positions can be read. Only the shape counts, not the
    // calendar: month 99 would pass.
    if (text.size() != stamp_length || text[date_length] != 'T' || text[stamp_length - 1] != 'Z') {
        return false;
    }
    for (std::size_t i = 0; i + 1 < stamp_length; ++i) {
        if (i != date_length && (text[i] < '0' || text[i] > '9')) {
            return false;
        }
    }
    return true;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What the tools name their own files: "quorvel-restore.txt" or
// "quorvel-user-3.txt".
bool is_tool_name(std::string_view text)
{
    constexpr std::string_view restore = "quorvel-restore.txt";
    constexpr std::string_view user = "quorvel-user-";
    constexpr std::string_view ending = ".txt";
    if (text == restore) {
        return true;
    }
    // The size must be greater, not equal, so that at least one character is left for the number:
    // "quorvel-user-.txt" is refused.
    return text.size() > user.size() + ending.size() && text.substr(0, user.size()) == user &&
           text.substr(text.size() - ending.size()) == ending &&
           all_digits(text.substr(user.size(), text.size() - user.size() - ending.size()));
}

// "-2", or nothing for number 1.
std::string numbered(std::int64_t number)
{
    std::string text;
    if (number > 1) {
        text += '-';
        text += std::to_string(number);
    }
    return text;
}

std::string stored_name(const UndoFile& undo, std::int64_t number)
{
    // Number 2 gives, for example, "20261224T141530Z-2-quorvel-restore.txt"; number 1 has no
    // number in its name.
    return undo.stamp + numbered(number) + "-" + undo.name;
}

// The highest number already given in the undo file's second: 0 for none.
std::int64_t highest_number(const UndoFile& undo)
{
    std::vector<std::string> names;
    std::string ignored;
    std::int64_t highest = 0;
    // A folder that cannot be read gives 0 like an empty one. That is enough, as the result is
    // only where store_undo_file starts trying names.
    if (folder_names(undo.folder, names, ignored) == FolderRead::read) {
        for (const std::string& name : names) {
            std::string stamp;
            std::int64_t number = 0;
            if (parse_undo_name(name, stamp, number) && stamp == undo.stamp && number > highest) {
                highest = number;
            }
        }
    }
    return highest;
}

std::string unwritten(const std::string& path, const std::string& why)
{
    return "Cannot write the undo file " + path + ": " + why + ".";
}

// Gives up the undo file: the temporary file is removed, and a failure to do so is ignored so that
// error keeps the first cause. The message names the file as number 1, not the hidden name.
bool fail(UndoFile& undo, const std::string& why, std::string& error)
{
    undo.file.reset(RecordFile{});
    std::string ignored;
    (void)remove_file(undo.temp_path, ignored);
    error = unwritten(join_path(undo.folder, stored_name(undo, 1)), why);
    return false;
}

}  // namespace

std::string undo_folder(const std::string& list_path, const char* undo_dir_setting)
{
    if (undo_dir_setting != nullptr && *undo_dir_setting != '\0') {
        return undo_dir_setting;
    }
    return list_path + ".undo";
}

bool parse_undo_name(const std::string& name, std::string& stamp, std::int64_t& number)
{
    const std::string_view text = name;
    // Needs at least one character after the stamp and its dash, which also keeps the reads below
    // inside the text.
    if (text.size() <= stamp_length + 1 || !is_stamp(text.substr(0, stamp_length)) || text[stamp_length] != '-') {
        return false;
    }
    std::string_view rest = text.substr(stamp_length + 1);
    number = 1;
    const std::size_t dash = rest.find('-');
    // Digits up to the next dash are a number; otherwise that dash belongs to the tool's name, as
    // in "quorvel-restore.txt", and the number stays 1.
    if (dash != std::string_view::npos && all_digits(rest.substr(0, dash))) {
        const auto parsed = std::from_chars(rest.data(), rest.data() + dash, number);
        // An explicit 0 or 1 is refused because numbered never writes them, and so is a number too
        // large for 64 bits.
        if (parsed.ec != std::errc() || number < 2) {
            return false;
        }
        rest = rest.substr(dash + 1);
    }
    if (!is_tool_name(rest)) {
        return false;
    }
    // stamp is set only on success, while number may have changed even when the result is false.
    stamp = std::string(text.substr(0, stamp_length));
    return true;
}

namespace {

// A bound on the bytes an undo file of records 0 to last takes: each line
// no wider than the last record's, and the three other lines.
std::int64_t undo_file_bytes(std::int64_t last)
{
    constexpr std::int64_t other_lines = 3 * static_cast<std::int64_t>(report_line_room);
    ReportLine line;
    // An empty palette will do, since every byte takes two digits whatever its value. For last -1,
    // record 0 is formatted instead, and the product below is 0, leaving the other lines alone.
    format_record_line(line, std::max<std::int64_t>(last, 0), PaletteBlock{}, Mark::none, Colour::plain);
    return (last + 1) * static_cast<std::int64_t>(text_of(line).size()) + other_lines;
}

// Whether the whole file can be written where it goes: known before its
// first byte, rather than from a write that fails part way.
bool undo_file_fits(const UndoFile& undo, std::int64_t last, std::string& error)
{
    const std::int64_t needed = undo_file_bytes(last);
    const std::int64_t limit = file_size_limit();
    const std::string file = join_path(undo.folder, stored_name(undo, 1));
    // A negative limit, or a negative room further down, skips its test. Exactly as many bytes as
    // needed is enough.
    if (limit >= 0 && needed > limit) {
        error = unwritten(file, "it would take up to " + std::to_string(needed) +
                                    " bytes, more than this process may write to a file (its file-size limit, "
                                    "ulimit -f, is " +
                                    std::to_string(limit) + " bytes)");
        return false;
    }
    const std::int64_t room = free_bytes(undo.folder);
    if (room >= 0 && needed > room) {
        error = unwritten(file, "it would take up to " + std::to_string(needed) + " bytes, and the file system of " +
                                    undo.folder + " has " + std::to_string(room) + " free");
        return false;
    }
    return true;
}

}  // namespace

bool begin_undo_file(UndoFile& undo, const std::string& list_path, const char* undo_dir_setting,
                     const Provenance& saver, std::int64_t last, std::string& error)
{
    undo.folder = undo_folder(list_path, undo_dir_setting);
    // Taken once and kept, so that the file's name and the start of its report carry the same
    // time, however long the run lasts.
    undo.stamp = utc_stamp();
    // The name has to pass is_tool_name, or newest_undo_file will not find the file: tool
    // "quorvel" with caller 3 gives "quorvel-user-3.txt", and "quorvel-restore" without a caller
    // "quorvel-restore.txt".
    undo.name = saver.has_caller ? std::string(saver.tool) + "-user-" + std::to_string(saver.caller) + ".txt"
                                 : std::string(saver.tool) + ".txt";
    std::string why;
    // The folder has to be there before undo_file_fits asks for the free space in it.
    if (!make_folder(undo.folder, why)) {
        error = "Cannot make the undo folder " + undo.folder + ": " + why + ".";
        return false;
    }
    if (!undo_file_fits(undo, last, error)) {
        return false;
    }
    // Written in one go where it is small, a mebibyte at a time where not.
    constexpr std::int64_t largest_buffer = std::int64_t{1} << 20;
    start_report_writer(undo.writer, static_cast<std::size_t>(std::min(undo_file_bytes(last), largest_buffer)));
    // Hidden, and no undo file's name, until it is whole.
    std::string temp_name = ".";
    temp_name += stored_name(undo, 1);
    temp_name += ".partial";
    const std::string temp_start = join_path(undo.folder, temp_name);
    // Only a name left by a run that was killed is tried past.
    FileCreate made = FileCreate::name_taken;
    // The first try has no number, the later ones end in "-2" to "-100". Any outcome but a taken
    // name ends the loop at once.
    for (int attempt = 1; attempt <= temporary_names && made == FileCreate::name_taken; ++attempt) {
        undo.temp_path = temp_start + numbered(attempt);
        made = create_record_file(undo.temp_path, undo.file, why);
    }
    if (made != FileCreate::made) {
        error = unwritten(join_path(undo.folder, stored_name(undo, 1)), why);
        return false;
    }
    // The writer uses the same file that undo.file holds, so it must be done writing before
    // store_undo_file closes it.
    undo.writer.file = undo.file;
    write_report_start(undo.writer, &saver, undo.stamp, nullptr);
    return true;
}

// Lines go out in the order of the calls, so blocks must come in record order. No result is given:
// a failed write shows in undo.writer.failed, which store_undo_file tests.
void add_undo_block(UndoFile& undo, const ListBlock& block)
{
    for (std::int64_t r = block.first; r < block.first + block.count; ++r) {
        write_record_line(undo.writer, r, palette_in_block(block, r), Mark::none, Colour::plain);
    }
}

bool store_undo_file(UndoFile& undo, std::int64_t last, std::int64_t length, std::string& error)
{
    write_report_end(undo.writer, last, length, "");
    std::string why;
    if (undo.writer.failed) {
        return fail(undo, undo.writer.why, error);
    }
    // The contents are synced before the rename, so that the final name does not come to stand for
    // data that never reached the disk.
    if (!sync_file(undo.file, why)) {
        return fail(undo, why, error);
    }
    // Released first, so that the file is closed here alone and an error from closing can still
    // stop the undo file from being stored.
    const bool closed = close_file(undo.file.release(), why);
    if (!closed) {
        return fail(undo, why, error);
    }
    // Starts after the highest number found; if "-2" is there, 3 is tried first. Another run may
    // take a name in between, so a taken one leads on to the next, and no undo file is replaced.
    for (std::int64_t number = highest_number(undo) + 1;; ++number) {
        undo.path = join_path(undo.folder, stored_name(undo, number));
        const Rename rename = rename_without_replacing(undo.temp_path, undo.path, why);
        if (rename == Rename::done) {
            break;
        }
        if (rename == Rename::failed) {
            return fail(undo, why, error);
        }
    }
    // Past the rename the temporary name is gone, so a failure here does not go through fail, and
    // the file keeps its final name.
    if (!sync_folder(undo.folder, why)) {
        // The name may not be on disk yet: nothing may be written until it is.
        error = unwritten(undo.path, why);
        return false;
    }
    return true;
}

// For a run that ends without storing its undo file. It removes only the temporary name, so a file
// already renamed stays.
void drop_undo_file(UndoFile& undo)
{
    undo.file.reset(RecordFile{});
    std::string ignored;
    (void)remove_file(undo.temp_path, ignored);
}

UndoFind newest_undo_file(const std::string& list_path, const char* undo_dir_setting, std::string& path,
                          std::string& error)
{
    const std::string folder = undo_folder(list_path, undo_dir_setting);
    std::vector<std::string> names;
    std::string why;
    const FolderRead read = folder_names(folder, names, why);
    // No folder means that nothing was saved yet, which is no error; a folder that is there but
    // cannot be read is one.
    if (read == FolderRead::missing) {
        return UndoFind::none;
    }
    if (read == FolderRead::failed) {
        error = "Cannot read the undo folder " + folder + ": " + why + ".";
        return UndoFind::failed;
    }
    std::string newest;
    std::string newest_stamp;
    std::int64_t newest_number = 0;
    for (const std::string& name : names) {
        std::string stamp;
        std::int64_t number = 0;
        if (parse_undo_name(name, stamp, number) &&
            (stamp > newest_stamp || (stamp == newest_stamp && number > newest_number))) {
            newest = name;
            newest_stamp = stamp;
            newest_number = number;
        }
    }
    if (newest.empty()) {
        return UndoFind::none;
    }
    path = join_path(folder, newest);
    return UndoFind::found;
}
