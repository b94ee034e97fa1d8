// The dialogue's clock on DOS: the BIOS's tick count (18.2 a second, at
// 0040:006C), made monotonic across midnight, when the BIOS starts it again.
#include "console/dialogue_clock.h"
#include "platform/dos_calls.h"

#include <cstdint>

namespace {

constexpr std::uint32_t ticks_a_day = 0x1800B0;
std::uint32_t last_ticks = 0;
long long days_ticks = 0;

}  // namespace

long long dialogue_clock_ms()
{
    std::uint32_t ticks = 0;
    copy_far(0x40, 0x6C, &ticks, sizeof ticks);
    if (ticks < last_ticks) {
        days_ticks += ticks_a_day;
    }
    last_ticks = ticks;
    return (days_ticks + ticks) * 549254 / 10000;  // 54.9254 ms a tick
}

void dialogue_pause(int ms)
{
    const long long until = dialogue_clock_ms() + ms;
    while (dialogue_clock_ms() < until) {
        dos_idle();
    }
}
