// The console on Windows. A real console (a sysop's, or a host's pseudo
// console) gets its modes set for the dialogue and CP437 drawn as Unicode,
// whatever its code page; pipes and files get raw bytes, as on Linux; a
// socket the host passed is spoken to with Winsock. Breaks come through a
// console control handler.
#include "console/charset.h"
#include "console/console.h"
#include "console/console_io.h"
#include "platform/message.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>

#include <windows.h>

namespace {

constexpr int control_c_exit = static_cast<int>(0xC000013AU);  // STATUS_CONTROL_C_EXIT
constexpr std::size_t wide_piece = 256;

// Shared with the control handler, which runs on a thread of its own.
HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool output_is_console = false;
// The passed socket, when the dialogue runs on one.
SOCKET call = INVALID_SOCKET;
constexpr DWORD poll_step_ms = 10;
DWORD saved_input_mode = 0;
volatile LONG mode_active = 0;

wchar_t wide_of(unsigned char code)
{
    return static_cast<wchar_t>(cp437_unicode(code));  // all of code page 437 lies in UTF-16's first plane
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

bool write_console(const char* bytes, std::size_t size)
{
    wchar_t wide[wide_piece];
    while (size > 0) {
        const std::size_t piece = size < wide_piece ? size : wide_piece;
        for (std::size_t i = 0; i < piece; ++i) {
            wide[i] = wide_of(static_cast<unsigned char>(bytes[i]));
        }
        DWORD written = 0;
        if (WriteConsoleW(output, wide, static_cast<DWORD>(piece), &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool write_file(const char* bytes, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        if (WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

BOOL WINAPI on_control(DWORD event)
{
    const bool is_break = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (mode_active != 0) {
        SetConsoleMode(input, saved_input_mode);
        if (is_break) {
            (void)write_console("^C\r\n", 4);
            ExitProcess(static_cast<UINT>(control_c_exit));
        }
    }
    return FALSE;
}

// Once per process, however often the console is started.
void install_control_handler()
{
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(on_control, TRUE) != 0;
    }
}

// Only a connected stream has a caller at its other end; a wait on any other
// socket would never end.
bool has_caller(std::intptr_t number, std::string& error)
{
    const std::string name = "handle " + std::to_string(number);
    int type = 0;
    int size = sizeof type;
    if (getsockopt(call, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0 || type != SOCK_STREAM) {
        error = socket_fault(name, SocketFault::not_stream);
        return false;
    }
    BOOL listening = FALSE;
    size = sizeof listening;
    if (getsockopt(call, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) == 0 &&
        listening != FALSE) {
        error = socket_fault(name, SocketFault::listening);
        return false;
    }
    sockaddr_storage peer = {};
    int peer_size = sizeof peer;
    if (getpeername(call, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        error = socket_fault(name, SocketFault::unconnected);
        return false;
    }
    return true;
}

// Whether socket is one this process can use. An inherited socket is on
// real Windows; wine keeps a list of each process's own sockets, so there
// it must first be duplicated into this process.
bool adopt_socket(std::intptr_t number, std::string& error)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error = "Winsock cannot be started";
        return false;
    }
    const auto given = static_cast<SOCKET>(number);
    int type = 0;
    int size = sizeof type;
    if (getsockopt(given, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0) {
        call = given;
        return has_caller(number, error);
    }
    WSAPROTOCOL_INFOA info;
    if (WSAGetLastError() == WSAENOTSOCK && WSADuplicateSocketA(given, GetCurrentProcessId(), &info) == 0) {
        call = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
        if (call != INVALID_SOCKET) {
            return has_caller(number, error);
        }
    }
    word(error, "handle %s is not a socket", number);
    return false;
}

// Waits until the socket is readable (or writable) or wait_ms has passed;
// for ever when wait_ms is negative.
bool socket_ready(bool for_reading, int wait_ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(call, &set);
    timeval limit = {wait_ms / 1000, (wait_ms % 1000) * 1000};
    const int n =
        select(0, for_reading ? &set : nullptr, for_reading ? nullptr : &set, nullptr, wait_ms < 0 ? nullptr : &limit);
    return n != 0;  // an error counts as ready: the call that follows tells it
}

// Waits for a typed character on the console, dropping the other input
// events (key releases, focus, mouse) that would wake a wait but give
// ReadFile nothing to return; false when wait_ms passed first.
bool console_key_ready(int wait_ms)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || WaitForSingleObject(input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
            return false;
        }
        INPUT_RECORD event;
        DWORD count = 0;
        if (PeekConsoleInputW(input, &event, 1, &count) == 0 || count == 0) {
            return true;
        }
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown != 0 &&
            event.Event.KeyEvent.uChar.UnicodeChar != 0) {
            return true;
        }
        (void)ReadConsoleInputW(input, &event, 1, &count);
    }
}

// A pipe tells how much is waiting; false when wait_ms passed with nothing.
bool pipe_ready(int wait_ms)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    for (;;) {
        DWORD waiting = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) == 0 || waiting > 0) {
            return true;  // a broken pipe too: ReadFile tells the end
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(poll_step_ms);
    }
}

// Up to size bytes from the socket, taken or, with MSG_PEEK in flags,
// only looked at, waiting for them as wait_ms says.
ByteRead receive(unsigned char* bytes, std::size_t size, int flags, std::size_t& got, int wait_ms)
{
    got = 0;
    for (;;) {
        if (wait_ms >= 0 && !socket_ready(true, wait_ms)) {
            return ByteRead::idle;
        }
        const int n = recv(call, reinterpret_cast<char*>(bytes), static_cast<int>(size), flags);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ByteRead::byte;
        }
        if (n == 0) {
            return ByteRead::ended;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return ByteRead::lost;
        }
        if (wait_ms < 0) {
            (void)socket_ready(true, -1);
        }
    }
}

// Sends all size bytes, waiting at most wait_ms in all (for ever when
// negative).
bool write_socket(const char* bytes, std::size_t size, int wait_ms)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
    while (size > 0) {
        const ULONGLONG now = GetTickCount64();
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        if (!socket_ready(false, wait_ms < 0 ? -1 : left)) {
            return false;
        }
        const int n = send(call, bytes, static_cast<int>(size), 0);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool raw_stderr_is_console()
{
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors == INVALID_HANDLE_VALUE || errors == nullptr) {
        return true;
    }
    if (call != INVALID_SOCKET) {
        return false;  // the passed socket is never standard error
    }
    DWORD mode = 0;
    const bool both_consoles = GetConsoleMode(errors, &mode) != 0 && GetConsoleMode(output, &mode) != 0;
    return errors == output || both_consoles;
}

bool raw_start(const ConsoleChoice& choice, ConsoleKind& kind, std::string& error)
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    output_is_console = is_console(output);
    call = INVALID_SOCKET;
    install_control_handler();
    // A console's "\n" is no line end of its own, and pipes and sockets carry
    // what Linux writes to them: CR LF everywhere.
    kind.crlf_line_ends = true;
    if (choice.source == ConsoleSource::passed_socket) {
        if (!adopt_socket(choice.socket, error)) {
            return false;
        }
        kind.socket = true;
        kind.passed = true;
        kind.end_means_gone = true;
        return true;
    }
    kind.end_means_gone = is_console(input);
    kind.draws_cp437 = output_is_console;
    return true;
}

ByteRead raw_read(unsigned char& code, int wait_ms)  // windows.h has a type called byte
{
    if (call != INVALID_SOCKET) {
        std::size_t got = 0;
        return receive(&code, 1, 0, got, wait_ms);
    }
    if (wait_ms >= 0) {
        const bool ready = is_console(input)                      ? console_key_ready(wait_ms)
                           : GetFileType(input) == FILE_TYPE_PIPE ? pipe_ready(wait_ms)
                                                                  : true;
        if (!ready) {
            return ByteRead::idle;
        }
    }
    DWORD got = 0;
    if (ReadFile(input, &code, 1, &got, nullptr) != 0) {
        return got == 1 ? ByteRead::byte : ByteRead::ended;
    }
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? ByteRead::ended : ByteRead::lost;
}

ByteRead raw_peek(unsigned char* bytes, std::size_t size, std::size_t& got, int wait_ms)
{
    return receive(bytes, size, MSG_PEEK, got, wait_ms);
}

void raw_take(std::size_t count)
{
    char taken[256];
    while (count > 0) {
        const int n = recv(call, taken, static_cast<int>(count < sizeof taken ? count : sizeof taken), 0);
        if (n <= 0) {
            return;  // the socket failed: the next read tells
        }
        count -= static_cast<std::size_t>(n);
    }
}

// Windows tells no pipe's room, so only a socket's write is bounded.
bool raw_write(const char* bytes, std::size_t size, int wait_ms)
{
    if (call != INVALID_SOCKET) {
        return write_socket(bytes, size, wait_ms);
    }
    return output_is_console ? write_console(bytes, size) : write_file(bytes, size);
}

WriteNow raw_write_now(const char* bytes, std::size_t size, std::size_t& taken)
{
    taken = 0;
    // A pipe does not tell its room; the progress writes are few and small.
    if (call != INVALID_SOCKET && !socket_ready(false, 0)) {
        return WriteNow::not_now;
    }
    if (!raw_write(bytes, size, -1)) {
        return WriteNow::failed;
    }
    taken = size;
    return WriteNow::written;
}

void raw_prepare_bounded_output() {}  // a socket's writes are bounded already; a pipe's cannot be

void raw_drop_arrived_input() {}  // only a passed socket is a socket here, and it is the host's

void raw_enter_dialogue_mode()
{
    DWORD mode = 0;
    if (call != INVALID_SOCKET || !is_console(input) || GetConsoleMode(input, &mode) == 0) {
        return;
    }
    saved_input_mode = mode;
    // Keys one at a time, unechoed, Ctrl-C as the byte 3; type-ahead stays.
    const DWORD dialogue = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    if (SetConsoleMode(input, dialogue) != 0) {
        InterlockedExchange(&mode_active, 1);
    }
}

void raw_leave_dialogue_mode()
{
    if (InterlockedExchange(&mode_active, 0) != 0) {
        SetConsoleMode(input, saved_input_mode);
    }
}

void forget_secret(void* bytes, std::size_t size)
{
    SecureZeroMemory(bytes, size);
}
