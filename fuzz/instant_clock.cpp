// The console fuzz target's clock, linked in place of the dialogue's own: a
// pause passes at once and moves the clock on by its length, so that the
// pacing decides as it would and no input waits for it.
#include "console/dialogue_clock.h"

namespace {

long long clock_ms = 0;

}  // namespace

long long dialogue_clock_ms()
{
    return clock_ms;
}

void dialogue_pause(int ms)
{
    clock_ms += ms;
}
