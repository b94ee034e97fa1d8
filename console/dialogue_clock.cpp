/*
 * Measures and waits on the steady clock, so changes to the system time cannot disturb either.
 */
#include "console/dialogue_clock.h"

#include <chrono>
#include <thread>

long long dialogue_clock_ms()
{
    // The epoch is arbitrary: only differences count.
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
}

void dialogue_pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
