// Drives the console as the door's dialogue does, a key and then two hidden
// lines, on whatever standard input holds, and writes what it read: built
// for DOS and for Linux alike, so that the two can be compared byte for byte.
// Usage: probe [IDLE_SECONDS]
#include "console/console.h"
#include "console/dialogue_clock.h"
#include "platform/message.h"

#ifdef QUORVEL_DOS
#include "platform/dos_calls.h"
#endif

#include <string>

namespace {

const char* key_name(KeyRead read)
{
    switch (read) {
    case KeyRead::key:
        return "key";
    case KeyRead::ended:
        return "ended";
    case KeyRead::idle:
        return "idle";
    }
    return "?";
}

const char* line_name(LineResult result)
{
    switch (result) {
    case LineResult::line:
        return "line";
    case LineResult::too_long:
        return "too long";
    case LineResult::no_input:
        return "no input";
    case LineResult::break_key:
        return "break";
    case LineResult::console_lost:
        return "lost";
    case LineResult::idle:
        return "idle";
    }
    return "?";
}

void read_line(int which)
{
    console_write(worded("Line %s: ", which));
    char buffer[12];
    std::size_t length = 0;
    const LineResult result = console_read_hidden_line(buffer, sizeof buffer, length);
    console_write(worded("%s [%s]\n", line_name(result), std::string_view(buffer, length)));
}

}  // namespace

int main(int argc, char** argv)
{
    ConsoleChoice choice;
    if (argc > 1) {
        choice.idle_seconds = 0;
        for (const char* digit = argv[1]; *digit >= '0' && *digit <= '9'; ++digit) {
            choice.idle_seconds = choice.idle_seconds * 10 + (*digit - '0');
        }
    }
    std::string error;
    if (!console_start(choice, error)) {
        console_write(worded("%s\n", error));
        return 1;
    }
    const long long before = dialogue_clock_ms();
    dialogue_pause(120);
    const long long paused = dialogue_clock_ms() - before;
    console_write(paused >= 100 && paused < 10000 ? "The pause took its time.\n" : "The pause did not.\n");
    console_write("Key? ");
    unsigned char code = 0;
    const KeyRead key = console_read_key(code);
    console_write(worded("%s %s\n", key_name(key), key == KeyRead::key ? code : 0));
#ifdef QUORVEL_DOS
    const FarAddress break_before = dos_handler(0x23);
#endif
    DialogueModeGuard mode;
    read_line(1);
    read_line(2);
    mode.leave();
#ifdef QUORVEL_DOS
    // Said only where it went wrong, so that DOS writes what Linux does.
    const FarAddress break_after = dos_handler(0x23);
    if (break_after.offset != break_before.offset || break_after.segment != break_before.segment) {
        console_write("The break handler was not put back.\n");
    }
#endif
    console_write("\xB1\xDB Done.\n");
    console_finish();
    return console_output_failed() ? 1 : 0;
}
