// Temporary entities: every event is read to its last byte and leaves its light; bad events end
// the connection with their message; beams keep one slot per entity and lay their pieces on half
// of the frames; impact directions point away from the solid beside the impact.
#include <cmath>

#include "client_env.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/random.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "render/render.h"
#include "server/edict.h"
#include "server/pr_call.h"
#include "server/progs.h"
#include "server/server.h"
#include "yc/yc.h"

namespace {

// The tests build server messages with SVC_TempEntity or raw bytes, let Parse run them through the
// client, and read the tables the parser filled: dynamic_lights, cl_beams and static_fx. The beam
// tests then call CL_UpdateTempEntities, which lays the pieces of the stored beams in
// temp_entities for one frame. The client clock stands at 10 unless a test moves it, so an expiry
// time can be compared with a plain number. A test that needs a bolt model has to write the file
// before it calls CL_InitTempEntities, because that call loads the models.
class TentTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        FakeServerInfo(1);
        Cvar_SetOrCreate("chase_active", "0");
        // The old values are read before the lines below overwrite them. extra_fx has to be 0 for
        // the light table in the first test, since impacts add a light of their own when it is on.
        saved_extra_ = extra_fx.value;
        saved_xray_ = gl_xrayblast.value;
        saved_static_ = r_staticfx.value;
        extra_fx.value = 0;
        gl_xrayblast.value = 0;
        r_staticfx.value = 1;
        key_dest = key_game;
        client_state.client_time = 10;
        client_state.previous_time = 9.99;
    }
    // These variables are globals that outlive the fixture, so they go back to their old values
    // before the base class takes the client down.
    void TearDown() override {
        extra_fx.value = saved_extra_;
        gl_xrayblast.value = saved_xray_;
        r_staticfx.value = saved_static_;
        ClientEnv::TearDown();
    }

    // The lit slot whose radius matches, or null.
    static const DynamicLight* LightOfRadius(float radius) {
        // Comparing floats exactly works here because the radii are small whole numbers. A radius
        // of 0 would match the first unlit slot, so callers pass only radii above 0.
        for (const DynamicLight& dl : dynamic_lights)
            if (dl.radius == radius) return &dl;
        return nullptr;
    }

    // Counts by radius alone and ignores the expiry time, so a light from an earlier event still
    // counts until the array is cleared.
    static int LitCount() {
        int n = 0;
        for (const DynamicLight& dl : dynamic_lights) n += dl.radius != 0;
        return n;
    }

    // Appends one beam event, so several calls on the same message put several beams in it.
    // ASSERT_TRUE returns only from this helper; the calling test goes on after a failure.
    static void Beam(TestMsg& m, int type, int entity, const float a[3], const float b[3]) {
        MsgArg args[3] = {entity, a, b};
        ASSERT_TRUE(SVC_TempEntity(&m, type, args, 3));
    }

    static int LiveBeams() {
        int n = 0;
        // A beam whose time has run out can still have its active flag set, so both are checked.
        // The type is written ::Beam because the helper function of that name hides it inside the
        // class.
        for (const ::Beam& b : cl_beams) n += b.active && b.expire_time >= client_state.client_time;
        return n;
    }

    float saved_extra_ = 0, saved_xray_ = 0, saved_static_ = 0;
};

constexpr float kPoint[3] = {16, -32, 48};

TEST_F(TentTest, EveryEventIsReadWholeAndGivesItsLight) {
    float a[3] = {16, -32, 48}, b[3] = {64, 0, 8}, c[3] = {1, 2, 3};
    struct Case {
        int type;
        std::vector<MsgArg> args;
        // A radius of 0 means that the event must leave no light at all. life is counted from the
        // client time: 0.5 for TE_EXPLOSION means expiry at 10.5.
        float radius, life, decay;
        float colour[3];
    } cases[] = {
        {TE_SPIKE, {a}, 0, 0, 0, {}},
        {TE_SUPERSPIKE, {a}, 0, 0, 0, {}},
        {TE_GUNSHOT, {a}, 0, 0, 0, {}},
        {TE_EXPLOSION, {a}, 500, 0.5f, 200, {1, 1, 1}},
        {TE_TAREXPLOSION, {a}, 300, 0.5f, 300, {1, 0, 1}},
        {TE_WIZSPIKE, {a}, 0, 0, 0, {}},
        {TE_KNIGHTSPIKE, {a}, 0, 0, 0, {}},
        {TE_LAVASPLASH, {a}, 0, 0, 0, {}},
        {TE_TELEPORT, {a}, 0, 0, 0, {}},
        {TE_EXPLOSION2, {a, 8, 16}, 300, 0.5f, 300, {1, 1, 1}},
        {TE_SNOW, {a, b, 10}, 0, 0, 0, {}},
        {TE_RAIN, {a, b, -5}, 0, 0, 0, {}},
        {TE_PLASMA, {a}, 0, 0, 0, {}},
        {TE_RAILTRAIL, {a, b, c}, 0, 0, 0, {}},
        {TE_CUSTOMFX, {a, b, c, 5, 0, 1, 2, 1, 9}, 0, 0, 0, {}},
        {TE_EXPLOSIONSMALL, {a}, 20, 0.1f, 100, {1, 1, 1}},
        {TE_EXPLOSIONSMALL2, {a}, 80, 0.1f, 200, {1, 1, 1}},
        {TE_EXPLOSIONSMALL3, {a}, 280, 0.3f, 200, {1, 1, 1}},
        {TE_ALIENEXPLOSION, {a}, 80, 0.1f, 200, {1, 1, 1}},
        {TE_TRAILS, {a, b, c}, 0, 0, 0, {}},
        {TE_IMPLOSIONFX, {a}, 0, 0, 0, {}},
        {TE_STATICFOG, {a}, 0, 0, 0, {}},
        {TE_PARTICLEBLAST, {a, b, c, 4, 250}, 0, 0, 0, {}},
        {TE_LIGHTNING1, {7, a, b}, 0, 0, 0, {}},
    };
    for (Case& cs : cases) {
        SCOPED_TRACE(cs.type);
        // The clock does not move between cases, so a light left by the case before would still be
        // in its slot and spoil the count.
        memset(dynamic_lights, 0, sizeof dynamic_lights);
        // With the stat back at 0, a number from an earlier case cannot pass for the record this
        // message carries. A handler that reads a byte too few or too many would make the parser
        // start the next record at the wrong place.
        client_state.player_stats[12] = 0;
        TestMsg m;
        ASSERT_TRUE(SVC_TempEntity(&m, cs.type, cs.args.data(), int(cs.args.size())));
        // A record behind the event shows that the event took exactly its own bytes.
        ASSERT_TRUE(SVC_UpdateStat(&m, 12, 100 + cs.type));
        // A message the parser rejects ends in a HostAbort. Catching it here reports the text
        // printed so far along with the event type, and FAIL leaves the test, so later cases do
        // not run.
        try {
            Parse(m);
        } catch (const HostAbort&) {
            FAIL() << models_test::Since(mark_);
        }
        EXPECT_EQ(client_state.player_stats[12], 100 + cs.type);
        if (cs.radius == 0) {
            EXPECT_EQ(LitCount(), 0);
            continue;
        }
        EXPECT_EQ(LitCount(), 1);
        // Exactly one slot is lit at this point, so finding the wanted radius also proves that no
        // second light came with it.
        const DynamicLight* dl = LightOfRadius(cs.radius);
        ASSERT_NE(dl, nullptr);
        EXPECT_FLOAT_EQ(dl->expire_time, float(10 + cs.life));
        EXPECT_EQ(dl->fade_rate, cs.decay);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(dl->origin[i], a[i]);
            EXPECT_EQ(dl->color[i], cs.colour[i]);
        }
    }
    // With the extra effects on, impacts add their small light.
    extra_fx.value = 1;
    memset(dynamic_lights, 0, sizeof dynamic_lights);
    TestMsg m;
    MsgArg p[1] = {a};
    ASSERT_TRUE(SVC_TempEntity(&m, TE_WIZSPIKE, p, 1));
    Parse(m);
    // The same event left no light in the table above, where extra_fx was 0.
    const DynamicLight* small = LightOfRadius(32);
    ASSERT_NE(small, nullptr);
    EXPECT_FLOAT_EQ(small->expire_time, 10.5f);
    EXPECT_EQ(small->fade_rate, 10);
}

TEST_F(TentTest, BadEventsEndTheConnectionAndTheClientGoesOn) {
    float a[3] = {0, 0, 0};
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. They cannot reach the
        // local point, so it comes in as an argument.
        void (*build)(TestMsg&, const float*);
        const char* text;
    } cases[] = {
        {"type 30 without the effect program", [](TestMsg& m, const float*) {
             // Type 30 is bad only while no effect program is loaded; the hook test further down
             // sends the same two bytes and has them accepted.
             MSG_PutByte(&m.buf, svc_temp_entity);
             MSG_PutByte(&m.buf, 30);
         }, "CL_ParseTEnt: bad type"},
        {"type 200", [](TestMsg& m, const float*) {
             MSG_PutByte(&m.buf, svc_temp_entity);
             MSG_PutByte(&m.buf, 200);
         }, "CL_ParseTEnt: bad type"},
        {"beam of a model the game lacks", [](TestMsg& m, const float* p) { Beam(m, TE_BEAM, 1, p, p); },
         "progs/beam.mdl not found"},
        {"star beam of a model the game lacks", [](TestMsg& m, const float* p) { Beam(m, TE_STARBEAM, 1, p, p); },
         "progs/star2.mdl not found"},
        {"model beam leaving the game directory", [](TestMsg& m, const float* p) {
             // A path that climbs out with ".." is reported as not found, just like a model that
             // does not exist.
             MsgArg args[5] = {1, p, p, 0, "../progs/x.mdl"};
             SVC_TempEntity(&m, TE_MODELBEAM, args, 5);
         }, "beam model ../progs/x.mdl not found"},
        {"static emitter of version 2", [](TestMsg& m, const float* p) {
             // The first argument is the version. The others have the usual number and order, so
             // only the version can be the cause of the refusal.
             MsgArg args[8] = {2, p, p, 1, 2, 3, 50, 0};
             SVC_TempEntity(&m, TE_STATICFX, args, 8);
         }, "StaticFX proto unsuported version 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMsg m;
        c.build(m, a);
        EXPECT_TRUE(FailsWith(m, c.text));
    }
    // The client still reads the next message.
    TestMsg m;
    ASSERT_TRUE(SVC_UpdateStat(&m, 12, 7));
    Parse(m);
    EXPECT_EQ(client_state.player_stats[12], 7);
}

TEST_F(TentTest, MissingBoltModelsArePrintedAndTheirBeamsKeepTheirArcs) {
    // The mark is taken before the models load, so the checks below see only what this loading
    // printed.
    int mark = models_test::Mark();
    // Only bolt2 is written. That shows that one missing model does not stop the loading of the
    // others, and leaves TE_LIGHTNING1, which uses bolt.mdl, without a model.
    models_test::WriteFile("progs/bolt2.mdl", kit::y1_model(kit::y1_triangle_model()));
    CL_InitTempEntities();
    EXPECT_TRUE(models_test::Printed(mark, "Couldn't load progs/bolt.mdl"));
    EXPECT_TRUE(models_test::Printed(mark, "Couldn't load progs/bolt3.mdl"));
    EXPECT_FALSE(models_test::Printed(mark, "Couldn't load progs/bolt2.mdl"));
    float a[3] = {0, 0, 0}, b[3] = {300, 0, 0};
    TestMsg m;
    Beam(m, TE_LIGHTNING1, 3, a, b);
    Parse(m);
    ASSERT_EQ(LiveBeams(), 1);
    EXPECT_EQ(cl_beams[0].model, nullptr);
    // A beam with a model skips about half of the frames anyway, so one empty frame would prove
    // nothing. Twenty empty frames in a row show that a beam with a null model lays no pieces.
    for (int frame = 0; frame < 20; frame++) {
        CL_UpdateTempEntities();
        EXPECT_EQ(temp_entity_count, 0);
    }
}

TEST_F(TentTest, BeamsKeepOneSlotPerEntityAndOverflowPrints) {
    float a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {0, 100, 0};
    TestMsg m;
    Beam(m, TE_LIGHTNING2, 5, a, b);
    // The second event names the same entity with another end point. It must overwrite the first
    // beam, which the end at y = 100 below confirms, and not take a second slot.
    Beam(m, TE_LIGHTNING2, 5, a, c);
    Parse(m);
    ASSERT_EQ(LiveBeams(), 1);
    EXPECT_EQ(cl_beams[0].entity, 5);
    EXPECT_EQ(cl_beams[0].end[1], 100);
    // A beam lives 0.2 s from the client time: 10 + 0.2.
    EXPECT_FLOAT_EQ(cl_beams[0].expire_time, 10.2f);

    // Entity 5 already holds one slot, so MAX_BEAMS - 1 further entities fill the table exactly,
    // without the overflow text.
    for (int e = 6; e < 6 + MAX_BEAMS - 1; e++) {
        TestMsg one;
        Beam(one, TE_LIGHTNING1, e, a, b);
        Parse(one);
    }
    EXPECT_EQ(LiveBeams(), MAX_BEAMS);
    EXPECT_FALSE(PrintedSince("beam list overflow!"));
    TestMsg more;
    // Entity 1000 holds no slot and none is free, so the beam is dropped with a printed line.
    Beam(more, TE_LIGHTNING1, 1000, a, b);
    Parse(more);
    EXPECT_TRUE(PrintedSince("beam list overflow!"));
    // A beam already held is renewed, not refused; an expired slot is free again.
    TestMsg renew;
    Beam(renew, TE_LIGHTNING1, 5, a, b);
    Parse(renew);
    // 9 lies one second before the client time, which frees this slot although its active flag is
    // untouched. The next new beam must land here.
    cl_beams[17].expire_time = 9;
    TestMsg reuse;
    Beam(reuse, TE_LIGHTNING1, 1000, a, b);
    Parse(reuse);
    EXPECT_EQ(cl_beams[17].entity, 1000);
    std::string text = models_test::Since(mark_);
    // The text occurs once in the whole log, which shows that neither the renewal nor the reuse
    // was refused.
    size_t first = text.find("beam list overflow!");
    EXPECT_EQ(text.find("beam list overflow!", first + 1), std::string::npos);
}

TEST_F(TentTest, A300UnitBeamLaysTenPiecesOnHalfOfTheFrames) {
    models_test::WriteFile("progs/bolt.mdl", kit::y1_model(kit::y1_triangle_model()));
    CL_InitTempEntities();
    // A fixed seed makes the random choice of frames the same on each run, so the two counts below
    // cannot fail by chance.
    Random_Seed(23);
    struct Case {
        float end[3];
        // The expected angles stay within 0 to 360: a beam along -y has yaw 270 rather than -90,
        // and one straight down has pitch 270. A vertical beam has no horizontal direction and
        // gets yaw 0.
        float pitch, yaw;
    } cases[] = {{{300, 0, 0}, 0, 0}, {{0, -300, 0}, 0, 270}, {{0, 0, 300}, 90, 0}, {{0, 0, -300}, 270, 0}};
    for (const Case& cs : cases) {
        // Folds the end point into one number that differs for each case: 300, -600, 900 and -900.
        SCOPED_TRACE(cs.end[0] + 2 * cs.end[1] + 3 * cs.end[2]);
        // Clearing puts the new beam in slot 0 again, which is the slot the model check below
        // reads.
        CL_ClearTempEntities();
        float a[3] = {0, 0, 0};
        TestMsg m;
        Beam(m, TE_LIGHTNING1, 2, a, cs.end);
        Parse(m);
        int with = 0, without = 0;
        for (int frame = 0; frame < 200; frame++) {
            // The update adds its pieces to the visible list without emptying it, so the test
            // starts the list anew for each frame; otherwise the two counts would drift apart.
            visible_count = 0;
            CL_UpdateTempEntities();
            // A frame shows the whole beam or none of it. The pieces stand 30 units apart, so 300
            // units take ten.
            ASSERT_TRUE(temp_entity_count == 0 || temp_entity_count == 10) << temp_entity_count;
            ASSERT_EQ(visible_count, temp_entity_count);
            (temp_entity_count ? with : without)++;
            if (temp_entity_count) {
                EXPECT_EQ(temp_entities[0].model, cl_beams[0].model);
                EXPECT_EQ(temp_entities[0].angles[0], cs.pitch);
                EXPECT_EQ(temp_entities[0].angles[1], cs.yaw);
                EXPECT_EQ(temp_entities[0].color_table, host_light_table);
            }
        }
        // With an even chance per frame, about 100 of the 200 frames fall on each side. The bound
        // of 60 lies more than five standard deviations below that.
        EXPECT_GT(with, 60);
        EXPECT_GT(without, 60);
    }
    // Past its 0.2 s the beam lays nothing.
    client_state.client_time = 10.25;
    for (int frame = 0; frame < 10; frame++) {
        CL_UpdateTempEntities();
        EXPECT_EQ(temp_entity_count, 0);
    }
}

// The player's own beam starts at the player; with "r_beamadjust" 1 it keeps its height.
TEST_F(TentTest, ThePlayersBeamFollowsThePlayer) {
    models_test::WriteFile("progs/bolt.mdl", kit::y1_model(kit::y1_triangle_model()));
    CL_InitTempEntities();
    // The fixture does not save this variable, so the test keeps the old value itself.
    const float saved = r_beamadjust.value;
    client_state.view_entity_number = 1;
    ClientEntity* player = CL_EntityNum(1);
    // The player differs from the beam's start (0, 0, 50) in all three coordinates, so each one
    // shows where the first piece took it from.
    player->origin[0] = 10, player->origin[1] = 20, player->origin[2] = 90;
    struct Case {
        // 2 moves the start to the player, 1 moves x and y but keeps the beam's own height of 50,
        // and 0 leaves the start as sent. In the last case entity 3 is not the view entity, so
        // even 2 changes nothing.
        float adjust;
        int owner;
        float x, y, z;  // the first piece, before its advance of 1-8 units along +x
    } cases[] = {{2, 1, 10, 20, 90}, {1, 1, 10, 20, 50}, {0, 1, 0, 0, 50}, {2, 3, 0, 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adjust * 10 + c.owner);
        r_beamadjust.value = c.adjust;
        // The loop below runs only while temp_entity_count is 0. The clearing must therefore empty
        // the pieces as well as the beams, or a case would read those of the case before.
        CL_ClearTempEntities();
        float a[3] = {0, 0, 50}, b[3] = {300, 0, 50};
        TestMsg m;
        Beam(m, TE_LIGHTNING1, c.owner, a, b);
        Parse(m);
        // About half of the frames lay nothing, so the test tries up to twenty and stops at the
        // first one with pieces.
        for (int frame = 0; frame < 20 && temp_entity_count == 0; frame++) {
            visible_count = 0;
            CL_UpdateTempEntities();
        }
        ASSERT_GT(temp_entity_count, 0);
        const float* p = temp_entities[0].origin;
        // With the player as start, the first piece lies between x = 11 and x = 18.
        EXPECT_GE(p[0], c.x + 1);
        EXPECT_LE(p[0], c.x + 8);
        EXPECT_FLOAT_EQ(p[1], c.y);
        EXPECT_FLOAT_EQ(p[2], c.z);
    }
    r_beamadjust.value = saved;
}

TEST_F(TentTest, RunningOutOfTemporaryEntitiesStillUpdatesStaticEmitters) {
    models_test::WriteFile("progs/bolt.mdl", kit::y1_model(kit::y1_triangle_model()));
    CL_InitTempEntities();
    // At 30 units a piece, 3000 units need 100 pieces, so either beam alone far exceeds the five
    // places left open below.
    float a[3] = {0, 0, 0}, b[3] = {3000, 0, 0};
    TestMsg m;
    Beam(m, TE_LIGHTNING1, 2, a, b);
    Beam(m, TE_LIGHTNING1, 3, a, b);
    Parse(m);
    // With the table empty, the emitter added next takes slot 0, the slot checked from here on.
    CL_ClearStaticFX();
    // Life type 5 ends after one update.
    CL_AddStaticFX(kPoint, kPoint, 3, 5, 10, 1, 0);
    ASSERT_EQ(static_fx[0].active, 1);
    visible_count = MAX_VISIBLE_ENTITIES - 5;
    Random_Seed(1);
    // The first frame that lays pieces runs out of room after five.
    for (int frame = 0; frame < 50 && temp_entity_count == 0; frame++) {
        visible_count = MAX_VISIBLE_ENTITIES - 5;
        // A frame that lays no pieces still uses up the emitter's single update, so it is switched
        // on again before each try.
        static_fx[0].active = 1;
        CL_UpdateTempEntities();
    }
    EXPECT_EQ(temp_entity_count, 5);
    EXPECT_EQ(visible_count, MAX_VISIBLE_ENTITIES);
    // The emitter ended in the very frame that ran out of room, so the update went on to the
    // emitters after the beams had to stop.
    EXPECT_EQ(static_fx[0].active, 0);
    EXPECT_EQ(CL_TakeTempEntity(), nullptr);
}

TEST_F(TentTest, ImpactDirectionPointsAwayFromTheSolidBesideIt) {
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/room.bsp", r.bsp);
    Model* world = Mod_FindAndLoad("maps/room.bsp", 1);
    ASSERT_NE(world, nullptr);
    // The probe looks for solids in the world model, which sits in slot 1; a count of 2 covers
    // slots 0 and 1.
    client_state.model_precache[1] = world;
    client_state.num_models = 2;
    // The room's walls stand at x and y = +-256, its floor at z = 0.
    struct Case {
        const char* name;
        float point[3];
        // An axis of -1 equals no index, so all three components are expected to be 0.
        int axis, sign;  // out[axis] = sign x s, the others 0
    } cases[] = {
        {"wall on the -x side", {-252, 0, 128}, 0, 1},
        {"wall on the +x side", {252, 0, 128}, 0, -1},
        {"wall on the -y side", {0, -252, 128}, 1, 1},
        {"floor below", {0, 0, 3}, 2, -1},
        {"open air", {0, 0, 128}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 8; seed++) {
            // The generator is seeded twice with the same number: first to work out the expected
            // value, then so that the call makes the same draws. The first draw is thrown away
            // because the function's result depends on its second one.
            Random_Seed(seed);
            Random_Int();
            // Maps a draw to a whole number from -20 to 20, cut toward zero. A draw of three
            // quarters of kRandomMax gives (1.5 - 1) * 20 = 10.
            int s = static_cast<int>((Random_Int() * 2.0 / kRandomMax - 1) * 20);
            Random_Seed(seed);
            // The 9s would show up in the comparison if the function left a component unwritten.
            float out[3] = {9, 9, 9};
            CL_ImpactDirection(c.point, out);
            for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], i == c.axis ? float(c.sign * s) : 0.0f);
        }
    }
    // Demo playback probes nothing.
    client_static.playing_demo = 1;
    float out[3] = {9, 9, 9};
    CL_ImpactDirection(cases[0].point, out);
    client_static.playing_demo = 0;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

// The effect program sees an event's first vector in parameter 0 and its second in parameter 2,
// parameter 1 keeps what it held; it takes over the types the engine has no handler for.
TEST_F(TentTest, EffectProgramHooksGetTheEventsVectorsAndTheUnknownTypes) {
    // The small program copies its parameters to globals and counts its calls, so the test can
    // read afterwards what each hook was given.
    yc::CompileResult r = yc::compile_with_defs(
        "vector got0, got1, got2; float trails, network;\n"
        "void Te_RailTrail(vector a, vector b, vector c) { got0 = a; got1 = b; got2 = c; trails = trails + 1; }\n"
        "void Te_NetworkMessage() { network = network + 1; }\n");
    ASSERT_TRUE(r.ok) << r.errors;
    memset(&cl_fx_progs, 0, sizeof cl_fx_progs);
    ASSERT_NE(PR_LoadProgsetFromMemory("fx.dat", r.bytes.data(), int(r.bytes.size()), &cl_fx_progs, PROGHEADER_CRC),
              0);
    // The destructor switches the program off again even when an ASSERT or FAIL leaves the test
    // early; otherwise later tests would run with these hooks.
    struct FxOn {
        FxOn() { cl_fx_loaded = 1, cl_fxprog.value = 1; }
        ~FxOn() {
            cl_fx_loaded = 0, cl_fxprog.value = 0;
            memset(&cl_fx_progs, 0, sizeof cl_fx_progs);
        }
    } on;
    // Puts 7, 8, 9 in parameter 1 beforehand. If the hook reads them back, the event did not write
    // there.
    for (int i = 0; i < 3; i++) cl_fx_progs.globals[PR_ParmWord(1) + i].f = float(7 + i);

    float a[3] = {1, 2, 3}, b[3] = {40, 50, 60}, c[3] = {-8, -16, -24};
    TestMsg m;
    MsgArg args[3] = {a, b, c};
    ASSERT_TRUE(SVC_TempEntity(&m, TE_RAILTRAIL, args, 3));
    // Type 30 carries no data here, so the stat record follows its type byte directly.
    MSG_PutByte(&m.buf, svc_temp_entity);
    MSG_PutByte(&m.buf, 30);
    ASSERT_TRUE(SVC_UpdateStat(&m, 12, 9));
    try {
        Parse(m);
    } catch (const HostAbort&) {
        FAIL() << models_test::Since(mark_);
    }
    EXPECT_EQ(client_state.player_stats[12], 9);
    // The name lookup and G_FLOAT take no progset and work on the current one, so the switch has
    // to come first.
    PR_SwitchProgset(&cl_fx_progs);
    auto global = [](const char* name) { return &G_FLOAT(ED_GlobalDefByName(name)->ofs); };
    EXPECT_EQ(*global("trails"), 1);
    EXPECT_EQ(*global("network"), 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(global("got0")[i], a[i]);
        EXPECT_EQ(global("got1")[i], float(7 + i));
        // The hook's third parameter receives b, the event's second vector. The third vector c is
        // read from the message but never reaches the hook.
        EXPECT_EQ(global("got2")[i], b[i]);
    }
}

TEST_F(TentTest, LightningWalkEndsOnEveryInput) {
    float a[3] = {0, 0, 0};
    float huge[3] = {1e30f, 0, 0};
    float nan[3] = {std::nanf(""), 0, 0};
    float inf[3] = {0, INFINITY, 0};
    // Each call returns: a length past the cap is walked only to the cap (a step of at most
    // 160 units would never shorten 1e30), and a point that is not a number walks nothing.
    CL_LightningParticles(a, huge);
    CL_LightningParticles(a, nan);
    // Here the infinity is in the start point, so the distance to walk is infinite as well.
    CL_LightningParticles(inf, a);
    // Equal points give a length of zero and so no direction to walk in.
    CL_LightningParticles(a, a);
}

}  // namespace
