// Commands a player runs on the server for itself: cheats, name, colour, chat,
// kill, pause, kick, give, qcexec, upgrade and status.
#include <gtest/gtest.h>

#include <string>

#include "client/client.h"
#include "core/common.h"
#include "host/host.h"
#include "hostcmds_env.h"
#include "mapc/mapc.h"
#include "net/net.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"

namespace {

// Runs player commands through Client and Local and checks their results in slot and edict fields,
// in decoded messages and in the console output. Each test calls Start for a server of its own,
// and its later steps often build on the state left by earlier ones. Prints reduces a buffer to
// the texts of its svc_print items, the form in which chat, kick and status answers arrive. It
// does not empty the buffer, so tests call SZ_Reset where older text would be counted again.
std::vector<std::string> Prints(const sizebuf& buf) {
    std::vector<std::string> out;
    for (const MsgItem& i : OfOpcode(Decode(buf), svc_print)) out.push_back(MSG_ItemString(i, 0));
    return out;
}

TEST_F(HostCmdEnv, CheatsToggleAndReport) {
    Start(1, 1);
    struct Case {
        const char* line;
        // "god" flips bit 64 and "notarget" bit 128, each leaving the other alone: 64 becomes 192
        // with "notarget", then 128 when "god" is turned off.
        int flags;
        // Flying is 5, noclip is 8 and both fall back to 3. The modes replace each other: "fly" at
        // 8 gives 5, and "noclip" after that turns on again instead of off. The leading zeros are
        // the untouched field.
        float move_kind;
        const char* printed;
    };
    // Each row runs after the previous one, on the same player.
    const Case cases[] = {
        {"god", 64, 0, "godmode ON"},        {"notarget", 64 | 128, 0, "notarget ON"},
        {"god", 128, 0, "godmode OFF"},      {"fly", 128, 5, "flymode ON"},
        {"noclip", 128, 8, "noclip ON"},     {"fly", 128, 5, "flymode ON"},
        {"noclip", 128, 8, "noclip ON"},     {"noclip", 128, 3, "noclip OFF"},
        {"notarget", 0, 3, "notarget OFF"},
    };
    for (const Case& c : cases) {
        ClearOutput();
        ASSERT_TRUE(Client(0, c.line)) << c.line;
        EXPECT_EQ(int(Field(0, FLD_edict_flags)), c.flags) << c.line;
        EXPECT_EQ(Field(0, FLD_move_kind), c.move_kind) << c.line;
        EXPECT_TRUE(Printed(c.printed)) << c.line << ": " << Output();
    }
    // The last "noclip" row switched the mode off, so the view flag must be back to zero too.
    EXPECT_EQ(host_noclip_view, 0);

    // In deathmatch nothing changes and nothing is printed.
    G_FLOAT(PG_dm_setting) = 1;
    ClearOutput();
    for (const char* line : {"god", "notarget", "noclip", "fly"}) ASSERT_TRUE(Client(0, line));
    // Flags 0 and move kind 3 are what the last table row left behind.
    EXPECT_EQ(int(Field(0, FLD_edict_flags)), 0);
    EXPECT_EQ(Field(0, FLD_move_kind), 3);
    EXPECT_EQ(Output().find("mode"), std::string::npos) << Output();

    // Typed locally they go to the server the client is connected to.
    ClearOutput();
    ASSERT_TRUE(Local("god"));
    EXPECT_TRUE(Printed("Can't \"god\", not connected"));
}

TEST_F(HostCmdEnv, NameIsCutAndAnnounced) {
    Start(2, 2);
    // Twenty letters go in and the first fifteen are kept, in the slot, in the broadcast and in
    // the player's edict alike.
    ASSERT_TRUE(Client(0, "name abcdefghijklmnopqrst"));
    EXPECT_STREQ(Slot(0)->name, "abcdefghijklmno");
    EXPECT_FALSE(Printed("renamed"));  // from "unconnected"
    // The new name goes into the server's shared reliable datagram, not into the message of the
    // slot that asked.
    std::vector<MsgItem> names = OfOpcode(Decode(sv.reliable_datagram), svc_updatename);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].values[0], 0);
    EXPECT_STREQ(MSG_ItemString(names[0], 0), "abcdefghijklmno");
    EXPECT_EQ(PR_GetString(E_INT(Player(0), FLD_player_name)), std::string("abcdefghijklmno"));

    // The name is taken from the whole rest of the line, so it may hold a blank without quotes.
    ASSERT_TRUE(Client(0, "name Big Bob"));
    EXPECT_STREQ(Slot(0)->name, "Big Bob");
    EXPECT_TRUE(Printed("abcdefghijklmno renamed to Big Bob"));

    // Typed locally, the command stores the name in the client's variable, from which it is read
    // back here.
    ASSERT_TRUE(Local("name Alice"));
    EXPECT_STREQ(Cvar_StringOf("_cl_name"), "Alice");
}

TEST_F(HostCmdEnv, ColorKeepsLowBitsUpToThirteen) {
    Start(2, 2);
    struct Case {
        const char* line;
        // The first colour times 16 plus the second. A single number serves as both.
        int colors;
        // The second colour plus one, so colour 0 is team 1 and colour 13 is team 14.
        float team;
    };
    // In "color 31 2", the low four bits of 31 are 15, which is limited to 13, and 13 * 16 + 2 is
    // 210.
    const Case cases[] = {{"color 15", 13 * 16 + 13, 14}, {"color 31 2", 210, 3}, {"color 1 0", 16, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Client(1, c.line));
        EXPECT_EQ(Slot(1)->colors, c.colors) << c.line;
        EXPECT_EQ(Field(1, FLD_team_number), c.team) << c.line;
    }
    std::vector<MsgItem> sent = OfOpcode(Decode(sv.reliable_datagram), svc_updatecolors);
    ASSERT_EQ(sent.size(), 3u);
    // The second update belongs to the second row: value 0 is the slot number and value 1 the
    // packed colours.
    EXPECT_EQ(sent[1].values[0], 1);
    EXPECT_EQ(sent[1].values[1], 210);

    ASSERT_TRUE(Local("color 31 2"));
    EXPECT_EQ(Cvar_ValueOf("_cl_color"), 210);
    ClearOutput();
    ASSERT_TRUE(Local("color"));
    // Without arguments the packed value is split again: 210 / 16 is 13, remainder 2.
    EXPECT_TRUE(Printed("\"color\" is \"13 2\""));
}

TEST_F(HostCmdEnv, SayReachesSpawnedPlayersOnly) {
    Start(3, 3);
    snprintf(Slot(0)->name, sizeof Slot(0)->name, "Al");
    snprintf(Slot(1)->name, sizeof Slot(1)->name, "Bob");
    // Slot 2 stays connected but unspawned, so it must receive none of the chat.
    Slot(0)->spawned = Slot(1)->spawned = 1;

    ASSERT_TRUE(Client(0, "say \"hello there\""));
    // The surrounding quotes are removed and a newline is added. The literal is split after \x01
    // because the A of "Al" would otherwise be read as another hex digit.
    EXPECT_EQ(Prints(Slot(0)->message), std::vector<std::string>{"\x01" "Al: hello there\n"});
    EXPECT_EQ(Prints(Slot(1)->message), std::vector<std::string>{"\x01" "Al: hello there\n"});
    EXPECT_TRUE(Prints(Slot(2)->message).empty());
    // The command prints to other slots on its way, so the speaker must be the current slot again
    // when it ends.
    EXPECT_EQ(host_current_slot, Slot(0));

    // An opening quote without a closing one loses the last character; the line stops at 254.
    SZ_Reset(&Slot(1)->message);
    ASSERT_TRUE(Client(0, "say \"open" + std::string(400, 'x')));
    std::vector<std::string> got = Prints(Slot(1)->message);
    ASSERT_EQ(got.size(), 1u);
    // The prefix and "open" take 9 characters and the newline 1, which leaves room for 244 of the
    // 400 letters.
    EXPECT_EQ(got[0].size(), 254u);
    EXPECT_EQ(got[0].substr(0, 9), "\x01" "Al: open");
    EXPECT_EQ(got[0].back(), '\n');

    // Team chat with teamplay on reaches the speaker's team.
    SZ_Reset(&Slot(0)->message);
    SZ_Reset(&Slot(1)->message);
    // With teamplay on, "say_team" compares team numbers; the two players are put on teams 1 and 2
    // below so that only the speaker matches.
    Cvar_Set("teamplay", "1");
    SZ_Reset(&Slot(0)->message);  // the server tells its clients of the change
    SZ_Reset(&Slot(1)->message);
    E_FLOAT(Player(0), FLD_team_number) = 1;
    E_FLOAT(Player(1), FLD_team_number) = 2;
    ASSERT_TRUE(Client(0, "say_team go"));
    EXPECT_EQ(Prints(Slot(0)->message).size(), 1u);
    EXPECT_TRUE(Prints(Slot(1)->message).empty());

    // "tell" goes to the first player of that name, ignoring case.
    SZ_Reset(&Slot(0)->message);
    ASSERT_TRUE(Client(0, "tell bob meet me"));
    // The text is the whole rest of the line, so it still begins with the receiver's name. Unlike
    // "say", it has no leading \x01.
    EXPECT_EQ(Prints(Slot(1)->message), std::vector<std::string>{"Al: bob meet me\n"});
    EXPECT_TRUE(Prints(Slot(0)->message).empty());
    ASSERT_TRUE(Client(0, "tell nobody hi"));
    EXPECT_TRUE(Prints(Slot(0)->message).empty());
}

TEST_F(HostCmdEnv, KickChoosesByNumberOrName) {
    Start(3, 3);
    snprintf(Slot(0)->name, sizeof Slot(0)->name, "Al");
    snprintf(Slot(1)->name, sizeof Slot(1)->name, "Bob");
    snprintf(Slot(2)->name, sizeof Slot(2)->name, "Cy");

    // No slot has this number, and a player cannot kick itself, so both lines must leave all three
    // slots active.
    ASSERT_TRUE(Local("kick # 9"));
    ASSERT_TRUE(Client(0, "kick al"));  // itself
    EXPECT_TRUE(Slot(0)->active && Slot(1)->active && Slot(2)->active);

    // Numbers typed by users start at 1, so "# 2" is Slot(1). The extra blanks before the reason
    // are skipped.
    ASSERT_TRUE(Local("kick # 2   go away now"));
    EXPECT_FALSE(Slot(1)->active);
    // The buffer can still be read after the slot has been dropped. A kick from the console is
    // signed "player".
    EXPECT_EQ(Prints(Slot(1)->message), std::vector<std::string>{"Kicked by player: go away now\n"});

    ASSERT_TRUE(Client(0, "kick # 3"));
    EXPECT_FALSE(Slot(2)->active);
    // Kicked by number with no reason, the text still has the colon and the blank. Kicked by name
    // with no reason, it ends right after the kicker's name.
    EXPECT_EQ(Prints(Slot(2)->message), std::vector<std::string>{"Kicked by Al: \n"});
    // Dropping another slot must not leave that slot as the current one.
    EXPECT_EQ(host_current_slot, Slot(0));
}

// A slot number or a colour beyond the int range is held at its end: nobody is kicked, and the
// colour prints from the held value.
TEST_F(HostCmdEnv, NumbersBeyondTheIntRange) {
    Start(2, 2);
    // Covers both signs and a hexadecimal number, each from a player and from the console.
    for (const char* line : {"kick # 99999999999", "kick # -99999999999", "kick # 0xffffffffff"}) {
        ASSERT_TRUE(Client(0, line)) << line;
        ASSERT_TRUE(Local(line)) << line;
        EXPECT_TRUE(Slot(0)->active && Slot(1)->active) << line;
    }
    Cvar_Set("_cl_color", "99999999999");
    ClearOutput();
    ASSERT_TRUE(Local("color"));
    // Held at 2147483647, the value splits into 134217727 (divided by 16) and 15 (the low four
    // bits).
    EXPECT_TRUE(Printed("\"color\" is \"134217727 15\""));
}

TEST_F(HostCmdEnv, KickByNameAndNotInDeathmatch) {
    Start(2, 2);
    snprintf(Slot(1)->name, sizeof Slot(1)->name, "Bob");
    // In deathmatch a player's kick is ignored while one from the console still works. The names
    // "bob" and "BOB" also show that case does not matter.
    G_FLOAT(PG_dm_setting) = 1;
    ASSERT_TRUE(Client(0, "kick bob"));
    EXPECT_TRUE(Slot(1)->active);
    ASSERT_TRUE(Local("kick BOB"));
    EXPECT_FALSE(Slot(1)->active);
    EXPECT_EQ(Prints(Slot(1)->message), std::vector<std::string>{"Kicked by player\n"});
}

TEST_F(HostCmdEnv, GiveByFirstCharacter) {
    Start(1, 1);
    struct Case {
        const char* line;
        // These go into com_sembrix and com_tarvel, which change what the same line gives.
        int sembrix, tarvel;
        // With tarvel on, the held weapon decides whether ammo_count2 changes: nails reach it with
        // weapon 64 and lava nails with 128. With tarvel off, "give n" sets it whatever is held
        // and "give l" does nothing.
        float weapon;
        int field;          // a system field word, or -1 for an optional field by name
        const char* optional;
        float expected;
    };
    // A plain digit sets the bit 1 << (digit - 2): 2 gives 1, 6 gives 16, 9 gives 128, and 1 gives
    // nothing. With sembrix on, 9 gives 8388608, 0 takes over 128 and "6a" gives 65536. A letter
    // picks an ammunition count or the hit points and sets it to the number that follows.
    const Case cases[] = {
        {"give 9", 0, 0, 0, FLD_item_bits, nullptr, 128},
        {"give 9", 1, 0, 0, FLD_item_bits, nullptr, 8388608},
        {"give 6a", 1, 0, 0, FLD_item_bits, nullptr, 65536},
        {"give 6", 1, 0, 0, FLD_item_bits, nullptr, 16},
        {"give 0", 1, 0, 0, FLD_item_bits, nullptr, 128},
        {"give 2", 0, 0, 0, FLD_item_bits, nullptr, 1},
        {"give 1", 0, 0, 0, FLD_item_bits, nullptr, 0},
        {"give h 55", 0, 0, 0, FLD_hit_points, nullptr, 55},
        {"give s 20", 0, 1, 0, FLD_ammo_count1, nullptr, 20},
        {"give s 20", 0, 1, 0, -1, "ammo_shells1", 20},
        {"give n 50", 0, 1, 128, -1, "ammo_nails1", 50},
        {"give n 50", 0, 1, 128, FLD_ammo_count2, nullptr, 0},
        {"give n 50", 0, 1, 64, FLD_ammo_count2, nullptr, 50},
        {"give n 50", 0, 0, 128, FLD_ammo_count2, nullptr, 50},
        {"give l 30", 0, 0, 128, FLD_ammo_count2, nullptr, 0},
        {"give l 30", 0, 1, 128, FLD_ammo_count2, nullptr, 30},
        {"give m 40", 0, 1, 128, -1, "ammo_multi_rockets", 40},
        {"give c 9", 0, 0, 0, FLD_ammo_count4, nullptr, 9},
        {"give p 9", 0, 1, 0, FLD_ammo_count4, nullptr, 0},
        {"give x 9", 0, 1, 0, FLD_ammo_count4, nullptr, 0},
    };
    // The two switches are globals that outlive the test, so they are put back after the loop.
    int saved_sembrix = com_sembrix, saved_tarvel = com_tarvel;
    for (const Case& c : cases) {
        // Clears only the program's fields and keeps the edict header before them, so no row sees
        // what an earlier one gave. The weapon has to be set after this.
        memset(ED_Fields(Player(0)), 0, size_t(pr_edict_size) - sizeof(edict));
        E_FLOAT(Player(0), FLD_weapon_kind) = c.weapon;
        com_sembrix = c.sembrix;
        com_tarvel = c.tarvel;
        ASSERT_TRUE(Client(0, c.line));
        // Optional fields have no FLD_ constant. They are looked up by name among those kProgram
        // declares.
        int word = c.field >= 0 ? c.field : ED_FieldByteOffset(c.optional);
        ASSERT_GT(word, 0) << c.line;
        EXPECT_EQ(Field(0, word), c.expected) << c.line << " sembrix " << c.sembrix << " tarvel " << c.tarvel;
    }
    com_sembrix = saved_sembrix;
    com_tarvel = saved_tarvel;

    G_FLOAT(PG_dm_setting) = 1;
    ASSERT_TRUE(Client(0, "give h 7"));
    // The last row cleared the field, so a "give" that got through would show as 7.
    EXPECT_EQ(Field(0, FLD_hit_points), 0);
}

TEST_F(HostCmdEnv, KillRunsTheProgramUnlessDead) {
    Start(1, 1);
    E_FLOAT(Player(0), FLD_hit_points) = 10;
    ASSERT_TRUE(Client(0, "kill"));
    // entry_client_kill in the game program does the counting, so 1 means that it really ran.
    EXPECT_EQ(Global("kills"), 1);
    // Zero hit points count as dead: the command answers with a message and the count stays at 1.
    E_FLOAT(Player(0), FLD_hit_points) = 0;
    ASSERT_TRUE(Client(0, "kill"));
    EXPECT_EQ(Global("kills"), 1);
    EXPECT_TRUE(Printed("Can't suicide -- allready dead!"));
}

TEST_F(HostCmdEnv, PauseTogglesAndTellsEveryone) {
    Start(2, 2);
    Slot(0)->spawned = Slot(1)->spawned = 1;
    // The announcement takes the name from the edict's string field, which is why the slot's own
    // name is not set here.
    E_INT(Player(0), FLD_player_name) = PR_SetEngineString("Al");
    ASSERT_TRUE(Client(0, "pause"));
    ASSERT_TRUE(Client(0, "pause"));
    EXPECT_EQ(sv.paused, 0);
    std::vector<MsgItem> pauses = OfOpcode(Decode(sv.reliable_datagram), svc_setpause);
    // Each toggle sends its own message carrying the new state, first 1 and then 0.
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].values[0], 1);
    EXPECT_EQ(pauses[1].values[0], 0);
    EXPECT_EQ(Prints(Slot(1)->message),
              (std::vector<std::string>{"Al paused the game\n", "Al unpaused the game\n"}));

    SZ_Reset(&Slot(0)->message);
    // With the variable off, the state stays as it is and the refusal is printed to the player who
    // asked.
    Cvar_Set("pausable", "0");
    ASSERT_TRUE(Client(0, "pause"));
    EXPECT_EQ(sv.paused, 0);
    EXPECT_EQ(Prints(Slot(0)->message), std::vector<std::string>{"Pause not allowed.\n"});
}

TEST_F(HostCmdEnv, UpgradeOnceAndOnlyForAClient) {
    Start(2, 1);
    ASSERT_TRUE(Local("upgrade ProtoUp1"));
    // From the console there is no client to upgrade, so the connected slot keeps protocol 0.
    EXPECT_EQ(Slot(0)->protocol, 0);
    ASSERT_TRUE(Client(0, "upgrade ProtoUp1"));
    ASSERT_TRUE(Client(0, "upgrade ProtoUp1"));
    EXPECT_EQ(Slot(0)->protocol, 16);
    // The request was sent twice but must be answered once, since the slot already has the new
    // protocol after the first.
    std::vector<MsgItem> versions = OfOpcode(Decode(Slot(0)->message), svc_version);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].values[0], 16);

    SZ_Reset(&Slot(0)->message);
    ASSERT_TRUE(Client(0, "upgrade query_impaim"));
    std::vector<MsgItem> stuffed = OfOpcode(Decode(Slot(0)->message), svc_stufftext);
    ASSERT_EQ(stuffed.size(), 1u);
    // The answer is script text for the client's console: it sets the variable there and echoes a
    // note.
    EXPECT_STREQ(MSG_ItemString(stuffed[0], 0), "impaim 1;echo ->Client; Upgrade to Impaim.\n");
    ASSERT_TRUE(Client(0, "upgrade " + std::string(200, 'q')));
    // An unknown request is dropped without repeating its text on the server's console.
    EXPECT_FALSE(Printed(std::string(200, 'q')));
}

TEST_F(HostCmdEnv, QcExecNeedsDeveloper) {
    Start(1, 1);
    Cvar_Set("developer", "1");
    // The slot has no socket here and is still allowed to run a function.
    ASSERT_TRUE(Client(0, "qcexec hello"));
    EXPECT_EQ(Global("hellos"), 1);
    ASSERT_TRUE(Client(0, "qcexec nothing_of_that_name"));
    EXPECT_TRUE(Printed("bad function"));
    // A builtin would run on whatever its parameter slots hold: refused like a missing name.
    ASSERT_TRUE(Client(0, "qcexec setmodel")) << Output();
    std::string out = Output();
    size_t first = out.find("bad function");
    ASSERT_NE(first, std::string::npos) << out;
    // The output was not cleared after the missing name, so one "bad function" is already there.
    // Only a second one proves that the builtin was refused as well.
    EXPECT_NE(out.find("bad function", first + 1), std::string::npos) << out;
    EXPECT_TRUE(sv.active);
    Cvar_Set("developer", "0");
    ASSERT_TRUE(Client(0, "qcexec hello"));
    // With "developer" off the function must not run, so the count stays at 1.
    EXPECT_EQ(Global("hellos"), 1);
}

// A player over the network never starts game functions, whatever "developer" says: only the
// one at the server's own console does.
TEST_F(HostCmdEnv, QcExecOnlyFromTheServersOwnConsole) {
    Start(2, 2);
    Cvar_Set("developer", "1");
    // Stand-alone sockets that differ only in driver number, which is what marks a player as
    // remote or local. Being static, they start zeroed.
    static ysocket remote, local;
    remote.driver = NET_DATAGRAM;
    local.driver = NET_LOOPBACK;
    Slot(0)->socket = &local;
    Slot(1)->socket = &remote;
    ASSERT_TRUE(Client(1, "qcexec hello"));
    ASSERT_EQ(Global("hellos"), 0);
    // This function does exist in the program, so only the check on the player keeps it from
    // running while a level is active.
    ASSERT_TRUE(Client(1, "qcexec worldspawn"));
    EXPECT_TRUE(sv.active);
    EXPECT_FALSE(Printed("bad function"));
    ASSERT_TRUE(Client(0, "qcexec hello"));
    EXPECT_EQ(Global("hellos"), 1);
    // The network layer did not open these sockets, so they are detached before the slots are torn
    // down.
    Slot(0)->socket = nullptr;
    Slot(1)->socket = nullptr;
}

TEST_F(HostCmdEnv, StatusListsPlayersWithConnectTime) {
    Start(2, 1);
    snprintf(Slot(0)->name, sizeof Slot(0)->name, "Al");
    E_FLOAT(Player(0), FLD_frag_count) = 7;
    static ysocket sock;
    // 3725.5 seconds are 1 hour, 2 minutes and 5.5 seconds, listed as 1:02:05. The extra half
    // second keeps a small rounding error from showing 04.
    sock.connectedAt = net_time - 3725.5;
    snprintf(sock.addressText, sizeof sock.addressText, "LOCAL");
    Slot(0)->socket = &sock;
    ASSERT_TRUE(Client(0, "status"));
    Slot(0)->socket = nullptr;
    std::string all;
    // The listing arrives as several prints, so they are joined before searching for text that may
    // span two of them.
    for (const std::string& s : Prints(Slot(0)->message)) all += s;
    EXPECT_NE(all.find("map:     test\n"), std::string::npos) << all;
    EXPECT_NE(all.find("version: 1.09\n"), std::string::npos) << all;
    EXPECT_NE(all.find("#1  Al                  7   1:02:05\n   LOCAL\n"), std::string::npos) << all;
}

TEST_F(HostCmdEnv, PingAveragesSixteenSamples) {
    Start(2, 1);
    snprintf(Slot(0)->name, sizeof Slot(0)->name, "Al");
    // Eight samples of 0.1 s and eight of zero add up to 0.8 s. Divided by 16 that is 0.05 s,
    // printed as 50 milliseconds.
    for (int i = 0; i < NUM_PING_TIMES; i++) Slot(0)->ping_times[i] = i < 8 ? 0.1f : 0.0f;
    ASSERT_TRUE(Client(0, "ping"));
    EXPECT_EQ(Prints(Slot(0)->message), (std::vector<std::string>{"Client ping times:\n", "  50 Al\n"}));
}

TEST_F(HostCmdEnv, ChangeLevelKeepsClients) {
    Start(2, 1);
    // Start writes only the first map, so the target of the level change has to be added.
    models_test::WriteFile("maps/second.bsp", mapc::compile(mapc::box_room_description()).bsp);
    ClearOutput();
    // Two arguments are one too many: the usage text is printed and the level goes on.
    ASSERT_TRUE(Local("changelevel a b"));
    EXPECT_TRUE(Printed("changelevel <levelname> : continue game on a new level"));
    EXPECT_STREQ(sv.name, "test");
    ClearOutput();
    // The name is refused before the running level is touched, so sv.name still reads "test".
    ASSERT_TRUE(Local("changelevel ../second"));
    EXPECT_TRUE(Printed("refused file name"));
    EXPECT_STREQ(sv.name, "test");
    ASSERT_TRUE(Local("changelevel second"));
    EXPECT_TRUE(sv.active);
    EXPECT_STREQ(sv.name, "second");
    // The slot must stay active across the change, since its client is carried on to the new
    // level.
    EXPECT_TRUE(Slot(0)->active);
}

}  // namespace
