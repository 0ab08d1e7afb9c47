// Pushers find what they move in a packed table of boxes and ground edicts instead of testing
// every edict, and traces gather from the grid: a busy level (a lift turning back under an
// overhang with riders on riders, a turning pusher with stacked riders, a crowd of walkers and
// projectiles, edicts freed and grounds set between ticks) ends every tick exactly as with
// every trace and every push testing every edict.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "core/random.h"
#include "physics_env.h"

namespace {

const char* kTurnBack = R"(
void lift_turn() {
    acting_edict.speed_vector = acting_edict.speed_vector * -1;
    acting_edict.think_time = acting_edict.push_clock + 0.5;
}
)";

class PushTableTest : public PhysicsEnv {
protected:
    // Every edict's fields and free mark, tick by tick.
    using Record = std::vector<uint8_t>;

    Record Snapshot() {
        Record r;
        for (int i = 0; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            const uint8_t* f = reinterpret_cast<const uint8_t*>(ED_Fields(e));
            r.insert(r.end(), f, f + size_t(pr_edict_fields) * 4);
            r.push_back(uint8_t(e->free));
        }
        return r;
    }

    void Restore(const Record& r, int num_edicts) {
        sv.num_edicts = num_edicts;
        size_t at = 0;
        for (int i = 0; i < num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            memcpy(ED_Fields(e), &r[at], size_t(pr_edict_fields) * 4);
            at += size_t(pr_edict_fields) * 4;
            e->free = r[at++];
        }
    }

    // Links everything again in number order, so both runs start from the same lists.
    void Relink() {
        SV_ResetWorld();
        for (int i = 1; i < sv.num_edicts; i++)
            if (!EDICT_NUM(i)->free) SV_RelinkEdict(EDICT_NUM(i), 0);
    }

    // Runs the level from the start record; what every tick left, with the blocks counted.
    std::vector<Record> Run(const Record& start, int num_edicts, bool plain, int ticks, float* blocks) {
        sv_plain_world = plain;
        Restore(start, num_edicts);
        sv.time = 1.0;
        Relink();
        Random_Seed(5);
        std::mt19937 rng(11);
        const float blocks_before = Global("blocks");
        std::vector<Record> out;
        for (int t = 0; t < ticks; t++) {
            // What game logic does between ticks: free something, or put something on the lift.
            if (t % 7 == 3) {
                edict* e = EDICT_NUM(int(rng() % unsigned(sv.num_edicts - first_crowd_)) + first_crowd_);
                if (!e->free) ED_Release(e);
            }
            if (t % 9 == 5) {
                edict* e = EDICT_NUM(int(rng() % unsigned(sv.num_edicts - first_crowd_)) + first_crowd_);
                if (!e->free && E_FLOAT(e, FLD_move_kind) != float(MOVETYPE_WALK)) {
                    E_FLOAT(e, FLD_edict_flags) = float(int(E_FLOAT(e, FLD_edict_flags)) | FL_ONGROUND);
                    E_INT(e, FLD_ground_edict) = EDICT_TO_PROG(lift_);
                }
            }
            EXPECT_TRUE(Tick(1));
            out.push_back(Snapshot());
        }
        *blocks = Global("blocks") - blocks_before;
        sv_plain_world = false;
        return out;
    }

    edict* lift_ = nullptr;
    int first_crowd_ = 0;
};

TEST_F(PushTableTest, TicksEndAsWithEveryEdictTested) {
    MakeLevel(PhysicsRoom(), kTurnBack);
    host_tick_seconds = 0.05;
    // Up in the air above the overhang, going down first.
    lift_ = NewPusher(1);
    E_VECTOR(lift_, FLD_position)[2] = 300;
    SV_RelinkEdict(lift_, 0);
    E_VECTOR(lift_, FLD_speed_vector)[2] = -120;
    E_FLOAT(lift_, FLD_think_time) = 0.6f;
    E_INT(lift_, FLD_think) = Function("lift_turn");
    E_INT(lift_, FLD_blocked) = Function("count_blocked");

    // A stack on the lift: a crate on the lift, a walker on that crate, a walker on top.
    const float small_min[3] = {-8, -8, -8}, small_max[3] = {8, 8, 8};
    const float c1[3] = {-350, 150, 316.1f}, c2[3] = {-350, 150, 332.2f}, c3[3] = {-350, 150, 348.3f};
    edict* a = NewEdict(c1, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
    edict* b = NewEdict(c2, small_min, small_max, SOLID_SLIDEBOX, MOVETYPE_WALK);
    edict* w = NewEdict(c3, small_min, small_max, SOLID_SLIDEBOX, MOVETYPE_WALK);
    E_FLOAT(a, FLD_edict_flags) = E_FLOAT(b, FLD_edict_flags) = E_FLOAT(w, FLD_edict_flags) = FL_ONGROUND;
    E_INT(a, FLD_ground_edict) = EDICT_TO_PROG(lift_);
    E_INT(b, FLD_ground_edict) = EDICT_TO_PROG(a);
    E_INT(w, FLD_ground_edict) = EDICT_TO_PROG(b);

    // A turning pusher with a rider and a rider on that rider.
    const float porg[3] = {200, -200, 300}, pmin[3] = {-64, -64, -8}, pmax[3] = {64, 64, 8};
    edict* turner = NewEdict(porg, pmin, pmax, SOLID_BBOX, MOVETYPE_PUSH);
    E_VECTOR(turner, FLD_spin_speed)[1] = 45;
    E_INT(turner, FLD_blocked) = Function("count_blocked");
    const float r1[3] = {240, -200, 316.1f}, r2[3] = {240, -200, 332.2f};
    edict* ra = NewEdict(r1, small_min, small_max, SOLID_SLIDEBOX, MOVETYPE_WALK);
    edict* rb = NewEdict(r2, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
    E_FLOAT(ra, FLD_edict_flags) = E_FLOAT(rb, FLD_edict_flags) = FL_ONGROUND;
    E_INT(ra, FLD_ground_edict) = EDICT_TO_PROG(turner);
    E_INT(rb, FLD_ground_edict) = EDICT_TO_PROG(ra);

    // A crowd, part of it falling onto and around the lift.
    first_crowd_ = sv.num_edicts;
    std::mt19937 rng(3);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    static const int kinds[] = {MOVETYPE_WALK, MOVETYPE_TOSS, MOVETYPE_BOUNCE, MOVETYPE_FLYMISSILE,
                                MOVETYPE_BOUNCEMISSILE, MOVETYPE_STEP};
    for (int i = 0; i < 120; i++) {
        const bool near_lift = i % 4 == 0;
        const float org[3] = {near_lift ? uni(-420, -280) : uni(-480, 480), near_lift ? uni(80, 220) : uni(-480, 480),
                              uni(30, 150)};
        const int kind = kinds[i % 6];
        edict* e = NewEdict(org, small_min, small_max,
                            kind == MOVETYPE_WALK || kind == MOVETYPE_STEP ? SOLID_SLIDEBOX : SOLID_BBOX, kind);
        float* v = E_VECTOR(e, FLD_speed_vector);
        v[0] = uni(-200, 200);
        v[1] = uni(-200, 200);
        v[2] = uni(-100, 100);
    }

    const Record start = Snapshot();
    const int count = sv.num_edicts;
    float blocks_fast = 0, blocks_plain = 0;
    const std::vector<Record> fast = Run(start, count, false, 60, &blocks_fast);
    const std::vector<Record> plain = Run(start, count, true, 60, &blocks_plain);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t t = 0; t < fast.size(); t++) ASSERT_TRUE(fast[t] == plain[t]) << "the runs part after tick " << t;
    EXPECT_EQ(blocks_fast, blocks_plain);
    EXPECT_GT(blocks_fast, 0);  // the lift met the overhang with its load
}

// A think that runs before the lift in the same frame puts an edict on it through its fields
// alone, without relinking: the lift carries it in that very frame, as it does when every edict
// is tested.
const char* kPutOnLift = R"(
entity lift_edict; entity rider_edict;
void put_on_lift() {
    rider_edict.edict_flags = rider_edict.edict_flags | 512;
    rider_edict.ground_edict = lift_edict;
    acting_edict.think_time = level_time + 0.05;
}
)";

TEST_F(PushTableTest, AGroundSetByTheProgramMidFrameIsCarried) {
    MakeLevel(PhysicsRoom(), kPutOnLift);
    host_tick_seconds = 0.05;
    const float small_min[3] = {-8, -8, -8}, small_max[3] = {8, 8, 8};
    // The thinker comes first, so it runs before the lift in every frame.
    const float torg[3] = {0, 0, 100};
    edict* thinker = NewEdict(torg, small_min, small_max, SOLID_NOT, MOVETYPE_NONE);
    E_INT(thinker, FLD_think) = Function("put_on_lift");
    E_FLOAT(thinker, FLD_think_time) = 1.0f;
    lift_ = NewPusher(1);
    E_VECTOR(lift_, FLD_position)[2] = 200;
    SV_RelinkEdict(lift_, 0);
    E_VECTOR(lift_, FLD_speed_vector)[2] = 40;
    E_FLOAT(lift_, FLD_think_time) = 100;
    // Hovering (a flyer at rest) high above the lift's middle: only its ground edict, once the
    // program sets it, makes it a rider.
    const float* top = E_VECTOR(lift_, FLD_world_max);
    const float* low = E_VECTOR(lift_, FLD_world_min);
    const float rorg[3] = {(top[0] + low[0]) / 2, (top[1] + low[1]) / 2, top[2] + 50};
    edict* rider = NewEdict(rorg, small_min, small_max, SOLID_BBOX, MOVETYPE_FLY);
    G_INT(ED_GlobalDefByName("lift_edict")->ofs) = EDICT_TO_PROG(lift_);
    G_INT(ED_GlobalDefByName("rider_edict")->ofs) = EDICT_TO_PROG(rider);

    const Record start = Snapshot();
    const int count = sv.num_edicts;
    std::vector<Record> runs[2];
    for (int plain = 0; plain < 2; plain++) {
        sv_plain_world = plain != 0;
        Restore(start, count);
        sv.time = 1.0;
        Relink();
        for (int t = 0; t < 10; t++) {
            EXPECT_TRUE(Tick(1));
            runs[plain].push_back(Snapshot());
        }
        sv_plain_world = false;
    }
    for (size_t t = 0; t < runs[0].size(); t++) ASSERT_TRUE(runs[0][t] == runs[1][t]) << "the runs part after tick " << t;
    // The rider went up with the lift.
    EXPECT_GT(E_VECTOR(rider, FLD_position)[2], rorg[2] + 10);
}

// The table holds boxes in whole units rounded outwards, and marks for each block of the coarse
// cells and ground values it may hold: for pusher bounds anywhere (fractional, at the table's
// reach and past it, inside out, not numbers) and boxes anywhere (within a fraction of a unit
// of the bounds, past the table's range, spanning it, inside out, not numbers), every edict
// whose fields overlap the bounds or name the pusher as ground is among the candidates named.
TEST_F(PushTableTest, CandidatesIncludeEveryEdictTheFieldsName) {
    MakeLevel(PhysicsRoom(), kTurnBack);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bounds {
        float mins[3], maxs[3];
    };
    const Bounds cases[] = {
        {{-33.25f, -20.5f, 60.75f}, {33.75f, 20.5f, 130.25f}},
        {{-40, -40, 0}, {40, 40, 100}},
        {{31990.5f, -8.25f, 0.5f}, {31999.75f, 8.25f, 16.5f}},
        {{-300, -10, -10}, {-200, 10, 10}},
        {{150, 140, 0}, {-150, 160, 60}},  // inside out on x
        {{32500, -10, 0}, {32600, 10, 40}},  // past the table's reach
        {{-10, nan, 0}, {10, 10, 40}},
    };
    edict* pusher = NewEdict(cases[0].mins, cases[0].mins, cases[0].maxs, SOLID_BBOX, MOVETYPE_PUSH);
    const int pusher_value = EDICT_TO_PROG(pusher);
    std::mt19937 rng(17);
    auto quarter = [&](float lo, float hi) {
        return std::floor(std::uniform_real_distribution<float>(lo, hi)(rng) * 4) / 4;
    };
    const float small_min[3] = {-0.75f, -1.25f, -2.5f}, small_max[3] = {0.25f, 1.5f, 2.75f};
    for (const Bounds& b : cases)
        for (int i = 0; i < 60; i++) {
            // Edges within a few units of the bounds' corners, on quarter units.
            float org[3];
            for (int k = 0; k < 3; k++) {
                const float edge = std::isnan(b.mins[k]) ? 0.0f : (i & (1 << k)) ? b.maxs[k] : b.mins[k];
                org[k] = edge + quarter(-4, 4);
            }
            edict* e = NewEdict(org, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
            if (i % 10 == 0) E_INT(e, FLD_ground_edict) = pusher_value;
            SV_NoteGround(e);
        }
    const float far[3] = {40000, -40000, 33000}, none[3] = {0, 0, 0};
    const float huge_min[3] = {-50000, -50000, -50000}, huge_max[3] = {50000, 50000, 50000};
    const float nan_min[3] = {nan, -1, -1}, one[3] = {1, 1, 1};
    const float wide[3] = {0, 0, 20}, out_min[3] = {10, -4, -4}, out_max[3] = {-10, 4, 4};
    // Far from every bounds, with riders among them, and the one box inside out on x amid them,
    // so that its block holds nothing else near the bounds.
    for (int i = 0; i < 40; i++) {
        if (i == 30) NewEdict(wide, out_min, out_max, SOLID_BBOX, MOVETYPE_TOSS);
        const float org[3] = {quarter(300, 480), quarter(-480, -300), quarter(200, 400)};
        edict* e = NewEdict(org, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
        if (i < 5) {
            E_INT(e, FLD_ground_edict) = pusher_value;
            SV_NoteGround(e);
        }
    }
    NewEdict(far, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
    NewEdict(none, huge_min, huge_max, SOLID_BBOX, MOVETYPE_TOSS);
    NewEdict(none, nan_min, one, SOLID_BBOX, MOVETYPE_TOSS);

    int named_by_fields = 0;
    for (const Bounds& b : cases) {
        std::set<int> named;
        for (int e = 1; e < sv.num_edicts; e++) {
            e = SV_NextPushCandidate(e, pusher_value, b.mins, b.maxs);
            if (e >= sv.num_edicts) break;
            named.insert(e);
        }
        for (int e = 1; e < sv.num_edicts; e++) {
            edict* x = EDICT_NUM(e);
            const float* lo = E_VECTOR(x, FLD_world_min);
            const float* hi = E_VECTOR(x, FLD_world_max);
            bool overlaps = true;
            for (int k = 0; k < 3; k++)
                if (lo[k] >= b.maxs[k] || hi[k] <= b.mins[k]) overlaps = false;
            if (!overlaps && E_INT(x, FLD_ground_edict) != pusher_value) continue;
            named_by_fields++;
            EXPECT_TRUE(named.count(e)) << "edict " << e << " for bounds " << b.mins[0] << ".." << b.maxs[0];
        }
        // Within the reach the table leaves out what is plainly apart.
        if (&b == &cases[0]) {
            EXPECT_LT(named.size(), size_t(sv.num_edicts) / 2);
        }
    }
    EXPECT_GT(named_by_fields, 100);
}

// Past a thousand edicts the marks of later blocks are looked up apart from the first ones: the
// candidates named among far edicts are the ones beside the bounds or riding on the pusher, at
// block and thousand boundaries alike, also when the walk goes on from the middle of a block.
TEST_F(PushTableTest, CandidatesPastAThousandEdicts) {
    MakeLevel(PhysicsRoom(), kTurnBack);
    const float mins[3] = {-40, -40, 0}, maxs[3] = {40, 40, 100};
    edict* pusher = NewEdict(mins, mins, maxs, SOLID_BBOX, MOVETYPE_PUSH);
    const int pusher_value = EDICT_TO_PROG(pusher);
    const float small_min[3] = {-1, -1, -1}, small_max[3] = {1, 1, 1};
    struct Near {
        int index;
        bool rides;  // far away, but standing on the pusher
    } const near[] = {{1023, false}, {1024, false}, {1025, true}, {1039, false}, {1040, false},
                      {1087, true},  {1088, false}, {1150, false}, {1199, false}};
    std::set<int> want;
    for (int i = sv.num_edicts; i < 1200; i++) {
        const Near* n = nullptr;
        for (const Near& c : near)
            if (c.index == i) n = &c;
        // Beside the bounds, or far away (riders too).
        const bool beside = n && !n->rides;
        const float org[3] = {beside ? float(i % 60 - 30) : float(300 + i % 150), beside ? 0.0f : -400.0f, 50};
        edict* e = NewEdict(org, small_min, small_max, SOLID_BBOX, MOVETYPE_TOSS);
        ASSERT_EQ(NUM_FOR_EDICT(e), i);
        if (n && n->rides) {
            E_INT(e, FLD_ground_edict) = pusher_value;
            SV_NoteGround(e);
        }
        if (n) want.insert(i);
    }
    std::set<int> named;
    for (int e = 1; e < sv.num_edicts; e++) {
        e = SV_NextPushCandidate(e, pusher_value, mins, maxs);
        if (e >= sv.num_edicts) break;
        named.insert(e);
    }
    named.erase(NUM_FOR_EDICT(pusher));
    EXPECT_EQ(named, want);
}

}  // namespace
