// What a DOS program has of a C library and a C++ runtime, and the start
// code's hooks into it: the few functions of both the tools call, written
// for one 64 KiB data segment and int 21h, nothing more.
#pragma once

/// The heap runs from begin to below the stack.
void dos_start_heap(char* begin);

/// The environment block, copied into the data segment, for getenv.
void dos_set_environment(const char* block);

/// Ends the program with status, standard output flushed.
[[noreturn]] void dos_exit(int status);
