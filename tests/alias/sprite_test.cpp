// Sprites and picture models through the model cache: header, box, frames and groups, the
// external-image names of frames, and a table of damaged sprites with their messages.
#include <string>

#include "alias_env.h"
#include "models/sprite.h"

using namespace alias_test;

// Three single frames and one group of three images go through the loader and are checked in the
// cached block. Textures are numbered by frame for singles (_0), and by frame * 100 + image inside
// a group (3 * 100 + 1 gives _301).
TEST(SpriteLoad, FramesGroupsAndBox) {
    Fresh();
    kit::SpriteModel ks;
    ks.type = kSpriteOriented;
    ks.synctype = 1;
    ks.beamlength = 2.5f;
    for (int i = 0; i < 3; i++) {
        kit::SpriteEntry e;
        // The origin is the frame's left and top edge, so an 8 x 12 image at (-4, 6) spans -4 to 4
        // across and 6 down to -6, as the checks on f0 expect.
        e.frames.push_back({-4, 6, kit::make_picture(8, 12, i)});
        ks.frames.push_back(e);
    }
    kit::SpriteEntry group;
    group.group = true;
    group.intervals = {0.1f, 0.3f, 0.6f};
    for (int j = 0; j < 3; j++) group.frames.push_back({0, 0, kit::make_picture(33, 5, j)});
    ks.frames.push_back(group);
    // Frame 2 of group frame 3 has an external image: "<sprite without extension>_302".
    WriteFile("progs/grp_302.tga", kit::tga(kit::test_image(4, 4)));
    Model* m = Load("progs/grp.spr", kit::sprite(ks));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModSprite);
    // The group counts as one frame whatever its number of images: 3 + 1 = 4.
    EXPECT_EQ(m->framecount, 4);
    EXPECT_EQ(m->synctype, 1);
    // Largest frame 33 x 12: mins x = -16, maxs x = 16, z = +-6.
    EXPECT_FLOAT_EQ(m->mins[0], -16);
    // The width comes from the group's images and the height from the single frames, so the box
    // joins maxima of different frames. Halving is in whole numbers: 33 / 2 gives 16, not 16.5.
    EXPECT_FLOAT_EQ(m->maxs[1], 16);
    EXPECT_FLOAT_EQ(m->mins[2], -6);

    auto* sp = static_cast<SpriteModel*>(m->cache.data);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->type, kSpriteOriented);
    EXPECT_EQ(sp->maxwidth, 33);
    EXPECT_FLOAT_EQ(sp->beamlength, 2.5f);
    SpriteFrameDesc* fd = SpriteModel_Frames(sp);
    // The type says what frameptr points to, a SpriteFrame for 0 and a SpriteGroup otherwise, so
    // it must be checked before the cast.
    ASSERT_EQ(fd[0].type, 0);
    const auto* f0 = static_cast<const SpriteFrame*>(fd[0].frameptr);
    EXPECT_EQ(f0->width, 8);
    EXPECT_FLOAT_EQ(f0->up, 6);
    EXPECT_FLOAT_EQ(f0->down, -6);
    EXPECT_FLOAT_EQ(f0->left, -4);
    EXPECT_FLOAT_EQ(f0->right, 4);
    // Without an external image the frame's pixels are uploaded under the full name.
    EXPECT_EQ(f0->gl_texturenum, TextureNamed("progs/grp.spr_0"));
    // The equality above would also hold if both sides were 0, so this shows that a texture really
    // exists.
    EXPECT_NE(f0->gl_texturenum, 0);

    ASSERT_NE(fd[3].type, 0);
    auto* g = static_cast<SpriteGroup*>(fd[3].frameptr);
    ASSERT_EQ(g->numframes, 3);
    EXPECT_FLOAT_EQ(g->intervals[2], 0.6f);
    SpriteFrame** gf = SpriteGroup_Frames(g);
    EXPECT_EQ(gf[2]->gl_texturenum, TextureNamed("progs/grp_302"));
    EXPECT_NE(gf[2]->gl_texturenum, 0);
    EXPECT_EQ(gf[1]->gl_texturenum, TextureNamed("progs/grp.spr_301"));
    EXPECT_EQ(gf[1]->width, 33);
}

TEST(SpriteLoad, PicturesAreModelsWhateverTheirContents) {
    Fresh();
    // Three arbitrary bytes are enough: loading must succeed without judging the contents.
    Model* m = Load("pics/junk.lmp", {1, 2, 3});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModPicture);
}

TEST(SpriteErrors, DamagedFilesGiveTheirMessages) {
    Fresh();
    kit::SpriteModel ks = kit::sprite_single(4, 4);
    const kit::Bytes good = kit::sprite(ks);
    kit::SpriteModel grp;
    kit::SpriteEntry e;
    e.group = true;
    // Only the second interval is bad, so a check of the first one alone would miss it.
    e.intervals = {0.1f, 0.0f};
    e.frames = {{0, 0, kit::make_picture(2, 2, 1)}, {0, 0, kit::make_picture(2, 2, 1)}};
    grp.frames.push_back(e);
    // The bytes are taken now because grp is changed below for the empty group case.
    const kit::Bytes badinterval = kit::sprite(grp);
    grp.frames[0].frames.clear();
    grp.frames[0].intervals.clear();
    kit::SpriteEntry big;
    big.frames.push_back({0, 0, kit::make_picture(10, 10, 1)});
    grp.frames.push_back(big);  // room enough in the file for two frames
    const kit::Bytes emptygroup = kit::sprite(grp);
    // A 4-byte frame type follows the header. From the origin's x, the width lies at + 8 and the
    // height at + 12, which the two frame size cases overwrite.
    const size_t frame = kit::kSpriteHeaderSize + 4;  // the first frame's origin x
    struct Case {
        const char* what;
        kit::Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"version", kit::with_i32(good, kit::kSpriteOffVersion, 2), "progs/bad.spr has wrong version number (2 should be 1)"},
        {"no frames", kit::sprite_with_frame_count(good, 0), "Mod_LoadSpriteModel: Invalid # of frames: 0"},
        {"negative frames", kit::with_i32(good, kit::kSpriteOffFrameCount, -3), "Invalid # of frames: -3"},
        {"many frames", kit::with_i32(good, kit::kSpriteOffFrameCount, 1 << 30), "Mod_LoadSpriteModel: progs/bad.spr is damaged"},
        {"interval", badinterval, "Mod_LoadSpriteGroup: interval<=0"},
        {"empty group", emptygroup, "Mod_LoadSpriteGroup: progs/bad.spr has an invalid # of frames: 0"},
        {"wide frame", kit::with_i32(good, frame + 8, 1 << 20), "is damaged"},
        {"negative frame", kit::with_i32(good, frame + 12, -1), "is damaged"},
        {"pixels cut", kit::cut_end(good, 1), "is damaged"},
        {"header cut", kit::truncated(good, 20), "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = LoadError("progs/bad.spr", c.bytes);
        // A row may hold just a fragment of the message, since the text is searched and not
        // compared whole.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

TEST(ModelsDedicated, EveryKindLoadsWithoutImages) {
    Fresh();
    // With this image present, a zero texture below comes from the dedicated setting and not from
    // a missing file.
    WriteFile("progs/tri.tga", kit::tga(kit::test_image(4, 4)));
    sys_dedicated = 1;
    Model* y1 = Load("progs/a.mdl", kit::y1_model(kit::y1_triangle_model()));
    Model* y2 = Load("progs/tri.md2", kit::y2_model(kit::y2_triangle_model()));
    Model* y3 = Load("progs/tri.md3", kit::y3_model(kit::y3_triangle_model()));
    Model* spr = Load("progs/s.spr", kit::sprite(kit::sprite_single(4, 4)));
    // The flag is cleared before the first ASSERT, which would leave the test at once and let the
    // setting leak into later tests.
    sys_dedicated = 0;
    ASSERT_NE(y1, nullptr);
    ASSERT_NE(y2, nullptr);
    ASSERT_NE(y3, nullptr);
    ASSERT_NE(spr, nullptr);
    EXPECT_EQ(static_cast<const Y2Mesh*>(Mod_Extradata(y2))->gl_texturenum[0], 0);  // no images on a server
    EXPECT_EQ(y3->type, kModY3);
    EXPECT_EQ(spr->type, kModSprite);
}
