// The signon answers a connecting client sends: "prespawn", "spawn", "begin",
// what each writes into the slot's reliable message, their refusals, and the
// map name that the spawn passes to the client's scripts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "hostcmds_env.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"

namespace {

// Takes a connected slot through the signon and decodes what each stage puts into its reliable
// message. "prespawn" ends with signon number 2, "spawn" runs the game program and sends number 3,
// and "begin" marks the slot spawned, after which the first two are refused. The later tests run
// "spawn" alone, with altered statistics, variables or map name. IndexOf returns the first
// position of an opcode at or after a start, or -1, so that the order of items can be compared.
int IndexOf(const std::vector<MsgItem>& items, int opcode, int from = 0) {
    for (size_t i = size_t(from); i < items.size(); i++)
        if (items[i].opcode == opcode) return int(i);
    return -1;
}

TEST_F(HostCmdEnv, SignonStagesInOrder) {
    Start(2, 1);
    ClientSlot* slot = Slot(0);

    ASSERT_TRUE(Local("prespawn"));
    EXPECT_TRUE(Printed("prespawn is not valid from the console"));
    EXPECT_EQ(slot->message.cursize, 0);

    ASSERT_TRUE(Client(0, "prespawn"));
    std::vector<MsgItem> items = Decode(slot->message);
    ASSERT_FALSE(items.empty());
    // The level's signon buffer is copied whole, followed by two bytes: the svc_signonnum opcode
    // and its stage number.
    EXPECT_EQ(slot->message.cursize, sv.signon.cursize + 2);
    EXPECT_EQ(items.back().opcode, svc_signonnum);
    EXPECT_EQ(items.back().values[0], 2);
    EXPECT_EQ(slot->sendsignon, 1);

    SZ_Reset(&slot->message);
    // Cleared by hand, so that the check after "spawn" shows that this stage sets it again.
    slot->sendsignon = 0;
    // Packed colours 3 and 4. The team is the second colour plus one, hence the 5 expected below.
    slot->colors = 3 * 16 + 4;
    ASSERT_TRUE(Client(0, "spawn"));
    EXPECT_EQ(Global("connects"), 1);
    EXPECT_EQ(Global("spawns"), 1);
    EXPECT_EQ(Field(0, FLD_team_number), 5);
    // The colour map is the slot number plus one.
    EXPECT_EQ(Field(0, FLD_colour_map), 1);
    // entry_client_spawn sets this value, so it also shows that the program ran on this player's
    // edict.
    EXPECT_EQ(Field(0, FLD_hit_points), 100);
    EXPECT_EQ(slot->sendsignon, 1);

    int status = 0;
    items = Decode(slot->message, &status);
    EXPECT_EQ(status, kMsgReadEnd);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].opcode, svc_time);
    // Every slot's name, frags and colours, then the four level statistics.
    EXPECT_EQ(OfOpcode(items, svc_updatename).size(), 2u);
    EXPECT_EQ(OfOpcode(items, svc_updatefrags).size(), 2u);
    EXPECT_EQ(OfOpcode(items, svc_updatecolors).size(), 2u);
    std::vector<MsgItem> stats = OfOpcode(items, svc_updatestat);
    ASSERT_EQ(stats.size(), 4u);
    // The four statistics have the consecutive numbers 11 to 14.
    for (int i = 0; i < 4; i++) EXPECT_EQ(stats[i].values[0], 11 + i);
    int angle = IndexOf(items, svc_setangle);
    int stage = IndexOf(items, svc_signonnum);
    ASSERT_GE(angle, 0);
    ASSERT_GE(stage, angle);
    EXPECT_EQ(items[stage].values[0], 3);
    // Exactly two items follow the signon number, both script text for the client.
    ASSERT_EQ(int(items.size()), stage + 3);
    EXPECT_EQ(items[stage + 1].opcode, svc_stufftext);
    EXPECT_STREQ(MSG_ItemString(items[stage + 1], 0), "echo improved aim disabled\n");
    // The map name is pasted in twice, as the value of "set" and as part of a file name for
    // "exec".
    EXPECT_STREQ(MSG_ItemString(items[stage + 2], 0), "OnConnect;set level test;exec maps/cfgs/test.cfg;\n");

    ASSERT_TRUE(Client(0, "begin"));
    EXPECT_EQ(slot->spawned, 1);

    // A spawned slot refuses both stages and gets nothing.
    SZ_Reset(&slot->message);
    ClearOutput();
    ASSERT_TRUE(Client(0, "spawn"));
    EXPECT_TRUE(Printed("Spawn not valid -- allready spawned"));
    ASSERT_TRUE(Client(0, "prespawn"));
    EXPECT_TRUE(Printed("prespawn not valid -- allready spawned"));
    // Both refusals go to the console, so nothing may have been added to the slot's message.
    EXPECT_EQ(slot->message.cursize, 0);
    EXPECT_EQ(Global("spawns"), 1);

    ClearOutput();
    ASSERT_TRUE(Local("spawn"));
    ASSERT_TRUE(Local("begin"));
    EXPECT_TRUE(Printed("spawn is not valid from the console"));
    EXPECT_TRUE(Printed("begin is not valid from the console"));
}

// The game program's level statistics are sent held to the int range.
TEST_F(HostCmdEnv, LevelStatisticsBeyondTheIntRangeAreHeld) {
    Start(2, 1);
    // Converting a float outside the int range, or a NaN, is undefined in C++, so the values have
    // to be limited before they are cast.
    G_FLOAT(PG_secrets_total) = 1e20f;
    G_FLOAT(PG_monsters_total) = -1e20f;
    G_FLOAT(PG_secrets_found) = std::nanf("");
    G_FLOAT(PG_monsters_killed) = 12.9f;
    ASSERT_TRUE(Client(0, "spawn"));
    std::vector<MsgItem> stats = OfOpcode(Decode(Slot(0)->message), svc_updatestat);
    ASSERT_EQ(stats.size(), 4u);
    // In sending order: the two totals, then secrets found and monsters killed. The NaN becomes 0,
    // and 12.9 loses its fraction.
    const int expected[] = {INT_MAX, INT_MIN, 0, 12};
    for (int i = 0; i < 4; i++) EXPECT_EQ(stats[i].values[1], expected[i]) << i;
}

TEST_F(HostCmdEnv, ImprovedAimStuffsBothCommands) {
    Start(2, 1);
    Cvar_Set("impaim", "1");
    ASSERT_TRUE(Client(0, "spawn"));
    std::vector<MsgItem> stuffed = OfOpcode(Decode(Slot(0)->message), svc_stufftext);
    // The first text is about aiming and the second is the map script. When enabled, the first
    // also sets the variable on the client.
    ASSERT_EQ(stuffed.size(), 2u);
    EXPECT_STREQ(MSG_ItemString(stuffed[0], 0), "impaim 1;echo improved aim enabled\n");
}

// A map name that would end the "set" or "exec" command is never pasted into the client's script.
TEST_F(HostCmdEnv, MapNameThatCouldAddACommandIsNotSent) {
    // The level itself loads under this name. Only pasting it into script text is refused.
    Start(2, 1, "a;quit");
    ASSERT_TRUE(Client(0, "spawn"));
    std::vector<MsgItem> stuffed = OfOpcode(Decode(Slot(0)->message), svc_stufftext);
    // One text instead of the usual two: the aim message is still sent and the map script is left
    // out.
    ASSERT_EQ(stuffed.size(), 1u);
    EXPECT_STREQ(MSG_ItemString(stuffed[0], 0), "echo improved aim disabled\n");
    EXPECT_TRUE(Printed("not passed to the client's scripts"));
}

}  // namespace
