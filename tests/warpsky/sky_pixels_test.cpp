// The sky box through real OpenGL (Mesa under a virtual X display): in a room roofed with sky,
// looking up shows the box's "up" face, tinted by nothing while no cycle script is read, and
// looking at a wall shows the wall. The program runs itself under xvfb-run for this and checks
// that the child ran and passed it; in the program's own run it shows as skipped.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "platform/window_sdl.h"
#include "render/screen.h"
#include "support/display_child.h"
#include "warpsky_env.h"
#include "render3d/pixel_window.h"

using namespace render3d_test;

namespace {

constexpr int kW = 160, kH = 120;
const char* const kChildFlag = "DRAVENHO_WARPSKY_CHILD";

const char* kRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  sky1
box -272 -272 0   -256 272 256  wall1
box  256 -272 0    272 272 256  wall1
box -256 -272 0    256 -256 256 wall1
box -256  256 0    256 272 256  wall1
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)";

class SkyPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the child under a virtual display";
        if (!OpenPixelWindow("warpsky", kW, kH)) GTEST_SKIP() << "no GL window: " << Plat_WindowError();
        vid_gl_ready = 1;
        Fresh(false);
        warpsky_test::RegisterEffectVariables();
        UseWindowMode(kW, kH);
        const char* faces[] = {"rt", "bk", "lf", "ft", "up", "dn"};
        for (const char* f : faces) {
            bool up = !std::strcmp(f, "up");
            WriteFile(std::string("gfx/env/dusk") + f + ".tga",
                      kit::tga(kit::flat_image(16, 16, up ? 30 : 20, up ? 200 : 20, up ? 40 : 220)));
        }
        mapc::Options o;
        o.textures = {Solid("floor1", 100), Solid("wall1", 100), Solid("sky1", 101)};
        world = LoadWorld(kRoom, o);
        ASSERT_NE(world, nullptr);
        sky_cycle_loaded = 0;
        client_state.time = 1.0;
        FullWindowView(kW, kH);
    }
    void TearDown() override {
        if (!std::getenv(kChildFlag)) return;
        r_skybox_name[0] = 0;
        ClosePixelWindow();
    }
    Model* world = nullptr;
    struct Pixel {
        int r, g, b;
    };
    Pixel Look(float pitch) {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[0] = pitch;
        r_refdef.eyeAngles[1] = r_refdef.eyeAngles[2] = 0;
        visible_count = 0;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
        uint8_t p[4] = {};
        gl.ReadBuffer(GL_BACK);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(kW / 2, kH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
};

TEST_F(SkyPixels, LookingUpShowsTheBoxFaceAndTheWallStaysAWall) {
    R_ChangeSkyBox("dusk");
    ASSERT_NE(skybox_faces[4], 0);
    Pixel up = Look(-90);
    EXPECT_GT(up.g, 150) << up.r << " " << up.g << " " << up.b;
    EXPECT_LT(up.r, 80);
    EXPECT_LT(up.b, 90);
    Pixel wall = Look(0);
    EXPECT_GT(wall.r, wall.g + 40) << wall.r << " " << wall.g << " " << wall.b;  // the red wall texture
}

// Runs the SkyPixels tests of this program again under a virtual display.
TEST(SkyPixelsUnderDisplay, ChildPasses) {
    ExpectChildPassesUnderDisplay(kChildFlag, "SkyPixels.*", static_cast<int>(getpid() * 11), "[  PASSED  ] 1 test");
}

}  // namespace
