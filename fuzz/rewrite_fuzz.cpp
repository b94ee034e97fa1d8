// Arbitrary user-list bytes and caller number. Afterwards only the palette
// bytes of records 1 to the last may differ, and only from the caller's;
// a failure leaves the file byte for byte as it was; and a second paint
// writes nothing at all, since every palette is the caller's by then.
#include "door/paint.h"
#include "fuzz_files.h"
#include "hostfiles/user_list.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

// The file's modification time set far back, so that any write shows,
// however soon after the last one it comes.
void set_old_time(const std::string& path)
{
    const timespec times[2] = {{1, 0}, {1, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        std::abort();
    }
}

bool written_since_old_time(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        std::abort();
    }
    return status.st_mtim.tv_sec != 1 || status.st_mtim.tv_nsec != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    std::int16_t caller = 0;
    std::memcpy(&caller, data, sizeof caller);
    const std::string list(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string path = scratch_directory() + "USER.LST";
    write_bytes(path, data + 2, size - 2);

    std::string error;
    const ChainInfo chain = {caller, scratch_directory()};
    // Undo files of earlier inputs would only fill the scratch folder; the
    // folder itself stays, as a board's does.
    const std::string undo = scratch_directory() + "undo";
    empty_folder(undo);
    // Each of the ways a board's file system may have its palettes written,
    // chosen by the input, so that a finding runs again as it ran.
    constexpr std::array<const char*, 3> ways = {"writes", "map", "memory"};
    const Settings settings = {.undo_dir = undo.c_str(), .test_write_way = ways[list.size() % ways.size()]};
    const RewriteResult result = rewrite_palettes(chain, settings, error);
    const std::string after = read_bytes(path);

    const std::size_t records = list.size() / record_size;
    const bool has_caller = caller >= 0 && static_cast<std::size_t>(caller) < records;
    if (!has_caller) {
        if (result != RewriteResult::list_unchanged || after != list) {
            std::abort();
        }
        return 0;
    }
    if (result != RewriteResult::done || after.size() != list.size()) {
        std::abort();
    }
    // Record by record, a few compares each: a loop over every byte would
    // cost more than the paint it checks.
    const char* const caller_palette = list.data() + static_cast<std::size_t>(caller) * record_size + palette_offset;
    constexpr std::size_t palette_end = palette_offset + sizeof(PaletteBlock);
    for (std::size_t record = 0; record < records; ++record) {
        const char* const was = list.data() + record * record_size;
        const char* const now = after.data() + record * record_size;
        const char* const palette = record >= 1 ? caller_palette : was + palette_offset;
        if (std::memcmp(now, was, palette_offset) != 0 ||
            std::memcmp(now + palette_offset, palette, sizeof(PaletteBlock)) != 0 ||
            std::memcmp(now + palette_end, was + palette_end, record_size - palette_end) != 0) {
            std::abort();
        }
    }
    const std::size_t whole = records * record_size;
    if (std::memcmp(after.data() + whole, list.data() + whole, list.size() - whole) != 0) {
        std::abort();  // the bytes after the last whole record are never touched
    }
    set_old_time(path);
    if (rewrite_palettes(chain, settings, error) != RewriteResult::done || read_bytes(path) != after) {
        std::abort();
    }
    if (written_since_old_time(path)) {
        std::abort();  // a palette that was already the caller's was written again
    }
    return 0;
}
