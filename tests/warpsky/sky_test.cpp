// The sky: layer scrolling and its wrap, the clear alpha layer of a palette sky, the scrolling
// layers against a named sky box (weather still falls), the six faces and their fallbacks,
// refused and over-long names, "loadsky", the cycle script's parser and its timing.
#include <string>

#include "core/cmd.h"
#include "kit/kit.h"
#include "support/test_env.h"
#include "warpsky_env.h"

using namespace warpsky_test;

namespace {

// The offset is speed * time / 10, brought into the range from 0 up to but not including 128. Time
// 1285 at speed 1 gives 128.5 and wraps to 0.5; speed -1 at time 50 gives -5 and wraps to 123. A
// speed or time that is not finite gives 0 and so cannot spoil the texture coordinates.
TEST(SkyScroll, WrapsEvery128Units) {
    struct Case {
        float speed;
        double time, expect;
    };
    const Case cases[] = {{1, 0, 0},      {1, 10, 1},      {1, 1280, 0},   {1, 1290, 1},  {0, 12345, 0},
                          {-1, 50, 123},  {2, 645, 1},     {1, 1285, 0.5}, {3, 100, 30}, {NAN, 1, 0},
                          {1, HUGE_VAL, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(R_SkyScroll(c.speed, c.time), c.expect, 1e-3) << c.speed << " " << c.time;
}

// Gives each test the same starting point for the cycle, whose state lives in globals that would
// otherwise carry over from the test before. Env::SetUp has to run first, as the rest builds on
// its environment.
class Sky : public Env {
protected:
    void SetUp() override {
        Env::SetUp();
        Cmd_AddCommand("loadsky", R_LoadSky_f);
        sky_cycle_loaded = 0;
        sky_cycle_count = 0;
        R_ResetSkyCycle();
    }
    // Takes the path without its extension, the same form that GL_LoadImageTexture is given in the
    // tests.
    void WriteFace(const std::string& rel, uint8_t shade) {
        render3d_test::WriteFile(rel + ".tga", kit::tga(kit::flat_image(8, 8, shade, shade, shade)));
    }
};

TEST_F(Sky, PaletteSkyWithAClearLeftHalfTintsTheAlphaLayer) {
    GL_InstallRecorder();
    // The kit's sky: a checker of indices 37 and 42 (grey ramp) on the right, index 0 on the left.
    const kit::Picture sky = kit::sky_texture(2);
    ASSERT_EQ(sky.pixels.size(), 256u * 128);
    R_SplitSkyTexture(sky.pixels.data(), 1);
    const GLRecordedCall* alpha = nullptr;
    // There is no break, so the last upload wins: R_SplitSkyTexture uploads the alpha layer after
    // the solid one. That layer is one 128 by 128 half of the 256 by 128 picture, at 4 bytes per
    // pixel.
    for (const GLRecordedCall& c : GL_RecordedCalls())
        if (c.kind == GLRecordedCall::kTexImage) alpha = &c;
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->pixels.size(), 128u * 128 * 4);
    // Half 37, half 42: the average grey (39.5, cut to 39), fully transparent.
    for (size_t i = 0; i < alpha->pixels.size(); i += 4) {
        ASSERT_EQ(alpha->pixels[i], 39);
        ASSERT_EQ(alpha->pixels[i + 1], 39);
        ASSERT_EQ(alpha->pixels[i + 2], 39);
        ASSERT_EQ(alpha->pixels[i + 3], 0);
    }
}

TEST_F(Sky, LayersDrawWithoutABoxAndOnlyWeatherWithOne) {
    // The surface has 6 vertices, so one pass over it counts 6 and the two layers count 12.
    WarpSurface w("sky1", 6, 500);
    w.surf.flags = kSurfDrawSky;
    R_DrawScrollingSky(&w.surf);
    EXPECT_EQ(Fake().vertices, 12);  // solid and alpha layer
    EXPECT_EQ(Fx().sky_rain, 0);
    EXPECT_EQ(Fake().blend_src, GL_SRC_ALPHA);
    EXPECT_FALSE(Fake().blend_on);

    std::strcpy(r_skybox_name, "dusk");
    Cvar_Set("r_autorain", "1");
    // A new fake GL starts its counts from zero; without it the 12 vertices of the first draw
    // would hide that a named box stops both layers.
    InstallFakeGL();
    // Weather is checked over 50 draws and only for being above zero, so the test does not depend
    // on how much a single draw emits.
    for (int i = 0; i < 50; i++) R_DrawScrollingSky(&w.surf);
    EXPECT_EQ(Fake().vertices, 0);
    EXPECT_GT(Fx().sky_rain, 0);
    EXPECT_EQ(Fx().sky_snow, 0);
    // A rain texture rains by itself; snow and haze follow their variables.
    InstallCountingEffects();
    Cvar_Set("r_autorain", "0");
    Cvar_Set("r_autosnow", "1");
    w.tex.sky_rain = 1;
    for (int i = 0; i < 50; i++) R_DrawScrollingSky(&w.surf);
    EXPECT_GT(Fx().sky_rain, 0);
    EXPECT_GT(Fx().sky_snow, 0);
    EXPECT_EQ(Fx().light_haze, 0);
}

TEST_F(Sky, StillSolidLayerWithSkyValueZero) {
    WarpSurface w("sky1", 4, 500);
    Cvar_Set("sv_skyvalue", "0");
    host_wall_seconds = 3;
    R_DrawScrollingSky(&w.surf);
    // Copied, because InstallFakeGL discards what was recorded. With 4 vertices of 2 coordinates
    // each, the first 8 numbers belong to the solid layer and the next 8 to the alpha layer. Only
    // the alpha layer may move between the two times.
    std::vector<float> first = Fake().texcoords;
    InstallFakeGL();
    host_wall_seconds = 47;
    R_DrawScrollingSky(&w.surf);
    ASSERT_EQ(Fake().texcoords.size(), 16u);
    for (size_t i = 0; i < 8; i++) EXPECT_FLOAT_EQ(Fake().texcoords[i], first[i]);  // solid layer
    bool alpha_moved = false;
    for (size_t i = 8; i < 16; i++) alpha_moved = alpha_moved || Fake().texcoords[i] != first[i];
    EXPECT_TRUE(alpha_moved);
}

TEST_F(Sky, BoxFacesSurroundTheEyeAndRestoreState) {
    // Six different texture numbers, so that the texture still bound at the end tells which face
    // was drawn last.
    for (int i = 0; i < 6; i++) skybox_faces[i] = 40 + i;
    r_refdef.eyeOrigin[0] = 100, r_refdef.eyeOrigin[1] = 200, r_refdef.eyeOrigin[2] = 300;
    Cvar_Set("gl_fogenable", "1");
    Cvar_Set("gl_far", "8192");
    Fake().fog_on = true;
    R_DrawSkyBoxFaces();
    ASSERT_EQ(Fake().vertices, 24);
    // The first face is "ft" at +x; every corner lies 3072 units out on each axis.
    EXPECT_FLOAT_EQ(Fake().positions[0], 100 + 3072);
    for (size_t i = 0; i < Fake().positions.size(); i += 3) {
        EXPECT_FLOAT_EQ(std::fabs(Fake().positions[i] - 100), 3072);
        EXPECT_FLOAT_EQ(std::fabs(Fake().positions[i + 1] - 200), 3072);
        EXPECT_FLOAT_EQ(std::fabs(Fake().positions[i + 2] - 300), 3072);
    }
    // With the far plane nearer, the box shrinks so that even its corners stay inside it.
    Cvar_Set("gl_far", "4096");
    InstallFakeGL();
    R_DrawSkyBoxFaces();
    for (size_t i = 0; i < Fake().positions.size(); i += 3) {
        float dx = Fake().positions[i] - 100, dy = Fake().positions[i + 1] - 200, dz = Fake().positions[i + 2] - 300;
        EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 4096);
    }
    // The coordinates stop at 1/512 and 511/512 instead of 0 and 1, half a texel inside the edge
    // of an image 256 wide.
    EXPECT_NEAR(Fake().texcoords[0], 0.998047f, 1e-6);
    EXPECT_NEAR(Fake().texcoords[1], 0.001953f, 1e-6);
    EXPECT_EQ(Fake().bound, 45u);  // "dn" last
    // Fog was switched on before the draw and must be on again after it, or what is drawn next
    // would lose its fog.
    EXPECT_TRUE(Fake().fog_on);
    for (float v : Fake().colour) EXPECT_FLOAT_EQ(v, 1);
    EXPECT_EQ(Fake().env, static_cast<float>(GL_REPLACE));
}

// Each face is looked up on its own, first under gfx/env, then under env, then as the brellsky
// face in gfx/env. One box can therefore mix sources, and a face found nowhere gets texture 0.
TEST_F(Sky, FacesFallBackToEnvThenTheBuiltInSky) {
    GL_InstallRecorder();
    WriteFace("gfx/env/duskrt", 10);
    WriteFace("env/duskbk", 20);
    WriteFace("gfx/env/brellskylf", 30);
    R_ChangeSkyBox("dusk");
    EXPECT_STREQ(r_skybox_name, "dusk");
    EXPECT_NE(skybox_faces[0], 0);
    // Loading a name again returns the texture it already has, so equal numbers prove which file a
    // face came from.
    EXPECT_EQ(skybox_faces[0], GL_LoadImageTexture("gfx/env/duskrt", 0, 1));
    EXPECT_EQ(skybox_faces[1], GL_LoadImageTexture("env/duskbk", 0, 1));
    EXPECT_EQ(skybox_faces[2], GL_LoadImageTexture("gfx/env/brellskylf", 0, 1));
    EXPECT_NE(skybox_faces[0], skybox_faces[1]);
    for (int i = 3; i < 6; i++) EXPECT_EQ(skybox_faces[i], 0) << i;
}

TEST_F(Sky, NamesFromOutsideAreCheckedAndCut) {
    GL_InstallRecorder();
    R_ChangeSkyBox("dusk");
    // Names that climb out of the directory, start at the root or contain a colon are refused, and
    // the current box stays as it was. An over-long name is not refused but cut to 255 characters.
    for (const char* bad : {"../dusk", "/etc/dusk", "a/../../b", "c:dusk"}) {
        R_ChangeSkyBox(bad);
        EXPECT_STREQ(r_skybox_name, "dusk") << bad;
    }
    std::string longname(400, 'a');
    R_ChangeSkyBox(longname.c_str());
    EXPECT_EQ(std::strlen(r_skybox_name), 255u);
    R_ChangeSkyBox("");
    EXPECT_STREQ(r_skybox_name, "");
}

TEST_F(Sky, LoadskyCommand) {
    GL_InstallRecorder();
    struct Case {
        const char* line;
        const char* printed;
    };
    // The rows share state and must run in this order: the third reports the name that the second
    // set. The last has too many arguments, prints the usage and leaves the name alone.
    const Case cases[] = {
        {"loadsky", "Error: No skybox has been set"},
        {"loadsky dusk", ""},
        {"loadsky", "Current sky: dusk"},
        {"loadsky a b", "Usage: loadsky skyname"},
    };
    for (const Case& c : cases) {
        int mark = test_env::Mark();
        Cmd_RunLine(c.line, kCmdSourceLocal);
        if (c.printed[0]) {
            EXPECT_NE(test_env::CollapsedFrom(mark).find(c.printed), std::string::npos) << c.line;
        }
    }
    EXPECT_STREQ(r_skybox_name, "dusk");
}

// The expected count is for the whole script, while delay, red and blue are those of the one entry
// numbered by entry.
struct ParseCase {
    const char* name;
    std::string text;
    int count;
    int entry;
    float delay, red, blue;
};

TEST_F(Sky, CycleScriptParser) {
    std::string many;
    // All 150 blocks name entry 0, yet the count reaches 100: it goes up with each accepted "file"
    // and not with each different entry.
    for (int i = 0; i < 150; i++) many += "0 { file a }\n";
    const ParseCase cases[] = {
        {"two entries", "0 { file a delay 10 } 1 { file b delay 20 set red 0.5 }", 2, 1, 20, 0.5f, 1},
        {"file resets", "1 { delay 5 set red 0.2 file b }", 1, 1, 0, 1, 1},
        {"keywords in any case", "2 { FILE a DELAY 4 SET Blue 0.25 }", 1, 2, 4, 1, 0.25f},
        {"not one digit", "12 { file a delay 3 } x { file b } 12 { set red 3 }", 0, 1, 0, 0, 0},
        {"missing number", "0 { file a delay", 1, 0, 0, 1, 1},
        {"not numbers", "0 { file a delay abc set red nan set blue 0.25 set bogus 3 set }", 1, 0, 0, 1, 0.25f},
        {"unbalanced", "0 { file a } } } 1 { file b { delay 2", 2, 1, 2, 1, 1},
        {"refused face name", "0 { file ../../x delay 4 }", 0, 0, 4, 0, 0},
        {"capped", many, 100, 0, 0, 1, 1},
        {"empty", "", 0, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFakeGL();
        // Zeroed entries tell two cases apart. An accepted "file" sets the delay to 0 and the
        // colours to 1, wiping what came before it in the block, while an entry without one keeps
        // its zero colours. In the refused row the delay of 4 is still stored.
        std::memset(sky_cycle_entries, 0, sizeof sky_cycle_entries);
        sky_cycle_count = 0;
        R_ParseSkyCycleScript(c.text.c_str());
        EXPECT_EQ(sky_cycle_count, c.count);
        EXPECT_FLOAT_EQ(sky_cycle_entries[c.entry].delay, c.delay);
        EXPECT_FLOAT_EQ(sky_cycle_entries[c.entry].red, c.red);
        EXPECT_FLOAT_EQ(sky_cycle_entries[c.entry].blue, c.blue);
    }
}

TEST_F(Sky, MissingCycleScriptKeepsTheBoxAndWhiteFaces) {
    int mark = test_env::Mark();
    R_LoadSkyCycleScript();
    EXPECT_NE(test_env::CollapsedFrom(mark).find("*Failed to load rskybox script."), std::string::npos);
    EXPECT_EQ(sky_cycle_loaded, 0);
    // The 7 is a marker: with no script loaded, advancing must leave the faces alone even at a
    // late time.
    for (int i = 0; i < 6; i++) skybox_faces[i] = 7;
    client_state.time = 50;
    R_AdvanceSkyCycle();
    EXPECT_EQ(skybox_faces[0], 7);
    float c[3];
    R_SkyCycleColourValues(c);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_FLOAT_EQ(c[1], 1);
    EXPECT_FLOAT_EQ(c[2], 1);
}

TEST_F(Sky, CycleShowsEntryOneThenEntryZeroOnTheClock) {
    // The script reads: 0 { file a delay 10 set red 0.5 } 1 { file b delay 20 }.
    render3d_test::WriteFile("scripts/skybox.txt",
                             {'0', ' ', '{', ' ', 'f', 'i', 'l', 'e', ' ', 'a', ' ', 'd', 'e', 'l', 'a', 'y', ' ', '1',
                              '0', ' ', 's', 'e', 't', ' ', 'r', 'e', 'd', ' ', '0', '.', '5', ' ', '}', ' ', '1', ' ',
                              '{', ' ', 'f', 'i', 'l', 'e', ' ', 'b', ' ', 'd', 'e', 'l', 'a', 'y', ' ', '2', '0', ' ',
                              '}', '\n'});
    int mark = test_env::Mark();
    R_LoadSkyCycleScript();
    EXPECT_NE(test_env::CollapsedFrom(mark).find("*Loaded skybox script"), std::string::npos);
    ASSERT_EQ(sky_cycle_loaded, 1);
    ASSERT_EQ(sky_cycle_count, 2);
    for (int i = 0; i < 6; i++) {
        // Marker numbers replace the loaded textures, so skybox_faces shows which entry was copied
        // into it.
        sky_cycle_faces[0][i] = 10 + i;
        sky_cycle_faces[1][i] = 20 + i;
    }
    R_ResetSkyCycle();
    struct Step {
        double time;
        int index;
    };
    // The first call changes at once, from entry 0 to entry 1, and each delay then counts from the
    // moment of the change. Changing at 0.1 holds entry 1 until 20.1; the change seen at 20.2
    // holds entry 0 until 30.2; the one at 30.3 holds entry 1 until 50.3.
    const Step steps[] = {{0.1, 1}, {10, 1}, {20.0, 1}, {20.2, 0}, {30.1, 0}, {30.3, 1}, {50.2, 1}, {50.4, 0}};
    for (const Step& s : steps) {
        client_state.time = s.time;
        R_AdvanceSkyCycle();
        EXPECT_EQ(sky_cycle_index, s.index) << s.time;
        EXPECT_EQ(skybox_faces[0], s.index ? 20 : 10) << s.time;
    }
    float c[3];
    R_SkyCycleColourValues(c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[1], 1);
    // A new map starts over with an immediate change.
    R_ResetSkyCycle();
    client_state.time = 0.05;
    R_AdvanceSkyCycle();
    EXPECT_EQ(sky_cycle_index, 1);
}

TEST_F(Sky, CycleIndexNeverLeavesTheTable) {
    sky_cycle_loaded = 1;
    sky_cycle_count = kSkyCycleEntries;
    for (SkyCycleEntry& e : sky_cycle_entries) e.delay = 1;
    // The last entry is showing and its time is up, so the step must wrap to 0 and not run past
    // the table.
    sky_cycle_index = kSkyCycleEntries - 1;
    sky_cycle_next = 0;
    client_state.time = 5;
    R_AdvanceSkyCycle();
    EXPECT_EQ(sky_cycle_index, 0);
    int mark = test_env::Mark();
    sky_cycle_index = 150;
    // The next change is not due until 5 + 1 = 6, yet the bad index is reported at time 5, so the
    // range check does not wait for the clock.
    R_AdvanceSkyCycle();
    EXPECT_NE(test_env::CollapsedFrom(mark).find("Debug: bad rskybox number"), std::string::npos);
    EXPECT_GE(sky_cycle_index, 0);
    EXPECT_LT(sky_cycle_index, kSkyCycleEntries);
}

}  // namespace
