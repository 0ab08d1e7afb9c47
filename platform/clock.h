// Platform clock: a 64-bit monotonic counter and its frequency.
#pragma once

#include <cstdint>

// Counts per second of Plat_ReadCounter; 0 when no clock is available.
uint64_t Plat_CounterFrequency();
uint64_t Plat_ReadCounter();
// Sleeps the calling thread for the given milliseconds.
void Plat_Sleep(int milliseconds);
