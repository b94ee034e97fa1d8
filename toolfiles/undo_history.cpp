#include "toolfiles/undo_history.h"

#include "hostfiles/list_block.h"
#include "platform/message.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>

namespace {

// Files read side by side over one read of the list: 64 KiB each.
constexpr std::size_t files_at_once = 128;

// One file of a group on its way through the list.
struct Reading {
    UndoEntry entry;
    std::unique_ptr<ReportReader> reader;
    bool ended = false;    ///< its summary line was read
    bool refused = false;  ///< not an undo file after all
};

// Opens the file, and reads its lines before the records: false when it is
// no undo file of this board, or not one the tools may trust.
bool open_entry(Reading& reading, RecordFile list, const BoardIdentity& board)
{
    std::string why;
    if (trust_of(reading.entry.path, list, why) != Trust::own) {
        return false;
    }
    reading.reader = std::make_unique_for_overwrite<ReportReader>();
    ReportFacts& facts = reading.entry.facts;
    return open_record_file(reading.entry.path, FileAccess::read_only, reading.reader->file, why) &&
           read_report_start(*reading.reader, facts, why) && !facts.has_user &&
           (!facts.has_board || same_board(facts.board, board));
}

// The lines an undo file has for the block's records where it holds the
// palettes the list has now: each file's line is matched to them whole,
// and only one that differs is read digit by digit.
struct BlockLines {
    std::unique_ptr<ReportLine[]> lines =
        std::make_unique_for_overwrite<ReportLine[]>(static_cast<std::size_t>(records_per_block));
    FileInt first = 0;
    FileInt count = 0;
};

void form_lines(BlockLines& expected, const ListBlock& block)
{
    expected.first = block.first;
    expected.count = block.count;
    for (FileInt i = 0; i < block.count; ++i) {
        format_record_line(expected.lines[static_cast<std::size_t>(i)], block.first + i,
                           palette_in_block(block, block.first + i), Mark::none, Colour::plain);
    }
}

// Reads the file's records up to up_to (or to its end), counting those of
// 1 to list_last whose palette differs from the list's.
void read_entry(Reading& reading, const BlockLines& expected, FileInt up_to, FileInt list_last)
{
    while (!reading.ended && !reading.refused && reading.entry.facts.last < up_to) {
        const FileInt r = reading.entry.facts.last + 1;
        const bool listed = r >= expected.first && r < expected.first + expected.count;
        if (listed && r >= 1) {
            reading.entry.changes +=
                take_record_lines(*reading.reader, reading.entry.facts, expected.lines.get(), expected.first,
                                  std::min(up_to, expected.first + expected.count - 1));
            if (reading.entry.facts.last >= r) {
                continue;
            }
        }
        const std::string_view line =
            listed ? text_of(expected.lines[static_cast<std::size_t>(r - expected.first)]) : std::string_view();
        bool as_expected = false;
        switch (next_expected_record(*reading.reader, reading.entry.facts, line, as_expected)) {
        case RecordStep::record:
            break;
        case RecordStep::ended:
            reading.ended = true;
            continue;
        case RecordStep::refused:
            reading.refused = true;
            continue;
        }
        if (r >= 1 && r <= list_last && !as_expected) {
            ++reading.entry.changes;
        }
    }
}

}  // namespace

UndoFind start_history(UndoHistory& history, RecordFile list, const std::string& list_path, const UndoFolder& folder,
                       std::string& error)
{
    history = UndoHistory{};
    history.list_path = list_path;
    history.folder = folder.path;
    FolderNames names;
    std::string why;
    const FolderRead read = folder_names(history.folder, names, why);
    if (read == FolderRead::missing) {
        return UndoFind::none;
    }
    if (read == FolderRead::failed) {
        word(error, "Cannot read the undo folder %s: %s.", history.folder, why);
        return UndoFind::failed;
    }
    error = check_undo_folder(history.folder, list);
    if (!error.empty()) {
        return UndoFind::failed;
    }
    const std::vector<NamedUndo> files = newest_first(names, UndoKind::any);
    for (const NamedUndo& file : files) {
        add_folder_name(history.names, file.second);
    }
    // The tools' hidden temporary files are no one's history; an undo
    // file's name never starts with '.'.
    for (const char* name = first_name(names); name != nullptr; name = next_name(names, name)) {
        history.passed_over += name[0] != '.' ? 1 : 0;
    }
    history.passed_over -= static_cast<FileInt>(files.size());
    return history.names.count == 0 ? UndoFind::none : UndoFind::found;
}

namespace {

// One group of files, read beside one read of the list.
bool read_group(UndoHistory& history, RecordFile list, const BoardIdentity& board, FileInt list_last,
                std::vector<UndoEntry>& group, std::string& error)
{
    std::vector<Reading> readings;
    while (history.next < history.names.bytes.size() && readings.size() < files_at_once) {
        Reading reading;
        const char* name = history.names.bytes.data() + history.next;
        history.next += std::strlen(name) + 1;
        reading.entry.path = join_path(history.folder, name);
        (void)parse_undo_name(name, reading.entry.name);
        if (open_entry(reading, list, board)) {
            readings.push_back(std::move(reading));
        } else {
            ++history.passed_over;
        }
    }
    ListBlock block;
    BlockLines expected;
    std::string why;
    for (FileInt r = 0; r <= list_last; r += block.count) {
        const FileInt count = std::min(records_per_block, list_last - r + 1);
        const RecordRead read = read_block(list, r, count, block, why);
        if (read != RecordRead::whole) {
            error = block_unread(block, read, history.list_path, why);
            return false;
        }
        form_lines(expected, block);
        for (Reading& reading : readings) {
            read_entry(reading, expected, r + count - 1, list_last);
        }
    }
    expected.count = 0;
    for (Reading& reading : readings) {
        // The records the list no longer holds, and the summary.
        read_entry(reading, expected, most_file_int, list_last);
        if (reading.refused) {
            ++history.passed_over;
        } else {
            group.push_back(std::move(reading.entry));
        }
    }
    return true;
}

}  // namespace

bool next_undo_entries(UndoHistory& history, RecordFile list, const BoardIdentity& board, FileInt list_last,
                       std::vector<UndoEntry>& group, std::string& error)
{
    group.clear();
    while (group.empty() && history.next < history.names.bytes.size()) {
        if (!read_group(history, list, board, list_last, group, error)) {
            return false;
        }
    }
    return true;
}

FolderUsage folder_usage(const std::string& path)
{
    FolderUsage usage;
    FolderNames names;
    std::string why;
    if (folder_names(path, names, why) != FolderRead::read) {
        return usage;
    }
    for (const char* name = first_name(names); name != nullptr; name = next_name(names, name)) {
        FileOwner file;
        if (!open_record_file(join_path(path, name), FileAccess::read_only, file, why)) {
            continue;
        }
        const FileInt size = file_size(file, why);
        if (size >= 0) {
            ++usage.files;
            usage.bytes += size;
        }
    }
    return usage;
}
