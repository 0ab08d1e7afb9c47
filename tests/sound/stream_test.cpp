// Sound streams on SDL's dummy output, which gives a program one output only: a stream then
// mixes into what the sound device is given, and the device's updates drain it. Streams with
// test sinks receive their bytes and report what the test holds back.
#include "sound_env.h"

using namespace sound_test;

namespace {

TEST_F(SoundTest, StreamsMixIntoTheOnlyOutput) {
    FreshSound({""}, false);
    ASSERT_TRUE(snd_ring_in_use) << Since(StartMark());
    char err[128];
    int s = SndStream_Open("music", 22050, 1, 16, err, sizeof err);
    ASSERT_GT(s, 0) << err;
    std::vector<int16_t> tone = kit::sine_tone(300, 1.0, 22050);
    ASSERT_TRUE(SndStream_Queue(s, tone.data(), static_cast<int>(tone.size() * 2)));
    int full = SndStream_Pending(s);
    EXPECT_NEAR(full, 44100, 4096);  // the converter holds a little back
    for (int f = 0; f < 5; f++) S_Frame(kZero, kZero, kZero, kZero);
    int left = SndStream_Pending(s);
    EXPECT_LT(left, full);  // the device's updates took some
    SndStream_Clear(s);
    EXPECT_EQ(SndStream_Pending(s), 0);
    SndStream_Close(s);
    EXPECT_FALSE(SndStream_Queue(s, tone.data(), 2));
    EXPECT_EQ(SndStream_Pending(s), 0);
}

// A stream told another format converts what it is given and counts what waits in that format.
TEST_F(SoundTest, AStreamTakesAnotherFormat) {
    FreshSound({""}, false);
    ASSERT_TRUE(snd_ring_in_use) << Since(StartMark());
    char err[128];
    int s = SndStream_Open("cd", 44100, 2, 16, err, sizeof err);
    ASSERT_GT(s, 0) << err;
    EXPECT_FALSE(SndStream_SetFormat(s, 22050, 3, 16));
    EXPECT_FALSE(SndStream_SetFormat(s, 22050, 1, 12));
    ASSERT_TRUE(SndStream_SetFormat(s, 22050, 1, 16));
    std::vector<int16_t> tone = kit::sine_tone(300, 1.0, 22050);
    ASSERT_TRUE(SndStream_Queue(s, tone.data(), static_cast<int>(tone.size() * 2)));
    EXPECT_NEAR(SndStream_Pending(s), 44100, 4096);
    for (int f = 0; f < 5; f++) S_Frame(kZero, kZero, kZero, kZero);
    EXPECT_LT(SndStream_Pending(s), 44100 - 4096);
    SndStream_Close(s);
    EXPECT_FALSE(SndStream_SetFormat(s, 22050, 1, 16));
}

TEST_F(SoundTest, StreamSinksTakeTheBytes) {
    SndStreamSink sink;
    SndStream_InstallSink("cd", &sink);
    char err[128];
    int s = SndStream_Open("cd", 44100, 2, 16, err, sizeof err);
    ASSERT_GT(s, 0);
    EXPECT_TRUE(sink.open);
    EXPECT_EQ(sink.rate, 44100);
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(SndStream_Queue(s, bytes, 4));
    EXPECT_EQ(sink.bytes.size(), 4u);
    EXPECT_EQ(SndStream_Pending(s), 0);
    sink.pending = 100;
    EXPECT_EQ(SndStream_Pending(s), 100);
    SndStream_Clear(s);
    EXPECT_EQ(sink.clears, 1);
    EXPECT_EQ(SndStream_Pending(s), 0);
    SndStream_Close(s);
    EXPECT_FALSE(sink.open);
    SndStream_InstallSink("cd", nullptr);
    // Streams of another purpose never reach the sink.
    EXPECT_EQ(SndStream_Open("music", 0, 2, 16, err, sizeof err), 0);
}

}  // namespace
