// What a socket's bytes carry besides the caller's keys: telnet commands.
// Pure byte rules, shared by every platform's console; the host negotiated
// already, so nothing is answered.
#pragma once

/// Where the filter stands between two bytes, kept across reads, so that
/// a command split between two of them is still taken out whole.
struct TelnetFilter {
    int state = 0;
};

/// Takes one byte from the wire: true when it is a byte the caller typed
/// (IAC IAC gives one 255), false when it belongs to a command (IAC with
/// WILL, WONT, DO or DONT and an option, IAC SB ... IAC SE, IAC and any
/// other command byte), which is dropped.
[[nodiscard]] bool telnet_data(TelnetFilter& filter, unsigned char byte);
