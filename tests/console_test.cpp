// The question's key and the hidden line, read in this process from a pipe,
// a socket and a pseudo-terminal: the same bytes must mean the same on each,
// but for where the input ends.
#include "console/console.h"
#include "console/line_editor.h"
#include "door/palette_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Puts a pipe, a socket or a pseudo-terminal on this process's own standard input, sends bytes in
// at the other end and checks what the question and the hidden line make of them; the last test
// checks the bytes that go out. expect_typed hands a table row to type_through, which gets its
// descriptors from open_link. The order is fixed: replace the descriptors, start the console, set
// the dialogue mode, then send. Descriptors 0 and 1 belong to the whole process, so whoever
// replaces them must put them back.
enum class Transport { pipe, socket, terminal };

// The terminal leaves the switch and shares the final return, so every path returns a name.
const char* name_of(Transport transport)
{
    switch (transport) {
    case Transport::pipe:
        return "pipe";
    case Transport::socket:
        return "socket";
    case Transport::terminal:
        break;
    }
    return "terminal";
}

// The defaults are also expected results: the password is read only after a yes, so on any other
// answer line stays no_input and text stays empty.
struct Typed {
    Answer answer = Answer::input_ended;
    LineResult line = LineResult::no_input;
    std::string text;
};

// The console as the tool sees it on fd 0; the test's end is writer.
struct Link {
    // Both descriptors belong to the caller of open_link, who must close them.
    int reader = -1;
    int writer = -1;
};

// Which end is which matters for a pipe, where ends[0] is the one to read. Either end of a socket
// pair would do. openpty gives its controlling side first, so that goes to the writer and the
// console gets the side that behaves as a terminal.
Link open_link(Transport transport)
{
    Link link;
    int ends[2] = {-1, -1};
    if (transport == Transport::pipe) {
        EXPECT_EQ(pipe(ends), 0);
        link = {ends[0], ends[1]};
    } else if (transport == Transport::socket) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        link = {ends[0], ends[1]};
    } else {
        EXPECT_EQ(openpty(&link.writer, &link.reader, nullptr, nullptr, nullptr), 0);
    }
    return link;
}

// Sends bytes through transport and reads the answer and the password line
// as the dialogue does. With ends, the input stops after the bytes.
Typed type_through(Transport transport, const std::string& bytes, bool ends)
{
    const Link link = open_link(transport);
    const int saved_in = dup(STDIN_FILENO);
    const int saved_out = dup(STDOUT_FILENO);
    // The prompts the dialogue prints go here, out of the test's own output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(link.reader, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    Typed typed;
    {
        std::string start_error;
        (void)console_start({}, start_error);
        const DialogueModeGuard mode;  // before the bytes: a terminal takes them as the mode says
        // One thread writes everything and only then reads, so the bytes must fit in the
        // transport's own buffer. The longest row has 86: Y, 79 letters, two more, Ctrl-U, "ok"
        // and CR.
        EXPECT_EQ(write(link.writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (ends) {
            // A socket is shut down for writing only, which ends the input but keeps the
            // descriptor open; a pipe ends when its writer is closed.
            EXPECT_EQ(transport == Transport::socket ? shutdown(link.writer, SHUT_WR) : close(link.writer), 0);
        }
        typed.answer = ask_yes_no();
        if (typed.answer == Answer::yes) {
            char buffer[80];
            std::size_t length = 0;
            typed.line = console_read_hidden_line(buffer, sizeof buffer, length);
            // Taken by length, since a password may hold a NUL, as one row's does.
            typed.text.assign(buffer, length);
        }
    }
    // The guard's block has ended by now, so it was destroyed while descriptor 0 was still the
    // link it was made for.
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    for (const int fd : {saved_in, saved_out, null, link.reader}) {
        close(fd);
    }
    // A pipe that was ended has had its writer closed already; closing that number again could hit
    // a descriptor opened since.
    if (!ends || transport == Transport::socket) {
        close(link.writer);
    }
    return typed;
}

// bytes and text are strings with a length because some rows hold NULs: "\r\0secret\r\0" is built
// with its count of 10, or it would stop after the CR.
struct Case {
    const char* name;
    std::string bytes;
    Answer answer;
    LineResult line;
    std::string text;
};

void expect_typed(Transport transport, const Case& c, bool ends)
{
    SCOPED_TRACE(std::string(name_of(transport)) + ": " + c.name);
    const Typed typed = type_through(transport, c.bytes, ends);
    EXPECT_EQ(typed.answer, c.answer);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.text, c.text);
}

// The most that fits in the 80-byte buffer type_through uses. Bytes beyond it still count for
// erasing: 81 typed and two erased leave 79, which fits, and 80 typed with two erased leave 78.
const std::string seventy_nine(79, 'p');

TEST(ConsoleInput, TakesEnterEraseAndBreakAlikeOnEveryTransport)
{
    using L = LineResult;
    const Case cases[] = {
        // clang-format off
        {"Y, then CR", "Ysecret\r", Answer::yes, L::line, "secret"},
        {"y, then LF", "ysecret\n", Answer::yes, L::line, "secret"},
        {"CR is yes", "\rsecret\r", Answer::yes, L::line, "secret"},
        {"LF is yes", "\nsecret\n", Answer::yes, L::line, "secret"},
        {"CR LF is one Enter", "\r\nsecret\r\n", Answer::yes, L::line, "secret"},
        {"CR NUL is one Enter", std::string("\r\0secret\r\0", 10), Answer::yes, L::line, "secret"},
        {"only one byte is the rest of the Enter", "\r\n\nsecret\r", Answer::yes, L::line, ""},
        {"LF after Y is the password's Enter", "Y\nsecret\r", Answer::yes, L::line, ""},
        {"CR after Y too", "Y\rsecret\r", Answer::yes, L::line, ""},
        {"LF LF: the second ends the line", "\n\n", Answer::yes, L::line, ""},
        {"NUL after Y is kept", std::string("Y\0secret\r", 9), Answer::yes, L::line, std::string("\0secret", 7)},
        {"n", "x\x03\x1A\x7F!n", Answer::no, L::no_input, ""},
        {"other keys ignored, Ctrl-C too", "a\x03\x1B\x15qY\r", Answer::yes, L::line, ""},
        {"BS erases", "Ysecrex\bt\r", Answer::yes, L::line, "secret"},
        {"DEL erases", "Ysecrex\x7Ft\r", Answer::yes, L::line, "secret"},
        {"erase on an empty line", "Y\b\x7F\bsecret\r", Answer::yes, L::line, "secret"},
        {"Ctrl-U erases the line", "Ynonsense\x15secret\r", Answer::yes, L::line, "secret"},
        {"Ctrl-C is the break", "Ysec\x03ret\r", Answer::yes, L::break_key, "sec"},
        {"0x1A ends the line", "Ysec\x1Aret\r", Answer::yes, L::line, "sec"},
        {"0x1A first is no line", "Y\x1Asecret\r", Answer::yes, L::no_input, ""},
        {"79 bytes fit", "Y" + seventy_nine + "\r", Answer::yes, L::line, seventy_nine},
        {"80 are too long", "Y" + seventy_nine + "pp\r", Answer::yes, L::too_long, seventy_nine},
        {"erasing the excess makes it fit", "Y" + seventy_nine + "pp\b\b\r", Answer::yes, L::line, seventy_nine},
        {"and erasing on", "Y" + seventy_nine + "p\b\b\r", Answer::yes, L::line, seventy_nine.substr(1)},
        {"Ctrl-U after the excess", "Y" + seventy_nine + "pp\x15ok\r", Answer::yes, L::line, "ok"},
        // clang-format on
    };
    // The input stays open after the bytes, so each result must come from the bytes alone; a
    // reader that wanted one more would wait here for good.
    for (const Transport transport : {Transport::pipe, Transport::socket, Transport::terminal}) {
        for (const Case& c : cases) {
            expect_typed(transport, c, false);
        }
    }
}

// A pipe's end is the end of a script; a socket's is a caller who left.
TEST(ConsoleInput, TellsTheEndOfAScriptFromACallerWhoLeft)
{
    using L = LineResult;
    // Only the line's result differs between the two; the answer and the text must be the same.
    // "Ysecret" without a line end is the line "secret" from a pipe, but console_lost from a
    // socket, with "secret" still in the buffer.
    const struct {
        Case on_pipe;
        LineResult on_socket;
    } cases[] = {
        // clang-format off
        {{"nothing at all", "", Answer::input_ended, L::no_input, ""}, L::no_input},
        {{"no answer", "abc", Answer::input_ended, L::no_input, ""}, L::no_input},
        {{"no password", "Y", Answer::yes, L::no_input, ""}, L::console_lost},
        {{"CR, then nothing", "\r", Answer::yes, L::no_input, ""}, L::console_lost},
        {{"password without a line end", "Ysecret", Answer::yes, L::line, "secret"}, L::console_lost},
        {{"erased to nothing", "Ysec\b\b\b", Answer::yes, L::line, ""}, L::console_lost},
        // clang-format on
    };
    for (const auto& c : cases) {
        expect_typed(Transport::pipe, c.on_pipe, true);
        Case on_socket = c.on_pipe;
        on_socket.line = c.on_socket;
        expect_typed(Transport::socket, on_socket, true);
    }
}

TEST(ConsoleInput, HonoursTheTerminalsOwnEditingCharacters)
{
    const Link link = open_link(Transport::terminal);
    termios mode;
    ASSERT_EQ(tcgetattr(link.reader, &mode), 0);
    // Set on the terminal before the console starts and the guard is made, so both find these
    // characters in place of the usual ones.
    mode.c_cc[VERASE] = '#';
    mode.c_cc[VKILL] = '@';
    mode.c_cc[VINTR] = '!';
    ASSERT_EQ(tcsetattr(link.reader, TCSANOW, &mode), 0);
    const int saved_in = dup(STDIN_FILENO);
    dup2(link.reader, STDIN_FILENO);
    const struct {
        const char* keys;
        LineResult line;
        const char* text;
    } cases[] = {
        {"secrex#t\r", LineResult::line, "secret"},
        {"junk@secret\r", LineResult::line, "secret"},
        {"sec!", LineResult::break_key, "sec"},
    };
    // Each row starts the console and sets the mode afresh on the same terminal. "sec!" has no
    // Enter: the break character ends the line by itself, and what was typed before it is still
    // returned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string start_error;
        (void)console_start({}, start_error);
        const DialogueModeGuard guard;
        ASSERT_EQ(write(link.writer, c.keys, strlen(c.keys)), static_cast<ssize_t>(strlen(c.keys)));
        char buffer[80];
        std::size_t length = 0;
        EXPECT_EQ(console_read_hidden_line(buffer, sizeof buffer, length), c.line);
        EXPECT_EQ(std::string(buffer, length), c.text);
    }
    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    close(link.reader);
    close(link.writer);
}

// What the console writes on each wire: CR LF where no terminal adds the CR,
// and on a socket a data byte 255 doubled, as telnet has it.
TEST(ConsoleOutput, WritesWhatEachWireCarries)
{
    const struct {
        Transport transport;
        std::string wire;
    } cases[] = {
        {Transport::pipe, "Done!\r\n\xFF"},
        {Transport::socket, "Done!\r\n\xFF\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.transport));
        const Link link = open_link(c.transport);
        // The test reads from out[0] and the console writes to out[1]. For the socket these are
        // the link's own two ends; a pipe runs one way, so it needs a second one for the output.
        int out[2] = {link.writer, link.reader};  // a socket carries both ways
        if (c.transport == Transport::pipe) {
            ASSERT_EQ(pipe(out), 0);
        }
        const int saved_in = dup(STDIN_FILENO);
        const int saved_out = dup(STDOUT_FILENO);
        dup2(link.reader, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        std::string start_error;
        (void)console_start({}, start_error);
        console_write("Done!\n\xFF");
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        char got[32];
        // console_write has returned, so the bytes are already waiting and one read takes them;
        // the longer of the two wires is 9 bytes.
        const ssize_t n = read(out[0], got, sizeof got);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), c.wire);
        for (const int fd : {saved_in, saved_out, link.reader, link.writer}) {
            close(fd);
        }
        // For the socket, out only repeats the link's descriptors, which the loop above has
        // closed.
        if (c.transport == Transport::pipe) {
            close(out[0]);
            close(out[1]);
        }
    }
}

}  // namespace
