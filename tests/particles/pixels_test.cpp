// Particles drawn through real OpenGL (Mesa under a virtual X display) in front of a dim wall:
// an additive billboard brightens the middle of the view and leaves its clear corners showing
// the wall, but draws nothing with gl_particles 0 or when the distance limiter skips it; a line
// particle draws red; a second-system fan glows and its rims never darken the wall.
// The test program runs itself under xvfb-run for these and checks that each ran and passed
// there; in the program's own run they show as skipped.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "particles_env.h"
#include "render3d/pixel_window.h"
#include "platform/window_sdl.h"
#include "render/draw.h"
#include "render/screen.h"
#include "support/display_child.h"

using namespace particles_test;

namespace {

constexpr int kW = 320, kH = 240;
const char* const kChildFlag = "DRAVENHO_PARTICLES_CHILD";

// A black box around the eye, but for a dimly lit grey wall ahead.
const char* kDarkRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    dark
box -272 -272 256  272 272 272  dark
box -272 -272 0   -256 272 256  dark
box  256 -272 0    272 272 256  grey
box -256 -272 0    256 -256 256 dark
box -256  256 0    256 272 256  dark
}
{
"classname" "light"
"origin" "150 0 128"
"light" "120"
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)";

struct Pixel {
    int r, g, b;
};

class ParticlePixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the child under a virtual display";
        if (!render3d_test::OpenPixelWindow("particles", kW, kH))
            GTEST_SKIP() << "no GL window: " << Plat_WindowError();
        vid_gl_ready = 1;
        render3d_test::Fresh(false);
        SV_Startup();
        Cvar_RegisterVariable(&gl_particle_limiter);
        render3d_test::UseWindowMode(kW, kH);
        mapc::Options o;
        o.textures = {render3d_test::Solid("dark", 0), render3d_test::Solid("grey", 128)};
        ASSERT_NE(render3d_test::LoadWorld(kDarkRoom, o), nullptr);
        key_dest = key_game;
        client_state.previous_time = 1.0;
        client_state.time = 1.0;
        render3d_test::FullWindowView(kW, kH);
    }
    void TearDown() override {
        if (!std::getenv(kChildFlag)) return;
        render3d_test::ClosePixelWindow();
    }
    // One frame from (0, 0, 128) looking along +x.
    void Render() {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[0] = r_refdef.eyeAngles[1] = r_refdef.eyeAngles[2] = 0;
        visible_count = 0;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    }
    Pixel At(int x, int y) {
        uint8_t p[4] = {};
        gl.ReadBuffer(GL_BACK);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // The brightest green in a square around the middle of the view.
    int BrightestNearMiddle(int half) {
        int best = 0;
        for (int y = kH / 2 - half; y <= kH / 2 + half; y += 2)
            for (int x = kW / 2 - half; x <= kW / 2 + half; x += 2) best = std::max(best, At(x, y).g);
        return best;
    }
    int DarkestNearMiddle(int half) {
        int worst = 255;
        for (int y = kH / 2 - half; y <= kH / 2 + half; y += 2)
            for (int x = kW / 2 - half; x <= kW / 2 + half; x += 2) worst = std::min(worst, At(x, y).g);
        return worst;
    }
    HazeParticle* WhiteDot(float distance, float size) {
        HazeParticle* p = R_TakeParticle();
        p->origin[0] = distance;
        p->origin[2] = 128;
        p->size = size;
        p->alpha = 255;
        p->color[0] = p->color[1] = p->color[2] = 255;
        p->additive = 1;
        p->type = HPT_PERSIST;
        p->dietime = 100;
        p->gl_texture = particle_textures[PTEX_PARTICLE];
        return p;
    }
};

TEST_F(ParticlePixels, AdditiveBillboardBrightensTheMiddleUnlessHiddenOrLimited) {
    Render();
    Pixel wall = At(kW / 2, kH / 2);
    // The quad's corner, where the dot's mask is clear, 8 pixels out from the middle each way.
    Pixel wall_corner = At(kW / 2 + 8, kH / 2 + 8);
    EXPECT_LT(wall.g, 120);
    WhiteDot(100, 8);
    Render();
    Pixel lit = At(kW / 2, kH / 2);
    EXPECT_GT(lit.g, wall.g + 100) << lit.r << "," << lit.g << "," << lit.b;
    // Blended: the clear corner shows the wall, not a square.
    EXPECT_NEAR(At(kW / 2 + 8, kH / 2 + 8).g, wall_corner.g, 12);
    Cvar_Set("gl_particles", "0");
    Render();
    EXPECT_NEAR(At(kW / 2, kH / 2).g, wall.g, 4);
    Cvar_Set("gl_particles", "1");
    // Size 30 at 100 units is nearer than five sizes: the limiter skips it, and 0 turns it off.
    R_ParticlePoolClear();
    WhiteDot(100, 30);
    Render();
    EXPECT_NEAR(At(kW / 2, kH / 2).g, wall.g, 4);
    Cvar_Set("gl_particle_limiter", "0");
    Render();
    EXPECT_GT(At(kW / 2, kH / 2).g, wall.g + 100);
    Cvar_Set("gl_particle_limiter", "5");
}

TEST_F(ParticlePixels, LineParticleDrawsRed) {
    HazeParticle* p = R_TakeParticle();
    p->shape = HPS_LINE;
    p->type = HPT_PERSIST;
    p->alpha = 255;
    p->size = 1;
    p->dietime = 100;
    p->color[0] = 255;
    p->origin[0] = p->origin2[0] = 100;
    p->origin[1] = -50;
    p->origin2[1] = 50;
    p->origin[2] = p->origin2[2] = 128;
    Render();
    bool red = false;
    for (int y = kH / 2 - 2; y <= kH / 2 + 2; y++) {
        Pixel c = At(kW / 2, y);
        if (c.r > 200 && c.g < 40 && c.b < 40) red = true;
    }
    EXPECT_TRUE(red);
}

TEST_F(ParticlePixels, SecondSystemFanGlows) {
    const float at[3] = {100, 0, 128};
    const float white[3] = {1, 1, 1};
    Render();
    int before = BrightestNearMiddle(30);
    int darkest_before = DarkestNearMiddle(30);
    ASSERT_EQ(R_Particles2Emit(at, 4, 20, 5, 4, white), 4);
    client_state.time = 1.01;  // one short update sets the fans' alpha
    Render();
    EXPECT_GT(BrightestNearMiddle(30), before + 60);
    // Added light only: the fading rims never darken the wall.
    EXPECT_GE(DarkestNearMiddle(30), darkest_before - 2);
}

// Runs the ParticlePixels tests of this program again under a virtual display.
TEST(ParticlePixelsUnderDisplay, ChildPasses) {
    ExpectChildPassesUnderDisplay(kChildFlag, "ParticlePixels.*", static_cast<int>(getpid() * 11),
                                  "[  PASSED  ] " + std::to_string(TestCountOfSuites({"ParticlePixels"})) + " tests");
}

}  // namespace
