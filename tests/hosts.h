// Real hosts started on loopback for the door, and a caller that dials in:
// inetutils telnetd under tcpserver (with a telnet caller that negotiates
// as a character-mode client does), socat with socket stdio or a raw pty,
// and OpenSSH's sshd dialled with the ssh client.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>

enum class HostKind { telnetd, socat_socket, socat_pty, sshd };

/// "telnetd", "socat_socket", "socat_pty" or "sshd".
const char* host_name(HostKind kind);

/// Names the host in test names and messages.
void PrintTo(HostKind kind, std::ostream* out);

/// A host started on loopback, stopped when it goes, however its test ends
/// (a failed assertion included): no server outlives its test, or holds the
/// test runner's output open.
struct Host {
    HostKind kind = HostKind::telnetd;
    pid_t pid = -1;  ///< leads a process group of its own
    int port = 0;

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();
};

/// Why kind cannot run here ("" when it can): the programs it needs.
std::string missing_for(HostKind kind);

/// Starts kind on a free loopback port, running the executable door for
/// each call; false when it did not come up.
bool start_host(Host& host, HostKind kind, const std::string& door, const std::string& socat_options = "");

/// The name this test runs as, for sshd's Match block and the ssh login.
std::string login_name();

/// Adds name, a login user with a shell and the home given, its group
/// group; false where it cannot be (not root, no useradd). Its password is
/// "*": no password opens it, and sshd does not take it as locked.
bool add_login_user(const std::string& name, const std::string& group, const std::string& home);

/// Removes a user add_login_user made.
void remove_login_user(const std::string& name);

/// Why sshd cannot give a caller a terminal here ("" when it can): it must
/// give each pty to the tty group, which a devpts mounted without gid=5 (as
/// in some containers and chroots) does not let it, and no mount namespace
/// could be had to mount one of sshd's own that does.
std::string why_sshd_cannot_give_a_terminal();

/// Starts sshd on a free loopback port with a host key, the caller's key
/// and a configuration of its own in dir, the configuration ending in
/// block, in a mount namespace with a devpts of its own where the machine's
/// ptys cannot be given to the tty group; false when it did not come up.
bool start_sshd(Host& host, const std::string& dir, const std::string& block);

/// Ends the host's process group and reaps it.
void stop_host(Host& host);

/// A caller's connection, hung up when it goes, as a host is stopped.
struct Caller {
    int fd = -1;
    pid_t client = -1;  ///< the telnet client, when one dials
    bool telnet = false;
    std::string seen;        ///< what reached the caller's screen, telnet commands taken out
    int state = 0;           ///< where the telnet decoder is between reads
    unsigned char verb = 0;  ///< the telnet command whose option comes next
    bool closed = false;

    Caller() = default;
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    ~Caller();
};

/// Hangs up what caller holds and starts it afresh.
void reset_caller(Caller& caller);

/// Dials in; false when the host did not answer.
bool dial(Caller& caller, const Host& host);

/// Why the telnet client cannot run here ("" when it can).
std::string missing_telnet_client();

/// Dials in with the telnet client on a pseudo-terminal of its own, as a
/// caller at a terminal does: caller.seen is that terminal's screen.
bool dial_with_telnet_client(Caller& caller, const Host& host);

/// Dials sshd as login with the ssh client on a pseudo-terminal of its own,
/// with the key start_sshd made in dir: with_terminal asks for a terminal as
/// -tt does, and for none as -T does.
bool dial_with_ssh_client(Caller& caller, const Host& host, const std::string& dir, const std::string& login,
                          bool with_terminal);

/// Waits for the caller's client to end; returns its exit status, or -1.
int client_status(Caller& caller);

/// Reads until seen holds text at or after from; false on timeout or close.
bool caller_wait_for(Caller& caller, std::string_view text, std::size_t from = 0);

/// Sends keys as typed (on telnet, a 255 is doubled as the protocol asks).
void caller_send(const Caller& caller, std::string_view keys);

/// Reads until the host closes the connection.
void caller_read_to_end(Caller& caller);

/// Drops the connection, as a caller who closes the window.
void caller_hang_up(Caller& caller);
