// The view arithmetic: the viewport of a view rectangle (signed, never wrapping), the frustum of
// a 90-degree view, roll, bob, the blend of the colour shifts and the damage kick's shift.
#include <cmath>
#include <string>

#include "client/hud.h"
#include "core/sizebuf.h"
#include "net/net.h"
#include "render3d_env.h"
#include "server/protocol.h"
#include "server/sv_msg.h"

using namespace render3d_test;

namespace {

TEST(ViewArithmetic, ViewportWidensByOnePixelInsideTheWindowAndNeverWraps) {
    int vp[4];
    // Full window: nothing to widen.
    R_ViewportFromRect(0, 0, 640, 480, 640, 480, 0, 0, 640, 480, vp);
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[1], 0);
    EXPECT_EQ(vp[2], 640);
    EXPECT_EQ(vp[3], 480);
    // A centred rectangle at half scale in a window twice the virtual size.
    R_ViewportFromRect(80, 60, 160, 120, 320, 240, 0, 0, 640, 480, vp);
    EXPECT_EQ(vp[0], 159);
    EXPECT_EQ(vp[1], 120);
    EXPECT_EQ(vp[2], 322);
    EXPECT_EQ(vp[3], 241);
    // A rectangle taller than the space below it: the bottom edge goes below 0 instead of
    // wrapping round to a huge unsigned number.
    R_ViewportFromRect(0, 100, 320, 200, 320, 240, 0, 0, 320, 240, vp);
    EXPECT_EQ(vp[1], -61);
    EXPECT_EQ(vp[3], 141 + 61);
}

TEST(ViewArithmetic, NinetyDegreeFrustumRejectsBoxesBehindTheEye) {
    Vec_InitConstants();
    r_scene = {};
    const float angles[3] = {0, 0, 0};
    Vec_AnglesToAxes(angles, r_scene.forward, r_scene.right, r_scene.up);
    R_BuildFrustumPlanes(90, 90);
    EXPECT_FLOAT_EQ(r_scene.frustum[0].normal[0], 1);  // forward + right, not normalised
    EXPECT_EQ(r_scene.frustum[0].type, 5);
    const float front_min[3] = {100, -10, -10}, front_max[3] = {120, 10, 10};
    const float back_min[3] = {-120, -10, -10}, back_max[3] = {-100, 10, 10};
    const float side_min[3] = {10, 200, -10}, side_max[3] = {20, 220, 10};
    EXPECT_EQ(R_BoxOutsideFrustum(front_min, front_max), 0);
    EXPECT_EQ(R_BoxOutsideFrustum(back_min, back_max), 1);
    EXPECT_EQ(R_BoxOutsideFrustum(side_min, side_max), 1);
    // 90.0001 degrees takes the rotated planes: the same box stays in view.
    R_BuildFrustumPlanes(90.0001f, 90);
    EXPECT_NEAR(std::hypot(r_scene.frustum[0].normal[0], r_scene.frustum[0].normal[1]), 1, 1e-4);
    EXPECT_EQ(R_BoxOutsideFrustum(front_min, front_max), 0);
}

class View : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
};

TEST_F(View, RollGrowsWithSideSpeedToItsLimitAndKeepsTheSign) {
    const float angles[3] = {0, 0, 0};  // right is -y
    struct Case {
        float vy, roll;
    } cases[] = {{0, 0}, {-100, 1}, {-200, 2}, {-500, 2}, {100, -1}};
    for (const Case& c : cases) {
        const float v[3] = {0, c.vy, 0};
        EXPECT_FLOAT_EQ(View_RollAngle(angles, v), c.roll) << c.vy;
    }
}

TEST_F(View, BobIsClampedAndOffWithoutBob) {
    client_state.smoothed_velocity[0] = 1000;
    client_state.time = 0.15;  // a quarter into the rise: sin = 1
    EXPECT_FLOAT_EQ(View_BobOffset(), 4);
    client_state.time = 0.45;  // falling: 0.3 b - 0.7 b
    EXPECT_FLOAT_EQ(View_BobOffset(), -7);
    // A server's clock far beyond any int still gives a bob inside its limits.
    for (double t : {1e30, -1e30, 3e9}) {
        client_state.time = t;
        float b = View_BobOffset();
        EXPECT_GE(b, -7) << t;
        EXPECT_LE(b, 4) << t;
    }
    Cvar_Set("cl_bob", "0");
    EXPECT_EQ(View_BobOffset(), 0);
}

// The speed display leaves one-shot texts in the screen-picture table: the speed at (50, 50),
// then the stat named by the setting's integer part, or at 15 the player's place, at (50, 58);
// with "cl_bob" 0 the view does not bob and shows nothing.
TEST_F(View, SpeedDisplayTexts) {
    Cvar_RegisterVariable(&mod_showspeed);
    client_state.smoothed_velocity[0] = 30;
    client_state.smoothed_velocity[1] = 40;
    client_state.stats[1] = 7;
    client_state.stats[2] = -3;
    struct Case {
        const char* setting;
        const char* second;  // null: only the speed line
        const char* bob = "0.02";
    } cases[] = {
        {"0", nullptr}, {"1", nullptr}, {"1.5", "frags 7"}, {"2.5", "weapon -3"}, {"14.9", "monsters 0"},
        {"15", "somewhere"}, {"16", nullptr}, {"-1", nullptr}, {"1", nullptr, "0"}, {"15", nullptr, "0"},
    };
    for (const Case& c : cases) {
        HUD_ClearPics();
        Cvar_Set("mod_showspeed", c.setting);
        Cvar_Set("cl_bob", c.bob);
        View_BobOffset();
        if (c.setting[0] == '0' || std::string(c.bob) == "0") {
            EXPECT_FALSE(hud_pics[0].active) << c.setting;
            continue;
        }
        ASSERT_TRUE(hud_pics[0].active) << c.setting;
        EXPECT_STREQ(hud_pics[0].path, "speed:  50.0") << c.setting;
        EXPECT_EQ(hud_pics[0].mode, HUD_MODE_TEXT);
        EXPECT_EQ(hud_pics[0].one_shot, 1);
        EXPECT_EQ(hud_pics[0].x, 50);
        EXPECT_EQ(hud_pics[0].y, 50);
        EXPECT_EQ(hud_pics[1].active, c.second != nullptr) << c.setting;
        if (!c.second) continue;
        EXPECT_STREQ(hud_pics[1].path, c.second) << c.setting;
        EXPECT_EQ(hud_pics[1].x, 50);
        EXPECT_EQ(hud_pics[1].y, 58);
    }
    HUD_ClearPics();
}

TEST_F(View, BlendMixesTheShiftsInOrder) {
    client_state.color_shifts[0] = {{255, 0, 0}, 100};
    View_BlendShifts();
    EXPECT_NEAR(v_blend[0], 1, 1e-5);
    EXPECT_NEAR(v_blend[3], 100 / 255.0, 1e-5);
    client_state.color_shifts[1] = {{0, 0, 255}, 255};
    View_BlendShifts();
    EXPECT_NEAR(v_blend[3], 1, 1e-5);
    EXPECT_NEAR(v_blend[2], 1, 1e-5);  // a full second shift covers the first
    Cvar_Set("gl_cshiftpercent", "0");
    View_BlendShifts();
    EXPECT_EQ(v_blend[3], 0);
}

TEST_F(View, ContentsPickTheirShifts) {
    View_ContentsTint(-5);
    EXPECT_EQ(client_state.color_shifts[0].colour[0], 255);
    EXPECT_EQ(client_state.color_shifts[0].percent, 150);
    View_ContentsTint(-3);
    EXPECT_EQ(client_state.color_shifts[0].percent, 64);
    View_ContentsTint(-1);
    EXPECT_EQ(client_state.color_shifts[0].percent, 0);
    Cmd_RunLine("v_cshift 1 2 3 40", 1);
    View_ContentsTint(-2);
    EXPECT_EQ(client_state.color_shifts[0].colour[2], 3);
    EXPECT_EQ(client_state.color_shifts[0].percent, 40);
}

TEST_F(View, DeadPlayerRollsToEightyAndTheEyeStaysInTheBox) {
    ClientEntity* ent = CL_EntityNum(1);
    client_state.viewentity = 1;
    ent->origin[0] = 100;
    client_state.stats[STAT_HEALTH] = 0;
    Cvar_Set("scr_ofsx", "100");
    View_SetupRefDef();
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[2], 80);
    EXPECT_LE(r_refdef.eyeOrigin[0], 114.0f);
}

// A stair step on the ground is smoothed: the eye rises at 80 units a second and lags at most 12
// behind. The frame's message keeps the on-ground flag of the player data it does not carry, in a
// single-player game (whose server writes the flag into the client state itself) and after a
// reliable message of a network game.
TEST_F(View, StairStepOnTheGroundIsSmoothedWhateverTheMessagesCarry) {
    auto parse = [](bool with_player_data, int bits = SU_ONGROUND) {
        uint8_t data[256];
        sizebuf m;
        SZ_Init(&m, data, sizeof data);
        if (with_player_data) {
            MsgClientData d{};
            d.bits = bits;
            d.health = 100;
            ASSERT_TRUE(SVC_ClientData(&m, d));
        }
        ASSERT_TRUE(SVC_Nop(&m));
        memcpy(NetMessage.data, data, size_t(m.cursize));
        NetMessage.cursize = m.cursize;
        CL_ParseServerMessage();
    };
    for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "network game" : "single player");
        Cvar_Set("cl_bob", "0");
        ClientEntity* ent = CL_EntityNum(1);
        client_state.viewentity = 1;
        client_state.viewheight = 22;
        client_state.stats[STAT_HEALTH] = 100;
        ent->origin[2] = 0;
        client_state.on_ground = 0;
        View_SetupRefDef();  // off the ground the smoothed height follows the player

        if (network) parse(true);
        else client_state.on_ground = 1;  // the local server's frame
        parse(false);
        EXPECT_EQ(client_state.on_ground, 1);

        ent->origin[2] = 16;
        client_state.previous_time = client_state.time;
        client_state.time += 0.01;
        View_SetupRefDef();
        EXPECT_NEAR(r_refdef.eyeOrigin[2], 16 + 22 + 0.03125f - 12, 0.01f);
        client_state.previous_time = client_state.time;
        client_state.time += 0.05;
        View_SetupRefDef();
        EXPECT_NEAR(r_refdef.eyeOrigin[2], 16 + 22 + 0.03125f - 8, 0.01f);

        // Player data without the flag still takes it away.
        parse(true, 0);
        EXPECT_EQ(client_state.on_ground, 0);
    }
}

}  // namespace
