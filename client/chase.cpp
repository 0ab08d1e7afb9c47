// Chase camera. Minimal version: with no world to trace against every line is
// unobstructed.
#include "client/chase.h"

void Chase_Startup() {}

float Chase_TraceSegment(const float start[3], const float end[3], float out_end[3], float out_normal[3]) {
    (void)start;
    for (int i = 0; i < 3; i++) {
        if (out_end) out_end[i] = end[i];
        if (out_normal) out_normal[i] = 0.0f;
    }
    return 1.0f;
}
