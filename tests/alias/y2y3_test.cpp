// Y2 and Y3 models through the model cache: the blocks as the kit wrote them, skin fall-backs,
// Y3 skin files and slots, and tables of damaged files with their messages.
#include <cstring>
#include <string>

#include "alias_env.h"
#include "particles/particles.h"

using namespace alias_test;

namespace {

// Copies the word out byte by byte, so the offset needs no alignment and the block no particular
// type.
int32_t Word(const void* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 4);
    return v;
}

kit::Bytes TgaImage() { return kit::tga(kit::test_image(4, 4, true)); }

}  // namespace

// The loader keeps the file's layout but places it 4 bytes further on in the block, so offsets in
// the block are those of the file plus 4.
TEST(Y2Load, TriangleModelBlockAndBox) {
    Fresh();
    // The image must exist before the load, which looks textures up. The model asks for
    // "skin.pcx", and the .tga is found in its place while the texture keeps the .pcx name.
    WriteFile("models/tri/skin.tga", TgaImage());
    const kit::Bytes file = kit::y2_model(kit::y2_triangle_model());
    Model* m = Load("progs/tri.md2", file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModAlias);
    EXPECT_EQ(m->aliaskind, 2);
    EXPECT_EQ(m->framecount, 1);
    EXPECT_EQ(m->synctype, 1);
    EXPECT_EQ(m->flags, 0);
    EXPECT_FLOAT_EQ(m->mins[0], -10);
    EXPECT_FLOAT_EQ(m->mins[1], -20);
    EXPECT_FLOAT_EQ(m->mins[2], -30);
    EXPECT_FLOAT_EQ(m->maxs[0], 10);
    EXPECT_FLOAT_EQ(m->maxs[1], 20);
    EXPECT_FLOAT_EQ(m->maxs[2], 30);

    const auto* h = static_cast<const Y2Mesh*>(Mod_Extradata(m));
    // Header words are 4 bytes each: byte 64 is word 16, the end offset, and byte 56 is word 14,
    // the offset of the frames.
    const int32_t end = kit::get_i32(file, 64);
    EXPECT_EQ(h->ofs_end, end + 4);
    EXPECT_EQ(h->ofs_frames, kit::get_i32(file, 56) + 4);
    EXPECT_EQ(h->numframes, 1);
    EXPECT_EQ(h->gl_texturenum[0], TextureNamed("models/tri/skin.pcx"));
    EXPECT_NE(h->gl_texturenum[0], 0);
    // The frame and the command list at their file offsets + 4.
    const auto* f = reinterpret_cast<const Y2Frame*>(reinterpret_cast<const uint8_t*>(h) + h->ofs_frames);
    EXPECT_FLOAT_EQ(f->translate[1], -20);
    EXPECT_STREQ(f->name, "stand1");
    // A run is a count and three words per vertex, the last being the vertex index. Three vertices
    // fill words 1 to 9, so word 9 is the index of the third vertex, 2, and word 10 is the closing
    // 0.
    EXPECT_EQ(Word(h, static_cast<size_t>(h->ofs_cmds)), -3);
    EXPECT_EQ(Word(h, static_cast<size_t>(h->ofs_cmds) + 4 * 9), 2);
    EXPECT_EQ(Word(h, static_cast<size_t>(h->ofs_cmds) + 4 * 10), 0);
}

TEST(Y2Load, SkinFallsBackToTheModelNameAndBoxesStayApart) {
    Fresh();
    // The skin named in the model does not exist here, so the loader turns to an image named after
    // the model.
    WriteFile("progs/tri.tga", TgaImage());
    Model* a = Load("progs/tri.md2", kit::y2_model(kit::y2_triangle_model()));
    ASSERT_NE(a, nullptr);
    const auto* h = static_cast<const Y2Mesh*>(Mod_Extradata(a));
    EXPECT_NE(h->gl_texturenum[0], 0);
    EXPECT_EQ(h->gl_texturenum[0], TextureNamed("progs/tri.md2.pcx"));

    kit::Y2Model other = kit::y2_triangle_model();
    other.frames[0].translate = {5, 6, 7};
    Model* b = Load("progs/other.md2", kit::y2_model(other));
    ASSERT_NE(b, nullptr);
    // The box always takes in the origin: the frame starts at x = 5, yet the low side is 0. On z
    // the frame reaches 7 + 60 = 67.
    EXPECT_FLOAT_EQ(b->mins[0], 0);
    EXPECT_FLOAT_EQ(b->maxs[2], 67);
    // Loading the second model must not widen the box of the first.
    EXPECT_FLOAT_EQ(a->mins[0], -10);

    // Thirty-two skins load.
    kit::Y2Model many = kit::y2_triangle_model();
    // The highest accepted count; 33 is refused in the table below. None of these skins has an
    // image, which does not make the load fail.
    many.skins.assign(32, "none/x.pcx");
    EXPECT_NE(Load("progs/many.md2", kit::y2_model(many)), nullptr);
}

TEST(Y2Errors, DamagedFilesGiveTheirMessages) {
    Fresh();
    const kit::Y2Model base = kit::y2_triangle_model();
    const kit::Bytes good = kit::y2_model(base);
    // Each use changes one header word of an otherwise good file, so the message can only come
    // from that word.
    auto word = [&](int w, int32_t v) { return kit::y2_with_word(good, w, v); };
    const size_t tris = static_cast<size_t>(kit::get_i32(good, 4 * kit::kY2OfsTris));
    const size_t cmds = static_cast<size_t>(kit::get_i32(good, 4 * kit::kY2OfsCmds));
    kit::Y2Model many = base;
    many.skins.assign(33, "x");
    kit::Y2Model bigcmd = base;
    // The model has vertices 0 to 2, which makes 3 the first bad index.
    bigcmd.commands[0].verts[2].vertex = 3;
    struct Case {
        const char* what;
        kit::Bytes bytes;
        const char* message;
    };
    // A triangle is six 16-bit numbers, three vertices and then three texture coordinates, so tris
    // + 2 is the second vertex and tris + 10 the last coordinate. cmds + 40 is word 10, the
    // closing zero; with 1 there the list has no end. Triangles at offset 8 would lie inside the
    // header.
    const Case cases[] = {
        {"version", word(kit::kY2Version, 7), "progs/bad.md2 has wrong version number (7 should be 8)"},
        {"end 0", word(kit::kY2OfsEnd, 0), "progs/bad.md2 is not a valid model"},
        {"end huge", word(kit::kY2OfsEnd, 4300799), "is not a valid model"},
        {"end negative", word(kit::kY2OfsEnd, -5000), "is not a valid model"},
        {"skins 33", kit::y2_model(many), "has invalid number of skins: 33"},
        {"no triangles", word(kit::kY2Tris, 0), "has invalid number of triangles: 0"},
        {"triangles", word(kit::kY2Tris, 4097), "has invalid number of triangles: 4097"},
        {"no vertices", word(kit::kY2Verts, 0), "has invalid number of vertices: 0"},
        {"frames", word(kit::kY2Frames, 1025), "has invalid number of frames: 1025"},
        {"offset 0", word(kit::kY2OfsSkins, 0), "is not a valid model"},
        {"offset at end", word(kit::kY2OfsCmds, kit::get_i32(good, 64)), "is not a valid model"},
        {"over the skin words", word(kit::kY2OfsTris, 8), "is not a valid model"},
        {"frames past the end", word(kit::kY2Frames, 2), "is not a valid model"},
        {"frame too small", word(kit::kY2FrameSize, 40), "is not a valid model"},
        {"file cut", kit::cut_end(good, 8), "is not a valid model"},
        {"header cut", kit::truncated(good, 40), "Mod_LoadY2AliasModel: progs/bad.md2 is damaged"},
        {"triangle vertex", kit::with_u16(good, tris + 2, 3), "has invalid vertex indices"},
        {"triangle st", kit::with_u16(good, tris + 10, 9), "has invalid vertex indices"},
        {"command vertex", kit::y2_model(bigcmd), "has invalid vertex indices"},
        {"command count", kit::with_i32(good, cmds, 40), "is not a valid model"},
        {"no command end", kit::with_i32(good, cmds + 40, 1), "is not a valid model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = LoadError("progs/bad.md2", c.bytes);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

// Loads two surfaces with two frames each. The file's layout is kept at the front of the block,
// while texture slots and positions converted to floats are reached through new offsets.
TEST(Y3Load, BlockSlotsAndFloatPositions) {
    Fresh();
    WriteFile("models/body.tga", TgaImage());
    kit::Y3Model km = kit::y3_triangle_model("body", "models/body.tga", 2);
    km.surfaces.push_back(km.surfaces[0]);
    // The second surface differs from the first only in its name and its missing shader, which
    // singles out the fall-back texture.
    km.surfaces[1].name = "bare";
    km.surfaces[1].has_shader = false;
    kit::Y3Layout lay;
    const kit::Bytes file = kit::y3_model(km, &lay);
    // The value is read during the load and stays in the block, so it can be put back at once.
    // That happens before the ASSERT, which might otherwise leave 77 behind for later tests.
    r_particle_texture = 77;
    Model* m = Load("progs/tri.md3", file);
    r_particle_texture = 0;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModY3);
    EXPECT_EQ(m->y3version, 15);
    EXPECT_EQ(m->framecount, 2);
    EXPECT_FLOAT_EQ(m->mins[0], -1);
    EXPECT_FLOAT_EQ(m->maxs[2], 6);

    const auto* block = static_cast<const uint8_t*>(Mod_Extradata(m));
    EXPECT_EQ(std::memcmp(block, file.data(), 92), 0);
    // Surfaces stay at their file offsets, so the kit's layout finds them in the block.
    const auto* s0 = reinterpret_cast<const Y3Surface*>(block + lay.surface[0]);
    const auto* s1 = reinterpret_cast<const Y3Surface*>(block + lay.surface[1]);
    EXPECT_EQ(s0->numshaders, 1);
    // In the loaded block this offset counts from the start of the block and not from the surface.
    // The same holds for ofs_xyznormals below.
    const int* slots0 = reinterpret_cast<const int*>(block + s0->ofs_shaders);
    EXPECT_NE(slots0[0], 0);
    const int* slots1 = reinterpret_cast<const int*>(block + s1->ofs_shaders);
    EXPECT_EQ(slots1[0], 77);  // a surface without a shader takes the particle texture
    // Three floats per vertex, frame after frame, with three vertices to a frame: the index is
    // (frame * 3 + vertex) * 3 + axis. Frame 1, vertex 1, x is (1 * 3 + 1) * 3 = 12.
    const float* pos = reinterpret_cast<const float*>(block + s0->ofs_xyznormals);
    // Frame 1, vertex 1 is (1.5, 2.25, -3); frame 0 vertex 2 is (0, 0, 1/64).
    EXPECT_FLOAT_EQ(pos[(1 * 3 + 1) * 3 + 0], 1.5f);
    EXPECT_FLOAT_EQ(pos[(1 * 3 + 1) * 3 + 2], -3);
    EXPECT_FLOAT_EQ(pos[(0 * 3 + 2) * 3 + 2], 1.0f / 64);
    EXPECT_FLOAT_EQ(pos[(1 * 3 + 0) * 3 + 0], 1);

    // A level change marks the record, but its cache data survives and is kept as it is.
    Mod_ClearKnown();
    EXPECT_EQ(Mod_FindAndLoad("progs/tri.md3", 0), m);
    // The same address shows that the block was not built a second time.
    EXPECT_EQ(Mod_Extradata(m), block);
}

TEST(Y3Load, SkinFilesFillSlotsWithTheDefaultFirst) {
    Fresh();
    // All four images exist, so a wrongly chosen skin line would show up as another texture and
    // not as a missing one.
    for (const char* img : {"models/body.tga", "skins/red.tga", "skins/blue.tga", "skins/head.tga"})
        WriteFile(img, TgaImage());
    // "tri_a.skin" lists before "tri_default.skin"; the default still takes slot 0.
    WriteText("progs/tri_a.skin", kit::y3_skin_file({{"body", "skins/red.tga"}, {"nosuch", "skins/head.tga"}}));
    // The second line has no comma and must add nothing. In the file above, "nosuch" matches no
    // surface and is passed over in the same way.
    WriteText("progs/tri_default.skin", "body,skins/blue.tga\n" "headless skins/head.tga\n");
    // This name does not begin with the model's name, so the file must not add a third slot.
    WriteText("progs/other_x.skin", kit::y3_skin_file({{"body", "skins/head.tga"}}));
    kit::Y3Layout lay;
    Model* m = Load("progs/tri.md3", kit::y3_model(kit::y3_triangle_model(), &lay));
    ASSERT_NE(m, nullptr);
    const auto* block = static_cast<const uint8_t*>(Mod_Extradata(m));
    const auto* s = reinterpret_cast<const Y3Surface*>(block + lay.surface[0]);
    // One slot for each of the two skin files of this model. They replace the shader's own
    // texture.
    ASSERT_EQ(s->numshaders, 2);
    const int* slots = reinterpret_cast<const int*>(block + s->ofs_shaders);
    // A bare LF drops the path's last character: "skins/blue.tg" still finds the image.
    EXPECT_EQ(slots[0], TextureNamed("skins/blue.tg"));
    EXPECT_EQ(slots[1], TextureNamed("skins/red.tga"));
    EXPECT_NE(slots[0], 0);
    EXPECT_NE(slots[1], 0);
    EXPECT_NE(slots[0], slots[1]);

    // Without skin files: one slot with the shader's texture.
    Model* plain = Load("progs/plain.md3", kit::y3_model(kit::y3_triangle_model(), &lay));
    ASSERT_NE(plain, nullptr);
    const auto* pb = static_cast<const uint8_t*>(Mod_Extradata(plain));
    const auto* ps = reinterpret_cast<const Y3Surface*>(pb + lay.surface[0]);
    EXPECT_EQ(ps->numshaders, 1);
    EXPECT_NE(reinterpret_cast<const int*>(pb + ps->ofs_shaders)[0], 0);
}

TEST(Y3Errors, DamagedFilesGiveTheirMessages) {
    Fresh();
    kit::Y3Layout lay;
    const kit::Bytes good = kit::y3_model(kit::y3_triangle_model("body", "x.tga", 2), &lay);
    const size_t s = lay.surface[0];
    kit::Y3Model two = kit::y3_triangle_model();
    // Only the count is raised; the surface itself is otherwise unchanged.
    two.surfaces[0].shader_count = 2;
    kit::Y3Model badtri = kit::y3_triangle_model();
    // The surface has vertices 0 to 2, so 3 is just outside.
    badtri.surfaces[0].triangles[0][2] = 3;
    struct Case {
        const char* what;
        kit::Bytes bytes;
        const char* message;
    };
    // Offsets and counts are pushed to the first bad value or far beyond it: a surface at
    // good.size() starts right behind the last byte, and a coordinate offset moved by 2 is no
    // longer a multiple of 4. In "surface chain" an end offset of 0 would lead back to the same
    // surface a million times, so it has to be refused and not followed.
    const Case cases[] = {
        {"shaders", kit::y3_model(two), "Unexpected number of skins (2) in body"},
        {"triangle index", kit::y3_model(badtri), "progs/bad.md3 has invalid vertex indices"},
        {"no frames", kit::with_i32(good, kit::kY3OffFrameCount, 0), "Mod_LoadY3AliasModel: progs/bad.md3 is damaged"},
        {"frames outside", kit::with_i32(good, kit::kY3OffFrames, 1 << 30), "is damaged (frames outside the file)"},
        {"surface outside", kit::with_i32(good, kit::kY3OffSurfaces, static_cast<int32_t>(good.size())),
         "is damaged (surface outside the file)"},
        {"surfaces", kit::with_i32(good, kit::kY3OffSurfaceCount, 2), "is damaged"},
        {"misaligned", kit::with_i32(good, s + kit::kY3SurfOfsSt, 2 + kit::get_i32(good, s + kit::kY3SurfOfsSt)),
         "misaligned"},
        {"vertices cut", kit::cut_end(good, 4), "is damaged (vertices outside the file)"},
        {"vertex count", kit::with_i32(good, s + kit::kY3SurfVerts, 100000), "is damaged"},
        {"frame count", kit::y3_with_surface_field(good, lay, 0, kit::kY3SurfFrames, 1), "frame count differs"},
        {"header cut", kit::truncated(good, 50), "is damaged"},
        {"surface chain", kit::with_i32(kit::with_i32(good, kit::kY3OffSurfaceCount, 1000000), s + kit::kY3SurfOfsEnd, 0),
         "surface data outside its surface"},
    };
    // Every row loads under the same name, so each one also shows that the refusal before it did
    // not block the next attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = LoadError("progs/bad.md3", c.bytes);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // A refused file leaves nothing in the cache.
        EXPECT_EQ(Mod_FindOrAddKnown("progs/bad.md3")->cache.data, nullptr);
    }
}

TEST(Y3Load, SkinFilesAreFoundInPacksAndDirectories) {
    Fresh();
    // One name that matches, one in a deeper directory and one with another start. Only the first
    // should be found, since the star does not reach across a slash.
    kit::write_file(GameDir() / "extra.pak",
                    kit::pack_file({{"progs/tri_p.skin", {}}, {"progs/sub/tri_q.skin", {}}, {"progs/other.skin", {}}}));
    COM_AddPackToSearchPath(COM_OpenPack((GameDir() / "extra.pak").string().c_str()));
    // The files are empty because the search looks at names alone.
    WriteText("progs/tri_z.skin", "");
    // The leading dot keeps this name from matching "tri*".
    WriteText("progs/.tri_hidden.skin", "");
    char* names[kY3MaxSkinFiles];
    // The names are allocated by the call and belong to the caller, who frees each with Z_Free.
    // The last argument chooses between game paths (0) and full paths (1).
    const int n = Mod_FindSkinFiles("progs/tri*.skin", names, kY3MaxSkinFiles, 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(names[0], "progs/tri_p.skin");
    EXPECT_STREQ(names[1], "progs/tri_z.skin");
    for (int i = 0; i < n; i++) Z_Free(names[i]);
    // Full paths name the directory of the search path; the limit stops the listing.
    ASSERT_EQ(Mod_FindSkinFiles("progs/tri*.skin", names, 1, 1), 1);
    // With room for one name, the listing ends after the pack's entry, and the full path shows the
    // pack's file name like a directory.
    EXPECT_NE(std::string(names[0]).find("extra.pak/progs/tri_p.skin"), std::string::npos);
    Z_Free(names[0]);
}
