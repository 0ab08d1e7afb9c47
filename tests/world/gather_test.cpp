// What a trace looks at: the edicts gathered for a trace's bounds equal a plain walk of the
// area nodes' own lists (same edicts, same order) while edicts are linked, moved across nodes
// and cells, freed, made triggers or non-solid, and for bounds lying on node boundaries; and
// traces end the same as a trace through those lists.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "server/hull.h"
#include "world_env.h"

namespace {

class GatherTest : public WorldEnv {
protected:
    void SetUp() override {
        WorldEnv::SetUp();
        ASSERT_TRUE(LoadMap(WorldRoom()));
        ASSERT_TRUE(LoadProgram("void unused() {}\n"));
        MakeServer(1);
    }

    static bool Cross(const float* bmin, const float* bmax, edict* e) {
        const float* a = E_VECTOR(e, FLD_world_min);
        const float* b = E_VECTOR(e, FLD_world_max);
        return !(bmin[0] > b[0] || bmin[1] > b[1] || bmin[2] > b[2] || bmax[0] < a[0] || bmax[1] < a[1] ||
                 bmax[2] < a[2]);
    }

    // The walk a trace made through the area nodes' lists: a node's list in link order, then the
    // side below the split, then the side above.
    static void Plain(AreaNode* node, const float* bmin, const float* bmax, int type, std::vector<int>* out) {
        for (LinkNode* l = node->solid_edicts.next; l != &node->solid_edicts; l = l->next) {
            edict* e = reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(l) - offsetof(edict, area_link));
            if (type == MOVE_NOMONSTERS && E_FLOAT(e, FLD_solid_kind) != float(SOLID_BSP)) continue;
            if (Cross(bmin, bmax, e)) out->push_back(NUM_FOR_EDICT(e));
        }
        if (node->axis == -1) return;
        if (bmax[node->axis] > node->dist) {
            if (bmin[node->axis] < node->dist) Plain(node->children[1], bmin, bmax, type, out);
            Plain(node->children[0], bmin, bmax, type, out);
        } else if (bmin[node->axis] < node->dist) {
            Plain(node->children[1], bmin, bmax, type, out);
        }
    }

    void ExpectSameGather(const float* bmin, const float* bmax, const char* what) {
        for (int type : {MOVE_NORMAL, MOVE_NOMONSTERS}) {
            std::vector<int> want;
            Plain(sv_areanodes, bmin, bmax, type, &want);
            std::vector<int> got(MAX_EDICTS);
            got.resize(size_t(SV_GatherTraceCandidates(bmin, bmax, type, got.data(), MAX_EDICTS)));
            EXPECT_EQ(got, want) << what << " (trace kind " << type << ") bounds " << bmin[0] << " " << bmin[1]
                                 << " " << bmin[2] << " .. " << bmax[0] << " " << bmax[1] << " " << bmax[2];
        }
    }

    // A trace through the area nodes' lists, set up as SV_TraceMove sets up its own.
    static TraceResult PlainTrace(const float* start, const float* mins, const float* maxs, const float* end,
                                  edict* pass = nullptr) {
        TraceClip clip;
        memset(&clip, 0, sizeof clip);
        clip.trace = SV_TraceAgainstEdict(sv.edicts, start, mins, maxs, end);
        clip.start = start;
        clip.end = end;
        clip.mins = mins;
        clip.maxs = maxs;
        clip.type = MOVE_NORMAL;
        clip.passedict = pass;
        Vec_Copy(mins, clip.mins2);
        Vec_Copy(maxs, clip.maxs2);
        SV_TraceBounds(start, mins, maxs, end, clip.boxmins, clip.boxmaxs);
        SV_TraceAreaLinks(sv_areanodes, &clip);
        return clip.trace;
    }

    edict* Door(const float org[3]) {
        static const float zero[3] = {0, 0, 0};
        edict* d = NewEdict(org, zero, zero, SOLID_BSP);
        E_FLOAT(d, FLD_move_kind) = 7;
        E_FLOAT(d, FLD_model_slot) = 2;  // "*1"
        Model* m = sv.models[2];
        Vec_Copy(m->mins, E_VECTOR(d, FLD_box_min));
        Vec_Copy(m->maxs, E_VECTOR(d, FLD_box_max));
        Vec_Subtract(m->maxs, m->mins, E_VECTOR(d, FLD_box_size));
        SV_RelinkEdict(d, 0);
        return d;
    }
};

// Random crowds of boxes (some covering the whole room, some on the node splits) are linked,
// moved, freed and changed in kind; after every round random bounds gather what the lists give,
// and traces, some of them an edict's own from where it stands, end as through the lists.
TEST_F(GatherTest, EqualsThePlainWalkOnRandomBoxes) {
    std::mt19937 rng(7);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto coord = [&]() {
        // Every fourth coordinate lands on a multiple of 64: the splits of nodes and cells.
        return rng() % 4 == 0 ? float(int(uni(-4, 4)) * 64) : uni(-300, 300);
    };
    std::vector<edict*> ents;
    for (int i = 0; i < 160; i++) {
        const float org[3] = {coord(), coord(), uni(0, 200)};
        const float s = rng() % 20 == 0 ? uni(200, 400) : uni(0, 24);
        const float mins[3] = {-s, -s, -uni(0, 24)}, maxs[3] = {s, s, uni(0, 24)};
        static const int kinds[] = {SOLID_BBOX, SOLID_SLIDEBOX, SOLID_CORPSE, SOLID_TRIGGER, SOLID_NOT};
        ents.push_back(NewEdict(org, mins, maxs, kinds[rng() % 5]));
    }
    for (int i = 0; i < 8; i++) {
        const float org[3] = {coord(), coord(), uni(0, 100)};
        ents.push_back(Door(org));
    }
    for (int round = 0; round < 40; round++) {
        for (int k = 0; k < 30; k++) {
            edict* e = ents[rng() % ents.size()];
            switch (rng() % 6) {
            case 0:  // freed, then maybe taken again
                ED_Release(e);
                break;
            case 1: E_FLOAT(e, FLD_solid_kind) = float(rng() % 4); [[fallthrough]];
            default: {
                if (e->free) {
                    e->free = 0;
                    E_FLOAT(e, FLD_solid_kind) = SOLID_BBOX;
                    const float s = uni(1, 20);
                    for (int j = 0; j < 3; j++) {
                        E_VECTOR(e, FLD_box_min)[j] = -s;
                        E_VECTOR(e, FLD_box_max)[j] = s;
                    }
                }
                float* org = E_VECTOR(e, FLD_position);
                if (rng() % 2) {
                    org[0] += uni(-80, 80);  // a short move, often across a split
                    org[1] += uni(-80, 80);
                } else {
                    org[0] = coord();
                    org[1] = coord();
                }
                SV_RelinkEdict(e, 0);
            }
            }
        }
        for (int q = 0; q < 40; q++) {
            const float bmin[3] = {coord(), coord(), uni(-10, 200)};
            const float w = rng() % 10 == 0 ? uni(100, 700) : uni(0, 60);
            const float bmax[3] = {bmin[0] + w, bmin[1] + uni(0, w + 1), bmin[2] + uni(0, 100)};
            ExpectSameGather(bmin, bmax, "random");
            const float start[3] = {uni(-240, 240), uni(-240, 240), uni(20, 200)};
            const float end[3] = {start[0] + uni(-150, 150), start[1] + uni(-150, 150), start[2] + uni(-50, 50)};
            const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
            TraceResult got = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
            TraceResult want = PlainTrace(start, mins, maxs, end);
            EXPECT_EQ(got.ent, want.ent);
            EXPECT_EQ(got.fraction, want.fraction);
            EXPECT_EQ(got.startsolid, want.startsolid);
            EXPECT_EQ(got.allsolid, want.allsolid);
            // A mover's own trace, from where it stands: it lies in its own bounds and is passed over.
            edict* mover = ents[rng() % ents.size()];
            if (!mover->free) {
                const float* from = E_VECTOR(mover, FLD_position);
                const float to[3] = {from[0] + uni(-60, 60), from[1] + uni(-60, 60), from[2] + uni(-30, 30)};
                const float* mmin = E_VECTOR(mover, FLD_box_min);
                const float* mmax = E_VECTOR(mover, FLD_box_max);
                for (const float* dest : {from, to}) {
                    got = SV_TraceMove(from, mmin, mmax, dest, MOVE_NORMAL, mover);
                    want = PlainTrace(from, mmin, mmax, dest, mover);
                    EXPECT_EQ(got.ent, want.ent);
                    EXPECT_EQ(got.fraction, want.fraction);
                    EXPECT_EQ(got.startsolid, want.startsolid);
                    EXPECT_EQ(got.allsolid, want.allsolid);
                }
            }
        }
        if (HasFailure()) break;
    }
}

// Bounds that end exactly on the root's split (y 0 in this room) or on the next splits, and
// boxes linked with a face on them.
TEST_F(GatherTest, BoundsOnNodeBoundaries) {
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    const float at[][3] = {{0, -9, 100}, {0, 9, 100}, {-9, 0, 100}, {128, -128, 50}, {-128, 7, 50}, {9, 9, 9}};
    for (const auto& p : at) NewEdict(p, mins, maxs, SOLID_BBOX);
    // Boxes set inside out, and one whose position is not a number, are linked too.
    const float inside_out_at[][3] = {{100, 100, 50}, {-150, 60, 50}, {30, -200, 50}};
    for (const auto& p : inside_out_at) NewEdict(p, maxs, mins, SOLID_BBOX);
    const float wide_min[3] = {-60, -60, -8}, wide_max[3] = {-40, -40, 8};
    NewEdict(at[3], wide_max, wide_min, SOLID_SLIDEBOX);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float nowhere[3] = {nan, 50, 50};
    NewEdict(nowhere, mins, maxs, SOLID_BBOX);
    struct Case {
        const char* what;
        float bmin[3], bmax[3];
    } cases[] = {
        {"ends on the root split from below", {-20, -30, 0}, {20, 0, 200}},
        {"starts on the root split", {-20, 0, 0}, {20, 30, 200}},
        {"flat on the root split", {-200, 0, 0}, {200, 0, 200}},
        {"touches a linked face", {-20, 1, 0}, {20, 5, 200}},
        {"on a lower split", {-128, -128, 0}, {0, -128, 200}},
        {"a single point on two splits", {0, 0, 100}, {0, 0, 100}},
        {"the whole room", {-300, -300, -50}, {300, 300, 300}},
        {"outside the room", {400, 400, 0}, {500, 500, 100}},
        {"inside out", {40, 40, 0}, {-40, -40, 200}},
        {"inside out on y only", {-200, 120, 0}, {200, -120, 200}},
        {"not a number", {nan, -20, 0}, {20, 20, 200}},
        {"not a number on y", {-20, -20, 0}, {20, nan, 200}},
        {"out to infinity", {-inf, -inf, -inf}, {inf, inf, inf}},
        {"from infinitely far below to the first cells", {-inf, -inf, 0}, {-250, -250, 200}},
        {"from the last cells to infinitely far", {250, 250, 0}, {inf, inf, 200}},
        {"within one cell", {5, 5, 0}, {12, 12, 200}},
    };
    for (const auto& c : cases) ExpectSameGather(c.bmin, c.bmax, c.what);
}

// One cell crowded far past what it keeps in place (a stack of boxes on one spot, some missing the
// bounds in height, some reaching in from the next cells) gives what the lists give, also after
// members in the middle leave it.
TEST_F(GatherTest, CrowdedCellEqualsThePlainWalk) {
    const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
    std::vector<edict*> stack;
    for (int i = 0; i < 60; i++) {
        const float org[3] = {float(20 + i % 3), float(20 + i % 5), float(i * 5)};
        stack.push_back(NewEdict(org, mins, maxs, i % 7 == 0 ? SOLID_SLIDEBOX : SOLID_BBOX));
    }
    const float wide_min[3] = {-90, -90, -4}, wide_max[3] = {90, 90, 4};
    for (int i = 0; i < 6; i++) {
        const float org[3] = {float(-60 + i * 30), float(50 - i * 20), float(i * 40)};
        NewEdict(org, wide_min, wide_max, SOLID_BBOX);
    }
    struct Case {
        const char* what;
        float bmin[3], bmax[3];
    } cases[] = {
        {"the lower half of the stack", {10, 10, -10}, {30, 30, 150}},
        {"the whole stack", {0, 0, -10}, {40, 40, 400}},
        {"above the stack", {0, 0, 320}, {40, 40, 400}},
        {"across the cells around it", {-150, -150, 0}, {150, 150, 300}},
    };
    for (const auto& c : cases) ExpectSameGather(c.bmin, c.bmax, c.what);
    for (size_t i = 5; i < stack.size(); i += 4) ED_Release(stack[i]);
    for (size_t i = 2; i < stack.size(); i += 9) {
        E_VECTOR(stack[i], FLD_position)[0] += 150;  // into another cell
        SV_RelinkEdict(stack[i], 0);
    }
    for (const auto& c : cases) ExpectSameGather(c.bmin, c.bmax, c.what);
}

}  // namespace
