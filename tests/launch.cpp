/*
 * Runs programs for the tests and watches them from outside: on pipes or a socket, on a
 * pseudo-terminal, or with chosen descriptors and limits. The pipe functions go through
 * launch_program, feed the whole input first and collect the output afterwards. A terminal run has
 * a process between the test and the tool, a session leader that sends the tool's pid and then its
 * wait statuses down a pipe, while pump gathers the screen output that the waiting functions
 * search. The rest prepares file systems for the tests, opens a loopback connection, measures time
 * used and reads strace logs.
 */
#include "launch.h"

#include "build_options.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// The waits on a terminal run give up after this long, so a hung tool fails its test instead of
// stopping the whole run.
constexpr auto patience = std::chrono::seconds(20);

// Two args give four slots: the program, both args and the null that ends the list for exec. The
// pointers lead into args and program, so both must outlive the result. The list is built before
// fork, leaving the child nothing to allocate for it.
std::vector<char*> make_argv(const std::vector<std::string>& args, std::string& program)
{
    std::vector<char*> argv(args.size() + 2, nullptr);
    argv[0] = program.data();
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i + 1] = const_cast<char*>(args[i].c_str());
    }
    return argv;
}

// A write may take only part of the bytes, so the rest goes round again. Any error but an
// interruption ends it silently: a reader that has gone away is a normal outcome here.
void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads until every writer has closed its end, or an error, and then closes fd, which the caller
// must not use again.
void read_all(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fd);
}

// Moves whatever the tool has written into run.output; false once the
// terminal's last slave descriptor has closed.
bool pump(PtyRun& run, int timeout_ms)
{
    // After hang_up there is no terminal left to read, which counts as closed.
    if (run.master < 0) {
        return false;
    }
    // A timeout returns true as well: no output yet is not the end, so callers need a deadline of
    // their own.
    pollfd entry = {run.master, POLLIN, 0};
    if (poll(&entry, 1, timeout_ms) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Once the last slave descriptor has closed, Linux fails this read with EIO, which ends the
    // pumping.
    return n < 0 && errno == EINTR;
}

// Read by the signal handler, hence volatile. It must hold the tool's pid before the handler is
// installed: kill with -1 would signal every process this user may signal.
volatile pid_t job = -1;

extern "C" void forward_hang_up(int /*sig*/)
{
    kill(job, SIGHUP);
}

void ignore_signals(const std::vector<int>& signals)
{
    for (const int sig : signals) {
        (void)std::signal(sig, SIG_IGN);
    }
}

// Runs in the forked child and becomes the session leader, with the tool as its own child. Down
// events go first the tool's pid, then one wait status for each change, the last being the tool's
// end. start_on_pty and wait_for_change read them in that order and size.
[[noreturn]] void lead_session(int slave, int events, const std::vector<char*>& argv, const std::string& cwd,
                               const std::vector<int>& ignored_signals)
{
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so the new
    // session has to come first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) {
        dup2(slave, fd);
    }
    if (slave > 2) {
        close(slave);
    }
    const pid_t tool = fork();
    if (tool == 0) {
        close(events);
        // In a process group of its own at the front of the terminal, the tool
        // can be stopped with Ctrl-Z, as under a shell.
        setpgid(0, 0);
        (void)std::signal(SIGTTOU, SIG_IGN);
        // The tool's new group is still in the background here, and tcsetpgrp from there raises
        // SIGTTOU, which would stop the tool before it started. That is why the signal is ignored
        // around this call.
        tcsetpgrp(STDIN_FILENO, getpid());
        (void)std::signal(SIGTTOU, SIG_DFL);
        (void)std::signal(SIGPIPE, SIG_DFL);
        // Ignored signals stay ignored across exec. This comes after the resets to default so that
        // a test can still have SIGPIPE or SIGTTOU ignored.
        ignore_signals(ignored_signals);
        if (chdir(cwd.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    // The tool makes the same call. With both sides making it, the group exists whichever process
    // runs first.
    setpgid(tool, tool);
    // Like a login shell, the leader passes a hang-up on to its job, and
    // outlives it to report how the tool ended.
    job = tool;
    (void)std::signal(SIGHUP, forward_hang_up);
    if (write(events, &tool, sizeof tool) != static_cast<ssize_t>(sizeof tool)) {
        _exit(1);
    }
    for (;;) {
        int status = 0;
        // WUNTRACED and WCONTINUED make a stop and a continue return here too, so a test can see
        // Ctrl-Z take effect.
        if (waitpid(tool, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(1);
        }
        if (write(events, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {
            _exit(1);
        }
        // A stop or a continue is reported and the loop goes on; only the tool's end lets the
        // leader go.
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            _exit(0);
        }
    }
}

// The descriptor a source stands for in the child, opened there if need be.
int child_descriptor(int source)
{
    if (source == null_device) {
        return open("/dev/null", O_RDWR);
    }
    // Writes to /dev/full fail with ENOSPC, so the program meets a full disk on that descriptor.
    if (source == full_device) {
        return open("/dev/full", O_WRONLY);
    }
    return source;
}

}  // namespace

// Everything between fork and exec happens in the child, so the test's own descriptors, directory
// and environment stay as they were. A failed chdir or exec shows only as exit status 127; the
// return value is -1 only when fork fails.
pid_t launch_program(const Launch& launch)
{
    std::string program = launch.program;
    const std::vector<char*> argv = make_argv(launch.args, program);
    const pid_t child = fork();
    if (child == 0) {
        if (launch.own_process_group) {
            setpgid(0, 0);
        }
        ignore_signals(launch.ignored_signals);
        // The pairs are applied in order, so a source must not be a number that an earlier pair
        // has already replaced.
        for (const auto& [source, target] : launch.descriptors) {
            const int fd = child_descriptor(source);
            if (fd == closed_descriptor) {
                close(target);
            } else if (fd == target) {
                fcntl(fd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
            } else {
                dup2(fd, target);
            }
        }
        for (const std::string& setting : launch.environment) {
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
            const std::size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        // A negative limit means none, while 0 is a real one. A write beyond the limit raises
        // SIGXFSZ, which kills the program unless that signal is ignored; then the write fails
        // with EFBIG.
        if (launch.file_size_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(launch.file_size_limit),
                                  static_cast<rlim_t>(launch.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (chdir(launch.cwd.c_str()) == 0) {
            if (launch.search_path) {
                execvp(argv[0], argv.data());
            } else {
                execv(argv[0], argv.data());
            }
        }
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        _exit(127);
    }
    if (child > 0 && launch.own_process_group) {
        // Once this returns the group exists, so the caller can signal it at once.
        setpgid(child, child);  // either side may come first
    }
    return child;
}

// The input is written whole before any output is read, so a large input needs a child that does
// not fill its output pipe before it has read it. Ignoring SIGPIPE turns a child that leaves its
// input unread into a failed write instead of the end of the test process.
PipeChild start_with_pipes(const std::vector<std::string>& args, const std::string& input, const PipeOptions& options)
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    PipeChild run;
    // The child's ends, and ours; on a socket one descriptor serves both ways.
    int child_in = -1;
    int child_out = -1;
    int to_child = -1;
    int from_child = -1;
    int err[2];
    if (options.socket) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return run;
        }
        child_in = child_out = ends[1];
        to_child = from_child = ends[0];
    } else {
        int in[2];
        int out[2];
        // Without close-on-exec the child would keep a copy of the writing end of its own input
        // and never see that input end. The dup2 in launch_program clears the flag on the standard
        // descriptors.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return run;
        }
        child_in = in[0];
        to_child = in[1];
        from_child = out[0];
        child_out = out[1];
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        return run;
    }
    const int stdout_source = options.stdout_kind == StdoutKind::dev_full ? full_device
                              : options.stdout_kind == StdoutKind::closed ? closed_descriptor
                                                                          : child_out;
    const pid_t child = launch_program(
        {.program = options.program,
         .args = args,
         .cwd = options.cwd,
         .descriptors = {{child_in, STDIN_FILENO}, {stdout_source, STDOUT_FILENO}, {err[1], STDERR_FILENO}},
         .ignored_signals = options.ignored_signals,
         .file_size_limit = options.file_size_limit});
    // The test must drop its copies of the child's ends, or reading the output would never reach
    // the end. On a socket both names are one descriptor, closed once.
    close(child_in);
    if (child_out != child_in) {
        close(child_out);
    }
    close(err[1]);
    write_all(to_child, input);
    if (options.socket) {
        // The output still has to come back over this same socket, so only the sending direction
        // is ended.
        shutdown(to_child, SHUT_WR);
    } else {
        close(to_child);
    }
    run.pid = child;
    run.output = from_child;
    run.errors = err[0];
    return run;
}

PipeRun finish_with_pipes(const PipeChild& child)
{
    PipeRun run;
    // Small outputs only: stderr waits in its pipe while stdout is read.
    read_all(child.output, run.output);
    read_all(child.errors, run.errors);
    rusage usage = {};
    // wait4 gives this child's own usage along with its status; on Linux ru_maxrss is in KiB.
    wait4(child.pid, &run.status, 0, &usage);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

PipeRun run_with_pipes(const std::vector<std::string>& args, const std::string& input, const PipeOptions& options)
{
    return finish_with_pipes(start_with_pipes(args, input, options));
}

// Returns once the leader has sent the tool's pid, or false if the terminal, the pipe or the
// leader failed. The tool may not have reached exec by then, so callers wait for output or a mode
// before relying on it.
bool start_on_pty(PtyRun& run, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<int>& ignored_signals, std::string program)
{
    const std::vector<char*> argv = make_argv(args, program);
    int slave = -1;
    int events[2];
    if (openpty(&run.master, &slave, nullptr, nullptr, nullptr) != 0 || pipe2(events, O_CLOEXEC) != 0) {
        return false;
    }
    // Other programs started meanwhile must not inherit the master: a copy left open would keep
    // hang_up from hanging up the terminal.
    fcntl(run.master, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &run.before);
    run.leader = fork();
    if (run.leader == 0) {
        close(run.master);
        close(events[0]);
        lead_session(slave, events[1], argv, cwd, ignored_signals);
    }
    // With the slave closed here, the terminal ends for pump once the leader and the tool are
    // gone. Closing the writing end of events likewise lets the read below end if the leader dies
    // early.
    close(slave);
    close(events[1]);
    run.events = events[0];
    return read(run.events, &run.tool, sizeof run.tool) == static_cast<ssize_t>(sizeof run.tool);
}

// Searches from the offset from, so a text that was already shown earlier can be awaited again.
bool wait_for_output(PtyRun& run, std::string_view text, std::size_t from)
{
    const auto deadline = Clock::now() + patience;
    while (run.output.find(text, from) == std::string::npos) {
        if (Clock::now() > deadline || !pump(run, 100)) {
            return run.output.find(text, from) != std::string::npos;
        }
    }
    return true;
}

// Polls the mode, since a change of it sends no event. The pump between two looks paces the loop
// and keeps the tool from blocking on a full terminal.
bool wait_for_mode(PtyRun& run, bool echo, bool canonical)
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const termios mode = current_mode(run);
        if (((mode.c_lflag & ECHO) != 0) == echo && ((mode.c_lflag & ICANON) != 0) == canonical) {
            return true;
        }
        if (Clock::now() > deadline || !pump(run, 1)) {
            return false;
        }
    }
}

// Closing the master makes the kernel send SIGHUP to the session leader, which passes it on to the
// tool. The -1 tells pump and finish that the terminal is gone.
void hang_up(PtyRun& run)
{
    close(run.master);
    run.master = -1;
}

void send_keys(const PtyRun& run, std::string_view keys)
{
    write_all(run.master, keys);
}

// Returns the raw wait status of the next stop, continue or end, or -1 when none came in time.
// Only an end is kept in run.ended. Output is pumped meanwhile, so a tool that writes a lot can
// still get as far as its next change.
int wait_for_change(PtyRun& run)
{
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        pollfd entries[2] = {{run.events, POLLIN, 0}, {run.master, POLLIN, 0}};
        if (poll(entries, 2, 100) <= 0) {
            continue;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            int status = 0;
            if (read(run.events, &status, sizeof status) == static_cast<ssize_t>(sizeof status)) {
                if (WIFEXITED(status) || WIFSIGNALED(status)) {
                    run.ended = status;
                }
                return status;
            }
            return -1;
        }
        pump(run, 0);
    }
    return -1;
}

// Passes over stops and continues until the tool ends. If it does not, the tool is killed and -1
// is returned. The leader is reaped either way.
int finish(PtyRun& run)
{
    int status = run.ended;
    while (run.ended == -1) {
        status = wait_for_change(run);
        if (status == -1) {
            break;
        }
    }
    if (status == -1) {
        // Hung or stopped: end it, so that the session can be reaped.
        kill(run.tool, SIGKILL);
    }
    // Output written just before the end may still be in the terminal, so it is drained before the
    // master is closed.
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline && pump(run, 100)) {
    }
    waitpid(run.leader, nullptr, 0);
    if (run.master >= 0) {
        run.after = current_mode(run);
        close(run.master);
    }
    close(run.events);
    return status;
}

// On Linux the master answers with the slave's settings, so this shows what the tool has set. If
// the call fails, the result is all zeros.
termios current_mode(const PtyRun& run)
{
    termios mode{};
    tcgetattr(run.master, &mode);
    return mode;
}

bool same_mode(const termios& a, const termios& b)
{
    // Compares the flags and control characters one by one; a memcmp of the whole struct would
    // take in padding and fields that do not matter here.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Has palettes written in the given way while the object lives. A build with test hooks needs only
// the environment variable; otherwise the temporary folder must lie on a file system that calls
// for that way. When that cannot be had, why says so and folder stays empty.
ScopedWriteWay::ScopedWriteWay(const char* way)
{
    if (way == nullptr) {
        return;  // as the file system calls for
    }
    setenv("QUORVEL_TEST_WRITE_WAY", way, 1);
    if (quorvel_test_hooks) {
        return;
    }
    if (std::string_view(way) == "map") {
        // Stores through a map of the list: the file systems that
        // call for it are on disks, so the temporary folder must be on one.
        struct statfs system = {};
        const std::string temporary = std::filesystem::temp_directory_path().string();
        constexpr long ext = 0xEF53;
        constexpr long xfs = 0x58465342;
        constexpr long btrfs = 0x9123683E;
        constexpr long f2fs = 0xF2F52010;
        // A failed statfs gives 0, which matches none of the types and so is refused as well.
        const long type = statfs(temporary.c_str(), &system) == 0 ? static_cast<long>(system.f_type) : 0;
        if (type != ext && type != xfs && type != btrfs && type != f2fs) {
            why = "this build takes no test setting of the way palettes are written, and the temporary folder " +
                  temporary +
                  " is on no file system that calls for a map of the list on a disk (ext4, xfs, btrfs, f2fs)";
        }
        return;
    }
    // The private remount keeps the mount below from spreading to the rest of the machine. The
    // process stays in the new namespace after this object goes.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = "this build takes no test setting of the way palettes are written, and a file system that calls for "
              "it needs root and a mount namespace";
        return;
    }
    char name[] = "/tmp/quorvel-way-XXXXXX";
    // "memory" gets a tmpfs; what is left after "map" gets a ramfs.
    const bool map = std::string_view(way) == "memory";
    if (mkdtemp(name) == nullptr) {
        why = std::string("cannot make a folder for a ") + (map ? "tmpfs" : "ramfs") + ": " + std::strerror(errno);
        return;
    }
    if (mount("quorvel-way", name, map ? "tmpfs" : "ramfs", 0, nullptr) != 0) {
        why = std::string("cannot mount a ") + (map ? "tmpfs" : "ramfs") + ": " + std::strerror(errno);
        rmdir(name);
        return;
    }
    // Set only once the mount has succeeded, since the destructor takes a folder as something to
    // unmount and remove.
    folder = name;
    const char* tmpdir = std::getenv("TMPDIR");
    // Remembers whether TMPDIR was set at all, so that an empty value and an unset one are each
    // restored as they were.
    had_tmpdir = tmpdir != nullptr;
    tmpdir_before = had_tmpdir ? tmpdir : "";
    setenv("TMPDIR", name, 1);
}

ScopedWriteWay::~ScopedWriteWay()
{
    unsetenv("QUORVEL_TEST_WRITE_WAY");  // none was set by a null way, nor by the fixtures around it
    if (folder.empty()) {
        return;
    }
    if (had_tmpdir) {
        setenv("TMPDIR", tmpdir_before.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // The lazy unmount works even while a file there is still open, and uncovers the empty folder
    // for rmdir.
    umount2(folder.c_str(), MNT_DETACH);
    rmdir(folder.c_str());
}

// Binds to port 0, so the kernel picks a free port, which getsockname then reads back into address
// for the connect.
LoopbackCall dial_loopback()
{
    LoopbackCall call;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        call.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the connection from the listener's backlog, so one thread can
        // connect first and accept afterwards.
        if (connect(call.caller, reinterpret_cast<sockaddr*>(&address), size) == 0) {
            call.host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    close(listener);
    return call;
}

// The limit counts from the given start, not from this call. On a timeout the process is neither
// killed nor reaped, and only elapsed_ms is filled in. Looking every 5 ms makes the elapsed time
// late by about that much at most on an idle machine.
Ended wait_with_usage(pid_t pid, std::chrono::steady_clock::time_point from, std::chrono::milliseconds limit)
{
    const auto ms_since = [](Clock::time_point start) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    Ended ended;
    while (Clock::now() < from + limit) {
        int status = 0;
        rusage usage = {};
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended.status = exit_status(status);
            ended.elapsed_ms = ms_since(from);
            const auto ms = [](const timeval& t) {
                // 1 s and 250000 µs give 1000 + 250 = 1250 ms.
                return static_cast<long>(t.tv_sec) * 1000L + static_cast<long>(t.tv_usec) / 1000L;
            };
            ended.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended.elapsed_ms = ms_since(from);
    return ended;
}

long cpu_ms(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // The name may itself hold a closing bracket, so the last one on the line marks its end. A
    // process that is gone has no file, which gives -1.
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) {
        return -1;
    }
    // The fields after the name, which may hold spaces: utime and stime are
    // the 12th and 13th of them, in clock ticks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) {
            ticks += std::stol(field);
        }
    }
    constexpr long ms_per_second = 1000;
    // Multiplied before dividing to keep the fraction: at 100 ticks a second, 5 ticks give 50 ms,
    // where dividing first would give 0.
    return ticks * ms_per_second / sysconf(_SC_CLK_TCK);
}

std::string_view tools_emulator()
{
    return QUORVEL_EMULATOR;
}

std::string why_strace_cannot_trace()
{
    if (std::string_view(QUORVEL_STRACE).empty()) {
        return "strace is not installed (Debian package strace)";
    }
    return "";
}

namespace {

// Each call with its other forms; a call not listed has only its own name.
std::vector<std::string_view> forms_of(std::string_view call)
{
    static const std::vector<std::vector<std::string_view>> forms = {
        {"link", "linkat"},
        {"mkdir", "mkdirat"},
        {"unlink", "unlinkat"},
        {"poll", "ppoll"},
        {"fcntl", "fcntl64"},
        {"rename", "renameat", "renameat2"},
        {"fadvise64", "fadvise64_64", "arm_fadvise64_64"},
        {"mmap", "mmap2"},
    };
    // Only the first name of a row finds the others: "link" gives both forms, "linkat" just
    // itself. In that case the result views the caller's own text, which must outlive it.
    const auto found = std::ranges::find_if(forms, [call](const auto& names) { return names.front() == call; });
    return found != forms.end() ? *found : std::vector<std::string_view>{call};
}

}  // namespace

// For "rename" this gives "?rename,?renameat,?renameat2". The question mark lets strace pass over
// a name that the machine's architecture does not have.
std::string strace_calls(std::string_view call)
{
    std::string set;
    for (const std::string_view name : forms_of(call)) {
        set += (set.empty() ? "?" : ",?") + std::string(name);
    }
    return set;
}

// The line must begin with the name, and the bracket must follow at once, so "openat(" is not
// taken for "open".
bool is_call(std::string_view line, std::string_view call)
{
    return std::ranges::any_of(forms_of(call), [line](std::string_view name) {
        return line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '(';
    });
}

// A log that does not exist yet gives no lines. A last line still without its newline counts too,
// so a call strace has begun to log is already seen.
std::vector<std::string> logged_calls(const std::string& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Rereads the log about every millisecond for at least five seconds before giving up.
bool held_after(const std::string& log, std::size_t calls)
{
    for (int i = 0; i < 5000; ++i) {
        if (logged_calls(log).size() >= calls) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// LeakSanitizer does not work in a process that is being traced, so it is turned off in the
// environment that tools started later inherit.
void allow_tracing_sanitized_tools()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    // The setting goes last because a later option overrides an earlier one; the other options
    // stay in force.
    setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
#endif
}
