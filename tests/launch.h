// Runs the built quorvel binary the way a host does: through pipes, or on a
// pseudo-terminal of its own.
#pragma once

#include "door_texts.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

/// Where a started program's descriptor comes from: a descriptor of ours,
/// or one of these.
constexpr int closed_descriptor = -1;
constexpr int null_device = -2;  ///< /dev/null, for reading and writing
constexpr int full_device = -3;  ///< /dev/full: every write fails for want of room

/// How launch_program starts a program: the one way every test starts one.
struct Launch {
    std::string program;            ///< a path; with search_path, a name found on PATH
    std::vector<std::string> args;  ///< the arguments after the program's name
    std::string cwd = ".";
    std::vector<std::pair<int, int>> descriptors{};  ///< (source, number in the child), in order
    std::vector<std::string> environment{};          ///< NAME=VALUE, added to ours
    std::vector<int> ignored_signals{};
    long file_size_limit = -1;  ///< RLIMIT_FSIZE in bytes, or none
    bool own_process_group = false;
    bool search_path = false;
};

/// Starts launch.program as launch says and returns its pid, or -1.
pid_t launch_program(const Launch& launch);

struct PipeRun {
    std::string output;
    std::string errors;  ///< what went to stderr
    int status = -1;     ///< as waitpid reports it
    long peak_kib = 0;   ///< the program's peak resident memory
};

enum class StdoutKind { pipe, dev_full, closed };

struct PipeOptions {
    std::string program = QUORVEL_BINARY;
    std::string cwd = ".";
    long file_size_limit = -1;  ///< RLIMIT_FSIZE in bytes; the tool itself must ignore SIGXFSZ
    StdoutKind stdout_kind = StdoutKind::pipe;
    bool socket = false;                 ///< stdin and stdout one end of a socketpair, as socket stdio gives
    std::vector<int> ignored_signals{};  ///< ignored when the program starts, as nohup or a background host leaves them
};

/// How the program ended, as exit_status tells it.
[[nodiscard]] inline int exit_status(const PipeRun& run)
{
    return exit_status(run.status);
}

/// Runs the program with args, input written to its stdin (then closed, or
/// shut down for writing on a socket).
PipeRun run_with_pipes(const std::vector<std::string>& args, const std::string& input, const PipeOptions& options = {});

/// A program started by start_with_pipes, still running.
struct PipeChild {
    pid_t pid = -1;
    int output = -1;  ///< its stdout, to be read by finish_with_pipes
    int errors = -1;  ///< its stderr
};

/// Starts the program as run_with_pipes does, its input written already,
/// and returns while it runs; its output must stay small until finished.
PipeChild start_with_pipes(const std::vector<std::string>& args, const std::string& input,
                           const PipeOptions& options = {});

/// Reads what the program wrote and waits for it to end.
PipeRun finish_with_pipes(const PipeChild& child);

/// A quorvel process on a pseudo-terminal, in the foreground process group
/// of that terminal's session, as under a login shell.
struct PtyRun {
    int master = -1;
    int events = -1;  ///< the session leader reports each waitpid status here
    pid_t leader = -1;
    pid_t tool = -1;
    termios before{};    ///< the terminal's mode before the tool started
    termios after{};     ///< the terminal's mode once the session has ended
    std::string output;  ///< everything the tool has written so far
    int ended = -1;      ///< the tool's exit status, once wait_for_change has seen it
};

/// Starts program (quorvel unless named) with args in cwd; false if the
/// terminal could not be made.
bool start_on_pty(PtyRun& run, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<int>& ignored_signals = {}, std::string program = QUORVEL_BINARY);

/// Reads output until it contains text at or after from; false on timeout or exit.
bool wait_for_output(PtyRun& run, std::string_view text, std::size_t from = 0);

/// Waits until the terminal's ECHO and ICANON flags are as given.
bool wait_for_mode(PtyRun& run, bool echo, bool canonical);

void send_keys(const PtyRun& run, std::string_view keys);

/// Closes the terminal's master side, as a modem line that drops.
void hang_up(PtyRun& run);

/// Waits for the tool's next state change; returns its waitpid status.
int wait_for_change(PtyRun& run);

/// Reads the rest of the output, notes the terminal's mode in after and
/// reaps the session; returns the tool's status.
int finish(PtyRun& run);

/// The terminal's current mode, as the master side sees it.
termios current_mode(const PtyRun& run);

/// True when the input, output and local flags and control characters match.
bool same_mode(const termios& a, const termios& b);

/// Why strace cannot show the tools' own system calls here ("" when it
/// can): not installed. Under qemu-user strace sees the emulator make the
/// tool's calls on its behalf, each as the host's call of that name.
std::string why_strace_cannot_trace();

/// The set strace takes (in -e trace= and -e inject=) for a C library call
/// in every form an architecture makes it, natively or through qemu-user:
/// "link" gives "?link,?linkat", as aarch64 has only the *at calls, 32-bit
/// ARM's fcntl is fcntl64 and qemu makes every poll a ppoll.
std::string strace_calls(std::string_view call);

/// True when strace's line for one call is a call of that name, in any of
/// the forms strace_calls names.
bool is_call(std::string_view line, std::string_view call);

/// The lines strace logged to log, one call each.
std::vector<std::string> logged_calls(const std::string& log);

/// Waits up to 5 s for a run held at a call to have logged calls lines,
/// the held one last: strace logs a call as it enters it.
bool held_after(const std::string& log, std::size_t calls);

/// While it lives, the tools started write palettes as way says: "writes",
/// one write of 20 bytes each; or "map" and "memory", reading and storing
/// through a shared map of the list, on a disk's file system and in memory;
/// so a test that reads or holds their writes gets the way it reads. A build made for
/// its tests is told so; one without test hooks gets the temporary folders
/// made meanwhile on a file system of its own that calls for the way (ramfs
/// for writes, tmpfs for memory), in a mount namespace of this process's
/// own, and for the map the temporary folder where it is on a disk's file
/// system that calls for it. why says why none could be had ("" when one
/// was). A null way changes nothing.
struct ScopedWriteWay {
    explicit ScopedWriteWay(const char* way);
    ~ScopedWriteWay();
    ScopedWriteWay(const ScopedWriteWay&) = delete;
    ScopedWriteWay& operator=(const ScopedWriteWay&) = delete;
    std::string why;
    std::string folder;         ///< the file system's mount point, if one was mounted
    std::string tmpdir_before;  ///< TMPDIR as it was
    bool had_tmpdir = false;
};

/// The CPU time a running process has used so far, user and system, in
/// milliseconds; -1 once it is gone.
long cpu_ms(pid_t pid);

/// A call dialled in on loopback TCP: the caller's end, and the host's end
/// of the same connection; -1 where it could not be made.
struct LoopbackCall {
    int caller = -1;
    int host = -1;
};

LoopbackCall dial_loopback();

/// How a started program ended, and the CPU time it used, user and system.
struct Ended {
    int status = -1;  ///< as exit_status tells it; -1 while it still runs
    long elapsed_ms = 0;
    long cpu_ms = 0;
};

/// Waits until from + limit for the program pid to end, and reaps it;
/// status -1, the program not reaped, when it still runs then.
Ended wait_with_usage(pid_t pid, std::chrono::steady_clock::time_point from, std::chrono::milliseconds limit);

/// The emulator the tools run under, as a name ("" when they run natively).
std::string_view tools_emulator();

/// Lets a sanitized build of the tools run under strace, whose tracing
/// LeakSanitizer cannot work with; the rest of the sanitizers still can.
void allow_tracing_sanitized_tools();
