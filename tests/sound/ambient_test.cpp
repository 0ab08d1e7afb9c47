// Ambient sounds: the listener's leaf in the client's map sets the level of the water and wind
// loops, which fade toward it at "ambient_fade" per second and keep looping.
#include "mapc/mapc.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"
#include "sound_env.h"

using namespace sound_test;

namespace {

TEST_F(SoundTest, AmbientLevelsFollowTheLeaf) {
    FreshSound();
    WriteSound("ambience/water1.wav", kit::wave(kit::sine_tone(441, 0.2, 11025), {.loop_start = 0}));
    WriteSound("ambience/wind2.wav", kit::wave(kit::sine_tone(300, 0.2, 11025), {.loop_start = 0}));
    RestartSound();

    test_env::StartModelCache();
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    kit::write_file(GameDir() / "maps" / "room.bsp", r.bsp);
    Model* world = Mod_FindAndLoad("maps/room.bsp", 0);
    ASSERT_NE(world, nullptr);
    client_state.num_models = 2;
    client_state.model_precache[1] = world;

    const float inside[3] = {0, -128, 48};
    BrushLeaf* leaf = Mod_PointInLeaf(inside, world);
    ASSERT_NE(leaf, nullptr);
    leaf->ambient_sound_level[0] = 200;  // water: 0.3 x 200 = 60
    leaf->ambient_sound_level[1] = 20;   // wind: 0.3 x 20 = 6, below 8: silent

    host_tick_seconds = 0.1;  // fades by 100 x 0.1 = 10 a frame
    const int expect[] = {10, 20, 30, 40, 50, 60, 60, 60};
    for (int f = 0; f < 8; f++) {
        S_Frame(inside, kForward, kRight, kUp);
        EXPECT_EQ(channels[0].master_vol, expect[f]) << "frame " << f;
        EXPECT_EQ(channels[0].leftvol, expect[f]);
        EXPECT_EQ(channels[1].master_vol, 0);
    }
    // Many times the loop's length later the water still plays.
    for (int f = 0; f < 20; f++) S_Frame(inside, kForward, kRight, kUp);
    EXPECT_NE(channels[0].sfx, nullptr);
    size_t end = Sink().size() / 4;
    EXPECT_GT(SinkRms(end - 1100, end, 0), 1000);

    // Falling back down toward a quieter leaf.
    leaf->ambient_sound_level[0] = 100;  // 30
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].master_vol, 50);

    Cvar_Set("ambient_level", "0");
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].sfx, nullptr);
    host_tick_seconds = 0;
}

}  // namespace
