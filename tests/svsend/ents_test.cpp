// Entity updates: which entities a client is sent and the exact fields of each
// fast update, the single-player shortcut into the client's records, and the
// per-frame edict pass.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/random.h"
#include "server/protocol.h"
#include "server/sv_send.h"
#include "svsend_env.h"

namespace {

using namespace models_test;

// The value of one flagged field of a decoded fast update (fields in wire order).
double FieldOf(const MsgItem& u, int bit) {
    // values[0] holds the entity number and the set fields follow in this order, so a field's
    // index is one plus the number of set flags listed before it. With U_FRAME and U_ORIGIN2 set,
    // the frame is values[1] and the second origin values[2]. The table must keep the wire order,
    // or the wrong value is returned without a failure.
    static const int order[] = {U_MODEL,   U_FRAME,  U_COLORMAP, U_SKIN,    U_EFFECTS,  U_ORIGIN1,
                                U_ANGLE1,  U_ORIGIN2, U_ANGLE2,  U_ORIGIN3, U_ANGLE3,   U_ALPHA,
                                U_SCALE,   U_GLOWSIZE, U_GLOWRED, U_GLOWGREEN, U_GLOWBLUE, U_FRAME2};
    int at = 1;  // after the entity number
    for (int b : order) {
        if (!(u.bits & b)) continue;
        if (b == bit) return u.values[at];
        at++;
    }
    // The failure is recorded but not fatal: the caller goes on with -12345, which its own
    // comparison then also reports.
    ADD_FAILURE() << "bit " << bit << " not set";
    return -12345;
}

class EntityUpdates : public SendEnv {
protected:
    // Builds the message for one client's edict and returns it decoded. The storage is static and
    // msg_ keeps pointing into it, so a test may still read the raw bytes afterwards, until the
    // next call starts the same buffer again.
    std::vector<MsgItem> UpdatesFor(int client_edict) {
        static uint8_t storage[MAX_DATAGRAM];
        SZ_Init(&msg_, storage, MAX_DATAGRAM);
        SV_WriteEntityUpdates(EDICT_NUM(client_edict), &msg_);
        return Decode(msg_);
    }
    sizebuf msg_{};
};

TEST_F(EntityUpdates, OriginBitsNeedMoreThanATenthOfAUnit) {
    MakeLevel();
    edict* e = Thing(100, 50, 40);
    // The x difference is 0.05, under a tenth, so no bit is set; the y difference is 0.2, so y is
    // sent; z is equal. What travels is the current position, 50, and not the difference from the
    // baseline.
    Vec_Set(e->baseline.origin, 100 - 0.05f, 50 + 0.2f, 40);
    auto items = UpdatesFor(1);
    const MsgItem* u = UpdateOf(items, NUM_FOR_EDICT(e));
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(u->bits & U_ORIGIN1);
    EXPECT_TRUE(u->bits & U_ORIGIN2);
    EXPECT_FALSE(u->bits & U_ORIGIN3);
    EXPECT_NEAR(FieldOf(*u, U_ORIGIN2), 50, 0.2);
    // Without scale and glow fields the defaults still travel: scale 1 and glow size 0.
    EXPECT_EQ(FieldOf(*u, U_SCALE), 1);
    EXPECT_EQ(FieldOf(*u, U_GLOWSIZE), 0);
    EXPECT_FALSE(u->bits & U_ALPHA);
}

TEST_F(EntityUpdates, AlphaRenderamtScaleAndGlowTable) {
    MakeLevel(".float alpha; .float renderamt; .float scale; .float glow_size;");
    // One row per edict: the four field values, then what is expected of its update. When `sent`
    // is false the remaining columns are not looked at, because the check loop moves on first.
    struct Case {
        float alpha, renderamt, scale, glow;
        bool sent;
        float want_alpha;  // < -1: no alpha bit
        float want_scale;  // 0: no scale bit
        bool glow_bits;
    } cases[] = {
        {0.5f, 0, 1, 0, true, 0.5f, 1, true},
        {-1, 0, 1, 0, false, 0, 0, false},
        {0, 0, 1, 0, true, 0, 1, true},               // present and 0 is sent as 0
        {0.9f, 128, 1, 0, true, 128.0f / 255, 1, true},  // renderamt wins over a non-negative alpha
        {1, 0, 10, 0, true, -2, 4, true},             // scale lowered to 4
        {1, 0, 0, 0, true, -2, 0, true},              // scale 0 is not sent
        {1, 0, 1, -2, true, -2, 1, false},            // a negative glow other than -1: no glow
        {1, 0, 1, -1, true, -2, 1, true},
        {1, 0, 1, 5000, true, -2, 1, true},
    };
    std::vector<edict*> things;
    for (const Case& c : cases) {
        edict* e = Thing(0, 100, 40);
        E_FLOAT(e, pr_optional.alpha) = c.alpha;
        E_FLOAT(e, pr_optional.renderamt) = c.renderamt;
        E_FLOAT(e, pr_optional.scale) = c.scale;
        E_FLOAT(e, pr_optional.glow_size) = c.glow;
        things.push_back(e);
    }
    // All rows share one message, so each edict is looked up by its number and the check doesn't
    // depend on the order of the updates.
    auto items = UpdatesFor(1);
    for (size_t i = 0; i < things.size(); i++) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const MsgItem* u = UpdateOf(items, NUM_FOR_EDICT(things[i]));
        // A fatal check, so a row that should have been sent but is missing ends the test here
        // instead of passing for a row that expects no update.
        ASSERT_EQ(u != nullptr, c.sent);
        if (!u) continue;
        if (c.want_alpha < -1) {
            EXPECT_FALSE(u->bits & U_ALPHA);
        } else {
            EXPECT_NEAR(FieldOf(*u, U_ALPHA), c.want_alpha, 1e-6);
        }
        if (c.want_scale == 0) {
            EXPECT_FALSE(u->bits & U_SCALE);
        } else {
            EXPECT_EQ(FieldOf(*u, U_SCALE), c.want_scale);
        }
        int glow = U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN | U_GLOWBLUE;
        // The four glow fields are expected as a group. A glow size of 0 or -1 still carries them;
        // the row with -2 must not have the full set.
        EXPECT_EQ((u->bits & glow) == glow, c.glow_bits);
        if (c.glow == 5000) {
            EXPECT_EQ(FieldOf(*u, U_GLOWSIZE), 1024);
        }
    }
}

TEST_F(EntityUpdates, NativeEffectGivesAlphaAndGlowWithoutAlphaField) {
    MakeLevel();
    edict* e = Thing(0, 100, 40);
    // The program declares no alpha or glow field here, so the alpha of 0.3, the glow size of -1
    // and the red value of 57 can come only from this member.
    e->native_effect = 57;
    auto items = UpdatesFor(1);
    const MsgItem* u = UpdateOf(items, NUM_FOR_EDICT(e));
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(FieldOf(*u, U_ALPHA), 0.3, 1e-6);
    EXPECT_EQ(FieldOf(*u, U_GLOWSIZE), -1);
    EXPECT_EQ(FieldOf(*u, U_GLOWRED), 57);
}

TEST_F(EntityUpdates, LongEntityNumberAndHighFrameByte) {
    // Small updates (no scale, no glow) so that three hundred fit in one datagram.
    MakeLevel(".float scale; .float glow_size;");
    edict* e = nullptr;
    // Edicts are allocated until the number no longer fits in one byte; 300 needs the two-byte
    // form. Each one also gets the negative glow, since with glow fields on all of them the update
    // for 300 might not fit.
    while (!e || NUM_FOR_EDICT(e) < 300) {
        e = Thing(0, 0, 100);
        E_FLOAT(e, pr_optional.glow_size) = -2;
    }
    ASSERT_EQ(NUM_FOR_EDICT(e), 300);
    // 300 is 1 * 256 + 44, so U_FRAME carries the low byte 44 and U_FRAME2 the high byte 1.
    E_FLOAT(e, FLD_anim_frame) = 300;
    UpdatesFor(1);
    auto items = Decode(msg_);
    const MsgItem* u = UpdateOf(items, 300);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->bits & U_LONGENTITY);
    EXPECT_TRUE(u->bits & U_MOREBITS);
    EXPECT_TRUE(u->bits & U_FRAME);
    EXPECT_TRUE(u->bits & U_FRAME2);
    EXPECT_EQ(FieldOf(*u, U_FRAME), 44);
    EXPECT_EQ(FieldOf(*u, U_FRAME2), 1);
    // Byte form: signal byte, second and third bit bytes, then the number as a short.
    const uint8_t* p = msg_.data;
    int at = 0, found = -1;
    // Walks the raw updates without the decoder, so the byte layout is checked independently of
    // it. The count of 400 bounds the walk should a length come out wrong.
    for (int guard = 0; guard < 400 && at < msg_.cursize; guard++) {
        int bits = p[at];
        int len = 1;
        // The extra flag bytes sit between the first byte and the number, so `len` grows with each
        // one present and then gives the number's offset. U_EXTEND1 lies in the second byte, which
        // is why that byte has to be merged in before it is tested.
        if (bits & U_MOREBITS) bits |= p[at + len++] << 8;
        if (bits & U_EXTEND1) bits |= p[at + len++] << 16;
        int num = (bits & U_LONGENTITY) ? p[at + len] | (p[at + len + 1] << 8) : p[at + len];
        if (num == 300) {
            found = at;
            break;
        }
        // Every other update here has the same field set apart from the number's size.
        int size = len + ((bits & U_LONGENTITY) ? 2 : 1);
        // Sizes on the wire: one byte for the fields in this list, two for each origin coordinate,
        // four for alpha, scale and the glow values. A field missing from these lists would put
        // the walk out of step from the next update on.
        for (int b : {U_MODEL, U_FRAME, U_COLORMAP, U_SKIN, U_EFFECTS, U_ANGLE1, U_ANGLE2, U_ANGLE3, U_FRAME2})
            if (bits & b) size++;
        for (int b : {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3})
            if (bits & b) size += 2;
        for (int b : {U_ALPHA, U_SCALE, U_GLOWSIZE, U_GLOWRED, U_GLOWGREEN, U_GLOWBLUE})
            if (bits & b) size += 4;
        at += size;
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(p[found] & 0x81, 0x81);
    EXPECT_EQ(p[found + 1] & 0xC0, 0xC0);  // 0x4000 long entity, 0x8000 third byte
}

TEST_F(EntityUpdates, PerClientVisibilityFields) {
    MakeLevel(".entity nodrawtoclient; .entity drawonlytoclient;", 3);
    edict* only2 = Thing(0, 100, 40);
    edict* not2 = Thing(0, -100, 40);
    // Entity fields hold program references and not edict numbers, hence EDICT_TO_PROG. Client 2
    // should see the first thing and not the second; clients 1 and 3 the other way round.
    E_INT(only2, pr_optional.drawonlytoclient) = EDICT_TO_PROG(EDICT_NUM(2));
    E_INT(not2, pr_optional.nodrawtoclient) = EDICT_TO_PROG(EDICT_NUM(2));
    for (int c = 1; c <= 3; c++) {
        SCOPED_TRACE(c);
        auto items = UpdatesFor(c);
        EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(only2)) != nullptr, c == 2);
        EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(not2)) != nullptr, c != 2);
        // The client always gets its own edict; other players have no model here.
        EXPECT_NE(UpdateOf(items, c), nullptr);
    }
}

TEST_F(EntityUpdates, ModellessAndUnseenEdictsAreNotSent) {
    MakeLevel();
    edict* none = Thing(0, 100, 40, "");
    edict* hidden = Thing(0, -100, 40);
    // Cleared after Thing has linked the edict, so that a later link doesn't stand in the way. The
    // edict keeps its model, which leaves visibility as the reason it is held back.
    hidden->leaf_count = 0;  // touches no leaf the client can see
    auto items = UpdatesFor(1);
    EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(none)), nullptr);
    EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(hidden)), nullptr);
}

TEST_F(EntityUpdates, NearlyFullMessageShedsSpikesGibsAndThenUnnamed) {
    // A scale of 0 and a negative glow make the smallest update: bits and number, 2 bytes.
    MakeLevel(".float scale; .float glow_size;");
    // Copying the position to the baseline and giving it model index 2, the slot Thing sets,
    // leaves no origin or model difference to send. That keeps each update at its smallest, so a
    // few bytes of room decide which edicts fit.
    auto make = [&](const char* classname, const char* model) {
        edict* e = Thing(0, 100, 40, model);
        E_INT(e, FLD_classname) = PR_SetEngineString(classname);
        E_FLOAT(e, pr_optional.glow_size) = -2;
        Vec_Copy(E_VECTOR(e, FLD_position), e->baseline.origin);
        e->baseline.modelindex = 2;
        return e;
    };
    edict* spike = make("spike", "progs/thing.mdl");
    // Differs from the edict above only by the last letter of its classname, and must be kept in
    // both rounds: the classname has to match "spike" whole, not as a prefix.
    edict* spikes = make("spikes", "progs/thing.mdl");
    edict* gib = make("debris", "progs/gib1.mdl");
    edict* unnamed = make("", "progs/thing.mdl");
    E_FLOAT(EDICT_NUM(1), pr_optional.glow_size) = -2;
    E_FLOAT(EDICT_NUM(2), FLD_model_slot) = 0;

    static uint8_t storage[MAX_DATAGRAM];
    // With 15 bytes left, the spike and the gib are shed and the unnamed edict still goes out;
    // with 7 the unnamed one is shed as well.
    for (int room : {15, 7}) {
        SCOPED_TRACE(room);
        SZ_Init(&msg_, storage, MAX_DATAGRAM);
        msg_.cursize = MAX_DATAGRAM - room;
        // The space taken up in advance is filled with no-operation messages, so Decode can read
        // through it and reach the updates behind it. Left as zeros it would stop at the first
        // byte, since opcode 0 is no message.
        memset(storage, svc_nop, size_t(msg_.cursize));
        int m = Mark();
        SV_WriteEntityUpdates(EDICT_NUM(1), &msg_);
        EXPECT_LE(msg_.cursize, MAX_DATAGRAM);
        EXPECT_EQ(msg_.maxsize, MAX_DATAGRAM);
        auto items = Decode(msg_);
        EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(spike)), nullptr);
        EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(gib)), nullptr);
        EXPECT_NE(UpdateOf(items, NUM_FOR_EDICT(spikes)), nullptr);
        EXPECT_EQ(UpdateOf(items, NUM_FOR_EDICT(unnamed)) != nullptr, room == 15);
        // The shorter text is also the start of the heavier warning, so this holds in both rounds
        // and the next check tells them apart.
        EXPECT_TRUE(Printed(m, "packet overflow"));
        EXPECT_EQ(Printed(m, "packet overflow..heavy level"), room == 7);
    }
}

TEST_F(EntityUpdates, FullDatagramNeverPassesTheUnreliableLimit) {
    MakeLevel();
    // A grid of 20 columns and 30 rows: x runs from -100 to 90 and y from -80 to 65, so the last
    // thing, i = 599, stands at (90, 65, 40).
    for (int i = 0; i < 600; i++) Thing(float(i % 20) * 10 - 100, float(i / 20) * 5 - 80, 40);
    auto items = UpdatesFor(1);
    EXPECT_LE(msg_.cursize, MAX_DATAGRAM);
    // The buffer's limit must read the same after the call as before it, whatever the writer did
    // to keep room.
    EXPECT_EQ(msg_.maxsize, MAX_DATAGRAM);
    EXPECT_GT(items.size(), 100u);
}

TEST_F(EntityUpdates, SinglePlayerWritesClientRecordsAndSendsReducedUpdate) {
    MakeLevel("", 1);
    ASSERT_FALSE(SV_IsNetworkGame());
    edict* e = Thing(30, 40, 50);
    Vec_Set(E_VECTOR(e, FLD_angles), 0, 90, 0);
    E_FLOAT(e, FLD_anim_frame) = 3;
    E_FLOAT(e, FLD_skin_number) = 1;
    auto items = UpdatesFor(1);
    int n = NUM_FOR_EDICT(e);
    const MsgItem* u = UpdateOf(items, n);
    ASSERT_NE(u, nullptr);
    // These values reach the client through its record in net_entities, so their bits must be
    // clear even though position, yaw, frame and model all differ from the zeroed baseline. The
    // skin has no such shortcut and still travels.
    int absent = U_ORIGIN1 | U_ORIGIN2 | U_ORIGIN3 | U_ANGLE1 | U_ANGLE2 | U_ANGLE3 | U_MODEL | U_FRAME | U_COLORMAP;
    EXPECT_EQ(u->bits & absent, 0);
    EXPECT_EQ(FieldOf(*u, U_SKIN), 1);
    const ClientEntity& ce = net_entities[n];
    EXPECT_EQ(ce.origin[0], 30);
    EXPECT_EQ(ce.base_state.origin[2], 50);
    EXPECT_EQ(ce.base_state.angles[1], 90);
    EXPECT_EQ(ce.base_state.frame, 3);
    EXPECT_EQ(ce.base_state.model_index, 2);
}

TEST_F(EntityUpdates, NetworkGameTest) {
    MakeLevel("", 1);
    EXPECT_FALSE(SV_IsNetworkGame());
    // Each condition is tried alone and put back before the next, so every true result has a
    // single cause: a second slot, recording, playback, or a dedicated server. The last line
    // restores the state because these globals outlive the test.
    svs.maxclients = 2;
    EXPECT_TRUE(SV_IsNetworkGame());
    svs.maxclients = 1;
    client_static.demorecording = 1;
    EXPECT_TRUE(SV_IsNetworkGame());
    client_static.demorecording = 0;
    client_static.demoplayback = 1;
    EXPECT_TRUE(SV_IsNetworkGame());
    client_static.demoplayback = 0;
    client_static.state = ca_dedicated;
    EXPECT_TRUE(SV_IsNetworkGame());
    client_static.state = ca_disconnected;
}

class EdictPass : public SendEnv {};

TEST_F(EdictPass, FadingLowersThenFrees) {
    MakeLevel(".float alpha;");
    edict* e = Thing(0, 0, 40);
    edict* fresh = Thing(0, 10, 40);
    E_FLOAT(e, FLD_fade_kind) = 23;
    E_FLOAT(e, pr_optional.alpha) = 0.05f;
    E_FLOAT(fresh, FLD_fade_kind) = 23;
    // The pass lowers alpha by 0.01, so 0.05 is down to about 0.02 after three passes with the
    // edict still alive; the fourth pass frees it.
    for (int pass = 1; pass <= 3; pass++) {
        SV_UpdateEntityEffects();
        EXPECT_FALSE(e->free) << pass;
    }
    SV_UpdateEntityEffects();
    EXPECT_TRUE(e->free);
    // Alpha 0 starts the fade at fully opaque.
    EXPECT_FALSE(fresh->free);
    // Four passes have run, but the first only turns the 0 into 1; the other three each take off
    // 0.01, which leaves 0.97.
    EXPECT_NEAR(E_FLOAT(fresh, pr_optional.alpha), 1.0f - 3 * 0.01f, 1e-5);
}

TEST_F(EdictPass, OneFrameEffectAutoFramesAndFlies) {
    MakeLevel(".float autoanimagic; .float autoanimagic_lowframe;");
    edict* e = Thing(0, 0, 40);
    E_FLOAT(e, FLD_effect_bits) = 2 | 4;
    E_FLOAT(e, pr_optional.autoanimagic) = 5;
    E_FLOAT(e, pr_optional.autoanimagic_lowframe) = 3;
    E_FLOAT(e, FLD_anim_frame) = 4;
    edict* corpse = Thing(0, 20, 40);
    E_FLOAT(corpse, FLD_hit_points) = -10;

    r_efflies.value = 1;
    // A fixed seed makes the random draws for the flies the same on each run, so the pass counts
    // below give a repeatable result.
    Random_Seed(7);
    std::vector<float> frames;
    for (int i = 0; i < 3; i++) {
        SV_UpdateEntityEffects();
        frames.push_back(E_FLOAT(e, FLD_anim_frame));
    }
    // Bit 2 lasts one frame and is gone after the passes, while bit 4 stays.
    EXPECT_EQ(E_FLOAT(e, FLD_effect_bits), 4);
    // Frames count down and wrap from the low frame to the high one: starting at 4 with the range
    // 3 to 5, the passes give 3, then 5, then 4.
    EXPECT_EQ(frames, (std::vector<float>{3, 5, 4}));
    for (int i = 0; i < 2000; i++) SV_UpdateEntityEffects();
    EXPECT_EQ(E_FLOAT(corpse, FLD_effect_bits), 0);  // flies only with r_efflies 2

    r_efflies.value = 2;
    // The flies come at random, so the loop runs until the bit appears and gives up after 2000
    // passes.
    for (int i = 0; i < 2000 && E_FLOAT(corpse, FLD_effect_bits) == 0; i++) SV_UpdateEntityEffects();
    EXPECT_EQ(E_FLOAT(corpse, FLD_effect_bits), 1);
    r_efflies.value = 0;
}

}  // namespace
