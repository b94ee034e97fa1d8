// DOS's own calls, for the DOS platform files: int 21h (and the multiplex
// interrupt 2Fh) with the registers given, and copies from memory outside
// the program's data segment (the PSP and the environment). Real mode, one
// data segment: every pointer the program holds is an offset in DS.
#pragma once

#include <cstddef>
#include <cstdint>

/// The registers a DOS call takes and gives; carry is set on failure, with
/// the DOS error code in ax.
struct DosRegisters {
    /// ax as given, every other register 0: out of line, as a call takes
    /// less code than the stores.
    explicit DosRegisters(std::uint32_t function);
    std::uint32_t ax;
    std::uint32_t bx;
    std::uint32_t cx;
    std::uint32_t dx;
    std::uint32_t si;
    std::uint32_t di;
    bool carry;
};

/// int 21h; false when DOS set the carry (ax is then its error code).
bool dos_call(DosRegisters& registers);

/// int 2Fh, the multiplex interrupt that drivers answer.
void dos_multiplex(DosRegisters& registers);

/// Gives the rest of the time slice to a multitasker (Windows, DESQview,
/// DOSBox) while the program waits.
void dos_idle();

/// An interrupt's handler as DOS keeps it, in any segment.
struct FarAddress {
    std::uint16_t offset;
    std::uint16_t segment;
};

/// The handler of interrupt number (int 21h 35h).
FarAddress dos_handler(std::uint8_t number);

/// Makes handler interrupt number's (int 21h 25h).
void set_dos_handler(std::uint8_t number, FarAddress handler);

/// A function of this program's, as a handler: its offset in the code segment.
FarAddress code_address(void (*function)());

/// Copies size bytes from segment:offset into the data segment.
void copy_far(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t size);

/// The DOS error codes the platform files tell apart.
enum DosError : std::uint16_t {
    dos_invalid_function = 1,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_too_many_open_files = 4,
    dos_access_denied = 5,
    dos_no_more_files = 18,
    dos_sharing_violation = 32,
    dos_lock_violation = 33,
    dos_file_exists = 80,
};

/// The words for a DOS error code, in the form the other platforms give.
const char* dos_error_text(std::uint16_t code);

/// The segment of the program's PSP, set by the start code.
extern "C" std::uint16_t dos_psp_segment;
