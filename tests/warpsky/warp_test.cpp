// Liquids and passes: the warp coordinates and the vertex wave against their formulas, the
// effects each liquid name spawns (counted, with seeded random numbers), the paused and console
// cases, the splash cap, the grass frame, and the GL state every pass leaves behind.
#include "warpsky_env.h"

using namespace warpsky_test;

namespace {

// The table index as the formula states it: the integer part, then the low eight bits.
int Index(double phase) { return static_cast<int>(static_cast<int64_t>(phase * 40.74365894697049) & 255); }
// One full turn spans 256 entries with amplitude 8, so entry 64 gives 8 and entry 192 gives -8.
// Callers pass the result of Index, which is already within 0 to 255.
double Sine(int i) { return 8 * std::sin(i * 2 * M_PI / 256); }

TEST(WarpFormula, CoordinatesFollowTheTurbulenceTable) {
    struct Case {
        float s, t;
        double time;
    };
    // The row {64, 32, 1.5} has the phase 32 * 0.125 + 1.5 = 5.5 for s. That gives entry 224 and
    // an offset of about -5.66, so s comes out near 0.875. The negative rows reach the wrap of the
    // table index, and time 3600 takes the phase through many turns.
    const Case cases[] = {{0, 0, 0}, {64, 32, 1.5}, {-100, 7, 0.25}, {1000, -1000, 123.456}, {-3, -5, 0}, {17, 900, 3600}};
    for (const Case& c : cases) {
        float out[2];
        R_WarpTexCoords(c.s, c.t, c.time, out);
        // The axes are crossed: t picks the offset of s, and s picks the offset of t. Swapping
        // them would still pass the all-zero row, but not the rows where s and t differ.
        double es = (c.s + Sine(Index(c.t * 0.125 + c.time))) * 0.015;
        double et = (c.t + Sine(Index(c.s * 0.125 + c.time))) * 0.015;
        EXPECT_NEAR(out[0], es, 1e-4) << c.s << " " << c.t << " " << c.time;
        EXPECT_NEAR(out[1], et, 1e-4) << c.s << " " << c.t << " " << c.time;
    }
    // A negative phase wraps into the table; phases that are not numbers land on entry 0.
    EXPECT_EQ(R_WarpIndex(-0.1), static_cast<int>(static_cast<int64_t>(-0.1 * WARP_PHASE_SCALE) & 255));
    // The product is about -40.74. The cast cuts it toward zero to -40, and the low eight bits of
    // -40 are 216. Rounding down instead would give 215.
    EXPECT_EQ(R_WarpIndex(-1), 216);
    // The expected entry is written out here because Index cannot supply it: converting a double
    // that is not a number, or is too large, to an integer is undefined in C++.
    EXPECT_EQ(R_WarpIndex(std::nan("")), 0);
    EXPECT_EQ(R_WarpIndex(1e300), 0);
    float c[2];
    R_CausticTexCoords(10, 20, 5, c);
    // Caustics use a steeper phase, half the other coordinate plus the time, and a negative scale.
    // Here 20 * 0.5 + 5 = 15 gives entry 99 and an offset of about 5.23, so the result is near
    // -0.357.
    EXPECT_NEAR(c[0], (10 + Sine(Index(20 * 0.5 + 5))) * -0.0234375, 1e-4);
    EXPECT_NEAR(c[1], (20 + Sine(Index(10 * 0.5 + 5))) * -0.0234375, 1e-4);
}

class Warp : public Env {};

TEST_F(Warp, WaveAndWaterLift) {
    const float v[3] = {30, -70, 10};
    const double t = 2.5;
    Cvar_Set("r_wave", "8");
    Cvar_Set("mod_zwater", "0");
    // The wave is a product of one sine per axis, so it vanishes where any one of them is zero. At
    // this point the three sines are about 0.042, 0.891 and 0.427, which makes a wave of about
    // 0.127 on the base height of 10.
    double wave = 8 * std::sin(0.02 * 30 + t) * std::sin(0.02 * -70 + t) * std::sin(0.02 * 10 + t);
    EXPECT_NEAR(R_WarpVertexHeight(v, t), 10 + wave, 1e-4);
    Cvar_Set("r_wave", "0");
    Cvar_Set("mod_zwater", "4");
    // With the wave off only the lift of 4 is added to z = 10. The second call, at time 99, shows
    // that the lift does not depend on the clock.
    EXPECT_FLOAT_EQ(R_WarpVertexHeight(v, t), 14);
    EXPECT_FLOAT_EQ(R_WarpVertexHeight(v, 99), 14);
    // A variable that is not a number is no wave at all.
    Cvar_Set("r_wave", "ripple");
    // The lift goes back to 0, so that a result of exactly 10 can only mean that the wave added
    // nothing.
    Cvar_Set("mod_zwater", "0");
    EXPECT_FLOAT_EQ(R_WarpVertexHeight(v, t), 10);
}

TEST_F(Warp, DrawnLiquidWarpsEveryVertex) {
    Cvar_Set("r_wave", "0");
    Cvar_Set("mod_zwater", "4");
    WarpSurface w("*water1", 5);
    client_state.time = 0.75;
    R_DrawWarpPolys(&w.surf);
    // This has to stop the test on failure, because the loop below indexes the recorded
    // coordinates for five vertices and would run past their end if fewer had been drawn.
    ASSERT_EQ(Fake().vertices, 5);
    for (int i = 0; i < 5; i++) {
        // A vertex is seven floats, with x, y, z first and s, t at 3 and 4. The expected pair
        // comes from R_WarpTexCoords, whose own arithmetic is checked in WarpFormula, so this test
        // covers the path from polygon to GL call.
        const float* v = &w.verts[static_cast<size_t>(i) * 7];
        float st[2];
        R_WarpTexCoords(v[3], v[4], 0.75, st);
        EXPECT_FLOAT_EQ(Fake().texcoords[static_cast<size_t>(i) * 2], st[0]);
        EXPECT_FLOAT_EQ(Fake().texcoords[static_cast<size_t>(i) * 2 + 1], st[1]);
        EXPECT_FLOAT_EQ(Fake().positions[static_cast<size_t>(i) * 3 + 2], 14);
    }
}

// Frames of a many-vertex liquid, so that chances of 1 in a few hundred show up many times.
void Frames(WarpSurface& w, int frames) {
    for (int f = 0; f < frames; f++) {
        // The clock moves by 0.01 a frame from 1, so 300 frames run up to 3.99. With 40 vertices
        // that is 12000 vertex visits. The caller's surface is drawn as it stands, including flags
        // set after its construction.
        client_state.time = 1 + f * 0.01;
        R_DrawWarpPolys(&w.surf);
    }
}

TEST_F(Warp, EffectsFollowTheLiquidName) {
    struct Case {
        const char* name;
        int lava_fx, no_draw;
        bool drawn;
        // Pointers to members let a row name the counters it cares about, so one loop can test a
        // different effect for each liquid.
        int Counts::*present;
        std::vector<int Counts::*> absent;
    };
    // The three names starting with *lu are not drawn although their no_draw is 0, so the name
    // alone hides them. *no_draw has its flag set as well, and it still has to spawn water fog
    // while invisible.
    const Case cases[] = {
        {"*lava1", 0, 0, true, &Counts::surface_fire, {&Counts::implosion, &Counts::water_fog, &Counts::blast_timed}},
        {"*tele1", 0, 0, true, &Counts::implosion, {&Counts::surface_fire, &Counts::water_fog, &Counts::focus_flares}},
        {"*water1", 0, 0, true, &Counts::water_fog, {&Counts::surface_fire, &Counts::implosion, &Counts::tinted_fog}},
        {"*lup", 0, 0, false, &Counts::blast_timed, {&Counts::surface_fire, &Counts::implosion}},
        {"*lul", 0, 0, false, &Counts::texture_haze, {&Counts::blast_timed}},
        {"*lus", 0, 0, false, &Counts::sky_snow, {&Counts::blast_timed}},
        {"*no_draw", 0, 1, false, &Counts::water_fog, {&Counts::surface_fire}},
        {"*slime", 0, 0, true, &Counts::water_bubble, {&Counts::surface_fire, &Counts::implosion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The GL record and the counters are shared statics, so without a reset one row would see
        // the effects of the row before. Seeding again for each row keeps its random draws
        // independent of the order of the table.
        InstallFakeGL();
        InstallCountingEffects();
        Random_Seed(99);
        WarpSurface w(c.name, 40);
        // The surface only copies the name into its texture. Flags that the map loader derives
        // from a name have to be set by hand here.
        w.tex.lava_fx = c.lava_fx;
        w.tex.no_draw = c.no_draw;
        Frames(w, 300);
        EXPECT_GT(Fx().*c.present, 0);
        for (int Counts::*a : c.absent) EXPECT_EQ(Fx().*a, 0);
        // Bubbles are expected from every row, including the liquids that are not drawn: spawning
        // does not hang on drawing.
        EXPECT_GT(Fx().water_bubble, 0);
        EXPECT_EQ(Fake().vertices > 0, c.drawn);
    }
}

TEST_F(Warp, EmitterBlastsAreBlueAndTeleportFlaresWithAnotherSetting) {
    WarpSurface lup("*lup", 40);
    Frames(lup, 300);
    ASSERT_GT(Fx().blast_timed, 0);
    // This is the count argument of the latest blast, not the number of blasts, so it stays 1
    // however many were spawned.
    EXPECT_EQ(Fx().blast_count, 1);
    EXPECT_FLOAT_EQ(Fx().blast_colour[0], 55);
    EXPECT_FLOAT_EQ(Fx().blast_colour[1], 55);
    EXPECT_FLOAT_EQ(Fx().blast_colour[2], 255);
    // With the registered default, the table in EffectsFollowTheLiquidName expects no flares from
    // *tele1. The value 2 is what brings them out.
    Cvar_Set("r_autotele", "2");
    WarpSurface tele("*tele1", 40);
    Frames(tele, 300);
    EXPECT_GT(Fx().focus_flares, 0);
}

TEST_F(Warp, EffectColourFromTheNameTintsTheFog) {
    WarpSurface w("*waterfx123", 40);
    // The colour is what the loader would make of the digits 1, 2 and 3 at 25 per step, as
    // LiquidNames checks. It is set by hand because no map is loaded.
    w.tex.water_fx = 1;
    w.tex.fx_color[0] = 25, w.tex.fx_color[1] = 50, w.tex.fx_color[2] = 75;
    Frames(w, 300);
    ASSERT_GT(Fx().tinted_fog, 0);
    // The tinted fog takes the place of the plain fog. If both were spawned, the plain counter
    // would be above zero after 300 frames.
    EXPECT_EQ(Fx().water_fog, 0);
    EXPECT_EQ(Fx().fog_rgb[0], 25);
    EXPECT_EQ(Fx().fog_rgb[1], 50);
    EXPECT_EQ(Fx().fog_rgb[2], 75);
}

TEST_F(Warp, PausedOrConsoleStillWarpsButSpawnsNothing) {
    for (int mode = 0; mode < 2; mode++) {
        InstallFakeGL();
        InstallCountingEffects();
        // Both conditions are written in each round, so exactly one of them holds: mode 0 is
        // paused with the game in focus, mode 1 is running with the console open.
        client_state.paused = mode == 0;
        key_dest = mode == 1 ? key_console : key_game;
        WarpSurface w("*lava1", 40);
        Frames(w, 300);
        EXPECT_EQ(Fake().vertices, 40 * 300);
        Counts zero = {};
        // Comparing the whole struct checks every counter at once, and a counter added later is
        // covered without a change here.
        EXPECT_EQ(std::memcmp(&Fx(), &zero, sizeof zero), 0);
    }
}

TEST_F(Warp, SplashEmittersStopAtTheCap) {
    Cvar_Set("r_autohell", "3");
    WarpSurface w("*lava1", 40);
    // The 120000 vertex visits give the chance ample room to reach the cap of 3. The running count
    // lives in r_hell_effect_count across frames, and Env clears it before each test.
    Frames(w, 3000);
    EXPECT_EQ(Fx().static_splash, 3);
    EXPECT_EQ(r_hell_effect_count, 3);
    // A huge cap keeps the chance's product in range (the sanitizer would see an overflow).
    Cvar_Set("r_autohell", "2000000000");
    // The count starts far below the new cap, so spawning is still allowed. It may stay the same
    // or grow, but it must not fall.
    r_hell_effect_count = 2100000;
    Frames(w, 50);
    EXPECT_GE(r_hell_effect_count, 2100000);
}

TEST_F(Warp, SurfaceEffectCharacters) {
    const float o[3] = {0, 0, 0};
    // None of these may spawn anything. The capital P shows that the letters are case-sensitive,
    // since the small p gives a blast further down.
    for (int c : {int('x'), 0, int('P')}) R_EmitSurfaceEffect(c, o);
    Counts zero = {};
    EXPECT_EQ(std::memcmp(&Fx(), &zero, sizeof zero), 0);
    R_EmitSurfaceEffect('r', o);
    R_EmitSurfaceEffect('s', o);
    R_EmitSurfaceEffect('l', o);
    R_EmitSurfaceEffect('p', o);
    EXPECT_EQ(Fx().sky_rain, 1);
    EXPECT_EQ(Fx().sky_snow, 1);
    EXPECT_EQ(Fx().texture_haze, 1);
    EXPECT_EQ(Fx().blast_timed, 1);
    // Drizzle rains only rarely.
    for (int i = 0; i < 1000; i++) R_EmitSurfaceEffect('d', o);
    // Drizzle shares the rain counter, so the one drop from the r above is taken off first. Fewer
    // than 20 of 1000 calls may rain, and the fixed seed makes the outcome repeatable.
    EXPECT_LT(Fx().sky_rain - 1, 20);
}

TEST(GrassFrame, NeverNegativeAndNoneWithoutFrames) {
    struct Case {
        double speed_time;
        int seed, frames, expect;
    };
    // The frame is the whole part of the time plus the seed, wrapped into the frame count: 10.5
    // and 5 over 4 frames give 15 mod 4 = 3. A negative remainder wraps upward, so -5 gives 3 and
    // not 1. No frames give -1, and an infinite time gives frame 0 whatever the seed.
    const Case cases[] = {{0, 5, 4, 1}, {10.5, 5, 4, 3}, {0, -5, 4, 3}, {0, -2147483647 - 1, 3, 1},
                          {-7, 0, 4, 1}, {3, 1, 1, 0}, {0, 7, 0, -1}, {HUGE_VAL, 2, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(R_GrassFrame(c.speed_time, c.seed, c.frames), c.expect) << c.speed_time << " " << c.seed;
}

class Passes : public Env {
protected:
    void SetUp() override {
        // The base set-up goes first because it starts the renderer afresh. The texture numbers
        // and variables below have to be written after that.
        Env::SetUp();
        // The three numbers differ from each other and from the 9 of the script pass and the 3 of
        // the surface, so the bound texture tells which source a pass used.
        shiny_texture = 6;
        r_detail_texture = 5;
        r_geodetail_texture = 7;
        Cvar_Set("gl_envmap", "1");
        Cvar_Set("gl_detailscale", "4");
        // Indices 0, 5, 10 and 15 are the diagonal, which makes this the identity matrix.
        for (int i = 0; i < 16; i++) r_scene.viewMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    // Loads values that differ from the standard state, so a pass that forgets to restore the
    // blend function or the colour is caught. Zeroing the vertex count lets each pass be checked
    // for its own four.
    void Dirty() {
        Fake().blend_src = GL_ONE;
        Fake().blend_dst = GL_ONE;
        Fake().env = static_cast<float>(GL_MODULATE);
        Fake().colour[0] = Fake().colour[3] = 0.5f;
        Fake().vertices = 0;
    }
};

TEST_F(Passes, EveryPassLeavesTheStandardState) {
    struct Case {
        const char* name;
        void (*pass)(BrushSurface*);
        // True when the pass must end with GL_REPLACE. The plain detail pass is the exception, and
        // GL_MODULATE from Dirty must still be there after it.
        bool sets_env;
        GLuint texture;
    };
    const Case cases[] = {
        {"detail", R_DrawDetailPass, false, 5},
        {"script detail", [](BrushSurface* s) { R_DrawScriptDetailPass(s, 9, 3); }, true, 9},
        {"env map", R_DrawEnvMapPass, true, 6},
        {"sphere map", R_DrawSphereMapPass, true, 7},
        {"caustics", R_DrawCausticsPass, true, 6},
        {"geo caustics", R_DrawGeoCausticsPass, true, 7},
    };
    WarpSurface w("floor", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dirty();
        c.pass(&w.surf);
        EXPECT_EQ(Fake().vertices, 4);
        EXPECT_EQ(Fake().bound, c.texture);
        EXPECT_EQ(Fake().blend_src, GL_SRC_ALPHA);
        EXPECT_EQ(Fake().blend_dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_FALSE(Fake().blend_on);
        for (float v : Fake().colour) EXPECT_FLOAT_EQ(v, 1);
        EXPECT_EQ(Fake().env, static_cast<float>(c.sets_env ? GL_REPLACE : GL_MODULATE));
    }
    // The detail pass scales the texel coordinates by the integer part of its scale.
    Cvar_Set("gl_detailscale", "2.9");
    // The coordinates of the earlier passes are still in the list. Clearing it makes entry 0 the
    // first vertex of this draw: its s is 64, so the cut scale gives 128, where 2.9 would give
    // 185.6.
    Fake().texcoords.clear();
    R_DrawDetailPass(&w.surf);
    EXPECT_FLOAT_EQ(Fake().texcoords[0], w.verts[3] * 2);
}

TEST_F(Passes, MissingTexturesSkipTheirPasses) {
    shiny_texture = 0;
    r_detail_texture = 0;
    r_geodetail_texture = 0;
    WarpSurface w("floor", 4);
    for (void (*pass)(BrushSurface*) : {R_DrawDetailPass, R_DrawEnvMapPass, R_DrawSphereMapPass, R_DrawCausticsPass,
                                        R_DrawGeoCausticsPass})
        pass(&w.surf);
    R_DrawScriptDetailPass(&w.surf, 0, 4);
    EXPECT_EQ(Fake().vertices, 0);
    // The environment map waits for its switch as well.
    shiny_texture = 6;
    // The texture is back, so the switch is now the only thing that can hold the pass off.
    Cvar_Set("gl_envmap", "0");
    R_DrawEnvMapPass(&w.surf);
    EXPECT_EQ(Fake().vertices, 0);
}

TEST_F(Passes, CausticsUnderWaterOnlyWithTheirSwitch) {
    WarpSurface w("floor", 4);
    w.surf.flags = 0;
    // The set-up leaves a detail texture loaded. With detail switched off, the vertices counted
    // below can only come from the caustics.
    Cvar_Set("gl_detail", "0");
    Cvar_Set("gl_caustics", "1");
    R_DrawSurfaceExtraPasses(&w.surf);
    EXPECT_EQ(Fake().vertices, 0);
    w.surf.flags = kSurfUnderwater;
    R_DrawSurfaceExtraPasses(&w.surf);
    EXPECT_EQ(Fake().vertices, 4);
    EXPECT_EQ(Fake().bound, 6u);
    Cvar_Set("gl_caustics", "0");
    R_DrawSurfaceExtraPasses(&w.surf);
    // The total is still the four of the previous call, so this call drew nothing.
    EXPECT_EQ(Fake().vertices, 4);
}

TEST_F(Passes, WispsAndGrassAskForTheirServices) {
    WarpSurface w("grx_floor", 30);
    R_EmitSurfaceWisps(&w.surf);
    for (int i = 0; i < 50; i++) R_EmitSurfaceWisps(&w.surf);
    EXPECT_GT(Fx().white_wisp, 0);
    EXPECT_EQ(Fake().vertices, 0);
    // Grass needs its model: none loaded, no entity is asked for.
    r_grass_model = nullptr;
    R_DrawGrassPass(&w.surf);
    EXPECT_EQ(Fx().take_temp, 0);
    Model grass = {};
    grass.framecount = 4;
    R_DrawScriptGrassPass(&w.surf, &grass, -2);
    EXPECT_EQ(Fx().take_temp, 1);  // the stand-in hands out none, so the pass stops
    grass.framecount = 0;
    R_DrawScriptGrassPass(&w.surf, &grass, -2);
    // Without frames R_GrassFrame gives -1, and the pass ends before it asks for an entity, so the
    // count stays at 1.
    EXPECT_EQ(Fx().take_temp, 1);
}

}  // namespace

namespace {

// The map loader's effect kinds and colours by liquid name: only three digits make a colour.
TEST(LiquidNames, EffectColourOnlyFromDigits) {
    // This is a plain test without the Env fixture, so it has to start the renderer itself before
    // a world can be loaded.
    render3d_test::Fresh();
    // A closed room with four liquid slabs side by side on its floor. Each slab has its own
    // texture, so all four names end up in the loaded world.
    const char* room = R"(
{
"classname" "worldspawn"
box -64 -64 -16  64 64 0   floor1
box -64 -64 128  64 64 144 floor1
box -80 -64 -16 -64 64 144 floor1
box  64 -64 -16  80 64 144 floor1
box -64 -80 -16  64 -64 144 floor1
box -64  64 -16  64 80 144 floor1
box -64 -64 0    -32 64 8  *waterfx123
box -32 -64 0     0 64 8   *waterfx1x3
box   0 -64 0    32 64 8   *lava_fx9
box  32 -64 0    64 64 8   *no_draw45678
}
{
"classname" "info_player_start"
"origin" "0 0 64"
}
)";
    mapc::Options o;
    o.textures = {render3d_test::Solid("floor1", 100), render3d_test::Solid("*waterfx123", 101),
                  render3d_test::Solid("*waterfx1x3", 101), render3d_test::Solid("*lava_fx9", 101),
                  render3d_test::Solid("*no_draw45678", 101)};
    Model* world = render3d_test::LoadWorld(room, o);
    ASSERT_NE(world, nullptr);
    struct Expect {
        const char* name;
        int water, lava, hidden, r, g, b;
    };
    // Each digit is worth 25, so 456 gives 100, 125 and 150, and digits after the third are
    // ignored. One letter among the three, or too few digits, leaves the colour at zero, but the
    // kind of effect is still recognised.
    const Expect expects[] = {{"*waterfx123", 1, 0, 0, 25, 50, 75},
                              {"*waterfx1x3", 1, 0, 0, 0, 0, 0},
                              {"*lava_fx9", 0, 1, 0, 0, 0, 0},
                              {"*no_draw45678", 0, 0, 1, 100, 125, 150}};
    for (const Expect& e : expects) {
        const BrushTexture* found = nullptr;
        // Slots may be null, so the pointer is tested before its name is read. The sizeof only
        // looks at the type, so it is fine while found is still null.
        for (int i = 0; i < world->numtextures; i++)
            if (world->textures[i] && !std::strncmp(world->textures[i]->name, e.name, sizeof found->name))
                found = world->textures[i];
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->water_fx, e.water) << e.name;
        EXPECT_EQ(found->lava_fx, e.lava) << e.name;
        EXPECT_EQ(found->no_draw, e.hidden) << e.name;
        EXPECT_EQ(found->fx_color[0], e.r) << e.name;
        EXPECT_EQ(found->fx_color[1], e.g) << e.name;
        EXPECT_EQ(found->fx_color[2], e.b) << e.name;
    }
}

}  // namespace

namespace {

class Odd : public Env {};

// Variables that are not numbers, or are far out of range, draw and spawn without faults and
// never give a coordinate that is not a number.
TEST_F(Odd, VariablesThatAreNotNumbers) {
    for (const char* value : {"nan", "inf", "-inf", "1e30", "-1e30", "lava"}) {
        SCOPED_TRACE(value);
        // Clears the recorded coordinates, so a failure below belongs to the value named in the
        // trace.
        InstallFakeGL();
        for (const char* name : {"r_autolava", "r_autohell", "r_autotele", "r_autofogwater", "r_autobubbleglobal",
                                 "mod_zwater", "gl_detailscale", "sv_skyvalue", "sv_skydim", "sv_skyspeedscale",
                                 "sv_skyflattern", "r_autorain", "r_autosnow", "r_autometeor", "r_autozing",
                                 "r_autolightday", "r_grasspeed", "r_grassdensity"})
            Cvar_Set(name, value);
        Cvar_Set("r_wave", "0");
        for (const char* liquid : {"*lava1", "*tele1", "*water1", "*lup"}) {
            WarpSurface w(liquid, 8);
            w.tex.lava_fx = 1;
            Frames(w, 20);
        }
        WarpSurface sky("sky1", 6, 500);
        R_DrawScrollingSky(&sky.surf);
        WarpSurface floor("floor", 4);
        // Env does not set a detail texture, and without one the pass would return before it used
        // the odd scale.
        r_detail_texture = 5;
        R_DrawDetailPass(&floor.surf);
        Model grass = {};
        grass.framecount = 3;
        R_DrawScriptGrassPass(&floor.surf, &grass, -2);
        for (float c : Fake().texcoords) ASSERT_FALSE(std::isnan(c));
        for (float c : Fake().positions) ASSERT_FALSE(std::isnan(c));
        EXPECT_GE(r_hell_effect_count, 0);
    }
}

}  // namespace
