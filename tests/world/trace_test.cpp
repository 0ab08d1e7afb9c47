// Traces through the hulls of a kit-made map, as a table of start, end and
// box with the expected fraction, end, plane and contents flags; hull choice;
// clipping against edicts by solid kind, owner, pass edict and trace kind;
// the area-node tree; and damaged clip-node trees.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "client/chase.h"
#include "client/client.h"
#include "server/hull.h"
#include "world_env.h"

namespace {

constexpr float kEps = 0.001f;

struct TraceCase {
    const char* what;
    float start[3], end[3];
    float mins[3], maxs[3];
    float fraction;
    float endpos[3];
    float normal[3];  // checked when fraction < 1 and not all solid
    float dist;
    int allsolid, startsolid, inopen, inwater;
    bool hit_world;
};

// Box room (version 29 hulls: 1 = -16..16 x -16..16 x -24..32, 2 = -32..32 x -32..32 x -24..64).
const TraceCase kWorldCases[] = {
    {"point in the open", {0, 0, 100}, {0, 50, 100}, {0, 0, 0}, {0, 0, 0},
     1, {0, 50, 100}, {0, 0, 0}, 0, 0, 0, 1, 0, false},
    {"point down onto the floor", {0, 0, 100}, {0, 0, -100}, {0, 0, 0}, {0, 0, 0},
     (100 - 0.03125f) / 200, {0, 0, 0.03125f}, {0, 0, 1}, 0, 0, 0, 1, 0, true},
    {"point into the pillar", {0, 96, 64}, {200, 96, 64}, {0, 0, 0}, {0, 0, 0},
     (64 - 0.03125f) / 200, {64 - 0.03125f, 96, 64}, {-1, 0, 0}, -64, 0, 0, 1, 0, true},
    {"player box onto the floor (hull 1)", {0, 0, 100}, {0, 0, -100}, {-16, -16, -24}, {16, 16, 32},
     (100 - 24.03125f) / 200, {0, 0, 24.03125f}, {0, 0, 1}, 24, 0, 0, 1, 0, true},
    {"large box into the east wall (hull 2)", {0, -128, 100}, {400, -128, 100}, {-32, -32, -24}, {32, 32, 64},
     (224 - 0.03125f) / 400, {224 - 0.03125f, -128, 100}, {-1, 0, 0}, -224, 0, 0, 1, 0, true},
    // The point hull traces the box's minimum corner: the origin stops one unit further on.
    {"small box uses the point hull", {0, 96, 64}, {200, 96, 64}, {-1, -1, -1}, {1, 1, 1},
     (65 - 0.03125f) / 200, {65 - 0.03125f, 96, 64}, {-1, 0, 0}, -64, 0, 0, 1, 0, true},
    {"point through the pool", {-128, -128, 100}, {-128, -128, 32}, {0, 0, 0}, {0, 0, 0},
     1, {-128, -128, 32}, {0, 0, 0}, 0, 0, 0, 1, 1, false},
    {"zero-length point inside the pillar", {96, 96, 64}, {96, 96, 64}, {0, 0, 0}, {0, 0, 0},
     1, {96, 96, 64}, {0, 0, 0}, 0, 1, 1, 0, 0, true},
    {"point leaving the pillar", {96, 96, 64}, {0, 0, 64}, {0, 0, 0}, {0, 0, 0},
     1, {0, 0, 64}, {0, 0, 0}, 0, 0, 1, 1, 0, true},
    {"point inside the floor slab", {0, 0, -8}, {20, 0, -8}, {0, 0, 0}, {0, 0, 0},
     1, {20, 0, -8}, {0, 0, 0}, 0, 1, 1, 0, 0, true},
    {"box overlapping the wall, zero length", {250, 0, 100}, {250, 0, 100}, {-16, -16, -24}, {16, 16, 32},
     1, {250, 0, 100}, {0, 0, 0}, 0, 1, 1, 0, 0, true},
};

class TraceTest : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        ASSERT_TRUE(LoadMap(WorldRoom()));
        ASSERT_TRUE(LoadProgram("void unused() {}\n"));
        MakeServer(1);
    }
    edict* Door() {
        static const float zero[3] = {0, 0, 0};
        edict* d = NewEdict(zero, zero, zero, SOLID_BSP);
        E_FLOAT(d, FLD_move_kind) = 7;
        E_FLOAT(d, FLD_model_slot) = 2;  // "*1"
        Model* m = sv.models[2];
        EXPECT_NE(m, nullptr);
        Vec_Copy(m->mins, E_VECTOR(d, FLD_box_min));
        Vec_Copy(m->maxs, E_VECTOR(d, FLD_box_max));
        Vec_Subtract(m->maxs, m->mins, E_VECTOR(d, FLD_box_size));
        SV_RelinkEdict(d, 0);
        return d;
    }
};

void ExpectVec(const float* got, const float* want, const char* what) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], kEps) << what << " component " << i;
}

TEST_F(TraceTest, WorldTable) {
    for (const TraceCase& c : kWorldCases) {
        SCOPED_TRACE(c.what);
        TraceResult t = SV_TraceMove(c.start, c.mins, c.maxs, c.end, MOVE_NORMAL, nullptr);
        EXPECT_EQ(t.allsolid, c.allsolid);
        EXPECT_EQ(t.startsolid, c.startsolid);
        EXPECT_EQ(t.inopen, c.inopen);
        EXPECT_EQ(t.inwater, c.inwater);
        EXPECT_NEAR(t.fraction, c.fraction, 1e-5);
        ExpectVec(t.endpos, c.endpos, "end");
        if (c.fraction < 1 && !c.allsolid) {
            ExpectVec(t.plane_normal, c.normal, "normal");
            EXPECT_NEAR(t.plane_dist, c.dist, kEps);
        }
        EXPECT_EQ(t.ent == sv.edicts, c.hit_world);
        if (!c.hit_world) {
            EXPECT_EQ(t.ent, nullptr);
        }
        EXPECT_EQ(t.startcontents, 0);
        EXPECT_EQ(t.endcontents, 0);
    }
}

TEST_F(TraceTest, HullChoiceBySize) {
    edict* door = Door();
    struct {
        float sx, sz;
        int hull;
    } cases[] = {{2.9f, 2.9f, 0}, {3, 3, 3}, {32, 32, 3}, {32, 56, 1}, {32.5f, 32, 2}, {64, 88, 2}};
    for (auto& c : cases) {
        float mins[3] = {-c.sx / 2, -c.sx / 2, -c.sz / 2}, maxs[3] = {c.sx / 2, c.sx / 2, c.sz / 2};
        float offset[3];
        Hull* h = SV_SelectEntityHull(door, mins, maxs, offset);
        EXPECT_EQ(h, &sv.models[2]->hulls[c.hull]) << c.sx << " x " << c.sz;
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(offset[i], h->clip_mins[i] - mins[i]);
    }
}

TEST_F(TraceTest, BrushModelEdictAndItsHulls) {
    Door();
    const float start[3] = {0, 100, 64}, end[3] = {0, 300, 64};
    const float zero[3] = {0, 0, 0};
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_NEAR(t.endpos[1], 200 - 0.03125f, kEps);
    EXPECT_NE(t.ent, sv.edicts);
    EXPECT_NE(t.ent, nullptr);
    EXPECT_NEAR(t.plane_normal[1], -1, kEps);

    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    t = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
    EXPECT_NEAR(t.endpos[1], 184 - 0.03125f, kEps);

    // The brush-only kind still stops at brush models.
    t = SV_TraceMove(start, zero, zero, end, MOVE_NOMONSTERS, nullptr);
    EXPECT_LT(t.fraction, 1);

    // A brush-model edict with a non-push move kind is corrected with a console line.
    Output();
    edict* d = t.ent;
    E_FLOAT(d, FLD_move_kind) = 0;
    SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(E_FLOAT(d, FLD_move_kind), 7);
    EXPECT_NE(Output().find("movetype hackerd to push error"), std::string::npos);
}

TEST_F(TraceTest, BrushModelWithoutMapModelIsAProgramError) {
    edict* d = Door();
    E_FLOAT(d, FLD_model_slot) = 300;  // outside the table: names no model
    const float start[3] = {0, 100, 64}, end[3] = {0, 300, 64}, zero[3] = {0, 0, 0};
    EXPECT_THROW(SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr), HostAbort);
    EXPECT_NE(Output().find("SOLID_BSP with a non bsp model"), std::string::npos);
}

TEST_F(TraceTest, RotatedBrushModelIsLinkedWithACube) {
    edict* d = Door();
    E_VECTOR(d, FLD_angles)[1] = 90;
    SV_RelinkEdict(d, 0);
    const float* mins = E_VECTOR(d, FLD_box_min);
    const float* maxs = E_VECTOR(d, FLD_box_max);
    float r = std::sqrt(std::fmax(Vec_Dot(mins, mins), Vec_Dot(maxs, maxs)));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(E_VECTOR(d, FLD_world_min)[i], -r - 1, kEps);
        EXPECT_NEAR(E_VECTOR(d, FLD_world_max)[i], r + 1, kEps);
    }
    // Turned by 90 degrees the door lies across x instead of y: a trace along x meets it.
    const float start[3] = {-300 + 64, 0, 64}, end[3] = {230, 0, 64}, zero[3] = {0, 0, 0};
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(t.ent, d);
    EXPECT_LT(t.fraction, 1);
    EXPECT_NEAR(std::fabs(t.plane_normal[0]), 1, 0.01);

    E_FLOAT(d, FLD_model_slot) = 257;
    EXPECT_THROW(SV_RelinkEdict(d, 0), HostAbort);
}

struct EdictCase {
    const char* what;
    int mover_solid;     // -1: no pass edict
    float mover_size;    // half size of the mover's box (0: a point)
    int target_solid;
    int target_flags;
    float target_half;   // half size of the target's box
    bool target_point;   // the target's box_size x reads 0: a point-sized edict
    int owner;           // 1: target owned by mover, 2: mover owned by target
    int kind;
    float hit_x;         // expected end x; NAN: passes through
};

const EdictCase kEdictCases[] = {
    {"point hits a box", -1, 0, SOLID_BBOX, 0, 16, false, 0, MOVE_NORMAL, -16.03125f},
    {"point mover hits a point-sized edict", 2, 0, SOLID_BBOX, 0, 16, true, 0, MOVE_NORMAL, -16.03125f},
    {"box never hits a point-sized edict", 2, 8, SOLID_BBOX, 0, 16, true, 0, MOVE_NORMAL, NAN},
    {"box hits a box", 2, 8, SOLID_BBOX, 0, 16, false, 0, MOVE_NORMAL, -24.03125f},
    {"not solid is never hit", 2, 0, SOLID_NOT, 0, 16, false, 0, MOVE_NORMAL, NAN},
    {"brush-only kind passes a box", 2, 0, SOLID_BBOX, 0, 16, false, 0, MOVE_NOMONSTERS, NAN},
    {"missile hits a monster 15 early", 2, 0, SOLID_SLIDEBOX, 32, 16, false, 0, MOVE_MISSILE, -31.03125f},
    {"missile hits a non-monster with its true box", 2, 0, SOLID_BBOX, 0, 16, false, 0, MOVE_MISSILE, -16.03125f},
    {"corpse passes a sliding box", SOLID_CORPSE, 8, SOLID_SLIDEBOX, 0, 16, false, 0, MOVE_NORMAL, NAN},
    {"corpse passes a corpse", SOLID_CORPSE, 8, SOLID_CORPSE, 0, 16, false, 0, MOVE_NORMAL, NAN},
    {"sliding box passes a corpse", SOLID_SLIDEBOX, 8, SOLID_CORPSE, 0, 16, false, 0, MOVE_NORMAL, NAN},
    {"sliding box hits a sliding box", SOLID_SLIDEBOX, 8, SOLID_SLIDEBOX, 0, 16, false, 0, MOVE_NORMAL, -24.03125f},
    {"corpse hits a box", SOLID_CORPSE, 8, SOLID_BBOX, 0, 16, false, 0, MOVE_NORMAL, -24.03125f},
    {"owner is never hit", 2, 0, SOLID_BBOX, 0, 16, false, 2, MOVE_NORMAL, NAN},
    {"owned edict is never hit", 2, 0, SOLID_BBOX, 0, 16, false, 1, MOVE_NORMAL, NAN},
};

TEST_F(TraceTest, EdictTable) {
    for (const EdictCase& c : kEdictCases) {
        SCOPED_TRACE(c.what);
        const float torg[3] = {0, 0, 100};
        const float tmin[3] = {-c.target_half, -c.target_half, -c.target_half};
        const float tmax[3] = {c.target_half, c.target_half, c.target_half};
        edict* target = NewEdict(torg, tmin, tmax, c.target_solid);
        E_FLOAT(target, FLD_edict_flags) = float(c.target_flags);
        if (c.target_point) E_VECTOR(target, FLD_box_size)[0] = 0;
        SV_RelinkEdict(target, 0);
        const float morg[3] = {-150, 0, 100};
        const float mmin[3] = {-c.mover_size, -c.mover_size, -c.mover_size};
        const float mmax[3] = {c.mover_size, c.mover_size, c.mover_size};
        edict* mover = nullptr;
        if (c.mover_solid >= 0) {
            mover = NewEdict(morg, mmin, mmax, c.mover_solid);
            if (c.owner == 1) E_INT(target, FLD_owner_edict) = EDICT_TO_PROG(mover);
            if (c.owner == 2) E_INT(mover, FLD_owner_edict) = EDICT_TO_PROG(target);
        }
        const float end[3] = {150, 0, 100};
        TraceResult t = SV_TraceMove(morg, mmin, mmax, end, c.kind, mover);
        if (std::isnan(c.hit_x)) {
            EXPECT_EQ(t.fraction, 1);
            EXPECT_EQ(t.ent, nullptr);
        } else {
            EXPECT_EQ(t.ent, target);
            EXPECT_NEAR(t.endpos[0], c.hit_x, kEps);
            EXPECT_NEAR(t.plane_normal[0], -1, kEps);
        }
        ED_Release(target);
        if (mover) ED_Release(mover);
    }
}

TEST_F(TraceTest, PassEdictIsNeverHitAndFirstOfEqualFractionsWins) {
    const float org[3] = {0, 0, 100}, mins[3] = {-16, -16, -16}, maxs[3] = {16, 16, 16};
    edict* a = NewEdict(org, mins, maxs, SOLID_BBOX);
    edict* b = NewEdict(org, mins, maxs, SOLID_BBOX);
    const float start[3] = {-150, 0, 100}, end[3] = {150, 0, 100}, zero[3] = {0, 0, 0};
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(t.ent, a);
    t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, a);
    EXPECT_EQ(t.ent, b);
}

// Within one area node the edict linked first wins a tie, wherever in the node each lies.
TEST_F(TraceTest, FirstLinkedOfEqualFractionsWinsWithinANode) {
    const float mins[3] = {-2, -2, -2}, maxs[3] = {2, 2, 2};
    const float org_a[3] = {100, 6, 100}, org_b[3] = {100, 50, 100};
    edict* a = NewEdict(org_a, mins, maxs, SOLID_BBOX);
    edict* b = NewEdict(org_b, mins, maxs, SOLID_BBOX);
    auto node_of = [](edict* e) -> int {
        for (int i = 0; i < sv_numareanodes; i++)
            for (LinkNode* l = sv_areanodes[i].solid_edicts.next; l != &sv_areanodes[i].solid_edicts; l = l->next)
                if (l == &e->area_link) return i;
        return -1;
    };
    ASSERT_NE(node_of(a), -1);
    ASSERT_EQ(node_of(a), node_of(b)) << "the case needs both in one node";
    const float start[3] = {-150, 28, 100}, end[3] = {150, 28, 100};
    const float box_min[3] = {-30, -30, -1}, box_max[3] = {30, 30, 1};
    struct {
        edict* first;
        edict* second;
    } cases[] = {{a, b}, {b, a}, {a, b}};
    for (auto& c : cases) {
        SV_RelinkEdict(c.first, 0);
        SV_RelinkEdict(c.second, 0);
        TraceResult t = SV_TraceMove(start, box_min, box_max, end, MOVE_NORMAL, nullptr);
        EXPECT_LT(t.fraction, 1);
        EXPECT_EQ(t.ent, c.first);
    }
}

TEST_F(TraceTest, AllSolidEdictEndsTheSearch) {
    const float org[3] = {0, 0, 100}, big[3] = {40, 40, 40}, nbig[3] = {-40, -40, -40};
    edict* around = NewEdict(org, nbig, big, SOLID_BBOX);
    const float near_org[3] = {-5, 0, 100}, mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    NewEdict(near_org, mins, maxs, SOLID_BBOX);
    const float start[3] = {-10, 0, 100}, end[3] = {10, 0, 100}, zero[3] = {0, 0, 0};
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(t.allsolid, 1);
    EXPECT_EQ(t.ent, around);
}

TEST_F(TraceTest, StuckTest) {
    const float inwall[3] = {250, 0, 100}, open[3] = {0, 0, 100};
    const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
    edict* e = NewEdict(inwall, mins, maxs, SOLID_SLIDEBOX);
    EXPECT_EQ(SV_EdictIsStuck(e), sv.edicts);
    Vec_Copy(open, E_VECTOR(e, FLD_position));
    SV_RelinkEdict(e, 0);
    EXPECT_EQ(SV_EdictIsStuck(e), nullptr);
}

TEST_F(TraceTest, AreaNodesAndLinking) {
    EXPECT_EQ(sv_numareanodes, 31);
    EXPECT_EQ(sv_areanodes[0].axis, 1);  // the room is square: ties split on y
    int leaves = 0;
    for (int i = 0; i < sv_numareanodes; i++) leaves += sv_areanodes[i].axis == -1;
    EXPECT_EQ(leaves, 16);

    const float org[3] = {0, 0, 100}, mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    edict* e = NewEdict(org, mins, maxs, SOLID_NOT);
    EXPECT_EQ(e->area_link.prev, nullptr);     // solid 0 stays out of the nodes
    EXPECT_EQ(e->leaf_count, 0);               // no model: no leaves
    E_FLOAT(e, FLD_model_slot) = 1;
    SV_RelinkEdict(e, 0);
    EXPECT_GT(e->leaf_count, 0);               // but keeps a leaf list
    EXPECT_EQ(E_VECTOR(e, FLD_world_min)[0], -9);
    EXPECT_EQ(E_VECTOR(e, FLD_world_max)[2], 109);

    E_FLOAT(e, FLD_edict_flags) = 256;  // item: wider on x and y only
    SV_RelinkEdict(e, 0);
    EXPECT_EQ(E_VECTOR(e, FLD_world_min)[0], -23);
    EXPECT_EQ(E_VECTOR(e, FLD_world_max)[1], 23);
    EXPECT_EQ(E_VECTOR(e, FLD_world_max)[2], 108);

    // A box spanning the root's split stays in the root.
    E_FLOAT(e, FLD_solid_kind) = SOLID_BBOX;
    SV_RelinkEdict(e, 0);
    EXPECT_EQ(e->area_link.next, &sv_areanodes[0].solid_edicts);
    // Off to one side it sinks to a leaf node.
    const float side[3] = {100, 100, 100};
    Vec_Copy(side, E_VECTOR(e, FLD_position));
    SV_RelinkEdict(e, 0);
    EXPECT_NE(e->area_link.next, &sv_areanodes[0].solid_edicts);
    ED_Release(e);
    EXPECT_EQ(e->area_link.prev, nullptr);
}

// A plain room without the pillar, standing for the map the client still holds from before.
const char* kOtherRoom = R"(
{
"classname" "worldspawn"
box -300 -300 -16 300 300 0 floor1
box -300 -300 256 300 300 272 floor1
box -316 -300 -16 -300 300 272 wall1
box 300 -300 -16 316 300 272 wall1
box -316 -316 -16 316 -300 272 wall1
box -316 300 -16 316 316 272 wall1
}
{ "classname" "info_player_start" "origin" "0 0 24" }
)";

TEST_F(TraceTest, ServerCallersUseTheServersWorld) {
    mapc::Result r = mapc::compile(kOtherRoom);
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/other.bsp", r.bsp);
    Model* other = Mod_FindAndLoad("maps/other.bsp", 0);
    ASSERT_NE(other, nullptr);
    client_state.num_models = 2;
    client_state.model_precache[1] = other;
    const float in_pillar[3] = {96, 96, 64};
    EXPECT_EQ(CL_ContentsAtPoint(in_pillar), -1);  // the client's own (old) map
    EXPECT_EQ(SV_PointContents(in_pillar), -2);    // what the server's callers use

    // The map line trace follows the server's world while a server is active.
    const float a[3] = {0, 96, 64}, b[3] = {200, 96, 64};
    float end[3], normal[3];
    EXPECT_EQ(Chase_TraceSegment(a, b, end, normal), 1.0f);
    sv.active = 1;
    float f = Chase_TraceSegment(a, b, end, normal);
    sv.active = 0;
    EXPECT_NEAR(f, (64 - 0.03125f) / 200, 1e-5);
    EXPECT_NEAR(normal[0], -1, kEps);
    client_state.num_models = 0;
    client_state.model_precache[1] = nullptr;
    // Without a client map the server's world answers.
    EXPECT_EQ(CL_ContentsAtPoint(in_pillar), -2);
}

TEST_F(TraceTest, BoxHullShape) {
    BoxHull box;
    BoxHull_Build(&box);
    const float mins[3] = {-1, -2, -3}, maxs[3] = {4, 5, 6};
    Hull* h = BoxHull_SetSize(&box, mins, maxs);
    struct {
        float p[3];
        int contents;
    } pts[] = {{{0, 0, 0}, -2}, {{3.9f, 4.9f, 5.9f}, -2}, {{4.1f, 0, 0}, -1}, {{0, -2.1f, 0}, -1}, {{0, 0, 6.1f}, -1}};
    for (auto& p : pts) EXPECT_EQ(SV_HullPointContents(h, h->firstclipnode, p.p), p.contents);
}

// A loaded map's hulls walk packed nodes (each clip node with its plane's values); every trace
// and point test must come out bit for bit as the walk of the clip nodes and their planes.
TEST_F(TraceTest, PackedNodesGiveWhatTheClipNodesAndPlanesGive) {
    std::mt19937 pick(777);  // fixed: the same segments every run
    std::uniform_real_distribution<float> coord(-300, 300);
    const Model* door = sv.models[2];
    ASSERT_NE(door, nullptr);
    for (const Model* m : {static_cast<const Model*>(world_), door})
        for (int h = 0; h < kModMaxHulls; h++) {
            const Hull* packed = &m->hulls[h];
            ASSERT_NE(packed->packed, nullptr) << m->name << " hull " << h;
            Hull plain = *packed;
            plain.packed = nullptr;
            plain.grid = nullptr;
            int hits = 0;
            for (int n = 0; n < 4000; n++) {
                float p1[3], p2[3];
                for (int a = 0; a < 3; a++) p1[a] = coord(pick), p2[a] = pick() % 4 ? coord(pick) : p1[a];
                if (n % 8 == 0) p2[2] = p1[2];  // level moves, as walkers make
                ASSERT_EQ(SV_HullPointContents(packed, packed->firstclipnode, p1),
                          SV_HullPointContents(&plain, plain.firstclipnode, p1));
                TraceResult a, b;
                SV_BeginTrace(&a, p2);
                SV_BeginTrace(&b, p2);
                ASSERT_EQ(SV_RecursiveHullCheck(packed, packed->firstclipnode, 0, 1, p1, p2, &a),
                          SV_RecursiveHullCheck(&plain, plain.firstclipnode, 0, 1, p1, p2, &b));
                ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << m->name << " hull " << h << " case " << n;
                hits += a.fraction < 1;
            }
            EXPECT_GT(hits, 0) << m->name << " hull " << h;
        }
}

TEST_F(TraceTest, DamagedClipTreesEndTheLevel) {
    BoxHull box;
    BoxHull_Build(&box);
    const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    Hull* h = BoxHull_SetSize(&box, mins, maxs);
    // A cycle: node 5's inside child points back at node 0.
    box.clipnodes[5].children[0] = 0;
    const float p[3] = {0, 0, 0}, q[3] = {0.5f, 0, 0};
    EXPECT_THROW(SV_HullPointContents(h, 0, p), HostAbort);
    TraceResult t;
    SV_BeginTrace(&t, q);
    EXPECT_THROW(SV_RecursiveHullCheck(h, 0, 0, 1, p, q, &t), HostAbort);
    // A child outside the hull's range.
    BoxHull_Build(&box);
    BoxHull_SetSize(&box, mins, maxs);
    box.clipnodes[2].children[1] = 9;
    EXPECT_THROW(SV_HullPointContents(h, 0, p), HostAbort);
    EXPECT_NE(Output().find("SV_HullPointContents: bad node number"), std::string::npos);
}

TEST_F(TraceTest, PointsThatAreNotNumbersEndTheTrace) {
    // A game program can hand any float to a trace; the back-off from the solid must still end.
    BoxHull box;
    BoxHull_Build(&box);
    const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    Hull* h = BoxHull_SetSize(&box, mins, maxs);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float starts[][3] = {{-10, 0, 0}, {nan, 0, 0}, {0, nan, 0}, {-inf, 0, 0}};
    const float ends[][3] = {{nan, 0, 0}, {10, 0, 0}, {0, 0, nan}, {inf, 0, 0}};
    for (const auto& a : starts)
        for (const auto& b : ends) {
            TraceResult t;
            SV_BeginTrace(&t, b);
            SV_RecursiveHullCheck(h, h->firstclipnode, 0, 1, a, b, &t);
            EXPECT_FALSE(t.fraction > 1) << "the fraction never passes the end";
        }
    // One plane, solid in front: a point that is not a number falls to the solid side, where
    // the back-off used to step a fraction that never fell below zero.
    BoxHull_Build(&box);
    box.hull.lastclipnode = 0;
    box.clipnodes[0].children[0] = int16_t(kContentsSolid);
    box.clipnodes[0].children[1] = int16_t(kContentsEmpty);
    box.planes[0].dist = 0;
    const float from[3] = {-10, 0, 0}, to[3] = {nan, 0, 0};
    TraceResult t;
    SV_BeginTrace(&t, to);
    EXPECT_EQ(SV_RecursiveHullCheck(&box.hull, 0, 0, 1, from, to, &t), 0);
    EXPECT_FALSE(t.fraction > 0) << "the trace stops at its start";
}

// The bounds of a move grow from the nearer end for the lower bound and the farther for the
// upper, one unit beyond the box, on each axis apart: the same bits as the rule written out,
// for moves either way, no move, signed zeros, infinities and values that are not numbers.
TEST_F(TraceTest, TraceBoundsFollowTheRuleBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float start[3], end[3], mins[3], maxs[3];
    } const cases[] = {
        {"up, down and still", {0, 10, -3.5f}, {5, -10, -3.5f}, {-16, -16, -24}, {16, 16, 32}},
        {"fractions", {0.1f, 1e-7f, 3e7f}, {0.3f, -1e-7f, 3.0000002e7f}, {-0.7f, -1e-8f, -1}, {0.2f, 1e-8f, 1}},
        {"signed zeros", {-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, 1}, {0.0f, -0.0f, 1}},
        {"infinities", {-inf, inf, 0}, {inf, -inf, inf}, {-1, -1, -inf}, {1, 1, inf}},
        {"not numbers", {nan, 0, nan}, {0, nan, nan}, {-1, -1, nan}, {1, nan, 1}},
    };
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, sizeof b);
        return b;
    };
    for (const Case& c : cases) {
        float lo[3], hi[3];
        SV_TraceBounds(c.start, c.mins, c.maxs, c.end, lo, hi);
        for (int i = 0; i < 3; i++) {
            const bool forward = c.end[i] > c.start[i];
            const float want_lo = (forward ? c.start[i] : c.end[i]) + c.mins[i] - 1;
            const float want_hi = (forward ? c.end[i] : c.start[i]) + c.maxs[i] + 1;
            EXPECT_EQ(bits(lo[i]), bits(want_lo)) << c.what << " lower, axis " << i;
            EXPECT_EQ(bits(hi[i]), bits(want_hi)) << c.what << " upper, axis " << i;
        }
    }
}

}  // namespace
