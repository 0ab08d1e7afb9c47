// Y1 alias models through the model cache: the block's header, frames, poses in command order
// and commands as the kit wrote them; skins and skin groups; the mesh builder's runs; the
// built-in effect model; and a table of damaged files with their messages.
#include <cstring>
#include <set>
#include <string>

#include "alias_env.h"

using namespace alias_test;

namespace {

// Mod_Extradata loads the model again if its block has left the cache, so this also works after
// Cache_Free.
const AliasMesh* Mesh(Model* m) { return static_cast<const AliasMesh*>(Mod_Extradata(m)); }

// Copies the command list out of the block, where h->commands is a byte offset from the block's
// start. Each run is a signed count followed by two words per vertex, and a zero count ends the
// list and is copied too. One triangle therefore gives 1 + 3 * 2 + 1 = 8 words. Nothing bounds the
// walk except that zero.
std::vector<int32_t> Commands(const AliasMesh* h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h) + h->commands;
    std::vector<int32_t> out;
    for (;;) {
        int32_t n;
        std::memcpy(&n, p, 4);
        p += 4;
        out.push_back(n);
        if (!n) break;
        for (int i = 0; i < 2 * std::abs(n); i++, p += 4) {
            int32_t w;
            std::memcpy(&w, p, 4);
            out.push_back(w);
        }
    }
    return out;
}

// Texture coordinates sit in the integer list as raw float bits. Copying the bytes recovers the
// value without breaking the aliasing rules, while a cast would convert the number instead.
float AsFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The triangle model's single frame plus a group of two poses, giving 2 frames and 3 poses. Each
// vertex is three position bytes and a normal index. The group must stay last and keep two poses
// of three vertices, because the "huge group" case below finds its count by stepping back from the
// end of the file.
kit::Y1Model TwoFrameModel() {
    kit::Y1Model m = kit::y1_triangle_model();
    m.scale = {2, 1, 0.5f};
    m.origin = {-10, 0, 4};
    kit::Y1Frame group;
    group.group = true;
    group.intervals = {0.25f, 0.5f};
    group.poses.push_back({"g1", {{10, 20, 30, 4}, {11, 21, 31, 5}, {12, 22, 32, 6}}});
    group.poses.push_back({"g2", {{40, 50, 60, 7}, {41, 51, 61, 8}, {42, 52, 62, 9}}});
    m.frames.push_back(group);
    return m;
}

}  // namespace

TEST(Y1Load, TriangleModelBlockMatchesTheFile) {
    Fresh();
    kit::Y1Model km = TwoFrameModel();
    km.flags = 8;
    km.synctype = 1;
    // The block is expected to hold 2 for this 22, so the loader scales the value and does not
    // copy it.
    km.size = 22;
    Model* m = Load("progs/tri.mdl", kit::y1_model(km));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModAlias);
    EXPECT_EQ(m->aliaskind, 1);
    EXPECT_EQ(m->framecount, 2);
    EXPECT_EQ(m->synctype, 1);
    EXPECT_EQ(m->flags, 8);
    // Box bytes run 0..255 on x and y and 0..255 on z over all frames.
    EXPECT_FLOAT_EQ(m->mins[0], -10);
    // A corner is byte * scale + origin. Byte 255 gives 500 on x and 131.5 on z, and byte 0 gives
    // -10 on x.
    EXPECT_FLOAT_EQ(m->maxs[0], 255 * 2 - 10);
    EXPECT_FLOAT_EQ(m->maxs[2], 255 * 0.5f + 4);

    const AliasMesh* h = Mesh(m);
    EXPECT_EQ(h->numverts, 3);
    EXPECT_EQ(h->numtris, 1);
    EXPECT_EQ(h->numframes, 2);
    // Poses are counted across frames, one from "base" and two from the group, while numframes
    // counts the group once.
    EXPECT_EQ(h->numposes, 3);
    EXPECT_EQ(h->poseverts, 3);
    EXPECT_FLOAT_EQ(h->size, 2);
    const AliasFrameDesc* f = AliasMesh_Frames(h);
    EXPECT_EQ(f[0].firstpose, 0);
    EXPECT_EQ(f[0].numposes, 1);
    EXPECT_FLOAT_EQ(f[0].interval, 0);
    EXPECT_STREQ(f[0].name, "base");
    // firstpose indexes the shared pose list, so the group starts right after the single pose of
    // frame 0.
    EXPECT_EQ(f[1].firstpose, 1);
    EXPECT_EQ(f[1].numposes, 2);
    // A group keeps the first of its intervals, 0.25 and not 0.5, and a single frame has 0.
    EXPECT_FLOAT_EQ(f[1].interval, 0.25f);
    // The frame's box covers both poses in unscaled bytes: the low x of 10 comes from "g1" and the
    // high z of 62 from "g2".
    EXPECT_EQ(f[1].bboxmin.v[0], 10);
    EXPECT_EQ(f[1].bboxmax.v[2], 62);

    // The one triangle is a fan (it wins the tie with the strip): -3, three pairs, 0.
    std::vector<int32_t> c = Commands(h);
    // An ASSERT, since the lines below index up to c[7].
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], -3);
    EXPECT_EQ(c[7], 0);
    // Each pair is s then t, moved to the middle of the texel and divided by the skin size of 8.
    // c[1] is s of vertex 0, (0 + 0.5) / 8, c[3] is s of vertex 1 and c[6] is t of vertex 2.
    EXPECT_FLOAT_EQ(AsFloat(c[1]), 0.5f / 8);
    EXPECT_FLOAT_EQ(AsFloat(c[3]), 7.5f / 8);
    EXPECT_FLOAT_EQ(AsFloat(c[6]), 7.5f / 8);

    // Poses in command order (0, 1, 2 here), pose by pose.
    const auto* pose = reinterpret_cast<const AliasTriVertex*>(reinterpret_cast<const uint8_t*>(h) + h->posedata);
    EXPECT_EQ(pose[0].v[0], 0);
    EXPECT_EQ(pose[1].v[0], 255);
    // Pose p begins at p * poseverts, so index 3 is the first vertex of "g1" and index 8 = 2 * 3 +
    // 2 is the last vertex of "g2".
    EXPECT_EQ(pose[3].v[0], 10);
    EXPECT_EQ(pose[3].lightnormalindex, 4);
    EXPECT_EQ(pose[8].v[2], 62);
}

TEST(Y1Load, SameNameLoadsOnceAndReloadsAfterEviction) {
    Fresh();
    Model* a = Load("progs/tri.mdl", kit::y1_model(kit::y1_triangle_model()));
    ASSERT_NE(a, nullptr);
    void* block = a->cache.data;
    EXPECT_EQ(Mod_FindAndLoad("progs/tri.mdl", 0), a);
    // A second lookup must hand back the same record without building the block again, hence the
    // comparison of addresses.
    EXPECT_EQ(a->cache.data, block);
    // Stands for an eviction: the record stays but its block is gone, so the next Mesh call has to
    // load the file again.
    Cache_Free(&a->cache);
    const AliasMesh* h = Mesh(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->numtris, 1);
}

// Single skins are named after the model without its extension, plus the skin number. Each skin
// also leaves a copy of its pixels in the block, after the region joined to the corner has been
// filled.
TEST(Y1Skins, SingleSkinsUploadUnderTheBareNameAndKeepFilledCopies) {
    Fresh();
    kit::Y1Model km = kit::y1_triangle_model();
    kit::Picture p{8, 8, std::vector<uint8_t>(64, 7)};
    p.pixels[63] = 9;  // the corner's region is every pixel but this one
    km.skins = {{false, {p}, {}}, {false, {kit::make_picture(8, 8, 5)}, {}}};
    Model* m = Load("progs/skins.mdl", kit::y1_model(km));
    ASSERT_NE(m, nullptr);
    const AliasMesh* h = Mesh(m);
    EXPECT_EQ(h->numskins, 2);
    EXPECT_EQ(h->externalskin, 0);
    const int t0 = TextureNamed("progs/skins_0");
    const int t1 = TextureNamed("progs/skins_1");
    EXPECT_NE(t0, 0);
    EXPECT_NE(t1, 0);
    // A single skin repeats its texture in all four slots, so drawing can pick a slot by time
    // without asking whether the skin is animated.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(h->gl_texturenum[0][k], t0);
        EXPECT_EQ(h->gl_texturenum[1][k], t1);
        EXPECT_EQ(h->fb_texturenum[0][k], 0);
    }
    // texels holds byte offsets from the block's start and 0 means no copy. Without this stop, the
    // pixel reads below would land on the block's header.
    ASSERT_NE(h->texels[0], 0);
    ASSERT_NE(h->texels[1], 0);
    // The corner's region (colour 7) took the fill colour (index 0: no palette entry is 255) or
    // a bordering colour; nothing of it is left, and the lone pixel of another colour stayed.
    const uint8_t* px = reinterpret_cast<const uint8_t*>(h) + h->texels[0];
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[63], 9);
    for (int i = 0; i < 63; i++) {
        EXPECT_NE(px[i], 7) << i;
        EXPECT_NE(px[i], 255) << i;
    }
}

// Group images go to slot image % 4 with later ones overwriting earlier ones, and a group of fewer
// than four repeats from its start. Whether pixel copies are kept depends on the first skin alone.
TEST(Y1Skins, GroupsFillFourSlotsAndAFirstGroupKeepsNoCopies) {
    Fresh();
    kit::Y1Model km = kit::y1_triangle_model();
    kit::Y1Skin three{true, {}, {}};
    kit::Y1Skin six{true, {}, {}};
    for (int i = 0; i < 3; i++) three.images.push_back(kit::make_picture(8, 8, i + 1));
    for (int i = 0; i < 6; i++) six.images.push_back(kit::make_picture(8, 8, i + 4));
    km.skins = {three, six, {false, {kit::make_picture(8, 8, 2)}, {}}};
    Model* m = Load("progs/groups.mdl", kit::y1_model(km));
    ASSERT_NE(m, nullptr);
    const AliasMesh* h = Mesh(m);
    // Unlike single skins, group images keep the model's extension in their names: skin 1, image 4
    // is "progs/groups.mdl_1_4".
    auto tex = [](int skin, int image) {
        return TextureNamed("progs/groups.mdl_" + std::to_string(skin) + "_" + std::to_string(image));
    };
    EXPECT_EQ(h->gl_texturenum[0][0], tex(0, 0));
    EXPECT_EQ(h->gl_texturenum[0][1], tex(0, 1));
    EXPECT_EQ(h->gl_texturenum[0][2], tex(0, 2));
    // Three images leave the last slot empty, so it wraps round to image 0.
    EXPECT_EQ(h->gl_texturenum[0][3], tex(0, 0));
    // Six images overrun the slots: image 4 replaces image 0 and image 5 replaces image 1, while 2
    // and 3 stay.
    EXPECT_EQ(h->gl_texturenum[1][0], tex(1, 4));
    EXPECT_EQ(h->gl_texturenum[1][1], tex(1, 5));
    EXPECT_EQ(h->gl_texturenum[1][2], tex(1, 2));
    EXPECT_EQ(h->gl_texturenum[1][3], tex(1, 3));
    // The third skin is a single one, yet it has no copy either, because the group in first place
    // turns copies off for the whole model.
    for (int i = 0; i < 3; i++) EXPECT_EQ(h->texels[i], 0) << i;

    // The same skins with a single skin first: every skin keeps its copy.
    std::swap(km.skins[0], km.skins[2]);
    Model* m2 = Load("progs/groups2.mdl", kit::y1_model(km));
    ASSERT_NE(m2, nullptr);
    const AliasMesh* h2 = Mesh(m2);
    for (int i = 0; i < 3; i++) EXPECT_NE(h2->texels[i], 0) << i;
}

TEST(Y1Mesh, BackFacingSeamVertexShiftsByHalfTheSkin) {
    Fresh();
    kit::Y1Model km = kit::y1_triangle_model();
    km.texcoords[1].onseam = 1;
    // The shift needs both conditions, a seam vertex and a triangle facing back. Vertex 0 is not
    // on the seam and keeps its plain coordinate in the last check.
    km.triangles[0].facesfront = 0;
    Model* m = Load("progs/seam.mdl", kit::y1_model(km));
    ASSERT_NE(m, nullptr);
    std::vector<int32_t> c = Commands(Mesh(m));
    // Vertex 1 (s = 7) is the fan's second vertex.
    EXPECT_FLOAT_EQ(AsFloat(c[3]), (7 + 4 + 0.5f) / 8);
    EXPECT_FLOAT_EQ(AsFloat(c[1]), 0.5f / 8);
}

namespace {

// Fills the inputs of the shared mesh_build directly, without a model file. Every triangle faces
// front and no vertex is on the seam. Commands and vertex order are left from earlier use until
// Mesh_BuildCommands runs.
void SetMesh(const std::vector<std::array<int, 3>>& tris, int verts) {
    MeshBuild& b = mesh_build;
    b.numtris = static_cast<int>(tris.size());
    b.numverts = verts;
    b.skinwidth = b.skinheight = 16;
    for (int i = 0; i < verts; i++) b.stverts[i] = {0, i, 2 * i};
    for (size_t i = 0; i < tris.size(); i++) b.triangles[i] = {1, {tris[i][0], tris[i][1], tris[i][2]}};
}

// Triangles drawn by the command list, each rotated so that its smallest vertex comes first.
std::multiset<std::array<int, 3>> DrawnTriangles() {
    const MeshBuild& b = mesh_build;
    std::multiset<std::array<int, 3>> out;
    // Rotation keeps the winding: (2, 0, 1) becomes (0, 1, 2), but (0, 2, 1) stays as it is. A
    // triangle drawn the wrong way round therefore counts as a different one.
    auto add = [&](int a, int c, int d) {
        std::array<int, 3> t{a, c, d};
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        out.insert(t);
    };
    // Two cursors move in step, because a run of n vertices takes n entries of vertexorder but 1 +
    // 2 * n words of commands.
    int pos = 0, order = 0;
    while (b.commands[pos]) {
        const int n = b.commands[pos++];
        const int count = std::abs(n);
        const int* w = &b.vertexorder[order];
        for (int i = 0; i + 2 < count; i++) {
            // A negative count is a fan, whose triangles all share w[0]. In a strip each vertex
            // after the second adds a triangle with the two before it, and odd ones swap their
            // first two to keep the winding: 0 1 2 3 gives (0, 1, 2) and (2, 1, 3).
            if (n < 0)
                add(w[0], w[i + 1], w[i + 2]);
            else if (i % 2 == 0)
                add(w[i], w[i + 1], w[i + 2]);
            else
                add(w[i + 1], w[i], w[i + 2]);
        }
        order += count;
        pos += 2 * count;
    }
    EXPECT_EQ(order, b.numorder);
    // numcommands includes the closing zero, on which the loop stops without stepping over it.
    EXPECT_EQ(pos + 1, b.numcommands);
    return out;
}

}  // namespace

TEST(Y1Mesh, RunsCoverEveryTriangleOnce) {
    Fresh();
    SetMesh({{0, 1, 2}}, 3);
    Mesh_BuildCommands();
    EXPECT_EQ(mesh_build.numcommands, 8);
    EXPECT_EQ(mesh_build.commands[0], -3);
    EXPECT_EQ(mesh_build.numorder, 3);

    // Two triangles around vertex 0: one fan of four.
    SetMesh({{0, 1, 2}, {0, 2, 3}}, 4);
    Mesh_BuildCommands();
    EXPECT_EQ(mesh_build.commands[0], -4);
    // The end mark follows one count and four pairs: 1 + 4 * 2 = 9.
    EXPECT_EQ(mesh_build.commands[9], 0);
    EXPECT_EQ(std::vector<int>(mesh_build.vertexorder, mesh_build.vertexorder + 4), (std::vector<int>{0, 1, 2, 3}));

    // A band of quads that no single fan covers: strips appear, and all triangles are drawn once.
    std::vector<std::array<int, 3>> band;
    // Six quads of two triangles each, with neighbours sharing an edge. The first gives (0, 1, 2)
    // and (2, 1, 3), and the vertices run from 0 to 13, hence the 14 below.
    for (int i = 0; i < 6; i++) {
        const int a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        band.push_back({a, b, c});
        band.push_back({c, b, d});
    }
    SetMesh(band, 14);
    Mesh_BuildCommands();
    bool strip = false;
    // The step goes from count to count. Looking at each word instead would take the bits of a
    // positive coordinate for a strip.
    for (int pos = 0; mesh_build.commands[pos]; pos += 1 + 2 * std::abs(mesh_build.commands[pos]))
        strip |= mesh_build.commands[pos] > 0;
    EXPECT_TRUE(strip);
    std::multiset<std::array<int, 3>> want;
    // The same rotation as in DrawnTriangles, so that the two multisets can be compared. Being
    // multisets, they also show a triangle drawn twice.
    for (auto t : band) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        want.insert(t);
    }
    EXPECT_EQ(DrawnTriangles(), want);

    // Opposite facing triangles never share a run.
    SetMesh({{0, 1, 2}, {0, 2, 3}}, 4);
    // This has to follow SetMesh, which marks each triangle as facing front. The mesh is the one
    // that made a single fan of four above; now it splits, and the second run starts at 1 + 3 * 2
    // = 7.
    mesh_build.triangles[1].facesfront = 0;
    Mesh_BuildCommands();
    EXPECT_EQ(mesh_build.commands[0], -3);
    EXPECT_EQ(mesh_build.commands[7], -3);
}

TEST(Y1Effects, BuiltinEffectModelAndNamedEffects) {
    Fresh();
    // No file exists: the built-in one-triangle model stands in for every "progs/fx_" name.
    Model* fx = Mod_FindAndLoad("progs/fx_sun.mdl", 1);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->procedural, 1);
    EXPECT_EQ(fx->type, kModAlias);
    EXPECT_EQ(fx->drawmesh, 0);
    EXPECT_EQ(fx->noshadow, 1);
    EXPECT_EQ(fx->effectkind, 18);
    const AliasMesh* h = Mesh(fx);
    EXPECT_EQ(h->numtris, 1);
    EXPECT_EQ(h->poseverts, 3);
    size_t size = 0;
    Mod_BuiltinEffectModelData(&size);
    EXPECT_EQ(size, 244u);

    struct Case {
        const char* name;
        int kind, value, noshadow, fullbright, monster;
        float glow;
    };
    // Names with a common start may differ in their results, such as "fire" with kind 2 and
    // "fire2x" with kind 4, so a change to the name matching has to keep them apart. The last row
    // is a name without any effect.
    const Case cases[] = {
        {"progs/fire.spr", 2, 0, 1, 0, 0, 0},
        {"progs/fire2x.mdl", 4, 90, 1, 0, 0, 0},
        {"progs/flame.mdl", 2, 0, 1, 1, 0, 0},
        {"progs/missile.mdl", 1, 0, 1, 0, 0, 6},
        {"progs/ogre.mdl", 27, 0, 0, 0, 4, 0},
        {"progs/bolt.mdl", 3, 10, 1, 1, 0, 24},
        {"progs/glow_red.mdl", 15, 0, 0, 0, 0, 24},
        {"progs/s_light.spr", 42, 100, 1, 0, 0, 20},
        {"progs/gexp.mdl", 0, 0, 1, 1, 0, 20},
        {"progs/flare.spr", 0, 0, 0, 0, 0, 40},
        {"progs/soldier2.mdl", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No file is loaded, so the name is the only input. The record starts as zeros, which
        // means that the drawmesh of 1 checked below was set by the call.
        Model m{};
        std::snprintf(m.name, sizeof m.name, "%s", c.name);
        Mod_SetNamedEffects(&m);
        EXPECT_EQ(m.effectkind, c.kind);
        EXPECT_EQ(m.effectvalue, c.value);
        EXPECT_EQ(m.noshadow, c.noshadow);
        EXPECT_EQ(m.fullbright, c.fullbright);
        EXPECT_EQ(m.monsterkind, c.monster);
        EXPECT_FLOAT_EQ(m.glowradius, c.glow);
        EXPECT_EQ(m.drawmesh, 1);
    }
}

TEST(Y1Errors, DamagedFilesGiveTheirMessages) {
    Fresh();
    const kit::Y1Model base = TwoFrameModel();
    const kit::Bytes good = kit::y1_model(base);
    const kit::Y1Layout lay = kit::y1_layout(base);
    kit::Y1Model nogroup = base;
    // Taking the poses away leaves a group with a count of 0 for the "empty group" case.
    nogroup.frames[1].poses.clear();
    struct Case {
        const char* what;
        kit::Bytes bytes;
        const char* message;
    };
    // Most upper limits are themselves refused, as with 4096 vertices. The "huge group" offset
    // steps back from the end over two poses of 24 + 3 * 4 bytes, two intervals (8) and the two
    // box corners (8) to the group's 4-byte pose count. Vertex index 3 is the first one outside a
    // model of three vertices.
    const Case cases[] = {
        {"version", kit::with_i32(good, kit::kY1OffVersion, 5), "has wrong version number (5 should be 6)"},
        {"skin height", kit::with_i32(good, kit::kY1OffSkinHeight, 1024),
         "has an invalid skin height (1024 exceeds 0 - 1024)"},
        {"negative height", kit::with_i32(good, kit::kY1OffSkinHeight, -1), "invalid skin height (-1 exceeds 0 - 1024)"},
        {"vertices", kit::with_i32(good, kit::kY1OffVertCount, 4096), "invalid vertex count (4096 exceeds 0 - 4096)"},
        {"triangles", kit::with_i32(good, kit::kY1OffTriCount, 8192), "invalid triangle count (8192 exceeds 0 - 8192)"},
        {"no frames", kit::with_i32(good, kit::kY1OffFrameCount, 0), "invalid frame count (0 exceeds 1 - 2048)"},
        {"frames", kit::with_i32(good, kit::kY1OffFrameCount, 2048), "invalid frame count (2048 exceeds 1 - 2048)"},
        {"no skins", kit::with_i32(good, kit::kY1OffSkinCount, 0), "Mod_LoadAliasModel: Invalid # of skins: 0"},
        {"skins", kit::with_i32(good, kit::kY1OffSkinCount, 1025), "Mod_LoadAliasModel: Invalid # of skins: 1025"},
        {"wide skin", kit::with_i32(good, kit::kY1OffSkinWidth, 1 << 20), "Mod_LoadAliasModel: progs/bad.mdl is damaged"},
        {"header cut", kit::truncated(good, 60), "Mod_LoadAliasModel: progs/bad.mdl is damaged"},
        {"skin cut", kit::truncated(good, lay.skins + 20), "is damaged"},
        {"triangles cut", kit::truncated(good, lay.triangles + 8), "is damaged"},
        {"frame cut", kit::cut_end(good, 2), "is damaged"},
        {"vertex index", kit::y1_with_triangle_vertex(base, 0, 1, 3), "progs/bad.mdl has invalid vertex indices"},
        {"negative index", kit::with_i32(good, lay.triangles + 4, -1), "has invalid vertex indices"},
        {"empty group", kit::y1_model(nogroup), "has an invalid frame group (0 poses)"},
        {"huge group", kit::with_i32(good, lay.end - 2 * (24 + 12) - 8 - 8 - 4, 0x7fffffff), "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = LoadError("progs/bad.mdl", c.bytes);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    // The highest skin height loads.
    kit::Y1Model tall = kit::y1_triangle_model();
    tall.skinwidth = 1;
    // One below the refused 1024. A width of 1 keeps the file small.
    tall.skinheight = 1023;
    tall.skins = {{false, {kit::make_picture(1, 1023, 2)}, {}}};
    EXPECT_NE(Load("progs/tall.mdl", kit::y1_model(tall)), nullptr);
}
