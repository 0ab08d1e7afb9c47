// Shared set-up of the particle tests: the renderer started on the recording GL table (which
// starts both particle systems), the server's variables, a seeded generator, a fixed client
// clock, and a tiny compiled room with a floor, a pool of water and a sky ceiling.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/keys.h"
#include "core/random.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "render3d/render3d_env.h"
#include "support/test_env.h"

namespace particles_test {

// Floor at z 0, solid walls, sky from z 256, water filling x 0..256, z 0..64.
inline const char* const kRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor
box -272 -272 256  272 272 272  sky1
box -272 -272 0   -256 272 256  wall
box  256 -272 0    272 272 256  wall
box -256 -272 0    256 -256 256 wall
box -256  256 0    256 272 256  wall
box 0 -256 0  256 256 64 {
    all *water
    contents water
}
}
{
"classname" "info_player_start"
"origin" "-128 0 24"
}
)";

constexpr double kT0 = 9.9, kT = 10.0;  // one frame of E = 0.1
constexpr float kE = 0.1f;

// Starts the renderer (and with it both particle systems) with these command-line words.
inline void StartWith(std::vector<const char*> args = {""}) {
    render3d_test::Fresh(true);
    SV_Startup();
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    R_ParticlePoolForget();
    R_Particles2Forget();
    R_Particles2Init();
    R_ParticlePoolInit();
    Random_Seed(1234);
    key_dest = key_game;
    client_state.previous_time = kT0;
    client_state.client_time = kT;
}

inline Model* LoadRoom() { return render3d_test::LoadWorld(kRoom); }

// The next frame: the clock moves on by dt.
inline void Advance(double dt) {
    client_state.previous_time = client_state.client_time;
    client_state.client_time += dt;
}

inline int ActiveCount() {
    int n = 0;
    for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) n++;
    return n;
}

inline bool IsActive(const HazeParticle* q) {
    for (HazeParticle* p = R_ActiveParticles(); p; p = p->next)
        if (p == q) return true;
    return false;
}

}  // namespace particles_test
