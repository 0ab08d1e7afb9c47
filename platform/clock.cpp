// Platform clock over clock_gettime(CLOCK_MONOTONIC), counting nanoseconds.
#include "platform/clock.h"

#include <time.h>

// Reads the monotonic clock as one nanosecond count, at a fixed 1000000000 per second.
uint64_t Plat_CounterFrequency() {
    timespec ts;
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return 1000000000ull;
}

uint64_t Plat_ReadCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void Plat_Sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep writes the unslept time back to ts, so each retry sleeps just the
    // remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}
