// The sample game's alias models as the engine loads them from the built pack: every texel
// their triangles sample keeps a visible colour after the loader floods the skin's background
// (the region of the top-left texel's colour) with black. A skin of one flat colour is all
// background, so the items came out black until the models kept their corner apart; the beam
// pieces, drawn at full brightness, showed the near-black first colour of their ramps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "models/alias.h"
#include "models/models_env.h"

namespace {

namespace fs = std::filesystem;

class SampleModels : public ::testing::Test {
protected:
    void SetUp() override {
        models_test::Fresh(0);
        fs::path pak = fs::path(TEST_BUILD_DIR) / ".." / "game" / "zu1" / "pak0.pak";
        ASSERT_TRUE(fs::exists(pak)) << "build the sample_game target first";
        fs::path dir = test_env::GameDir("samplegame_models");
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(pak, dir / "pak0.pak");
        com_searchpaths = nullptr;
        COM_AddGameDir(dir.string().c_str());
    }
};

TEST_F(SampleModels, SkinsKeepTheirColourWhereTheTrianglesSampleThem) {
    // The game's own palette is the kit's.
    const kit::Palette& pal = kit::default_palette();
    for (const char* name : {"progs/medkit.mdl", "progs/gem.mdl", "progs/player.mdl", "progs/caster.mdl",
                             "progs/armour.mdl", "progs/shells.mdl", "progs/v_launcher.mdl", "progs/bolt.mdl",
                             "progs/bolt2.mdl", "progs/bolt3.mdl"}) {
        SCOPED_TRACE(name);
        Model* m = Mod_FindAndLoad(name, 0);
        ASSERT_NE(m, nullptr) << test_env::LinesFrom(0);
        const auto* h = static_cast<const AliasMesh*>(Mod_Extradata(m));
        ASSERT_NE(h, nullptr);
        ASSERT_GT(h->texels[0], 0) << "no 8-bit copy of skin 0";
        const auto* base = reinterpret_cast<const uint8_t*>(h);
        const uint8_t* skin = base + h->texels[0];
        const int w = h->skinwidth, ht = h->skinheight;

        // Walk the command list: a count word, then that many (s, t) pairs, until a 0 word.
        int ofs = h->commands, sampled = 0;
        for (int guard = 0; guard < 4096; guard++) {
            int32_t n;
            std::memcpy(&n, base + ofs, 4);
            ofs += 4;
            if (n == 0) break;
            for (int i = 0; i < (n < 0 ? -n : n); i++, ofs += 8) {
                float st[2];
                std::memcpy(st, base + ofs, 8);
                int x = static_cast<int>(st[0] * w), y = static_cast<int>(st[1] * ht);
                ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < ht) << st[0] << " " << st[1];
                int c = skin[y * w + x];
                int brightness = pal[c * 3] + pal[c * 3 + 1] + pal[c * 3 + 2];
                EXPECT_GT(brightness, 90) << "texel " << x << "," << y << " is palette " << c;
                sampled++;
            }
        }
        EXPECT_GT(sampled, 0);
    }
}

// Every model and sprite the game's program and levels name loads in the generation it was
// made in, with the frames its animations step through, and a box that holds its poses.
TEST_F(SampleModels, EveryModelLoadsWithItsFrames) {
    struct Case {
        const char* name;
        int type;        // kModAlias, kModY3 or kModSprite
        int generation;  // alias models: 1 or 2
        int frames;
        int flags;       // model flags the client reads (trails, spinning)
    };
    const Case cases[] = {
        {"progs/player.mdl", kModAlias, 1, 20, 0},     {"progs/brute.mdl", kModAlias, 2, 31, 0},
        {"progs/caster.mdl", kModAlias, 1, 31, 0},     {"progs/v_blaster.mdl", kModY3, 0, 5, 0},
        {"progs/v_launcher.mdl", kModAlias, 1, 5, 0},  {"progs/g_launcher.mdl", kModAlias, 1, 1, 8},
        {"progs/rocket.mdl", kModAlias, 1, 1, 1},      {"progs/firebolt.mdl", kModAlias, 1, 1, 0x40},
        {"progs/gib1.mdl", kModAlias, 1, 1, 4},        {"progs/gib2.mdl", kModAlias, 1, 1, 4},
        {"progs/armour.mdl", kModAlias, 1, 1, 8},      {"progs/shells.mdl", kModAlias, 1, 1, 0},
        {"progs/rockets.mdl", kModAlias, 1, 1, 0},     {"progs/s_explod.spr", kModSprite, 0, 6, 0},
        {"progs/s_flame.spr", kModSprite, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model* m = Mod_FindAndLoad(c.name, 0);
        ASSERT_NE(m, nullptr) << test_env::LinesFrom(0);
        EXPECT_EQ(m->type, c.type);
        if (c.type == kModAlias) {
            EXPECT_EQ(m->aliaskind, c.generation);
        }
        EXPECT_EQ(m->framecount, c.frames);
        if (c.type != kModSprite) {
            EXPECT_EQ(m->flags, c.flags);
        }
        for (int k = 0; k < 3; k++) EXPECT_LT(m->mins[k], m->maxs[k]);
    }
    // The figures stand on their box's floor: 24 units below the origin, as the game's boxes.
    for (const char* name : {"progs/player.mdl", "progs/brute.mdl", "progs/caster.mdl"}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(Mod_FindAndLoad(name, 0)->mins[2], -24, 1.01);
    }
}

}  // namespace
