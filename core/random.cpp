// Seedable random numbers: the linear congruential generator of the classic C library example,
// so a seeded run gives the same sequence on every platform.
#include "core/random.h"

namespace {
uint32_t random_state = 1;
}

void Random_Seed(uint32_t seed) { random_state = seed; }

int Random_Int() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7FFF);
}

uint32_t Random_State() { return random_state; }
