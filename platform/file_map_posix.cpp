// Maps on POSIX: mmap with MAP_SHARED, and a SIGBUS handler that turns a
// store past the end of a file another process cut meanwhile into a store to
// pages of zeros of our own, put in place of the whole map, so that it
// neither grows the file nor ends the run. The pass finds the list shorter,
// writes what it still holds of the block one palette at a time, and says so.
#include "platform/file_map.h"
#include "platform/signals_posix.h"

#include <algorithm>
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

bool maps_keep_other_writes(RecordFile file)
{
    const long type = file_system_type(file);
    return type == ext_magic || type == xfs_magic || type == btrfs_magic || type == tmpfs_magic || type == f2fs_magic;
}

bool reads_whole_through_map(RecordFile file)
{
    // Read page by page as the faults come: the kernel maps the pages around
    // each, and with the map read in order it marks none of them as used
    // again, which a fault-in of the whole map would, at a lock a page.
    return sizeof(void*) >= sizeof(std::uint64_t) && file_system_type(file) == tmpfs_magic;
}

bool map_file(RecordFile file, std::int64_t offset, std::size_t size, MapUse use, FileMap& map, std::string& error)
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
    store_lost = 0;
    mapped_begin = reinterpret_cast<std::uintptr_t>(base);
    mapped_end = reinterpret_cast<std::uintptr_t>(base) + map.mapped;
    constexpr std::size_t sequential_from = std::size_t{64} << 10;
    if (map.mapped >= sequential_from) {
        (void)madvise(base, map.mapped, MADV_SEQUENTIAL);
    }
    map.base = base;
    map.use = use;
    map.let_go = map.start;
    // tmpfs keeps no account of dirty pages, so a page read in is mapped
    // writable already, and reading it in costs half as much as writing.
    map.ready_by_reading = file_system_type(file) == tmpfs_magic;
    return true;
}

void ready_for_stores(FileMap& map, std::int64_t from, std::int64_t to)
{
    // Page tables and all, where nearly every page is stored to: a fault a
    // page costs as much as the stores. A kernel without it (before 5.14)
    // faults each page as it comes; a file cut meanwhile fails it, and the
    // stores then find the cut as they would.
    constexpr int populate_read = 22;   // MADV_POPULATE_READ, where the C library does not name it
    constexpr int populate_write = 23;  // MADV_POPULATE_WRITE
    if (map.use != MapUse::store_throughout || map.base == nullptr) {
        return;
    }
    const std::int64_t first = from - from % page_size;
    const std::int64_t end = std::min(to, map.start + static_cast<std::int64_t>(map.mapped));
    if (end > first) {
        (void)madvise(static_cast<char*>(map.base) + (first - map.start), static_cast<std::size_t>(end - first),
                      map.ready_by_reading ? populate_read : populate_write);
    }
}

void let_go_before(FileMap& map, std::int64_t end)
{
    // A shared map's dirty pages stay dirty in the file's cache when let go.
    const std::int64_t last = end - end % page_size;
    if (map.base == nullptr || last <= map.let_go) {
        return;
    }
    (void)madvise(static_cast<char*>(map.base) + (map.let_go - map.start), static_cast<std::size_t>(last - map.let_go),
                  MADV_DONTNEED);
    map.let_go = last;
}

bool map_reached_file(const FileMap& /*map*/)
{
    return store_lost == 0;
}

bool unmap_file(RecordFile file, FileMap& map)
{
    if (map.base == nullptr) {
        return true;
    }
    // Unmapped first: pages sent to the disk while mapped for writing must
    // be write-protected again, a TLB flush on every core each. A window of
    // a few mebibytes or more goes to the disk while the next is worked on;
    // the final sync takes the rest.
    constexpr std::size_t write_back_from = std::size_t{8} << 20;
    (void)munmap(map.base, map.mapped);
    if (map.mapped >= write_back_from && file.handle >= 0) {
        start_writeback(file, map.start, static_cast<FileInt>(map.mapped));
    }
    mapped_begin = 0;
    mapped_end = 0;
    map = FileMap{};
    return store_lost == 0;
}

std::int64_t map_window_size()
{
    // The largest folio is a PMD's worth of pages: 2 MiB with 4 KiB pages,
    // 512 MiB with 64 KiB ones.
    constexpr std::int64_t least = std::int64_t{64} << 20;
    const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t pmd = page * (page / static_cast<std::int64_t>(sizeof(void*)));
    return pmd > least ? pmd : least;
}

void read_ahead(RecordFile file, std::int64_t offset, std::size_t size)
{
    (void)posix_fadvise(static_cast<int>(file.handle), offset, static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}
