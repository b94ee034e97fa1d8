// Arbitrary bytes as stdin when it is a pipe: the confirmation key and the
// password line must agree with a small model of how the bytes are taken.
#include "app/palette_tool.h"
#include "fuzz_files.h"
#include "platform/console.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t pipe_room = 60000;  // below a pipe's capacity, so writing never blocks
constexpr std::size_t line_buffer_size = 80;

struct Model {
    Answer answer = Answer::input_ended;
    LineResult line = LineResult::no_input;
    std::string password;
};

Model model_of(const std::uint8_t* data, std::size_t size)
{
    Model model;
    std::size_t i = 0;
    for (; i < size && model.answer == Answer::input_ended; ++i) {
        if (data[i] == 'Y' || data[i] == 'y' || data[i] == '\r') {
            model.answer = Answer::yes;
        } else if (data[i] == 'N' || data[i] == 'n') {
            model.answer = Answer::no;
        }
    }
    bool got_any = false;
    bool ended = false;
    for (; i < size && !ended; ++i) {
        if (data[i] == 0x1A) {
            break;
        }
        if (data[i] == '\r') {
            continue;
        }
        got_any = true;
        ended = data[i] == '\n';
        if (!ended) {
            model.password += static_cast<char>(data[i]);
        }
    }
    model.line = !got_any                                   ? LineResult::no_input
                 : model.password.size() < line_buffer_size ? LineResult::line
                                                            : LineResult::too_long;
    return model;
}

void feed_stdin(const std::uint8_t* data, std::size_t size)
{
    int ends[2];
    if (pipe(ends) != 0) {
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(ends[1], data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    size = size < pipe_room ? size : pipe_room;
    feed_stdin(data, size);
    const Model model = model_of(data, size);
    const Answer answer = ask_yes_no();
    if (answer != model.answer) {
        std::abort();
    }
    if (answer != Answer::yes) {
        return 0;
    }
    char buffer[line_buffer_size];
    std::memset(buffer, 0x55, sizeof buffer);
    std::size_t length = 0;
    const LineResult line = console_read_hidden_line(buffer, sizeof buffer, length);
    if (line != model.line || length >= sizeof buffer || buffer[length] != '\0') {
        std::abort();
    }
    if (line == LineResult::line &&
        (length != model.password.size() || std::memcmp(buffer, model.password.data(), length) != 0)) {
        std::abort();
    }
    return 0;
}
