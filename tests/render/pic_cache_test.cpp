// The picture cache over real files without a display: ".lmp" sizes checked against the file,
// failed names kept (and not retried), the full cache refusing new names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/filesys.h"
#include "kit/kit.h"
#include "render/draw.h"
#include "render_env.h"

namespace fs = std::filesystem;

namespace {

class PicCache : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per test: CTest runs the tests of this file side by side.
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        base_ = (fs::path(TEST_BUILD_DIR) / "render_fixtures" / (std::string("piccache_") + t->name())).string();
        fs::remove_all(base_);
        kit::Picture good;
        good.width = 4;
        good.height = 2;
        good.pixels.assign(8, 7);
        kit::write_file(fs::path(base_) / "zu1/gfx/good.lmp", kit::lmp(good));
        kit::Bytes bad = kit::lmp(good);
        kit::set_i32(bad, 4, 1000);  // claims 4000 pixels, holds 8
        kit::write_file(fs::path(base_) / "zu1/gfx/short.lmp", bad);
        kit::Bytes huge = kit::lmp(good);
        kit::set_i32(huge, 0, 0x40000000);
        kit::set_i32(huge, 4, 0x40000000);
        kit::write_file(fs::path(base_) / "zu1/gfx/huge.lmp", huge);
        kit::Bytes negative = kit::lmp(good);
        kit::set_i32(negative, 0, -4);
        kit::write_file(fs::path(base_) / "zu1/gfx/negative.lmp", negative);
        kit::write_file(fs::path(base_) / "zu1/gfx/tiny.lmp", kit::Bytes{1, 0, 0});

        render_test::FreshCore();
        // Without a GL context pictures are numbered, never uploaded.
        host_start_block.basedir = base_.c_str();
        host_start_block.cachedir = nullptr;
        COM_InitSearchPath();
        Draw_ClearCacheForTests();
    }
    std::string Run(const char* path, CachedPic** out) {
        int mark = con.current_line;
        *out = Draw_CachePic(path);
        return render_test::Since(mark);
    }
    std::string base_;
};

TEST_F(PicCache, LmpSizesAreCheckedAgainstTheFile) {
    CachedPic* pic = nullptr;
    Run("gfx/good.lmp", &pic);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->pic.width, 4);
    EXPECT_EQ(pic->pic.height, 2);
    EXPECT_NE(pic->pic.texnum, 0);
    EXPECT_EQ(Draw_CachePic("gfx/good.lmp"), pic);

    for (const char* damaged : {"gfx/short.lmp", "gfx/huge.lmp", "gfx/negative.lmp", "gfx/tiny.lmp"}) {
        std::string out = Run(damaged, &pic);
        EXPECT_EQ(pic, nullptr) << damaged;
        EXPECT_NE(out.find("is damaged"), std::string::npos) << damaged << ": " << out;
    }
}

TEST_F(PicCache, MissingNamesStayAndTheFullCacheRefuses) {
    CachedPic* pic = nullptr;
    std::string out = Run("pics/none.tga", &pic);
    EXPECT_EQ(pic, nullptr);
    EXPECT_NE(out.find("ARGG!"), std::string::npos) << out;
    EXPECT_NE(out.find("TGA not loaded pics/none.tga"), std::string::npos) << out;
    EXPECT_NE(out.find("Draw_CachePic: failed to load 'pics/none.tga'"), std::string::npos) << out;
    // The failed name keeps its entry, without a texture, and is not loaded again.
    out = Run("pics/none.tga", &pic);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->pic.texnum, 0);
    EXPECT_EQ(out, "");

    std::string long_name(300, 'a');
    EXPECT_EQ(Draw_CachePic(long_name.c_str()), nullptr);

    CachedPic* first = Draw_CachePic("gfx/good.lmp");
    ASSERT_NE(first, nullptr);
    for (int i = 2; i < MAX_CACHED_PICS; i++) Draw_CachePic(("gfx/missing" + std::to_string(i) + ".lmp").c_str());
    out = Run("gfx/one-too-many.lmp", &pic);
    EXPECT_EQ(pic, nullptr);
    EXPECT_NE(out.find("menu_numcachepics == MAX_CACHED_PICS"), std::string::npos) << out;
    EXPECT_EQ(Draw_CachePic("gfx/good.lmp"), first);
}

}  // namespace
