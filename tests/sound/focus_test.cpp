// Sound follows the window's focus with the default (ring) output: the activation messages of
// the window procedure mute it while the window is inactive, and it is heard again once the
// window is active. Mixing and the clock go on meanwhile.
#include "platform/window_sdl.h"
#include "render/vid.h"
#include "sound_env.h"

using namespace sound_test;

namespace {

void IgnoreKey(int, int) {}

void Activate(int active) {
    PlatWindowMsg m = {};
    m.kind = PLAT_MSG_ACTIVATE;
    m.active = active;
    VID_WindowProc(m);
}

class FocusTest : public SoundTest {
protected:
    void SetUp() override {
        saved_ = vid_key_event;
        vid_key_event = IgnoreKey;
    }
    void TearDown() override {
        Activate(1);  // leave the window's sound flag as the next test expects it
        vid_key_event = saved_;
        SoundTest::TearDown();
    }
    void (*saved_)(int, int) = nullptr;
};

TEST_F(FocusTest, InactiveWindowMutesTheRingOutput) {
    FreshSound();
    ASSERT_TRUE(snd_ring_in_use);
    WriteSound("hum.wav", kit::wave(kit::sine_tone(441, 0.05, 11025), {.loop_start = 0}));
    Activate(1);
    const float near[3] = {0, 64, 0};
    S_Frame(kZero, kForward, kRight, kUp);
    S_AddStaticSound(S_PrepareSound("hum.wav"), near, 255, 64);

    struct Step {
        int active;
        bool heard;
    };
    for (const Step& s : {Step{1, true}, Step{0, false}, Step{0, false}, Step{1, true}}) {
        if (s.active != vid_app_active) Activate(s.active);
        int painted = paintedtime;
        size_t start = Sink().size() / 4;
        for (int f = 0; f < 4; f++) S_Frame(kZero, kForward, kRight, kUp);
        size_t end = Sink().size() / 4;
        EXPECT_GT(paintedtime, painted) << "active " << s.active;  // mixing goes on
        ASSERT_GT(end - start, 2000u);
        double rms = SinkRms(start, end, 0);
        if (s.heard)
            EXPECT_GT(rms, 3000) << "active " << s.active;
        else
            EXPECT_EQ(rms, 0) << "active " << s.active;
    }
    EXPECT_EQ(snd_blocked, 0);
}

}  // namespace
