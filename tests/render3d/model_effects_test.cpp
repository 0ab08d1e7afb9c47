// Model effects that need a world to trace through (footsteps on the frames of a model's
// footstep set when ground is near below, the laser beam to the first wall) and the alias
// shade table, in the particle tests' small compiled room and through a GL table that keeps
// the vertices and colours it is given.
#include <array>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "particles/particles_env.h"
#include "platform/glfuncs.h"
#include "render/render.h"
#include "render/vid.h"
#include "server/server.h"

using namespace particles_test;

namespace {

struct Drawn {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<float, 4>> colours;  // one per vertex
    std::array<float, 4> colour{};
    std::vector<GLenum> modes;
};
Drawn drawn;

void RecBegin(GLenum m) { drawn.modes.push_back(m); }
void RecEnd() {}
void RecVertex(GLfloat x, GLfloat y, GLfloat z) {
    drawn.vertices.push_back({x, y, z});
    drawn.colours.push_back(drawn.colour);
}
void RecColour(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { drawn.colour = {r, g, b, a}; }
void Ignore1(GLenum) {}

class ModelEffects : public ::testing::Test {
protected:
    void SetUp() override {
        StartWith();
        ASSERT_NE(LoadRoom(), nullptr);
        GLFuncs t = {};
        t.Begin = RecBegin;
        t.End = RecEnd;
        t.Vertex3f = RecVertex;
        t.Color4f = RecColour;
        t.Enable = Ignore1;
        t.Disable = Ignore1;
        GL_InstallFunctions(t);
        drawn = Drawn();
        r_autofoot.value = 2;
    }
    void TearDown() override { GL_ClearFunctions(); }
    ClientEntity* Entity(Model* m, float x, float z, int frame) {
        static ClientEntity e;
        e = {};
        e.model = m;
        e.origin[0] = x;
        e.origin[2] = z;
        e.frame = frame;
        e.effect_frame = -1;
        e.alpha = e.scale = 1;
        return &e;
    }
};

// A step is taken (and its frame kept) only on its set's frames, with ground within 33 units.
TEST_F(ModelEffects, FootstepsFollowTheSetFramesGroundAndSetting) {
    struct Case {
        const char* name;
        int set;
        float autofoot;
        int frame;
        float z;  // the floor is at 0
        bool step;
    } cases[] = {
        {"set 0 on a step frame", 0, 2, 4, 24, true},
        {"set 0 between steps", 0, 2, 5, 24, false},
        {"set 0 high above the floor", 0, 2, 4, 40, false},
        {"set 1", 1, 2, 78, 24, true},
        {"set 2", 2, 2, 29, 24, true},
        {"set 3", 3, 2, 22, 24, true},
        {"set 4", 4, 2, 26, 24, true},
        {"set 5 on a step frame", 5, 2, 19, 24, true},
        {"set 5 between steps", 5, 2, 13, 24, false},
        {"set 6", 6, 2, 33, 24, true},
        {"setting 1 keeps set 0", 0, 1, 7, 24, true},
        {"setting 1 silences set 3", 3, 1, 25, 24, false},
        {"setting 0 silences set 0", 0, 0, 1, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r_autofoot.value = c.autofoot;
        Model m{};
        m.effectkind = 27;
        m.monsterkind = c.set;
        ClientEntity* e = Entity(&m, -128, c.z, c.frame);
        R_ModelEffects(e);
        EXPECT_EQ(e->effect_frame, c.step ? c.frame : -1);
    }
    // Another effect kind takes no steps.
    Model other{};
    other.effectkind = 25;
    ClientEntity* e = Entity(&other, -128, 24, 4);
    R_ModelEffects(e);
    EXPECT_EQ(e->effect_frame, -1);
}

// The beam runs along the entity's facing to the first wall as one red quad, opaque at the
// entity and clear at the wall; a short beam also leaves a streak of the second system.
TEST_F(ModelEffects, LaserBeamReachesTheFirstWall) {
    struct Case {
        const char* name;
        float x;
        int streaks;
    } cases[] = {{"near the wall", 200, 1}, {"across the room", -200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        R_Particles2Clear();
        drawn = Drawn();
        Model m{};
        m.effectkind = 26;
        ClientEntity* e = Entity(&m, c.x, 128, 0);  // facing +x, the east wall at 256
        R_ModelEffects(e);
        ASSERT_EQ(drawn.modes.size(), 1u);
        EXPECT_EQ(drawn.modes[0], GL_QUADS);
        ASSERT_EQ(drawn.vertices.size(), 4u);
        const float ends[4] = {c.x, 256, 256, c.x};
        const float alphas[4] = {1, 0, 0, 1};
        const float side[4] = {-1, -1, 1, 1};  // lowered, lowered, raised, raised
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(drawn.vertices[i][0], ends[i], 0.1f) << i;
            EXPECT_EQ(drawn.vertices[i][1], 0) << i;
            const float dz = (drawn.vertices[i][2] - 128) * side[i];
            EXPECT_GE(dz, 2) << i;
            EXPECT_LE(dz, 3) << i;
            EXPECT_FLOAT_EQ(drawn.colours[i][0], 0.7f);
            EXPECT_EQ(drawn.colours[i][1], 0);
            EXPECT_EQ(drawn.colours[i][2], 0);
            EXPECT_EQ(drawn.colours[i][3], alphas[i]);
        }
        EXPECT_EQ(R_Particles2Count(P2_STREAKS), c.streaks);
    }
}

// The sectors straight ahead and straight behind begin with their fixed values; every entry
// stays between 0.70 and 1.99.
TEST(AliasShade, TableHoldsItsFixedRowsAndRange) {
    const float row0[12] = {1.23f, 1.30f, 1.47f, 1.35f, 1.56f, 1.71f, 1.37f, 1.38f, 1.59f, 1.60f, 1.79f, 1.97f};
    const float row8[12] = {1.97f, 1.92f, 1.88f, 1.79f, 1.79f, 1.71f, 1.37f, 1.59f, 1.38f, 1.60f, 1.35f, 1.23f};
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(R_AliasShadeRow(0)[i], row0[i]) << i;
        EXPECT_FLOAT_EQ(R_AliasShadeRow(8)[i], row8[i]) << i;
    }
    for (int row = 0; row < 16; row++)
        for (int n = 0; n < 256; n++) {
            EXPECT_GE(R_AliasShadeRow(row)[n], 0.70f - 1e-5f);
            EXPECT_LE(R_AliasShadeRow(row)[n], 1.99f + 1e-5f);
        }
}

}  // namespace
