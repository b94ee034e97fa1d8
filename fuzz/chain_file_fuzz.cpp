// Arbitrary bytes as a chain file. The reader must agree with a small model
// of its own: DOS text lines, line 1's number wrapped to 16 bits, line 18 whole.
#include "fuzz_files.h"
#include "hostfiles/chain_file.h"

#include <cstdlib>
#include <string>

namespace {

struct Model {
    bool has_line_18 = false;
    std::int16_t user = 0;
    std::string directory;
};

Model model_of(const std::uint8_t* data, std::size_t size)
{
    std::string lines[2];  // line 1 and line 18
    int line = 1;
    bool line_started = false;
    for (std::size_t i = 0; i < size && data[i] != 0x1A && line <= 18; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r') {
            continue;
        }
        line_started = true;
        if (c == '\n') {
            ++line;
            line_started = false;
        } else if (line == 1 || line == 18) {
            lines[line == 1 ? 0 : 1] += c;
        }
    }
    Model model;
    model.has_line_18 = line > 18 || (line == 18 && line_started);
    model.directory = lines[1];

    const std::string& first = lines[0];
    std::size_t i = first.find_first_not_of(" \t\n\v\f\r");
    std::uint64_t value = 0;  // only the low 16 bits matter, so keep them mod 65536
    bool negative = false;
    if (i != std::string::npos) {
        if (first[i] == '-' || first[i] == '+') {
            negative = first[i++] == '-';
        }
        for (; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
            value = (value * 10 + static_cast<std::uint64_t>(first[i] - '0')) % 65536;
        }
    }
    const std::uint64_t low = negative ? (65536 - value) % 65536 : value;
    model.user = static_cast<std::int16_t>(low >= 32768 ? static_cast<std::int64_t>(low) - 65536
                                                        : static_cast<std::int64_t>(low));
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratch_directory() + "chain.txt";
    write_bytes(path, data, size);
    ChainInfo info;
    std::string error;
    const bool read = read_chain_file(path.c_str(), info, error);
    const Model model = model_of(data, size);
    if (read != model.has_line_18) {
        std::abort();
    }
    if (read && (info.user_number != model.user || info.user_list_directory != model.directory ||
                 info.user_list_directory.find_first_of("\r\n\x1A") != std::string::npos)) {
        std::abort();
    }
    return 0;
}
