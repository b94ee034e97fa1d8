// Maps on POSIX: mmap with MAP_SHARED, and a SIGBUS handler that turns a
// store past the end of a file another process cut meanwhile into a store to
// pages of zeros of our own, put in place of the whole map, so that it
// neither grows the file nor ends the run. The pass finds the list shorter,
// writes what it still holds of the block one palette at a time, and says so.
#include "platform/file_map.h"
#include "platform/signals_posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The statfs types of the local file systems whose page cache every open of
// a file shares, so that a store through a map changes its bytes alone.
constexpr long ext_magic = 0xEF53;  // ext2, ext3 and ext4
constexpr long xfs_magic = 0x58465342;
constexpr long btrfs_magic = 0x9123683E;
constexpr long tmpfs_magic = 0x01021994;
constexpr long f2fs_magic = 0xF2F52010;

// Shared with the SIGBUS handler: the stretch mapped now, and whether a store
// in it came past the file's end. Lock-free atomics are safe in a handler.
std::atomic<std::uintptr_t> mapped_begin{0};
std::atomic<std::uintptr_t> mapped_end{0};
volatile std::sig_atomic_t store_lost = 0;
long page_size = 0;  // a map starts at a page boundary
// Where the stores not yet sent to the disk early begin; -1 before any.
std::int64_t unsent_from = -1;
bool handler_installed = false;

extern "C" void on_bus_error(int sig, siginfo_t* info, void* /*context*/)
{
    if (info->si_code <= 0) {
        return;  // sent by kill, not a fault: discarded, as every held signal is
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = mapped_begin.load();
    const std::uintptr_t end = mapped_end.load();
    if (info->si_code == BUS_ADRERR && address >= begin && address < end) {
        // The whole stretch, not the page named: an emulator may name another
        // page of the same access, and a page left in place would fault again.
        // Anonymous, so no descriptor; the munmap of the whole map releases it.
        constexpr int anonymous = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
        char* const first = static_cast<char*>(info->si_addr) - (address - begin);
        const std::size_t length = end - begin;
        // cppcheck-suppress invalidFunctionArg
        void* zeros = mmap(first, length, PROT_READ | PROT_WRITE, anonymous, -1, 0);
        if (zeros != MAP_FAILED) {
            store_lost = 1;
            // cppcheck-suppress memleak
            return;  // the store is made again, into those pages
        }
    }
    // Any other fault is the program's own: it ends the process as it would have.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(sig, &default_action, nullptr);
}

void install_handler()
{
    if (handler_installed) {
        return;
    }
    page_size = sysconf(_SC_PAGESIZE);
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    // The run holds every signal by now; a fault while SIGBUS is held would
    // end the process whatever its handler.
    unblock_signal(SIGBUS);
    handler_installed = true;
}

// The statfs type of the file's file system; 0, which none has, when it cannot be had.
long file_system_type(RecordFile file)
{
    struct statfs system = {};
    return fstatfs(static_cast<int>(file.handle), &system) == 0 ? static_cast<long>(system.f_type) : 0;
}

}  // namespace

WriteWay best_write_way(RecordFile file)
{
    const long type = file_system_type(file);
    if (type == tmpfs_magic) {
        return WriteWay::shared_memory;
    }
    const bool shares_pages = type == ext_magic || type == xfs_magic || type == btrfs_magic || type == f2fs_magic;
    return shares_pages ? WriteWay::shared_map : WriteWay::palette_writes;
}

bool map_file(RecordFile file, std::int64_t offset, std::size_t size, FileMap& map, std::string& error)
{
    install_handler();
    map = FileMap{};
    map.start = offset - offset % page_size;
    const auto lead = static_cast<std::size_t>(offset - map.start);
    map.mapped = lead + size;
    void* base =
        mmap(nullptr, map.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file.handle), map.start);
    if (base == MAP_FAILED) {
        error = std::strerror(errno);
        map = FileMap{};
        return false;
    }
    // Read ahead of the stores where there is room for it to matter.
    constexpr std::size_t sequential_from = std::size_t{64} << 10;
    if (map.mapped >= sequential_from) {
        (void)madvise(base, map.mapped, MADV_SEQUENTIAL);
    }
    map.base = base;
    map.bytes = static_cast<unsigned char*>(base) + lead;
    map.size = size;
    store_lost = 0;
    mapped_begin = reinterpret_cast<std::uintptr_t>(base);
    mapped_end = reinterpret_cast<std::uintptr_t>(base) + map.mapped;
    return true;
}

bool unmap_file(RecordFile file, FileMap& map)
{
    if (map.base == nullptr) {
        return true;
    }
    // Early: the pages go to the disk while the next blocks are read, rather
    // than all at the final sync, which still waits for every one of them;
    // a few mebibytes at a time, so that the disk gets writes it can merge.
    constexpr std::int64_t write_back_piece = std::int64_t{8} << 20;
    const std::int64_t end = map.start + static_cast<std::int64_t>(map.mapped);
    if (unsent_from < 0 || unsent_from > map.start) {
        unsent_from = map.start;
    }
    if (end - unsent_from >= write_back_piece) {
        (void)sync_file_range(static_cast<int>(file.handle), unsent_from, end - unsent_from, SYNC_FILE_RANGE_WRITE);
        unsent_from = end;
    }
    (void)munmap(map.base, map.mapped);
    mapped_begin = 0;
    mapped_end = 0;
    map = FileMap{};
    return store_lost == 0;
}

void read_ahead(RecordFile file, std::int64_t offset, std::size_t size)
{
    (void)posix_fadvise(static_cast<int>(file.handle), offset, static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}

void read_ahead_only_as_hinted(RecordFile file)
{
    if (file_system_type(file) == ext_magic) {
        (void)posix_fadvise(static_cast<int>(file.handle), 0, 0, POSIX_FADV_RANDOM);
    }
}
