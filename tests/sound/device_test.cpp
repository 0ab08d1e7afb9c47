// The output device: the ring back end on SDL's dummy driver, the choice of rate, the block
// back end's queue of 1024-byte blocks and its play position.
#include "sound_env.h"

using namespace sound_test;

namespace {

// Real SDL output (the dummy driver under CTest): the device opens, the descriptor describes a
// 64 KB ring of 16-bit stereo, and frames mix ahead without the clock ever running backwards.
TEST_F(SoundTest, RingOutputOnSdl) {
    FreshSound({""}, false);
    int m = StartMark();
    ASSERT_TRUE(snd_started) << Since(m);
    EXPECT_TRUE(Printed(m, "Ring sound initialized"));
    EXPECT_TRUE(snd_ring_in_use);
    EXPECT_EQ(shm->channels, 2);
    EXPECT_EQ(shm->samplebits, 16);
    EXPECT_EQ(shm->samples, 32768);
    EXPECT_EQ(shm->speed, 11025);
    int last = -1;
    for (int f = 0; f < 20; f++) {
        S_Frame(kZero, kZero, kZero, kZero);
        EXPECT_GE(soundtime, last);
        EXPECT_GE(paintedtime, soundtime);
        EXPECT_LE(paintedtime - soundtime, 1102 + 1);
        last = soundtime;
    }
    S_Close();
    EXPECT_FALSE(SndOut_IsOpen());
    EXPECT_EQ(shm, nullptr);
}

struct SpeedCase {
    std::vector<const char*> args;
    int speed;
    const char* message;
};

TEST_F(SoundTest, OutputRateFromTheCommandLine) {
    const SpeedCase cases[] = {
        {{"", "-sndspeed", "22050"}, 22050, nullptr},
        {{"", "-sndspeed", "44100"}, 44100, nullptr},
        {{"", "-sndspeed"}, 11025, nullptr},  // last argument: ignored
        {{"", "-sndspeed", "5"}, 11025, "-sndspeed 5 refused"},
        {{"", "-sndspeed", "-44100"}, 11025, "refused"},
        {{"", "-sndspeed", "0"}, 11025, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(last)");
        FreshSound(c.args);
        int m = StartMark();
        ASSERT_NE(shm, nullptr);
        EXPECT_EQ(shm->speed, c.speed);
        if (c.message) {
            EXPECT_TRUE(Printed(m, c.message)) << Since(m);
        }
        CloseSound();
    }
}

// "-wavonly" never tries the ring: 8 blocks of 1024 bytes are kept queued and the play position
// follows the count of blocks sent.
TEST_F(SoundTest, BlockOutput) {
    FreshSound({"", "-wavonly"});
    int m = StartMark();
    EXPECT_FALSE(Printed(m, "Ring sound"));
    EXPECT_TRUE(Printed(m, "Wave sound initialized"));
    ASSERT_TRUE(snd_block_in_use);
    EXPECT_EQ(SNDDMA_PlayPosition(), 0);
    m = Mark();
    SNDDMA_QueueBlocks();
    EXPECT_TRUE(Printed(m, "Sound overrun"));  // the sink plays everything at once
    EXPECT_EQ(Sink().size(), 8u * 1024);
    EXPECT_EQ(SNDDMA_PlayPosition(), 8 * 1024 / 2);
    SNDDMA_QueueBlocks();
    EXPECT_EQ(Sink().size(), 16u * 1024);
    // Blocks go out in ring order and wrap after 64.
    for (int i = 0; i < 6; i++) SNDDMA_QueueBlocks();
    EXPECT_EQ(Sink().size(), 64u * 1024);
    EXPECT_EQ(SNDDMA_PlayPosition(), 0);
}

// What the mixer painted reaches the block output in ring order.
TEST_F(SoundTest, BlockOutputCarriesTheMix) {
    FreshSound({"", "-wavonly"});
    WriteSound("tone.wav", kit::wave(kit::sine_tone(441, 0.5, 11025)));
    client_state.viewentity = 1;
    S_EmitSound(1, 1, S_PrepareSound("tone.wav"), kZero, 1, 1);
    S_Frame(kZero, kZero, kZero, kZero);  // mixes 1102 frames, queues blocks 0-7 (2048 frames)
    ASSERT_EQ(Sink().size(), 8u * 1024);
    EXPECT_GT(SinkRms(0, 1100, 0), 5000);
    EXPECT_EQ(SinkRms(1102, 2048, 0), 0.0);
}

}  // namespace
