#include "hosts.h"
#include "launch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Bounds host start-up and each wait on a caller's screen. The steady clock keeps these deadlines
// right when the system time is changed.
constexpr auto patience = std::chrono::seconds(20);

// Telnet command bytes. The four option verbs are consecutive, 251 to 254, and decode relies on
// that when it tests for a range.
constexpr unsigned char iac = 255;
constexpr unsigned char will = 251;
constexpr unsigned char wont = 252;
constexpr unsigned char do_ = 253;
constexpr unsigned char dont = 254;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
constexpr unsigned char echo_option = 1;
constexpr unsigned char suppress_go_ahead = 3;

// Decoder states between reads.
enum : int { in_data, after_cr, after_iac, in_option, in_subnegotiation, after_sb_iac };

const char* telnetd_path = "/usr/sbin/telnetd";
const char* sshd_path = "/usr/sbin/sshd";  // sshd must be started by its full path

// A name with a slash is checked as it stands; a bare name is looked up in each PATH folder, as
// starting it by name would do.
bool executable(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0;
    }
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // The last folder has no colon after it, so find's npos is cut down to the length. With
        // "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13; start then becomes 14, past the
        // length of 13, and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Binding with port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved for whoever uses it next. Returns 0 on
// failure.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Asks the kernel rather than dialling: a probe call would be a call.
bool listening_on(int port)
{
    // The kernel's table gives ports in hex, then the remote address and the state, where 0A means
    // listening. Port 8080 is sought as ":1F90 00000000:0000 0A", so an established connection on
    // the same port does not match.
    char wanted[32];
    (void)snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", static_cast<unsigned>(port));
    FILE* table = fopen("/proc/net/tcp", "r");
    bool listening = false;
    char line[512];
    while (table != nullptr && !listening && fgets(line, sizeof line, table) != nullptr) {
        listening = std::string(line).find(wanted) != std::string::npos;
    }
    if (table != nullptr) {
        (void)fclose(table);
    }
    return listening;
}

int connect_to(int port)
{
    // Close-on-exec keeps this socket out of programs started later; a copy held by one of them
    // would keep the connection open after the caller hangs up.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    close(fd);
    return -1;
}

// The command must not be empty, as its first element is the program. The process group of its own
// is what lets stop_host signal the host and its children together. A negative stdout_fd asks for
// no redirection.
pid_t spawn(const std::vector<std::string>& command, int stdout_fd)
{
    Launch launch = {.program = command.front(),
                     .args = std::vector<std::string>(command.begin() + 1, command.end()),
                     .own_process_group = true,
                     .search_path = true};
    if (stdout_fd >= 0) {
        launch.descriptors.emplace_back(stdout_fd, STDOUT_FILENO);
    }
    return launch_program(launch);
}

// tcpserver tells the port it bound; the first line of its output.
int read_port(int fd)
{
    std::string line;
    char c = 0;
    // Reading one byte at a time stops exactly at the line's end. If the server exits without
    // printing, the read ends with an empty line and the result is 0.
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line.empty() ? 0 : std::stoi(line);
}

void answer_option(const Caller& caller, unsigned char verb, unsigned char option)
{
    // A character-mode client: the server echoes (here: hides) and does not
    // wait for go-aheads; every other option is declined.
    unsigned char reply[3] = {iac, 0, option};
    if (verb == will) {
        reply[1] = option == echo_option || option == suppress_go_ahead ? do_ : dont;
    } else if (verb == do_) {
        reply[1] = wont;
    } else {
        // A refusal needs no reply, and staying silent keeps the two ends from answering each
        // other without end.
        return;
    }
    // A caller whose line is gone has no answer to hear: the test sees it end.
    if (write(caller.fd, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) {
        return;
    }
}

// A state machine over single bytes. Its state lives in the caller, so a command cut in two by a
// read resumes correctly: 'A' 255 in one read and 251 1 'B' in the next leave "AB" in seen and
// send back 255 253 1.
void decode(Caller& caller, const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        switch (caller.state) {
        case after_cr:
            caller.state = in_data;
            if (b == 0) {
                continue;  // CR NUL is a lone CR on the wire
            }
            // Any byte but NUL after a CR is ordinary input and may itself be a CR or start a
            // command, so it takes the normal path. CR LF therefore keeps both characters.
            [[fallthrough]];
        case in_data:
            if (b == iac) {
                caller.state = after_iac;
            } else {
                caller.seen += static_cast<char>(b);
                caller.state = b == '\r' ? after_cr : in_data;
            }
            break;
        case after_iac:
            // A doubled 255 stands for one data byte of that value.
            if (b == iac) {
                caller.seen += static_cast<char>(b);
                caller.state = in_data;
            } else if (b >= will && b <= dont) {
                caller.verb = b;
                caller.state = in_option;
            } else {
                // Other two-byte commands are dropped without an answer.
                caller.state = b == sb ? in_subnegotiation : in_data;
            }
            break;
        case in_option:
            answer_option(caller, caller.verb, b);
            caller.state = in_data;
            break;
        case in_subnegotiation:
            caller.state = b == iac ? after_sb_iac : in_subnegotiation;
            break;
        default:
            // Only 255 240 ends a subnegotiation. A doubled 255 inside it returns to skipping, so
            // in 255 255 240 the last byte is still content.
            caller.state = b == se ? in_data : in_subnegotiation;
            break;
        }
    }
}

// Takes in what has arrived within timeout_ms; false once the host closed.
bool pump(Caller& caller, int timeout_ms)
{
    if (caller.closed) {
        return false;
    }
    pollfd entry = {caller.fd, POLLIN, 0};
    // A timeout, or a poll that fails, counts as still open; the callers' own deadlines end the
    // waiting.
    if (poll(&entry, 1, timeout_ms) <= 0) {
        return true;
    }
    unsigned char buffer[4096];
    const ssize_t n = read(caller.fd, buffer, sizeof buffer);
    if (n > 0) {
        if (caller.telnet) {
            decode(caller, buffer, static_cast<std::size_t>(n));
        } else {
            caller.seen.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
        }
        return true;
    }
    // Zero is an orderly close. On a pseudo-terminal Linux reports the other side's end as a read
    // error instead, so every error but an interrupted read counts as closed too.
    caller.closed = n == 0 || errno != EINTR;
    return !caller.closed;
}

// Until the host listens on its port; false if it ended or never did.
bool wait_until_listening(Host& host)
{
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        // This also reaps a host that ended early. Clearing the pid then keeps stop_host from
        // signalling a number the system may have given to another process.
        if (waitpid(host.pid, nullptr, WNOHANG) == host.pid) {
            host.pid = -1;
            return false;
        }
        if (listening_on(host.port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The pid is kept here, so stop_host can still end a host that runs but never listened.
    return false;
}

}  // namespace

const char* host_name(HostKind kind)
{
    switch (kind) {
    case HostKind::telnetd:
        return "telnetd";
    case HostKind::socat_socket:
        return "socat_socket";
    case HostKind::socat_pty:
        return "socat_pty";
    case HostKind::sshd:
        break;
    }
    return "sshd";
}

void PrintTo(HostKind kind, std::ostream* out)
{
    *out << host_name(kind);
}

std::string missing_for(HostKind kind)
{
    if (kind == HostKind::sshd) {
        if (!executable(sshd_path)) {
            return "sshd is not installed (Debian package openssh-server)";
        }
        return executable("ssh") && executable("ssh-keygen")
                   ? ""
                   : "the ssh client is not installed (Debian package openssh-client)";
    }
    if (kind == HostKind::telnetd) {
        if (!executable(telnetd_path)) {
            return "inetutils-telnetd is not installed";
        }
        return executable("tcpserver") ? "" : "tcpserver (ucspi-tcp) is not installed";
    }
    return executable("socat") ? "" : "socat is not installed";
}

bool start_host(Host& host, HostKind kind, const std::string& door, const std::string& socat_options)
{
    host.kind = kind;
    if (kind == HostKind::telnetd) {
        int ports[2];
        if (pipe(ports) != 0) {
            return false;
        }
        host.pid = spawn(
            {"tcpserver", "-q", "-1", "-H", "-R", "-l", "localhost", "127.0.0.1", "0", telnetd_path, "-h", "-E", door},
            ports[1]);
        // The parent must drop its copy of the write end, or read_port would wait forever when
        // tcpserver dies without printing a port.
        close(ports[1]);
        host.port = read_port(ports[0]);
        close(ports[0]);
        // The port is printed once tcpserver is ready for connections, so this branch needs no
        // polling.
        return host.port > 0;
    }
    // Every kind but telnetd is started as socat from here on; sshd has start_sshd for itself.
    host.port = free_port();
    // With fork, socat serves each call in a child and goes on listening. The extra options are
    // joined on directly, so they must begin with a comma.
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(host.port) + ",bind=127.0.0.1,reuseaddr,fork" + socat_options;
    // With nofork the door gets the socket itself as its standard input and output. Otherwise it
    // runs on a raw pseudo-terminal without echo, and socat copies the bytes across.
    const std::string exec = "EXEC:" + door + (kind == HostKind::socat_socket ? ",nofork" : ",pty,raw,echo=0");
    host.pid = spawn({"socat", listen, exec}, -1);
    return wait_until_listening(host);
}

std::string login_name()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return "?";
    }
    // The name points into the local buffer; returning a string copies it before the buffer goes.
    return entry.pw_name;
}

namespace {

bool run_to_success(const std::vector<std::string>& command)
{
    const pid_t pid = spawn(command, -1);
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool add_login_user(const std::string& name, const std::string& group, const std::string& home)
{
    return geteuid() == 0 && executable("/usr/sbin/useradd") &&
           run_to_success({"/usr/sbin/useradd", "-M", "-N", "-g", group, "-s", "/bin/sh", "-d", home, "-p", "*", name});
}

void remove_login_user(const std::string& name)
{
    run_to_success({"/usr/sbin/userdel", name});
}

namespace {

// What sshd does with a caller's pty: its group must become tty, which a
// devpts that gives new ptys another group and refuses the chown forbids.
bool pty_takes_the_tty_group()
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r("tty", &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    bool taken = false;
    struct stat slave = {};
    // The slave side can be opened only after grantpt and unlockpt, in that order, as sshd would
    // do it.
    if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname(master) != nullptr &&
        stat(ptsname(master), &slave) == 0) {
        // The chown is tried only when the group is not tty already, and it keeps the owner, so
        // only the group change is tested.
        taken = slave.st_gid == found->gr_gid || chown(ptsname(master), slave.st_uid, found->gr_gid) == 0;
    }
    close(master);
    return taken;
}

// sshd in a mount namespace of its own, with a devpts that gives every pty
// to the tty group, as a machine's own devpts does.
constexpr const char* mount_own_devpts = "mount -t devpts -o newinstance,gid=5,mode=620,ptmxmode=0666 devpts /dev/pts "
                                         "&& mount --bind /dev/pts/ptmx /dev/ptmx && exec \"$@\"";
// The program and arguments appended to this list become the script's "$@"; the final "sh" only
// fills $0. Each stage execs the next, so the spawned pid ends up being the program's own. Private
// propagation keeps the mounts out of the machine's view.
const std::vector<std::string> own_devpts = {"unshare", "--mount", "--propagation",  "private",
                                             "sh",      "-c",      mount_own_devpts, "sh"};

bool own_devpts_can_be_mounted()
{
    std::vector<std::string> probe = own_devpts;
    probe.emplace_back("true");
    return run_to_success(probe);
}

}  // namespace

std::string why_sshd_cannot_give_a_terminal()
{
    if (pty_takes_the_tty_group() || own_devpts_can_be_mounted()) {
        return "";
    }
    return "this machine's ptys cannot be given to the tty group (a devpts without gid=5), and no mount "
           "namespace can be had to give sshd a devpts that can: sshd could not give a caller a terminal";
}

bool start_sshd(Host& host, const std::string& dir, const std::string& block)
{
    host.kind = HostKind::sshd;
    for (const char* key : {"host_key", "caller_key"}) {
        const pid_t keygen = spawn({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key}, -1);
        int status = -1;
        if (keygen < 0 || waitpid(keygen, &status, 0) != keygen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return false;
        }
    }
    // Lets the caller's key log in. copy_file throws if the target exists, so dir must be a fresh
    // folder for each start.
    std::filesystem::copy_file(dir + "/caller_key.pub", dir + "/authorized_keys");
    // Run as root, sshd wants its privilege separation folder, which only the
    // ssh service makes at boot.
    std::error_code ignored;
    // The error code version does not throw, so a user who may not create the folder carries on
    // without it.
    std::filesystem::create_directories("/run/sshd", ignored);
    host.port = free_port();
    std::ofstream config(dir + "/sshd_config");
    // The block goes last because a Match section runs to the end of the file and would otherwise
    // swallow the settings after it.
    config << "Port " << host.port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_key\nPidFile " << dir
           << "/sshd.pid\nAuthorizedKeysFile " << dir
           << "/authorized_keys\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
              "StrictModes no\nLogLevel ERROR\n"
           << block;
    // Closing flushes the configuration to disk before sshd reads it.
    config.close();
    std::vector<std::string> command;
    if (!pty_takes_the_tty_group()) {
        command = own_devpts;
    }
    // With -D sshd stays in the foreground, so the spawned pid remains the listener that is
    // watched and later stopped.
    command.insert(command.end(), {sshd_path, "-D", "-f", dir + "/sshd_config", "-E", dir + "/sshd.log"});
    host.pid = spawn(command, -1);
    return wait_until_listening(host);
}

Host::~Host()
{
    stop_host(*this);
}

Caller::~Caller()
{
    if (fd >= 0 || client > 0) {
        caller_hang_up(*this);
    }
}

void reset_caller(Caller& caller)
{
    if (caller.fd >= 0 || caller.client > 0) {
        caller_hang_up(caller);
    }
    caller.telnet = false;
    caller.seen.clear();
    caller.state = 0;
    caller.verb = 0;
    caller.closed = false;
}

void stop_host(Host& host)
{
    if (host.pid > 0) {
        // The negative pid signals the whole group, which includes children serving calls that are
        // still in it. Only the leader is reaped here, and a second call does nothing.
        kill(-host.pid, SIGTERM);
        waitpid(host.pid, nullptr, 0);
        host.pid = -1;
    }
}

bool dial(Caller& caller, const Host& host)
{
    reset_caller(caller);
    caller.telnet = host.kind == HostKind::telnetd;
    caller.fd = connect_to(host.port);
    return caller.fd >= 0;
}

std::string missing_telnet_client()
{
    return executable("telnet") ? "" : "the telnet client (inetutils-telnet) is not installed";
}

bool dial_with_telnet_client(Caller& caller, const Host& host)
{
    reset_caller(caller);
    caller.client = forkpty(&caller.fd, nullptr, nullptr, nullptr);
    if (caller.client == 0) {
        const std::string port = std::to_string(host.port);
        execlp("telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return caller.client > 0;
}

bool dial_with_ssh_client(Caller& caller, const Host& host, const std::string& dir, const std::string& login,
                          bool with_terminal)
{
    reset_caller(caller);
    const std::string port = std::to_string(host.port);
    const std::string key = dir + "/caller_key";
    const std::string destination = login + "@127.0.0.1";
    const char* terminal = with_terminal ? "-tt" : "-T";
    caller.client = forkpty(&caller.fd, nullptr, nullptr, nullptr);
    if (caller.client == 0) {
        execlp("ssh", "ssh", terminal, "-F", "/dev/null", "-p", port.c_str(), "-i", key.c_str(), "-o",
               "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
               "LogLevel=ERROR", destination.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return caller.client > 0;
}

// Waits without a time limit, so read the caller to the end first: a client blocked on a full
// terminal would not exit. A client ended by a signal gives -1.
int client_status(Caller& caller)
{
    int status = -1;
    if (caller.client <= 0 || waitpid(caller.client, &status, 0) != caller.client) {
        return -1;
    }
    caller.client = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool caller_wait_for(Caller& caller, std::string_view text, std::size_t from)
{
    const auto deadline = Clock::now() + patience;
    // The whole of seen from the offset is searched after each read, so text split over two reads
    // is found. Passing the length of seen before sending keys skips earlier copies of the same
    // text.
    while (caller.seen.find(text, from) == std::string::npos) {
        if (Clock::now() > deadline || !pump(caller, 100)) {
            return caller.seen.find(text, from) != std::string::npos;
        }
    }
    return true;
}

void caller_send(const Caller& caller, std::string_view keys)
{
    std::string wire;
    for (const char c : keys) {
        wire += c;
        if (caller.telnet && static_cast<unsigned char>(c) == iac) {
            wire += c;
        }
    }
    // A short or failed send shows in what the test reads back.
    if (write(caller.fd, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) {
        return;
    }
}

void caller_read_to_end(Caller& caller)
{
    const auto deadline = Clock::now() + patience;
    // The result is silent about why reading stopped: caller.closed is true if the host closed,
    // and false if time ran out.
    while (Clock::now() < deadline && pump(caller, 100)) {
    }
}

void caller_hang_up(Caller& caller)
{
    // Closing comes first, so a client on a pseudo-terminal sees its terminal hang up as when a
    // window closes. The signal then ends one that stays, and the wait leaves no zombie.
    close(caller.fd);
    caller.fd = -1;
    caller.closed = true;
    if (caller.client > 0) {
        kill(caller.client, SIGTERM);
        waitpid(caller.client, nullptr, 0);
        caller.client = -1;
    }
}
