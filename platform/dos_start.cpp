// A DOS program's start and end: the segments set, its zeroed data cleared,
// the command line and environment copied out of the PSP into the data
// segment, main called, and its status handed to DOS. The program's data,
// heap and stack share the one 64 KiB segment its linker script lays out.
#include "platform/dos_calls.h"
#include "platform/dos_runtime.h"

#include <cstring>

// The program's main, which a hosted build names "main" unmangled; this
// file, the C library's start, is built freestanding, where main is a
// function like any other.
int program_main(int argc, char** argv) asm("main");

extern "C" {
extern char quorvel_bss_begin[];  // from the linker script
extern char quorvel_bss_end[];
using Initialiser = void (*)();
extern Initialiser quorvel_init_begin[];
extern Initialiser quorvel_init_end[];
[[noreturn]] void dos_main();
}

namespace {

constexpr std::size_t most_arguments = 32;
constexpr std::size_t environment_room = 1024;
constexpr std::size_t name_room = 80;

char command_tail[128];
char* arguments[most_arguments + 1];
char environment[environment_room + 2];
char program_name[name_room];

// DOS's environment block: NAME=value strings, an empty one, then (DOS 3
// and later) a count and the program's own path. As much as fits is kept.
void copy_environment()
{
    std::uint16_t segment = 0;
    copy_far(dos_psp_segment, 0x2C, &segment, sizeof segment);
    copy_far(segment, 0, environment, environment_room);
    std::size_t end = 0;
    while (end + 1 < environment_room && !(environment[end] == '\0' && environment[end + 1] == '\0')) {
        ++end;
    }
    std::strcpy(program_name, "QUORVEL");
    if (end + 4 < environment_room) {
        const char* path = environment + end + 4;
        const std::size_t length = strnlen(path, environment_room - end - 4);
        if (length > 0 && length < name_room) {
            std::memcpy(program_name, path, length);
            program_name[length] = '\0';
        }
    }
    environment[end + 1] = '\0';
    dos_set_environment(environment);
}

// The command tail split at blanks, a double-quoted stretch kept whole.
int split_command_tail()
{
    unsigned char length = 0;
    copy_far(dos_psp_segment, 0x80, &length, 1);
    copy_far(dos_psp_segment, 0x81, command_tail, length < 127 ? length : 127);
    command_tail[length < 127 ? length : 127] = '\0';
    int count = 0;
    arguments[count++] = program_name;
    char* from = command_tail;
    while (count < static_cast<int>(most_arguments)) {
        while (*from == ' ' || *from == '\t' || *from == '\r') {
            ++from;
        }
        if (*from == '\0') {
            break;
        }
        arguments[count++] = from;
        char* to = from;
        bool quoted = false;
        while (*from != '\0' && (quoted || (*from != ' ' && *from != '\t' && *from != '\r'))) {
            if (*from == '"') {
                quoted = !quoted;
            } else {
                *to++ = *from;
            }
            ++from;
        }
        const bool more = *from != '\0';
        *to = '\0';
        from += more ? 1 : 0;
    }
    arguments[count] = nullptr;
    return count;
}

}  // namespace

// DS = ES = SS, the stack at the segment's top, the zeroed data cleared; the
// PSP's segment, which DOS gives in ES, kept.
extern "C" [[gnu::naked, gnu::section(".text.dos_start")]] void dos_start()
{
    asm volatile("movw %ss, %ax\n\t"
                 "movw %es, %bx\n\t"
                 "movw %ax, %ds\n\t"
                 "movw %ax, %es\n\t"
                 "xorl %esp, %esp\n\t"
                 "movw $0xFFFC, %sp\n\t"
                 "movl $quorvel_bss_begin, %edi\n\t"
                 "movl $quorvel_bss_end, %ecx\n\t"
                 "subl %edi, %ecx\n\t"
                 "xorl %eax, %eax\n\t"
                 "cld\n\t"
                 "rep stosb\n\t"
                 "movw %bx, dos_psp_segment\n\t"
                 "calll dos_main\n\t");
}

// Used: called from the start code's asm, which the link-time optimiser does not read.
extern "C" [[noreturn, gnu::used]] void dos_main()
{
    dos_start_heap(quorvel_bss_end);
    copy_environment();
    const int count = split_command_tail();
    for (Initialiser* each = quorvel_init_begin; each != quorvel_init_end; ++each) {
        (*each)();
    }
    dos_exit(program_main(count, arguments));
}
