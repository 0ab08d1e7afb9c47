// The heightmap terrain on a server without a client world (as on a dedicated server): the
// height file attaches to the server's world, and a falling monster and a tossed crate come to
// rest on its surface, where the grid lies, and fall to the map's floor where it does not.
#include "client/client.h"
#include "core/cvar.h"
#include "host/sys.h"
#include "kit/kit.h"
#include "physics_env.h"
#include "render/terrain.h"

namespace {

TEST_F(PhysicsEnv, TerrainCarriesWhatFallsOnIt) {
    struct Case {
        const char* what;
        int movetype;
        float x;
        float rest_z;
    };
    // 514 cells of 1 unit from x -512: the grid ends at x 2; the surface is 40 units up.
    const Case cases[] = {
        {"a monster on the terrain", MOVETYPE_STEP, -200, 40 + 24},
        {"a crate on the terrain", MOVETYPE_TOSS, -100, 40 + 24},
        {"a monster beyond the grid", MOVETYPE_STEP, 200, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeLevel();
        sys_dedicated = 1;
        client_state.world_model = nullptr;
        models_test::WriteFile("maps/hills.raw", kit::terrain_raw([](int, int) { return 40; }));
        for (auto [name, value] : {std::pair{"env_engine", "1"}, {"env_x", "-512"}, {"env_y", "-512"},
                                   {"env_z", "0"}, {"env_sx", "1"}, {"env_sy", "2"}, {"env_sz", "1"}})
            Cvar_Set(name, value);
        Env_ResetForTests();
        Env_LoadFile("maps/hills.raw");
        ASSERT_EQ(sv.worldmodel->terrain, &env_terrain);
        float org[3] = {c.x, 200, 150}, mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        edict* e = NewEdict(org, mins, maxs, SOLID_SLIDEBOX, c.movetype);
        ASSERT_TRUE(Tick(40));
        EXPECT_NEAR(E_VECTOR(e, FLD_position)[2], c.rest_z, 0.5f);
        EXPECT_TRUE(int(E_FLOAT(e, FLD_edict_flags)) & FL_ONGROUND);
        sys_dedicated = 0;
        Cvar_Set("env_engine", "0");
        SetUp();
    }
}

}  // namespace
