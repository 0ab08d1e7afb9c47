// The second particle system (emission rules, kind lists, trails and streaks, the update's
// deaths and puffs) and the first system's drawing seen through a GL table that keeps the
// vertices and colours it is given: billboard scale, distance limiter, alpha bytes, spin,
// batching, lines and unknown shapes.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "particles_env.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/vid.h"

using namespace particles_test;

namespace {

// Two fixtures share the particle code's global state. System2 loads a room, emits through the
// R_Particles2 calls, moves the client's time with Advance and then reads the per-kind counts and
// lists after an update. ParticleDraw installs a function table whose recorders append to the
// global `drawn`, so a draw call can be judged by its vertices, colours and batches. Cvars,
// key_dest and the pause flag outlive a single check, so a test that changes one sets it back, and
// `drawn` and the pool are reset between measurements.
class System2 : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test emits without the
    // room.
    void SetUp() override {
        StartWith();
        ASSERT_NE(LoadRoom(), nullptr);
    }
    const float here[3] = {-128, 0, 100};
    const float white[3] = {1, 1, 1};
};

TEST_F(System2, EmitsOnlyWhileTheKeysGoToTheGame) {
    // The refused call comes before any successful one, so the zero count checked after the switch
    // to key_game proves that it stored nothing.
    key_dest = key_console;
    EXPECT_EQ(R_Particles2Emit(here, 10, 100, 1, 0, white), 0);
    key_dest = key_game;
    EXPECT_EQ(R_Particles2Count(P2_SPARKS), 0);
    EXPECT_EQ(R_Particles2Emit(here, 10, 100, 1, 0, white), 10);
    EXPECT_EQ(R_Particles2Count(P2_SPARKS), 10);
    // Kinds by list; a speed below 1 still gives sparks; kinds outside 0-5 give nothing.
    EXPECT_EQ(R_Particles2Emit(here, 2, 0.2f, 1, 1, white), 2);
    EXPECT_EQ(R_Particles2Emit(here, 3, 1, 1, 2, white), 3);
    EXPECT_EQ(R_Particles2Emit(here, 4, 1, 1, 3, white), 4);
    EXPECT_EQ(R_Particles2Emit(here, 5, 1, 1, 4, white), 5);
    EXPECT_EQ(R_Particles2Emit(here, 6, 1, 1, 5, white), 6);
    EXPECT_EQ(R_Particles2Emit(here, 6, 1, 1, 6, white), 0);
    EXPECT_EQ(R_Particles2Emit(here, -3, 1, 1, 0, white), 0);
    // 12 is the first 10 sparks plus the 2 slow ones; kind 6 and the count of -3 added nothing.
    // With 3, 4, 5 and 6 in the other lists, 30 records are live, which is what the huge request
    // below falls short of 8192 by.
    EXPECT_EQ(R_Particles2Count(P2_SPARKS), 12);
    EXPECT_EQ(R_Particles2Count(P2_SMOKE), 3);
    EXPECT_EQ(R_Particles2Count(P2_EMBERS), 4);
    EXPECT_EQ(R_Particles2Count(P2_DEBRIS), 5);
    EXPECT_EQ(R_Particles2Count(P2_FOUNTAIN), 6);
    // The pool bounds any count.
    EXPECT_EQ(R_Particles2Emit(here, 1 << 30, 100, 1, 0, white), 8192 - 30);
    // A full pool refuses new records instead of reusing live ones; only the clear makes room
    // again.
    EXPECT_EQ(R_Particles2Emit(here, 1, 100, 1, 0, white), 0);
    R_Particles2Clear();
    EXPECT_EQ(R_Particles2Count(P2_SPARKS), 0);
    EXPECT_EQ(R_Particles2Emit(here, 1, 100, 1, 0, white), 1);
}

TEST_F(System2, TrailsAndStreaksMakeTheirRecords) {
    struct Case {
        const char* name;
        int type;  // trail type, or -1 streak, -2 long streak
        float length;
        // Expected list counts. Over 40 units, 5 smoke records work out at one per 8 units and 10
        // sparks at one per 4. The plain streak is still made at exactly 120 units and dropped at
        // 121, a length the long streak accepts. A trail of no length leaves not even its streak.
        int streaks, smoke, sparks;
    } cases[] = {
        {"type 4: one streak only", 4, 40, 1, 0, 0},
        {"type 2 over 40 units", 2, 40, 1, 5, 0},
        {"type 0 over 40 units", 0, 40, 0, 0, 10},
        {"zero length", 2, 0, 0, 0, 0},
        {"streak 121 units", -1, 121, 0, 0, 0},
        {"streak 120 units", -1, 120, 1, 0, 0},
        {"long streak 121 units", -2, 121, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        R_Particles2Clear();
        // The end lies `length` units along x from the start, so 121 puts it at x = -7.
        float a[3] = {-128, 0, 100}, b[3] = {-128 + c.length, 0, 100};
        if (c.type >= 0)
            R_Particles2Trail(a, b, c.type, 1, 1, white);
        else if (c.type == -1)
            R_Particles2Streak(a, b, 1, 1, white);
        else
            R_Particles2StreakLong(a, b, 1, 1, white);
        EXPECT_EQ(R_Particles2Count(P2_STREAKS), c.streaks);
        EXPECT_EQ(R_Particles2Count(P2_SMOKE), c.smoke);
        EXPECT_EQ(R_Particles2Count(P2_SPARKS), c.sparks);
    }
    // A huge or not-a-number trail ends at the pool's end.
    R_Particles2Clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float far[3] = {1e30f, 0, 0}, bad[3] = {nan, 0, 0};
    R_Particles2Trail(here, far, 0, 1, 1, white);
    EXPECT_EQ(R_Particles2Count(P2_SPARKS), 8192);
    R_Particles2Clear();
    R_Particles2Trail(here, bad, 2, 1, 1, white);
    R_Particles2Streak(here, bad, 1, 1, white);
    // A not-a-number length gives no definite count, so only the pool's bound is checked. The main
    // point is that both calls return at all.
    EXPECT_LE(R_Particles2Count(P2_SMOKE), 8192);
}

TEST_F(System2, AnEmberThatDiesLeavesOnePuff) {
    const float hot[3] = {1, 0.55f, 0};
    ASSERT_EQ(R_Particles2Emit(here, 1, 1, 0.5f, 3, hot), 1);
    Advance(0.1);
    R_Particles2Update();
    EXPECT_EQ(R_Particles2Count(P2_EMBERS), 1);
    EXPECT_EQ(R_Particles2Count(P2_SMOKE), 0);
    float at[3];
    // The position is copied out because the next update takes the ember off its list, and the
    // record can't be relied on after that.
    std::memcpy(at, R_Particles2List(P2_EMBERS)->origin, sizeof at);
    Advance(2);
    R_Particles2Update();
    EXPECT_EQ(R_Particles2Count(P2_EMBERS), 0);
    ASSERT_EQ(R_Particles2Count(P2_SMOKE), 1);
    // Worst case per axis is 3 + 3 x 3.1 = 12.3 units, hence the tolerance of 12.5.
    const GlowParticle* puff = R_Particles2List(P2_SMOKE);
    // Put within 3 units of the ember, then moved by one update of at most 3 x 3.1 units.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(puff->origin[k], at[k], 12.5f);
}

TEST_F(System2, DeadFirstRecordsGoAndFountainDropsOfSizeZeroAllButTheNewest) {
    // Smoke with bouncing off: every step is a hit, so all are dead after one update and gone
    // after the next, the first record too.
    Cvar_Set("gl_bounceparticles", "0");
    ASSERT_EQ(R_Particles2Emit(here, 5, 1, 3, 2, white), 5);
    Advance(0.05);
    R_Particles2Update();
    for (const GlowParticle* p = R_Particles2List(P2_SMOKE); p; p = p->next) EXPECT_EQ(p->dietime, 0);
    Advance(0.05);
    R_Particles2Update();
    EXPECT_EQ(R_Particles2Count(P2_SMOKE), 0);
    // Bouncing is back on before the fountain part, so the drops lost there have nothing to do
    // with the setting.
    Cvar_Set("gl_bounceparticles", "1");

    R_Particles2Fountain(here);
    EXPECT_EQ(R_Particles2Count(P2_FOUNTAIN), 16);
    Advance(0.05);
    R_Particles2Update();
    // Fifteen of the sixteen go after only 0.05 s; the one left goes once 3 more seconds have
    // passed.
    EXPECT_EQ(R_Particles2Count(P2_FOUNTAIN), 1);
    Advance(3);
    R_Particles2Update();
    EXPECT_EQ(R_Particles2Count(P2_FOUNTAIN), 0);
}

TEST_F(System2, SparksFallAndBounceOffTheFloorUnlessBouncingIsOff) {
    const float low[3] = {-128, 0, 8};
    for (int bounce : {1, 0}) {
        SCOPED_TRACE(bounce);
        R_Particles2Clear();
        Cvar_Set("gl_bounceparticles", bounce ? "1" : "0");
        ASSERT_EQ(R_Particles2Emit(low, 1, 1, 5, 0, white), 1);
        float lowest = 1e9f;
        // 40 steps of 0.05 s cover 2 s, enough for a spark starting at z = 8 to reach the floor.
        // It must stay alive throughout, because each step reads its height from the list head.
        for (int i = 0; i < 40; i++) {
            Advance(0.05);
            R_Particles2Update();
            const GlowParticle* p = R_Particles2List(P2_SPARKS);
            ASSERT_NE(p, nullptr);
            lowest = std::fmin(lowest, p->origin[2]);
        }
        if (bounce)
            EXPECT_GE(lowest, 0);
        else
            EXPECT_LT(lowest, -10);
    }
    // The loop ends with bouncing off, so the setting has to be put back for later tests.
    Cvar_Set("gl_bounceparticles", "1");
}

TEST_F(System2, OneUpdatePerClientTimeAndNothingWhileHiddenOrPaused) {
    R_Particles2Emit(here, 1, 100, 5, 0, white);
    // The pointer is kept over all the frames below; the spark has to outlive their 0.3 s for the
    // later reads to mean anything.
    const GlowParticle* p = R_Particles2List(P2_SPARKS);
    float z = p->origin[2];
    Advance(0.1);
    R_Particles2Frame();
    float once = p->origin[2];
    EXPECT_NE(once, z);
    R_Particles2Frame();  // the second view of the same frame
    EXPECT_EQ(p->origin[2], once);
    Cvar_Set("gl_particles", "0");
    // Time moves on before each blocked frame. Without that, the rule of one update per client
    // time would hold the spark still and hide whether the cvar or the pause does.
    Advance(0.1);
    R_Particles2Frame();
    EXPECT_EQ(p->origin[2], once);
    Cvar_Set("gl_particles", "1");
    client_state.paused = 1;
    Advance(0.1);
    R_Particles2Frame();
    EXPECT_EQ(p->origin[2], once);
    client_state.paused = 0;
}

// ---------------------------------------------------------------- drawing through a GL table

struct Drawn {
    int begins = 0;
    std::vector<GLenum> modes;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<float, 4>> colours;  // one per vertex
    // Current colour, kept between calls as GL keeps it: each vertex takes a copy of the last
    // colour set before it.
    std::array<float, 4> colour{};
    std::vector<GLuint> binds;
};
// A global because the table holds plain function pointers, which have no way to carry an object.
Drawn drawn;

void RecBegin(GLenum m) {
    drawn.begins++;
    drawn.modes.push_back(m);
}
void RecEnd() {}
void RecVertex(GLfloat x, GLfloat y, GLfloat z) {
    drawn.vertices.push_back({x, y, z});
    drawn.colours.push_back(drawn.colour);
}
void RecColour(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { drawn.colour = {r, g, b, a}; }
void RecBind(GLenum, GLuint t) { drawn.binds.push_back(t); }
// SetUp starts from a zeroed table, so calls whose effect is not checked still need a function to
// land in.
void Ignore1(GLenum) {}
void Ignore2(GLenum, GLenum) {}
void IgnoreTex(GLfloat, GLfloat) {}
void IgnoreEnv(GLenum, GLenum, GLfloat) {}
void IgnoreMask(GLboolean) {}

class ParticleDraw : public ::testing::Test {
protected:
    void SetUp() override {
        StartWith();
        Cvar_RegisterVariable(&gl_particle_limiter);
        GLFuncs t = {};
        t.Begin = RecBegin;
        t.End = RecEnd;
        t.Vertex3f = RecVertex;
        t.Color4f = RecColour;
        t.BindTexture = RecBind;
        t.Enable = Ignore1;
        t.Disable = Ignore1;
        t.BlendFunc = Ignore2;
        t.TexCoord2f = IgnoreTex;
        t.TexEnvf = IgnoreEnv;
        t.DepthMask = IgnoreMask;
        GL_InstallFunctions(t);
        vid_gl_ready = 1;
        drawn = Drawn();
        // Eye at the origin looking along +x: right is -y, up is +z.
        std::memset(&r_scene, 0, sizeof r_scene);
        r_scene.forward[0] = 1;
        r_scene.right[1] = -1;
        r_scene.up[2] = 1;
    }
    // The ready flag goes down before the table is cleared, the reverse of SetUp, so it is never
    // up without functions behind it.
    void TearDown() override {
        vid_gl_ready = 0;
        GL_ClearFunctions();
    }
    // Takes a record from the pool and sets only what a visible billboard needs; callers adjust
    // the rest before drawing. As the eye looks along +x, `x` is also the distance that the
    // limiter judges.
    HazeParticle* Billboard(float x, float size) {
        HazeParticle* p = R_TakeParticle();
        p->origin[0] = x;
        p->size = size;
        p->alpha = 200;
        p->gl_texture = particle_textures[PTEX_PARTICLE];
        return p;
    }
};

TEST_F(ParticleDraw, LimiterSkipsNearAndFarButNeverLines) {
    // The near cut lies somewhere between 3 and 10 units and the far cut between 10 and 700. Lines
    // at 3 and 700 are drawn all the same.
    struct Case {
        float x;
        int shape;
        bool drawn;
    } cases[] = {{3, HPS_BILLBOARD, false}, {10, HPS_BILLBOARD, true}, {700, HPS_BILLBOARD, false},
                 {3, HPS_LINE, true}, {700, HPS_LINE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        R_ParticlePoolClear();
        drawn = Drawn();
        HazeParticle* p = Billboard(c.x, 1);
        p->shape = c.shape;
        R_DrawHazeParticles();
        EXPECT_EQ(!drawn.vertices.empty(), c.drawn);
        if (c.shape == HPS_LINE && c.drawn) {
            // Calling back() on an empty vector is undefined, so an empty list must stop the test
            // first.
            ASSERT_FALSE(drawn.modes.empty());
            EXPECT_EQ(drawn.modes.back(), GL_LINES);
        }
    }
    Cvar_Set("gl_particle_limiter", "0");
    R_ParticlePoolClear();
    drawn = Drawn();
    Billboard(3, 1);
    R_DrawHazeParticles();
    EXPECT_EQ(drawn.vertices.size(), 4u);
    Cvar_Set("gl_particle_limiter", "5");
}

TEST_F(ParticleDraw, AlphaByteScaleAndZeroSize) {
    HazeParticle* a = Billboard(100, 2);
    // Only the low eight bits count: 300 - 256 = 44, so the colour's alpha is 44 / 255, about
    // 0.17.
    a->alpha = 300;  // low byte 44
    R_DrawHazeParticles();
    ASSERT_EQ(drawn.colours.size(), 4u);
    EXPECT_NEAR(drawn.colours[0][3], 44 / 255.0f, 1e-6f);
    R_ParticlePoolClear();
    drawn = Drawn();
    HazeParticle* b = Billboard(100, 2);
    // The record's alpha of 200 is held down to this maximum. Only scale[0] is set next, and the
    // checks expect the drawing to leave 1 in the other two.
    b->alphamax = 150;
    b->scale[0] = 2;
    R_DrawHazeParticles();
    ASSERT_EQ(drawn.vertices.size(), 4u);
    EXPECT_NEAR(drawn.colours[0][3], 150 / 255.0f, 1e-6f);
    EXPECT_EQ(b->scale[1], 1);
    EXPECT_EQ(b->scale[2], 1);
    // Corner U + R = (0, -0.75, 0.75) scaled by (2 size, size, size) with size 2.
    EXPECT_NEAR(drawn.vertices[0][0], 100, 1e-4f);
    // Right is -y, so the corner's y is -0.75 x 2 = -1.5. The doubled x factor multiplies an
    // offset of 0, which is why x stays at 100.
    EXPECT_NEAR(drawn.vertices[0][1], -1.5f, 1e-4f);
    EXPECT_NEAR(drawn.vertices[0][2], 1.5f, 1e-4f);
    R_ParticlePoolClear();
    drawn = Drawn();
    Billboard(100, 0);
    R_DrawHazeParticles();
    EXPECT_TRUE(drawn.vertices.empty());
}

TEST_F(ParticleDraw, SpinTurnsFromTheSecondDrawing) {
    HazeParticle* p = Billboard(100, 4);
    p->spinstep = 10;
    client_state.previous_time = 9.5;
    client_state.client_time = 10;  // frame time 0.5: 10 then 20 x 0.5 degrees
    // Unturned, the first corner gives atan2(3, 3) = 45 degrees, so taking 45 away leaves the turn
    // alone.
    float angles[3];
    for (float& angle : angles) {
        drawn = Drawn();
        R_DrawHazeParticles();
        ASSERT_EQ(drawn.vertices.size(), 4u);
        // First corner (0, -3, 3) turned about +x.
        angle = std::atan2(drawn.vertices[0][2], -drawn.vertices[0][1]) * 180 / 3.14159265f - 45;
    }
    EXPECT_NEAR(angles[0], 0, 1e-3f);
    // The size of the turn is checked but not its direction. The times stay fixed, so the angle
    // grows with each drawing: 10 x 0.5 = 5, then 20 x 0.5 = 10.
    EXPECT_NEAR(std::fabs(angles[1]), 5, 1e-3f);
    EXPECT_NEAR(std::fabs(angles[2]), 10, 1e-3f);
    // Each of the three drawings adds the whole step of 10; the frame time scales only the angle
    // shown.
    EXPECT_EQ(p->spin, 30);
}

TEST_F(ParticleDraw, BatchesUntilTheTextureOrBlendChangesAndReportsUnknownShapes) {
    Billboard(100, 2);
    Billboard(110, 2);
    HazeParticle* streak = Billboard(120, 2);
    streak->shape = HPS_STREAK;
    streak->origin2[0] = 130;
    R_DrawHazeParticles();
    EXPECT_EQ(drawn.begins, 1);
    // Two billboards and a streak at 4 vertices each share one begin, so a change of shape alone
    // does not split a batch.
    EXPECT_EQ(drawn.vertices.size(), 12u);
    R_ParticlePoolClear();
    drawn = Drawn();
    Billboard(100, 2)->additive = 1;
    // The odd texture sits between the other two, so neighbours differ whichever end the drawing
    // starts from, giving three batches.
    Billboard(110, 2)->gl_texture = particle_textures[PTEX_SMOKE1];
    Billboard(120, 2);
    R_DrawHazeParticles();
    EXPECT_EQ(drawn.begins, 3);
    R_ParticlePoolClear();
    drawn = Drawn();
    Billboard(100, 2)->shape = 7;
    // The mark is taken just before drawing so that only this draw's output is searched. The text
    // must match the message letter for letter.
    int mark = test_env::Mark();
    R_DrawHazeParticles();
    EXPECT_NE(test_env::CollapsedFrom(mark).find("Unknow haze particle"), std::string::npos);
    EXPECT_TRUE(drawn.vertices.empty());
}

TEST_F(ParticleDraw, System2FansAreSevenTrianglesEach) {
    // The forward vector serves twice: as the point (1, 0, 0), one unit ahead of the eye, and as
    // the colour red.
    ASSERT_EQ(R_Particles2Emit(r_scene.forward, 2, 100, 5, 0, r_scene.forward), 2);
    R_Particles2Draw();
    // Each fan arrives as separate triangles, so 2 x 7 x 3 = 42 vertices; the first is a centre
    // and the second lies on the rim.
    EXPECT_EQ(drawn.vertices.size(), 2u * 7 * 3);
    // The centre is coloured by alpha, the rim fades to nothing.
    EXPECT_EQ(drawn.colours[1][3], 0);
}

}  // namespace

namespace {

// Points and speeds from a game program may be anything: every kind still ends its emission
// and one update, whatever the collision test makes of them.
TEST_F(System2, NotANumberAndHugeInputsEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float points[][3] = {{nan, 0, 100}, {inf, -inf, 0}, {1e30f, 1e30f, 1e30f}};
    const float speeds[] = {nan, 1e30f, -5, 0};
    // 3 points x 4 speeds x 6 kinds x 3 records ask for at most 216, far below the pool's size, so
    // a full pool does not cut these cases short.
    for (const auto& at : points)
        for (float speed : speeds)
            for (int kind = 0; kind <= 5; kind++) R_Particles2Emit(at, 3, speed, 1, kind, white);
    const float c[3] = {nan, inf, -1};
    R_Particles2Emit(here, 3, 10, nan, 0, c);
    R_Particles2TrailStyle(points[0], points[1], 0);
    R_Particles2TrailStyle(points[2], here, 4);
    Advance(0.05);
    R_Particles2Update();
    Advance(0.05);
    // A second update is needed because a record can be marked dead in one update and leave its
    // list only in the next.
    R_Particles2Update();
    int total = 0;
    // The sum relies on the list numbers running without gaps from P2_SPARKS to P2_STREAKS.
    for (int l = P2_SPARKS; l <= P2_STREAKS; l++) total += R_Particles2Count(l);
    EXPECT_LE(total, R_Particles2PoolSize());
}

}  // namespace
