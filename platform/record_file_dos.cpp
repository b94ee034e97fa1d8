// Record files on DOS: int 21h handles, opened with every other open of the
// file allowed (a board's other nodes share it), a seek before each read and
// write, region locks where SHARE is loaded, and truename for a file's
// canonical name, which on FAT, without links, is what tells files apart.
#include "platform/dos_calls.h"
#include "platform/paths.h"
#include "platform/record_file.h"

#include <cstring>

namespace {

constexpr std::size_t most_handles = 64;
constexpr std::size_t truename_room = 128;
constexpr std::uint32_t longest_transfer = 0x8000;  // a DOS read or write moves less than 64 KiB

// What this program knows of each handle it opened: its identity (its
// truename's drive and hash, taken at the open), and the byte it holds
// locked, plus one (0 for none), which DOS wants unlocked before the close.
struct HandleFacts {
    FileIdentity identity;
    FileInt locked_plus_one = 0;
};
HandleFacts handles[most_handles];

HandleFacts* facts_of(RecordFile file)
{
    return file.handle >= 0 && static_cast<std::size_t>(file.handle) < most_handles ? &handles[file.handle] : nullptr;
}

// An offset in CX:DX, as the seek and the lock take it.
void put_offset(DosRegisters& r, FileInt offset)
{
    r.cx = static_cast<std::uint32_t>(offset >> 16) & 0xFFFF;
    r.dx = static_cast<std::uint32_t>(offset) & 0xFFFF;
}

bool lock_call(RecordFile file, FileInt offset, std::uint32_t function, DosRegisters& r)
{
    r.ax = 0x5C00 | function;
    r.bx = static_cast<std::uint32_t>(file.handle);
    put_offset(r, offset);
    r.si = 0;
    r.di = 1;
    return dos_call(r);
}

bool fail(const DosRegisters& r, std::string& error)
{
    error = dos_error_text(static_cast<std::uint16_t>(r.ax));
    return false;
}

std::uint32_t address_of(const void* p)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// DOS's canonical form of path (function 60h), in room; false when DOS
// cannot give one.
bool truename(const std::string& path, char* room)
{
    DosRegisters r(0x6000);
    r.si = address_of(path.c_str());
    r.di = address_of(room);
    return path.size() < truename_room && dos_call(r);
}

unsigned char upper(char c)
{
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The truename's drive and FNV-1a hash; the path's own, in upper case, where
// DOS gives no truename.
FileIdentity identity_of(const std::string& path)
{
    char name[truename_room] = {};
    const char* const text = truename(path, name) ? name : path.c_str();
    std::uint32_t hash = 2166136261U;
    for (const char* p = text; *p != '\0'; ++p) {
        hash = (hash ^ upper(*p)) * 16777619U;
    }
    const unsigned char letter = upper(text[0]);
    const std::uint64_t drive = letter >= 'A' && letter <= 'Z' && text[1] == ':' ? letter - 'A' + 1U : 0;
    return FileIdentity{drive, hash};
}

// Takes a handle DOS gave for path, and what is known of it.
RecordFile remember(const DosRegisters& opened, const std::string& path, FileOwner& file)
{
    const RecordFile handle{static_cast<std::intptr_t>(opened.ax & 0xFFFF)};
    file.reset(handle);
    if (HandleFacts* facts = facts_of(handle)) {
        *facts = HandleFacts{identity_of(path)};
    }
    return handle;
}

bool seek_to(RecordFile file, FileInt offset, std::string& error)
{
    DosRegisters r(0x4200);
    r.bx = static_cast<std::uint32_t>(file.handle);
    put_offset(r, offset);
    if (offset < 0) {
        error = "File too large";
        return false;
    }
    return dos_call(r) || fail(r, error);
}

// Attributes of path (function 4300h): -1 when there is nothing there.
int attributes_of(const std::string& path, std::uint16_t& code)
{
    DosRegisters r(0x4300);
    r.dx = address_of(path.c_str());
    if (!dos_call(r)) {
        code = static_cast<std::uint16_t>(r.ax);
        return -1;
    }
    return static_cast<int>(r.cx & 0xFFFF);
}

constexpr int directory_attribute = 0x10;

}  // namespace

bool open_record_file(const std::string& path, FileAccess access, FileOwner& file, std::string& error)
{
    std::uint16_t code = 0;
    const int attributes = attributes_of(path, code);
    if (attributes >= 0 && (attributes & directory_attribute) != 0) {
        error = "Is a directory";
        return false;
    }
    constexpr std::uint32_t deny_none = 0x40;
    DosRegisters r(0x3D00 | deny_none | (access == FileAccess::read_write ? 2 : 0));
    r.dx = address_of(path.c_str());
    if (!dos_call(r)) {
        return fail(r, error);
    }
    const RecordFile opened = remember(r, path, file);
    // A device (CON, NUL, a port) opens as a file does: refused as one.
    DosRegisters device(0x4400);
    device.bx = static_cast<std::uint32_t>(opened.handle);
    if (!dos_call(device) || (device.dx & 0x80) != 0) {
        file.reset(RecordFile{});
        error = "not a regular file";
        return false;
    }
    return true;
}

FileCreate create_record_file(const std::string& path, FileOwner& file, std::string& error)
{
    DosRegisters r(0x5B00);  // create a new file: never one that exists
    r.dx = address_of(path.c_str());
    if (!dos_call(r)) {
        if (r.ax == dos_file_exists) {
            return FileCreate::name_taken;
        }
        (void)fail(r, error);
        return FileCreate::failed;
    }
    (void)remember(r, path, file);
    return FileCreate::made;
}

FileInt read_at(RecordFile file, FileInt offset, unsigned char* bytes, std::size_t size, std::string& error)
{
    if (!seek_to(file, offset, error)) {
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        DosRegisters r(0x3F00);
        r.bx = static_cast<std::uint32_t>(file.handle);
        r.cx = size - done > longest_transfer ? longest_transfer : static_cast<std::uint32_t>(size - done);
        r.dx = address_of(bytes + done);
        if (!dos_call(r)) {
            return done > 0 ? static_cast<FileInt>(done) : (fail(r, error), -1);
        }
        const std::uint32_t got = r.ax & 0xFFFF;
        done += got;
        if (got < r.cx) {
            break;
        }
    }
    return static_cast<FileInt>(done);
}

FileInt write_at(RecordFile file, FileInt offset, const unsigned char* bytes, std::size_t size, std::string& error)
{
    // A write of no bytes would cut the file at the offset.
    if (size == 0) {
        error = "nothing to write";
        return -1;
    }
    if (!seek_to(file, offset, error)) {
        return -1;
    }
    DosRegisters r(0x4000);
    r.bx = static_cast<std::uint32_t>(file.handle);
    r.cx = size > longest_transfer ? longest_transfer : static_cast<std::uint32_t>(size);
    r.dx = address_of(bytes);
    if (!dos_call(r)) {
        (void)fail(r, error);
        return -1;
    }
    if ((r.ax & 0xFFFF) == 0) {
        error = "No space left on device";
        return -1;
    }
    return r.ax & 0xFFFF;
}

FileInt file_size(RecordFile file, std::string& error)
{
    DosRegisters r(0x4202);
    r.bx = static_cast<std::uint32_t>(file.handle);
    if (!dos_call(r)) {
        (void)fail(r, error);
        return -1;
    }
    const std::uint32_t size = ((r.dx & 0xFFFF) << 16) | (r.ax & 0xFFFF);
    if (size > static_cast<std::uint32_t>(most_file_int)) {
        error = "File too large";  // 2 GiB or more, which FAT32 allows
        return -1;
    }
    return static_cast<FileInt>(size);
}

FileLock lock_byte(RecordFile file, FileInt offset, std::string& error)
{
    DosRegisters r(0);
    if (lock_call(file, offset, 0, r)) {
        if (HandleFacts* facts = facts_of(file)) {
            facts->locked_plus_one = offset + 1;
        }
        return FileLock::taken;
    }
    if (r.ax == dos_invalid_function) {
        return FileLock::taken;  // no SHARE: one run at a time is the sysop's to keep
    }
    if (r.ax == dos_lock_violation || r.ax == dos_sharing_violation) {
        return FileLock::held_elsewhere;
    }
    (void)fail(r, error);
    return FileLock::failed;
}

PathNames path_names(RecordFile file, const std::string& path, std::string& error)
{
    std::optional<FileIdentity> held = file_identity(file, error);
    if (!held) {
        return PathNames::failed;
    }
    std::uint16_t code = 0;
    if (attributes_of(path, code) < 0) {
        return PathNames::another_file;
    }
    const FileIdentity named = identity_of(path);
    return named.volume == held->volume && named.index == held->index ? PathNames::this_file : PathNames::another_file;
}

bool sync_file(RecordFile file, std::string& error)
{
    DosRegisters r(0x6800);  // commit (DOS 3.3)
    r.bx = static_cast<std::uint32_t>(file.handle);
    return dos_call(r) || r.ax == dos_invalid_function || fail(r, error);
}

void start_writeback(RecordFile /*file*/, FileInt /*offset*/, FileInt /*length*/) {}

bool close_file(RecordFile file, std::string& error)
{
    HandleFacts* const facts = facts_of(file);
    if (facts != nullptr && facts->locked_plus_one != 0) {
        DosRegisters unlock(0);
        (void)lock_call(file, facts->locked_plus_one - 1, 1, unlock);
        facts->locked_plus_one = 0;
    }
    DosRegisters r(0x3E00);
    r.bx = static_cast<std::uint32_t>(file.handle);
    return dos_call(r) || fail(r, error);
}

FolderMade make_folder(const std::string& path, FolderFor /*open_to*/, std::string& error)
{
    DosRegisters r(0x3900);
    r.dx = address_of(path.c_str());
    if (dos_call(r)) {
        return FolderMade::made;
    }
    std::uint16_t code = 0;
    const int attributes = attributes_of(path, code);
    if (attributes >= 0 && (attributes & directory_attribute) != 0) {
        return FolderMade::existed;
    }
    error = attributes >= 0 ? "File exists" : dos_error_text(static_cast<std::uint16_t>(r.ax));
    return FolderMade::failed;
}

FolderRead folder_names(const std::string& path, FolderNames& names, std::string& error)
{
    names = FolderNames{};
    std::uint16_t code = 0;
    const int attributes = attributes_of(path, code);
    if (attributes < 0 && (code == dos_file_not_found || code == dos_path_not_found)) {
        return FolderRead::missing;
    }
    if (attributes >= 0 && (attributes & directory_attribute) == 0) {
        error = "Not a directory";
        return FolderRead::failed;
    }
    // The disk transfer area the searches fill: the name is at 1Eh.
    unsigned char found[128] = {};
    DosRegisters area(0x1A00);
    area.dx = address_of(found);
    (void)dos_call(area);
    const std::string pattern = path.empty() ? std::string("*.*") : join_path(path, "*.*");
    DosRegisters r(0x4E00);
    r.cx = 0x16;  // hidden, system and folders too
    r.dx = address_of(pattern.c_str());
    bool more = dos_call(r);
    while (more) {
        add_folder_name(names, reinterpret_cast<const char*>(found + 0x1E));
        r = DosRegisters(0x4F00);
        more = dos_call(r);
    }
    if (r.ax != dos_no_more_files && r.ax != dos_file_not_found) {
        (void)fail(r, error);
        return FolderRead::failed;
    }
    return FolderRead::read;
}

Rename rename_without_replacing(const std::string& from, const std::string& to, std::string& error)
{
    // DOS's rename never replaces; a name taken is told apart first, which
    // the list's lock makes safe.
    std::uint16_t code = 0;
    if (attributes_of(to, code) >= 0) {
        return Rename::name_taken;
    }
    DosRegisters r(0x5600);
    r.dx = address_of(from.c_str());
    r.di = address_of(to.c_str());
    if (dos_call(r)) {
        return Rename::done;
    }
    (void)fail(r, error);
    return Rename::failed;
}

bool sync_folder(const std::string& /*path*/, std::string& /*error*/)
{
    return true;  // DOS writes a folder's entry with the file's commit
}

FileInt file_size_limit()
{
    return -1;
}

FileInt free_bytes(const std::string& path)
{
    DosRegisters r(0x3600);
    const char first = path.size() >= 2 && path[1] == ':' ? path[0] : '\0';
    const char drive = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    r.dx = drive >= 'A' && drive <= 'Z' ? static_cast<std::uint32_t>(drive - 'A' + 1) : 0;
    (void)dos_call(r);
    if ((r.ax & 0xFFFF) == 0xFFFF) {
        return -1;
    }
    const std::uint64_t free = std::uint64_t{r.ax & 0xFFFF} * (r.cx & 0xFFFF) * (r.bx & 0xFFFF);
    return free > static_cast<std::uint64_t>(most_file_int) ? most_file_int : static_cast<FileInt>(free);
}

std::optional<FileIdentity> file_identity(RecordFile file, std::string& error)
{
    const HandleFacts* const facts = facts_of(file);
    if (facts == nullptr) {
        error = "the file was not opened by this program";
        return std::nullopt;
    }
    return facts->identity;
}

std::string resolved_path(const std::string& path)
{
    char name[truename_room] = {};
    return truename(path, name) ? std::string(name) : path;
}

// DOS has no links to resolve: its truename is the path from the root.
std::string absolute_path(const std::string& path)
{
    return resolved_path(path);
}

// DOS keeps no owners: what is there is this user's own.
Trust trust_of(const std::string& path, RecordFile /*list*/, std::string& error)
{
    std::uint16_t code = 0;
    if (attributes_of(path, code) >= 0) {
        return Trust::own;
    }
    if (code == dos_file_not_found || code == dos_path_not_found) {
        return Trust::missing;
    }
    error = dos_error_text(code);
    return Trust::failed;
}

bool give_as_list(const std::string& /*path*/, RecordFile /*list*/, std::string& /*error*/)
{
    return true;
}

bool give_file_as_list(RecordFile /*file*/, RecordFile /*list*/, std::string& /*error*/)
{
    return true;
}

bool may_write_in(const std::string& /*path*/, std::string& /*error*/)
{
    return true;  // only trying tells, as on Windows
}

bool remove_file(const std::string& path, std::string& error)
{
    DosRegisters r(0x4100);
    r.dx = address_of(path.c_str());
    return dos_call(r) || fail(r, error);
}
