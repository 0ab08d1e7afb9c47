// The message catalogue: what each writer puts on the wire, parsed back with the
// catalogue's reader, the byte counts of the edge cases, the room checks that
// keep fixed buffers from overflowing, and the reader's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sizebuf.h"
#include "server/protocol.h"
#include "server/sv_msg.h"

namespace {

struct Buffer {
    uint8_t data[kNetMessageSize];
    sizebuf buf;
    explicit Buffer(int size = kNetMessageSize) { SZ_Init(&buf, data, size); }
    std::vector<uint8_t> bytes() const { return {data, data + buf.cursize}; }
};

// Puts the bytes into the received-message buffer for the readers.
void Receive(const std::vector<uint8_t>& bytes) {
    ASSERT_LE(bytes.size(), size_t(kNetMessageSize));
    if (!bytes.empty()) memcpy(NetMessage.data, bytes.data(), bytes.size());
    NetMessage.cursize = int(bytes.size());
    MSG_RewindRead();
}

MsgItem& OneItem(const std::vector<uint8_t>& bytes, int expect = kMsgReadItem) {
    static MsgItem item;
    Receive(bytes);
    EXPECT_EQ(SVC_ReadItem(&item), expect);
    if (expect == kMsgReadItem) {
        EXPECT_EQ(MSG_ReadPos, int(bytes.size())) << "item " << item.opcode << " not read whole";
    }
    return item;
}

std::vector<double> Values(const MsgItem& item) { return {item.values, item.values + item.value_count}; }
std::vector<std::string> Strings(const MsgItem& item) {
    std::vector<std::string> out;
    for (int i = 0; i < item.string_count; i++) out.push_back(MSG_ItemString(item, i));
    return out;
}

const float kOrg[3] = {1.5f, -2.0f, 100.125f};
const float kAng[3] = {45.0f, 90.0f, 180.0f};

TEST(MessageCatalogue, SimpleLayoutsRoundTrip) {
    struct Case {
        const char* what;
        bool (*write)(sizebuf*);
        int opcode;
        int size;
        std::vector<double> values;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {"nop", [](sizebuf* b) { return SVC_Nop(b); }, svc_nop, 1, {}, {}},
        {"disconnect", [](sizebuf* b) { return SVC_Disconnect(b); }, svc_disconnect, 1, {}, {}},
        {"updatestat", [](sizebuf* b) { return SVC_UpdateStat(b, 12, -70000); }, svc_updatestat, 6, {12, -70000}, {}},
        {"version", [](sizebuf* b) { return SVC_Version(b, 16); }, svc_version, 5, {16}, {}},
        {"setview", [](sizebuf* b) { return SVC_SetView(b, 2047); }, svc_setview, 3, {2047}, {}},
        {"time", [](sizebuf* b) { return SVC_Time(b, 1.25f); }, svc_time, 5, {1.25}, {}},
        {"print", [](sizebuf* b) { return SVC_Print(b, "hi %s"); }, svc_print, 7, {}, {"hi %s"}},
        {"stufftext", [](sizebuf* b) { return SVC_StuffText(b, "reconnect\n"); }, svc_stufftext, 12, {},
         {"reconnect\n"}},
        {"setangle", [](sizebuf* b) { return SVC_SetAngle(b, kAng); }, svc_setangle, 4, {45, 90, -180}, {}},
        {"lightstyle", [](sizebuf* b) { return SVC_LightStyle(b, 254, "az"); }, svc_lightstyle, 5, {254}, {"az"}},
        {"updatename", [](sizebuf* b) { return SVC_UpdateName(b, 3, "bob"); }, svc_updatename, 6, {3}, {"bob"}},
        {"updatefrags", [](sizebuf* b) { return SVC_UpdateFrags(b, 1, -3); }, svc_updatefrags, 4, {1, -3}, {}},
        {"stopsound", [](sizebuf* b) { return SVC_StopSound(b, 5, 3); }, svc_stopsound, 3, {43}, {}},
        {"updatecolors", [](sizebuf* b) { return SVC_UpdateColors(b, 0, 0x4d); }, svc_updatecolors, 3, {0, 0x4d}, {}},
        {"particle",
         [](sizebuf* b) {
             const float dir[3] = {1, -100, 0.5f};
             return SVC_Particle(b, kOrg, dir, 20, 73);
         },
         svc_particle, 12, {1.5, -2, 100.125, 16, -128, 8, 20, 73}, {}},
        {"damage", [](sizebuf* b) { return SVC_Damage(b, 4, 9, kOrg); }, svc_damage, 9, {4, 9, 1.5, -2, 100.125}, {}},
        {"setpause", [](sizebuf* b) { return SVC_SetPause(b, 7); }, svc_setpause, 2, {1}, {}},
        {"signonnum", [](sizebuf* b) { return SVC_SignonNum(b, 2); }, svc_signonnum, 2, {2}, {}},
        {"centerprint", [](sizebuf* b) { return SVC_CenterPrint(b, "x"); }, svc_centerprint, 3, {}, {"x"}},
        {"killedmonster", [](sizebuf* b) { return SVC_KilledMonster(b); }, svc_killedmonster, 1, {}, {}},
        {"foundsecret", [](sizebuf* b) { return SVC_FoundSecret(b); }, svc_foundsecret, 1, {}, {}},
        {"staticsound", [](sizebuf* b) { return SVC_SpawnStaticSound(b, kOrg, 7, 200, 64); },
         svc_spawnstaticsound, 10, {1.5, -2, 100.125, 7, 200, 64}, {}},
        {"intermission", [](sizebuf* b) { return SVC_Intermission(b); }, svc_intermission, 1, {}, {}},
        {"finale", [](sizebuf* b) { return SVC_Finale(b, "end"); }, svc_finale, 5, {}, {"end"}},
        {"cdtrack", [](sizebuf* b) { return SVC_CdTrack(b, 4, 5); }, svc_cdtrack, 3, {4, 5}, {}},
        {"sellscreen", [](sizebuf* b) { return SVC_SellScreen(b); }, svc_sellscreen, 1, {}, {}},
        {"cutscene", [](sizebuf* b) { return SVC_Cutscene(b, ""); }, svc_cutscene, 2, {}, {""}},
        {"showlmp", [](sizebuf* b) { return SVC_ShowLmp(b, "t", "p", 10, -20); }, svc_showlmp, 9, {10, -20},
         {"t", "p"}},
        {"hidelmp", [](sizebuf* b) { return SVC_HideLmp(b, "t"); }, svc_hidelmp, 3, {}, {"t"}},
        {"skybox", [](sizebuf* b) { return SVC_Skybox(b, "sky"); }, svc_skybox, 5, {}, {"sky"}},
        {"changefov", [](sizebuf* b) { return SVC_ChangeFov(b, 110); }, svc_changefov, 2, {110}, {}},
        {"rexec", [](sizebuf* b) { return SVC_Rexec(b, "echo"); }, svc_rexec, 6, {}, {"echo"}},
        {"updatelmp", [](sizebuf* b) { return SVC_UpdateLmp(b, 4, "t", "p", 8000, 8001); }, svc_updatelmp, 10,
         {4, 8000, 8001}, {"t", "p"}},
        {"showlmpex", [](sizebuf* b) { return SVC_ShowLmpEx(b, 2, "t", "p", 1, 2, 3, 4, 5, 6); }, svc_showlmpex, 17,
         {2, 1, 2, 3, 4, 5, 6}, {"t", "p"}},
        {"movelmp", [](sizebuf* b) { return SVC_MoveLmp(b, "t", 8, 5, 6); }, svc_movelmp, 8, {8, 5, 6}, {"t"}},
        {"changelmp", [](sizebuf* b) { return SVC_ChangeLmp(b, "t", "q"); }, svc_changelmp, 5, {}, {"t", "q"}},
        {"soundcompact", [](sizebuf* b) { return SVC_SoundCompact(b, 9, kOrg); }, svc_soundcompact, 8,
         {9, 1.5, -2, 100.125}, {}},
        {"lightstyle classic", [](sizebuf* b) { return SVC_LightStyleClassic(b, 11); }, svc_lightstyle_classic, 2,
         {11}, {}},
    };
    for (const Case& c : cases) {
        Buffer b;
        ASSERT_TRUE(c.write(&b.buf)) << c.what;
        EXPECT_EQ(b.buf.cursize, c.size) << c.what;
        MsgItem& item = OneItem(b.bytes());
        EXPECT_EQ(item.opcode, c.opcode) << c.what;
        EXPECT_EQ(Values(item), c.values) << c.what;
        EXPECT_EQ(Strings(item), c.strings) << c.what;
    }
}

TEST(MessageCatalogue, BaselineBlocksAndStaticAlpha) {
    MsgBaseline base = {200, 7, 3, 2, {8, -16, 24.5f}, {0, 90, 270}};
    Buffer b;
    ASSERT_TRUE(SVC_SpawnBaseline(&b.buf, 513, base));
    ASSERT_TRUE(SVC_SpawnStatic(&b.buf, base));
    ASSERT_TRUE(SVC_SpawnStaticAlpha(&b.buf, base, int(0.5f * 255)));
    EXPECT_EQ(b.buf.cursize, 16 + 14 + 15);
    // Origin coords interleave with the angle bytes.
    const std::vector<double> block = {200, 7, 3, 2, 8, 0, -16, 90, 24.5, -90};
    Receive(b.bytes());
    MsgItem item;
    ASSERT_EQ(SVC_ReadItem(&item), kMsgReadItem);
    EXPECT_EQ(item.opcode, svc_spawnbaseline);
    std::vector<double> expect = {513};
    expect.insert(expect.end(), block.begin(), block.end());
    EXPECT_EQ(Values(item), expect);
    ASSERT_EQ(SVC_ReadItem(&item), kMsgReadItem);
    EXPECT_EQ(item.opcode, svc_spawnstatic);
    EXPECT_EQ(Values(item), block);
    ASSERT_EQ(SVC_ReadItem(&item), kMsgReadItem);
    EXPECT_EQ(item.opcode, svc_spawnstaticalpha);
    ASSERT_EQ(item.value_count, 11);
    EXPECT_EQ(item.values[10], 127);
    EXPECT_EQ(SVC_ReadItem(&item), kMsgReadEnd);
}

TEST(MessageCatalogue, SoundFlagsAndBytes) {
    Buffer b;
    ASSERT_TRUE(SVC_Sound(&b.buf, 128, 0.5f, 5, 2, 9, kOrg));
    std::vector<uint8_t> bytes = b.bytes();
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[0], svc_sound);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[2], 128);
    EXPECT_EQ(bytes[3], 32);
    MsgItem& item = OneItem(bytes);
    EXPECT_EQ(item.bits, 3);
    EXPECT_EQ(Values(item), (std::vector<double>{128, 32, 5, 2, 9, 1.5, -2, 100.125}));

    Buffer plain;
    ASSERT_TRUE(SVC_Sound(&plain.buf, 255, 1.0f, 2047, 7, 1, kOrg));
    EXPECT_EQ(plain.buf.cursize, 11);
    MsgItem& p = OneItem(plain.bytes());
    EXPECT_EQ(p.bits, 0);
    EXPECT_EQ(Values(p), (std::vector<double>{2047, 7, 1, 1.5, -2, 100.125}));

    Buffer att;
    ASSERT_TRUE(SVC_Sound(&att.buf, 255, 2.0f, 1, 0, 1, kOrg));
    EXPECT_EQ(att.data[1], 2);
    EXPECT_EQ(att.data[2], 128);
}

TEST(MessageCatalogue, ServerInformationLists) {
    const char* models[] = {"", "maps/hl/e1.bsp", "*1", "progs/player.mdl", nullptr, "never"};
    const char* sounds[] = {"", "a.wav", nullptr};
    Buffer b;
    ASSERT_TRUE(SVC_ServerInfo(&b.buf, 15, 8, 1, "100% %s title", models, 6, sounds, 3));
    MsgItem& item = OneItem(b.bytes());
    EXPECT_EQ(item.opcode, svc_serverinfo);
    EXPECT_EQ(Values(item), (std::vector<double>{15, 8, 1, 3, 1}));
    EXPECT_EQ(Strings(item),
              (std::vector<std::string>{"100% %s title", "maps/hl/e1.bsp", "*1", "progs/player.mdl", "a.wav"}));
}

TEST(MessageCatalogue, ClientDataFieldsByBits) {
    MsgClientData d = {};
    d.bits = SU_VIEWHEIGHT | SU_PUNCH2 | SU_VELOCITY2 | SU_VELOCITY3 | SU_ARMOR | SU_ONGROUND;
    d.viewheight = -5;
    d.punch[1] = 3;
    d.velocity[1] = -20;
    d.velocity[2] = 7;
    d.items = 0x10000001;
    d.armor = 200;
    d.weaponmodel = 4;
    d.health = -15;
    d.currentammo = 25;
    d.ammo[0] = 1;
    d.ammo[3] = 4;
    d.activeweapon = 8;
    Buffer b;
    ASSERT_TRUE(SVC_ClientData(&b.buf, d));
    EXPECT_EQ(b.buf.cursize, 3 + 4 + 4 + 1 + 1 + 2 + 1 + 4 + 1);
    MsgItem& item = OneItem(b.bytes());
    EXPECT_EQ(item.bits, d.bits | SU_ITEMS | SU_WEAPON);
    EXPECT_EQ(Values(item),
              (std::vector<double>{-5, 3, -20, 7, double(0x10000001), 200, 4, -15, 25, 1, 0, 0, 4, 8}));

    // Nothing optional: only the fields that are always there.
    Buffer none;
    ASSERT_TRUE(SVC_ClientData(&none.buf, MsgClientData{}));
    EXPECT_EQ(none.buf.cursize, 1 + 2 + 4 + 1 + 2 + 1 + 4 + 1);
    EXPECT_EQ(none.data[1] | (none.data[2] << 8), SU_ITEMS | SU_WEAPON);
}

TEST(MessageCatalogue, FastUpdateEdgeCases) {
    // Yaw only: bits byte, edict byte, angle byte.
    MsgEntityUpdate yaw = {};
    yaw.bits = U_ANGLE2;
    yaw.entity = 12;
    yaw.angles[1] = 90;
    Buffer b;
    ASSERT_TRUE(SVC_EntityUpdate(&b.buf, yaw));
    ASSERT_EQ(b.bytes(), (std::vector<uint8_t>{0x90, 12, 64}));
    MsgItem& y = OneItem(b.bytes());
    EXPECT_EQ(y.opcode, kMsgFastUpdate);
    EXPECT_EQ(Values(y), (std::vector<double>{12, 90}));

    // Scale needs the third bits byte, which needs the second.
    MsgEntityUpdate scaled = {};
    scaled.bits = U_SCALE;
    scaled.entity = 300;
    scaled.scale = 2.5f;
    Buffer s;
    ASSERT_TRUE(SVC_EntityUpdate(&s.buf, scaled));
    EXPECT_EQ(s.buf.cursize, 3 + 2 + 4);
    MsgItem& si = OneItem(s.bytes());
    EXPECT_EQ(si.bits, U_SIGNAL | U_MOREBITS | U_EXTEND1 | U_LONGENTITY | U_SCALE);
    EXPECT_EQ(Values(si), (std::vector<double>{300, 2.5}));

    // Every field, in wire order.
    MsgEntityUpdate all = {};
    all.bits = U_ORIGIN1 | U_ORIGIN2 | U_ORIGIN3 | U_ANGLE1 | U_ANGLE2 | U_ANGLE3 | U_NOLERP | U_FRAME | U_MODEL |
               U_COLORMAP | U_SKIN | U_EFFECTS | U_SCALE | U_ALPHA | U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN |
               U_GLOWBLUE | U_FRAME2;
    all.entity = 7;
    all.modelindex = 2;
    all.frame = 3;
    all.colormap = 4;
    all.skin = 5;
    all.effects = 6;
    memcpy(all.origin, kOrg, sizeof kOrg);
    memcpy(all.angles, kAng, sizeof kAng);
    all.alpha = 0.5f;
    all.scale = 1.5f;
    all.glow_size = -1;
    all.glow_red = 57;
    all.glow_green = 0.25f;
    all.glow_blue = 0.75f;
    all.frame_high = 1;
    Buffer a;
    ASSERT_TRUE(SVC_EntityUpdate(&a.buf, all));
    MsgItem& ai = OneItem(a.bytes());
    EXPECT_EQ(Values(ai), (std::vector<double>{7, 2, 3, 4, 5, 6, 1.5, 45, -2, 90, 100.125, -180, 0.5, 1.5, -1, 57,
                                                0.25, 0.75, 1}));
}

TEST(MessageCatalogue, TemporaryEntities) {
    const float end[3] = {10, 20, 30};
    Buffer b;
    MsgArg explosion[] = {kOrg, 40, 8};
    ASSERT_TRUE(SVC_TempEntity(&b.buf, TE_EXPLOSION2, explosion, 3));
    EXPECT_EQ(b.buf.cursize, 2 + 6 + 2);  // both colour bytes, always
    MsgArg beam[] = {17, kOrg, end, 3, "progs/bolt.mdl"};
    ASSERT_TRUE(SVC_TempEntity(&b.buf, TE_MODELBEAM, beam, 5));
    MsgArg wrong[] = {kOrg};
    EXPECT_FALSE(SVC_TempEntity(&b.buf, TE_BEAM, wrong, 1));    // arguments that do not fit the layout
    EXPECT_FALSE(SVC_TempEntity(&b.buf, 30, explosion, 3));     // the effect program's own type
    Receive(b.bytes());
    MsgItem item;
    ASSERT_EQ(SVC_ReadItem(&item), kMsgReadItem);
    EXPECT_EQ(Values(item), (std::vector<double>{TE_EXPLOSION2, 1.5, -2, 100.125, 40, 8}));
    ASSERT_EQ(SVC_ReadItem(&item), kMsgReadItem);
    EXPECT_EQ(Values(item), (std::vector<double>{TE_MODELBEAM, 17, 1.5, -2, 100.125, 10, 20, 30, 3}));
    EXPECT_EQ(Strings(item), (std::vector<std::string>{"progs/bolt.mdl"}));
    EXPECT_EQ(SVC_ReadItem(&item), kMsgReadEnd);

    // A static effect of another format version is refused; an effect-program type is left unread.
    OneItem({svc_temp_entity, TE_STATICFX, 2, 0, 0}, kMsgReadBad);
    OneItem({svc_temp_entity, 30, 1, 2, 3}, kMsgReadOpaque);
}

TEST(MessageCatalogue, ReaderRefusals) {
    for (int op : {0, 21, 40, 48, 127}) OneItem({uint8_t(op)}, kMsgReadIllegible);
    OneItem({svc_updatestat, 3, 0, 0}, kMsgReadShort);         // the long is cut
    OneItem({svc_spawnbaseline, 1, 0, 5}, kMsgReadShort);
    OneItem({0x81}, kMsgReadShort);                            // more bits announced, none there
    OneItem({svc_serverinfo, 15, 0, 0, 0, 1, 0, 'a'}, kMsgReadShort);
    MsgItem item;
    Receive({});
    EXPECT_EQ(SVC_ReadItem(&item), kMsgReadEnd);
}

TEST(MessageCatalogue, FixedBuffersNeverOverflow) {
    // 10 bytes of room: an item that does not fit is left out whole, one that fits goes in.
    Buffer b(10);
    ASSERT_TRUE(SVC_Print(&b.buf, "abcdef"));  // 8 bytes
    EXPECT_FALSE(SVC_Print(&b.buf, "x"));       // 3 more would not fit
    EXPECT_FALSE(SVC_Sound(&b.buf, 1, 2.0f, 1, 1, 1, kOrg));
    EXPECT_FALSE(SVC_ClientData(&b.buf, MsgClientData{}));
    MsgEntityUpdate u = {};
    u.bits = U_ORIGIN1;
    EXPECT_FALSE(SVC_EntityUpdate(&b.buf, u));
    const char* names[] = {"", "maps/x.bsp", nullptr};
    EXPECT_FALSE(SVC_ServerInfo(&b.buf, 15, 1, 0, "", names, 3, names, 1));
    EXPECT_EQ(b.buf.cursize, 8);
    EXPECT_TRUE(SVC_SignonNum(&b.buf, 1));
    EXPECT_FALSE(SVC_Nop(&b.buf));
    EXPECT_EQ(b.buf.cursize, 10);
    EXPECT_EQ(b.buf.overflowed, 0);

    // A buffer that may grow takes everything.
    sizebuf grow;
    uint8_t small[16];
    SZ_Init(&grow, small, sizeof small);
    grow.allowoverflow = 1;
    for (int i = 0; i < 3; i++) EXPECT_TRUE(SVC_Print(&grow, "ten bytes"));
    EXPECT_EQ(grow.cursize, 33);
    SZ_Release(&grow);
}

TEST(MessageCatalogue, ClientMovesByProtocolLevel) {
    const float view[3] = {10, 200.5f, -5};
    Buffer b;
    ASSERT_TRUE(CLC_Move(&b.buf, 15, 2.5f, view, 200, -100, 50, 3, 9));
    ASSERT_TRUE(CLC_Move(&b.buf, 16, 2.5f, view, 200, -100, 50, 3, 9));
    ASSERT_TRUE(CLC_StringCmd(&b.buf, "upgrade ProtoUp1\n"));
    ASSERT_TRUE(CLC_Nop(&b.buf));
    EXPECT_EQ(b.data[0], clc_move);
    EXPECT_EQ(b.data[16], clc_move_float);
    Receive(b.bytes());
    MsgItem item;
    ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
    EXPECT_EQ(item.opcode, clc_move);
    ASSERT_EQ(item.value_count, 9);
    EXPECT_EQ(item.values[0], 2.5);
    EXPECT_NEAR(item.values[2] + 360, 200.5, 360.0 / 256);  // an angle byte, read back signed
    EXPECT_EQ(item.values[4], 200);
    EXPECT_EQ(item.values[8], 9);
    ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
    EXPECT_EQ(item.opcode, clc_move_float);
    EXPECT_EQ(Values(item), (std::vector<double>{2.5, 10, 200.5, -5, 200, -100, 50, 3, 9}));
    ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
    EXPECT_EQ(Strings(item), (std::vector<std::string>{"upgrade ProtoUp1\n"}));
    ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
    EXPECT_EQ(item.opcode, clc_nop);
    EXPECT_EQ(CLC_ReadItem(&item, false), kMsgReadEnd);

    Receive({clc_move, 0, 0});
    EXPECT_EQ(CLC_ReadItem(&item, false), kMsgReadShort);
    Receive({7});
    EXPECT_EQ(CLC_ReadItem(&item, false), kMsgReadIllegible);
}

}  // namespace
