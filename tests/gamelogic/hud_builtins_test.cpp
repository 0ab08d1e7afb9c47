// HUD-picture, temporary-entity and particle builtins through one compiled
// program: the messages they write (read back byte by byte), the centring
// offset of anchors, the client check of the "_to" forms, the room rule, and
// a full datagram that must not end the program.
#include <string>

#include "gamelogic_env.h"
#include "server/protocol.h"

namespace {

// Runs small script functions against a fixture server and checks the network messages they leave
// behind. A test calls Setup, points the script global `target` at an edict number where the
// builtins need an entity, then calls Run with a function name. The bytes land in sv.datagram for
// broadcasts or in a client's own message buffer for the "_to" forms. MsgReader then consumes them
// in order, so a read of the wrong width shifts the reads that follow. The last test presets
// cursize instead and looks at sizes alone.
const char* kProgram = R"(
void showpic(string tag, string pic, float x, float y, float anchor) = #104;
void hidepic(string tag) = #105;
void movepic(string tag, float x, float y, float anchor) = #106;
void changepic(string tag, string pic) = #107;
void showpic_to(string tag, string pic, float x, float y, float anchor, entity client) = #108;
void hidepic_to(string tag, entity client) = #109;
void static_effect(vector a, vector b, float unused, float kind, float v2, float life, float v4, float v5) = #113;
void temp_entity(float type, vector org, vector p2, float v3, float v4, float v5) = #116;
void te_gunshot(vector p) = #418;
void te_explosion2(vector p, float first, float count) = #427;
void te_lightning1(entity e, vector a, vector b) = #428;
void fx_spike_sparks(vector p) = #121;
void nothing430() = #430;

entity target;
void pictures() {
    showpic("t", "gfx/p", -50, 20, 4);
    hidepic("t");
    movepic("t", 10, 20, 5);
    changepic("t", "gfx/q");
}
void to_client() { showpic_to("t", "gfx/p", 1, 2, 0, target); hidepic_to("t", target); }
void effects() {
    te_explosion2('8 16 24', 100, 16);
    te_lightning1(target, '1 2 3', '4 5 6');
    static_effect('1 1 1', '2 2 2', 0, 3, 4, 5, 6, 7);
    temp_entity(30, '8 8 8', '0 0 0', 0, 0, 0);
    temp_entity(14, '8 8 8', '16 16 16', 300, 0, 0);
    fx_spike_sparks('0 0 0');
    nothing430();
}
void gunshot() { te_gunshot('0 0 0'); }
void picture() { showpic("t", "gfx/p", 0, 0, 0); }
)";

class HudBuiltinsTest : public GameLogicEnv {
protected:
    // Script entity values are byte offsets into the edict array, so edict n is stored as n *
    // pr_edict_size: 0 is the world, 1 the first client. Call it after Setup, since the name
    // lookup needs the loaded program.
    void SetTarget(int n) { G_INT(ED_GlobalDefByName("target")->ofs) = n * pr_edict_size; }
    // Consumes six bytes. Coordinates travel as 16-bit eighths, so exact comparison works for
    // whole numbers: 24 is sent as 192 and read back as 192 / 8.
    void Point(MsgReader& r, float x, float y, float z) {
        EXPECT_EQ(r.Coord(), x);
        EXPECT_EQ(r.Coord(), y);
        EXPECT_EQ(r.Coord(), z);
    }
};

TEST_F(HudBuiltinsTest, PictureMessagesToEveryone) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("pictures"));
    MsgReader r(sv.datagram.data, sv.datagram.cursize);
    EXPECT_EQ(r.Byte(), svc_updatelmp);
    // The anchor is the script's last argument but is sent ahead of the strings here; in
    // svc_movelmp it follows the tag instead.
    EXPECT_EQ(r.Byte(), 4);
    EXPECT_EQ(r.String(), "t");
    EXPECT_EQ(r.String(), "gfx/p");
    // A centred axis carries 8000 on top of the offset, which keeps the sum positive: -50 becomes
    // 7950 and 20 becomes 8020.
    EXPECT_EQ(r.Short(), 7950);  // centred on both axes
    EXPECT_EQ(r.Short(), 8020);
    EXPECT_EQ(r.Byte(), svc_hidelmp);
    EXPECT_EQ(r.String(), "t");
    EXPECT_EQ(r.Byte(), svc_movelmp);
    EXPECT_EQ(r.String(), "t");
    EXPECT_EQ(r.Byte(), 5);
    EXPECT_EQ(r.Short(), 8010);  // anchor 5 centres x only
    EXPECT_EQ(r.Short(), 20);
    EXPECT_EQ(r.Byte(), svc_changelmp);
    EXPECT_EQ(r.String(), "t");
    EXPECT_EQ(r.String(), "gfx/q");
    EXPECT_TRUE(r.End());
    // End() is also true after a read past the end, because `at` stops at `size`; `bad` tells the
    // two cases apart.
    EXPECT_FALSE(r.bad);
}

TEST_F(HudBuiltinsTest, PicturesToOneClient) {
    ASSERT_TRUE(Setup(kProgram));
    SetTarget(1);
    ASSERT_TRUE(Run("to_client"));
    EXPECT_EQ(sv.datagram.cursize, 0);
    // Edict 1 belongs to client slot 0, hence the index one lower than the target.
    MsgReader r(svs.clients[0].message.data, svs.clients[0].message.cursize);
    EXPECT_EQ(r.Byte(), svc_updatelmp);
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_EQ(r.String(), "t");
    EXPECT_EQ(r.String(), "gfx/p");
    // Anchor 0 adds no centring offset, so 1 and 2 arrive unchanged.
    EXPECT_EQ(r.Short(), 1);
    EXPECT_EQ(r.Short(), 2);
    EXPECT_EQ(r.Byte(), svc_hidelmp);
    EXPECT_EQ(r.String(), "t");
    EXPECT_TRUE(r.End());

    // Edict 0 is the world and not a client, so the destination check ends the program and Run
    // returns false with the error text in `out`.
    SetTarget(0);
    std::string out;
    EXPECT_FALSE(Run("to_client", &out));
    EXPECT_NE(out.find("WriteDest: not a client"), std::string::npos) << out;
}

TEST_F(HudBuiltinsTest, TemporaryEntityMessages) {
    ASSERT_TRUE(Setup(kProgram));
    SetTarget(1);
    std::string out;
    ASSERT_TRUE(Run("effects", &out));
    MsgReader r(sv.datagram.data, sv.datagram.cursize);
    EXPECT_EQ(r.Byte(), svc_temp_entity);
    EXPECT_EQ(r.Byte(), TE_EXPLOSION2);
    Point(r, 8, 16, 24);
    EXPECT_EQ(r.Byte(), 100);
    EXPECT_EQ(r.Byte(), 16);
    EXPECT_EQ(r.Byte(), svc_temp_entity);
    EXPECT_EQ(r.Byte(), TE_LIGHTNING1);
    EXPECT_EQ(r.Short(), 1);
    Point(r, 1, 2, 3);
    Point(r, 4, 5, 6);
    EXPECT_EQ(r.Byte(), svc_temp_entity);
    EXPECT_EQ(r.Byte(), TE_STATICFX);
    EXPECT_EQ(r.Byte(), 1);
    Point(r, 1, 1, 1);
    Point(r, 2, 2, 2);
    // These are the script's last five arguments in call order; the 0 passed as the third argument
    // is not sent.
    for (int v = 3; v <= 7; v++) EXPECT_EQ(r.Byte(), v);
    EXPECT_EQ(r.Byte(), svc_temp_entity);
    // For type 30 the message ends after the origin: the second point and the three floats of the
    // call are not written.
    EXPECT_EQ(r.Byte(), 30);
    Point(r, 8, 8, 8);
    EXPECT_EQ(r.Byte(), svc_temp_entity);
    EXPECT_EQ(r.Byte(), TE_SNOW);
    Point(r, 8, 8, 8);
    Point(r, 16, 16, 16);
    // Type 14 sends both points and then its first float as a short, since 300 would not fit in a
    // byte.
    EXPECT_EQ(r.Short(), 300);
    EXPECT_TRUE(r.End());  // the particle effect and #430 send nothing
    EXPECT_FALSE(r.bad);
    EXPECT_NE(out.find("Unimplemented Builtin handling"), std::string::npos);
}

TEST_F(HudBuiltinsTest, FullDatagramDropsInsteadOfEnding) {
    ASSERT_TRUE(Setup(kProgram));
    // Past the room mark: pictures are dropped by the room rule.
    sv.datagram.cursize = MAX_DATAGRAM - 10;
    ASSERT_TRUE(Run("picture"));
    EXPECT_EQ(sv.datagram.cursize, MAX_DATAGRAM - 10);
    // The dedicated effects skip the room rule, yet what does not fit is not written.
    sv.datagram.cursize = MAX_DATAGRAM - 3;
    // A gunshot takes 8 bytes: two type bytes and three 16-bit coordinates. With 3 bytes left the
    // size must not move, so no partial message is left behind.
    ASSERT_TRUE(Run("gunshot"));
    EXPECT_EQ(sv.datagram.cursize, MAX_DATAGRAM - 3);
    sv.datagram.cursize = MAX_DATAGRAM - 20;
    ASSERT_TRUE(Run("gunshot"));
    // With 20 bytes left the 8-byte message fits, leaving 12.
    EXPECT_EQ(sv.datagram.cursize, MAX_DATAGRAM - 12);
}

}  // namespace
