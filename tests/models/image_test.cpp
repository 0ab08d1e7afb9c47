// Image loaders: every format decodes to RGBA rows from the top, damaged files give null with
// a message, and the search order over folders and extensions picks the right file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/kit.h"
#include "models/image.h"
#include "models_env.h"

using namespace models_test;

namespace {

class Images : public ::testing::Test {
   protected:
    void SetUp() override { Fresh(); }
};

// Owns the pixels a decoder returned and frees them with std::free, which accepts the null of a
// failed load. Do not copy it: both copies would free the same block.
struct Decoded {
    uint8_t* data = nullptr;
    ~Decoded() { std::free(data); }
};

kit::TgaOptions Tga(bool rle, int bits = 32, bool across = false, const char* id = "") {
    kit::TgaOptions o;
    o.rle = rle;
    o.bits = bits;
    o.rle_across_rows = across;
    o.id = id;
    return o;
}

// Compares decoded pixels with the picture the file was made from. The size is read from the
// globals image_width and image_height, so call this before another image is decoded. "opaque"
// expects alpha 255 for files that carry no alpha, and "tolerance" allows for lossy formats.
void ExpectSame(const uint8_t* got, const kit::Image& want, int tolerance = 0, bool opaque = false) {
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(image_width, want.width);
    ASSERT_EQ(image_height, want.height);
    // The largest difference is kept and checked once, so a wrong picture gives one failure and
    // not one for each byte.
    int worst = 0;
    for (size_t i = 0; i < want.rgba.size(); i++) {
        int w = (opaque && i % 4 == 3) ? 255 : want.rgba[i];
        int d = std::abs(int(got[i]) - w);
        if (d > worst) worst = d;
    }
    EXPECT_LE(worst, tolerance);
}

TEST_F(Images, TgaVariantsComeOutTopRowFirst) {
    kit::Image img = kit::test_image(7, 5);
    struct Case {
        const char* label;
        kit::TgaOptions opts;
        bool opaque;
    } cases[] = {
        {"plain 32", Tga(false), false},
        {"plain 24", Tga(false, 24), true},
        {"rle 32", Tga(true), false},
        {"rle 24 across rows", Tga(true, 24, true), true},
        {"with id field", Tga(false, 32, false, "made by the kit"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kit::Bytes file = kit::tga(img, c.opts);
        Decoded d{Image_DecodeTGA(file.data(), file.size(), "x.tga")};
        ExpectSame(d.data, img, 0, c.opaque);
    }
    // A top-origin file (attributes 32) comes out upside down unless r_texfix is set.
    kit::TgaOptions top;
    // The rows are stored from the top and the attributes byte says so, which the decoder follows
    // only when r_texfix is set.
    top.top_origin = true;
    top.bits = 24;
    top.attributes = 32;
    kit::Bytes file = kit::tga(img, top);
    Decoded flipped{Image_DecodeTGA(file.data(), file.size(), "top.tga")};
    ASSERT_NE(flipped.data, nullptr);
    // Row 4 is the last of 5 rows, each 7 texels of 4 bytes, so byte 112 is the red of the bottom
    // left texel. Finding it first shows that the rows are reversed.
    EXPECT_EQ(flipped.data[0], img.rgba[static_cast<size_t>(4 * 7 * 4)]);
    Cvar_SetOrCreate("r_texfix", "1");
    int mark = Mark();
    // The same bytes are decoded again, so the different result comes from the variable alone.
    Decoded fixed{Image_DecodeTGA(file.data(), file.size(), "top.tga")};
    ExpectSame(fixed.data, img, 0, true);
    EXPECT_TRUE(Printed(mark, "top.tga is inverted!"));
}

TEST_F(Images, PcxUsesItsPalette) {
    kit::Image img = kit::flat_image(9, 4, 10, 200, 30);
    // The first row gets reds from 0 to 160 in steps of 20. With the flat colour of the other rows
    // that makes 10 colours, which fit in a palette of 256.
    for (int i = 0; i < 9; i++) img.rgba[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i * 20);  // a few colours
    kit::Bytes file = kit::pcx(img);
    Decoded d{Image_DecodePCX(file.data(), file.size(), "x.pcx")};
    ExpectSame(d.data, img, 0, true);
}

TEST_F(Images, PngKindsBecomeRgba) {
    kit::Image img = kit::test_image(6, 3);
    // Grey kinds take the red channel; palette kinds need few colours.
    kit::Image grey = img;
    // The grey files are made from img itself, and the encoder keeps its red. The expected picture
    // therefore has red copied to green and blue, with the alpha left as it was.
    for (size_t i = 0; i < grey.rgba.size(); i += 4) grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
    // Two colours in all: the first texel is (77, 2, 3, 255) and the others are (1, 2, 3, 128).
    // The two alphas show whether the palette's alpha table is read; without that table each texel
    // must come out as 255.
    kit::Image few = kit::flat_image(6, 3, 1, 2, 3, 128);
    few.rgba[0] = 77;
    few.rgba[3] = 255;
    struct Case {
        const char* label;
        kit::PngKind kind;
        const kit::Image* want;
        bool opaque;
    } cases[] = {
        {"rgb", kit::PngKind::rgb, &img, true},
        {"rgba", kit::PngKind::rgba, &img, false},
        {"grey", kit::PngKind::grey, &grey, true},
        {"grey alpha", kit::PngKind::grey_alpha, &grey, false},
        {"palette", kit::PngKind::palette, &few, true},
        {"palette with alphas", kit::PngKind::palette_trns, &few, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kit::PngOptions o;
        o.kind = c.kind;
        // The palette kinds must be encoded from "few", since img may hold more colours than a
        // palette takes. The picture to compare with is chosen separately by c.want.
        kit::Bytes file = kit::png(c.kind == kit::PngKind::palette || c.kind == kit::PngKind::palette_trns ? few : img, o);
        Decoded d{Image_DecodePNG(file.data(), file.size(), "x.png")};
        ExpectSame(d.data, *c.want, 0, c.opaque);
    }
    kit::PngOptions deep;
    deep.kind = kit::PngKind::rgb;
    // 16 bits per channel is valid PNG, but the loader refuses it with a message of its own.
    deep.bit_depth = 16;
    kit::Bytes file = kit::png(img, deep);
    int mark = Mark();
    Decoded d{Image_DecodePNG(file.data(), file.size(), "deep.png")};
    EXPECT_EQ(d.data, nullptr);
    EXPECT_TRUE(Printed(mark, "Bad png color depth: deep.png"));
}

// The offset of the frame header's height field (the start-of-frame marker's segment).
size_t JpegFrameSizeAt(const kit::Bytes& f) {
    // The search starts after the two bytes of the start-of-image marker. A frame header has 2
    // bytes of marker, 2 of length and 1 of precision, so the height is at i + 5 and the width at
    // i + 7; the loop bound keeps both inside the file. The result 0 means that no header was
    // found.
    for (size_t i = 2; i + 9 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xC2) return i + 5;
    return 0;
}

// Coded data that ends inside the picture is damaged: refused at once rather than decoded into
// a picture of grey blocks (a few bytes could declare thousands of rows). A file that lacks only
// its end marker still loads.
TEST_F(Images, JpegWhoseDataEndsInsideThePictureIsRefused) {
    kit::Image img = kit::test_image(64, 64);
    kit::Bytes file = kit::jpeg(img);
    size_t at = JpegFrameSizeAt(file);
    ASSERT_NE(at, 0u);
    kit::Bytes huge = file;
    // The fields are big-endian: 0x1F40 is 8000. The height is written at "at" and the width two
    // bytes later, while the coded data still cover just 64 x 64.
    for (size_t i : {at, at + 2}) huge[i] = 0x1F, huge[i + 1] = 0x40;  // 8000 x 8000
    size_t scan = 0;  // the start-of-scan marker: the coded data follow it
    for (size_t i = 0; i + 1 < file.size() && !scan; i++)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
    ASSERT_NE(scan, 0u);
    // Halfway from the start-of-scan marker to the end of the file, so the headers stay whole and
    // the cut falls in the coded data.
    const size_t middle = scan + (file.size() - scan) / 2;
    kit::Bytes early_end = kit::truncated(file, middle);
    // 0xFF 0xD9 is the end-of-image marker. The file then ends in the proper way, and the missing
    // data can be noticed only while decoding.
    early_end.push_back(0xFF);
    early_end.push_back(0xD9);
    struct Case {
        const char* label;
        kit::Bytes file;
        bool loads;
    } cases[] = {
        {"whole", file, true},
        {"no end marker", kit::cut_end(file, 2), true},
        {"cut in the middle", kit::truncated(file, middle), false},
        {"end marker in the middle", early_end, false},
        {"huge size declared", huge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int mark = Mark();
        Decoded d{Image_DecodeJPEG(c.file.data(), c.file.size(), c.label)};
        EXPECT_EQ(d.data != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(image_width, 64);
            EXPECT_EQ(image_height, 64);
        } else {
            // The label is passed as the file name, so it must appear in the message.
            EXPECT_TRUE(Printed(mark, std::string("Invalid JPEG Format file ") + c.label));
        }
    }
}

TEST_F(Images, JpegDecodesColourAndRefusesGrey) {
    kit::Image img = kit::flat_image(16, 8, 200, 40, 90);
    kit::Bytes file = kit::jpeg(img);
    Decoded d{Image_DecodeJPEG(file.data(), file.size(), "x.jpg")};
    // JPEG is lossy, so each byte may be off by up to 6; the alpha, which JPEG does not store,
    // must be 255.
    ExpectSame(d.data, img, 6, true);
    kit::JpegOptions g;
    g.grey = true;
    kit::Bytes grey = kit::jpeg(img, g);
    int mark = Mark();
    Decoded none{Image_DecodeJPEG(grey.data(), grey.size(), "grey.jpg")};
    EXPECT_EQ(none.data, nullptr);
    EXPECT_TRUE(Printed(mark, "Invalid JPEG Format file grey.jpg"));
}

// Damaged files of every format: null, a message, no read outside the data.
TEST_F(Images, DamagedFilesGiveNull) {
    kit::Image img = kit::test_image(8, 8);
    kit::Bytes tga = kit::tga(img), rle = kit::tga(img, Tga(true));
    kit::Bytes pcx = kit::pcx(kit::flat_image(8, 8, 1, 2, 3)), png = kit::png(img), jpg = kit::jpeg(img);
    using Decoder = uint8_t* (*)(const uint8_t*, size_t, const char*);
    // Each case breaks one thing in a good file. In a TGA the width is at byte 12, the height at
    // 14, the depth at 16 and the colour map flag at 1. A PCX stores the last column and row at 8
    // and 10, so 1025 there means 1026 texels. In a PNG the width is at 16, and byte 30 belongs to
    // the checksum of the first chunk, which covers bytes 29 to 32.
    struct Case {
        const char* label;
        Decoder decode;
        kit::Bytes file;
    } cases[] = {
        {"tga header only", Image_DecodeTGA, kit::truncated(tga, 18)},
        {"tga short pixels", Image_DecodeTGA, kit::cut_end(tga, 5)},
        {"tga rle short", Image_DecodeTGA, kit::cut_end(rle, 3)},
        {"tga huge size, tiny file", Image_DecodeTGA, kit::with_u16(kit::with_u16(rle, 12, 65535), 14, 65535)},
        {"tga colour map", Image_DecodeTGA, kit::with_u8(tga, 1, 1)},
        {"tga 16 bit", Image_DecodeTGA, kit::with_u8(tga, 16, 16)},
        {"pcx version 3", Image_DecodePCX, kit::with_u8(pcx, 1, 3)},
        {"pcx too wide", Image_DecodePCX, kit::with_u16(pcx, 8, 1025)},
        {"pcx no palette", Image_DecodePCX, kit::truncated(pcx, 200)},
        {"pcx runs out", Image_DecodePCX, kit::with_u16(pcx, 10, 1000)},
        {"png cut", Image_DecodePNG, kit::truncated(png, png.size() / 2)},
        {"png bad crc", Image_DecodePNG, kit::with_u8(png, 30, png[30] ^ 0xFF)},
        {"png huge", Image_DecodePNG, kit::with_u32(png, 16, 0x00FFFFFF)},
        {"jpeg cut", Image_DecodeJPEG, kit::truncated(jpg, 20)},
        {"jpeg garbage", Image_DecodeJPEG, kit::with_magic(jpg, "GARB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken before each decode, since the value depends on what was loaded earlier.
        int w = image_width;
        Decoded d{c.decode(c.file.data(), c.file.size(), c.label)};
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(image_width, w);  // the size is left alone on failure
    }
    // A PCX of 1025 texels (xmax 1024) is accepted.
    kit::Picture wide = kit::make_picture(1025, 2, 3);
    kit::Bytes widefile = kit::pcx(wide, kit::default_palette());
    Decoded ok{Image_DecodePCX(widefile.data(), widefile.size(), "wide.pcx")};
    EXPECT_NE(ok.data, nullptr);
    EXPECT_EQ(image_width, 1025);
}

TEST_F(Images, SearchOrderFoldersAndExtensions) {
    kit::Image red = kit::flat_image(2, 2, 255, 0, 0), blue = kit::flat_image(2, 2, 0, 0, 255);
    // A TGA beats a PNG of the same base; a broken TGA hides the PNG beside it.
    WriteFile("textures/wall.tga", kit::tga(red));
    WriteFile("textures/wall.png", kit::png(blue));
    Decoded a{loadimage("wall", 0)};
    ASSERT_NE(a.data, nullptr);
    // The first byte is red, 255 in the TGA and 0 in the PNG, so it tells which file was used.
    EXPECT_EQ(a.data[0], 255);
    // Three bytes are less than the 18 of a TGA header. The search stops at the first file that
    // exists, so the failed decode is the final result and crate.png is not tried.
    WriteFile("textures/crate.tga", {1, 2, 3});
    WriteFile("textures/crate.png", kit::png(blue));
    Decoded b{loadimage("crate", 0)};
    EXPECT_EQ(b.data, nullptr);
    // '*' is searched as '#', the name stops at its first '.'.
    WriteFile("textures/#water1.pcx", kit::pcx(blue));
    Decoded c{loadimage("*water1", 0)};
    ASSERT_NE(c.data, nullptr);
    // Byte 2 is the blue channel, which shows that the PCX was read.
    EXPECT_EQ(c.data[2], 255);
    // The paths tried for a model skin, in order, with the four extensions each.
    Cvar_SetOrCreate("debug_textures_open", "3");
    int mark = Mark();
    Decoded none{loadimage("progs/player.mdl_0", 1)};
    EXPECT_EQ(none.data, nullptr);
    std::string out = Since(mark);
    // The quotes fix the ends of a path: "'player'" matches the bare name only, not the tail of a
    // longer path. The ".mdl_0" is gone because the name was cut at its first dot.
    const char* order[] = {"textures/progs/player'", "textures/player'", "'player'",  "textures//progs/progs/player'",
                           "textures//progs/player'", "'progs/player'", "textures/progs/progs/player'",
                           "textures/models//progs/progs/player'", "textures/models//progs/player'"};
    size_t at = 0;
    for (const char* p : order) {
        // Each search starts at the place of the last match, so a path printed too early is not
        // found. After a miss the place stays, and the remaining paths are still checked.
        size_t found = out.find(p, at);
        EXPECT_NE(found, std::string::npos) << p;
        if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(Printed(mark, "'progs/player' external texture not found"));
    // The per-level folder comes after the short name.
    Cvar_SetOrCreate("debug_textures_open", "0");
    // The folder is named after the current level, taken from sv.name. There is no textures/stone
    // file, so the picture can come only from textures/e1m1.
    std::snprintf(sv.name, sizeof sv.name, "e1m1");
    WriteFile("textures/e1m1/stone.tga", kit::tga(red));
    Decoded e{loadimage("stone", 0)};
    EXPECT_NE(e.data, nullptr);
}

TEST_F(Images, ImagesInPacksAndDedicatedServers) {
    kit::Image green = kit::flat_image(4, 2, 0, 255, 0, 100);
    kit::Bytes pak = kit::pack_file({{"textures/moss.tga", kit::tga(green)}});
    WriteFile("pak0.pak", pak);
    // The search path is emptied and the game directory added again, because the pack has only now
    // been written and is picked up when its directory is added.
    com_searchpaths = nullptr;
    COM_AddGameDir(GameDir().string().c_str());
    int tex = GL_LoadImageTexture("moss", 0, 1);
    EXPECT_GT(tex, 0);
    EXPECT_EQ(image_width, 4);
    // Alpha below 255 makes the alpha format.
    bool alpha_upload = false;
    // The format of the last level 0 upload decides. The picture has alpha 100 throughout, so it
    // must be the alpha format.
    for (const GLRecordedCall& c : GL_RecordedCalls())
        if (c.kind == GLRecordedCall::kTexImage && c.level == 0) alpha_upload = c.internalformat == texture_formats[1];
    EXPECT_TRUE(alpha_upload);
    sys_dedicated = 1;
    // The file is still in the pack and loaded a moment ago, so the null comes from the dedicated
    // flag and not from a failed search.
    EXPECT_EQ(loadimage("moss", 0), nullptr);
    EXPECT_EQ(GL_LoadImageTexture("moss", 0, 1), 0);
    sys_dedicated = 0;
}

}  // namespace
