// Arbitrary bytes as a chain file. The reader must agree with a small model
// of its own: DOS text lines, line 1's number whole (digits compared as text,
// not as a number), line 18 whole and free of NUL bytes.
#include "fuzz_files.h"
#include "hostfiles/chain_file.h"

#include <cstdlib>
#include <string>

namespace {

struct Model {
    bool accepted = false;
    std::int64_t user = 0;
    std::string directory;
};

// The digits of a number up to 2^63 - 1, as text: no arithmetic that could
// share the reader's overflow check.
bool fits_in_63_bits(std::string digits)
{
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size() - 1
                                                                       : digits.find_first_not_of('0'));
    const std::string largest = "9223372036854775807";
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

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
    const bool has_line_18 = line > 18 || (line == 18 && line_started);
    model.directory = lines[1];

    const std::string& first = lines[0];
    std::size_t i = first.find_first_not_of(" \t\n\v\f\r");
    bool negative = false;
    std::string digits;
    if (i != std::string::npos) {
        if (first[i] == '-' || first[i] == '+') {
            negative = first[i++] == '-';
        }
        for (; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
            digits += first[i];
        }
    }
    model.accepted =
        has_line_18 && !digits.empty() && fits_in_63_bits(digits) && model.directory.find('\0') == std::string::npos;
    if (model.accepted) {
        model.user = std::stoll(digits) * (negative ? -1 : 1);
    }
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
    if (read != model.accepted) {
        std::abort();
    }
    if (read && (info.user_number != model.user || info.user_list_directory != model.directory ||
                 info.user_list_directory.find_first_of("\r\n\x1A") != std::string::npos)) {
        std::abort();
    }
    return 0;
}
