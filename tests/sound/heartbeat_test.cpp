// The status bar's heartbeat: its volume by health, its interval, the pause at zero health and
// the switch, seen through the status bar's sound hook over the real sound start-up.
#include <vector>

#include "client/sbar.h"
#include "render/screen.h"
#include "render/vid.h"
#include "sound_env.h"

namespace sound_test {
namespace {

struct Beat {
    double time;
    int entnum, channel;
    float volume, attenuation;
    bool loops;
};
std::vector<Beat> beats;

void NoPic(int, int, const PicHeader*) {}
void NoPicAlpha(int, int, const PicHeader*, float) {}
void NoChar(int, int, int) {}
void NoText(int, int, const char*, int) {}
void NoFill(int, int, int, int, int) {}
void RecordBeat(int entnum, int channel, sfx_t* sfx, const float*, float volume, float attenuation) {
    SoundCache* data = S_ReadSoundData(sfx);
    beats.push_back({client_state.client_time, entnum, channel, volume, attenuation, data && data->loop_start >= 0});
}

class HeartbeatTest : public SoundTest {
protected:
    void SetUp() override {
        FreshSound();
        // A looped wave: the heartbeat must play it once.
        kit::WaveOptions looped;
        looped.loop_start = 0;
        WriteSound("beat1.wav", kit::wave(kit::sine_tone(60, 0.1, 11025), looped));
        sbar_beat_sound = S_PrepareSound("beat1.wav");
        vid_screen_width = 640;
        vid_screen_height = 480;
        scr.console_height = 0;
        scr.status_lines = 0;
        StatusBar_Ops() = StatusBarOps{NoPic, NoPicAlpha, NoChar, NoText, NoFill, RecordBeat};
        r_hearthbeat.value = 1;
        sbar_next_beat = 0;
        beats.clear();
    }
    void TearDown() override {
        r_hearthbeat.value = 0;
        sbar_beat_sound = nullptr;
        StatusBar_DefaultOps();
        client_state = ClientState{};
        SoundTest::TearDown();
    }
    // Frames of 0.01 s from `from` to `to`.
    static void Run(double from, double to, int health) {
        client_state.player_stats[STAT_HEALTH] = health;
        for (int i = 0; from + i * 0.01 < to && i < 10000; i++) {
            client_state.client_time = from + i * 0.01;
            StatusBar_Draw();
        }
    }
};

TEST_F(HeartbeatTest, VolumeByHealthAndOneBeatEveryHealthTimesEightMilliseconds) {
    ASSERT_NE(sbar_beat_sound, nullptr);
    struct Case {
        int health;
        float volume;
    } cases[] = {{5, 1.0f}, {15, 0.9f}, {20, 0.8f}, {35, 0.7f}, {69, 0.4f}, {100, 0.3f}, {250, 0.3f}};
    double t = 1;
    for (const Case& c : cases) {
        beats.clear();
        sbar_next_beat = 0;
        Run(t, t + 3, c.health);
        t += 3;
        ASSERT_GE(beats.size(), 2u) << c.health;
        const double interval = c.health * 0.008;
        for (size_t i = 0; i < beats.size(); i++) {
            EXPECT_FLOAT_EQ(beats[i].volume, c.volume) << c.health;
            EXPECT_EQ(beats[i].entnum, -1);
            EXPECT_EQ(beats[i].channel, 0);
            EXPECT_EQ(beats[i].attenuation, 1);
            EXPECT_FALSE(beats[i].loops) << "the beat is played once";
            if (i == 0) continue;
            const double gap = beats[i].time - beats[i - 1].time;
            EXPECT_GE(gap, interval - 1e-4) << c.health;
            EXPECT_LE(gap, interval + 0.0101) << c.health;
        }
    }
}

TEST_F(HeartbeatTest, ZeroHealthPausesAndTheSwitchStopsIt) {
    Run(1, 1.5, 0);
    EXPECT_TRUE(beats.empty());
    EXPECT_NEAR(sbar_next_beat, 1.49 + 90.5, 0.02) << "each frame at zero health sets the pause again";
    // The next beat lies more than 5 s ahead, so the next frame forgets it and beats at once.
    Run(1.5, 1.51, 20);
    ASSERT_EQ(beats.size(), 1u);

    beats.clear();
    r_hearthbeat.value = 0;
    Run(2, 4, 20);
    EXPECT_TRUE(beats.empty());

    r_hearthbeat.value = 1;
    sbar_beat_sound = nullptr;  // no such sound: no beat
    Run(4, 5, 20);
    EXPECT_TRUE(beats.empty());
}

}  // namespace
}  // namespace sound_test
