// WAD2 lookups and damaged WAD2 files; WAD3 texture wads: indexing, replacement, transparency,
// damaged tables and lumps, and a texture wad stored inside a pack.
#include <cstdlib>

#include "core_env.h"
#include "core/wad.h"
#include "kit/kit.h"
#include "models/image.h"

using namespace core_test;

namespace {

// Each test writes its files under a temporary base directory, calls Mount to build the search
// path over them, and only then loads a wad by its relative name.
class WadTest : public CoreTest {
protected:
    std::string base;
    void SetUp() override {
        CoreTest::SetUp();
        // The console is made wide before messages are printed, so that a long one stays on a
        // single line and can be found as one piece.
        vid_screen_width = 8 * 400;
        Con_AdaptWidth();
        base = TempDir("wad");
        // Only the pointer is stored here, so base is a member and must stay unchanged while the
        // test runs; a local string would leave basedir dangling.
        host_start_block.basedir = base.c_str();
        host_start_block.cachedir = nullptr;
    }
    void Mount() { COM_InitSearchPath(); }
    void Write(const std::string& rel, const kit::Bytes& data) { kit::write_file(base + "/" + rel, data); }
    std::string Ring() { return Since(con.current_line - con.line_count); }
};

kit::Picture Pic(int w, int h, uint8_t fill) {
    kit::Picture p;
    p.width = w;
    p.height = h;
    p.pixels.assign(static_cast<size_t>(w) * h, fill);
    return p;
}

TEST_F(WadTest, Wad2LumpsAreFoundByFoldedName) {
    // The third name fills all 16 characters of the name field, which leaves no room for an ending
    // zero.
    std::vector<kit::WadLump> lumps{kit::picture_lump("disc", Pic(3, 2, 7)),
                                    {"conchars", kit::kLumpRaw, kit::Bytes(16, 1)},
                                    {"sixteen_chars_ab", kit::kLumpRaw, kit::Bytes(4, 9)}};
    Write("zu1/gfx.wad", kit::wad2(lumps));
    Mount();
    W_LoadWadFile("gfx.wad");
    EXPECT_EQ(wad_numlumps, 3);
    WadLumpInfo* disc = W_GetLumpinfo("DISC");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->type, kWadTypePicture);
    uint8_t* pic = W_LumpDataByName("Disc");
    // A picture lump starts with its width and height as 32-bit integers, so the first pixel is
    // byte 8. memcpy reads them without needing an aligned address.
    int32_t w, h;
    std::memcpy(&w, pic, 4);
    std::memcpy(&h, pic + 4, 4);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pic[8], 7);
    EXPECT_EQ(W_LumpDataByName("conchars")[15], 1);
    EXPECT_EQ(W_GetLumpinfo("sixteen_chars_ab_and_more")->size, 4);  // the first 16 characters match
    // An unknown name ends in HostAbort here, while W_GetTexture answers one with a null pointer.
    EXPECT_THROW(W_GetLumpinfo("absent"), HostAbort);
}

// One way to damage a file, for both wad formats: what labels a failed check, and message is a
// piece of the console text that must appear.
struct DamagedWad {
    const char* what;
    kit::Bytes bytes;
    const char* message;
};

TEST_F(WadTest, DamagedWad2FilesAreGameErrorsWithAClearMessage) {
    kit::Bytes good = kit::wad2({kit::picture_lump("disc", Pic(4, 4, 1)), {"raw", kit::kLumpRaw, kit::Bytes(8, 2)}});
    auto dir = kit::wad_directory(good);
    // Header byte 8 holds the table's offset. An entry takes 32 bytes with its size at byte 8, so
    // table + 32 + 8 is the size of the second lump. The picture cases change the lump itself,
    // width at byte 0 and height at byte 4: 1000 by 4 pixels cannot fit where 4 by 4 were stored.
    size_t table = kit::get_u32(good, 8);
    std::vector<DamagedWad> cases = {
        {"magic", kit::wad_bad_magic(good), "doesn't have WAD2 id"},
        {"short", kit::truncated(good, 7), "doesn't have WAD2 id"},
        {"table offset", kit::wad_bad_directory_offset(good), "damaged lump table"},
        {"negative count", kit::wad_negative_count(good), "damaged lump table"},
        {"count past end", kit::wad_with_count(good, 1000), "damaged lump table"},
        {"lump past end", kit::wad_lump_past_end(good, 1), "lies outside the file"},
        {"negative size", kit::with_i32(good, table + 32 + 8, -5), "lies outside the file"},
        {"picture larger than lump", kit::with_i32(good, dir[0].position, 1000), "picture disc"},
        {"negative picture", kit::with_i32(good, dir[0].position + 4, -1), "picture disc"},
    };
    for (const DamagedWad& c : cases) {
        Write("zu1/gfx.wad", c.bytes);
        Mount();
        // The mark is taken for each case, so a message left by an earlier case cannot satisfy
        // this one.
        int m = Mark();
        EXPECT_THROW(W_LoadWadFile("gfx.wad"), HostAbort) << c.what;
        EXPECT_NE(Since(m).find(c.message), std::string::npos) << c.what << "\n" << Since(m);
        // The count must be zero even when only the second lump is bad: a refused file leaves no
        // entries behind.
        EXPECT_EQ(wad_numlumps, 0) << c.what;
    }
}

// Red equals the index and green runs against it, so a converted pixel shows which index it came
// from: 3 gives 3, 252, 7 and 255 gives 255, 0, 7.
kit::Palette RampPalette() {
    kit::Palette pal{};
    for (int i = 0; i < 256; i++) {
        pal[i * 3] = static_cast<uint8_t>(i);
        pal[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        pal[i * 3 + 2] = 7;
    }
    return pal;
}

// The first pixel has index 3 and the rest 255, so RGBA bytes 0 to 3 show an ordinary index and
// bytes 4 to 7 show index 255.
kit::Picture TwoIndexPic() {
    kit::Picture p = Pic(16, 16, 255);
    p.pixels[0] = 3;
    return p;
}

TEST_F(WadTest, TextureWadsIndexReplaceAndConvert) {
    kit::Palette pal = RampPalette();
    Write("dravenho/textures/a.wad", kit::wad3({kit::wad3_texture_lump("Brick_t1", TwoIndexPic(), pal),
                                                kit::wad3_texture_lump("{fence_t1", TwoIndexPic(), pal)}));
    kit::Palette other = pal;
    // Only the red of index 3 differs, 200 in place of 3, so the first byte of the converted
    // texture tells which wad supplied it.
    other[3 * 3] = 200;
    Write("dravenho/textures/b.wad", kit::wad3({kit::wad3_texture_lump("brick_t1", TwoIndexPic(), other)}));
    Mount();
    W_LoadTextureWadFile("textures/a.wad", 1);

    uint8_t* rgba = W_GetTexture("BRICK_T1");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(image_width, 16);
    EXPECT_EQ(image_height, 16);
    EXPECT_EQ(rgba[0], 3);
    EXPECT_EQ(rgba[3], 255);
    // Index 255 keeps its colour in an ordinary texture...
    EXPECT_EQ(rgba[4], 255);
    EXPECT_EQ(rgba[5], 0);
    EXPECT_EQ(rgba[7], 255);
    // The caller owns the returned pixels and must release them with free.
    std::free(rgba);
    // ...and is transparent black in a '{' texture.
    rgba = W_GetTexture("{fence_t1");
    ASSERT_NE(rgba, nullptr);
    // The OR is zero only if all four bytes are zero, colour as well as alpha.
    EXPECT_EQ(rgba[4] | rgba[5] | rgba[6] | rgba[7], 0);
    EXPECT_EQ(rgba[3], 255);
    std::free(rgba);

    W_LoadTextureWadFile("textures/b.wad", 1);
    rgba = W_GetTexture("brick_t1");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba[0], 200);  // the later wad's entry replaced the earlier one
    std::free(rgba);

    // Both sizes start at 5, so the zeros below prove that the failed lookup cleared them.
    image_width = image_height = 5;
    EXPECT_EQ(W_GetTexture("nowhere_t1"), nullptr);
    EXPECT_EQ(image_width, 0);
    EXPECT_EQ(image_height, 0);

    int m = Mark();
    // The second argument decides whether a missing file is reported: 0 stays silent and 1 prints.
    W_LoadTextureWadFile("textures/missing.wad", 0);
    EXPECT_EQ(Since(m), "");
    W_LoadTextureWadFile("textures/missing.wad", 1);
    EXPECT_NE(Since(m).find("W_LoadTextureWadFile: couldn't find textures/missing.wad"), std::string::npos);
}

TEST_F(WadTest, TextureWadInsideAPackReadsFromTheWadsOwnStart) {
    kit::Bytes wad = kit::wad3({kit::wad3_texture_lump("packed_t1", TwoIndexPic(), RampPalette())});
    // The 1000 padding bytes move the wad away from the start of the pack. Offsets inside a wad
    // count from its own start, so a seek that forgot the wad's place in the pack would land in
    // the wrong bytes.
    std::vector<kit::PackEntry> entries{{"padding.bin", kit::Bytes(1000, 0xEE)}, {"textures/p.wad", wad}};
    Write("zu1/pak0.pak", kit::pack_file(entries));
    Mount();
    W_LoadTextureWadFile("textures/p.wad", 1);
    uint8_t* rgba = W_GetTexture("packed_t1");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba[0], 3);
    std::free(rgba);
}

TEST_F(WadTest, DamagedTextureWadsPrintAndKeepWhatWasIndexed) {
    kit::Bytes good = kit::wad3({kit::wad3_texture_lump("keep_t1", TwoIndexPic(), RampPalette()),
                                 kit::wad3_texture_lump("lost_t1", TwoIndexPic(), RampPalette())});
    size_t table = kit::get_u32(good, 8);
    std::vector<DamagedWad> cases = {
        {"magic", kit::with_magic(good, "WAD2"), "doesn't have WAD3 id"},
        {"short", kit::truncated(good, 5), "unable to read wad header"},
        {"zero lumps", kit::wad_with_count(good, 0), "invalid number of lumps (0)"},
        {"too many lumps", kit::wad_with_count(good, 16385), "invalid number of lumps (16385)"},
        {"table past end", kit::wad_bad_directory_offset(good), "unable to seek to lump table"},
        {"lump past end", kit::wad_lump_past_end(good, 1), "lump lost_t1"},
    };
    int n = 0;
    for (const DamagedWad& c : cases) {
        // Each case gets a file name of its own. Unlike a damaged WAD2 file, none of these throws:
        // the loader prints and returns.
        std::string rel = "textures/bad" + std::to_string(n++) + ".wad";
        Write("dravenho/" + rel, c.bytes);
        Mount();
        int m = Mark();
        W_LoadTextureWadFile(rel.c_str(), 1);
        EXPECT_NE(Since(m).find(c.message), std::string::npos) << c.what << "\n" << Since(m);
    }
    // The last case indexed its first lump before the damaged one.
    uint8_t* kept = W_GetTexture("keep_t1");
    EXPECT_NE(kept, nullptr);
    std::free(kept);
    EXPECT_EQ(W_GetTexture("lost_t1"), nullptr);

    // A lump that lies inside the file but is too short for its picture and palette.
    kit::Bytes shortlump = kit::with_i32(good, table + 4, 60);
    Write("dravenho/textures/short.wad", shortlump);
    Mount();
    W_LoadTextureWadFile("textures/short.wad", 1);
    // Marking after the load shows that the message comes from the lookup.
    int m = Mark();
    EXPECT_EQ(W_GetTexture("keep_t1"), nullptr);
    EXPECT_NE(Since(m).find("W_GetTexture: corrupt WAD3 file"), std::string::npos);
}

TEST(Wad3Convert, RefusesLumpsThatDoNotHoldTheirPixels) {
    kit::Palette pal = RampPalette();
    kit::Bytes lump = kit::miptex("t", Pic(16, 16, 1), &pal);
    uint8_t* ok = W_ConvertWAD3Texture(lump.data(), static_cast<int>(lump.size()));
    ASSERT_NE(ok, nullptr);
    std::free(ok);
    // Byte 16 is the width, 20 the height and 24 the offset of the full-size pixels. A height of 1
    // << 30 times the width 16 is 2 to the 34th, which wraps to zero in 32 bits, so a size check
    // done in int would let it pass.
    const struct {
        size_t offset;
        int32_t value;
    } damage[] = {{16, 0}, {16, -16}, {20, 1 << 30}, {16, 4096}, {24, -40}, {24, 1 << 20}};
    for (const auto& d : damage) {
        kit::Bytes bad = kit::with_i32(lump, d.offset, d.value);
        EXPECT_EQ(W_ConvertWAD3Texture(bad.data(), static_cast<int>(bad.size())), nullptr) << d.offset;
    }
    // 30 bytes end inside the 40-byte header, before the picture offsets are complete.
    EXPECT_EQ(W_ConvertWAD3Texture(lump.data(), 30), nullptr);
    // The lump ends with two bytes of padding after the palette; cutting into the palette fails.
    EXPECT_EQ(W_ConvertWAD3Texture(lump.data(), static_cast<int>(lump.size()) - 3), nullptr);
}

TEST(WadNames, FoldOnlyAToZAndPadWithZeros) {
    char out[16];
    // '@' and '[' stand right beside A and Z in ASCII, so they catch a range that is one too wide,
    // or a fold that just sets the lower-case bit.
    W_FoldLumpName("AbZ_[@]", out);
    EXPECT_EQ(std::string(out, 7), "abz_[@]");
    for (int i = 7; i < 16; i++) EXPECT_EQ(out[i], 0);
    W_FoldLumpName("ABCDEFGHIJKLMNOPQRS", out);
    // A name of 16 or more characters fills the buffer without an ending zero, so the string is
    // built with an explicit length.
    EXPECT_EQ(std::string(out, 16), "abcdefghijklmnop");
}

}  // namespace
