// The DOS platform's file calls, one after another on a scratch folder, each
// result printed, for dos_platform_test.sh to hold to what DOS must give.
#include "platform/paths.h"
#include "platform/record_file.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void say(const std::string& text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fwrite("\n", 1, 1, stdout);
}

const char* created(FileCreate made)
{
    return made == FileCreate::made ? "made" : (made == FileCreate::name_taken ? "name taken" : "failed");
}

const char* folder_made(FolderMade made)
{
    return made == FolderMade::made ? "made" : (made == FolderMade::existed ? "existed" : "failed");
}

const char* renamed(Rename done)
{
    return done == Rename::done ? "done" : (done == Rename::name_taken ? "name taken" : "failed");
}

const char* locked(FileLock lock)
{
    return lock == FileLock::taken ? "taken" : (lock == FileLock::held_elsewhere ? "held elsewhere" : "failed");
}

}  // namespace

int main(int /*argc*/, char** /*argv*/)
{
    std::string why;
    FileOwner file;
    say(std::string("create NEW.DAT: ") + created(create_record_file("NEW.DAT", file, why)));
    FileOwner again;
    say(std::string("create NEW.DAT again: ") + created(create_record_file("NEW.DAT", again, why)));
    const unsigned char hello[] = {'H', 'E', 'L', 'L', 'O'};
    say("write 5 bytes at 0: " + std::to_string(write_at(file, 0, hello, sizeof hello, why)));
    say("write 2 bytes at 70000: " + std::to_string(write_at(file, 70000, hello, 2, why)));
    say("size: " + std::to_string(file_size(file, why)));
    unsigned char read[8] = {};
    const std::int64_t got = read_at(file, 1, read, 4, why);
    say("read 4 at 1: " + std::to_string(got) + " " + std::string(reinterpret_cast<char*>(read), 4));
    say("read 8 at 70001: " + std::to_string(read_at(file, 70001, read, 8, why)));
    say("read at the end: " + std::to_string(read_at(file, 70002, read, 8, why)));
    say(std::string("sync: ") + (sync_file(file, why) ? "ok" : why));
    say(std::string("lock byte 0: ") + locked(lock_byte(file, 0, why)));
    FileOwner second;
    say(std::string("open NEW.DAT again: ") +
        (open_record_file("NEW.DAT", FileAccess::read_write, second, why) ? "opened" : why));
    const PathNames names = path_names(file, "NEW.DAT", why);
    say(std::string("NEW.DAT names the file: ") + (names == PathNames::this_file ? "yes" : "no"));
    say(std::string("close: ") + (close_file(file.release(), why) ? "ok" : why));
    say(std::string("close the second: ") + (close_file(second.release(), why) ? "ok" : why));
    say(std::string("make SUB: ") + folder_made(make_folder("SUB", FolderFor::owner_alone, why)));
    say(std::string("make SUB again: ") + folder_made(make_folder("SUB", FolderFor::owner_alone, why)));
    say(std::string("make NEW.DAT: ") + folder_made(make_folder("NEW.DAT", FolderFor::owner_alone, why)) + " (" + why +
        ")");
    say(std::string("rename NEW.DAT to SUB\\MOVED.DAT: ") +
        renamed(rename_without_replacing("NEW.DAT", join_path("SUB", "MOVED.DAT"), why)));
    FileOwner other;
    (void)create_record_file("OTHER.DAT", other, why);
    (void)close_file(other.release(), why);
    say(std::string("rename OTHER.DAT onto SUB\\MOVED.DAT: ") +
        renamed(rename_without_replacing("OTHER.DAT", "SUB\\MOVED.DAT", why)));
    FolderNames found;
    const FolderRead listed = folder_names("SUB", found, why);
    std::string list;
    for (const char* name = first_name(found); name != nullptr; name = next_name(found, name)) {
        list += std::string(" ") + name;
    }
    say(std::string("SUB holds:") + (listed == FolderRead::read ? list : " (unread)"));
    say(std::string("NOSUCH is: ") + (folder_names("NOSUCH", found, why) == FolderRead::missing ? "missing" : "?"));
    say(std::string("remove SUB\\MOVED.DAT: ") + (remove_file("SUB\\MOVED.DAT", why) ? "ok" : why));
    say(std::string("remove it again: ") + (remove_file("SUB\\MOVED.DAT", why) ? "ok" : why));
    FileOwner none;
    say(std::string("open NOSUCH.DAT: ") +
        (open_record_file("NOSUCH.DAT", FileAccess::read_only, none, why) ? "opened" : why));
    say(std::string("open SUB: ") + (open_record_file("SUB", FileAccess::read_only, none, why) ? "opened" : why));
    say(std::string("open NUL: ") + (open_record_file("NUL", FileAccess::read_only, none, why) ? "opened" : why));
    say(std::string("OTHER.DAT is trusted: ") +
        (trust_of("OTHER.DAT", RecordFile{}, why) == Trust::own ? "yes" : "no"));
    say(std::string("NOSUCH.DAT: ") + (trust_of("NOSUCH.DAT", RecordFile{}, why) == Trust::missing ? "missing" : "?"));
    say("resolved OTHER.DAT: " + resolved_path("OTHER.DAT"));
    say("folder of SUB\\MOVED.DAT: " + folder_of("SUB\\MOVED.DAT"));
    return 0;
}
