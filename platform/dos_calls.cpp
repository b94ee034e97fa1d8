/*
 * Runs DOS services by loading a register block into the processor, raising the interrupt and
 * storing the registers back, so one block carries both arguments and results. Failure comes back
 * in the carry flag, which dos_call turns into its return value. The handler and far-copy routines
 * have asm of their own because they touch a segment register, which they restore before compiled
 * code goes on.
 */
#include "platform/dos_calls.h"

extern "C" {
[[gnu::used]] std::uint16_t dos_psp_segment = 0;  // set by the start code's asm
}

[[gnu::noinline]] DosRegisters::DosRegisters(std::uint32_t function)
    : ax(function), bx(0), cx(0), dx(0), si(0), di(0), carry(false)
{
}

bool dos_call(DosRegisters& r)
{
    std::uint8_t carry = 0;
    // setc comes directly after the interrupt, before anything else can change the flag. The
    // memory clobber is needed because DOS may read or fill buffers the registers point to.
    asm volatile("int $0x21\n\tsetc %6"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=qm"(carry)
                 :
                 : "memory", "cc");
    // cppcheck-suppress knownConditionTrueFalse ; set by the asm
    r.carry = carry != 0;
    // The error code is 16 bits wide; without the mask, leftovers in the upper half would spoil
    // comparisons with DosError values.
    if (r.carry) {
        r.ax &= 0xFFFF;
    }
    return !r.carry;
}

void dos_multiplex(DosRegisters& r)
{
    asm volatile("int $0x2F"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory", "cc");
}

void dos_idle()
{
    DosRegisters r(0x1680);  // release the time slice; DOS alone leaves it unanswered
    dos_multiplex(r);
}

FarAddress dos_handler(std::uint8_t number)
{
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    // DOS returns the handler in ES:BX, so ES is saved around the call: the string instructions
    // elsewhere write through it.
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(0x3500U | number)
                 : "memory");
    return {offset, segment};
}

void set_dos_handler(std::uint8_t number, FarAddress handler)
{
    // DS:DX names the handler for the call.
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(0x2500U | number), "d"(std::uint32_t{handler.offset}), "r"(std::uint32_t{handler.segment})
                 : "memory");
}

FarAddress code_address(void (*function)())
{
    // A function pointer here is already an offset in the code segment, so only CS has to be
    // fetched.
    std::uint16_t code_segment = 0;
    asm("movw %%cs, %0" : "=r"(code_segment));
    return {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(function)), code_segment};
}

void copy_far(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t size)
{
    // rep movsb reads DS:SI and writes ES:DI, so only DS is switched to the source's segment.
    std::uint32_t from = offset;
    auto* into = static_cast<unsigned char*>(to);
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
                 : "+S"(from), "+D"(into), "+c"(size)
                 : "r"(segment)
                 : "memory");
}

const char* dos_error_text(std::uint16_t code)
{
    // Codes without a case of their own read as an input/output error.
    switch (code) {
    case dos_file_not_found:
    case dos_path_not_found:
        return "No such file or directory";
    case dos_too_many_open_files:
        return "Too many open files";
    case dos_access_denied:
        return "Permission denied";
    case dos_sharing_violation:
    case dos_lock_violation:
        return "Resource temporarily unavailable";
    case dos_file_exists:
        return "File exists";
    default:
        return "Input/output error";
    }
}
