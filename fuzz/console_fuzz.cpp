// Arbitrary bytes as stdin, a pipe or a socket as the first byte chooses:
// the confirmation key and the password line must agree with a small model
// of how the bytes are taken. On a socket the model first takes out telnet
// commands its own way, and the end of the bytes is a caller who left.
#include "console/console.h"
#include "door/palette_tool.h"
#include "fuzz_files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t pipe_room = 60000;  // below a pipe's capacity, so writing never blocks
constexpr std::size_t line_buffer_size = 80;

struct Model {
    Answer answer = Answer::input_ended;
    LineResult line = LineResult::no_input;
    std::string password;
};

// The rules as a caller would state them: Y, N or Enter (CR or LF) answers;
// a CR answer swallows one LF or NUL after it. Returns where the line starts.
std::size_t model_answer(const std::uint8_t* data, std::size_t size, Model& model)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == 'N' || b == 'n') {
            model.answer = Answer::no;
            return i + 1;
        }
        if (b == 'Y' || b == 'y' || b == '\r' || b == '\n') {
            model.answer = Answer::yes;
            const bool rest_of_enter = b == '\r' && i + 1 < size && (data[i + 1] == '\n' || data[i + 1] == 0);
            return rest_of_enter ? i + 2 : i + 1;
        }
    }
    return size;
}

// The caller's bytes of a telnet stream: IAC IAC is a 255; IAC WILL, WONT,
// DO or DONT takes one option byte with it; IAC SB runs to IAC SE; IAC and
// any other byte is one command.
std::string typed_bytes(const std::uint8_t* data, std::size_t size)
{
    std::string typed;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] != 255) {
            typed += static_cast<char>(data[i++]);
            continue;
        }
        if (i + 1 >= size) {
            break;
        }
        const std::uint8_t command = data[i + 1];
        if (command == 255) {
            typed += '\xFF';
            i += 2;
        } else if (command >= 251 && command <= 254) {
            i += 3;
        } else if (command == 250) {
            i += 2;
            while (i < size && !(data[i] == 255 && i + 1 < size && data[i + 1] == 240)) {
                i += data[i] == 255 ? 2 : 1;
            }
            i += 2;
        } else {
            i += 2;
        }
    }
    return typed;
}

// The line is edited with BS, DEL and Ctrl-U, broken off by Ctrl-C, ended
// by CR, LF or 0x1A, or by the end of the bytes: on a socket, a caller who
// left whatever was typed.
void model_line(const std::uint8_t* data, std::size_t size, std::size_t i, bool socket, Model& model)
{
    std::string typed;  // the whole line as typed, however long
    bool started = false;
    bool broken = false;
    for (; i < size && data[i] != 0x1A && !broken; ++i) {
        const std::uint8_t b = data[i];
        started = true;
        if (b == '\r' || b == '\n') {
            break;
        }
        broken = b == 3;
        if ((b == 8 || b == 127) && !typed.empty()) {
            typed.pop_back();
        } else if (b == 21) {
            typed.clear();
        } else if (b != 8 && b != 127 && !broken) {
            typed += static_cast<char>(b);
        }
    }
    model.password = typed.substr(0, line_buffer_size - 1);
    if (broken) {
        model.line = LineResult::break_key;
    } else if (socket && i >= size) {
        model.line = LineResult::console_lost;
    } else if (!started) {
        model.line = LineResult::no_input;
    } else {
        model.line = typed.size() < line_buffer_size ? LineResult::line : LineResult::too_long;
    }
}

Model model_of(const std::uint8_t* data, std::size_t size, bool socket)
{
    Model model;
    const std::size_t line_start = model_answer(data, size, model);
    if (model.answer == Answer::yes) {
        model_line(data, size, line_start, socket, model);
    }
    return model;
}

void feed_stdin(const std::uint8_t* data, std::size_t size, bool socket)
{
    int ends[2];
    if (socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 : pipe(ends) != 0) {
        std::abort();
    }
    if (socket) {
        std::swap(ends[0], ends[1]);  // write to one end, read from the other
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(ends[1], data + done, size - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    if (socket) {
        shutdown(ends[1], SHUT_WR);  // the caller's end of input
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
    if (size == 0) {
        return 0;
    }
    const bool socket = (data[0] & 1U) != 0;
    ++data;
    --size;
    size = size < pipe_room ? size : pipe_room;
    feed_stdin(data, size, socket);
    std::string start_error;
    (void)console_start({}, start_error);
    const std::string typed = socket ? typed_bytes(data, size) : std::string(reinterpret_cast<const char*>(data), size);
    const Model model = model_of(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), socket);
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
    if ((line == LineResult::line || line == LineResult::break_key) &&
        (length != model.password.size() || std::memcmp(buffer, model.password.data(), length) != 0)) {
        std::abort();
    }
    return 0;
}
