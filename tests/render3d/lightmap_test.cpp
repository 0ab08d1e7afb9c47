// The lightmap builder: best-fit block allocation, coloured accumulation of styled samples with
// saturation, dynamic light, maps without light data, light-style values, texture animation by
// the clock, and the light sample under a point on the far edge of a surface (which must stay
// inside that surface's samples).
#include <climits>
#include <cstring>
#include <vector>

#include "render3d_env.h"

using namespace render3d_test;

namespace {

class Lightmap : public ::testing::Test {
protected:
    void SetUp() override {
        Fresh();
        R_ResetLightmapBlocks();
        world = {};
        client_state.world_model = &world;
        static uint8_t some_light = 1;
        world.lightdata = &some_light;
        r_scene.sceneCount = 5;
        plane = {};
        plane.normal[2] = 1;
        plane.type = 2;
        tex = {};
        tex.width = tex.height = 64;
        ti = {};
        ti.vecs[0][0] = 1;
        ti.vecs[1][1] = 1;
        ti.texture = &tex;
    }
    // A surface of w x h lightmap texels over the plane z = 0 from the origin.
    BrushSurface Surface(int w, int h) {
        BrushSurface s = {};
        s.plane = &plane;
        s.texinfo = &ti;
        s.extents[0] = static_cast<int16_t>((w - 1) * 16);
        s.extents[1] = static_cast<int16_t>((h - 1) * 16);
        s.styles[0] = s.styles[1] = s.styles[2] = s.styles[3] = 255;
        return s;
    }
    Model world;
    BrushPlane plane;
    BrushTexture tex;
    BrushTexMapping ti;
};

TEST_F(Lightmap, BlocksFillBestFitAndRefuseWhatCannotFit) {
    int x, y;
    EXPECT_EQ(AllocBlock(128, 10, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Under a lower column range the leftmost lowest place wins.
    EXPECT_EQ(AllocBlock(50, 20, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(AllocBlock(50, 5, &x, &y), 0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 10);
    // A block that is too full moves on to the next one.
    EXPECT_EQ(AllocBlock(128, 100, &x, &y), 1);
    EXPECT_EQ(y, 0);
    EXPECT_THROW(AllocBlock(129, 1, &x, &y), HostAbort);
    EXPECT_THROW(AllocBlock(1, 129, &x, &y), HostAbort);
}

TEST_F(Lightmap, StylesAccumulateColourAndSaturate) {
    BrushSurface s = Surface(2, 1);
    // Two styles, two texels, R G B per texel; the second style's samples follow the first.
    std::vector<uint8_t> samples = {100, 50, 0, 200, 255, 10,   // style 3
                                    100, 0, 50, 200, 255, 0};   // style 7
    s.samples = samples.data();
    s.styles[0] = 3;
    s.styles[1] = 7;
    r_lightstyle_values[3] = 128;  // x1
    r_lightstyle_values[7] = 64;   // x0.5
    uint8_t out[2 * 4];
    R_BuildSurfaceLightmap(&s, out, 8);
    const uint8_t want[8] = {150, 50, 25, 255, 255, 255, 10, 255};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(s.cached_light[0], 128);
    EXPECT_EQ(s.cached_light[1], 64);

    // Without light data in the map every texel is white.
    world.lightdata = nullptr;
    R_BuildSurfaceLightmap(&s, out, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], 255) << i;
}

TEST_F(Lightmap, DynamicLightAddsItsColourNearItsImpact) {
    BrushSurface s = Surface(8, 1);
    std::vector<uint8_t> samples(8 * 3, 0);
    s.samples = samples.data();
    s.styles[0] = 0;
    r_lightstyle_values[0] = 256;
    s.dlightframe = r_scene.sceneCount;
    s.dlightbits = 1 << 3;
    DynamicLight& l = dynamic_lights[35];  // shares bit 3 with light 3
    l.origin[0] = 8;
    l.origin[2] = 10;
    l.radius = 30;
    l.color[0] = 1;
    l.color[1] = 0;
    l.color[2] = 0.5f;
    std::vector<uint8_t> out(8 * 4);
    R_BuildSurfaceLightmap(&s, out.data(), 32);
    // Texel 0 is 8 units from the impact, 12 inside the reach: 12 x 4 x colour x 256 >> 7.
    EXPECT_EQ(out[0], 96);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 48);
    EXPECT_EQ(out[4], 96);  // texel 1 is as far from the impact
    // Texels past the reach stay dark.
    EXPECT_EQ(out[4 * 4], 0);
    EXPECT_EQ(s.cached_dlight, 1);
}

TEST_F(Lightmap, StyleValuesFollowThePatternTenStepsASecond) {
    std::strcpy(light_styles[0].pattern, "a");
    light_styles[0].pattern_length = 1;
    std::strcpy(light_styles[1].pattern, "az");
    light_styles[1].pattern_length = 2;
    std::strcpy(light_styles[2].pattern, "m");
    light_styles[2].pattern_length = 1;
    client_state.time = 0.05;
    R_UpdateLightStyles();
    EXPECT_EQ(r_lightstyle_values[0], 3);
    EXPECT_EQ(r_lightstyle_values[1], 3);
    EXPECT_EQ(r_lightstyle_values[2], 303);
    EXPECT_EQ(r_lightstyle_values[3], 256);  // empty
    client_state.time = 0.15;
    R_UpdateLightStyles();
    EXPECT_EQ(r_lightstyle_values[1], 628);
}

// A clock (a server's time) or a base light (a typed variable) beyond the int range gives a
// value held at the range's end.
TEST_F(Lightmap, StyleValuesBeyondTheIntRange) {
    std::strcpy(light_styles[0].pattern, "az");
    light_styles[0].pattern_length = 2;
    const float base = r_baselight.value;
    struct Case {
        double time;
        float base_light;
        int value;
    } cases[] = {{3e38, base, 25 * 25 + 3}, {-3e38, base, 3}, {0.05, 1e30f, INT_MAX}, {0.05, -1e30f, INT_MIN}};
    for (const Case& c : cases) {
        client_state.time = c.time;
        r_baselight.value = c.base_light;
        R_UpdateLightStyles();
        EXPECT_EQ(r_lightstyle_values[0], c.value) << c.time << " " << c.base_light;
    }
    r_baselight.value = base;
}

// A texture's animation frame at a clock beyond the int range is the one of the range's end.
TEST_F(Lightmap, TextureAnimationAtAClockBeyondTheIntRange) {
    BrushTexture frames[2] = {};
    for (int i = 0; i < 2; i++) {
        frames[i].anim_total = 2;
        frames[i].anim_min = i;
        frames[i].anim_max = i + 1;
        frames[i].anim_next = &frames[1 - i];
    }
    r_scene.drawEntity = nullptr;
    client_state.time = 3e38;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[1]);
    client_state.time = -3e38;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[0]);
}

TEST_F(Lightmap, SampleOnTheFarEdgeStaysInsideTheSurface) {
    // One node (z = 0) with one 3 x 2 surface whose samples end exactly at the buffer's end.
    BrushSurface s = Surface(3, 2);
    std::vector<uint8_t>* samples = new std::vector<uint8_t>(3 * 2 * 3, 0);
    for (size_t i = 0; i < samples->size(); i++) (*samples)[i] = static_cast<uint8_t>(10 * (i / 3 + 1));
    s.samples = samples->data();
    s.styles[0] = 0;
    r_lightstyle_values[0] = 256;
    world.mapsurfaces = &s;
    world.nummapsurfaces = 1;
    BrushLeaf above = {}, below = {};
    above.contents = below.contents = kContentsEmpty;
    BrushNode node = {};
    node.plane = &plane;
    node.children[0] = &above;
    node.children[1] = &below;
    node.firstsurface = 0;
    node.numsurfaces = 1;
    float colour[3] = {0, 0, 0};
    const float start[3] = {32, 16, 10}, end[3] = {32, 16, -10};  // ds, dt = the extents
    EXPECT_EQ(R_LightAtPointRecursive(colour, &node, start, end), 1);
    EXPECT_EQ(colour[0], 60);  // the last texel, its missing neighbours standing in for it
    EXPECT_FLOAT_EQ(r_floor_point[2], 0);
    delete samples;
}

}  // namespace
