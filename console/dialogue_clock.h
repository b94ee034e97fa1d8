// The clock the dialogue's idle limit and pacing go by. A file of its own,
// so that a program that drives the console faster than time passes (the
// fuzzer) can link a clock of its own in its place.
#pragma once

/// Milliseconds on a clock that never goes back.
[[nodiscard]] long long dialogue_clock_ms();

/// Waits ms milliseconds: the pause the pacing puts between reads.
void dialogue_pause(int ms);
