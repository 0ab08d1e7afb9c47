// Screen pictures: the server's picture messages as its own writers make them, the anchors,
// the cut of outside fields, the table's limits, the one-shots and the HUD commands' texts.
#include <string>

#include "client/hud.h"
#include "client_env.h"
#include "core/cmd.h"
#include "draw_recorder.h"
#include "kit/kit.h"
#include "render/vid.h"

namespace {

namespace rec = draw_recorder;

// Drives the table of screen pictures, hud_pics, from its three sources: server messages, the HUD
// commands and one-shot calls. Messages are built with the server's own SVC writers into a TestMsg
// and passed to Parse, which fills the table. HUD_DrawPics then draws it into the recorder, where
// the tests read names, positions and alpha. The screen is fixed at 640 x 480 and the main test
// picture at 64 x 32, and the expected positions follow from these sizes. Tests that loop over
// cases clear the table first, because slots outlive a message.
class HudTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        Draw_ClearCacheForTests();
        HUD_ClearPics();
        vid_screen_width = 640;
        vid_screen_height = 480;
        // The files must exist before NameCached below, which loads the picture to learn the
        // pointer it will be drawn with. A picture without a name is recorded by its address, and
        // comparisons by path would fail.
        models_test::WriteFile("gfx/hudtest.lmp", kit::lmp(kit::make_picture(64, 32, 13, "HUD")));
        models_test::WriteFile("gfx/menudot1.lmp", kit::lmp(kit::make_picture(16, 16, 4)));
        rec::Install();
        rec::NameCached("gfx/hudtest.lmp");
    }
    void TearDown() override {
        // The recorder replaced the drawing functions for the whole process, so the defaults are
        // put back before the base fixture is taken down.
        StatusBar_DefaultOps();
        HUD_ClearPics();
        ClientEnv::TearDown();
    }

    static int Slots() {
        int n = 0;
        for (const ScreenPic& p : hud_pics) n += p.active;
        return n;
    }
    // Gives the first active slot with this tag, or null. Tags need not be unique, since loadhud
    // can add several slots with one tag. The pointer leads into the table itself, so it shows
    // later changes to that slot.
    static const ScreenPic* Tag(const std::string& tag) {
        for (const ScreenPic& p : hud_pics)
            if (p.active && tag == p.tag) return &p;
        return nullptr;
    }
    // Calls the handlers directly after splitting the line, so the commands need not be
    // registered. Any other word does nothing.
    static void Command(const char* line) {
        Cmd_SplitLine(line);
        const std::string word = Cmd_Arg(0);
        if (word == "loadhud") HUD_LoadHud_f();
        if (word == "unloadhud") HUD_UnloadHud_f();
        if (word == "listhud") HUD_ListHud_f();
    }
};

TEST_F(HudTest, ShowReplacesTheSlotOfItsTagEvenAfterAnEarlierSlotIsFreed) {
    TestMsg m;
    SVC_ShowLmp(&m, "a", "gfx/hudtest.lmp", 1, 2);
    SVC_ShowLmp(&m, "b", "gfx/hudtest.lmp", 3, 4);
    // Frees slot 0 while "b" sits in slot 1. The next show must search the whole table for its tag
    // before it takes a free slot, or "b" would be there twice.
    SVC_HideLmp(&m, "a");
    SVC_ShowLmp(&m, "b", "gfx/other.lmp", 5, 6);
    Parse(m);
    EXPECT_FALSE(hud_pics[0].active) << "the freed slot stays free";
    ASSERT_TRUE(hud_pics[1].active);
    EXPECT_STREQ(hud_pics[1].path, "gfx/other.lmp");
    EXPECT_EQ(hud_pics[1].x, 5);
    EXPECT_EQ(hud_pics[1].y, 6);
    EXPECT_EQ(Slots(), 1);
}

TEST_F(HudTest, MessagesForUnknownTagsChangeNothingAndTheNextOpcodeIsRead) {
    TestMsg m;
    SVC_ShowLmp(&m, "kept", "gfx/hudtest.lmp", 10, 20);
    // Each message for an unknown tag must still have its arguments read in full. Otherwise the
    // leftover bytes would be taken for the next opcode and "after" would not appear.
    SVC_ChangeLmp(&m, "nope", "gfx/changed.lmp");
    SVC_MoveLmp(&m, "nope", 3, 1, 1);
    SVC_HideLmp(&m, "nope");
    SVC_ShowLmp(&m, "after", "gfx/hudtest.lmp", 7, 8);
    Parse(m);
    ASSERT_NE(Tag("kept"), nullptr);
    EXPECT_STREQ(Tag("kept")->path, "gfx/hudtest.lmp");
    EXPECT_EQ(Tag("kept")->x, 10);
    ASSERT_NE(Tag("after"), nullptr) << "the message after them was parsed";
    EXPECT_EQ(Tag("after")->x, 7);

    // A move changes the place only; a change the picture only.
    TestMsg n;
    SVC_ShowLmpEx(&n, 0, "kept", "gfx/hudtest.lmp", 10, 20, 3, 50, 0, 0);
    // Anchor 2 counts y from the bottom edge, so 40 becomes 480 - 40 = 440 and x stays 30. The
    // mode set by the show before it must survive both this move and the change of picture.
    SVC_MoveLmp(&n, "kept", 2, 30, 40);
    SVC_ChangeLmp(&n, "kept", "gfx/changed.lmp");
    Parse(n);
    const ScreenPic* p = Tag("kept");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 30);
    EXPECT_EQ(p->y, 480 - 40);
    EXPECT_EQ(p->mode, HUD_MODE_PERCENT);
    EXPECT_STREQ(p->path, "gfx/changed.lmp");
}

// Server anchors ignore the picture's size, unlike loadhud. Anchors 1 to 3 subtract from the right
// edge, the bottom edge or both. On a centred axis 8000 means the middle, so 7950 gives 320 - 50 =
// 270. Numbers above 8 leave the position as sent.
TEST_F(HudTest, ServerAnchorsMoveTheRawPosition) {
    struct Case {
        int anchor, x, y, want_x, want_y;
    } cases[] = {
        {0, 10, 20, 10, 20},          {1, 10, 20, 630, 20},         {2, 10, 20, 10, 460},
        {3, 10, 20, 630, 460},        {4, 8000, 8000, 320, 240},    {4, 7950, 8020, 270, 260},
        {5, 8010, 20, 330, 20},       {6, 8010, 20, 330, 460},      {7, 10, 7990, 10, 230},
        {8, 10, 7990, 630, 230},      {9, 10, 20, 10, 20},          {255, -5, -6, -5, -6},
    };
    for (const Case& c : cases) {
        HUD_ClearPics();
        TestMsg m;
        // The table was just cleared, so the update message also has to create a slot when its tag
        // is not there yet.
        SVC_UpdateLmp(&m, c.anchor, "t", "gfx/hudtest.lmp", c.x, c.y);
        Parse(m);
        ASSERT_NE(Tag("t"), nullptr) << c.anchor;
        EXPECT_EQ(Tag("t")->x, c.want_x) << "anchor " << c.anchor;
        EXPECT_EQ(Tag("t")->y, c.want_y) << "anchor " << c.anchor;
    }
}

// Here the size counts: anchor 1 with x 10 gives 640 - 64 - 10 = 566. The centre value is 2000
// instead of the 8000 used in server messages.
TEST_F(HudTest, LoadhudAnchorsByThePicturesOwnSize) {
    struct Case {
        const char* line;
        int want_x, want_y;
    } cases[] = {
        {"loadhud gfx/hudtest.lmp 4 2000 2000", 320 - 32, 240 - 16},  // the picture's centre at the screen's
        {"loadhud gfx/hudtest.lmp 3 0 0", 640 - 64, 480 - 32},
        {"loadhud gfx/hudtest.lmp 1 10 5", 640 - 74, 5},
        {"loadhud gfx/hudtest.lmp 0 x y", 0, 0},  // words that are not numbers are 0
    };
    for (const Case& c : cases) {
        HUD_ClearPics();
        int mark = models_test::Mark();
        Command(c.line);
        // The lines give no tag, so the slot gets the default "hud".
        const ScreenPic* p = Tag("hud");
        ASSERT_NE(p, nullptr) << c.line << models_test::Since(mark);
        EXPECT_EQ(p->x, c.want_x) << c.line;
        EXPECT_EQ(p->y, c.want_y) << c.line;
        EXPECT_TRUE(models_test::Printed(mark, "pic gfx/hudtest.lmp, hudx " + std::to_string(c.want_x) + ", hudy " +
                                                   std::to_string(c.want_y)))
            << models_test::Since(mark);
    }
}

TEST_F(HudTest, OutsideStringsAreCutToTheirFields) {
    const std::string tag(40, 't'), path = "gfx/" + std::string(200, 'p') + ".lmp";
    TestMsg m;
    SVC_ShowLmp(&m, tag.c_str(), path.c_str(), 0, 0);
    Parse(m);
    ASSERT_EQ(Slots(), 1);
    // A tag keeps 31 characters and a path 127, each leaving room for the terminating zero.
    EXPECT_EQ(std::string(hud_pics[0].tag), tag.substr(0, 31));
    EXPECT_EQ(std::string(hud_pics[0].path), path.substr(0, 127));
    HUD_DrawPics();  // a name nothing can load draws nothing
    EXPECT_TRUE(rec::Draws().empty());

    TestMsg h;
    // The hide message carries all 40 characters, so the reader must cut them the same way before
    // comparing, or a long tag could not be removed.
    SVC_HideLmp(&h, tag.c_str());
    Parse(h);
    EXPECT_EQ(Slots(), 0) << "the cut tag names the same slot";

    Command(("loadhud gfx/hudtest.lmp 0 1 2 " + tag).c_str());
    ASSERT_EQ(Slots(), 1);
    EXPECT_EQ(std::string(hud_pics[0].tag), tag.substr(0, 31));
}

TEST_F(HudTest, DrawModesAndTheCopyCap) {
    // Mode 1 repeats the picture by its step, with at most 64 copies and none for a negative
    // count. Mode 3 reads the count as a percentage, so 50 gives alpha 0.5. Mode 0 and the unknown
    // mode 7 draw one opaque picture and ignore count and steps.
    struct Case {
        int mode, count, step_x, step_y;
        int copies;
        float alpha;  // -1 opaque
    } cases[] = {
        {1, 3, 10, 0, 3, -1}, {1, 1000, 1, 1, 64, -1}, {1, -3, 1, 1, 0, -1},
        {3, 50, 0, 0, 1, 0.5f}, {0, 9, 9, 9, 1, -1},   {7, 9, 9, 9, 1, -1},
    };
    for (const Case& c : cases) {
        HUD_ClearPics();
        rec::Draws().clear();
        int mark = models_test::Mark();
        TestMsg m;
        SVC_ShowLmpEx(&m, 3, "t", "gfx/hudtest.lmp", 100, 50, c.mode, c.count, c.step_x, c.step_y);
        Parse(m);
        // Anchor 3 turns 100, 50 into 640 - 100 = 540 and 480 - 50 = 430. The copies are counted
        // from there, so a step of 10 gives x 540, 550 and 560.
        EXPECT_TRUE(models_test::Printed(mark, " x: 540, y: 430 ")) << models_test::Since(mark);
        HUD_DrawPics();
        ASSERT_EQ(static_cast<int>(rec::Draws().size()), c.copies) << "mode " << c.mode << " count " << c.count;
        for (int j = 0; j < c.copies; j++) {
            const rec::Draw& d = rec::Draws()[static_cast<size_t>(j)];
            EXPECT_EQ(d.what, "gfx/hudtest.lmp");
            EXPECT_EQ(d.x, 540 + j * c.step_x);
            EXPECT_EQ(d.y, 430 + j * c.step_y);
            EXPECT_FLOAT_EQ(d.alpha, c.alpha);
        }
    }
    HUD_ClearPics();
    rec::Draws().clear();
    TestMsg t;
    // In mode 2 the path field is the text to draw, so it reaches the text call unchanged and no
    // picture is looked up.
    SVC_ShowLmpEx(&t, 0, "t", "&f9001red", 4, 5, 2, 0, 0, 0);
    Parse(t);
    HUD_DrawPics();
    ASSERT_EQ(rec::Draws().size(), 1u);
    EXPECT_EQ(rec::Draws()[0], (rec::Draw{"text:&f9001red", 4, 5, -1}));
}

TEST_F(HudTest, TheTableHolds256PicturesAndDropsTheNext) {
    TestMsg m;
    for (int i = 0; i < 257; i++) {
        // Parses what has been collected once fewer than 64 bytes are left, which is more than one
        // of these messages needs. The slots stay in the table between the parts, so the split
        // does not affect the count.
        if (m.buf.cursize > kNetMessageSize - 64) {
            Parse(m);
            SZ_Reset(&m.buf);
        }
        SVC_ShowLmp(&m, ("t" + std::to_string(i)).c_str(), "gfx/hudtest.lmp", i, 0);
    }
    Parse(m);
    EXPECT_EQ(Slots(), 256);
    // The 257th picture is the one dropped, and those already in the table are not pushed out.
    EXPECT_EQ(Tag("t256"), nullptr);
    EXPECT_NE(Tag("t255"), nullptr);
    // A full table takes no one-shot either, and a loadhud stops silently.
    const float at[3] = {1, 1, 0};
    HUD_PrintAt(at, 1, "lost");
    HUD_AddOneShotPic(at, 1, "gfx/hudtest.lmp");
    int mark = models_test::Mark();
    Command("loadhud gfx/hudtest.lmp 0 0 0");
    EXPECT_FALSE(models_test::Printed(mark, "pic gfx/hudtest.lmp")) << models_test::Since(mark);
    HUD_DrawPics();
    EXPECT_EQ(rec::Count("text:lost"), 0);
    // The lost one-shot has the same picture name as the others, so only the total shows that it
    // was not added.
    EXPECT_EQ(static_cast<int>(rec::Draws().size()), 256);
}

TEST_F(HudTest, ServerPicturesLeaveTheGameDirectoryAndTheCacheAlone) {
    // The picture is really written, so an empty recording comes from the form of the two names
    // and not from a lack of the file.
    models_test::WriteFile("gfx/in.lmp", kit::lmp(kit::make_picture(8, 8, 2)));
    TestMsg m;
    SVC_ShowLmp(&m, "up", "../zu1/gfx/in.lmp", 0, 0);
    SVC_ShowLmp(&m, "root", "/gfx/in.lmp", 0, 0);
    Parse(m);
    HUD_DrawPics();
    EXPECT_TRUE(rec::Draws().empty());

    // Every new name a server sends would stay in the picture cache: the table takes at most 128
    // (in this process, some are taken by the tests before).
    int mark = models_test::Mark();
    // The table is cleared on each round so that a full table cannot be what stops the names.
    // Names 0 to 127 could use up the whole allowance, so number 128 must not be tried at all,
    // while number 0 must be.
    for (int i = 0; i < 140; i++) {
        HUD_ClearPics();
        TestMsg n;
        SVC_ShowLmp(&n, "t", ("gfx/none" + std::to_string(i) + ".lmp").c_str(), 0, 0);
        Parse(n);
        HUD_DrawPics();
    }
    std::string text = models_test::Since(mark);
    EXPECT_NE(text.find("'gfx/none0.lmp'"), std::string::npos) << text;
    EXPECT_EQ(text.find("'gfx/none128.lmp'"), std::string::npos) << text;
}

TEST_F(HudTest, CommandTexts) {
    // Three bytes are too few for a picture, so this file is found but cannot be loaded. That
    // gives a different message from a missing file.
    models_test::WriteFile("gfx/bad.lmp", {1, 2, 3});
    struct Case {
        const char* line;
        const char* printed;
    } cases[] = {
        {"loadhud gfx/hudtest.lmp 0 0",
         "usage: loadhud <hudfile> <org> <px> <py> <tag>\n       loadhud <hudfile> <org> <px> <py>\n Default tag is 'hud'"},
        {"loadhud gfx/missing.lmp 0 0 0", "Pic not found"},
        {"loadhud gfx/bad.lmp 0 0 0", "Pic not load"},
        {"loadhud ../x.lmp 0 0 0", "loadhud: refused file name \"../x.lmp\""},
        {"unloadhud", "usage: unloadhud <tag>"},
        {"unloadhud a b", "usage: unloadhud <tag>"},
    };
    for (const Case& c : cases) {
        int mark = models_test::Mark();
        Command(c.line);
        EXPECT_TRUE(models_test::Printed(mark, c.printed)) << c.line << "\n" << models_test::Since(mark);
        // A command that fails must not leave a half-filled slot behind.
        EXPECT_EQ(Slots(), 0) << c.line;
    }

    for (const char* line : {"loadhud gfx/hudtest.lmp 0 1 2", "loadhud gfx/hudtest.lmp 0 3 4", "loadhud gfx/hudtest.lmp 0 5 6",
                             "loadhud gfx/hudtest.lmp 0 7 8 mine"})
        Command(line);
    EXPECT_EQ(Slots(), 4) << "a second loadhud with the same tag adds a slot";
    int mark = models_test::Mark();
    Command("listhud");
    // The listing follows slot order, and the value after "hudfile:" is the tag, not the picture's
    // path.
    EXPECT_TRUE(models_test::Printed(mark, "hudfile:'hud', x:'1' y:'2'\nhudfile:'hud', x:'3' y:'4'\n"
                                           "hudfile:'hud', x:'5' y:'6'\nhudfile:'mine', x:'7' y:'8'"))
        << models_test::Since(mark);
    // Removes every slot with the tag, here three of the four, not just the first match.
    Command("unloadhud hud");
    EXPECT_EQ(Slots(), 1);
    EXPECT_NE(Tag("mine"), nullptr);
}

TEST_F(HudTest, OneShotsAreDrawnOnceAndFreed) {
    // The text is anchored as the 16 x 16 dot would be.
    const float centre[3] = {2000, 2000, 4}, corner[3] = {50, 50, 0};
    HUD_PrintAt(centre, 1, "mid");
    HUD_PrintAt(corner, 1, "speed:   0.0");
    HUD_AddOneShotPic(corner, 0.25f, "gfx/hudtest.lmp");
    HUD_DrawPics();
    EXPECT_TRUE(rec::Has({"text:mid", 312, 232, -1})) << rec::Dump();
    EXPECT_TRUE(rec::Has({"text:speed:   0.0", 50, 50, -1})) << rec::Dump();
    ASSERT_TRUE(rec::Has({"gfx/hudtest.lmp", 50, 50, 0})) << rec::Dump();
    // Drawing frees the one-shot slots, so a caller that wants to keep something on screen has to
    // add it again for each frame.
    EXPECT_EQ(Slots(), 0);
    rec::Draws().clear();
    HUD_DrawPics();
    EXPECT_TRUE(rec::Draws().empty());

    // A picture-model entity: its origin's x and y, its origin's z as the anchor, its alpha.
    Model model{};
    std::snprintf(model.name, sizeof model.name, "gfx/hudtest.lmp");
    ClientEntity ent{};
    ent.model = &model;
    ent.origin[0] = 10;
    ent.origin[1] = 20;
    ent.origin[2] = 3;
    ent.alpha = 0.5f;
    HUD_DrawEntityPic(&ent);
    HUD_DrawPics();
    ASSERT_EQ(rec::Draws().size(), 1u);
    // Anchor 3 uses the picture's size here too: 640 - 64 - 10 = 566 and 480 - 32 - 20 = 428.
    EXPECT_EQ(rec::Draws()[0], (rec::Draw{"gfx/hudtest.lmp", 640 - 74, 480 - 52, 0.5f})) << rec::Dump();
    // Alpha is checked on its own because comparing two recorded draws looks only at name and
    // position.
    EXPECT_FLOAT_EQ(rec::Draws()[0].alpha, 0.5f);
    rec::Draws().clear();

    // Positions from game data saturate instead of overflowing.
    const float wild[3] = {1e30f, -1e30f, 4};
    // Converting a float far outside the range of int is undefined in C++, so the value has to be
    // limited before the conversion. The checks ask only for a large result with the right sign,
    // not for an exact limit.
    HUD_AddOneShotPic(wild, 1, "gfx/hudtest.lmp");
    HUD_DrawPics();
    ASSERT_EQ(rec::Draws().size(), 1u);
    EXPECT_GT(rec::Draws()[0].x, 100000);
    EXPECT_LT(rec::Draws()[0].y, -100000);
}

}  // namespace
