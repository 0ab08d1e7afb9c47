// The client's parser fed with messages built by the server's catalogue writers.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client_env.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "net/net.h"
#include "sound/sound.h"

namespace {

using ParseTest = ClientEnv;

MsgBaseline Baseline(int model, float x, float y, float z) {
    MsgBaseline b{};
    b.modelindex = model;
    b.origin[0] = x;
    b.origin[1] = y;
    b.origin[2] = z;
    return b;
}

// A server in this process: the keep-alive between loads has nothing to do.
struct LocalServer {
    LocalServer() { sv.active = 1; }
    ~LocalServer() { sv.active = 0; }
};

TEST_F(ParseTest, ServerInformationLoadsPrecachesAndAsksForTheUpgrade) {
    LocalServer local;
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/room.bsp", r.bsp);
    models_test::WriteFile("progs/player.mdl", kit::y1_model(kit::y1_triangle_model()));
    const char* models[] = {"", "maps/room.bsp", "progs/player.mdl", nullptr};
    const char* sounds[] = {"", "misc/null.wav", nullptr};
    TestMsg m;
    std::string title(60, 'T');
    ASSERT_TRUE(SVC_ServerInfo(&m, PROTOCOL_VERSION, 4, 1, title.c_str(), models, 3, sounds, 2));
    try {
        Parse(m);
    } catch (const HostAbort&) {
        FAIL() << models_test::Since(mark_);
    }

    EXPECT_EQ(client_state.protocol_version, PROTOCOL_VERSION);
    EXPECT_EQ(client_state.maxclients, 4);
    EXPECT_EQ(client_state.game_mode, 1);
    EXPECT_EQ(std::string(client_state.level_title), std::string(39, 'T'));
    ASSERT_NE(client_state.model_table[1], nullptr);
    EXPECT_EQ(client_state.world_model, client_state.model_table[1]);
    EXPECT_EQ(net_entities[0].model, client_state.world_model);
    ASSERT_NE(client_state.model_table[2], nullptr);
    EXPECT_STREQ(client_state.model_table[2]->name, "progs/player.mdl");
    EXPECT_NE(client_state.scoreboard, nullptr);
    EXPECT_EQ(client_state.num_models, 3);
    EXPECT_STREQ(cl_sound_names[1], "misc/null.wav");

    // The reliable message now asks for protocol 16.
    memcpy(NetMessage.data, client_static.reliable_out.data, size_t(client_static.reliable_out.cursize));
    NetMessage.cursize = client_static.reliable_out.cursize;
    MSG_RewindRead();
    static MsgItem item;
    ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
    EXPECT_EQ(item.opcode, clc_stringcmd);
    ASSERT_EQ(item.string_count, 1);
    EXPECT_STREQ(MSG_ItemString(item, 0), "upgrade ProtoUp1\n");
}

TEST_F(ParseTest, ServerInformationRefusals) {
    LocalServer local;
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/room.bsp", r.bsp);
    struct Case {
        int protocol, maxclients;
        const char* model;
        const char* printed;
    } cases[] = {
        {14, 1, "maps/room.bsp", "Server version 14, not 15 compatible"},
        {16, 0, "maps/room.bsp", "Bad maxclients (0) from server"},
        {15, 17, "maps/room.bsp", "Bad maxclients (17) from server"},
        {15, 1, "maps/missing.bsp", "Model maps/missing.bsp not found"},
        {15, 1, "../outside.bsp", "Model ../outside.bsp not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        const char* models[] = {"", c.model, nullptr};
        TestMsg m;
        ASSERT_TRUE(SVC_ServerInfo(&m, c.protocol, c.maxclients, 0, "x", models, 2, nullptr, 0));
        int mark = models_test::Mark();
        Parse(m);
        EXPECT_TRUE(models_test::Printed(mark, c.printed));
        EXPECT_EQ(client_state.world_model, nullptr);
    }
}

// Names a server sends must not fill the table of known models for the rest of the run: a name
// no file answers adds no record, and what names add is bounded below the table's size.
TEST_F(ParseTest, ServerNamedModelsDoNotFillTheModelTable) {
    LocalServer local;
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/room.bsp", r.bsp);
    auto send = [&](const std::vector<std::string>& names) {
        std::vector<const char*> models{""};
        for (const std::string& n : names) models.push_back(n.c_str());
        models.push_back(nullptr);
        TestMsg m;
        ASSERT_TRUE(SVC_ServerInfo(&m, PROTOCOL_VERSION, 1, 0, "x", models.data(), int(models.size()) - 1, nullptr, 0));
        try {
            Parse(m);
        } catch (const HostAbort&) {
        }
    };
    const int start = mod_numknown;
    for (int round = 0; round < 9; round++) {
        std::vector<std::string> names;
        for (int i = 0; i < 255; i++) names.push_back("progs/gone" + std::to_string(round) + "_" + std::to_string(i) + ".mdl");
        send(names);
    }
    EXPECT_EQ(mod_numknown, start);
    // Names that load without a file (the built-in effect model) are bounded.
    for (int round = 0; round * 254 < kModServerKnown + 254; round++) {
        std::vector<std::string> names{"maps/room.bsp"};
        for (int i = 0; i < 254; i++) names.push_back("progs/fx_" + std::to_string(round) + "_" + std::to_string(i));
        send(names);
    }
    EXPECT_LE(mod_numknown - start, kModServerKnown + 64);  // the room's submodels are the map's own
    EXPECT_TRUE(PrintedSince("refused: servers have named"));
    // The player's own level still loads.
    EXPECT_NE(Mod_FindAndLoad("maps/room.bsp", 0), nullptr);
    for (int i = 0; i < 100; i++) EXPECT_NE(Mod_FindAndLoad(("progs/fx_mine" + std::to_string(i)).c_str(), 0), nullptr);
    // And so does a new model that a server in this process names after the cap was reached.
    models_test::WriteFile("progs/mine.mdl", kit::y1_model(kit::y1_triangle_model()));
    static ysocket loop{};
    loop.driver = NET_LOOPBACK;
    client_static.connection = &loop;
    send({"maps/room.bsp", "progs/mine.mdl"});
    client_static.connection = nullptr;
    ASSERT_GE(client_state.num_models, 3);
    ASSERT_NE(client_state.model_table[2], nullptr);
    EXPECT_STREQ(client_state.model_table[2]->name, "progs/mine.mdl");
}

// Simulated sound output over the test's pool; the table goes with the pool afterwards.
struct SimulatedSound {
    SimulatedSound() {
        static const char* words[] = {"", "-simsound"};
        COM_SetArgs(2, words);
        S_Startup();
    }
    ~SimulatedSound() {
        Cvar_Set("precache", "1");
        S_Close();
        known_sfx = nullptr;
        num_sfx = 0;
    }
};

// Sounds a remote server names must not fill the sound table for the rest of the run: a name no
// file answers adds no entry, what names add is bounded below the table's size, and the player's
// own level still gets its sounds.
TEST_F(ParseTest, ServerNamedSoundsDoNotFillTheSoundTable) {
    LocalServer local;
    SimulatedSound sound;
    ASSERT_TRUE(snd_started);
    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    models_test::WriteFile("maps/room.bsp", r.bsp);
    auto send = [&](const std::vector<std::string>& names) {
        const char* models[] = {"", "maps/room.bsp", nullptr};
        std::vector<const char*> sounds{""};
        for (const std::string& n : names) sounds.push_back(n.c_str());
        sounds.push_back(nullptr);
        TestMsg m;
        ASSERT_TRUE(SVC_ServerInfo(&m, PROTOCOL_VERSION, 1, 0, "x", models, 2, sounds.data(), int(sounds.size()) - 1));
        try {
            Parse(m);
        } catch (const HostAbort&) {
            ADD_FAILURE() << models_test::Since(mark_);
        }
    };
    const int start = num_sfx;
    for (int round = 0; round < 9; round++) {
        std::vector<std::string> names;
        for (int i = 0; i < 255; i++) names.push_back("gone" + std::to_string(round) + "_" + std::to_string(i) + ".wav");
        send(names);
    }
    EXPECT_EQ(num_sfx, start);
    EXPECT_EQ(client_state.sound_table[1], nullptr);
    // Text a remote server stuffs names sounds too.
    TestMsg stuffed;
    ASSERT_TRUE(SVC_StuffText(&stuffed, "play gone_played\n"));
    Parse(stuffed);
    Cbuf_RunLines();
    EXPECT_EQ(num_sfx, start);

    // Names that have files are bounded (not loaded, to keep the fixture small).
    Cvar_Set("precache", "0");
    const kit::Bytes wave = kit::wave(kit::sine_tone(440, 0.01, 11025));
    std::vector<std::string> names;
    for (int i = 0; i < kServerNamedSounds + 20; i++) {
        names.push_back("named/" + std::to_string(i) + ".wav");
        models_test::WriteFile("sound/" + names.back(), wave);
    }
    for (size_t from = 0; from < names.size(); from += 255)
        send(std::vector<std::string>(names.begin() + long(from), names.begin() + long(std::min(names.size(), from + 255))));
    EXPECT_EQ(num_sfx - start, kServerNamedSounds);
    EXPECT_TRUE(PrintedSince("refused: servers have named"));
    Cvar_Set("precache", "1");

    // The player's own level, from a server in this process, still gets and loads its sounds.
    models_test::WriteFile("sound/mine/a.wav", wave);
    models_test::WriteFile("sound/mine/b.wav", wave);
    static ysocket loop{};
    loop.driver = NET_LOOPBACK;
    client_static.connection = &loop;
    send({"mine/a.wav", "mine/b.wav"});
    client_static.connection = nullptr;
    for (int i : {1, 2}) {
        ASSERT_NE(client_state.sound_table[i], nullptr) << i;
        EXPECT_NE(S_ReadSoundData(client_state.sound_table[i]), nullptr) << i;
    }
    EXPECT_STREQ(client_state.sound_table[2]->name, "mine/b.wav");
}

TEST_F(ParseTest, EntityUpdateBeforeServerInformationIsAGameError) {
    TestMsg m;
    MsgEntityUpdate u{};
    u.entity = 1;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    EXPECT_TRUE(FailsWith(m, "entity update before the server information"));
}

TEST_F(ParseTest, BareUpdateTakesTheBaselineAndSnapsAfterAnAbsence) {
    FakeServerInfo(4);
    TestMsg m;
    ASSERT_TRUE(SVC_SpawnBaseline(&m, 7, Baseline(2, 16, -32, 8)));
    ASSERT_TRUE(SVC_Time(&m, 1.4f));
    ASSERT_TRUE(SVC_Time(&m, 1.5f));
    MsgEntityUpdate u{};
    u.entity = 7;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    Parse(m);
    const ClientEntity& e = net_entities[7];
    EXPECT_EQ(e.model, client_state.model_table[2]);
    EXPECT_FLOAT_EQ(e.net_origins[0][0], 16);
    EXPECT_FLOAT_EQ(e.net_origins[0][1], -32);
    EXPECT_FLOAT_EQ(e.origin[2], 8);
    EXPECT_EQ(e.snap_next, 1);
    EXPECT_FLOAT_EQ(e.trail_strength, 9);
    EXPECT_DOUBLE_EQ(e.update_time, 1.5);
    EXPECT_FLOAT_EQ(e.alpha, 1);
    EXPECT_FLOAT_EQ(e.scale, 1);
    EXPECT_EQ(client_state.entity_count, 8);
}

TEST_F(ParseTest, ColourMapsNamePlayerSlots) {
    FakeServerInfo(4);
    struct Case {
        int colormap;
        int slot;  // -1: the plain colour map
    } cases[] = {{0, -1}, {1, 0}, {3, 2}, {4, 3}, {5, 0}, {8, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colormap);
        TestMsg m;
        MsgEntityUpdate u{};
        u.bits = U_COLORMAP | U_MODEL;
        u.entity = 9;
        u.modelindex = 1;
        u.colormap = c.colormap;
        ASSERT_TRUE(SVC_EntityUpdate(&m, u));
        Parse(m);
        const uint8_t* want = c.slot < 0 ? host_light_table : scores_[c.slot].translated_colormap;
        EXPECT_EQ(net_entities[9].color_table, want);
    }
}

TEST_F(ParseTest, GlowSizeMinusOneCarriesANativeEffect) {
    FakeServerInfo(1);
    TestMsg m;
    MsgEntityUpdate u{};
    u.bits = U_MODEL | U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN | U_GLOWBLUE;
    u.entity = 3;
    u.modelindex = 1;
    u.glow_size = -1;
    u.glow_red = 7.9f;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    Parse(m);
    EXPECT_EQ(net_entities[3].native_effect, 7);
    EXPECT_FLOAT_EQ(net_entities[3].glow_size, 0);

    // An update without the glow fields keeps the effect number.
    TestMsg again;
    u.bits = U_MODEL;
    ASSERT_TRUE(SVC_EntityUpdate(&again, u));
    Parse(again);
    EXPECT_EQ(net_entities[3].native_effect, 7);
}

TEST_F(ParseTest, HighFrameByteAndNoLerp) {
    FakeServerInfo(1);
    TestMsg m;
    MsgEntityUpdate u{};
    u.bits = U_MODEL | U_FRAME | U_FRAME2 | U_NOLERP;
    u.entity = 300;
    u.modelindex = 1;
    u.frame = 44;
    u.frame_high = 1;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    Parse(m);
    EXPECT_EQ(net_entities[300].frame, 300);
    EXPECT_EQ(net_entities[300].snap_next, 1);
}

TEST_F(ParseTest, OutOfRangeFieldsEndTheConnection) {
    FakeServerInfo(2);
    struct Case {
        const char* name;
        void (*build)(TestMsg&);
        const char* text;
    } cases[] = {
        {"update entity 2048", [](TestMsg& m) {
             MsgEntityUpdate u{};
             u.entity = 2048;
             SVC_EntityUpdate(&m, u);
         }, "CL_EntityNum: 2048 is an invalid number"},
        {"baseline entity 4000", [](TestMsg& m) { SVC_SpawnBaseline(&m, 4000, MsgBaseline{}); },
         "CL_EntityNum: 4000 is an invalid number"},
        {"view entity 2048", [](TestMsg& m) { SVC_SetView(&m, 2048); }, "svc_setview >= MAX_EDICTS"},
        {"sound entity 2048", [](TestMsg& m) {
             float o[3] = {0, 0, 0};
             SVC_Sound(&m, 255, 1.0f, 2048, 1, 1, o);
         }, "CL_ParseStartSoundPacket: ent = 2048"},
        {"light style 255", [](TestMsg& m) { SVC_LightStyle(&m, 255, "a"); }, "svc_lightstyle > MAX_LIGHTSTYLES"},
        {"classic light style 255", [](TestMsg& m) { SVC_LightStyleClassic(&m, 255); },
         "svc_lightstyle > MAX_LIGHTSTYLES"},
        {"weapon model stat", [](TestMsg& m) { SVC_UpdateStat(&m, STAT_WEAPON, 256); }, "bad weapon model index 256"},
        {"name slot", [](TestMsg& m) { SVC_UpdateName(&m, 2, "x"); }, "svc_updatename > cl.maxclients"},
        {"frags slot", [](TestMsg& m) { SVC_UpdateFrags(&m, 5, 1); }, "svc_updatefrags > cl.maxclients"},
        {"colours slot", [](TestMsg& m) { SVC_UpdateColors(&m, 2, 0x21); }, "svc_updatecolors > cl.maxclients"},
        {"unknown temporary entity", [](TestMsg& m) {
             MSG_PutByte(&m.buf, svc_temp_entity);
             MSG_PutByte(&m.buf, 30);
         }, "CL_ParseTEnt: bad type"},
        {"beam model missing", [](TestMsg& m) {
             float a[3] = {0, 0, 0};
             MsgArg args[5] = {1, a, a, 0, "progs/nothing.mdl"};
             SVC_TempEntity(&m, TE_MODELBEAM, args, 5);
         }, "beam model progs/nothing.mdl not found"},
        {"server time not a number", [](TestMsg& m) { SVC_Time(&m, std::nanf("")); },
         "CL_ParseServerMessage: bad server time"},
        {"truncated record", [](TestMsg& m) {
             MSG_PutByte(&m.buf, svc_updatestat);
             MSG_PutByte(&m.buf, 3);
             MSG_PutShort(&m.buf, 1);
         }, "CL_ParseServerMessage: Bad server message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMsg m;
        c.build(m);
        EXPECT_TRUE(FailsWith(m, c.text));
        FakeServerInfo(2);
    }
}

TEST_F(ParseTest, LocalPathModelNumberOutOfRangeIsCaught) {
    FakeServerInfo(1);
    // The local server writes baselines straight into the records.
    CL_EntityNum(5)->base_state.model_index = 300;
    TestMsg m;
    MsgEntityUpdate u{};
    u.entity = 5;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    EXPECT_TRUE(FailsWith(m, "CL_ParseModel: bad modnum"));
}

TEST_F(ParseTest, IllegibleOpcodesAreSkipped) {
    TestMsg m;
    MSG_PutByte(&m.buf, 21);
    MSG_PutByte(&m.buf, 40);
    ASSERT_TRUE(SVC_UpdateStat(&m, 11, 6));
    Parse(m);
    EXPECT_TRUE(PrintedSince("CL_ParseServerMessage: Illegible server message message: 21"));
    EXPECT_TRUE(PrintedSince("message: 40"));
    EXPECT_EQ(client_state.player_stats[11], 6);
}

TEST_F(ParseTest, RecordsOfUnbuiltEffectsAreReadWhole) {
    FakeServerInfo(1);
    TestMsg m;
    float p[3] = {1, 2, 3};
    ASSERT_TRUE(SVC_Particle(&m, p, p, 20, 5));
    ASSERT_TRUE(SVC_Damage(&m, 3, 4, p));
    ASSERT_TRUE(SVC_ShowLmpEx(&m, 1, "tag", "gfx/pic", 1, 2, 3, 4, 5, 6));
    MsgArg te[1] = {p};
    ASSERT_TRUE(SVC_TempEntity(&m, TE_EXPLOSION, te, 1));
    ASSERT_TRUE(SVC_UpdateStat(&m, 12, 40));
    Parse(m);
    EXPECT_EQ(client_state.player_stats[12], 40);
}

TEST_F(ParseTest, LightStyles) {
    TestMsg m;
    std::string pattern(80, 'z');
    ASSERT_TRUE(SVC_LightStyle(&m, 254, pattern.c_str()));
    ASSERT_TRUE(SVC_LightStyleClassic(&m, 2));
    ASSERT_TRUE(SVC_LightStyleClassic(&m, 12));
    Parse(m);
    EXPECT_EQ(light_styles[254].pattern_length, 63);
    EXPECT_EQ(std::string(light_styles[254].pattern), std::string(63, 'z'));
    EXPECT_STREQ(light_styles[2].pattern, "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba");
    EXPECT_STREQ(light_styles[12].pattern, "m");
    EXPECT_EQ(light_styles[12].pattern_length, 1);
}

TEST_F(ParseTest, SignonStagesAnswerAndMayOnlyRise) {
    Cvar_Set("_cl_name", "Ann");
    Cvar_Set("_cl_color", "33");  // top 2, bottom 1
    snprintf(client_static.spawn_args, sizeof client_static.spawn_args, "coop 1 ");
    const char* expected[4][3] = {
        {"prespawn"}, {"name \"Ann\"\n", "color 2 1\n", "spawn coop 1 "}, {"begin"}, {}};
    for (int stage = 1; stage <= 3; stage++) {
        SZ_Reset(&client_static.reliable_out);
        TestMsg m;
        ASSERT_TRUE(SVC_SignonNum(&m, stage));
        Parse(m);
        EXPECT_EQ(client_static.signon_stage, stage);
        memcpy(NetMessage.data, client_static.reliable_out.data, size_t(client_static.reliable_out.cursize));
        NetMessage.cursize = client_static.reliable_out.cursize;
        MSG_RewindRead();
        static MsgItem item;
        for (const char* want : expected[stage - 1]) {
            if (!want) break;
            ASSERT_EQ(CLC_ReadItem(&item, false), kMsgReadItem);
            EXPECT_EQ(item.opcode, clc_stringcmd);
            EXPECT_STREQ(MSG_ItemString(item, 0), want);
        }
        EXPECT_EQ(CLC_ReadItem(&item, false), kMsgReadEnd);
    }
    TestMsg same;
    ASSERT_TRUE(SVC_SignonNum(&same, 3));
    EXPECT_TRUE(FailsWith(same, "Received signon 3 when at 3"));
}

TEST_F(ParseTest, FirstEntityUpdateAtStageThreeCompletesTheSignon) {
    FakeServerInfo(1);
    client_static.signon_stage = 3;
    cl_message_counts[svc_time] = 5;
    TestMsg m;
    MsgEntityUpdate u{};
    u.entity = 1;
    ASSERT_TRUE(SVC_EntityUpdate(&m, u));
    Parse(m);
    EXPECT_EQ(client_static.signon_stage, 4);
}

TEST_F(ParseTest, PlayerData) {
    client_state.client_time = 7.0;
    client_state.item_bits = 1;
    MsgClientData d{};
    d.bits = SU_VELOCITY1 | SU_ONGROUND | SU_ARMOR | SU_WEAPONFRAME;
    d.velocity[0] = 6;
    d.items = 1 | 4;
    d.weaponframe = 3;
    d.armor = 50;
    d.weaponmodel = 2;
    d.health = 99;
    d.currentammo = 10;
    d.ammo[2] = 7;
    d.activeweapon = 4;
    TestMsg m;
    ASSERT_TRUE(SVC_ClientData(&m, d));
    Parse(m);
    ClientState& cl = client_state;
    EXPECT_FLOAT_EQ(cl.eye_height, 22);
    EXPECT_FLOAT_EQ(cl.net_velocity[0][0], 96);
    EXPECT_EQ(cl.on_ground, 1);
    EXPECT_EQ(cl.in_liquid, 0);
    EXPECT_EQ(cl.item_bits, 5);
    EXPECT_FLOAT_EQ(cl.item_pickup_time[2], 7.0f);
    EXPECT_FLOAT_EQ(cl.item_pickup_time[0], 0.0f);
    EXPECT_EQ(cl.player_stats[STAT_WEAPONFRAME], 3);
    EXPECT_EQ(cl.player_stats[STAT_ARMOR], 50);
    EXPECT_EQ(cl.player_stats[STAT_WEAPON], 2);
    EXPECT_EQ(cl.player_stats[STAT_HEALTH], 99);
    EXPECT_EQ(cl.player_stats[STAT_AMMO], 10);
    EXPECT_EQ(cl.player_stats[STAT_SHELLS + 2], 7);
    EXPECT_EQ(cl.player_stats[STAT_ACTIVEWEAPON], 4);
}

TEST_F(ParseTest, ExpansionWeaponBitsStayInRange) {
    int saved = com_standard_game;
    com_standard_game = 0;
    for (int byte : {4, 31, 40, 255}) {
        SCOPED_TRACE(byte);
        MsgClientData d{};
        d.activeweapon = byte;
        TestMsg m;
        ASSERT_TRUE(SVC_ClientData(&m, d));
        Parse(m);
        int want = byte < 32 ? static_cast<int>(1u << byte) : 0;
        EXPECT_EQ(client_state.player_stats[STAT_ACTIVEWEAPON], want);
    }
    com_standard_game = saved;
}

TEST_F(ParseTest, ScoreboardAndTranslation) {
    FakeServerInfo(2);
    TestMsg m;
    std::string name(40, 'n');
    ASSERT_TRUE(SVC_UpdateName(&m, 1, name.c_str()));
    ASSERT_TRUE(SVC_UpdateFrags(&m, 1, -3));
    ASSERT_TRUE(SVC_UpdateColors(&m, 1, 0x2C));  // top 2, bottom 12 (reversed range)
    Parse(m);
    const ScoreboardEntry& s = scores_[1];
    EXPECT_EQ(std::string(s.name), std::string(31, 'n'));
    EXPECT_EQ(s.frag_count, -3);
    EXPECT_EQ(s.color_pair, 0x2C);
    const uint8_t* plain = host_light_table;
    for (int row : {0, 63}) {
        for (int k = 0; k < 16; k++) {
            uint8_t top = plain ? plain[row * 256 + 32 + k] : uint8_t(32 + k);
            uint8_t bottom = plain ? plain[row * 256 + 192 + 15 - k] : uint8_t(192 + 15 - k);
            EXPECT_EQ(s.translated_colormap[row * 256 + 16 + k], top);
            EXPECT_EQ(s.translated_colormap[row * 256 + 96 + k], bottom);
        }
    }
}

TEST_F(ParseTest, StaticEntitiesWithAlpha) {
    FakeServerInfo(1);
    struct Case {
        int byte;
        float alpha;
    } cases[] = {{128, 128 / 255.0f}, {0, 1.0f}, {255, 1.0f}};
    for (const Case& c : cases) {
        TestMsg m;
        ASSERT_TRUE(SVC_SpawnStaticAlpha(&m, Baseline(1, 4, 5, 6), c.byte));
        Parse(m);
        const ClientEntity& e = static_entities[client_state.static_count - 1];
        EXPECT_FLOAT_EQ(e.alpha, c.alpha) << c.byte;
        EXPECT_EQ(e.model, client_state.model_table[1]);
        EXPECT_FLOAT_EQ(e.origin[2], 6);
        EXPECT_EQ(e.native_effect, 0);
    }
    EXPECT_EQ(client_state.static_count, 3);
    client_state.static_count = MAX_STATIC_ENTITIES;
    TestMsg full;
    ASSERT_TRUE(SVC_SpawnStatic(&full, Baseline(1, 0, 0, 0)));
    EXPECT_TRUE(FailsWith(full, "Too many static entities"));
}

TEST_F(ParseTest, CountersFollowRewind) {
    TestMsg m;
    ASSERT_TRUE(SVC_KilledMonster(&m));
    ASSERT_TRUE(SVC_KilledMonster(&m));
    ASSERT_TRUE(SVC_FoundSecret(&m));
    Parse(m);
    EXPECT_EQ(client_state.player_stats[STAT_MONSTERS], 2);
    EXPECT_EQ(client_state.player_stats[STAT_SECRETS], 1);
    client_static.playing_demo = 1;
    Cvar_Set("dem_rewind", "1");
    TestMsg back;
    ASSERT_TRUE(SVC_KilledMonster(&back));
    Parse(back);
    EXPECT_EQ(client_state.player_stats[STAT_MONSTERS], 1);
    Cvar_Set("dem_rewind", "0");
    client_static.playing_demo = 0;

    // A count the server pushed to the top wraps instead of overflowing.
    client_state.player_stats[STAT_MONSTERS] = 2147483647;
    TestMsg top;
    ASSERT_TRUE(SVC_KilledMonster(&top));
    Parse(top);
    EXPECT_EQ(client_state.player_stats[STAT_MONSTERS], -2147483647 - 1);
}

TEST_F(ParseTest, TimeAnglesPauseVersionAndMessageCounts) {
    memset(cl_message_counts, 0, sizeof cl_message_counts);
    memset(cl_message_bytes, 0, sizeof cl_message_bytes);
    cl_message_counts[svc_time] = 5;
    TestMsg m;
    ASSERT_TRUE(SVC_Time(&m, 2.0f));
    ASSERT_TRUE(SVC_Time(&m, 2.5f));
    float a[3] = {10, 90, 0};
    ASSERT_TRUE(SVC_SetAngle(&m, a));
    ASSERT_TRUE(SVC_SetPause(&m, 1));
    ASSERT_TRUE(SVC_Version(&m, 16));
    Parse(m);
    EXPECT_DOUBLE_EQ(client_state.server_times[0], 2.5);
    EXPECT_DOUBLE_EQ(client_state.server_times[1], 2.0);
    EXPECT_NEAR(client_state.view_angles[1], 90, 1.5);
    EXPECT_EQ(client_state.server_paused, 1);
    EXPECT_EQ(client_state.protocol_version, 16);
    EXPECT_EQ(cl_message_counts[svc_time], 2 + 5);  // five were counted before
    EXPECT_EQ(cl_message_bytes[svc_time], 10);
}

// ---------------------------------------------------------------- server text

std::vector<std::string> ran;
void Recorder_f() {
    std::string line;
    for (int i = 0; i < Cmd_ArgCount(); i++) line += (i ? "|" : "") + std::string(Cmd_Arg(i));
    ran.push_back(line);
}

TEST_F(ParseTest, RemoteServerMayNotRunFileOrProcessCommands) {
    Cmd_AddCommand("t_ok", Recorder_f);
    Cmd_AllowRemote("t_ok");  // a command the server may run; the two others are not
    Cmd_AddCommand("capture_start", Recorder_f);
    Cmd_AddCommand("capturedemo", Recorder_f);
    const char* text = "t_ok 1;capture_start\nt_ok \"a;b\"\nalias x \"capturedemo f\"\ncapturedemo out.dem\nt_ok 2\n";

    ran.clear();
    TestMsg remote;
    ASSERT_TRUE(SVC_StuffText(&remote, text));
    ASSERT_TRUE(SVC_Rexec(&remote, "capture_start"));
    Parse(remote);
    Cbuf_RunLines();
    EXPECT_EQ(ran, (std::vector<std::string>{"t_ok|1", "t_ok|a;b", "t_ok|2"}));
    EXPECT_TRUE(PrintedSince("Refused server command \"capture_start\""));

    // A server in this process keeps full rights.
    static ysocket loop{};
    loop.driver = NET_LOOPBACK;
    client_static.connection = &loop;
    ran.clear();
    TestMsg local;
    ASSERT_TRUE(SVC_StuffText(&local, "t_ok 1;capture_start\n"));
    ASSERT_TRUE(SVC_Rexec(&local, "capturedemo x\n"));
    Parse(local);
    Cbuf_RunLines();
    EXPECT_EQ(ran, (std::vector<std::string>{"capturedemo|x", "t_ok|1", "capture_start"}));
    client_static.connection = nullptr;
}

}  // namespace
