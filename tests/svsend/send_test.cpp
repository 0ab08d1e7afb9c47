// Client datagrams and sending: the player's client data in byte form, frag
// broadcasts, the per-frame pass over slots through the loopback driver
// (datagrams, keepalives, drops) and reliable messages longer than one piece.
#include <cstring>
#include <limits>

#include "client/client.h"
#include "core/common.h"
#include "host/host.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/sv_send.h"
#include "svsend_env.h"

namespace {

using namespace models_test;

// Gives each test a level, the first player's edict standing on the ground, and an empty 256-byte
// message owned by the fixture. Tests change the edict's fields and then read what
// SV_WritePlayerData put in the message.
class ClientData : public SendEnv {
protected:
    void SetUp() override {
        SendEnv::SetUp();
        MakeLevel();
        player_ = EDICT_NUM(1);
        E_FLOAT(player_, FLD_edict_flags) = 512;  // on the ground
        SZ_Init(&msg_, storage_, sizeof storage_);
    }
    edict* player_ = nullptr;
    sizebuf msg_{};
    uint8_t storage_[256];
};

TEST_F(ClientData, StandingPlayerSendsTheShortForm) {
    SV_WritePlayerData(player_, &msg_);
    ASSERT_EQ(msg_.cursize, 16);
    EXPECT_EQ(msg_.data[0], svc_clientdata);
    // 0x4600 is 0x4000 + 0x0400 + 0x0200: weapon model, on the ground, and items. The eye offset
    // of 22 that MakeLevel sets is the default view height, so it adds no bit and no byte.
    EXPECT_EQ(msg_.data[1] | (msg_.data[2] << 8), 0x4600);
    // The offset follows from the short form: opcode at 0, flags at 1, four bytes of items at 3,
    // weapon model at 7, health at 8. Any optional field placed before the items would shift it.
    EXPECT_EQ(msg_.data[8] | (msg_.data[9] << 8), 100);  // health, after items and weapon model
}

TEST_F(ClientData, VelocityIsSentInSixteenthsTowardZero) {
    E_VECTOR(player_, FLD_speed_vector)[0] = 100;
    SV_WritePlayerData(player_, &msg_);
    int bits = msg_.data[1] | (msg_.data[2] << 8);
    EXPECT_EQ(bits, 0x4600 | SU_VELOCITY1);
    // 100 / 16 is 6.25, sent as 6. The byte comes straight after the two flag bytes because no
    // view height or pitch field precedes it.
    EXPECT_EQ(int8_t(msg_.data[3]), 6);
    auto items = Decode(msg_);
    ASSERT_EQ(items.size(), 1u);
}

TEST_F(ClientData, ActiveWeaponIsABitNumberOutsideTheStandardGame) {
    E_FLOAT(player_, FLD_weapon_kind) = 16;
    com_standard_game = 0;
    SV_WritePlayerData(player_, &msg_);
    // The active weapon is the last byte of the message. 16 is 1 << 4, so outside the standard
    // game the bit number 4 is sent; in the standard game the value 16 goes out as it is.
    EXPECT_EQ(msg_.data[msg_.cursize - 1], 4);
    SZ_Reset(&msg_);
    com_standard_game = 1;
    SV_WritePlayerData(player_, &msg_);
    EXPECT_EQ(msg_.data[msg_.cursize - 1], 16);
}

TEST_F(ClientData, DamageAndViewFixComeFirstAndAreCleared) {
    edict* source = Thing(100, 0, 40);
    E_FLOAT(player_, FLD_damage_taken) = 12;
    E_FLOAT(player_, FLD_damage_saved) = 3;
    // The source gives the damage message its position. Its box is symmetric, so its centre is at
    // its x of 100, the value expected after the saved and taken amounts.
    E_INT(player_, FLD_damage_source) = EDICT_TO_PROG(source);
    E_FLOAT(player_, FLD_fix_view) = 1;
    SV_WritePlayerData(player_, &msg_);
    auto items = Decode(msg_);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].opcode, svc_damage);
    EXPECT_EQ(items[0].values[0], 3);
    EXPECT_EQ(items[0].values[1], 12);
    EXPECT_EQ(items[0].values[2], 100);
    EXPECT_EQ(items[1].opcode, svc_setangle);
    EXPECT_EQ(items[2].opcode, svc_clientdata);
    // Writing uses up the damage and the view fix: the fields are zeroed so that the next frame's
    // message doesn't repeat them.
    EXPECT_EQ(E_FLOAT(player_, FLD_damage_taken), 0);
    EXPECT_EQ(E_FLOAT(player_, FLD_fix_view), 0);
}

TEST_F(ClientData, SinglePlayerWritesTheClientStateAndPickupTimes) {
    // One slot, with no demo and no dedicated server, makes this a game without a network, so the
    // data goes directly into client_state and the message stays empty.
    svs.maxclients = 1;
    client_state.time = 7.5;
    // The client already holds item bit 0. Of the new value 9, only bit 3 is a pickup, so only its
    // get time becomes 7.5; the time for bit 0 keeps the 0 from SetUp.
    client_state.items = 1;
    E_FLOAT(player_, FLD_item_bits) = 1 | 8;
    E_FLOAT(player_, FLD_armour_points) = 50;
    E_VECTOR(player_, FLD_speed_vector)[1] = 33;
    SV_WritePlayerData(player_, &msg_);
    EXPECT_EQ(msg_.cursize, 0);
    EXPECT_EQ(client_state.items, 9);
    EXPECT_EQ(client_state.item_gettime[3], 7.5f);
    EXPECT_EQ(client_state.item_gettime[0], 0);
    EXPECT_EQ(client_state.stats[STAT_ARMOR], 50);
    EXPECT_EQ(client_state.stats[STAT_HEALTH], 100);
    EXPECT_EQ(client_state.mvelocity[0][1], 33);
    EXPECT_TRUE(client_state.onground);
}

class Sending : public SendEnv {};

TEST_F(Sending, FragChangeIsBroadcastOnce) {
    MakeLevel("", 3);
    for (int i = 0; i < 3; i++) svs.clients[i].active = i != 2;
    // Slot 1 belongs to edict 2. Its last broadcast count is 3 and its edict now has 4, so one
    // update naming slot 1 with the value 4 goes to each active client. Slot 2 is inactive and
    // gets nothing.
    svs.clients[1].old_frags = 3;
    E_FLOAT(EDICT_NUM(2), FLD_frag_count) = 4;
    SV_BroadcastReliable();
    for (int i = 0; i < 2; i++) {
        auto items = Decode(svs.clients[i].message);
        ASSERT_EQ(items.size(), 1u) << i;
        EXPECT_EQ(items[0].opcode, svc_updatefrags);
        EXPECT_EQ(items[0].values[0], 1);
        EXPECT_EQ(items[0].values[1], 4);
    }
    EXPECT_EQ(svs.clients[2].message.cursize, 0);
    SZ_Reset(&svs.clients[0].message);
    // The first call brought old_frags up to date, so a second one finds no change and adds
    // nothing to the emptied message.
    SV_BroadcastReliable();
    EXPECT_EQ(svs.clients[0].message.cursize, 0);
}

// The particle message: eleven bytes after the opcode; direction in sixteenths held to a
// signed byte (none when it is not a number), count and colour as their low bytes.
TEST_F(Sending, ParticleMessageHoldsItsDirectionToAByte) {
    MakeLevel();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float org[3] = {1, -2, 3}, dir[3] = {nan, 100, -100};
    const int before = sv.datagram.cursize;
    SV_QueueParticle(org, dir, 300, 20);
    // One opcode byte, three coordinates of two bytes, three direction bytes, then count and
    // colour: 1 + 6 + 3 + 2 = 12.
    ASSERT_EQ(sv.datagram.cursize - before, 12);
    const uint8_t* m = sv.datagram.data + before;
    EXPECT_EQ(m[0], svc_particle);
    // Coordinates travel in eighths of a unit, so 1 becomes 8 and -2 becomes -16.
    EXPECT_EQ(int16_t(m[1] | m[2] << 8), 8);
    EXPECT_EQ(int16_t(m[3] | m[4] << 8), -16);
    EXPECT_EQ(int8_t(m[7]), 0);
    // 100 * 16 is 1600, held to 127, and -1600 is held to -128. Without the limit the low byte
    // alone would be sent, giving an unrelated direction.
    EXPECT_EQ(int8_t(m[8]), 127);
    EXPECT_EQ(int8_t(m[9]), -128);
    EXPECT_EQ(m[10], 20);
    EXPECT_EQ(m[11], 300 & 255);
}

TEST_F(Sending, SpawnedClientGetsTimePlayerDataEntitiesAndTheSharedDatagram) {
    MakeLevel();
    ysocket* client = Connect(0);
    svs.clients[0].spawned = 1;
    Thing(0, 100, 40);
    SVC_Print(&sv.datagram, "shared");
    SV_TransmitToClients();
    // NET_GetMessage gives 2 for an unreliable datagram, 1 for a reliable message and 0 when
    // nothing is waiting.
    ASSERT_EQ(NET_GetMessage(client), 2);
    // Decode copies its input into NetMessage, so the bytes are taken out first; passing
    // NetMessage's own buffer would make memcpy's source and target overlap.
    std::vector<uint8_t> got(NetMessage.data, NetMessage.data + NetMessage.cursize);
    auto items = Decode(got.data(), int(got.size()));
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].opcode, svc_time);
    EXPECT_EQ(items[1].opcode, svc_clientdata);
    EXPECT_EQ(items[2].opcode, kMsgFastUpdate);
    EXPECT_EQ(items.back().opcode, svc_print);
    EXPECT_EQ(NET_GetMessage(client), 0);
}

TEST_F(Sending, ConnectingClientGetsKeepalivesEveryFiveSeconds) {
    MakeLevel();
    ysocket* client = Connect(0);
    host_wall_seconds = 100;
    // At 100 only 4 seconds have gone by and nothing is sent. At 101.5 it is 5.5 seconds, so a
    // single svc_nop goes out and the time of the last message moves up to 101.5.
    svs.clients[0].last_message_time = 96;
    SV_TransmitToClients();
    EXPECT_EQ(NET_GetMessage(client), 0);
    host_wall_seconds = 101.5;
    SV_TransmitToClients();
    ASSERT_EQ(NET_GetMessage(client), 2);
    ASSERT_EQ(NetMessage.cursize, 1);
    EXPECT_EQ(NetMessage.data[0], svc_nop);
    EXPECT_EQ(svs.clients[0].last_message_time, 101.5);
}

TEST_F(Sending, OverflowedReliableMessageDropsInTheSameFrame) {
    MakeLevel();
    Connect(0);
    svs.clients[0].sendsignon = 1;
    // Set by hand to stand for a message that ran over its buffer, which the slots allow through
    // allowoverflow. The flag must be cleared along with the drop.
    svs.clients[0].message.overflowed = 1;
    SV_TransmitToClients();
    EXPECT_FALSE(svs.clients[0].active);
    EXPECT_EQ(svs.clients[0].message.overflowed, 0);
}

TEST_F(Sending, LongReliableMessageGoesInPiecesCutBetweenMessages) {
    MakeLevel();
    ysocket* client = Connect(0);
    ClientSlot* slot = &svs.clients[0];
    slot->sendsignon = 1;
    std::vector<uint8_t> expected;
    // Lengths vary from 40 to 89 filler characters, so message ends don't fall at regular offsets
    // and a cut at a fixed size would split one.
    for (int i = 0; i < 300; i++) {
        char text[128];
        snprintf(text, sizeof text, "line %03d %s\n", i, std::string(size_t(40 + i % 50), 'x').c_str());
        SVC_Print(&slot->message, text);
    }
    expected.assign(slot->message.data, slot->message.data + slot->message.cursize);
    // More than two full pieces, so at least three are needed; the count after the loop relies on
    // this.
    ASSERT_GT(expected.size(), 2u * SV_RELIABLE_PIECE);

    std::vector<uint8_t> received;
    int pieces = 0;
    for (int frame = 0; frame < 10 && received.size() < expected.size(); frame++) {
        SV_TransmitToClients();
        ASSERT_TRUE(slot->active);
        int r = NET_GetMessage(client);
        if (r != 1) continue;
        pieces++;
        EXPECT_LE(NetMessage.cursize, SV_RELIABLE_PIECE);
        // Every piece decodes on its own: it was cut between messages.
        std::vector<uint8_t> piece(NetMessage.data, NetMessage.data + NetMessage.cursize);
        auto items = Decode(piece.data(), int(piece.size()));
        EXPECT_FALSE(items.empty());
        received.insert(received.end(), piece.begin(), piece.end());
        // sendsignon must stay set while bytes remain, so that later frames go on sending, and
        // clear once the message is empty.
        EXPECT_EQ(slot->sendsignon, slot->message.cursize ? 1 : 0);
    }
    EXPECT_GE(pieces, 3);
    // The pieces joined in order of arrival must equal the original, so nothing is lost, repeated
    // or reordered at the cuts.
    EXPECT_EQ(received, expected);
    EXPECT_EQ(slot->message.cursize, 0);
}

// The frame's datagram and a reliable piece of nearly the loopback queue's size go out in the
// same frame: the datagram gives way and the local client keeps its connection.
TEST_F(Sending, FullDatagramAndLargeReliablePieceKeepTheLocalClient) {
    MakeLevel();
    ysocket* client = Connect(0);
    ClientSlot* slot = &svs.clients[0];
    slot->spawned = 1;
    std::string filler(200, 'd');
    while (sv.datagram.cursize < MAX_DATAGRAM - 600) SVC_Print(&sv.datagram, filler.c_str());
    std::vector<uint8_t> expected;
    while (slot->message.cursize < SV_RELIABLE_PIECE - 300) SVC_Print(&slot->message, filler.c_str());
    // The filling stops short of SV_RELIABLE_PIECE, so the whole message fits one piece and must
    // be gone after a single frame.
    expected.assign(slot->message.data, slot->message.data + slot->message.cursize);

    int m = Mark();
    SV_TransmitToClients();
    EXPECT_TRUE(slot->active);
    EXPECT_FALSE(Printed(m, "overflow"));
    EXPECT_EQ(slot->message.cursize, 0);
    std::vector<uint8_t> reliable;
    // Reads until the queue is empty, four messages at most. A datagram, should one have got
    // through, is passed over, so the check doesn't depend on which of the two arrives first.
    for (int i = 0; i < 4; i++) {
        int r = NET_GetMessage(client);
        if (r == 0) break;
        if (r == 1) reliable.assign(NetMessage.data, NetMessage.data + NetMessage.cursize);
    }
    EXPECT_EQ(reliable, expected);
}

TEST_F(Sending, ReliableMessageThatCannotBeCutDropsTheClient) {
    MakeLevel();
    ysocket* client = Connect(0);
    ClientSlot* slot = &svs.clients[0];
    slot->sendsignon = 1;
    // Being 100 bytes over the piece size, the message has to be cut, but no message end can be
    // found in it.
    std::vector<uint8_t> junk(SV_RELIABLE_PIECE + 100, 0);  // opcode 0 is no message
    SZ_Append(&slot->message, junk.data(), int(junk.size()));
    int m = Mark();
    SV_TransmitToClients();
    EXPECT_FALSE(slot->active);
    // Nothing reliable may reach the client; a datagram or an empty queue is accepted.
    EXPECT_NE(NET_GetMessage(client), 1);
    EXPECT_TRUE(Printed(m, "cannot be cut"));
}

TEST_F(Sending, FailedDatagramDropsTheClient) {
    MakeLevel();
    ysocket* client = Connect(0);
    ClientSlot* slot = &svs.clients[0];
    slot->spawned = 1;
    NET_CloseSocket(client);  // the server's end loses its peer: its sends fail
    SV_TransmitToClients();
    EXPECT_FALSE(slot->active);
}

}  // namespace
