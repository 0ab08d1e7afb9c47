// The heightmap terrain: "loadenv" and "env" with their messages, height files that are
// missing, short, long or named outside the game directory, the attach to the client's world
// or (without one) the server's, box traces on a ramp, the strip bounds and the strips drawn
// directly or from a display list that is compiled again whenever what it holds changes.
#include <limits>
#include <string>

#include "core/mathlib.h"
#include "kit/kit.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "server/edict.h"
#include "server/sv_phys.h"
#include "terrain_env.h"

using namespace terrain_test;

namespace {

// Cell (x, y) is x height steps high, up to 255.
kit::Bytes Ramp() {
    return kit::terrain_raw([](int x, int) { return x; });
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Gives each test a fresh room without terrain and an empty draw log; tests then drive the terrain
// through console commands, variables or direct calls.
class Terrain : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned model is also the client's and the server's world, so world_->terrain shows
        // an attach made through either of them.
        world_ = FreshRoom();
        InstallDrawLog();
    }
    void TearDown() override { GL_ClearFunctions(); }

    // Runs one console line and returns only what was printed since the mark, so messages from
    // earlier lines cannot satisfy a check.
    std::string Run(const std::string& line) {
        int mark = test_env::Mark();
        Cmd_RunLine(line.c_str(), kCmdSourceLocal);
        return test_env::CollapsedFrom(mark);
    }
    // The ramp attached at 10 units a cell and 1 unit a height step, from the world origin.
    void AttachRamp() {
        // The file must exist and env_engine must be on before the load, which otherwise does
        // nothing. With these scales the point x = 105 lies in cell 10 and the surface there is 10
        // high, the figures most rows below build on.
        render3d_test::WriteFile("maps/ramp.raw", Ramp());
        Cvar_Set("env_engine", "1");
        for (const char* v : {"env_x", "env_y", "env_z"}) Cvar_Set(v, "0");
        Cvar_Set("env_sx", "10");
        Cvar_Set("env_sy", "10");
        Cvar_Set("env_sz", "1");
        Env_LoadFile("maps/ramp.raw");
        // The model does not get its own terrain; it points to the one global env_terrain.
        ASSERT_EQ(world_->terrain, &env_terrain);
    }

    Model* world_ = nullptr;
};

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(Terrain, CommandsAndTheirMessages) {
    EXPECT_TRUE(Has(Run("loadenv"), "Error: No env has been set")) << "before any load";
    EXPECT_TRUE(Has(Run("loadenv a b"), "Usage: loadenv envname"));
    // The variable is still at its default of 0 here, so even a well-formed command leaves the
    // name empty, and the bare "loadenv" after it still reports that nothing was set.
    std::string off = Run("loadenv maps/ramp.raw");
    EXPECT_FALSE(Has(off, "-----")) << "env_engine 0 does nothing: " << off;
    EXPECT_EQ(env_terrain.name[0], 0);
    EXPECT_TRUE(Has(Run("loadenv"), "Error: No env has been set"));
    std::string env = Run("env");
    EXPECT_TRUE(Has(env, "x/y/z: -4096.000000 -500.000000 -4096.000000")) << env;
    EXPECT_TRUE(Has(env, "sx/sy/sz: 20.000000 20.000000 4.000000")) << env;
}

// A height file holds one byte for each of 514 x 514 cells, 264196 in all. Fewer bytes are
// refused; more are accepted and the rest ignored.
TEST_F(Terrain, HeightFilesOfEverySize) {
    Cvar_Set("env_engine", "1");
    struct Case {
        const char* what;
        size_t size;  // 0: no file
        const char* prints;
        bool attached;
    };
    const Case cases[] = {
        {"missing", 0, "----- NO buff -----", false},
        {"empty", 1, "holds 1 bytes, not 264196", false},
        {"one byte short", 264195, "holds 264195 bytes, not 264196", false},
        {"exact", 264196, "----- ENV Environment loaded -----", true},
        {"longer", 300000, "----- ENV Environment loaded -----", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Detached for each row; a terrain left over from the row before would bring the "already"
        // message and hide whether this row attached anything.
        world_->terrain = nullptr;
        std::string name = std::string("maps/") + (c.size ? "h" + std::to_string(c.size) : "none") + ".raw";
        // Every byte is 7, so the last height read after the loop shows that the table was filled
        // to its end.
        if (c.size) render3d_test::WriteFile(name, kit::Bytes(c.size, 7));
        std::string out = Run("loadenv " + name);
        EXPECT_TRUE(Has(out, c.prints)) << out;
        EXPECT_EQ(world_->terrain != nullptr, c.attached);
        if (c.size) {
            EXPECT_TRUE(Has(out, "mod name test")) << out;
        }
        // The "loaded" line is printed even for a file that was refused for its size, so it is no
        // sign of success; only the attached pointer is.
        if (c.size && !c.attached) {
            EXPECT_TRUE(Has(out, "----- ENV Environment loaded -----")) << out;
        }
        EXPECT_TRUE(Has(Run("loadenv"), "Current env: " + name)) << "the last path, loaded or not";
    }
    EXPECT_EQ(env_terrain.heights[kEnvFileSize - 1], 7);
    // The last row left its terrain attached, so this load meets one already in place: it says so
    // and still finishes.
    std::string again = Run("loadenv maps/h264196.raw");
    EXPECT_TRUE(Has(again, "Model already has enviroment")) << again;
    EXPECT_TRUE(Has(again, "----- ENV Environment loaded -----")) << again;
}

TEST_F(Terrain, PathsFromOutsideStayInTheGameDirectory) {
    Cvar_Set("env_engine", "1");
    std::string out = Run("loadenv ../../etc/passwd");
    // The path is turned down before a file is looked for: the missing-file message does not
    // appear and the name stays unset.
    EXPECT_TRUE(Has(out, "refused")) << out;
    EXPECT_FALSE(Has(out, "NO buff")) << out;
    EXPECT_TRUE(Has(Run("loadenv"), "Error: No env has been set"));
    // 5 + 400 + 4 = 409 characters, longer than the name field takes: the first 255 are kept.
    std::string longname = "maps/" + std::string(400, 'a') + ".raw";
    Env_LoadFile(longname.c_str());
    EXPECT_EQ(std::string(env_terrain.name), longname.substr(0, 255));
}

TEST_F(Terrain, AttachesToTheServerWorldWithoutAClientWorld) {
    // The server's world is the same model as world_, so the check inside AttachRamp still holds
    // without a client world.
    client_state.world_model = nullptr;
    AttachRamp();
    EXPECT_EQ(sv.worldmodel->terrain, &env_terrain);
    std::string out = Run("loadenv maps/ramp.raw");
    EXPECT_TRUE(Has(out, "Model already has enviroment")) << out;
    // Now neither side has a world, and the load has nothing to attach to.
    sv.worldmodel = nullptr;
    world_->terrain = nullptr;
    out = Run("loadenv maps/ramp.raw");
    EXPECT_TRUE(Has(out, "Not env model loaded error")) << out;
}

TEST_F(Terrain, TracesOnARamp) {
    AttachRamp();
    // Room for an edict with 256 words of program fields directly behind it, where E_VECTOR and
    // E_FLOAT reach. It is made by hand, so no server slot is involved.
    alignas(edict) static uint8_t store[sizeof(edict) + 256 * sizeof(ProgsWord)];
    edict* ent = reinterpret_cast<edict*>(store);
    // One trace and the result it must give. For a body at x 105 the rest height is 10 + 24 = 34,
    // so a fall from 100 to 0 stops after 66 of 100 units, fraction 0.66. Cell 513 is capped at
    // 255, so a point falling from 500 to -100 stops after 245 of 600. A step from x 105 to 125
    // meets a rest height of 12 + 24 = 36, above the body's 34, and counts as a wall.
    struct Case {
        const char* what;
        bool with_edict;
        float start[3], end[3];
        int flags_before;
        float fraction;
        int startsolid, endcontents;
        float endz;
        int flags_after;
        float normal_x = 0, normal_z = 1;  // of a hit
    };
    // Cell x is x units high; the edict's lower bound is -24.
    const Case cases[] = {
        {"cell 514 is outside", false, {5145, 150, 500}, {5145, 150, -100}, 0, 1, 0, -1, -100, 0},
        {"cell -1 is outside", false, {-15, 150, 500}, {-15, 150, -100}, 0, 1, 0, -1, -100, 0},
        {"cell 513 is inside", false, {5135, 150, 500}, {5135, 150, -100}, 0, 245 / 600.0f, 0, -2, 255, 0},
        {"a point above the surface", false, {105, 150, 20}, {105, 150, 20}, 0, 1, 0, -1, 20, 0},
        {"a point in solid", false, {105, 150, 5}, {105, 150, 5}, 0, 0, 1, -2, 10, 0},
        {"a point on the surface", false, {105, 150, 10}, {105, 150, 10}, 0, 0, 0, -2, 10, 0},
        {"a fall ending at the surface", true, {105, 150, 100}, {105, 150, 34}, 512, 1, 0, -2, 34, 512},
        {"a fall through stops at the surface", true, {105, 150, 100}, {105, 150, 0}, 512, 0.66f, 0, -2, 34, 512},
        {"a step down from standing is 0 and on the ground", true, {105, 150, 34}, {105, 150, 30}, 0, 0, 0, -2, 34, 512},
        {"sunk into the ground", true, {105, 150, 20}, {105, 150, 18}, 8, 0, 1, -2, 34, 8 | 512},
        {"a start at infinity", false, {105, 150, kInf}, {105, 150, 0}, 0, 0, 0, -2, 10, 0},
        {"a step up the ramp meets a wall", true, {105, 150, 34}, {125, 150, 34}, 0, 0, 1, -2, 36, 512, -1, 0},
        {"level along the surface", true, {105, 150, 34}, {105, 158, 34}, 512, 1, 0, -1, 34, 512},
        {"level down the ramp", true, {105, 150, 34}, {95, 150, 34}, 0, 1, 0, -1, 34, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, because the trace can write the ground flag into the edict.
        std::memset(store, 0, sizeof store);
        E_VECTOR(ent, FLD_box_min)[2] = -24;
        E_FLOAT(ent, FLD_edict_flags) = static_cast<float>(c.flags_before);
        TraceResult t;
        std::memset(&t, 0, sizeof t);
        // These two values are markers: the trace must leave both as they are.
        t.inopen = 7;
        t.plane_dist = 3;
        // The box arguments are null, so the lower bound can come only from the edict; without one
        // the trace is that of a point, which rests at 10 instead of 34.
        Env_TraceTerrain(c.with_edict ? ent : nullptr, c.start, nullptr, nullptr, c.end, &t);
        EXPECT_FLOAT_EQ(t.fraction, c.fraction);
        EXPECT_EQ(t.startsolid, c.startsolid);
        EXPECT_EQ(t.endcontents, c.endcontents);
        EXPECT_FLOAT_EQ(t.endpos[2], c.endz);
        // The end position keeps the x of the requested end even on a hit; only the height is
        // moved to the surface.
        EXPECT_FLOAT_EQ(t.endpos[0], c.end[0]);
        EXPECT_EQ(t.inopen, 7) << "fields the trace does not own are left alone";
        EXPECT_FLOAT_EQ(t.plane_dist, 3);
        EXPECT_EQ(t.ent, c.with_edict ? ent : nullptr);
        // -2 marks contact with the ground, and only then is the normal checked. It points
        // straight up except for the step up the ramp, where it faces back along -x.
        if (c.endcontents == -2) {
            EXPECT_FLOAT_EQ(t.plane_normal[0], c.normal_x);
            EXPECT_FLOAT_EQ(t.plane_normal[2], c.normal_z);
        }
        if (c.with_edict) {
            // The ground flag is added to the flags already there: the sunk body starts with 8 and
            // ends with 8 | 512.
            EXPECT_EQ(static_cast<int>(E_FLOAT(ent, FLD_edict_flags)), c.flags_after);
        }
    }
    // The contents probe reads the terrain as solid.
    const float in[3] = {105, 150, 5}, above[3] = {105, 150, 20};
    EXPECT_TRUE(CL_PointInTerrain(in));
    EXPECT_FALSE(CL_PointInTerrain(above));
    EXPECT_EQ(CL_ContentsAtPoint(in), kContentsSolid);
    EXPECT_EQ(CL_ContentsAtPoint(above), kContentsEmpty);
}

// A body that strikes the surface in its own move leaves a circle flash where it stops; the
// probes of a frame (a body resting where it stands, a point in the ground, a line cast down
// ahead of a body) leave none.
TEST_F(Terrain, CircleFlashMarksABodyStrikingTheSurface) {
    AttachRamp();
    alignas(edict) static uint8_t store[sizeof(edict) + 256 * sizeof(ProgsWord)];
    edict* ent = reinterpret_cast<edict*>(store);
    struct Case {
        const char* what;
        bool with_edict;
        // The origin is where the edict stands, start and end are the trace. A flash needs the
        // trace to start at the origin and to move down onto the surface; the line cast from x 105
        // while the body stands at x 55 leaves none.
        float origin[3], start[3], end[3];
        int records;
    };
    // Cell x is x units high; the edict's lower bound is -24, so at x 105 it rests at 34.
    const Case cases[] = {
        {"a fall through the surface", true, {105, 150, 100}, {105, 150, 100}, {105, 150, 0}, 3},
        {"a body resting on the surface", true, {105, 150, 34}, {105, 150, 34}, {105, 150, 30}, 0},
        {"a body sunk into the ground", true, {105, 150, 20}, {105, 150, 20}, {105, 150, 18}, 0},
        {"a point where the body stands", true, {105, 150, 34}, {105, 150, 34}, {105, 150, 34}, 0},
        {"a line cast down ahead of the body", true, {55, 150, 40}, {105, 150, 100}, {105, 150, 0}, 0},
        {"a point in the ground without an edict", false, {}, {105, 150, 5}, {105, 150, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pool is emptied for each row, so the records counted are those of this trace alone.
        R_ParticlePoolClear();
        std::memset(store, 0, sizeof store);
        E_VECTOR(ent, FLD_box_min)[2] = -24;
        // Needed before the trace: this position is what tells a body's own move from a probe made
        // on its behalf.
        Vec_Copy(c.origin, E_VECTOR(ent, FLD_position));
        TraceResult t;
        std::memset(&t, 0, sizeof t);
        Env_TraceTerrain(c.with_edict ? ent : nullptr, c.start, nullptr, nullptr, c.end, &t);
        int records = 0;
        for (HazeParticle* p = R_ActiveParticles(); p; p = p->next) {
            records++;
            // Each particle lies at the height where the trace ended, 34 for the fall.
            EXPECT_FLOAT_EQ(p->origin[2], t.endpos[2]);
        }
        EXPECT_EQ(records, c.records);
    }
}

TEST_F(Terrain, NoScaleHitsNothing) {
    AttachRamp();
    for (const char* v : {"env_sx", "env_sy", "env_sz"}) {
        SCOPED_TRACE(v);
        Cvar_Set(v, "0");
        TraceResult t = {};
        // This point is well below the surface at x 105, so with all three scales set it would be
        // solid. With any one of them at 0 the trace must report open space, and the drawing must
        // not start a strip.
        const float p[3] = {105, 150, -50};
        Env_TraceTerrain(nullptr, p, nullptr, nullptr, p, &t);
        EXPECT_EQ(t.fraction, 1);
        EXPECT_EQ(t.endcontents, -1);
        Log().clear();
        Env_DrawTerrain();
        EXPECT_EQ(Count(GLEvent::kBegin), 0);
        // Set back to a non-zero value so that the next round has only one scale at 0.
        Cvar_Set(v, "10");
    }
}

// The start is the step itself, and the end is the largest multiple of the step below 514: 64 * 8
// = 512 for 8, 513 for 1. Steps of 0 and less count as 1. With 300 the only multiple is 300
// itself, so there is no second row to join and nothing is drawn.
TEST_F(Terrain, StripBounds) {
    struct Case {
        int step;
        bool drawn;
        int r0, r1;
    };
    // The strips join rows r and r + step for r from r0 while r < r1 - step.
    for (const Case& c : {Case{8, true, 8, 512}, Case{1, true, 1, 513}, Case{0, true, 1, 513},
                          Case{-3, true, 1, 513}, Case{2, true, 2, 512}, Case{300, false, 0, 0},
                          Case{514, false, 0, 0}}) {
        SCOPED_TRACE(c.step);
        int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
        EXPECT_EQ(Env_StripBounds(514, 514, c.step, &r0, &r1, &c0, &c1), c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(r0, c.r0);
        EXPECT_EQ(r1, c.r1);
        EXPECT_EQ(c0, r0);
        EXPECT_EQ(c1, r1);
    }
}

// The rows and columns the drawn vertices reach, per pass.
struct Reach {
    // Both limits start outside any real cell, so the first vertex replaces them; with no vertices
    // they stay as they are.
    int strips = 0, vertices = 0;
    float lo = 1e9f, hi = -1e9f;
};
// Sums up the current log. Only x and y enter the reach, and strips and vertices are counted over
// all passes together, so a caller has to allow for two passes.
Reach DrawnReach() {
    Reach r;
    for (const GLEvent& e : Log()) {
        if (e.kind == GLEvent::kBegin && e.a == GL_TRIANGLE_STRIP) r.strips++;
        if (e.kind != GLEvent::kVertex) continue;
        r.vertices++;
        for (int k = 0; k < 2; k++) r.lo = std::min(r.lo, e.v[k]), r.hi = std::max(r.hi, e.v[k]);
    }
    return r;
}

TEST_F(Terrain, StripsCoverTheirBounds) {
    AttachRamp();
    // Drawn directly, so that the vertices land in the log at each call.
    Cvar_Set("env_compiled", "0");
    struct Case {
        const char* dist;
        int strips_per_pass, lo, hi;
    };
    // For 8 the rows run 8, 16 ... 496, each joined to the next: (496 - 8) / 8 + 1 = 62 strips,
    // the last reaching 504. For 1 they run 1 to 511 and reach 512. A distance of 0.5 gives the
    // same result as 1.
    for (const Case& c : {Case{"8", 62, 8, 504}, Case{"1", 511, 1, 512}, Case{"0.5", 511, 1, 512}}) {
        SCOPED_TRACE(c.dist);
        Cvar_Set("env_dist", c.dist);
        Log().clear();
        Env_DrawTerrain();
        Reach r = DrawnReach();
        EXPECT_EQ(r.strips, 2 * c.strips_per_pass) << "the base pass and the detail pass";
        EXPECT_EQ(r.lo, c.lo);
        EXPECT_EQ(r.hi, c.hi);
    }
    // The height of each vertex is its cell's byte: row r of the ramp is r high.
    for (const GLEvent& e : Log())
        if (e.kind == GLEvent::kVertex) {
            // The vertices are in cells and height steps, not world units, so row 300 must be at
            // 255 whatever the env_ scales are.
            ASSERT_EQ(e.v[2], std::min(e.v[0], 255.0f));
        }
}

TEST_F(Terrain, DisplayListFollowsWhatItHolds) {
    AttachRamp();
    // Draws once with an empty log and returns how many lists were compiled and how many were
    // called: (1, 1) is a rebuild, (0, 1) a reuse and (0, 0) direct drawing.
    auto draw = [] {
        Log().clear();
        Env_DrawTerrain();
        return std::pair{Count(GLEvent::kNewList), Count(GLEvent::kCallList)};
    };
    EXPECT_EQ(draw(), std::pair(1, 1)) << "compiled on the first draw";
    EXPECT_EQ(Count(GLEvent::kGenLists), 1);
    // The number is taken from the call itself and must not be 0, which GL does not use as a list
    // name.
    unsigned list = 0;
    for (const GLEvent& e : Log())
        if (e.kind == GLEvent::kCallList) list = e.a;
    EXPECT_NE(list, 0u);
    EXPECT_EQ(draw(), std::pair(0, 1)) << "then called";
    // The logged CallList replays nothing, so a reuse shows no vertices at all.
    EXPECT_EQ(DrawnReach().vertices, 0);
    Cvar_Set("env_x", "50");
    EXPECT_EQ(draw(), std::pair(0, 1)) << "the placement is the matrix's, not the list's";
    // These three values are part of the compiled vertices or texture coordinates, so each change
    // must cause exactly one rebuild and then reuse again.
    for (const char* change : {"env_dist 4", "env_sdetail 10", "env_stex 3"}) {
        SCOPED_TRACE(change);
        Cmd_RunLine(change, kCmdSourceLocal);
        EXPECT_EQ(draw(), std::pair(1, 1));
        EXPECT_EQ(draw(), std::pair(0, 1));
    }
    // Another map's terrain.
    world_->terrain = nullptr;
    // The file and its heights are the same as before; loading alone is enough to make the list
    // stale.
    Env_LoadFile("maps/ramp.raw");
    EXPECT_EQ(draw(), std::pair(1, 1));
    EXPECT_EQ(Count(GLEvent::kGenLists), 0) << "the list number is kept";
    // With lists turned off the terrain goes out vertex by vertex, even though a compiled list is
    // still there.
    Cvar_Set("env_compiled", "0");
    EXPECT_EQ(draw(), std::pair(0, 0));
    EXPECT_GT(DrawnReach().vertices, 0);
}

TEST_F(Terrain, DrawsImmediatelyWithoutDisplayLists) {
    // Replaces the table from SetUp with one where the four list entries are not filled in, and
    // does so before anything is drawn.
    InstallDrawLog(false);
    AttachRamp();
    Env_DrawTerrain();
    // env_compiled is not touched here, so falling back to direct drawing is the terrain's own
    // choice. 62 strips in each of two passes is the count for a step of 8.
    EXPECT_EQ(DrawnReach().strips, 2 * 62);
}

}  // namespace
