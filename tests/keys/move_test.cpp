// Buttons driven by "+"/"-" commands, the fraction of a frame they were held, the move built
// from them, the move message in both protocol forms, its pacing, and the impulse choice.
#include <cstring>
#include <vector>

#include "keys_env.h"

using namespace keys_test;

namespace {

// The list is a function-local static, so the plain function RecordSend, the fixture and the tests
// share one copy. It outlives a single test, which is why SetUp clears it.
std::vector<std::vector<uint8_t>>& Sent() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

// Copies just the first cursize bytes, the written part of the buffer, so the size checks in the
// tests see the true message length. Returning 1 stands for a delivered message;
// LostConnectionDisconnects swaps in a sender that returns -1 for the failing case.
int RecordSend(sizebuf* msg) {
    Sent().emplace_back(msg->data, msg->data + msg->cursize);
    return 1;
}

class MoveTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        Sent().clear();
        saved_sender_ = cl_move_sender;
        cl_move_sender = RecordSend;
        cl_move.moves_sent = 2;  // past the map start's unsent moves
    }
    // cl_move_sender is a global, so the recorder has to be taken out again or later tests would
    // keep sending into Sent().
    void TearDown() override { cl_move_sender = saved_sender_; }

    // Comparing the count before and after tells a withheld move from a sent one. Without it a
    // skipped send would hand back the previous message instead of an empty vector.
    std::vector<uint8_t> SendOne(UserMove move = {}) {
        size_t before = Sent().size();
        CL_SendMove(&move);
        return Sent().size() > before ? Sent().back() : std::vector<uint8_t>{};
    }

    int (*saved_sender_)(sizebuf*) = nullptr;
};

}  // namespace

TEST_F(MoveTest, TwoKeysHoldOneButton) {
    // A button has two holding slots, here filled by keys 10 and 11. Releasing 10 empties one
    // slot, so bit 1 (down) stays set until 11 is released as well.
    RunText("+forward 10\n+forward 11\n-forward 10\n");
    EXPECT_EQ(in_forward.state_bits & 1, 1);
    RunText("-forward 99\n");  // a key that never pressed it
    EXPECT_EQ(in_forward.state_bits & 1, 1);
    RunText("-forward 11\n");
    EXPECT_EQ(in_forward.state_bits & 1, 0);
    EXPECT_EQ(in_forward.state_bits & 4, 4);

    EXPECT_EQ(RunText("+jump 1\n+jump 2\n+jump 3\n"), "Three keys down for a button!\n");
    RunText("-jump\n");  // typed without a key: released whatever holds it
    // The exact value 4 shows that a release without a key number also wipes the pending press bit
    // 2. A release by key number keeps that bit, which is how a tap still counts later.
    EXPECT_EQ(in_jump.state_bits, 4);
    EXPECT_EQ(in_jump.holding_keys[0], 0);
    EXPECT_EQ(in_jump.holding_keys[1], 0);
}

TEST_F(MoveTest, KeyBindingDrivesButton) {
    Keys_Bind('w', "+forward");
    Press('w');
    RunQueued();
    // The slot holds the key's own code although the binding text has no number, so the matching
    // release finds the slot and lifts the button.
    EXPECT_EQ(in_forward.holding_keys[0], 'w');
    Release('w');
    RunQueued();
    EXPECT_EQ(in_forward.state_bits & 1, 0);
}

TEST(ButtonFraction, StateTable) {
    struct Case {
        int bits;
        float fraction;
    };
    // Bit 1 means down now, bit 2 pressed since the last read, bit 4 released since then. Down
    // with a fresh press gives 0.5, a tap (2 and 4) gives 0.25, and released then pressed again
    // (7) gives 0.75.
    const Case cases[] = {{2 | 1, 0.5f}, {2, 0}, {4 | 1, 0}, {4, 0}, {1, 1}, {0, 0}, {7, 0.75f}, {6, 0.25f}};
    for (const Case& c : cases) {
        KeyButton b{{0, 0}, c.bits};
        EXPECT_FLOAT_EQ(CL_ButtonFraction(&b), c.fraction) << c.bits;
        // Reading the fraction uses up the two edge bits and leaves just the down bit, so a second
        // read in the next frame gives a whole 1 or 0.
        EXPECT_EQ(b.state_bits, c.bits & 1);
    }
}

TEST_F(MoveTest, KeyMoveFromButtons) {
    UserMove move;
    RunText("+forward 1\n");
    CL_GatherKeyMove(&move);
    EXPECT_FLOAT_EQ(move.forward_speed, 100);  // pressed during this frame
    CL_GatherKeyMove(&move);
    EXPECT_FLOAT_EQ(move.forward_speed, 200);
    RunText("+speed 2\n+moveright 3\n+moveup 4\n");
    // The first call spends the fresh press bits and yields partial speeds. The second sees fully
    // held keys, with +speed doubling the values: 200 to 400 forward, 350 to 700 sideways.
    CL_GatherKeyMove(&move);
    CL_GatherKeyMove(&move);
    EXPECT_FLOAT_EQ(move.forward_speed, 400);
    EXPECT_FLOAT_EQ(move.side_speed, 700);
    EXPECT_FLOAT_EQ(move.up_speed, 400);
    RunText("-speed 2\n-moveright 3\n-moveup 4\n+strafe 5\n+left 6\n+back 7\n");
    CL_GatherKeyMove(&move);
    CL_GatherKeyMove(&move);
    EXPECT_FLOAT_EQ(move.side_speed, -350);
    EXPECT_FLOAT_EQ(move.forward_speed, 0);  // forward and back cancel
    EXPECT_FLOAT_EQ(cl_move.view_angles[1], 0);  // strafing does not turn

    // A tap inside one frame counts a quarter.
    RunText("-strafe 5\n-left 6\n-back 7\n-forward 1\n");
    // Spends the release bits left by the line before, so the next call measures the tap alone:
    // -350 * 0.25 = -87.5.
    CL_GatherKeyMove(&move);
    RunText("+moveleft 8\n-moveleft 8\n");
    CL_GatherKeyMove(&move);
    EXPECT_FLOAT_EQ(move.side_speed, -350 * 0.25f);
}

TEST_F(MoveTest, KeysTurnAndPitchStopsAtLimits) {
    host_tick_seconds = 0.1;
    RunText("+left 1\n");
    CL_TurnByKeys();
    CL_TurnByKeys();
    // At 140 degrees a second a 0.1 second frame turns 14 degrees, so the half frame and the whole
    // one add up to 21.
    EXPECT_NEAR(cl_move.view_angles[1], 0.1 * 140 * 1.5, 0.01);  // half, then whole frame
    RunText("-left 1\n+lookdown 2\n");
    for (int i = 0; i < 20; i++) CL_TurnByKeys();
    EXPECT_FLOAT_EQ(cl_move.view_angles[0], 80);
    RunText("-lookdown 2\n+lookup 3\n");
    for (int i = 0; i < 30; i++) CL_TurnByKeys();
    EXPECT_FLOAT_EQ(cl_move.view_angles[0], -70);
    RunText("-lookup 3\n+right 4\n");
    // The turn covers 29.5 frames of 14 degrees, 413 in total. Starting from about 21 this passes
    // zero twice, so the yaw must be wrapped back into 0 to 360.
    for (int i = 0; i < 30; i++) CL_TurnByKeys();
    EXPECT_GE(cl_move.view_angles[1], 0);
    EXPECT_LT(cl_move.view_angles[1], 360);

    // A lambda without captures is needed to convert to the plain function pointer, and it can
    // reach a static local. Being static, the counter keeps its value between runs and is reset by
    // hand.
    static int holds;
    holds = 0;
    void (*saved)() = cl_hold_pitch;
    cl_hold_pitch = [] { holds++; };
    RunText("-right 4\n+klook 5\n+forward 6\n");
    // The earlier lookup left the pitch at -70. Without this reset the last check would pass even
    // if the forward key did nothing.
    cl_move.view_angles[0] = 0;
    CL_TurnByKeys();
    cl_hold_pitch = saved;
    EXPECT_EQ(holds, 1);
    EXPECT_LT(cl_move.view_angles[0], 0);  // klook: the forward key pitches up
}

TEST_F(MoveTest, MessageFormsOfBothProtocols) {
    client_state.mtime[0] = 12.5;
    cl_move.view_angles[0] = 90;
    cl_move.view_angles[1] = 180;
    cl_move.view_angles[2] = -45;
    cl_move.impulse = 7;
    UserMove move{};
    // The three speeds cover the conversion to 16 bits: 200.9 and -350.9 lose their fraction
    // towards zero, and 1e9 is held at 32767 instead of wrapping.
    move.forward_speed = 200.9f;
    move.side_speed = -350.9f;
    move.up_speed = 1e9f;
    std::vector<uint8_t> m15 = SendOne(move);
    float t;
    // One type byte, a 4-byte time, three angle bytes, three 2-byte speeds, the buttons and the
    // impulse make 16.
    ASSERT_EQ(m15.size(), 16u);
    EXPECT_EQ(m15[0], 3);
    std::memcpy(&t, &m15[1], 4);
    EXPECT_FLOAT_EQ(t, 12.5f);
    // An angle is packed as degrees * 256 / 360: 90 gives 64, 180 gives 128, and -45 gives -32,
    // which is 0xe0 as an unsigned byte.
    EXPECT_EQ(m15[5], 64);
    EXPECT_EQ(m15[6], 128);
    EXPECT_EQ(m15[7], 0xe0);
    // Speeds are stored low byte first. The cast to int16_t brings back the sign, as in 0xfea2 for
    // -350.
    EXPECT_EQ(static_cast<int16_t>(m15[8] | m15[9] << 8), 200);
    EXPECT_EQ(static_cast<int16_t>(m15[10] | m15[11] << 8), -350);
    EXPECT_EQ(static_cast<int16_t>(m15[12] | m15[13] << 8), 32767);
    EXPECT_EQ(m15[14], 0);
    EXPECT_EQ(m15[15], 7);
    EXPECT_EQ(cl_move.impulse, 0);
    EXPECT_FLOAT_EQ(cl_move.last_move.forward_speed, 200.9f);

    cl_move.protocol_version = 16;
    std::vector<uint8_t> m16 = SendOne(move);
    // The newer form sends the angles as 4-byte floats, adding nine bytes to the 16. Yaw therefore
    // starts at 1 + 4 + 4 = 9.
    ASSERT_EQ(m16.size(), 25u);
    EXPECT_EQ(m16[0], 5);
    float yaw;
    std::memcpy(&yaw, &m16[9], 4);
    EXPECT_FLOAT_EQ(yaw, 180);
    // The first send already used up impulse 7, so this message carries 0.
    EXPECT_EQ(m16[24], 0);
}

TEST_F(MoveTest, ShortPressStillSetsButtonBitOnce) {
    RunText("+attack 1\n-attack 1\n+button8 2\n");
    UserMove move;
    CL_GatherKeyMove(&move);
    std::vector<uint8_t> first = SendOne(move);
    ASSERT_EQ(first.size(), 16u);
    // The attack tap is over before the message is built, yet its press bit still sets bit 1 of
    // the buttons. Sending spends that press, so the second message has just the held button8.
    EXPECT_EQ(first[14], 1 | 128);
    std::vector<uint8_t> second = SendOne(move);
    EXPECT_EQ(second[14], 128);  // button8 is still held
}

TEST_F(MoveTest, PacingAndUnsentMoves) {
    cl_move.moves_sent = 0;
    SendOne();
    SendOne();
    EXPECT_TRUE(Sent().empty());  // the first two moves of a map stay home
    SendOne();
    EXPECT_EQ(Sent().size(), 1u);

    client_static.demoplayback = 1;
    SendOne();
    EXPECT_EQ(Sent().size(), 1u);
    client_static.demoplayback = 0;

    // 100 frames a second in a multiplayer game: a move every fifth frame.
    Cvar_RegisterVariable(&sys_ticrate);
    cl_move.maxclients = 4;
    Sent().clear();
    for (int i = 1; i <= 100; i++) {
        // Five steps make 0.0505 seconds and four make 0.0404, so the send interval falls clearly
        // between them and 100 frames give 100 / 5 = 20 messages. Steps of exactly 0.01 could
        // leave the result to rounding.
        host_wall_seconds = i * 0.0101;
        SendOne();
    }
    EXPECT_EQ(Sent().size(), 20u);
}

TEST_F(MoveTest, LostConnectionDisconnects) {
    cl_move_sender = [](sizebuf*) { return -1; };
    client_static.state = ca_connected;
    int m = Mark();
    SendOne();
    EXPECT_NE(Since(m).find("CL_SendMove: lost server connection"), std::string::npos);
    EXPECT_EQ(client_static.state, ca_disconnected);
}

TEST_F(MoveTest, NotConnectedSendsNothing) {
    cl_move_sender = saved_sender_;  // the connection's own sender
    client_static.state = ca_disconnected;
    int m = Mark();
    SendOne();
    EXPECT_EQ(Since(m), "");
    // The counter goes from the 2 set in SetUp to 3 even though nothing leaves, and the missing
    // connection is not reported as a lost one.
    EXPECT_EQ(cl_move.moves_sent, 3);
}

TEST_F(MoveTest, ImpulseWeaponPreference) {
    Cvar_Set("cl_autoimpulse", "1");
    struct Case {
        int items;
        int ammo8;
        int expect;
    };
    // The command takes the first listed weapon that is owned and has ammunition. With all three
    // item bits and ammo it picks 7, without 0x20 it falls to 6, and without ammo to 1. When none
    // qualifies, as with no items, the first number is used.
    const Case cases[] = {{0x20 | 0x10 | 0x1000, 1, 7}, {0x10 | 0x1000, 1, 6}, {0x20 | 0x10 | 0x1000, 0, 1},
                          {0x1000, 5, 1}, {0, 5, 7}};
    for (const Case& c : cases) {
        client_state.items = c.items;
        client_state.stats[8] = c.ammo8;
        RunText("impulse 7 6 1\n");
        EXPECT_EQ(cl_move.impulse, c.expect) << c.items << " " << c.ammo8;
        EXPECT_EQ(cl_move.auto_impulse, c.expect);
    }
    RunText("i 10\n");
    EXPECT_EQ(cl_move.impulse, 10);
    // A single number is a direct choice, so it clears the remembered automatic one even while the
    // preference is on.
    EXPECT_EQ(cl_move.auto_impulse, 0);
    Cvar_Set("cl_autoimpulse", "0");
    // The planted 3 must survive: with the preference off, the command leaves auto_impulse alone.
    // The argument also shows that hexadecimal is read, 0x0b being 11.
    cl_move.auto_impulse = 3;
    RunText("impulse 0x0b\n");
    EXPECT_EQ(cl_move.impulse, 11);
    EXPECT_EQ(cl_move.auto_impulse, 3);
}
