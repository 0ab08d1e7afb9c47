// Status bar: what it draws where, from client states that show each rule, recorded through
// its drawing primitives with the kit's wad and pictures.
#include <functional>
#include <string>
#include <vector>

#include "client_env.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/wad.h"
#include "draw_recorder.h"
#include "kit/kit.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"

namespace {

namespace rec = draw_recorder;
using rec::Draw;

class StatusBarTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        models_test::WriteFile("gfx.wad", kit::gfx_wad());
        models_test::WriteFile("gfx/complete.lmp", kit::lmp(kit::make_picture(188, 24, 12)));
        models_test::WriteFile("gfx/inter.lmp", kit::lmp(kit::make_picture(160, 136, 7)));
        models_test::WriteFile("gfx/finale.lmp", kit::lmp(kit::make_picture(288, 24, 12)));
        models_test::WriteFile("gfx/ranking.lmp", kit::lmp(kit::make_picture(160, 24, 9)));
        W_LoadWadFile("gfx.wad");
        Draw_ClearCacheForTests();
        vid_screen_width = 640;
        vid_screen_height = 480;
        scr.status_lines = 48;
        scr.console_height = 0;
        com_sembrix = com_tarvel = 0;
        FakeServerInfo(1);
        client_state.client_time = 10;
        client_state.player_stats[STAT_HEALTH] = 100;
        client_state.view_entity_number = 1;
        sbar_alpha.value = 0;
        sbar_weaponsalpha.value = 0.5f;
        Cvar_Set("mod_hdigits", "3");
        Cvar_Set("mod_kiu", "0");
        Load();
    }
    void TearDown() override {
        com_sembrix = com_tarvel = 0;
        Cvar_SetOrCreate("teamplay", "0");
        StatusBar_DefaultOps();
        ClientEnv::TearDown();
    }
    void Load() {
        StatusBar_LoadPictures();
        rec::Names().clear();
        for (const kit::WadLump& l : kit::standard_gfx_lumps())
            if (l.type == kit::kLumpPicture && W_FindLumpinfo(l.name.c_str())) rec::NameWad(l.name.c_str());
        disc_pic = Draw_WadPic("disc");
        for (const char* p : {"gfx/complete.lmp", "gfx/inter.lmp", "gfx/finale.lmp", "gfx/ranking.lmp"}) rec::NameCached(p);
        rec::Install();
    }
};

struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<Draw> want;
    std::vector<Draw> absent;
    void (*draw)() = StatusBar_Draw;
};

TEST_F(StatusBarTest, DrawsEachRuleWhereItBelongs) {
    ClientState& cl = client_state;
    // Bar origin on a 640 x 480 screen: x + 160, y + 456.
    const Case cases[] = {
        {"a four-digit armour shows its last three digits",
         [&] { cl.player_stats[STAT_ARMOR] = 1234; },
         {{"num_2", 184, 456}, {"num_3", 208, 456}, {"num_4", 232, 456}},
         {{"num_1", 160, 456}}},
        {"a negative armour is red and right-aligned",
         [&] { cl.player_stats[STAT_ARMOR] = -5; },
         {{"anum_minus", 208, 456}, {"anum_5", 232, 456}},
         {}},
        {"mod_hdigits 5 draws health in five places from x 136",
         [&] { Cvar_Set("mod_hdigits", "5"); },
         {{"num_1", 344, 456}, {"num_0", 368, 456}, {"num_0", 392, 456}},
         {}},
        {"mod_hdigits 0 draws one place",
         [&] { Cvar_Set("mod_hdigits", "0"); },
         {{"num_0", 296, 456}},
         {{"num_1", 296, 456}}},
        {"mod_hdigits 99 is held at ten places",
         [&] { Cvar_Set("mod_hdigits", "99"); cl.player_stats[STAT_HEALTH] = 42; },
         {{"num_4", 296 + 8 * 24, 456}, {"num_2", 296 + 9 * 24, 456}},
         {}},
        {"a weapon picked up 0.35 s ago shows flash frame 5",
         [&] { cl.item_bits = 1; cl.item_pickup_time[0] = 9.65f; },
         {{"inva4_shotgun", 160, 440}},
         {}},
        {"a pick-up in the future (a rewound demo) shows the first flash",
         [&] { cl.item_bits = 1; cl.item_pickup_time[0] = 11; },
         {{"inva1_shotgun", 160, 440}},
         {}},
        {"after a second the active weapon shows row 1",
         [&] { cl.item_bits = 3; cl.item_pickup_time[0] = cl.item_pickup_time[1] = 8; cl.player_stats[STAT_ACTIVEWEAPON] = 2; },
         {{"inv_shotgun", 160, 440}, {"inv2_sshotgun", 184, 440}},
         {}},
        {"dead: the summary replaces the bar, the inventory stays",
         [&] {
             cl.player_stats[STAT_HEALTH] = -5;
             cl.player_stats[STAT_MONSTERS] = 3;
             cl.player_stats[STAT_TOTALMONSTERS] = 12;
             cl.client_time = 75;
             std::snprintf(cl.level_title, sizeof cl.level_title, "Hall");
         },
         {{"scorebar", 160, 456}, {"ibar", 160, 432}, {"text:Monsters:  3 / 12", 168, 460},
          {"text:Secrets :  0 /  0", 168, 468}, {"text:Time :  1:15", 344, 460}, {"text:Hall", 376, 468}},
         {{"sbar", 160, 456}, {"anum_minus", 320, 456}}},
        {"viewsize 110: the bar without the inventory",
         [&] { scr.status_lines = 24; },
         {{"sbar", 160, 456}, {"face1", 272, 456}},
         {{"ibar", 160, 432}}},
        {"low health: red digits and the face of level 1, then its pain face",
         [&] { cl.player_stats[STAT_HEALTH] = 20; cl.pain_face_until = 10; },
         {{"anum_2", 320, 456}, {"anum_0", 344, 456}, {"face_p4", 272, 456}},
         {{"face4", 272, 456}}},
        {"ammunition counts in small digits",
         [&] { cl.player_stats[STAT_SHELLS] = 50; cl.player_stats[STAT_SHELLS + 3] = 7; },
         {{"char:23", 178, 432}, {"char:18", 186, 432}, {"char:25", 144 + 22 + 164, 432}},
         {{"char:2", 170, 432}}},
        {"invulnerability: 666 in red and the disc",
         [&] { cl.item_bits = 1 << 20; },
         {{"anum_6", 184, 456}, {"anum_6", 232, 456}, {"disc", 160, 456}, {"face_invul2", 272, 456}},
         {}},
        {"mod_kiu: no face, no armour number, no ammunition",
         [&] { Cvar_Set("mod_kiu", "1"); cl.item_bits = 1 << 8; },
         {{"num_1", 296, 456}},
         {{"face1", 272, 456}, {"anum_0", 232, 456}, {"sb_shells", 384, 456}}},
        {"the frag row of a cooperative game brackets the viewer",
         [&] {
             FakeServerInfo(2);
             std::snprintf(scores_[0].name, 32, "me");
             scores_[0].frag_count = 7;
             scores_[0].color_pair = 0x4d;
         },
         {{"fill:72:28x4", 354, 433}, {"fill:216:28x3", 354, 437}, {"char:55", 372, 432},
          {"char:16", 164 + 186, 432}, {"char:17", 164 + 212, 432}},
         {}},
        {"deathmatch side list with fewer players than lines starts at the first",
         [&] {
             FakeServerInfo(4);
             cl.game_mode = 1;
             std::snprintf(scores_[0].name, 32, "alpha");
             scores_[0].frag_count = 5;
             std::snprintf(scores_[2].name, 32, "gamma");
             scores_[2].frag_count = 9;
         },
         {{"text:gamma", 372, 432}, {"text:alpha", 372, 440}, {"char:16", 324, 440}, {"char:17", 356, 440},
          {"char:57", 348, 432}},
         {{"char:16", 324, 432}}},
        {"dead in deathmatch: the uncentred summary, the ranking by frags and the side list",
         [&] {
             FakeServerInfo(2);
             cl.game_mode = 1;
             cl.player_stats[STAT_HEALTH] = 0;
             std::snprintf(scores_[0].name, 32, "me");
             scores_[0].frag_count = 3;
             scores_[0].color_pair = 0x4d;
             std::snprintf(scores_[1].name, 32, "you");
             scores_[1].frag_count = 5;
         },
         {{"scorebar", 0, 456}, {"text:Monsters:  0 /  0", 8, 460}, {"gfx/ranking.lmp", 240, 8},
          {"fill:8:40x4", 240, 40}, {"fill:8:40x4", 240, 44}, {"char:53", 264, 40}, {"text:you", 304, 40},
          {"fill:72:40x4", 240, 50}, {"fill:216:40x4", 240, 54}, {"char:51", 264, 50}, {"char:12", 232, 50},
          {"text:me", 304, 50}, {"text:you", 372, 432}, {"text:me", 372, 440}},
         {{"char:12", 232, 40}, {"scorebar", 160, 456}}},
        {"deathmatch intermission: only the ranking",
         [&] {
             FakeServerInfo(2);
             cl.game_mode = 1;
             std::snprintf(scores_[0].name, 32, "me");
         },
         {{"gfx/ranking.lmp", 240, 8}, {"text:me", 304, 40}, {"char:12", 232, 40}},
         {{"gfx/complete.lmp", 226, 144}, {"gfx/inter.lmp", 160, 176}},
         StatusBar_DrawIntermission},
        {"-sembrix puts the keys on the bar, not among the items",
         [&] {
             com_sembrix = 1;
             Load();
             cl.item_bits = (1 << 17) | (1 << 18) | (1 << 24);
         },
         {{"sb_key1", 369, 459}, {"sb_key2", 369, 468}, {"sb_wsuit", 448, 440}},
         {{"sb_key1", 352, 440}, {"sb_key2", 368, 440}}},
        {"-tarvel: its bars, armour bits and the team frame with gold frags",
         [&] {
             com_tarvel = 1;
             Load();
             FakeServerInfo(2);
             Cvar_SetOrCreate("teamplay", "5");
             scores_[0].color_pair = 0x0d;
             scores_[0].frag_count = 12;
             cl.item_bits = 1 << 24;
         },
         {{"r_invbar2", 160, 432}, {"sb_armor2", 160, 456}, {"r_teambord", 272, 456}, {"fill:8:22x9", 273, 459},
          {"fill:216:22x9", 273, 468}, {"char:19", 280, 459}, {"char:20", 287, 459}},
         {{"face1", 272, 456}}},
        {"intermission from the client state",
         [&] {
             cl.level_end_second = 125;
             cl.player_stats[STAT_SECRETS] = 1;
             cl.player_stats[STAT_TOTALSECRETS] = 2;
             cl.player_stats[STAT_MONSTERS] = 3;
             cl.player_stats[STAT_TOTALMONSTERS] = 14;
         },
         {{"gfx/complete.lmp", 226, 144}, {"gfx/inter.lmp", 160, 176}, {"num_2", 368, 184}, {"num_colon", 394, 184},
          {"num_0", 406, 184}, {"num_5", 426, 184}, {"num_1", 368, 224}, {"num_slash", 392, 224}, {"num_2", 448, 224},
          {"num_3", 368, 264}, {"num_1", 424, 264}, {"num_4", 448, 264}},
         {},
         StatusBar_DrawIntermission},
        {"finale", [] {}, {{"gfx/finale.lmp", 176, 16}}, {}, StatusBar_DrawFinale},
    };
    for (const Case& c : cases) {
        SetUp();
        c.set();
        rec::Draws().clear();
        c.draw();
        for (const Draw& d : c.want)
            EXPECT_TRUE(rec::Has(d)) << c.what << ": no " << d.what << " at " << d.x << "," << d.y << "\n" << rec::Dump();
        for (const Draw& d : c.absent)
            EXPECT_FALSE(rec::Has(d)) << c.what << ": " << d.what << " at " << d.x << "," << d.y;
        TearDown();
    }
    SetUp();
}

TEST_F(StatusBarTest, ViewSize120AndAFullConsoleDrawNothing) {
    scr.status_lines = 0;
    StatusBar_Draw();
    EXPECT_EQ(rec::Dump(), "");
    scr.status_lines = 48;
    scr.console_height = 480;
    StatusBar_Draw();
    EXPECT_EQ(rec::Dump(), "");
}

TEST_F(StatusBarTest, BarAlphaZeroIsOpaque) {
    for (float alpha : {0.0f, 0.5f}) {
        sbar_alpha.value = alpha;
        rec::Draws().clear();
        StatusBar_Draw();
        ASSERT_FALSE(rec::Draws().empty());
        EXPECT_EQ(rec::Count("sbar"), 1);
        for (const Draw& d : rec::Draws()) {
            if (d.what != "sbar") continue;
            EXPECT_FLOAT_EQ(d.alpha, alpha == 0 ? -1 : alpha);
        }
    }
}

TEST_F(StatusBarTest, FragOrderIsByFragsThenIndexAndSkipsTheNameless) {
    FakeServerInfo(5);
    const int frags[5] = {3, 8, 3, 99, 8};
    for (int i = 0; i < 5; i++) {
        if (i != 3) std::snprintf(scores_[i].name, 32, "p%d", i);
        scores_[i].frag_count = frags[i];
    }
    StatusBar_SortFrags();
    ASSERT_EQ(sbar_frag_count, 4);
    EXPECT_EQ(std::vector<int>(sbar_frag_order, sbar_frag_order + 4), (std::vector<int>{1, 4, 0, 2}));
}

TEST_F(StatusBarTest, AMissingWadPictureIsReportedOnceAndNotDrawn) {
    std::vector<kit::WadLump> lumps;
    for (const kit::WadLump& l : kit::standard_gfx_lumps())
        if (l.name != "sbar" && l.name != "face1") lumps.push_back(l);
    models_test::WriteFile("gfx.wad", kit::wad2(lumps));
    W_LoadWadFile("gfx.wad");
    Draw_ClearCacheForTests();
    int mark = models_test::Mark();
    Load();
    EXPECT_TRUE(models_test::Printed(mark, "StatusBar_Startup: 2 status bar pictures are missing from gfx.wad (first face1)"))
        << models_test::Since(mark);
    StatusBar_Draw();
    EXPECT_EQ(rec::Count("num_1"), 1) << "the rest of the bar is drawn\n" << rec::Dump();
}

}  // namespace
