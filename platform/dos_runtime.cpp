// The C library's functions the tools call and the C++ runtime's support,
// for DOS: memory and string functions, the environment, the clock (DOS's
// local time, taken as UTC: DOS knows no time zone), standard output and
// error as text streams (LF written as CR LF, as on Windows), a heap, and
// the 64-bit arithmetic helpers a 32-bit compiler calls.
#include "platform/dos_runtime.h"
#include "platform/dos_calls.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

// The stack's room at the top of the data segment; the heap ends below it.
constexpr std::uintptr_t stack_room = 12 * 1024;
// One past the last offset a 16-bit segment can address.
constexpr std::uintptr_t segment_end = 0x10000;

// Strings of the form NAME=value, each ended by a NUL, with an empty string after the last.
// dos_set_environment points this at the real block.
const char* environment_block = "";
// What errno stands for: __errno_location hands out its address.
int error_number = 0;

// A heap chunk: its size, header included; a free one is on the free list,
// which is kept in address order so that neighbours merge.
struct Chunk {
    std::size_t size;
    Chunk* next;
};
// A chunk in use keeps only its size. Its next field lies in the caller's bytes and means
// something only while the chunk is free.
constexpr std::size_t header_size = sizeof(std::size_t);
// The smallest chunk ever handed out or split off, so that a freed one can always hold its list
// link.
constexpr std::size_t least_chunk = sizeof(Chunk) + 8;
Chunk* free_chunks = nullptr;

// Writes bytes as they are, in pieces of at most 16 KiB, going on after a short write. A size of 0
// makes no DOS call, which matters because a DOS write of no bytes cuts a file off at its
// position. Once failed is set, later calls with the same flag write nothing.
void write_handle(int handle, const char* text, std::size_t size, bool& failed)
{
    while (size > 0 && !failed) {
        DosRegisters r(0x4000);
        r.bx = static_cast<std::uint32_t>(handle);
        r.cx = static_cast<std::uint32_t>(size > 0x4000 ? 0x4000 : size);
        r.dx = reinterpret_cast<std::uintptr_t>(text);
        // DOS reports a full disk as success with 0 bytes written, so that counts as failure too,
        // as ENOSPC.
        if (!dos_call(r) || r.ax == 0) {
            error_number = r.carry && r.ax == dos_access_denied ? EACCES : ENOSPC;
            failed = true;
            return;
        }
        text += r.ax & 0xFFFF;
        size -= r.ax & 0xFFFF;
    }
}

// Days from 1970-01-01 to a date. Years are counted from March, so that the leap day comes last,
// and in eras of 400 years, which have 146097 days each. For 1970-01-01, y becomes 1969, era 4,
// yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    // Division rounds towards zero, so a negative year is moved down first to land in the era
    // below.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::tm broken_down;

}  // namespace

// Standard output and error: a FILE each, the C library's own structure
// with its handle and its error flag alone in use.
namespace {

FILE standard_stream(int handle)
{
    FILE stream{};
    stream._fileno = handle;
    return stream;
}

FILE standard_output = standard_stream(1);
FILE standard_error = standard_stream(2);

// The first byte of _flags serves as the error flag. It starts false, as the stream is zeroed, and
// nothing here clears it again.
bool& failed_flag(FILE* stream)
{
    return reinterpret_cast<bool&>(stream->_flags);
}

}  // namespace

extern "C" {

FILE* stdout = &standard_output;
FILE* stderr = &standard_error;

void* memcpy(void* to, const void* from, std::size_t size) noexcept
{
    void* d = to;
    // Copies through ES:DI, so ES must equal DS. d is a separate variable because the instruction
    // moves it, while the caller gets the original pointer back.
    asm volatile("cld\n\trep movsb" : "+D"(d), "+S"(from), "+c"(size) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t size) noexcept
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    // Copying upwards is right unless to starts inside the source. With 10 bytes from 100 to 105,
    // it would overwrite 105 to 109 before reading them. A size of 0 takes this branch too, so
    // size - 1 below cannot wrap.
    if (d <= s || d >= s + size) {
        return memcpy(to, from, size);
    }
    d += size - 1;
    s += size - 1;
    // The direction flag is cleared again at once, as compiled code relies on it being clear.
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(size) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t size) noexcept
{
    void* d = to;
    asm volatile("cld\n\trep stosb" : "+D"(d), "+c"(size) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t size) noexcept
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    // Bytes are compared as unsigned, so 0x80 ranks above 0x7F.
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

// Defined here, where no C++ header gives its overloads, in C's form.
void* memchr(const void* bytes, int c, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        // Only the low byte of c counts, so -1 finds 0xFF.
        if (p[i] == static_cast<unsigned char>(c)) {
            return const_cast<unsigned char*>(p + i);
        }
    }
    return nullptr;
}

std::size_t strlen(const char* text) noexcept
{
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

std::size_t strnlen(const char* text, std::size_t most) noexcept
{
    std::size_t n = 0;
    // The limit is tested first, so text without a NUL is not read past most bytes.
    while (n < most && text[n] != '\0') {
        ++n;
    }
    return n;
}

char* strcpy(char* to, const char* from) noexcept
{
    return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

int strncmp(const char* a, const char* b, std::size_t most) noexcept
{
    for (std::size_t i = 0; i < most; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Equal bytes that are both NUL end the comparison with 0, before anything after the
        // strings is read.
        if (x != y || x == '\0') {
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    return 0;
}

int strcmp(const char* a, const char* b) noexcept
{
    // The largest size_t stands for no limit, so the NUL or a difference ends the comparison.
    return strncmp(a, b, static_cast<std::size_t>(-1));
}

int toupper(int c) noexcept
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Reads decimal whatever base is passed, after skipping spaces and tabs.
long strtol(const char* text, char** end, int /*base*/) noexcept
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    const char* digits = p;
    unsigned long value = 0;
    bool over = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned long next = value * 10 + static_cast<unsigned long>(*p - '0');
        // The first test catches a product that wrapped, the second one beyond a 32-bit long,
        // whose negative side reaches one further. The flag stays set while the remaining digits
        // are consumed, so end still lands after the whole number.
        over = over || next / 10 != value || next > 0x7FFFFFFFUL + (negative ? 1 : 0);
        value = next;
    }
    // Without digits, end goes back to the start of text, before any blanks or sign, which is how
    // a caller tells "no number" from 0.
    if (end != nullptr) {
        *end = const_cast<char*>(p == digits ? text : p);
    }
    if (over) {
        error_number = ERANGE;
        return negative ? (-0x7FFFFFFFL - 1) : 0x7FFFFFFFL;
    }
    return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

int* __errno_location() noexcept
{
    return &error_number;
}

char* strerror(int number) noexcept
{
    switch (number) {
    case ENOENT:
        return const_cast<char*>("No such file or directory");
    case EACCES:
        return const_cast<char*>("Permission denied");
    case ENOSPC:
        return const_cast<char*>("No space left on device");
    case ERANGE:
        return const_cast<char*>("Numerical result out of range");
    default:
        return const_cast<char*>("Input/output error");
    }
}

char* getenv(const char* name) noexcept
{
    const std::size_t length = strlen(name);
    for (const char* entry = environment_block; *entry != '\0'; entry += strlen(entry) + 1) {
        // The '=' must follow directly, so asking for PATH does not stop at PATHEXT=. Case
        // matters. The result points into the block itself and is no copy.
        if (strncmp(entry, name, length) == 0 && entry[length] == '=') {
            return const_cast<char*>(entry + length + 1);
        }
    }
    return nullptr;
}

std::time_t time(std::time_t* out) noexcept
{
    // Function 2Ah gives the year in CX, the month in DH and the day in DL; 2Ch gives the hour in
    // CH, minutes in CL and seconds in DH.
    DosRegisters date(0x2A00);
    (void)dos_call(date);
    DosRegisters clock(0x2C00);
    (void)dos_call(clock);
    // Read again should midnight have come between the two.
    DosRegisters again(0x2A00);
    (void)dos_call(again);
    // If the date was read just before midnight and the clock just after, the pair would be almost
    // a day behind. A changed date means the clock must be read afresh.
    if ((again.dx & 0xFFFF) != (date.dx & 0xFFFF)) {
        date = again;
        // The block now holds the first call's results, so the function number has to be put back.
        clock.ax = 0x2C00;
        (void)dos_call(clock);
    }
    // The masks matter: DOS sets 16-bit registers, and only the low half of each field is its
    // answer.
    const std::int64_t days = days_from_civil(date.cx & 0xFFFF, (date.dx >> 8) & 0xFF, date.dx & 0xFF);
    const std::int64_t seconds =
        days * 86400 + ((clock.cx >> 8) & 0xFF) * 3600 + (clock.cx & 0xFF) * 60 + ((clock.dx >> 8) & 0xFF);
    if (out != nullptr) {
        *out = static_cast<std::time_t>(seconds);
    }
    return static_cast<std::time_t>(seconds);
}

// The inverse of days_from_civil, plus the time of day. The result is one shared structure that
// the next call overwrites; fields not set below, such as the weekday, stay 0.
std::tm* gmtime(const std::time_t* when) noexcept
{
    const std::int64_t seconds = *when;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Before 1970 the remainder is negative: -1 second becomes day -1 with 86399 seconds, which is
    // 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil from days (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365, or the last days of an era would count as an
    // extra year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so 10 and 11 are January and February of the next calendar
    // year, which is why the year gains 1 when m <= 2. Day 0 gives doy 306, mp 10, d 1 and m 1: 1
    // January 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    broken_down = std::tm{};
    broken_down.tm_year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0) - 1900);
    broken_down.tm_mon = static_cast<int>(m) - 1;
    broken_down.tm_mday = static_cast<int>(d);
    broken_down.tm_hour = static_cast<int>(rest / 3600);
    broken_down.tm_min = static_cast<int>(rest / 60 % 60);
    broken_down.tm_sec = static_cast<int>(rest % 60);
    return &broken_down;
}

std::tm* localtime(const std::time_t* when) noexcept
{
    // Shares gmtime's structure, so a call to either overwrites the other's result.
    return gmtime(when);
}

// The conversions the tools use: %Y %m %d %H %M %S, and %z, which is +0000.
std::size_t strftime(char* out, std::size_t room, const char* format, const std::tm* when) noexcept
{
    std::size_t used = 0;
    // Counts every character but stores only those that leave room for the NUL, so an overflow
    // shows afterwards in used. "%Y%m%d" makes 8 characters: with room 8 the result is 0, with
    // room 9 it is 8.
    auto put = [&](const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (used + 1 < room) {
                out[used] = text[i];
            }
            ++used;
        }
    };
    auto put_number = [&](int value, int width) {
        char digits[8];
        // Filled from the right, which gives leading zeros: 7 in width 2 becomes "07". width must
        // not exceed the 8 places of digits.
        for (int i = width - 1; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        put(digits, static_cast<std::size_t>(width));
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            put(p, 1);
            continue;
        }
        switch (*++p) {
        case 'Y':
            put_number(when->tm_year + 1900, 4);
            break;
        case 'm':
            put_number(when->tm_mon + 1, 2);
            break;
        case 'd':
            put_number(when->tm_mday, 2);
            break;
        case 'H':
            put_number(when->tm_hour, 2);
            break;
        case 'M':
            put_number(when->tm_min, 2);
            break;
        case 'S':
            put_number(when->tm_sec, 2);
            break;
        case 'z':
            put("+0000", 5);
            break;
        // An unknown conversion is copied as it stands, with its '%'.
        default:
            put(p - 1, 2);
            break;
        }
    }
    if (used >= room) {
        return 0;
    }
    out[used] = '\0';
    return used;
}

std::size_t fwrite(const void* bytes, std::size_t size, std::size_t count, FILE* stream)
{
    const auto* text = static_cast<const char*>(bytes);
    const std::size_t total = size * count;
    std::size_t start = 0;
    // Runs one step past the last byte so that the text after the final LF is written too: "a\nb"
    // goes out as "a", CR LF, "b". Nothing is buffered, so each piece reaches DOS at once.
    for (std::size_t i = 0; i <= total && !failed_flag(stream); ++i) {
        if (i == total || text[i] == '\n') {
            write_handle(stream->_fileno, text + start, i - start, failed_flag(stream));
            if (i < total) {
                write_handle(stream->_fileno, "\r\n", 2, failed_flag(stream));
            }
            start = i + 1;
        }
    }
    // All or nothing: a failure gives 0 even when some bytes went out. As the flag stays set,
    // every later write to the stream gives 0 as well.
    return failed_flag(stream) || size == 0 ? 0 : count;
}

// What the compiler makes of a one-byte fwrite.
int fputc(int c, FILE* stream)
{
    // Through unsigned char, so that writing 0xFF returns 255 and is not mistaken for EOF.
    const auto byte = static_cast<unsigned char>(c);
    return fwrite(&byte, 1, 1, stream) == 1 ? byte : EOF;
}

int fflush(FILE* stream)
{
    // With no buffer there is nothing to send; this only reports an earlier failure.
    return stream != nullptr && failed_flag(stream) ? EOF : 0;
}

int ferror(FILE* stream) noexcept
{
    return failed_flag(stream) ? 1 : 0;
}

// The conversions the tools use: %s, %.*s, %c and %%.
int fprintf(FILE* stream, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    // start marks the first character not yet written. Literal text goes out in one piece when a
    // '%' or the end is reached.
    const char* start = format;
    const char* p = format;
    for (; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        (void)fwrite(start, 1, static_cast<std::size_t>(p - start), stream);
        ++p;
        if (*p == 's') {
            const char* text = va_arg(values, const char*);
            (void)fwrite(text, 1, strlen(text), stream);
        } else if (*p == '.' && p[1] == '*' && p[2] == 's') {
            // Exactly this many bytes are written, with no stop at a NUL, so text must hold them
            // all.
            const int size = va_arg(values, int);
            const char* text = va_arg(values, const char*);
            (void)fwrite(text, 1, static_cast<std::size_t>(size), stream);
            p += 2;
        } else if (*p == 'c') {
            const char c = static_cast<char>(va_arg(values, int));
            (void)fwrite(&c, 1, 1, stream);
        } else {
            (void)fwrite(p, 1, 1, stream);
        }
        start = p + 1;
    }
    (void)fwrite(start, 1, static_cast<std::size_t>(p - start), stream);
    va_end(values);
    // Success gives 0 and not the number of characters written.
    return failed_flag(stream) ? -1 : 0;
}

int __cxa_guard_acquire(std::uint64_t* guard)
{
    // The guard's first byte tells whether a function's static has been initialised. Returning 1
    // makes the caller run the initialiser and then call __cxa_guard_release. The program has one
    // thread, so there is no waiting.
    return *reinterpret_cast<unsigned char*>(guard) == 0 ? 1 : 0;
}

void __cxa_guard_release(std::uint64_t* guard)
{
    *reinterpret_cast<unsigned char*>(guard) = 1;
}

int __cxa_atexit(void (*)(void*), void*, void*)
{
    return 0;  // the program's statics need no ending
}

// Compiled code passes its address when it registers a destructor; __cxa_atexit ignores it.
void* __dso_handle = nullptr;

// 64-bit shifts and division, as a 32-bit compiler calls them.
using u64 = unsigned long long;
using u32 = unsigned int;

// Works on 32-bit halves, because a 64-bit shift by a variable count could compile into a call to
// this very function.
u64 __ashldi3(u64 a, int b)
{
    const auto low = static_cast<u32>(a);
    const auto high = static_cast<u32>(a >> 32);
    // Must come first: with b at 0, the shift by 32 - b below would be a shift by 32, which is
    // undefined for a 32-bit value.
    if (b == 0) {
        return a;
    }
    if (b >= 32) {
        return static_cast<u64>(low << (b - 32)) << 32;
    }
    // The bits that leave the top of low enter the bottom of high: for low 0xF0000001 and b 4,
    // high gains 0xF and low becomes 0x10.
    return (static_cast<u64>((high << b) | (low >> (32 - b))) << 32) | (low << b);
}

u64 __lshrdi3(u64 a, int b)
{
    const auto low = static_cast<u32>(a);
    const auto high = static_cast<u32>(a >> 32);
    if (b == 0) {
        return a;
    }
    if (b >= 32) {
        return high >> (b - 32);
    }
    return (static_cast<u64>(high >> b) << 32) | ((low >> b) | (high << (32 - b)));
}

long long __ashrdi3(long long a, int b)
{
    const u64 shifted = __lshrdi3(static_cast<u64>(a), b);
    if (a >= 0 || b == 0) {
        return static_cast<long long>(shifted);
    }
    // The logical shift left zeros at the top; for a negative number those b bits must be ones. -8
    // shifted by 1 gives 0x7FFFFFFFFFFFFFFC, and setting the top bit makes it -4.
    return static_cast<long long>(shifted | ~__lshrdi3(~u64{0}, b));
}

// Long division in binary, one bit of n at a time from the top. For 13 / 5, r goes 1, 3, then 6,
// which is cut to 1 and sets bit 1 of q, then 3: quotient 2, remainder 3.
u64 __udivmoddi4(u64 n, u64 d, u64* remainder)
{
    u64 q = 0;
    u64 r = 0;
    for (int i = 63; i >= 0; --i) {
        // r cannot lose its top bit here: before each step it is at most the bits of n taken so
        // far, fewer than 64 of them.
        r = __ashldi3(r, 1) | (__lshrdi3(n, i) & 1);
        if (r >= d) {
            r -= d;
            q |= __ashldi3(1, i);
        }
    }
    if (remainder != nullptr) {
        *remainder = r;
    }
    return q;
}

u64 __udivdi3(u64 n, u64 d)
{
    return __udivmoddi4(n, d, nullptr);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 r = 0;
    (void)__udivmoddi4(n, d, &r);
    return r;
}

long long __divdi3(long long n, long long d)
{
    // Divides magnitudes and then sets the sign, which rounds towards zero as C++ requires: -7 / 2
    // is -3. The magnitudes are negated as unsigned values, so the least number has one too.
    const bool negative = (n < 0) != (d < 0);
    const u64 q = __udivdi3(n < 0 ? -static_cast<u64>(n) : static_cast<u64>(n),
                            d < 0 ? -static_cast<u64>(d) : static_cast<u64>(d));
    return negative ? -static_cast<long long>(q) : static_cast<long long>(q);
}

long long __moddi3(long long n, long long d)
{
    const u64 r = __umoddi3(n < 0 ? -static_cast<u64>(n) : static_cast<u64>(n),
                            d < 0 ? -static_cast<u64>(d) : static_cast<u64>(d));
    // The remainder takes the dividend's sign: -7 % 2 is -1, and 7 % -2 is 1.
    return n < 0 ? -static_cast<long long>(r) : static_cast<long long>(r);
}

}  // extern "C"

// Must run before the first allocation, as until then the free list is empty. The whole room
// becomes one free chunk: from begin 0x5003 it starts at 0x5008 and ends at 0xD000.
void dos_start_heap(char* begin)
{
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + 7) & ~std::uintptr_t{7};
    const std::uintptr_t end = segment_end - stack_room;
    free_chunks = reinterpret_cast<Chunk*>(first);
    // If the program's data already reaches the stack's room, the chunk has size 0 and no request
    // can be met.
    free_chunks->size = end > first ? end - first : 0;
    free_chunks->next = nullptr;
}

void dos_set_environment(const char* block)
{
    // Only the pointer is kept, so the block must stay in place for as long as getenv's results
    // are used.
    environment_block = block;
}

[[noreturn]] void dos_exit(int status)
{
    // DOS takes an exit status of one byte. The program ends here, without running destructors.
    DosRegisters r(0x4C00 | (static_cast<std::uint32_t>(status) & 0xFF));
    (void)dos_call(r);
    __builtin_unreachable();
}

namespace {

void* allocate(std::size_t size)
{
    // Room for the header, rounded up to a multiple of 8: with its 4 bytes, 20 becomes 24, while 5
    // becomes the least chunk, 16.
    const std::size_t need =
        size + header_size < least_chunk ? least_chunk : (size + header_size + 7) & ~std::size_t{7};
    // Takes the first chunk that is large enough. Holding the address of the link makes removing
    // the head the same as removing any other chunk.
    for (Chunk** link = &free_chunks; *link != nullptr; link = &(*link)->next) {
        Chunk* chunk = *link;
        if (chunk->size < need) {
            continue;
        }
        // The front is handed out and the rest takes its place in the list, which keeps the
        // address order. A rest too small to be a chunk stays with the block, whose size still
        // counts it, so release gives it all back.
        if (chunk->size - need >= least_chunk) {
            auto* rest = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(chunk) + need);
            rest->size = chunk->size - need;
            rest->next = chunk->next;
            chunk->size = need;
            *link = rest;
        } else {
            *link = chunk->next;
        }
        return reinterpret_cast<char*>(chunk) + header_size;
    }
    return nullptr;
}

void release(void* bytes)
{
    if (bytes == nullptr) {
        return;
    }
    // bytes must come from allocate, as the size is read from the header just before it.
    auto* chunk = reinterpret_cast<Chunk*>(static_cast<char*>(bytes) - header_size);
    Chunk** link = &free_chunks;
    while (*link != nullptr && *link < chunk) {
        link = &(*link)->next;
    }
    chunk->next = *link;
    *link = chunk;
    // Merging with the chunk after comes first, so that the merge with the one before takes in
    // both. Freeing a block between two free neighbours leaves a single chunk.
    if (chunk->next != nullptr &&
        reinterpret_cast<char*>(chunk) + chunk->size == reinterpret_cast<char*>(chunk->next)) {
        chunk->size += chunk->next->size;
        chunk->next = chunk->next->next;
    }
    if (link != &free_chunks) {
        // link is the address of the previous chunk's next field, so stepping back by that field's
        // offset gives the chunk itself. At the head of the list there is no such chunk.
        auto* before = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(link) - offsetof(Chunk, next));
        if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(chunk)) {
            before->size += chunk->size;
            before->next = chunk->next;
        }
    }
}

[[noreturn]] void out_of_memory()
{
    // Written straight to standard error's handle without allocating anything. The CR is spelled
    // out because write_handle does not translate LF.
    static const char words[] = "Not enough memory.\r\n";
    bool failed = false;
    write_handle(2, words, sizeof words - 1, failed);
    dos_exit(255);
}

void* allocate_or_end(std::size_t size)
{
    void* bytes = allocate(size);
    if (bytes == nullptr) {
        out_of_memory();
    }
    return bytes;
}

}  // namespace

void* operator new(std::size_t size)
{
    // Does not return null: when the heap is exhausted, the program ends with a message and status
    // 255.
    return allocate_or_end(size);
}

void* operator new[](std::size_t size)
{
    return allocate_or_end(size);
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    // The one form of new that returns null when memory runs out, for callers that can do with
    // less.
    return allocate(size);
}

void operator delete(void* bytes) noexcept
{
    release(bytes);
}

void operator delete[](void* bytes) noexcept
{
    release(bytes);
}

void operator delete(void* bytes, std::size_t /*size*/) noexcept
{
    // The size passed is not needed, as the chunk's header holds it.
    release(bytes);
}

void operator delete[](void* bytes, std::size_t /*size*/) noexcept
{
    release(bytes);
}

namespace std {

const nothrow_t nothrow{};

// The library's checks end the program, as an exception nobody catches would.
[[noreturn]] void __throw_bad_alloc()
{
    out_of_memory();
}
[[noreturn]] void __throw_bad_array_new_length()
{
    out_of_memory();
}
[[noreturn]] void __throw_length_error(const char* /*what*/)
{
    // A length beyond what a container can hold is treated as running out of memory, message
    // included.
    out_of_memory();
}
[[noreturn]] void __throw_logic_error(const char* /*what*/)
{
    // Ends with status 255 and no message, as do the range and argument checks below.
    dos_exit(255);
}
[[noreturn]] void __throw_out_of_range(const char* /*what*/)
{
    dos_exit(255);
}
[[noreturn]] void __throw_out_of_range_fmt(const char* /*what*/, ...)
{
    dos_exit(255);
}
[[noreturn]] void __throw_invalid_argument(const char* /*what*/)
{
    dos_exit(255);
}

}  // namespace std
