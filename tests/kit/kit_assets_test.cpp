// A user's own files become game assets: OBJ meshes and PNG pictures are read
// with every fault named, and dkit's asset commands write files the engine's
// loaders take (or say what is wrong and write nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

// Each corner is written as position/texture/normal, counted from 1. The single four-cornered face
// splits into two triangles, and its first corner pairs position (0, 0) with texture (0, 0), which
// the skin checks rely on.
const char kQuad[] =
    "# a square in the xy plane, y up\n"
    "o quad\n"
    "v 0 0 0\nv 10 0 0\nv 10 20 0\nv 0 20 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\n"
    "s off\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n";

TEST(KitObj, ReadsAndRefusesMeshes) {
    struct Case {
        const char* text;
        std::size_t triangles;   // 0: refused
        const char* error;       // part of the message when refused
    };
    // Negative indices count back from the latest vertex: with three vertices -3 is the first, and
    // -4 points before it. Zero is refused because counting starts at 1. Most refusals also check
    // the named line, so a reader that loses count of lines fails here.
    const Case cases[] = {
        {kQuad, 2, ""},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, ""},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", 1, ""},           // relative indices
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1//1 2/1 3\r\n", 1, ""}, // mixed corner forms, CR LF
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", 0, "line 3: vertex 3 does not exist"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", 0, "line 4: vertex 0 does not exist"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", 0, "vertex -4 does not exist"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2/1 3/1\n", 0, "texture coordinate 2 does not exist"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", 0, "at least three corners"},
        {"v 0 0\n", 0, "line 1: a vertex"},
        {"v 0 zero 0\n", 0, "\"zero\" is not a number"},
        {"v 0 1e30 0\n", 0, "not a number of at most"},
        {"v 0 nan 0\n", 0, "not a number"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 x\n", 0, "not a whole number"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n", 0, "not a whole number"},
        {"curv 0 1 2\n", 0, "line 1: unknown statement \"curv\""},
        {"v 0 0 0\n", 0, "no faces"},
        {"", 0, "no faces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.triangles) {
            EXPECT_EQ(kit::parse_obj(c.text).triangles.size(), c.triangles);
            continue;
        }
        try {
            kit::parse_obj(c.text);
            // Records a failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(KitObj, ModelKeepsShapeSkinAndUp) {
    // The pixel count has to match the size: 16 * 8 = 128, filled with palette index 20.
    const kit::Picture skin{16, 8, std::vector<std::uint8_t>(128, 20)};
    const kit::Y1Model m = kit::y1_from_obj(kit::parse_obj(kQuad), skin);
    ASSERT_EQ(m.texcoords.size(), 4u);
    ASSERT_EQ(m.triangles.size(), 2u);
    EXPECT_EQ(m.skinwidth, 16);
    EXPECT_EQ(m.skinheight, 8);
    // The file's +y (20 high) is the model's +z; its x stays x.
    EXPECT_NEAR(m.scale[2] * 255, 20, 1e-3);
    // Packed vertex coordinates are single bytes, so scale times 255 is the model's full extent on
    // that axis. Ten units across give a scale of about 0.039.
    EXPECT_NEAR(m.scale[0] * 255, 10, 1e-3);
    // v runs up the picture: the corner at (0, 0) samples the bottom row.
    EXPECT_EQ(m.texcoords[0].s, 0);
    // Texture coordinates become whole pixels from 0 to size - 1, with the vertical one flipped.
    // On this 16 x 8 skin (0, 0) lands on pixel (0, 7) and (1, 1) on (15, 0).
    EXPECT_EQ(m.texcoords[0].t, 7);
    EXPECT_EQ(m.texcoords[2].s, 15);
    EXPECT_EQ(m.texcoords[2].t, 0);
    const kit::Bytes file = kit::y1_model(m);
    EXPECT_EQ(kit::get_u32(file, kit::kY1OffVertCount), 4u);

    kit::ObjModelOptions z;
    // With z up the axes are not turned, so the 20-unit side stays on y. Doubled by the scale, it
    // measures 40 along index 1.
    z.z_up = true;
    z.scale = 2;
    EXPECT_NEAR(kit::y1_from_obj(kit::parse_obj(kQuad), skin, z).scale[1] * 255, 40, 1e-3);

    // A skin without width and one 2000 pixels wide are refused, though the second has the right
    // number of pixels: the size itself is checked, not just the data.
    for (const kit::Picture& bad : {kit::Picture{0, 8, {}}, kit::Picture{2000, 1, std::vector<std::uint8_t>(2000)}})
        EXPECT_THROW(kit::y1_from_obj(kit::parse_obj(kQuad), bad), std::invalid_argument);
    // The options are reused with a scale of 0, which would flatten the model to a point, so the
    // conversion throws.
    z.scale = 0;
    EXPECT_THROW(kit::y1_from_obj(kit::parse_obj(kQuad), skin, z), std::invalid_argument);
}

TEST(KitPng, ReadsPicturesAndRefusesDamage) {
    const kit::Image img = kit::test_image(7, 5);
    const kit::Bytes good = kit::png(img);
    const kit::Image back = kit::read_png(good);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    // PNG loses nothing, so the pixels must return byte for byte, alpha included.
    EXPECT_EQ(back.rgba, img.rgba);
    struct Case {
        const char* what;
        kit::Bytes file;
        const char* error;
    };
    // The signature is 8 bytes, so a cut at 12 ends inside the first chunk and must count as
    // damage, not as a foreign file. The width is at offset 16, after the signature and the
    // chunk's length and type. It is set to 16777215 while the pixel data stays small.
    const Case cases[] = {
        {"empty", {}, "not a PNG"},
        {"a JPEG", kit::jpeg(img), "not a PNG"},
        {"cut after the signature", kit::truncated(good, 12), "damaged PNG"},
        {"cut in the pixels", kit::cut_end(good, 20), "damaged PNG"},
        {"a huge width", kit::with_u32(good, 16, 0x00FFFFFFu), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            kit::read_png(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // Transparent pixels become index 255, the rest lit palette colours.
    kit::Image two = kit::flat_image(2, 1, 200, 30, 30);
    // Byte 7 is the alpha of the second pixel, at 1 * 4 + 3. The first pixel stays opaque, so one
    // call covers both outcomes.
    two.rgba[7] = 0;
    const kit::Picture pic = kit::to_picture(two, true);
    EXPECT_LT(pic.pixels[0], 224);
    EXPECT_EQ(pic.pixels[1], 255);
}

// dkit's asset commands on a user's files: what each writes, and the message of each refusal.
TEST(DkitAssets, WritesAssetsAndNamesFaults) {
    // The commands run with this folder as their working directory, so the case table can use bare
    // file names while the checks put dir in front.
    const std::string dir = FreshDir("dkit_assets");
    kit::write_text_file(dir + "/quad.obj", kQuad);
    kit::write_text_file(dir + "/bad.obj", "v 0 0 0\nf 1 2 3\n");
    kit::write_file(dir + "/skin.png", kit::png(kit::test_image(16, 16)));
    kit::write_file(dir + "/small.png", kit::png(kit::test_image(8, 4)));
    kit::write_text_file(dir + "/not.png", "hello");
    kit::write_file(dir + "/short.lmp", kit::Bytes(100, 1));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* out;      // a file that must exist afterwards, or the text the error holds
    };
    // The cases share one folder and run in order: the colormap command reads the palette.lmp
    // written by the case before it. The name x.mdl appears just in refused cases, so its absence
    // at the end proves that none of them left a file behind.
    const Case cases[] = {
        {{"model", "quad.obj", "skin.png", "quad.mdl"}, 0, "quad.mdl"},
        {{"model", "quad.obj", "skin.png", "quad2.mdl", "--z-up", "--scale", "2"}, 0, "quad2.mdl"},
        {{"box", "box.mdl", "--mins", "-8", "-8", "0", "--maxs", "8", "8", "16", "--colour", "200"}, 0, "box.mdl"},
        {{"sprite", "s.spr", "skin.png", "small.png"}, 0, "s.spr"},
        {{"sprite", "g.spr", "skin.png", "small.png", "--group", "0.2", "--type", "2"}, 0, "g.spr"},
        {{"picture", "skin.png", "p.lmp"}, 0, "p.lmp"},
        {{"palette", "palette.lmp"}, 0, "palette.lmp"},
        {{"colormap", "colormap.lmp", "palette.lmp"}, 0, "colormap.lmp"},
        {{"model", "bad.obj", "skin.png", "x.mdl"}, 1, "bad.obj: line 2: vertex 2 does not exist"},
        {{"model", "missing.obj", "skin.png", "x.mdl"}, 1, "cannot read missing.obj"},
        {{"model", "quad.obj", "not.png", "x.mdl"}, 1, "not.png: not a PNG picture"},
        {{"model", "quad.obj", "skin.png"}, 1, "missing OUT.mdl"},
        {{"model", "quad.obj", "skin.png", "x.mdl", "--scale", "-1"}, 1, "the scale must be above 0"},
        {{"box", "x.mdl", "--mins", "20", "0", "0"}, 1, "each minimum below its maximum"},
        {{"box", "x.mdl", "--colour", "300"}, 1, "palette index 0 to 255"},
        {{"sprite", "x.spr"}, 1, "missing IN.png"},
        {{"sprite", "x.spr", "skin.png", "--type", "9"}, 1, "a sprite type is 0 to 4"},
        {{"picture", "not.png", "x.lmp"}, 1, "not a PNG picture"},
        {{"colormap", "x.lmp", "short.lmp"}, 1, "a palette is 768 bytes"},
        {{"palette"}, 1, "missing OUT.lmp"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ChildResult r = RunChild(DKIT_EXE, c.args, dir, "", 60);
        // Stops at the first wrong exit code, since later cases and the file checks after the loop
        // need the earlier output. The attached text shows what the command printed.
        ASSERT_EQ(r.exit_code, c.exit_code) << r.all();
        if (c.exit_code == 0)
            EXPECT_TRUE(FileExists(dir + "/" + c.out)) << r.all();
        else
            EXPECT_NE(r.err.find(c.out), std::string::npos) << r.all();
    }
    EXPECT_FALSE(FileExists(dir + "/x.mdl"));
    // The files must equal what the kit builds in memory. The colormap was made from the palette
    // file just written, so it also shows that the palette survives being saved and read back.
    EXPECT_EQ(kit::read_file(dir + "/palette.lmp"), kit::palette_lmp());
    EXPECT_EQ(kit::read_file(dir + "/colormap.lmp"), kit::colormap_lmp());
    const kit::Bytes lmp = kit::read_file(dir + "/p.lmp");
    // A width and a height of 4 bytes come before one byte per pixel: 8 + 256 = 264.
    ASSERT_EQ(lmp.size(), 8u + 16 * 16);
    EXPECT_EQ(kit::get_u32(lmp, 0), 16u);
    const kit::Bytes spr = kit::read_file(dir + "/s.spr");
    // Two separate pictures count as two frames. With --group the same two are stored inside one
    // frame, so the count drops to 1.
    EXPECT_EQ(kit::get_u32(spr, kit::kSpriteOffFrameCount), 2u);
    EXPECT_EQ(kit::get_u32(kit::read_file(dir + "/g.spr"), kit::kSpriteOffFrameCount), 1u);
}

}  // namespace
