// The box hull's own check against the general recursive hull check on the same
// hull: segments that start and end around every face (just off, on, just in),
// far away, inside, and at values that are not numbers, for ordinary, flat,
// point and inside-out boxes. Both must fill the trace result bit for bit alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "server/hull.h"

namespace {

struct BoxCase {
    const char* what;
    float mins[3], maxs[3];
};

const BoxCase kBoxes[] = {
    {"ordinary box", {-16, -16, -24}, {16, 16, 32}},
    {"off the origin", {100.5f, -300, 7}, {164.25f, -236, 71}},
    {"flat box", {-8, -8, 0}, {8, 8, 0}},
    {"point", {0, 0, 0}, {0, 0, 0}},
    {"inside out", {16, 16, 16}, {-16, -16, -16}},
};

// Coordinates around a box's extent on one axis.
std::vector<float> AxisValues(float lo, float hi) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    return {lo - 100,  lo - 1,   lo - 0.03125f, lo - 0.01f, lo,        lo + 0.01f, 0.5f * (lo + hi),
            hi - 0.01f, hi,      hi + 0.01f,    hi + 0.03125f, hi + 1, hi + 100,   nan,
            inf,       -inf};
}

TEST(BoxHullCheck, SameResultAsTheGeneralCheck) {
    BoxHull box;
    BoxHull_Build(&box);
    std::mt19937 pick(12345);  // fixed: the same segments every run
    for (const BoxCase& c : kBoxes) {
        const Hull* hull = BoxHull_SetSize(&box, c.mins, c.maxs);
        std::vector<float> values[3];
        for (int a = 0; a < 3; a++) values[a] = AxisValues(c.mins[a], c.maxs[a]);
        int hits = 0, starts_solid = 0, all_solid = 0, open = 0;
        for (int n = 0; n < 20000; n++) {
            float p1[3], p2[3];
            for (int a = 0; a < 3; a++) {
                p1[a] = values[a][pick() % values[a].size()];
                // Often the same value on an axis, so that segments run along faces too.
                p2[a] = pick() % 4 == 0 ? p1[a] : values[a][pick() % values[a].size()];
            }
            if (n % 16 == 0) memcpy(p2, p1, sizeof p2);  // zero length, as the stuck test traces
            TraceResult general, own;
            SV_BeginTrace(&general, p2);
            SV_BeginTrace(&own, p2);
            const int general_rc = SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, p1, p2, &general);
            const int own_rc = BoxHull_Check(&box, p1, p2, &own);
            ASSERT_EQ(own_rc, general_rc) << c.what << " case " << n;
            ASSERT_EQ(memcmp(&own, &general, sizeof own), 0)
                << c.what << " case " << n << ": from " << p1[0] << " " << p1[1] << " " << p1[2] << " to " << p2[0]
                << " " << p2[1] << " " << p2[2];
            hits += general.fraction < 1;
            starts_solid += general.startsolid;
            all_solid += general.allsolid;
            open += general.inopen;
        }
        // The table reaches every kind of outcome (a flat, point or inside-out box has no inside).
        EXPECT_GT(open, 0) << c.what;
        if (c.mins[0] < c.maxs[0] && c.mins[1] < c.maxs[1] && c.mins[2] < c.maxs[2]) {
            EXPECT_GT(hits, 0) << c.what;
            EXPECT_GT(starts_solid, 0) << c.what;
            EXPECT_GT(all_solid, 0) << c.what;
        }
    }
}

}  // namespace
