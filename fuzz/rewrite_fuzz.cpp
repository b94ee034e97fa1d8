// Arbitrary user-list bytes and caller number. Afterwards only the palette
// bytes of records 1 to the last may differ, and only from the caller's;
// a failure leaves the file byte for byte as it was.
#include "fuzz_files.h"
#include "hostfiles/user_list.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
    const RewriteResult result = rewrite_palettes({caller, scratch_directory()}, error);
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
    const std::size_t source = static_cast<std::size_t>(caller) * record_size;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t record = i / record_size;
        const std::size_t offset = i % record_size;
        const bool palette = record >= 1 && record < records && offset >= palette_offset &&
                             offset < palette_offset + sizeof(PaletteBlock);
        const char expected = palette ? list[source + offset] : list[i];
        if (after[i] != expected) {
            std::abort();
        }
    }
    return 0;
}
