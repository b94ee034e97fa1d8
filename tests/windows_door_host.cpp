// A Windows board host in miniature, for the tests under wine: it takes one
// caller on loopback, writes the chain file, runs the door on the caller's
// socket as hosts with a socket handle token do (CreateProcess with
// inherited handles, "-H <handle>"), and carries on with the caller after
// the door has ended: it greets the caller again and tells what the caller
// had typed that the door left unread.
// Usage: windows_door_host socket|file QUORVEL_EXE BOARD_DIR
// It prints "port N" once it listens, then "door N" with the door's exit
// status, then "unread HEX" with the bytes the caller left.
#include <winsock2.h>

#include <windows.h>

#include "hostfiles/chain_file.h"

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line)
{
    (void)std::fputs((line + "\n").c_str(), stdout);
    (void)std::fflush(stdout);
}

bool write_chain_file(const std::string& board)
{
    std::FILE* file = std::fopen((board + "\\chain.txt").c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::string text = format_chain_file("2", board + "\\");
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Runs the door in board with handle as its -H number; its exit status.
DWORD run_door(const std::string& door, const std::string& board, HANDLE handle)
{
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::string command =
        "\"" + door + "\" chain.txt secret -H " + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, board.c_str(), &startup,
                       &process) == 0) {
        return 1000;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// What the caller had sent that nobody read, as hex.
std::string unread(SOCKET caller)
{
    std::string hex;
    char buffer[256];
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(caller, &set);
        timeval limit = {0, 300000};
        if (select(0, &set, nullptr, nullptr, &limit) <= 0) {
            return hex;
        }
        const int n = recv(caller, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return hex;
        }
        for (int i = 0; i < n; ++i) {
            char pair[3];
            (void)std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(buffer[i]));
            hex += pair;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        say("usage: windows_door_host socket|file|listening QUORVEL_EXE BOARD_DIR");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string door = argv[2];
    const std::string board = argv[3];
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !write_chain_file(board)) {
        say("cannot start");
        return 1;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        say("cannot listen");
        return 1;
    }
    say("port " + std::to_string(ntohs(address.sin_port)));
    const SOCKET caller = accept(listener, nullptr, nullptr);
    if (caller == INVALID_SOCKET) {
        say("cannot accept");
        return 1;
    }
    // A file's handle is no socket: the door must say so and end.
    HANDLE handle = reinterpret_cast<HANDLE>(caller);
    if (mode == "file") {
        handle = CreateFileA((board + "\\chain.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // A listening socket has no caller on it: the door must say so, not wait.
    if (mode == "listening") {
        handle = reinterpret_cast<HANDLE>(listener);
    }
    say("door " + std::to_string(run_door(door, board, handle)));
    const std::string back = "Back at the board.\r\n";
    (void)send(caller, back.data(), static_cast<int>(back.size()), 0);
    say("unread " + unread(caller));
    closesocket(caller);
    closesocket(listener);
    WSACleanup();
    return 0;
}
