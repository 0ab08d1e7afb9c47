// Shared set-up of the sample game tests that run the server side of the engine in this process:
// the built game's pack in a fresh game directory of its own, and one of its levels spawned.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "client/client.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/models_env.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "support/test_env.h"

namespace sample_server {

// Spawns `map` from the built pack, copied into the game directory `dir_name`, with the
// server's frame time at 0.05 s; `deathmatch` (when given) is set first. Fails the test when
// the pack is missing or the level does not spawn.
inline void SpawnLevel(const char* dir_name, const char* map, const char* deathmatch = nullptr) {
    namespace fs = std::filesystem;
    models_test::Fresh(0);
    memset(&client_state, 0, sizeof client_state);
    test_env::ResetPrograms();
    Host_InitVariables();
    SV_Startup();
    Env_Init();
    if (deathmatch) Cvar_Set("deathmatch", deathmatch);

    // The built pack as the only game directory.
    fs::path pak = fs::path(TEST_BUILD_DIR) / ".." / "game" / "zu1" / "pak0.pak";
    ASSERT_TRUE(fs::exists(pak)) << "build the sample_game target first";
    fs::path dir = test_env::GameDir(dir_name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(pak, dir / "pak0.pak");
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
    // The pack's directory sits on the hunk: a level change must keep it.
    host_level_mark = Hunk_CurrentLowMark();
    try {
        SpawnServer(map);
    } catch (const HostAbort&) {
        FAIL() << test_env::LinesFrom(0);
    }
    ASSERT_TRUE(sv.active) << test_env::LinesFrom(0);
    host_tick_seconds = 0.05;
}

inline void EndLevel() {
    PR_ResetStacks();
    host_level_mark = 0;
    memset(&sv, 0, sizeof sv);
}

// A new edict standing in for the player at a point: the player's class and box, solid and
// walking, not yet linked.
inline edict* PlayerStandIn(float x, float y, float z) {
    edict* e = ED_Alloc();
    E_INT(e, FLD_classname) = PR_SetEngineString("player");
    float* org = E_VECTOR(e, FLD_position);
    org[0] = x, org[1] = y, org[2] = z;
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    for (int k = 0; k < 3; k++) {
        E_VECTOR(e, FLD_box_min)[k] = mins[k];
        E_VECTOR(e, FLD_box_max)[k] = maxs[k];
        E_VECTOR(e, FLD_box_size)[k] = maxs[k] - mins[k];
    }
    E_FLOAT(e, FLD_solid_kind) = 3;
    E_FLOAT(e, FLD_move_kind) = MOVETYPE_WALK;
    return e;
}

}  // namespace sample_server
