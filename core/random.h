// The one source of random numbers for game and engine code, so tests can make runs repeatable.
// Results are 0..32767 like the classic C library generator; callers scale them. Needs nothing.
#pragma once

#include <cstdint>

constexpr int kRandomMax = 32767;

void Random_Seed(uint32_t seed);
int Random_Int();  // 0..32767
// The generator's state: Random_Seed(Random_State()) later repeats the sequence from here.
uint32_t Random_State();
