#include "toolfiles/undo_file.h"

#include "platform/decimal.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/room.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t date_length = 8;  // 20261224, before the T
constexpr int temporary_names = 100;
constexpr std::size_t local_time_room = 64;

}  // namespace

std::string utc_stamp()
{
    const std::time_t now = std::time(nullptr);
    char text[stamp_length + 1] = {};
    const std::tm* utc = std::gmtime(&now);
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", utc) != stamp_length) {
        return "19700101T000000Z";
    }
    return text;
}

namespace {

bool is_stamp(std::string_view text);

}  // namespace

std::string local_time_of(std::string_view stamp)
{
    if (!is_stamp(stamp)) {
        return std::string(stamp);
    }
    const auto field = [stamp](std::size_t at, std::size_t length) {
        std::uint64_t value = 0;  // is_stamp found digits there
        (void)read_unsigned(stamp.data() + at, stamp.data() + at + length, UINT64_MAX, value);
        return static_cast<unsigned>(value);
    };
    // 20261224T141530Z: the date at 0, 4 and 6, the time at 9, 11 and 13.
    constexpr std::size_t year_at = 0;
    constexpr std::size_t month_at = 4;
    constexpr std::size_t day_at = 6;
    constexpr std::size_t hour_at = 9;
    constexpr std::size_t minute_at = 11;
    constexpr std::size_t second_at = 13;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(field(year_at, 4))},
                                           std::chrono::month{field(month_at, 2)}, std::chrono::day{field(day_at, 2)}};
    if (!date.ok()) {
        return std::string(stamp);
    }
    const std::chrono::sys_seconds when = std::chrono::sys_days{date} + std::chrono::hours{field(hour_at, 2)} +
                                          std::chrono::minutes{field(minute_at, 2)} +
                                          std::chrono::seconds{field(second_at, 2)};
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    // One thread; the reentrant forms are the platforms' own (localtime_r, localtime_s).
    // cppcheck-suppress localtimeCalled
    const std::tm* local = std::localtime(&time);
    char text[local_time_room] = {};
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", local) == 0) {
        return std::string(stamp);
    }
    return text;
}

namespace {

bool is_stamp(std::string_view text)
{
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
constexpr std::string_view restore_name = "quorvel-restore.txt";

bool is_tool_name(std::string_view text)
{
    constexpr std::string_view user = "quorvel-user-";
    constexpr std::string_view ending = ".txt";
    if (text == restore_name) {
        return true;
    }
    return text.size() > user.size() + ending.size() && text.substr(0, user.size()) == user &&
           text.substr(text.size() - ending.size()) == ending &&
           all_digits(text.substr(user.size(), text.size() - user.size() - ending.size()));
}

constexpr std::string_view numbered_start = "undo-";
constexpr std::size_t sequence_width = 6;

// In 8.3 names: "P0000042.TXT" for a paint, "R0000042.TXT" for a restore;
// the time, the tool and the caller are in the file's first line alone.
constexpr std::size_t short_sequence_width = 7;
constexpr std::string_view short_end = ".TXT";
constexpr FileInt largest_sequence = short_file_names ? 9999999 : most_file_int;

std::string zero_padded(FileInt sequence, std::size_t width)
{
    std::string number = worded("%s", sequence);
    if (number.size() < width) {
        number.insert(0, width - number.size(), '0');
    }
    return number;
}

// "undo-000042-20261224T141530Z-quorvel-user-3.txt": the file's number in
// its folder first, so that the names sort as the files were made.
std::string stored_name(const UndoFile& undo)
{
    if constexpr (short_file_names) {
        return worded("%s%s%s", (undo.name == restore_name ? "R" : "P"),
                      zero_padded(undo.sequence, short_sequence_width), short_end);
    }
    return worded("%s%s-%s-%s", numbered_start, zero_padded(undo.sequence, sequence_width), undo.stamp, undo.name);
}

// ".undo-2049-1234567-1.partial": hidden, no undo file's name, and the
// list's own file in it, so that a run holding the list's lock knows which
// were left by runs of this list that died. In 8.3 names "~UNDO1.TMP",
// which only the list's own folder's runs take for theirs.
std::string partial_start(const FileIdentity& list)
{
    if constexpr (short_file_names) {
        return "~UNDO";
    }
    return worded(".undo-%s-%s-", list.volume, list.index);
}

constexpr std::string_view partial_end = short_file_names ? ".TMP" : ".partial";

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string unwritten(const std::string& path, const std::string& why)
{
    return worded("Cannot write the undo file %s: %s.", path, why);
}

// The file by the number it would take, once the folder's names were read;
// else only the folder, as no number is known yet.
std::string unwritten(const UndoFile& undo, const std::string& why)
{
    return undo.sequence > 0 ? unwritten(join_path(undo.folder, stored_name(undo)), why)
                             : worded("Cannot write an undo file in %s: %s.", undo.folder, why);
}

bool fail(UndoFile& undo, const std::string& why, std::string& error)
{
    undo.file.reset(RecordFile{});
    std::string ignored;
    (void)remove_file(undo.temp_path, ignored);
    error = unwritten(undo, why);
    return false;
}

// A 1.3.0 name: the time, a number within its second from 2 on, the tool.
bool parse_timed_name(std::string_view text, UndoName& parsed)
{
    if (text.size() <= stamp_length + 1 || !is_stamp(text.substr(0, stamp_length)) || text[stamp_length] != '-') {
        return false;
    }
    std::string_view rest = text.substr(stamp_length + 1);
    parsed.in_second = 1;
    const std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos && all_digits(rest.substr(0, dash))) {
        std::uint64_t in_second = 0;
        if (read_unsigned(rest.data(), rest.data() + dash, most_file_int, in_second) == nullptr || in_second < 2) {
            return false;
        }
        parsed.in_second = static_cast<FileInt>(in_second);
        rest = rest.substr(dash + 1);
    }
    if (!is_tool_name(rest)) {
        return false;
    }
    text.copy(parsed.stamp, stamp_length);
    parsed.by_paint = rest != restore_name;
    return true;
}

}  // namespace

UndoFolder undo_folder(const std::string& list_path, const char* undo_dir_setting)
{
    if (undo_dir_setting != nullptr && *undo_dir_setting != '\0') {
        return {undo_dir_setting, false};
    }
    if constexpr (short_file_names) {
        // USER.LST's is USERLST.UND: its name without the dot, in eight.
        constexpr std::size_t name_room = 8;
        std::size_t name_start = list_path.size();
        while (name_start > 0 && !is_path_separator(list_path[name_start - 1]) && list_path[name_start - 1] != ':') {
            --name_start;
        }
        std::string name;
        for (std::size_t i = name_start; i < list_path.size() && name.size() < name_room; ++i) {
            if (list_path[i] != '.') {
                name += list_path[i];
            }
        }
        return {list_path.substr(0, name_start) + name + ".UND", true};
    }
    return {list_path + ".undo", true};
}

bool parse_undo_name(std::string_view name, UndoName& parsed)
{
    parsed = UndoName{};
    std::string_view text = name;
    if constexpr (short_file_names) {
        const std::size_t width = 1 + short_sequence_width;
        std::uint64_t sequence = 0;
        if (text.size() != width + short_end.size() || (text[0] != 'P' && text[0] != 'R') ||
            text.substr(width) != short_end || !all_digits(text.substr(1, short_sequence_width)) ||
            read_unsigned(text.data() + 1, text.data() + width, most_file_int, sequence) == nullptr || sequence < 1) {
            return false;
        }
        parsed.sequence = static_cast<FileInt>(sequence);
        parsed.by_paint = text[0] == 'P';
        return true;
    }
    if (text.substr(0, numbered_start.size()) != numbered_start) {
        return parse_timed_name(text, parsed);
    }
    text.remove_prefix(numbered_start.size());
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash < sequence_width || !all_digits(text.substr(0, dash))) {
        return false;
    }
    std::uint64_t sequence = 0;
    const bool numbered = read_unsigned(text.data(), text.data() + dash, most_file_int, sequence) != nullptr;
    parsed.sequence = static_cast<FileInt>(sequence);
    const std::string_view rest = text.substr(dash + 1);
    if (!numbered || parsed.sequence < 1 || rest.size() <= stamp_length + 1 ||
        !is_stamp(rest.substr(0, stamp_length)) || rest[stamp_length] != '-' ||
        !is_tool_name(rest.substr(stamp_length + 1))) {
        return false;
    }
    rest.copy(parsed.stamp, stamp_length);
    parsed.by_paint = rest.substr(stamp_length + 1) != restore_name;
    return true;
}

bool made_before(const UndoName& a, const UndoName& b)
{
    if (a.sequence > 0 || b.sequence > 0) {
        return a.sequence < b.sequence;  // 1.3.0's, numbered 0, are older than any numbered one
    }
    const int order = std::memcmp(a.stamp, b.stamp, stamp_length);
    return order != 0 ? order < 0 : a.in_second < b.in_second;
}

namespace {

// The number a new undo file takes after a file numbered sequence (0: after
// none); none_left when that is the largest number there is.
constexpr FileInt none_left = 0;

FileInt next_sequence(FileInt sequence)
{
    return sequence < largest_sequence ? sequence + 1 : none_left;
}

// The number after the highest any undo file in the folder has.
FileInt next_in_folder(const FolderNames& names)
{
    FileInt highest = 0;
    for (const char* name = first_name(names); name != nullptr; name = next_name(names, name)) {
        UndoName parsed;
        if (parse_undo_name(name, parsed) && parsed.sequence > highest) {
            highest = parsed.sequence;
        }
    }
    return next_sequence(highest);
}

// Why a folder whose numbers are spent can take no new undo file: a name
// planted there can make it so, and the number after it is no number.
constexpr const char* numbers_spent =
    short_file_names
        ? "its undo files are numbered up to 9999999, the largest number an 8.3 name holds; move the highest "
          "numbered away"
        : "its undo files are numbered up to 9223372036854775807, the largest number there is; move the highest "
          "numbered away";

// A bound on the bytes an undo file of records 0 to last takes: each line
// no wider than the last record's, and the three other lines.
FileInt undo_file_bytes(FileInt last)
{
    constexpr FileInt other_lines = 3 * static_cast<FileInt>(report_line_room);
    ReportLine line;
    format_record_line(line, std::max<FileInt>(last, 0), PaletteBlock{}, Mark::none, Colour::plain);
    return (last + 1) * static_cast<FileInt>(text_of(line).size()) + other_lines;
}

// Whether the whole file can be written where it goes, on the file system
// that holds the folder room_in: known before its first byte, rather than
// from a write that fails part way.
bool undo_file_fits(const UndoFile& undo, const std::string& room_in, FileInt last, std::string& error)
{
    const FileInt needed = undo_file_bytes(last);
    const FileInt limit = file_size_limit();
    if (limit >= 0 && needed > limit) {
        error = unwritten(undo, worded("it would take up to %s bytes, more than this process may write to a file (its "
                                       "file-size limit, ulimit -f, is %s bytes)",
                                       needed, limit));
        return false;
    }
    const FileInt room = free_bytes(room_in);
    if (room >= 0 && needed > room) {
        error = unwritten(
            undo, worded("it would take up to %s bytes, and the file system of %s has %s free", needed, room_in, room));
        return false;
    }
    return true;
}

}  // namespace

namespace {

enum class Looked { folder, file };

// What is wrong with a folder or an undo file the tools would trust, in a
// sentence's end: "" when nothing is.
std::string distrust(Trust trust, Looked looked, const std::string& why)
{
    const char* written = looked == Looked::folder ? "put undo files in it" : "written it";
    switch (trust) {
    case Trust::own:
        return "";
    case Trust::link:
        return "is a symbolic link, which the tools never follow";
    case Trust::stranger:
        return "belongs to neither the user running this tool nor the user list's owner or group";
    case Trust::group_reader:
        return worded("belongs to another user of the user list's group, which may not write the list, so that user "
                      "could have %s",
                      written);
    case Trust::open_to_all:
        return "may be written by other users than its owner and the user list's group";
    case Trust::group_may_write:
        return worded("may be written by the user list's group, which may not write the list, so any member of that "
                      "group could have %s",
                      written);
    case Trust::missing:
        return "is missing";
    case Trust::failed:
        break;
    }
    return worded("cannot be checked: %s", why);
}

// Removes what runs of this list that died left behind; the caller holds
// the list's lock, so no run of it is writing one now. In the folder beside
// the list, which no other list shares, 1.3.0's too.
void remove_stale_partials(const UndoFile& undo, const FolderNames& names, bool own_folder)
{
    const std::string start = partial_start(undo.list);
    std::string ignored;
    for (const char* next = first_name(names); next != nullptr; next = next_name(names, next)) {
        const std::string_view name = next;
        // An 8.3 name has no room for the list's file: in a folder others
        // share, another list's run may be writing it.
        const bool ours = name.substr(0, start.size()) == start && (!short_file_names || own_folder);
        const bool old = own_folder && name.size() > 1 && name[0] == '.' && ends_with(name, ".txt.partial");
        if (ends_with(name, partial_end) && (ours || old)) {
            (void)remove_file(join_path(undo.folder, name), ignored);
        }
    }
}

}  // namespace

std::string check_undo_folder(const std::string& folder, RecordFile list)
{
    std::string why;
    const std::string wrong = distrust(trust_of(folder, list, why), Looked::folder, why);
    return wrong.empty() ? "" : worded("The undo folder %s %s.", folder, wrong);
}

namespace {

// The undo file's folder and the words of its name, and the list it is of.
bool name_undo_file(UndoFile& undo, RecordFile list, const std::string& list_path, const UndoPlace& place,
                    std::string& error)
{
    const Provenance& saver = place.saver;
    undo.folder = place.folder.path;
    undo.stamp = utc_stamp();
    undo.name = saver.has_caller ? worded("%s-user-%s.txt", saver.tool, saver.caller) : worded("%s.txt", saver.tool);
    const std::optional<FileIdentity> identity = list_identity(list, list_path, error);
    if (!identity) {
        return false;
    }
    undo.list = *identity;
    return true;
}

// The folder's names, and the number the new file would take by them.
FolderNames number_undo_file(UndoFile& undo)
{
    FolderNames names;
    std::string why;
    if (folder_names(undo.folder, names, why) == FolderRead::read) {
        undo.sequence = next_in_folder(names);
    }
    return names;
}

}  // namespace

bool check_undo_place(RecordFile list, const std::string& list_path, const UndoPlace& place, FileInt last,
                      std::string& error)
{
    UndoFile undo;
    if (!name_undo_file(undo, list, list_path, place, error)) {
        return false;
    }
    std::string why;
    if (trust_of(undo.folder, list, why) == Trust::missing) {
        // The run would make it, in the folder that holds it.
        const std::string parent = folder_of(undo.folder);
        if (!may_write_in(parent, why)) {
            word(error, "Cannot make the undo folder %s: %s.", undo.folder, why);
            return false;
        }
        undo.sequence = 1;
        return undo_file_fits(undo, parent, last, error);
    }
    error = check_undo_folder(undo.folder, list);
    if (!error.empty()) {
        return false;
    }
    (void)number_undo_file(undo);
    if (!may_write_in(undo.folder, why)) {
        error = unwritten(undo, why);
        return false;
    }
    return undo_file_fits(undo, undo.folder, last, error);
}

bool begin_undo_file(UndoFile& undo, RecordFile list, const std::string& list_path, const UndoPlace& place,
                     FileInt last, std::string& error)
{
    if (!name_undo_file(undo, list, list_path, place, error)) {
        return false;
    }
    std::string why;
    const FolderMade made = make_folder(undo.folder, FolderFor::owner_alone, why);
    if (made == FolderMade::failed || (made == FolderMade::made && !give_as_list(undo.folder, list, why))) {
        word(error, "Cannot make the undo folder %s: %s.", undo.folder, why);
        return false;
    }
    error = check_undo_folder(undo.folder, list);
    if (!error.empty()) {
        return false;
    }
    const FolderNames names = number_undo_file(undo);
    if (names.count > 0 && undo.sequence == none_left) {
        error = unwritten(undo, numbers_spent);
        return false;
    }
    if (!undo_file_fits(undo, undo.folder, last, error)) {
        return false;
    }
    remove_stale_partials(undo, names, place.folder.beside_list);
    // Written in one go where it is small, a mebibyte at a time where not.
    constexpr auto largest_buffer = static_cast<FileInt>(block_room);
    start_report_writer(undo.writer, static_cast<std::size_t>(std::min(undo_file_bytes(last), largest_buffer)));
    const std::string temp_start = join_path(undo.folder, partial_start(undo.list));
    FileCreate made_file = FileCreate::name_taken;
    for (int attempt = 1; attempt <= temporary_names && made_file == FileCreate::name_taken; ++attempt) {
        word(undo.temp_path, "%s%s%s", temp_start, attempt, partial_end);
        made_file = create_record_file(undo.temp_path, undo.file, why);
    }
    if (made_file != FileCreate::made || !give_file_as_list(undo.file, list, why)) {
        error = unwritten(undo, why);
        if (made_file == FileCreate::made) {
            drop_undo_file(undo);
        }
        return false;
    }
    undo.writer.file = undo.file;
    write_report_start(undo.writer, &place.saver, undo.stamp, nullptr);
    return true;
}

void add_undo_block(UndoFile& undo, const ListBlock& block)
{
    for (FileInt r = block.first; r < block.first + block.count; ++r) {
        write_record_line(undo.writer, r, palette_in_block(block, r), Mark::none, Colour::plain);
    }
}

bool store_undo_file(UndoFile& undo, FileInt last, FileInt length, std::string& error)
{
    write_report_end(undo.writer, last, length, "");
    std::string why;
    if (undo.writer.failed) {
        return fail(undo, undo.writer.why, error);
    }
    if (!sync_file(undo.file, why)) {
        return fail(undo, why, error);
    }
    const bool closed = close_file(undo.file.release(), why);
    if (!closed) {
        return fail(undo, why, error);
    }
    // One above the highest in the folder: the lock keeps this list's runs
    // apart, and a name another list's run took meanwhile is passed over.
    FolderNames names;
    if (folder_names(undo.folder, names, why) != FolderRead::read) {
        return fail(undo, why, error);
    }
    for (undo.sequence = next_in_folder(names);; undo.sequence = next_sequence(undo.sequence)) {
        if (undo.sequence == none_left) {
            return fail(undo, numbers_spent, error);
        }
        undo.path = join_path(undo.folder, stored_name(undo));
        const Rename rename = rename_without_replacing(undo.temp_path, undo.path, why);
        if (rename == Rename::done) {
            break;
        }
        if (rename == Rename::failed) {
            return fail(undo, why, error);
        }
    }
    if (!sync_folder(undo.folder, why)) {
        // The name may not be on disk yet: nothing may be written until it is.
        error = unwritten(undo.path, why);
        return false;
    }
    return true;
}

void drop_undo_file(UndoFile& undo)
{
    undo.file.reset(RecordFile{});
    std::string ignored;
    (void)remove_file(undo.temp_path, ignored);
}

std::vector<NamedUndo> newest_first(const FolderNames& names, UndoKind kind)
{
    std::vector<NamedUndo> files(names.count);  // room for all at once: no growing a file at a time
    std::size_t found = 0;
    for (const char* name = first_name(names); name != nullptr; name = next_name(names, name)) {
        NamedUndo& file = files[found];
        if (parse_undo_name(name, file.first) && (kind == UndoKind::any || file.first.by_paint)) {
            file.second = name;
            ++found;
        }
    }
    files.resize(found);
    // A heap's sort: as quick for a crowded folder, and a third of the code.
    const auto newer = [](const NamedUndo& a, const NamedUndo& b) { return made_before(b.first, a.first); };
    std::make_heap(files.begin(), files.end(), newer);
    std::sort_heap(files.begin(), files.end(), newer);
    return files;
}

namespace {

// Whether the undo file at path may be trusted ("" when it may; what is
// wrong, naming it, when not), and, when its lines before the records can
// be read, the board they name into facts.
std::string read_undo_start(const std::string& path, RecordFile list, ReportFacts& facts, bool& readable)
{
    std::string why;
    const std::string wrong = distrust(trust_of(path, list, why), Looked::file, why);
    if (!wrong.empty()) {
        return worded("The undo file %s %s.", path, wrong);
    }
    auto reader = std::make_unique_for_overwrite<ReportReader>();
    readable =
        open_record_file(path, FileAccess::read_only, reader->file, why) && read_report_start(*reader, facts, why);
    return "";
}

}  // namespace

UndoFind newest_paint_file(RecordFile list, const UndoFolder& undo_folder, const BoardIdentity& board,
                           std::string& path, std::string& error)
{
    const std::string& folder = undo_folder.path;
    FolderNames names;
    std::string why;
    const FolderRead read = folder_names(folder, names, why);
    if (read == FolderRead::missing) {
        return UndoFind::none;
    }
    if (read == FolderRead::failed) {
        word(error, "Cannot read the undo folder %s: %s.", folder, why);
        return UndoFind::failed;
    }
    error = check_undo_folder(folder, list);
    if (!error.empty()) {
        return UndoFind::failed;
    }
    const std::vector<NamedUndo> paints = newest_first(names, UndoKind::paints);
    // The newest of this board's: another board's, sharing the folder, is
    // passed over; one from before undo files named their board is taken.
    for (const auto& [parsed, name] : paints) {
        ReportFacts facts;
        bool readable = false;
        const std::string candidate = join_path(folder, name);
        error = read_undo_start(candidate, list, facts, readable);
        if (!error.empty()) {
            return UndoFind::failed;
        }
        // One that cannot be read is taken as it is, for the restore to refuse
        // with its reason: an older one would be no undo of the newest paint.
        if (!readable || !facts.has_board || same_board(facts.board, board)) {
            path = candidate;
            return UndoFind::found;
        }
    }
    return UndoFind::none;
}

bool prune_undo_files(RecordFile list, const UndoPlace& place, std::string& error)
{
    const UndoFolder& folder = place.folder;
    if (folder.keep <= 0 || place.saver.board == nullptr) {
        return true;
    }
    FolderNames names;
    std::string why;
    if (folder_names(folder.path, names, why) != FolderRead::read) {
        word(error, "cannot read the undo folder %s to remove its old undo files: %s", folder.path, why);
        return false;
    }
    const std::vector<NamedUndo> files = newest_first(names, UndoKind::any);
    FileInt kept = 0;
    bool newest_paint_seen = false;
    bool all_removed = true;
    for (const auto& [parsed, name] : files) {
        const std::string path = join_path(folder.path, name);
        ReportFacts facts;
        bool readable = false;
        if (!read_undo_start(path, list, facts, readable).empty() || !readable) {
            continue;
        }
        if (facts.has_board ? !same_board(facts.board, *place.saver.board) : !folder.beside_list) {
            continue;
        }
        const bool newest_paint = parsed.by_paint && !newest_paint_seen;
        newest_paint_seen = newest_paint_seen || parsed.by_paint;
        if (kept < folder.keep || newest_paint) {
            ++kept;
            continue;
        }
        if (!remove_file(path, why) && all_removed) {
            word(error, "cannot remove the old undo file %s: %s", path, why);
            all_removed = false;
        }
    }
    return all_removed;
}
