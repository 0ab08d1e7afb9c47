// Texture manager with the recording GL table: cache hits and mismatches, uploaded sizes, mip
// levels, internal formats, filters and the dedicated server's numbering without uploads.
#include <cstring>
#include <string>
#include <vector>

#include "models/gl_textures.h"
#include "models_env.h"

using namespace models_test;

namespace {

class Textures : public ::testing::Test {
   protected:
    void SetUp() override {
        Fresh();
        // Cleared after Fresh(), so that a test counts only the GL calls made by its own loads.
        GL_RecordedCalls().clear();
    }
};

// Bytes that rise by 7 and wrap at 256: with seed 0 they are 0, 7, 14, and byte 37 is 259 - 256 =
// 3. Another seed shifts each byte, which gives data of the same size that the cache must tell
// apart.
std::vector<uint8_t> Rgba(int w, int h, uint8_t seed = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// The pointers lead into the recorded log itself, so they hold until the log is cleared or grows.
// Fetch them again after further loads.
std::vector<const GLRecordedCall*> Uploads() {
    std::vector<const GLRecordedCall*> out;
    for (const GLRecordedCall& c : GL_RecordedCalls())
        if (c.kind == GLRecordedCall::kTexImage) out.push_back(&c);
    return out;
}

// GL_LoadTexture may write a new name into the identifier, so it gets a writable copy. The new
// name is lost here; a test that wants to see it calls GL_LoadTexture with its own buffer.
int Load(const char* name, int w, int h, const std::vector<uint8_t>& data, int mipmap = 1, int alpha = 0, int bpp = 4) {
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", name);
    return GL_LoadTexture(ident, sizeof ident, w, h, data.data(), mipmap, alpha, bpp);
}

TEST_F(Textures, SameDataHitsTheCacheChangedDataGetsSuffixes) {
    std::vector<uint8_t> a = Rgba(4, 4), b = Rgba(4, 4, 1), c = Rgba(4, 4, 2);
    int first = Load("brick", 4, 4, a);
    EXPECT_EQ(Load("brick", 4, 4, a), first);
    EXPECT_EQ(numgltextures, 1);
    char ident[kGLTextureNameSize] = "brick";
    // The name is known but the data differ, so a new texture is made and the caller's buffer
    // receives the changed name.
    int second = GL_LoadTexture(ident, sizeof ident, 4, 4, b.data(), 1, 0, 4);
    EXPECT_GT(second, first);
    EXPECT_STREQ(ident, "brick_0");
    // The buffer now holds "brick_0", so the plain name is put back. The data c match neither
    // earlier texture, and the next suffix is used.
    std::snprintf(ident, sizeof ident, "brick");
    GL_LoadTexture(ident, sizeof ident, 4, 4, c.data(), 1, 0, 4);
    EXPECT_STREQ(ident, "brick_1");
    EXPECT_EQ(numgltextures, 3);
    // A nameless load is named for the caller.
    ident[0] = 0;
    int mark = Mark();
    GL_LoadTexture(ident, sizeof ident, 4, 4, c.data(), 1, 0, 4);
    EXPECT_STREQ(ident, "argh_0");
    EXPECT_TRUE(Printed(mark, "GL_LoadTexture: no identifier"));
    // A name with no room for its suffix keeps the suffix and is cut instead.
    std::string longname(63, 'x');
    Load(longname.c_str(), 4, 4, a);
    std::snprintf(ident, sizeof ident, "%s", longname.c_str());
    GL_LoadTexture(ident, sizeof ident, 4, 4, b.data(), 1, 0, 4);
    // The 63 letters become 61 letters and "_2", still 63 characters. The number goes on from
    // brick_0 and brick_1, so these suffixes are counted across names, while "argh_0" did not use
    // one up.
    EXPECT_EQ(std::string(ident).substr(61), "_2");
    // Nothing to upload: 0, nothing recorded.
    EXPECT_EQ(Load("empty", 0, 4, a), 0);
    EXPECT_EQ(GL_LoadTexture(ident, sizeof ident, 4, 4, nullptr, 1, 0, 4), 0);
}

TEST_F(Textures, UploadSizesArePowersOfTwoWithinLimits) {
    // Sizes round up to a power of two, 3 x 5 to 4 x 8, with 2 as the smallest side: 1 x 1 becomes
    // 2 x 2. A side of 2048 is cut to 1024, or to 256 when gl_max_size says so; "0" sets no lower
    // limit.
    struct Case {
        int w, h;
        const char* max_size;
        int up_w, up_h;
    } cases[] = {
        {3, 5, "0", 4, 8}, {1, 1, "0", 2, 2}, {2048, 16, "0", 1024, 16}, {2048, 16, "256", 256, 16},
        {64, 64, "0", 64, 64},
        {64, 64, "1e30", 64, 64},  // beyond any int: no limit below the upload cap
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Cvar_SetOrCreate("gl_max_size", c.max_size);
        GL_RecordedCalls().clear();
        std::vector<uint8_t> data = Rgba(c.w, c.h);
        // Each case needs its own name: 2048 x 16 and 64 x 64 come twice with equal data, and a
        // repeated name would hit the cache and upload nothing. Mipmaps are off, so one load gives
        // exactly one upload.
        Load(("size" + std::to_string(n++)).c_str(), c.w, c.h, data, 0);
        auto ups = Uploads();
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0]->width, c.up_w);
        EXPECT_EQ(ups[0]->height, c.up_h);
    }
}

TEST_F(Textures, MipLevelsHalveAndNarrowLevelsCopy) {
    std::vector<uint8_t> data = Rgba(8, 2);
    Load("mips", 8, 2, data, 1);
    auto ups = Uploads();
    ASSERT_EQ(ups.size(), 4u);
    const int dims[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ups[i]->level, i);
        EXPECT_EQ(ups[i]->width, dims[i][0]);
        EXPECT_EQ(ups[i]->height, dims[i][1]);
    }
    // Level 1 averages 2 x 2 blocks; levels 2 and 3 are the leftmost texels of level 1.
    for (int k = 0; k < 4; k++) {
        // A row is 8 texels of 4 bytes, so the texel below lies 32 bytes further on. For k = 0 the
        // four bytes are 0, 28, 224 and 252; their sum 504 shifted right by 2 gives 126.
        int sum = data[k] + data[4 + k] + data[32 + k] + data[36 + k];
        EXPECT_EQ(ups[1]->pixels[k], sum >> 2);
    }
    EXPECT_EQ(0, std::memcmp(ups[2]->pixels.data(), ups[1]->pixels.data(), 8));
    EXPECT_EQ(0, std::memcmp(ups[3]->pixels.data(), ups[1]->pixels.data(), 4));
    // Filters follow the current pair.
    std::vector<float> params;
    for (const GLRecordedCall& c : GL_RecordedCalls())
        if (c.kind == GLRecordedCall::kTexParam) params.push_back(c.param);
    // One texture sets two parameters, first the filter for shrinking, which uses the mip levels,
    // then the one for enlarging.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0], static_cast<float>(GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(params[1], static_cast<float>(GL_LINEAR));
}

TEST_F(Textures, PalettedAlphaOnlyWithTransparentIndex) {
    // All texels have index 3, except texel 5 of the first image. The alpha format needs both the
    // alpha argument and an index 255: pal_b lacks the index and pal_c the argument, so both get
    // the plain format.
    std::vector<uint8_t> with255(16, 3), without(16, 3);
    with255[5] = 255;
    Load("pal_a", 4, 4, with255, 0, 1, 1);
    Load("pal_b", 4, 4, without, 0, 1, 1);
    Load("pal_c", 4, 4, with255, 0, 0, 1);
    auto ups = Uploads();
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[0]->internalformat, texture_formats[1]);
    EXPECT_EQ(ups[1]->internalformat, texture_formats[0]);
    EXPECT_EQ(ups[2]->internalformat, texture_formats[0]);
    // Index 255 is transparent black, others come through the palette.
    EXPECT_EQ(ups[0]->pixels[5 * 4 + 3], 0);
    uint32_t entry = PaletteEntry(3);
    EXPECT_EQ(0, std::memcmp(ups[0]->pixels.data(), &entry, 4));
    // An 8-bit image larger than the conversion buffer is cut to the rows that fit.
    std::vector<uint8_t> big(1024 * 300, 1);
    GL_RecordedCalls().clear();
    Load("pal_big", 1024, 300, big, 0, 0, 1);
    ups = Uploads();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0]->width, 1024);
    // A height of 300 would round up to 512; 256 shows that the image was cut to 1024 x 256 =
    // 262144 texels before the size was chosen.
    EXPECT_EQ(ups[0]->height, 256);
}

TEST_F(Textures, TextureModeAppliesToMipmappedOnly) {
    std::vector<uint8_t> d = Rgba(4, 4);
    int mip = Load("a", 4, 4, d, 1);
    Load("b", 4, 4, d, 0);
    // The loads bind textures too, so the log is emptied to leave just the binds of the command.
    GL_RecordedCalls().clear();
    // The name is given in lower case on purpose of the match: case does not matter.
    Cmd_SplitLine("gl_texturemode gl_nearest_mipmap_nearest");
    GL_TextureMode_f();
    std::vector<GLuint> bound;
    for (const GLRecordedCall& c : GL_RecordedCalls())
        if (c.kind == GLRecordedCall::kBind) bound.push_back(c.texture);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0], static_cast<GLuint>(mip));
    EXPECT_EQ(gl_filter_min, GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(gl_filter_max, GL_NEAREST);
    int mark = Mark();
    Cmd_SplitLine("gl_texturemode");
    GL_TextureMode_f();
    // Without an argument the command prints the current mode, which also shows that the change
    // above was kept.
    EXPECT_TRUE(Printed(mark, "GL_NEAREST_MIPMAP_NEAREST"));
    Cmd_SplitLine("gl_texturemode GL_FUZZY");
    GL_TextureMode_f();
    EXPECT_TRUE(Printed(mark, "bad filter name"));
}

TEST_F(Textures, DedicatedServerNumbersButNeverUploads) {
    sys_dedicated = 1;
    std::vector<uint8_t> d = Rgba(4, 4);
    int a = Load("ded_a", 4, 4, d);
    int b = Load("ded_b", 4, 4, d);
    EXPECT_GT(b, a);
    // Equal data under two names still makes two entries, because the cache goes by name first.
    EXPECT_EQ(numgltextures, 2);
    EXPECT_TRUE(GL_RecordedCalls().empty());
    // Without any GL table the same holds on a client.
    sys_dedicated = 0;
    GL_ClearFunctions();
    // The number must go on rising from the dedicated loads, although nothing can be uploaded now.
    EXPECT_GT(Load("nogl", 4, 4, d), b);
}

TEST(Resample, BilinearStepsMatchFixedPoint) {
    // 2 texels stretched to 4: positions 0, 0.5, 1, 1.5 (the last two copy texel 1).
    uint8_t in[8] = {0, 0, 0, 0, 200, 100, 50, 255};
    uint8_t out[16];
    GL_StretchRowRGBA(in, out, 2, 4);
    EXPECT_EQ(out[0], 0);
    // Halfway between 0 and 200.
    EXPECT_EQ(out[4], 100);
    EXPECT_EQ(out[8], 200);
    EXPECT_EQ(out[12], 200);
    // Rows: the last input row is copied unblended.
    std::vector<uint8_t> img = {10, 10, 10, 10, 90, 90, 90, 90};  // 1 x 2
    std::vector<uint8_t> res(16);
    GL_ResampleRGBA(img.data(), 1, 2, res.data(), 1, 4);
    EXPECT_EQ(res[0], 10);
    // The rows stand at positions 0, 0.5, 1 and 1.5, so the second is the mean of 10 and 90. The
    // fourth would blend with a row past the end of the input, so it copies the last row.
    EXPECT_EQ(res[4], 50);
    EXPECT_EQ(res[8], 90);
    EXPECT_EQ(res[12], 90);
}

}  // namespace
