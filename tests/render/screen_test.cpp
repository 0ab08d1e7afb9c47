// The screen's arithmetic and files without a display: the view rectangle from "viewsize" and
// "fov", screenshot naming and the TGA layout, the zone definition file, the crosshair script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "core/cmd.h"
#include "render/render.h"
#include "render/screen.h"
#include "render_env.h"

namespace {

using render_test::FreshCore;

// The order matters: FreshCore sets the window to 640 x 480 and starts the pool and the console
// anew, so the two variables are registered and the wanted size is written only after it. Tests
// call this before Cvar_Set on "fov" or "viewsize".
void FreshScreen(unsigned w, unsigned h) {
    FreshCore();
    Cvar_RegisterVariable(&scr_fov);
    Cvar_RegisterVariable(&scr_viewsize);
    vid_screen_width = w;
    vid_screen_height = h;
    client_state.intermission = 0;
}

TEST(ViewRect, ViewsizeAndFovAreClampedAndShapeTheView) {
    // Up to 100 the size is a percentage of the window: 50 of 640 x 480 gives 320 x 240, centred
    // at (160, 120). Above 100 only the status lines shrink, from 48 through 24 at 110 to 0 at
    // 120. In the last row 30 percent of 300 would be 90 columns, but the width stops at 96, so x
    // is (300 - 96) / 2 = 102 while the height fills all 200 rows.
    struct {
        const char* viewsize;
        const char* fov;
        unsigned w, h;
        int x, y, width, height, status;
        const char* viewsize_after;
        const char* fov_after;
    } cases[] = {
        {"130", "90", 640, 480, 0, 0, 640, 480, 0, "120", "90"},
        {"100", "90", 640, 480, 0, 0, 640, 480, 48, "100", "90"},
        {"110", "90", 640, 480, 0, 0, 640, 480, 24, "110", "90"},
        {"50", "5", 640, 480, 160, 120, 320, 240, 48, "50", "10"},
        {"30", "200", 300, 200, 102, 0, 96, 200, 48, "30", "170"},
    };
    for (const auto& c : cases) {
        FreshScreen(c.w, c.h);
        Cvar_Set("viewsize", c.viewsize);
        Cvar_Set("fov", c.fov);
        SCR_ComputeViewRect();
        EXPECT_EQ(scr.view_rect.x, c.x) << c.viewsize;
        EXPECT_EQ(scr.view_rect.y, c.y) << c.viewsize;
        EXPECT_EQ(scr.view_rect.width, c.width) << c.viewsize;
        EXPECT_EQ(scr.view_rect.height, c.height) << c.viewsize;
        EXPECT_EQ(scr.status_lines, c.status) << c.viewsize;
        EXPECT_STREQ(Cvar_StringOf("viewsize"), c.viewsize_after);
        EXPECT_STREQ(Cvar_StringOf("fov"), c.fov_after);
    }
}

// A server's field-of-view message sets the value without the text; a text that already reads
// the bound must not let the stray value through to the vertical field of view.
TEST(ViewRect, StrayFovValueIsClampedWhateverTheText) {
    // The first, second and last rows start with text that already equals the bound, so comparing
    // texts would find nothing to change. The other two also need the text rewritten.
    struct {
        const char* text;
        float value;
        float clamped;
        const char* text_after;
    } cases[] = {
        {"170", 255, 170, "170"},
        {"10", 0, 10, "10"},
        {"90", 0, 10, "10"},
        {"90", 255, 170, "170"},
        {"170", 180, 170, "170"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FreshScreen(640, 480);
        Cvar_Set("fov", c.text);
        // Written directly and after Cvar_Set, which would otherwise replace it; this is what
        // makes value and text disagree.
        scr_fov.value = c.value;
        SCR_ComputeViewRect();
        EXPECT_FLOAT_EQ(scr_fov.value, c.clamped);
        EXPECT_FLOAT_EQ(scr_refdef.hfov, c.clamped);
        EXPECT_STREQ(Cvar_StringOf("fov"), c.text_after);
    }
}

// The console panel slides by "scr_conspeed" a frame; a step that is no number, points away from
// the goal or overshoots by far leaves the panel on the screen (its height becomes a row count).
TEST(ConsoleSlide, PanelStaysOnTheScreenWhateverTheStep) {
    static Model world;
    // Equal bounds demand an exact height: 240 - 900 must stop at 0, and an opening panel must
    // stop at 240, half of the 480 rows. The wider bounds only require a height on the screen. A
    // height that became NaN fails too, because comparisons with NaN are false.
    struct {
        float speed;
        int dest;
        float start, low, high;
    } cases[] = {
        {900, key_game, 240, 0, 0},
        {-1e30f, key_game, 240, 0, 480},
        {-1e30f, key_console, 100, 0, 480},
        {1e30f, key_console, 0, 240, 240},
        {std::numeric_limits<float>::quiet_NaN(), key_game, 240, 0, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        FreshScreen(640, 480);
        Cvar_RegisterVariable(&scr_conspeed);
        // A model in slot 1 and signon 4 stand for a running game, the state in which the open
        // console is expected to cover half the screen.
        client_state.model_precache[1] = &world;
        client_static.signon = 4;
        key_dest = c.dest;
        scr.plaque_frame = 0;
        scr.console_height = c.start;
        scr_conspeed.value = c.speed;
        // The height carries over from frame to frame, so a bad result would feed the next step.
        // The first frame is checked as well, so the large steps must arrive at once.
        for (int frame = 0; frame < 3; frame++) {
            SCR_SlideConsole();
            EXPECT_GE(scr.console_height, c.low);
            EXPECT_LE(scr.console_height, c.high);
        }
    }
    // These globals outlive the test and FreshCore does not reset signon or key_dest, so they are
    // put back for the tests that follow in the same process.
    client_state.model_precache[1] = nullptr;
    client_static.signon = 0;
    key_dest = key_game;
}

TEST(ViewRect, VerticalFieldOfView) {
    // The vertical angle is 2 * atan(tan(90 / 2) * 480 / 640) = 2 * atan(0.75), about 73.74
    // degrees; a square view keeps the horizontal angle.
    EXPECT_NEAR(SCR_ComputeFov(90, 640, 480), 73.74f, 0.01f);
    EXPECT_NEAR(SCR_ComputeFov(90, 100, 100), 90.0f, 0.01f);
}

TEST(Screenshots, NamesTakeTheFirstFreeNumber) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(TEST_BUILD_DIR) / "render_fixtures" / "shotnames";
    // Files left by an earlier run would occupy the numbers, and the first name would no longer be
    // 000.
    fs::remove_all(dir);
    fs::create_directories(dir);
    char name[64];
    ASSERT_TRUE(SCR_FindShotName(dir.c_str(), "tga", name, sizeof name));
    EXPECT_STREQ(name, "dravenho_000.tga");
    // Fills 000 to 998, which leaves 999 as the last free number. Empty files are enough, since
    // only the names count.
    for (int i = 0; i < 999; i++) {
        char n[64];
        std::snprintf(n, sizeof n, "dravenho_%03d.tga", i);
        std::FILE* f = std::fopen((dir / n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_TRUE(SCR_FindShotName(dir.c_str(), "tga", name, sizeof name));
    EXPECT_STREQ(name, "dravenho_999.tga");
    // Numbers are counted per extension, so the taken "tga" names do not move the first "png"
    // name.
    ASSERT_TRUE(SCR_FindShotName(dir.c_str(), "png", name, sizeof name));
    EXPECT_STREQ(name, "dravenho_000.png");
    // With 999 taken too, all thousand three-digit names are used up and the search has to report
    // failure.
    std::fclose(std::fopen((dir / "dravenho_999.tga").c_str(), "w"));
    EXPECT_FALSE(SCR_FindShotName(dir.c_str(), "tga", name, sizeof name));
}

TEST(Screenshots, TgaHeaderAndBlueGreenRedPixels) {
    // Three pixels wide, two high, rows bottom first as read back.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    uint8_t out[18 + sizeof rgb];
    SCR_BuildTGA(rgb, 3, 2, out);
    // Bytes 12 to 15 hold width and height, low byte first; byte 2 marks uncompressed true colour
    // and byte 16 gives 24 bits per pixel.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    for (int i = 0; i < 18; i++) EXPECT_EQ(out[i], header[i]) << "header byte " << i;
    EXPECT_EQ(out[18], 3);
    EXPECT_EQ(out[19], 2);
    EXPECT_EQ(out[20], 1);
    // The last pixel, 16 17 18 in the input, is still last in the output as 18 17 16: only the
    // channels swap, and the rows keep their bottom-first order.
    EXPECT_EQ(out[18 + 15], 18);
    EXPECT_EQ(out[18 + 17], 16);
}

TEST(Zones, FileWritesSixDecimalsAndEnableOne) {
    FreshCore();
    zone_fogred.value = 0.25f;
    zone_foggreen.value = 0.5f;
    zone_fogblue.value = 1;
    zone_speed.value = 2;
    // Zero on purpose: the expected text still says 1, so the writer must not copy this variable.
    zone_enable.value = 0;
    zone_start.value = 10;
    zone_end.value = 2048;
    char text[1024];
    int n = R_ZoneFileText(text, sizeof text);
    // Built from n characters, so the returned length has to match the text exactly, without a
    // terminator.
    EXPECT_EQ(std::string(text, n),
              "// Zone Def File\n"
              "zone_fogred\t\t0.250000\n"
              "zone_foggreen\t\t0.500000\n"
              "zone_fogblue\t\t1.000000\n"
              "zone_speed\t\t2.000000\n"
              "zone_enable\t\t1\n"
              "zone_start\t\t10.000000\n"
              "zone_end\t\t2048.000000\n");
    // Far too small for even the first line; the returned length must stay below the buffer size
    // and not report what the full text would need.
    char tiny[8];
    n = R_ZoneFileText(tiny, sizeof tiny);
    EXPECT_LT(n, 8);
}

TEST(Zones, CommandsCheckTheirArguments) {
    FreshCore();
    R_Startup();
    int mark = con.current_line;
    // The first three lines have the wrong number of words and should print usage. "savezone x" is
    // well formed but there is no map to save for, and the last name tries to climb out of the
    // game directory.
    Cbuf_AddText("loadzone\nloadzone a b\nsavezone\nsavezone x\nloadzone ../etc/passwd\n");
    Cbuf_RunLines();
    std::string out = render_test::Since(mark);
    EXPECT_NE(out.find("loadzone <zone> : load a zone definition file"), std::string::npos) << out;
    EXPECT_NE(out.find("savezone <zone> : save a zone definition file"), std::string::npos) << out;
    EXPECT_NE(out.find("No map loaded."), std::string::npos) << out;
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
}

TEST(Crosshair, ScriptSetsEntriesAndSkipsBadBlocks) {
    // The entries are global, so they are reset here; otherwise values from an earlier script
    // could satisfy or spoil the checks below.
    for (auto& e : crosshair_entries) e = CrosshairEntry{};
    // Keywords match in either case and the unknown "bogus" does not spoil its block. The blocks
    // headed "x", 12 and nothing at all must be dropped whole without disturbing the valid block 9
    // between them.
    Draw_ParseCrosshairScript(
        "2 { set xsize 16 SET ysize 12 set ALPHA 0.5 set red 1 set bogus 3 }\n"
        "x { set xsize 99 }\n"
        "12 { set xsize 77 }\n"
        "9 { set green 0.25 }\n"
        "{ set blue 1 }\n");
    EXPECT_FLOAT_EQ(crosshair_entries[2].xsize, 16);
    EXPECT_FLOAT_EQ(crosshair_entries[2].ysize, 12);
    EXPECT_FLOAT_EQ(crosshair_entries[2].alpha, 0.5f);
    EXPECT_FLOAT_EQ(crosshair_entries[2].red, 1);
    EXPECT_FLOAT_EQ(crosshair_entries[9].green, 0.25f);
    // Looks through all ten entries, because a bad heading might land in an unexpected one, such
    // as "x" read as number 0.
    for (int i = 0; i < 10; i++) {
        EXPECT_NE(crosshair_entries[i].xsize, 99);
        EXPECT_NE(crosshair_entries[i].xsize, 77);
        EXPECT_EQ(crosshair_entries[i].blue, 0);
    }
    // An image name that would leave the game directory is refused.
    crosshair_textures[4] = 0;
    Draw_ParseCrosshairScript("4 { file ../../outside }");
    EXPECT_EQ(crosshair_textures[4], 0);
    // A truncated script stops quietly.
    Draw_ParseCrosshairScript("3 { set xsize");
    // Nothing is expected of the entries here; the check is that both calls return when the text
    // ends before a value or a file name.
    Draw_ParseCrosshairScript("3 { file");
}

}  // namespace

namespace {

TEST(PlayerSkins, TranslationMovesTheTwoColourRows) {
    uint8_t table[256];
    // The high four bits pick the top colour and the low four the bottom one, each a row of 16
    // palette entries: 4 starts at 64 and 15 at 240.
    R_BuildSkinTranslation(0x4F, table);
    for (int i = 0; i < 256; i++) {
        int want = i;
        if (i >= 16 && i < 32) want = 64 + (i - 16);          // top colour 4: a forward ramp
        if (i >= 96 && i < 112) want = 240 + 15 - (i - 96);   // bottom colour 15: reversed
        EXPECT_EQ(table[i], want) << "index " << i;
    }
    // The other way round: top colour 8 is reversed, so 16 maps to 143 and 31 to 128, while bottom
    // colour 0 runs forward from index 0.
    R_BuildSkinTranslation(0x80, table);
    EXPECT_EQ(table[16], 128 + 15);
    EXPECT_EQ(table[31], 128);
    EXPECT_EQ(table[96], 0);
}

TEST(ViewRect, SizeUpAndDownStepByTen) {
    FreshScreen(640, 480);
    Cvar_Set("viewsize", "100");
    SCR_ViewLarger_f();
    EXPECT_FLOAT_EQ(scr_viewsize.value, 110);
    SCR_ComputeViewRect();
    EXPECT_EQ(scr.status_lines, 24);
    SCR_ViewSmaller_f();
    SCR_ViewSmaller_f();
    SCR_ViewSmaller_f();
    // One step up and three down from 100 give 80, and 80 percent of 640 x 480 is the 512 x 384
    // checked below.
    EXPECT_FLOAT_EQ(scr_viewsize.value, 80);
    SCR_ComputeViewRect();
    EXPECT_EQ(scr.view_rect.width, 512);
    EXPECT_EQ(scr.view_rect.height, 384);
}

}  // namespace

namespace {

TEST(LoadingPlaque, HoldsTheScreenUntilHiddenOrSixtySeconds) {
    FreshScreen(640, 480);
    scr_hold_updates = 0;
    client_static.state = ca_disconnected;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(scr_hold_updates, 0);  // nothing shown without a game on screen

    client_static.state = ca_connected;
    client_static.signon = 4;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(scr_hold_updates, 1);
    SCR_HideLoadingPlaque();
    EXPECT_EQ(scr_hold_updates, 0);

    SCR_ShowLoadingPlaque();
    // Moves the start of the hold 61 seconds back in place of waiting. It has to follow the call
    // that shows the plaque, so that this time is the one the next frame sees.
    scr.updates_off_since = Sys_Time() - 61;
    int mark = con.current_line;
    SCR_DrawFrame();
    EXPECT_EQ(scr_hold_updates, 0);
    EXPECT_NE(render_test::Since(mark).find("load failed."), std::string::npos);

    // A hold of quiet printing is not the plaque's to release or time out.
    scr_hold_updates = 1;
    scr.updates_off_since = Sys_Time() - 100;
    SCR_DrawFrame();
    SCR_HideLoadingPlaque();
    EXPECT_EQ(scr_hold_updates, 1);
    // The test releases its own hold and clears the connection state, as later tests share these
    // globals.
    scr_hold_updates = 0;
    client_static.state = ca_disconnected;
    client_static.signon = 0;
}

}  // namespace
