// The world's hulls keep, per cell of a grid, their tree cut down to the cell; walks inside a
// cell run on the cut tree. Every point test and segment trace must come out bit for bit as the
// walk of the whole tree: short and zero-length moves inside cells, moves across cells, points
// on and beside the planes (axial and slanted), and values that are not numbers.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "models/hull_grid.h"
#include "server/hull.h"
#include "world_env.h"

namespace {

// The box room with a ramp (a slanted top) and a pillar turned 45 degrees.
std::string RoomWithSlants() {
    std::string d = WorldRoom();
    const std::string slants = R"(brush {
plane 0 0 -1 0 ramp1
plane -1 0 0 200 ramp1
plane 1 0 0 -100 ramp1
plane 0 -1 0 0 ramp1
plane 0 1 0 200 ramp1
plane 0 -0.4 1 0 ramp1
}
brush {
plane 1 1 0 200 pillar1
plane -1 -1 0 -100 pillar1
plane 1 -1 0 200 pillar1
plane -1 1 0 -100 pillar1
plane 0 0 -1 0 pillar1
plane 0 0 1 128 pillar1
}
)";
    // Into the world entity, before its closing brace.
    const size_t worldspawn_end = d.find("\n}\n");
    d.insert(worldspawn_end + 1, slants);
    return d;
}

std::string Describe(const TraceResult& t) {
    char text[256];
    snprintf(text, sizeof text, " [all %d start %d open %d water %d f %.9g end %.9g %.9g %.9g n %g %g %g d %g]", t.allsolid,
             t.startsolid, t.inopen, t.inwater, t.fraction, t.endpos[0], t.endpos[1], t.endpos[2], t.plane_normal[0],
             t.plane_normal[1], t.plane_normal[2], t.plane_dist);
    return text;
}

class HullGridTest : public WorldEnv {};

TEST_F(HullGridTest, CutTreesGiveWhatTheWholeTreeGives) {
    ASSERT_TRUE(LoadMap(RoomWithSlants()));
    std::mt19937 pick(4242);  // fixed: the same walks every run
    std::uniform_real_distribution<float> coord(-300, 300), height(-40, 300), step(-48, 48), unit(0, 1);
    // Places on and just beside the room's planes, where the cells' sides are decided.
    const float planes[] = {-272, -256, -192, -100, -64, 0, 64, 128, 150, 200, 216, 256, 272};
    const float beside[] = {0, 0.03125f, -0.03125f, 1e-3f, -1e-3f, 24, 32, -24};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int h = 0; h < kModMaxHulls; h++) {
        const Hull* gridded = &world_->hulls[h];
        ASSERT_NE(gridded->grid, nullptr) << "hull " << h;
        Hull whole = *gridded;
        whole.grid = nullptr;
        int hits = 0, solid_starts = 0;
        for (int n = 0; n < 20000; n++) {
            float p1[3], p2[3];
            for (int a = 0; a < 3; a++) {
                p1[a] = a == 2 ? height(pick) : coord(pick);
                if (pick() % 3 == 0) p1[a] = planes[pick() % std::size(planes)] + beside[pick() % std::size(beside)];
            }
            const int kind = n % 16;
            for (int a = 0; a < 3; a++) {
                if (kind == 0) p2[a] = p1[a];                               // the stuck test's zero length
                else if (kind == 1) p2[a] = a == 2 ? height(pick) : coord(pick);  // across the room
                else if (kind == 2 && a == 2) p2[a] = p1[a];                // level, as walkers move
                else p2[a] = p1[a] + step(pick) * (unit(pick) < 0.5f ? 0.25f : 1.0f);
            }
            if (n % 997 == 0) p1[n % 3] = nan;
            if (n % 1009 == 0) p2[(n + 1) % 3] = n % 2 ? inf : -inf;
            ASSERT_EQ(SV_HullPointContents(gridded, gridded->firstclipnode, p1),
                      SV_HullPointContents(&whole, whole.firstclipnode, p1))
                << "hull " << h << " case " << n;
            TraceResult a, b;
            SV_BeginTrace(&a, p2);
            SV_BeginTrace(&b, p2);
            ASSERT_EQ(SV_RecursiveHullCheck(gridded, gridded->firstclipnode, 0, 1, p1, p2, &a),
                      SV_RecursiveHullCheck(&whole, whole.firstclipnode, 0, 1, p1, p2, &b))
                << "hull " << h << " case " << n;
            ASSERT_EQ(memcmp(&a, &b, sizeof a), 0)
                << "hull " << h << " case " << n << ": from " << p1[0] << " " << p1[1] << " " << p1[2] << " to "
                << p2[0] << " " << p2[1] << " " << p2[2] << Describe(a) << " vs whole " << Describe(b);
            hits += a.fraction < 1;
            solid_starts += a.startsolid;
        }
        EXPECT_GT(hits, 0) << "hull " << h;
        EXPECT_GT(solid_starts, 0) << "hull " << h;
        // The walks did run on cut trees, sharing the nodes cells have in common.
        EXPECT_GT(gridded->grid->pool_used, 0) << "hull " << h;
        EXPECT_LT(gridded->grid->pool_used, gridded->grid->pool_size) << "hull " << h;
    }
}

}  // namespace
