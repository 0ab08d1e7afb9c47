// Animated meshes written in each model generation: every corner of every frame comes back
// where it was put (to within the packing step), the packed boxes hold every pose, normals
// face out of the shape, and a mesh that does not hold together is refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace {

using Vec = std::array<float, 3>;

// A cube of side 2s centred on c: corner i has bit 0 for +x, 1 for +y, 2 for +z.
std::vector<Vec> Cube(Vec c, float s) {
    std::vector<Vec> out;
    for (int i = 0; i < 8; i++) out.push_back({c[0] + (i & 1 ? s : -s), c[1] + (i & 2 ? s : -s), c[2] + (i & 4 ? s : -s)});
    return out;
}

// Two frames: a cube of side 8 at the origin, then one of side 20 moved up and along x.
kit::AnimatedMesh TwoFrameCube() {
    kit::AnimatedMesh m;
    m.skinwidth = 16, m.skinheight = 8;
    for (int i = 0; i < 8; i++) m.texcoords.push_back({i & 1 ? 15.0f : 0.0f, i & 4 ? 0.0f : 7.0f});
    m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    m.frame_names = {"small", "big"};
    m.frames = {Cube({0, 0, 0}, 4), Cube({30, 0, 12}, 10)};
    return m;
}

Vec Unpack(const kit::PackedVertex& v, const std::array<float, 3>& scale, const std::array<float, 3>& origin) {
    return {v.x * scale[0] + origin[0], v.y * scale[1] + origin[1], v.z * scale[2] + origin[2]};
}

TEST(KitAnimatedMesh, Y1KeepsEveryPoseInOneBox) {
    const kit::AnimatedMesh mesh = TwoFrameCube();
    const kit::Picture skin{16, 8, std::vector<std::uint8_t>(128, 20)};
    const kit::Y1Model m = kit::y1_animated_model(mesh, skin);
    ASSERT_EQ(m.frames.size(), 2u);
    EXPECT_EQ(m.frames[1].poses[0].name, "big");
    // One box from the small cube's low corner to the big cube's high one.
    EXPECT_NEAR(m.origin[0], -4, 1e-4);
    EXPECT_NEAR(m.origin[2], -4, 1e-4);
    EXPECT_NEAR(m.scale[0] * 255, 44, 1e-3);
    EXPECT_NEAR(m.scale[2] * 255, 26, 1e-3);
    EXPECT_EQ(m.texcoords[1].s, 15);
    EXPECT_EQ(m.texcoords[1].t, 7);
    for (std::size_t f = 0; f < 2; f++)
        for (std::size_t i = 0; i < 8; i++) {
            const Vec at = Unpack(m.frames[f].poses[0].verts[i], m.scale, m.origin);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(at[k], mesh.frames[f][i][k], m.scale[k] / 2 + 1e-4) << f << " " << i;
        }
    // The two corners where one triangle of each of three faces meets: their normals point
    // out along the cube's diagonal.
    EXPECT_EQ(m.frames[0].poses[0].verts[0].normal, kit::normal_index({-1, -1, -1}));
    EXPECT_EQ(m.frames[1].poses[0].verts[7].normal, kit::normal_index({1, 1, 1}));
    EXPECT_EQ(kit::get_u32(kit::y1_model(m), kit::kY1OffFrameCount), 2u);
}

TEST(KitAnimatedMesh, Y2PacksEachFrameInItsOwnBox) {
    const kit::AnimatedMesh mesh = TwoFrameCube();
    const kit::Y2Model m = kit::y2_animated_model(mesh, "progs/cube_skin.tga");
    ASSERT_EQ(m.frames.size(), 2u);
    EXPECT_EQ(m.skins, std::vector<std::string>{"progs/cube_skin.tga"});
    for (std::size_t f = 0; f < 2; f++) {
        const kit::Y2Frame& fr = m.frames[f];
        EXPECT_NEAR(fr.translate[0], mesh.frames[f][0][0], 1e-4);
        for (std::size_t i = 0; i < 8; i++) {
            const Vec at = Unpack(fr.verts[i], fr.scale, fr.translate);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(at[k], mesh.frames[f][i][k], fr.scale[k] / 2 + 1e-4);
        }
    }
    // The small frame packs finer than the big one.
    EXPECT_LT(m.frames[0].scale[0], m.frames[1].scale[0]);
    // One command per triangle, over the triangle's corners, sampling inside the skin.
    ASSERT_EQ(m.commands.size(), mesh.triangles.size());
    for (std::size_t t = 0; t < m.commands.size(); t++) {
        ASSERT_EQ(m.commands[t].verts.size(), 3u);
        for (int k = 0; k < 3; k++) {
            const kit::Y2CommandVertex& v = m.commands[t].verts[k];
            EXPECT_EQ(v.vertex, mesh.triangles[t][k]);
            EXPECT_GT(v.s, 0);
            EXPECT_LT(v.s, 1);
            EXPECT_GT(v.t, 0);
            EXPECT_LT(v.t, 1);
        }
        EXPECT_EQ(m.triangles[t].v[2], mesh.triangles[t][2]);
    }
    EXPECT_EQ(kit::get_u32(kit::y2_model(m), 4 * kit::kY2Frames), 2u);
}

TEST(KitAnimatedMesh, Y3KeepsCornersAndFrameBoxes) {
    const kit::AnimatedMesh mesh = TwoFrameCube();
    const kit::Y3Model m = kit::y3_animated_model(mesh, "cube", "progs/cube_skin.tga");
    ASSERT_EQ(m.frames.size(), 2u);
    ASSERT_EQ(m.surfaces.size(), 1u);
    const kit::Y3Surface& s = m.surfaces[0];
    EXPECT_EQ(s.shader, "progs/cube_skin.tga");
    EXPECT_EQ(m.frames[1].name, "big");
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(m.frames[1].mins[k], mesh.frames[1][0][k]);
        EXPECT_EQ(m.frames[1].maxs[k], mesh.frames[1][7][k]);
    }
    EXPECT_NEAR(m.frames[1].radius, std::sqrt(40.f * 40 + 10 * 10 + 22 * 22), 1e-3);
    EXPECT_EQ(s.frames[1][7].x, 40);
    EXPECT_NEAR(s.texcoords[1][0], 15.0f / 16, 1e-6);
    EXPECT_NEAR(s.texcoords[1][1], 7.0f / 8, 1e-6);
    kit::Y3Layout layout;
    kit::y3_model(m, &layout);
    EXPECT_EQ(layout.surface.size(), 1u);
}

TEST(KitAnimatedMesh, RefusesMeshesThatDoNotHoldTogether) {
    struct Case {
        const char* what;
        void (*spoil)(kit::AnimatedMesh&);
    };
    const Case cases[] = {
        {"a frame short of a corner", [](kit::AnimatedMesh& m) { m.frames[1].pop_back(); }},
        {"a triangle past the corners", [](kit::AnimatedMesh& m) { m.triangles[3][1] = 8; }},
        {"a negative corner", [](kit::AnimatedMesh& m) { m.triangles[0][0] = -1; }},
        {"a name too few", [](kit::AnimatedMesh& m) { m.frame_names.pop_back(); }},
        {"no frames", [](kit::AnimatedMesh& m) { m.frames.clear(), m.frame_names.clear(); }},
        {"no skin size", [](kit::AnimatedMesh& m) { m.skinwidth = 0; }},
    };
    const kit::Picture skin{16, 8, std::vector<std::uint8_t>(128, 20)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::AnimatedMesh m = TwoFrameCube();
        c.spoil(m);
        EXPECT_THROW(kit::y1_animated_model(m, skin), std::invalid_argument);
        EXPECT_THROW(kit::y2_animated_model(m, "s.tga"), std::invalid_argument);
        EXPECT_THROW(kit::y3_animated_model(m, "s", "s.tga"), std::invalid_argument);
    }
    // The Y1 skin must be the mesh's size.
    EXPECT_THROW(kit::y1_animated_model(TwoFrameCube(), kit::Picture{8, 8, std::vector<std::uint8_t>(64)}),
                 std::invalid_argument);
}

}  // namespace
