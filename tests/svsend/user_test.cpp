// Player input on the server: the client string command filter, reading client
// messages through the loopback driver (moves, buttons, impulses, bad input),
// and the movement think that turns a move into angles and velocity.
#include <cctype>
#include <cstring>
#include <string>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "host/host.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/sv_phys.h"
#include "server/sv_user.h"
#include "svsend_env.h"

namespace {

using namespace models_test;

// Each text is judged by its first word alone: leading blanks, quotes round the word and upper
// case do not matter, but a longer word that merely starts with an accepted one ("sayfoo",
// "statusx", "notarget2") is refused, as is empty text.
TEST(ClientCommandFilter, WholeFirstWordMustBeAnAcceptedCommand) {
    struct Case {
        const char* text;
        bool allowed;
    } cases[] = {
        {"say hello", true},       {"SAY hello", true},         {"say_team go", true},
        {"  status", true},        {"\"say\" quoted", true},     {"kick 2", true},
        {"give h 100", true},      {"qcexec fn", true},          {"prespawn", true},
        {"upgrade ProtoUp1", true}, {"sayfoo", false},           {"statusx", false},
        {"ban someone", false},    {"bandit", false},            {"quit", false},
        {"exec autoexec.cfg", false}, {"", false},               {"bind x quit", false},
        {"kill;quit", false},      {"notarget2", false},
    };
    // This is a plain TEST without the SendEnv fixture, so it hands Memory_Init its own 8 MiB (8
    // << 20 bytes). The vector is static so that pointers kept into it stay valid after the test
    // body returns.
    static std::vector<uint8_t> pool(8 << 20);
    Memory_Init(pool.data(), int(pool.size()));
    Cbuf_Startup();
    for (const Case& c : cases) EXPECT_EQ(SV_ClientCommandAllowed(c.text), c.allowed) << c.text;
}

// Holds slot 0 connected over the loopback pair and already spawned, so a test can write bytes at
// the client's end and let the server read them.
class PlayerInput : public SendEnv {
protected:
    // The order matters: the level must exist before a slot can be connected, and the slot's edict
    // is fetched only after that.
    void SetUp() override {
        SendEnv::SetUp();
        // The tests read button3 and button8 through pr_optional, so the compiled program has to
        // declare both fields.
        MakeLevel(".float button3; .float button8;");
        client_ = Connect(0);
        slot_ = &svs.clients[0];
        slot_->spawned = 1;
        player_ = slot_->edict;
        // SV_ReadClientMessage takes no argument; the slot to read is handed over in this global.
        host_current_slot = slot_;
        host_tick_seconds = 0.05;
        key_dest = key_game;
    }
    // Sends the bytes as one datagram from the client's end. An ASSERT that fails in a void helper
    // leaves only the helper, so the calling test still runs on to its own checks.
    void Send(const std::vector<uint8_t>& bytes) {
        sizebuf b;
        std::vector<uint8_t> copy = bytes;
        SZ_Init(&b, copy.data(), int(copy.size()));
        // SZ_Init is given only the storage and its capacity; the bytes are already in place, so
        // the used size is set by hand.
        b.cursize = int(copy.size());
        ASSERT_EQ(NET_SendDatagram(client_, &b), 1);
    }
    // Encodes one move with CLC_Move and sends it. The protocol picks the form of the angles: the
    // tests use 15 for the short form and 16 for floats. The client time is fixed at 0.75, which
    // is what the ping check in the first test relies on.
    void SendMove(int protocol, const float angles[3], int forward, int side, int up, int buttons, int impulse) {
        uint8_t data[64];
        sizebuf b;
        SZ_Init(&b, data, sizeof data);
        ASSERT_TRUE(CLC_Move(&b, protocol, 0.75f, angles, forward, side, up, buttons, impulse));
        Send(std::vector<uint8_t>(data, data + b.cursize));
    }
    // Each call makes a datagram of its own, so several calls queue several messages for a later
    // read.
    void SendString(const char* text) {
        uint8_t data[256];
        sizebuf b;
        SZ_Init(&b, data, sizeof data);
        ASSERT_TRUE(CLC_StringCmd(&b, text));
        Send(std::vector<uint8_t>(data, data + b.cursize));
    }
    ysocket* client_ = nullptr;
    ClientSlot* slot_ = nullptr;
    edict* player_ = nullptr;
};

// The short form rounds the angles, so they are compared with a tolerance of 1.5 degrees, while
// the speeds must come through exactly.
TEST_F(PlayerInput, MoveSetsViewAnglesSpeedsButtonsAndImpulse) {
    const float angles[3] = {45, 90, 0};
    SendMove(15, angles, 200, -100, 0, 0xFF, 5);
    ASSERT_EQ(SV_ReadClientMessage(), 1);
    EXPECT_NEAR(E_VECTOR(player_, FLD_view_angles)[0], 45, 1.5);
    EXPECT_NEAR(E_VECTOR(player_, FLD_view_angles)[1], 90, 1.5);
    EXPECT_EQ(slot_->move[3], 200);
    EXPECT_EQ(slot_->move[4], -100);
    // All eight bits are set, yet button1 stays 0, because no bit feeds it. Bit 0 goes to button0
    // and bit 1 to button2, as the second move with buttons = 2 confirms.
    EXPECT_EQ(E_FLOAT(player_, FLD_button0), 1);
    EXPECT_EQ(E_FLOAT(player_, FLD_button1), 0);
    EXPECT_EQ(E_FLOAT(player_, FLD_button2), 1);
    EXPECT_EQ(E_FLOAT(player_, pr_optional.button3), 1);
    EXPECT_EQ(E_FLOAT(player_, pr_optional.button8), 1);
    EXPECT_EQ(E_FLOAT(player_, FLD_impulse_code), 5);
    EXPECT_EQ(slot_->num_pings, 1);
    EXPECT_NEAR(slot_->ping_times[0], 0.25, 1e-6);

    // The game program sees what the client pressed.
    G_INT(PG_acting_edict) = EDICT_TO_PROG(player_);
    // The acting edict has to be set before the call, since "watch" gets no parameters; its
    // findings are read back from the two seen_ globals.
    PR_ExecuteProgram(Function("watch"));
    EXPECT_EQ(G_FLOAT(ED_GlobalDefByName("seen_button")->ofs), 1);
    EXPECT_EQ(G_FLOAT(ED_GlobalDefByName("seen_impulse")->ofs), 5);

    // A zero impulse keeps the last one; buttons follow each move.
    SendMove(15, angles, 0, 0, 0, 2, 0);
    // Buttons = 2 sets only bit 1, so button0 and button3 fall back to 0 while button2 stays 1.
    ASSERT_EQ(SV_ReadClientMessage(), 1);
    EXPECT_EQ(E_FLOAT(player_, FLD_impulse_code), 5);
    EXPECT_EQ(E_FLOAT(player_, FLD_button0), 0);
    EXPECT_EQ(E_FLOAT(player_, FLD_button2), 1);
    EXPECT_EQ(E_FLOAT(player_, pr_optional.button3), 0);
}

TEST_F(PlayerInput, FloatAnglesWithTheUpgradeOrImpaim) {
    const float angles[3] = {12.345f, 271.5f, 0};
    SendMove(16, angles, 0, 0, 0, 0, 0);
    ASSERT_EQ(SV_ReadClientMessage(), 1);
    EXPECT_FLOAT_EQ(E_VECTOR(player_, FLD_view_angles)[0], 12.345f);

    // With "impaim" the short form's angles are floats too.
    impaim.value = 1;
    // The short form is laid out by hand: the command byte, a float time, three float angles,
    // three 16-bit speeds, then one byte each for buttons and impulse, 1 + 16 + 6 + 2 = 25 bytes.
    std::vector<uint8_t> m = {clc_move};
    auto put_float = [&](float f) {
        uint8_t b[4];
        memcpy(b, &f, 4);
        m.insert(m.end(), b, b + 4);
    };
    put_float(0.5f);
    put_float(7.25f);
    put_float(33.5f);
    put_float(0);
    for (int i = 0; i < 3; i++) m.insert(m.end(), {0, 0});
    m.insert(m.end(), {0, 0});
    Send(m);
    EXPECT_EQ(SV_ReadClientMessage(), 1);
    // The variable is global, so it is put back before the last check. The read above is an EXPECT
    // because a failing ASSERT would return and skip this reset.
    impaim.value = 0;
    EXPECT_FLOAT_EQ(E_VECTOR(player_, FLD_view_angles)[1], 33.5f);
}

TEST_F(PlayerInput, BadMessagesDropTheClient) {
    const std::vector<std::vector<uint8_t>> bad = {
        {clc_disconnect},
        {9},                       // no such command
        {clc_move, 0, 0, 0},       // ends inside the move
        {clc_stringcmd, 's', 'a'}, // unterminated command
    };
    for (const auto& m : bad) {
        SCOPED_TRACE(int(m.size()));
        Send(m);
        // A return of 0 reports a message that cannot be carried on with; reading alone does not
        // yet drop the slot.
        EXPECT_EQ(SV_ReadClientMessage(), 0);
        SV_ReadClientMessage();  // whatever is left of the message
    }
    // The slot is dropped by the per-frame pass.
    Send({clc_nop, 9});
    // The valid clc_nop comes first, so the failure on command 9 arises partway through a message.
    // The pass then acts on the failed read.
    SV_ProcessClients();
    EXPECT_FALSE(slot_->active);
}

TEST_F(PlayerInput, StringCommandsRunOnlyWhenAccepted) {
    G_FLOAT(PG_dm_setting) = 0;
    int m = Mark();
    SendString("GOD");  // the name test ignores case; the host's command toggles god mode
    SendString("quit");
    SendString("ban player1");
    SendString("godly");
    // One call reads all four queued datagrams and still returns 1: a refused command is printed
    // and skipped, not treated as a bad message.
    ASSERT_EQ(SV_ReadClientMessage(), 1);
    EXPECT_EQ(int(E_FLOAT(player_, FLD_edict_flags)) & 64, 64) << Since(m);
    EXPECT_TRUE(Printed(m, "player0 tried to quit"));
    EXPECT_TRUE(Printed(m, "player0 tried to ban player1"));
    EXPECT_TRUE(Printed(m, "player0 tried to godly"));
    EXPECT_TRUE(slot_->active);
}

TEST_F(PlayerInput, NoMovementBeforeSpawnOrWhilePaused) {
    slot_->spawned = 0;
    const float angles[3] = {0, 0, 0};
    SendMove(15, angles, 300, 0, 0, 0, 0);
    SV_ProcessClients();
    EXPECT_EQ(slot_->move[3], 0);

    slot_->spawned = 1;
    // 512 is the on-ground flag, set so that the move would give speed if it were applied.
    E_FLOAT(player_, FLD_edict_flags) = 512;
    sv.paused = 1;
    SendMove(15, angles, 300, 0, 0, 0, 0);
    SV_ProcessClients();
    EXPECT_EQ(slot_->move[3], 300);  // read...
    EXPECT_EQ(E_VECTOR(player_, FLD_speed_vector)[0], 0);  // ...but not applied
    sv.paused = 0;

    // Single player with the console up stops the think too.
    svs.maxclients = 1;
    // No further move is sent: the 300 read while paused stays in slot_->move, so only key_dest
    // differs between the two passes that follow.
    key_dest = key_console;
    SV_ProcessClients();
    EXPECT_EQ(E_VECTOR(player_, FLD_speed_vector)[0], 0);
    key_dest = key_game;
    SV_ProcessClients();
    EXPECT_GT(E_VECTOR(player_, FLD_speed_vector)[0], 0);
}

// Drives the movement think directly, without a connection: tests write the move into the slot and
// the state into the edict, then call SV_RunPlayerInput.
class Movement : public SendEnv {
protected:
    void SetUp() override {
        SendEnv::SetUp();
        MakeLevel();
        slot_ = &svs.clients[0];
        slot_->active = slot_->spawned = 1;
        player_ = slot_->edict;
        // SV_RunPlayerInput has no parameters and works from move_edict, host_current_slot and the
        // tick length, so all three are set here.
        move_edict = player_;
        host_current_slot = slot_;
        host_tick_seconds = 0.05;
        E_FLOAT(player_, FLD_edict_flags) = 512;
    }
    // Points into the edict's own fields, so writing through it sets the player's velocity.
    float* Vel() { return E_VECTOR(player_, FLD_speed_vector); }
    ClientSlot* slot_ = nullptr;
    edict* player_ = nullptr;
};

TEST_F(Movement, GroundMoveTurnsAndAcceleratesAlongTheView) {
    Vec_Set(E_VECTOR(player_, FLD_view_angles), 30, 90, 0);
    slot_->move[3] = 200;
    SV_RunPlayerInput();
    EXPECT_NEAR(E_VECTOR(player_, FLD_angles)[1], 90, 1e-4);
    // The body takes a third of the view's pitch with the sign turned: 30 becomes -10.
    EXPECT_NEAR(E_VECTOR(player_, FLD_angles)[0], -10, 1e-4);
    EXPECT_NEAR(Vel()[0], 0, 1e-3);
    EXPECT_NEAR(Vel()[1], 100, 1e-3);  // 10 * 0.05 * 200
    EXPECT_EQ(Vel()[2], 0);
}

TEST_F(Movement, FrictionUsesStopSpeedAndIsStrongerAtALedge) {
    // At 50 the player is slower than the stop speed of 100, so friction is reckoned from 100 and
    // takes 20 instead of 10.
    Vel()[0] = 50;
    SV_RunPlayerInput();
    EXPECT_NEAR(Vel()[0], 30, 1e-3);  // 50 - 0.05 * 100 * 4

    // High above the floor with the ground flag: no floor 34 units below the probe.
    E_VECTOR(player_, FLD_position)[2] = 200;
    Vel()[0] = 50;
    SV_RunPlayerInput();
    EXPECT_NEAR(Vel()[0], 10, 1e-3);  // 50 - 0.05 * 100 * 4 * 2

    // Friction would take far more than 0.5 here; the speed must stop at 0 and not turn backwards.
    Vel()[0] = 0.5f;
    SV_RunPlayerInput();
    EXPECT_EQ(Vel()[0], 0);
}

TEST_F(Movement, AirControlAndSinkingInWater) {
    E_FLOAT(player_, FLD_edict_flags) = 0;
    slot_->move[3] = 320;
    SV_RunPlayerInput();
    // Plain acceleration would give 10 * 0.05 * 320 = 160; in the air the gain is held to 30.
    EXPECT_NEAR(Vel()[0], 30, 1e-3);

    // Velocity and move are cleared so that the downward speed can come only from the water.
    Vec_Clear(Vel());
    slot_->move[3] = 0;
    E_FLOAT(player_, FLD_water_depth) = 2;
    SV_RunPlayerInput();
    EXPECT_NEAR(Vel()[2], -21, 1e-3);  // wish 42 down, 10 * 42 * 0.05 per frame
}

// The ground flag and a forward move of 200 are set, so any movement code that still ran would
// show in the angles or the velocity.
TEST_F(Movement, DeadPlayerOnlyLosesPunch) {
    E_FLOAT(player_, FLD_hit_points) = 0;
    Vec_Set(E_VECTOR(player_, FLD_view_kick), 5, 0, 0);
    Vec_Set(E_VECTOR(player_, FLD_view_angles), 30, 90, 0);
    slot_->move[3] = 200;
    SV_RunPlayerInput();
    // The kick fades by 10 a second: 5 - 10 * 0.05 = 4.5.
    EXPECT_NEAR(E_VECTOR(player_, FLD_view_kick)[0], 4.5, 1e-4);
    EXPECT_EQ(E_VECTOR(player_, FLD_angles)[1], 0);
    EXPECT_EQ(Vel()[1], 0);
}

TEST_F(Movement, IdealPitchOnFlatFloorAndOverADrop) {
    // 7 is a marker: it becomes 0 if the function settles on a pitch, and stays 7 if it gives up
    // without writing.
    E_FLOAT(player_, FLD_ideal_view_pitch) = 7;
    SV_SetPlayerIdealPitch(player_);
    EXPECT_EQ(E_FLOAT(player_, FLD_ideal_view_pitch), 0);
    E_FLOAT(player_, FLD_ideal_view_pitch) = 7;
    E_VECTOR(player_, FLD_position)[2] = 200;  // the floor is beyond 160 units below the eye
    SV_SetPlayerIdealPitch(player_);
    EXPECT_EQ(E_FLOAT(player_, FLD_ideal_view_pitch), 7);
}

}  // namespace
