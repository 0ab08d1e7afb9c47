// Client traces on the kit's box room: the world alone, brush entities (moved,
// turned, overlapping), the moving-box hulls, and the world-only segment trace.
#include "chase_env.h"

#include "core/mathlib.h"

namespace {

const float kZero[3] = {0, 0, 0};

class ClientTraceTest : public ChaseEnv {};

struct WorldCase {
    const char* what;
    float start[3], end[3];
    float fraction;
    float endpos[3];
    float normal[3];
    int allsolid, startsolid, inopen, inwater;
};

TEST_F(ClientTraceTest, WorldTable) {
    ASSERT_NE(LoadRoom(), nullptr);
    const float f_pillar = (64 - kFront) / 200;
    const float f_slant = (256 - kFront) / 400;
    const WorldCase cases[] = {
        {"open line", {0, 0, 64}, {200, 0, 64}, 1, {200, 0, 64}, {0, 0, 0}, 0, 0, 1, 0},
        {"into the pillar", {0, 96, 64}, {200, 96, 64}, f_pillar, {64 - kFront, 96, 64}, {-1, 0, 0}, 0, 0, 1, 0},
        // A slanted line stops 1/32 before the wall along its normal, not along the line.
        {"slanted into a wall", {0, -100, 100}, {400, -300, 100}, f_slant,
         {256 - kFront, -100 - 200 * f_slant, 100}, {-1, 0, 0}, 0, 0, 1, 0},
        {"down onto the floor", {0, 0, 100}, {0, 0, -100}, (100 - kFront) / 200, {0, 0, kFront}, {0, 0, 1}, 0, 0, 1, 0},
        {"down into the pool", {-128, -128, 100}, {-128, -128, 32}, 1, {-128, -128, 32}, {0, 0, 0}, 0, 0, 1, 1},
        // Starting in solid: reported whole, whatever lies beyond.
        {"out of the pillar", {96, 96, 64}, {0, 96, 64}, 1, {0, 96, 64}, {0, 0, 0}, 1, 1, 0, 0},
        {"outside the room", {1000, 0, 64}, {1000, 0, 0}, 1, {1000, 0, 0}, {0, 0, 0}, 1, 1, 0, 0},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClientTrace t;
        CL_ClipToEntity(&t, nullptr, client_state.world_model, kZero, kZero, kZero, kZero, c.start, kZero, kZero,
                        c.end);
        EXPECT_NEAR(t.fraction, c.fraction, 1e-6);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(t.endpos[i], c.endpos[i], kEps) << i;
            EXPECT_NEAR(t.plane_normal[i], c.normal[i], kEps) << i;
        }
        EXPECT_EQ(t.allsolid, c.allsolid);
        EXPECT_EQ(t.startsolid, c.startsolid);
        EXPECT_EQ(t.inopen, c.inopen);
        EXPECT_EQ(t.inwater, c.inwater);
        EXPECT_EQ(t.ent, nullptr);

        // The line trace answers the same, with and without entities (none are listed).
        float impact[3], normal[3];
        for (bool with : {false, true}) {
            EXPECT_NEAR(CL_TraceLine(c.start, c.end, impact, normal, with), c.fraction, 1e-6);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(impact[i], c.endpos[i], kEps);
        }
    }
}

TEST_F(ClientTraceTest, NoClientWorldIsClear) {
    const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0};
    float impact[3] = {7, 7, 7};
    EXPECT_EQ(CL_TraceLine(a, b, impact, nullptr, true), 1.0f);
    EXPECT_EQ(impact[0], 7);  // untouched
}

// The door (*1) spans x -32..32, y 200..216, z 0..128 in its own frame.
TEST_F(ClientTraceTest, BrushEntities) {
    ASSERT_NE(LoadRoom(), nullptr);
    const float start[3] = {0, 0, 64};
    float impact[3], normal[3];

    struct Case {
        const char* what;
        float origin[3], angles[3];
        float end[3];
        float fraction;
        float impact[3];
        float normal[3];
        float world_fraction;
    };
    const float wall = (256 - kFront) / 400, wall3 = (256 - kFront) / 300;
    const Case cases[] = {
        {"in place", {0, 0, 0}, {0, 0, 0}, {0, 300, 64}, (200 - kFront) / 300, {0, 200 - kFront, 64}, {0, -1, 0}, wall3},
        {"moved", {0, -100, 0}, {0, 0, 0}, {0, 300, 64}, (100 - kFront) / 300, {0, 100 - kFront, 64}, {0, -1, 0}, wall3},
        // Turned a quarter left about its origin, the door lies across the -x axis.
        {"turned", {0, 0, 0}, {0, 90, 0}, {-300, 0, 64}, (200 - kFront) / 300, {-200 + kFront, 0, 64}, {1, 0, 0}, wall3},
        // The world's wall is nearer than the door: the world answers.
        {"behind a wall", {0, 100, 0}, {0, 0, 0}, {0, 400, 64}, wall, {0, 256 - kFront, 64}, {0, -1, 0}, wall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceBrush(3, "*1", c.origin, c.angles);
        CL_ListBrushEntities();
        ASSERT_EQ(cl_brush_entity_count, 1);
        EXPECT_NEAR(CL_TraceLine(start, c.end, impact, normal, true), c.fraction, 1e-5);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(impact[i], c.impact[i], kEps) << i;
            EXPECT_NEAR(normal[i], c.normal[i], kEps) << i;
        }
        // Without entities only the world is asked.
        EXPECT_NEAR(CL_TraceLine(start, c.end, impact, normal, false), c.world_fraction, 1e-5);
    }

    // A line that starts inside the door is taken whole: fraction 1 at the end point.
    PlaceBrush(3, "*1", kZero, kZero);
    CL_ListBrushEntities();
    const float inside[3] = {0, 208, 64}, out[3] = {0, 100, 64};
    EXPECT_EQ(CL_TraceLine(inside, out, impact, normal, true), 1.0f);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(impact[i], out[i], kEps);
    ClientTrace t;
    ClientEntity* door = &net_entities[3];
    CL_ClipToEntity(&t, door, door->model, door->origin, door->angles, door->world_mins, door->world_maxs, inside,
                    kZero, kZero, out);
    EXPECT_EQ(t.startsolid, 1);
    EXPECT_EQ(t.ent, door);

    // The same from inside a turned door: the end point handed on is in world coordinates.
    const float quarter[3] = {0, 90, 0};
    PlaceBrush(3, "*1", kZero, quarter);
    CL_ListBrushEntities();
    const float inside_turned[3] = {-208, 0, 64}, out_turned[3] = {-100, 0, 64};
    EXPECT_EQ(CL_TraceLine(inside_turned, out_turned, impact, normal, true), 1.0f);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(impact[i], out_turned[i], kEps) << i;
}

// Doors along one line in list order: only a strictly nearer hit replaces the best.
TEST_F(ClientTraceTest, NearestEntityWins) {
    ASSERT_NE(LoadRoom(), nullptr);
    const float start[3] = {0, 0, 64}, end[3] = {0, 400, 64};
    auto frac = [](float face) { return (face - kFront) / 400; };
    struct Order {
        float shifts[4];  // door origins on y; the face is at 200 + shift
        float best_face;
    };
    const Order orders[] = {
        {{0, -80, -80, -120}, 80},   // fractions about 0.5, 0.3, 0.3, 0.2: the last
        {{0, -120, -80, -80}, 80},   // the nearest in the middle holds against later ones
        {{-120, 0, 0, 0}, 80},
    };
    for (const Order& o : orders) {
        for (int k = 0; k < 4; k++) {
            const float origin[3] = {0, o.shifts[k], 0};
            PlaceBrush(10 + k, "*1", origin);
        }
        CL_ListBrushEntities();
        ASSERT_EQ(cl_brush_entity_count, 4);
        for (int k = 0; k < 4; k++) EXPECT_EQ(cl_brush_entities[k], &net_entities[10 + k]);  // list order
        float impact[3];
        EXPECT_NEAR(CL_TraceLine(start, end, impact, nullptr, true), frac(o.best_face), 1e-5);
        EXPECT_NEAR(impact[1], o.best_face - kFront, kEps);
    }
}

TEST_F(ClientTraceTest, BrushListAndWorldBoxes) {
    ASSERT_NE(LoadRoom(), nullptr);
    const Model* door = Mod_FindAndLoad("*1", 0);
    ASSERT_NE(door, nullptr);
    const float org[3] = {10, 20, 30};
    PlaceBrush(1, "*1", org);
    const float yaw[3] = {0, 45, 0}, pitch[3] = {10, 0, 0};
    PlaceBrush(2, "*1", org, yaw);
    PlaceBrush(4, "*1", org, pitch);
    PlaceBrush(5, "maps/room.bsp", org);  // the world's own name is not an inline model
    net_entities[6].model = nullptr;
    CL_ListBrushEntities();
    ASSERT_EQ(cl_brush_entity_count, 3);
    EXPECT_EQ(cl_brush_entities[0], &net_entities[1]);
    EXPECT_EQ(cl_brush_entities[1], &net_entities[2]);
    EXPECT_EQ(cl_brush_entities[2], &net_entities[4]);

    // Plain bounds unturned.
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(net_entities[1].world_mins[i], org[i] + door->mins[i]);
        EXPECT_FLOAT_EQ(net_entities[1].world_maxs[i], org[i] + door->maxs[i]);
    }
    // Every turned box holds every corner of the model turned by the entity's angles.
    for (int n : {2, 4}) {
        const ClientEntity* e = &net_entities[n];
        float f[3], r[3], u[3];
        Vec_AnglesToAxes(e->angles, f, r, u);
        for (int corner = 0; corner < 8; corner++) {
            float p[3] = {corner & 1 ? door->maxs[0] : door->mins[0], corner & 2 ? door->maxs[1] : door->mins[1],
                          corner & 4 ? door->maxs[2] : door->mins[2]};
            // The model's local x, y, z run along forward, left and up.
            for (int i = 0; i < 3; i++) {
                float w = org[i] + p[0] * f[i] - p[1] * r[i] + p[2] * u[i];
                EXPECT_LE(e->world_mins[i], w + kEps) << n << " corner " << corner;
                EXPECT_GE(e->world_maxs[i], w - kEps) << n << " corner " << corner;
            }
        }
    }
    // A yaw turn keeps the plain height.
    EXPECT_FLOAT_EQ(net_entities[2].world_mins[2], org[2] + door->mins[2]);
    EXPECT_FLOAT_EQ(net_entities[2].world_maxs[2], org[2] + door->maxs[2]);
}

// Moving boxes clip through the hull of their width; version 30 maps give low boxes hull 3.
TEST_F(ClientTraceTest, MoveBoxHulls) {
    const float lo[3] = {-16, -16, -12}, hi[3] = {16, 16, 12};
    const float start[3] = {0, 0, 100}, up[3] = {0, 0, 250};
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        Model* world = LoadRoom(version);
        ASSERT_NE(world, nullptr);
        const Hull* h = version == 30 ? &world->hulls[3] : &world->hulls[1];
        ClientTrace t;
        CL_ClipToEntity(&t, nullptr, world, kZero, kZero, kZero, kZero, start, lo, hi, up);
        ASSERT_LT(t.fraction, 1);
        // The hull's origin stops 1/32 below the ceiling moved down by the hull's height.
        float ceiling_in_hull = t.endpos[2] - (h->clip_mins[2] - lo[2]) + kFront;
        EXPECT_NEAR(ceiling_in_hull + h->clip_maxs[2], 256, kEps);

        // Horizontally both hulls are 32 wide: the pillar face moves out by 16.
        const float a[3] = {0, 96, 64}, b[3] = {200, 96, 64};
        CL_ClipToEntity(&t, nullptr, world, kZero, kZero, kZero, kZero, a, lo, hi, b);
        EXPECT_NEAR(t.endpos[0], 64 - 16 - kFront, kEps);
    }
}

// The world-only trace follows the server's world while a server runs, else the client's,
// and never sees brush entities.
TEST_F(ClientTraceTest, SegmentTraceWorldOnly) {
    ASSERT_NE(LoadRoom(), nullptr);
    PlaceBrush(3, "*1", kZero);
    CL_ListBrushEntities();
    const float a[3] = {0, 0, 64}, b[3] = {0, 240, 64};
    float impact[3], normal[3];
    EXPECT_EQ(Chase_TraceSegment(a, b, impact, normal), 1.0f);
    for (int i = 0; i < 3; i++) EXPECT_EQ(impact[i], b[i]);
    EXPECT_NEAR(Chase_TraceLine(a, b, impact, normal), (200 - kFront) / 240, 1e-5);

    const float c[3] = {0, 96, 64}, d[3] = {200, 96, 64};
    EXPECT_NEAR(Chase_TraceSegment(c, d, impact, normal), (64 - kFront) / 200, 1e-5);
    EXPECT_NEAR(normal[0], -1, kEps);

    // An active server's world answers instead (here: no world at all, so the line is clear).
    static Model empty_world;
    memset(&empty_world, 0, sizeof empty_world);
    sv.worldmodel = &empty_world;
    sv.active = 1;
    float f = Chase_TraceSegment(c, d, impact, normal);
    sv.active = 0;
    sv.worldmodel = nullptr;
    EXPECT_EQ(f, 1.0f);
}

}  // namespace
