// When every edict is in use, the allocator takes over a live one (a marked or a
// flying edict); it must leave the area nodes before it is handed out again.
#include "world_env.h"

namespace {

class EdictReuseTest : public WorldEnv {};

TEST_F(EdictReuseTest, TakenOverLiveEdictsLeaveTheWorldFirst) {
    ASSERT_TRUE(LoadMap(WorldRoom()));
    ASSERT_TRUE(LoadProgram("float unused;"));
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    struct Case { int effect_bits; int move_kind; } cases[] = {{16, 0}, {0, 9}};
    for (const Case& c : cases) {
        MakeServer(1);
        sv.max_edicts = sv.num_edicts + 1;  // room for exactly one more
        const float org[3] = {0, 0, 64};
        edict* live = NewEdict(org, mins, maxs, SOLID_BBOX);
        E_FLOAT(live, FLD_effect_bits) = float(c.effect_bits);
        E_FLOAT(live, FLD_move_kind) = float(c.move_kind);
        ASSERT_NE(live->area_link.prev, nullptr) << "the fixture links new edicts";
        edict* taken = ED_Alloc();
        EXPECT_EQ(taken, live);
        EXPECT_EQ(taken->area_link.prev, nullptr);
        EXPECT_EQ(taken->area_link.next, nullptr);
    }
}

}  // namespace
