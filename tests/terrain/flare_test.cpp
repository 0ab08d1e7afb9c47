// The flare table and pass: 127 usable records filled from the top, the 128th flare dropped,
// the alpha byte and clamped colours, "r_drawflares 0", flares freed by the pass, the line of
// sight from the eye through a wall of a compiled room, and the glow fan that is not drawn
// from inside its radius.
#include <cmath>
#include <limits>

#include "terrain_env.h"

using namespace terrain_test;

namespace {

// Starts each test with an empty flare table and an eye at (0, 0, 40) looking along +x. The tests
// add flares, run the pass and then read both the table and the GL log.
class Flares : public ::testing::Test {
protected:
    // The draw log goes in after the room is loaded and is emptied on installation, so a test sees
    // only its own calls. The eye for the line of sight and the axes for the quads live in two
    // separate structures, and both must be filled.
    void SetUp() override {
        FreshRoom();
        InstallDrawLog();
        r_refdef.eyeOrigin[0] = 0, r_refdef.eyeOrigin[1] = 0, r_refdef.eyeOrigin[2] = 40;
        r_scene.right[1] = -1;
        r_scene.up[2] = 1;
        r_scene.forward[0] = 1;
    }
    void TearDown() override { GL_ClearFunctions(); }

    // Counts the used records over the whole table, record 0 included, so a flare wrongly put
    // there would show.
    int Active() {
        int n = 0;
        for (const Flare& f : r_flares) n += f.active != 0;
        return n;
    }
};

const float kOpen[3] = {50, 0, 40};     // in the room, in sight
const float kBehind[3] = {200, 0, 40};  // beyond the inner wall at x 100..116

TEST_F(Flares, TableCases) {
    struct Case {
        const char* what;
        int adds;
        float drawflares;
        int kept;
    };
    const Case cases[] = {
        {"one", 1, 1, 1},
        {"the whole table", 127, 1, 127},
        {"the 128th is dropped", 128, 1, 127},
        {"far more than fit", 300, 1, 127},
        {"r_drawflares 0 takes none", 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearFlares();
        r_drawflares.value = c.drawflares;
        // Each flare gets its own size, 10 + i, so the record holding size 10 is known to be the
        // first one added.
        for (int i = 0; i < c.adds; i++) R_AddWhiteFlare(kOpen, 10 + i, 0, 50);
        EXPECT_EQ(Active(), c.kept);
        EXPECT_EQ(r_flares[0].active, 0) << "record 0 is never used";
        if (c.kept) {
            // Filled from the top: the first flare takes record 127.
            EXPECT_EQ(r_flares[127].size, 10);
            // Records are handed out downwards: after one flare the next free one is 126. A full
            // table answers 0, the record that is never used, so 0 can stand for "none".
            EXPECT_EQ(R_FindFreeFlare(), c.kept == 127 ? 0 : 127 - c.kept);
        }
        Log().clear();
        R_DrawFlares();
        // One quad per flare: a full table gives 4 * 127 = 508 vertices.
        EXPECT_EQ(Count(GLEvent::kVertex), 4 * c.kept) << "every kept flare is in sight";
        EXPECT_EQ(Active(), c.drawflares ? 0 : c.kept) << "the pass frees what it saw";
        Log().clear();
        // The first pass has freed the records, so a second one without new flares must not even
        // open a batch.
        R_DrawFlares();
        EXPECT_EQ(Count(GLEvent::kBegin), 0) << "a flare lives for one pass";
    }
    // The variable is global; without this, later tests would start with the last row's 0 and
    // their flares would not be taken.
    r_drawflares.value = 1;
}

TEST_F(Flares, AlphaByteAndClampedColours) {
    // Red 300 is held to 255, while -5 and NaN both end as 0. Alpha is not clamped when stored:
    // 320 stays in the record and is cut to 320 - 256 = 64 only when drawn.
    R_AddFlare(kOpen, 20, 2, 320, 300, -5, std::numeric_limits<float>::quiet_NaN());
    const Flare& f = r_flares[127];
    EXPECT_EQ(f.alpha, 320);
    EXPECT_EQ(f.red, 255);
    EXPECT_EQ(f.green, 0);
    EXPECT_EQ(f.blue, 0);
    EXPECT_EQ(f.texture, r_flare_glow_texture);
    // The second flare takes record 126. Its channels lie within range, so only the fraction is
    // lost.
    R_AddTexturedFlare(kOpen, 20, 2, 155, 250.9f, 100, 99.5f, 77);
    EXPECT_EQ(r_flares[126].red, 250) << "truncated";
    EXPECT_EQ(r_flares[126].blue, 99);
    EXPECT_EQ(r_flares[126].texture, 77);
    R_DrawFlares();
    std::vector<GLEvent> colours, binds;
    for (const GLEvent& e : Log()) {
        // Opaque white is left out because it is not the colour of either flare; what remains
        // should be one colour per flare.
        if (e.kind == GLEvent::kColor && !(e.v[0] == 1 && e.v[1] == 1 && e.v[2] == 1 && e.v[3] == 1))
            colours.push_back(e);
        if (e.kind == GLEvent::kBind) binds.push_back(e);
    }
    // The sizes are asserted, not merely expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(colours.size(), 2u);
    // Record 126 is passed before record 127.
    EXPECT_FLOAT_EQ(colours[0].v[3], 155 / 255.0f);
    EXPECT_FLOAT_EQ(colours[1].v[3], 64 / 255.0f) << "alpha 320 keeps its low byte";
    EXPECT_FLOAT_EQ(colours[1].v[0], 1.0f);
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0].a, 77u);
}

// Kind 2 skips the sight test, so only the geometry matters. With size 100 the half side is 75: z
// runs from 40 - 75 = -35 to 40 + 75 = 115, and y from -75 to 75.
TEST_F(Flares, QuadAroundTheOriginScaledBySize) {
    R_AddWhiteFlare(kOpen, 100, 2, 50);
    R_DrawFlares();
    std::vector<GLEvent> v;
    for (const GLEvent& e : Log())
        if (e.kind == GLEvent::kVertex) v.push_back(e);
    ASSERT_EQ(v.size(), 4u);
    // The corners are origin + size x 0.75 x (up + right) and so on; right is -y, up is +z.
    const float want[4][3] = {{50, -75, 115}, {50, -75, -35}, {50, 75, -35}, {50, 75, 115}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(v[i].v[k], want[i][k]) << i << "," << k;
}

TEST_F(Flares, OneBatchPerTexture) {
    // The two textures alternate from record to record, so drawing in table order would bind six
    // times. Two binds prove that flares are gathered by texture, three quads or 12 vertices in
    // each batch.
    for (int i = 0; i < 6; i++) R_AddTexturedFlare(kOpen, 10 + i, 2, 100, 255, 255, 255, i % 2 ? 5 : 9);
    R_DrawFlares();
    EXPECT_EQ(Count(GLEvent::kBegin, GL_QUADS), 2);
    EXPECT_EQ(Count(GLEvent::kBind), 2);
    EXPECT_EQ(Count(GLEvent::kVertex), 24) << "every flare drawn once";
}

// Both points are at eye height. The segment to x 200 crosses the inner wall, which spans y -100
// to 100 and reaches the ceiling; the one to x 50 stops short of it.
TEST_F(Flares, LineOfSightThroughAWall) {
    struct Case {
        const char* what;
        const float* at;
        int kind;
        int drawn;
    };
    const Case cases[] = {
        {"kind 0 in sight", kOpen, 0, 1},
        {"kind 0 behind the wall", kBehind, 0, 0},
        {"kind 2 behind the wall", kBehind, 2, 1},
        {"kind 1 counts as 0", kBehind, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        R_ClearFlares();
        R_AddWhiteFlare(c.at, 50, c.kind, 100);
        // Emptied for each row, or the vertices of the row before would be counted again.
        Log().clear();
        R_DrawFlares();
        EXPECT_EQ(Count(GLEvent::kVertex), 4 * c.drawn);
        EXPECT_EQ(Active(), 0) << "hidden or not, the flare is freed";
    }
}

TEST_F(Flares, GlowFanNotDrawnFromInsideItsRadius) {
    ClientEntity ent = {};
    Model model = {};
    model.glowradius = 24;
    model.glowcolor[0] = 0.7f;
    ent.model = &model;
    struct Case {
        float distance;
        int drawn;
    };
    // The limit itself belongs to the inside: at a distance of exactly 24 nothing is drawn, at
    // 24.5 the fan appears.
    for (const Case& c : {Case{10, 0}, Case{24, 0}, Case{24.5f, 1}, Case{300, 1}}) {
        SCOPED_TRACE(c.distance);
        // The entity is moved along +x only, so the offset in x is the whole distance from the
        // scene origin.
        ent.origin[0] = r_scene.sceneOrigin[0] + c.distance;
        ent.origin[1] = r_scene.sceneOrigin[1];
        ent.origin[2] = r_scene.sceneOrigin[2];
        Log().clear();
        R_DrawEntityGlow(&ent);
        EXPECT_EQ(Count(GLEvent::kBegin, GL_TRIANGLE_FAN), c.drawn);
        // Without a fan there are no vertices to look at.
        if (!c.drawn) continue;
        std::vector<GLEvent> v;
        for (const GLEvent& e : Log())
            if (e.kind == GLEvent::kVertex) v.push_back(e);
        ASSERT_EQ(v.size(), 18u) << "the centre and 17 rim points";
        EXPECT_FLOAT_EQ(v[0].v[0], ent.origin[0] - 24) << "the centre moves toward the eye";
        // The 17th rim point repeats the first after a full turn, leaving 16 distinct ones; the
        // two are compared with a tolerance because of rounding.
        EXPECT_NEAR(v[1].v[1], v[17].v[1], 1e-3f) << "the rim closes";
        EXPECT_NEAR(v[1].v[2], v[17].v[2], 1e-3f);
    }
}

// A model's corona is added before it is culled: its light reaches the eye even when the
// model itself lies outside the view.
TEST_F(Flares, CoronasOfModelsOutOfView) {
    r_scene.sceneOrigin[0] = r_scene.sceneOrigin[1] = 0;
    r_scene.sceneOrigin[2] = 40;
    // The planes are built after the scene origin is set, since they have to pass through it.
    R_BuildFrustumPlanes(90, 90);
    // A copy, so that setting the effect does not change the world model itself.
    Model brush = *client_state.world_model;
    brush.effectvalue = 30;
    brush.effectkind = 0;
    Model alias = {};
    alias.type = kModAlias;
    alias.effectvalue = 45;
    alias.mins[0] = alias.mins[1] = alias.mins[2] = -8;
    alias.maxs[0] = alias.maxs[1] = alias.maxs[2] = 8;
    struct Case {
        const char* what;
        Model* model;
        int size;
    };
    for (const Case& c : {Case{"brush model", &brush, 30}, Case{"alias model", &alias, 45}}) {
        SCOPED_TRACE(c.what);
        // Emptying the table makes record 127 the next to be filled, which is where the checks
        // look.
        R_ClearFlares();
        ClientEntity ent = {};
        ent.model = c.model;
        ent.alpha = ent.scale = 1;
        ent.origin[0] = -3000;  // behind the eye
        if (c.model->type == kModAlias)
            R_DrawAliasEntity(&ent, 1);
        else
            R_DrawInlineModel(&ent);
        // The record is read directly, without running the flare pass, which would free it.
        EXPECT_EQ(r_flares[127].active, 1);
        EXPECT_EQ(r_flares[127].size, c.size);
        EXPECT_EQ(r_flares[127].alpha, 50);
        EXPECT_EQ(r_flares[127].origin[0], -3000);
        EXPECT_EQ(Count(GLEvent::kBegin), 0) << "nothing of the model itself is drawn";
    }
}

}  // namespace
