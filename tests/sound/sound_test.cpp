// The sound core: start-up with and without "-nosound", the sound table's name limits, channel
// choice, the console commands, static sounds and the sound clock.
#include <cstring>

#include "sound_env.h"

using namespace sound_test;

namespace {

kit::Bytes Tone(double seconds = 0.5, kit::WaveOptions o = {}) {
    return kit::wave(kit::sine_tone(441, seconds, o.rate), o);
}

std::vector<SoundChannel*> Playing() {
    std::vector<SoundChannel*> out;
    for (int i = kFirstDynamicChannel; i < kFirstStaticChannel; i++)
        if (channels[i].sfx) out.push_back(&channels[i]);
    return out;
}

TEST_F(SoundTest, NoSoundRegistersNothing) {
    FreshSound({"", "-nosound"});
    EXPECT_FALSE(snd_started);
    EXPECT_FALSE(Cmd_IsCommand("play"));
    EXPECT_FALSE(Cmd_IsCommand("soundinfo"));
    EXPECT_EQ(Cvar_Lookup("volume"), nullptr);
    EXPECT_EQ(S_PrepareSound("misc/talk.wav"), nullptr);
    // Every service stays safe to call.
    S_LocalSound("misc/talk.wav");
    S_Frame(kZero, kZero, kZero, kZero);
    S_TopUp();
    S_HaltAll(1);
    S_Close();
}

TEST_F(SoundTest, StartupRegistersInOrderAndPreparesAmbients) {
    FreshSound();
    WriteSound("ambience/water1.wav", Tone());
    RestartSound();
    ASSERT_TRUE(snd_started);
    for (const char* c : {"play", "play2", "playvol", "stopsound", "soundlist", "soundinfo", "playmod",
                          "setmodvolume", "resetmod", "stopmod"})
        EXPECT_TRUE(Cmd_IsCommand(c)) << c;
    const char* vars[] = {"smodvolume",    "smodname",   "nosound",      "volume",           "precache",
                          "loadas8bit",    "bgmvolume",  "bgmbuffer",    "ambient_level",    "ambient_fade",
                          "snd_noextraupdate", "snd_show", "_snd_mixahead"};
    // The list is newest first: walking it finds the variables in reverse registration order.
    int at = 12;
    for (cvar* v = cvar_vars; v && at >= 0; v = v->next)
        if (!std::strcmp(v->name, vars[at])) at--;
    EXPECT_EQ(at, -1);
    EXPECT_EQ(num_sfx, 2);
    EXPECT_STREQ(known_sfx[0].name, "ambience/water1.wav");
    EXPECT_NE(known_sfx[0].cache.data, nullptr);  // precached at once
    EXPECT_EQ(total_channels, kFirstStaticChannel);
}

TEST_F(SoundTest, SmallPoolLoadsAsEightBit) {
    FreshSound();
    EXPECT_EQ(loadas8bit.value, 0);
    host_start_block.memsize = 0x7fffff;
    RestartSound();
    EXPECT_TRUE(Printed(StartMark(), "loading all sounds as 8bit"));
    EXPECT_EQ(loadas8bit.value, 1);
}

// Names come from servers: a name of 254 characters is taken, 255 are refused with a message,
// and a full table refuses the next new name, neither ending the game.
TEST_F(SoundTest, NameLimitsAreRefusals) {
    FreshSound();
    std::string ok(254, 'a');
    std::string bad(255, 'b');
    EXPECT_NE(S_FindName(ok.c_str()), nullptr);
    int m = Mark();
    EXPECT_EQ(S_FindName(bad.c_str()), nullptr);
    EXPECT_TRUE(Printed(m, "Sound name too long"));
    EXPECT_EQ(S_FindName("../../outside.wav"), nullptr);
    while (num_sfx < MAX_SFX) ASSERT_NE(S_FindName(COM_FormatTemp("n%i.wav", num_sfx)), nullptr);
    m = Mark();
    EXPECT_EQ(S_FindName("one_more.wav"), nullptr);
    EXPECT_TRUE(Printed(m, "S_FindName: out of sfx_t"));
    EXPECT_EQ(S_FindName("n5.wav"), &known_sfx[5]);  // known names are still found
}

TEST_F(SoundTest, PlayCommands) {
    FreshSound();
    WriteSound("tone.wav", Tone());
    S_Frame(kZero, kForward, kRight, kUp);

    RunText("play tone");
    auto p = Playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_STREQ(p[0]->sfx->name, "tone.wav");
    EXPECT_EQ(p[0]->entnum, 345);
    EXPECT_EQ(p[0]->entchannel, 0);
    EXPECT_EQ(p[0]->pos, 0);

    // The same sound again in the same frame starts a little way into it.
    RunText("play tone.wav");
    p = Playing();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1]->entnum, 346);
    EXPECT_LT(p[1]->pos, 1102);
    EXPECT_EQ(p[1]->end - paintedtime, 5512 - p[1]->pos);

    RunText("stopsound");
    EXPECT_TRUE(Playing().empty());

    RunText("playvol tone 0.5 tone");  // the second has no volume: 0, not started
    p = Playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->master_vol, 127);
    EXPECT_EQ(p[0]->entnum, 543);

    RunText("play2 tone");
    p = Playing();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1]->dist_mult, 0.0f);

    std::string out = RunText("play nothing_here");
    EXPECT_NE(out.find("Couldn't load sound/nothing_here.wav"), std::string::npos) << out;
}

TEST_F(SoundTest, SoundListAndInfo) {
    FreshSound();
    WriteSound("tone.wav", kit::wave(std::vector<int16_t>(100, 5), {}));
    WriteSound("loop8.wav", kit::wave(std::vector<int16_t>(300, 5), {.bits = 8, .loop_start = 3}));
    S_PrepareSound("tone.wav");
    S_PrepareSound("loop8.wav");
    S_PrepareSound("missing.wav");
    std::string out = RunText("soundlist");
    EXPECT_NE(out.find(" (16b) 200 : tone.wav"), std::string::npos) << out;
    EXPECT_NE(out.find("L( 8b) 300 : loop8.wav"), std::string::npos) << out;
    EXPECT_NE(out.find("Total resident: 500"), std::string::npos) << out;

    out = RunText("soundinfo");
    EXPECT_NE(out.find(" 1 stereo"), std::string::npos) << out;
    EXPECT_NE(out.find("32768 samples"), std::string::npos) << out;
    EXPECT_NE(out.find(" 16 samplebits"), std::string::npos) << out;
    EXPECT_NE(out.find("11025 speed"), std::string::npos) << out;
    EXPECT_NE(out.find(" 132 total_channels"), std::string::npos) << out;
    S_Close();
    out = RunText("soundinfo");
    EXPECT_NE(out.find("sound system not started"), std::string::npos) << out;
}

// Channel choice: channel 0 never replaces a sound of the same entity, a named channel does,
// -1 replaces any channel of the entity, and the player's sounds are never taken by others.
TEST_F(SoundTest, ChannelChoice) {
    FreshSound();
    WriteSound("tone.wav", Tone());
    sfx_t* t = S_PrepareSound("tone.wav");
    S_Frame(kZero, kForward, kRight, kUp);
    const float here[3] = {10, 0, 0};

    S_EmitSound(7, 0, t, here, 1, 1);
    S_EmitSound(7, 0, t, here, 1, 1);
    EXPECT_EQ(Playing().size(), 2u);
    S_EmitSound(7, 2, t, here, 1, 1);
    S_EmitSound(7, 2, t, here, 1, 1);
    EXPECT_EQ(Playing().size(), 3u);
    S_EmitSound(7, -1, t, here, 1, 1);  // takes the first channel of entity 7
    EXPECT_EQ(Playing().size(), 3u);
    EXPECT_EQ(channels[kFirstDynamicChannel].entchannel, -1);

    S_HaltSound(7, 2);
    EXPECT_EQ(Playing().size(), 2u);

    RunText("stopsound");
    client_state.viewentity = 1;
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_EmitSound(1, 0, t, here, 1, 1);
    EXPECT_EQ(Playing().size(), 128u);
    S_EmitSound(9, 1, t, here, 1, 1);
    for (auto* ch : Playing()) EXPECT_EQ(ch->entnum, 1);
}

TEST_F(SoundTest, LocalSoundPlaysOnTheViewEntity) {
    FreshSound();
    WriteSound("misc/talk.wav", Tone());
    client_state.viewentity = 3;
    S_LocalSound("misc/talk.wav");
    auto p = Playing();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->entnum, 3);
    EXPECT_EQ(p[0]->entchannel, -1);
    EXPECT_EQ(p[0]->leftvol, 255);
    EXPECT_EQ(p[0]->rightvol, 255);
    int m = Mark();
    S_LocalSound("misc/none.wav");
    EXPECT_TRUE(Printed(m, "Couldn't load sound/misc/none.wav")) << Since(m);
    m = Mark();
    S_LocalSound(std::string(300, 'x').c_str());  // a refused name cannot be prepared
    EXPECT_TRUE(Printed(m, "S_LocalSound: can't cache")) << Since(m);
}

// A static sound loops for as long as it is mixed; one without a loop point is refused but
// still uses up its channel; the table of static channels ends at 384.
TEST_F(SoundTest, StaticSoundsLoop) {
    FreshSound();
    WriteSound("hum.wav", Tone(0.05, {.loop_start = 0}));
    WriteSound("once.wav", Tone(0.05));
    S_Frame(kZero, kForward, kRight, kUp);
    const float near[3] = {0, 64, 0};
    S_AddStaticSound(S_PrepareSound("hum.wav"), near, 255, 64);
    ASSERT_EQ(total_channels, kFirstStaticChannel + 1);
    size_t start = Sink().size() / 4;
    for (int f = 0; f < 10; f++) S_Frame(kZero, kForward, kRight, kUp);  // 1 s: twenty loops
    size_t end = Sink().size() / 4;
    ASSERT_GT(end - start, 10000u);
    EXPECT_NE(channels[kFirstStaticChannel].sfx, nullptr);
    for (size_t at = start + 1100; at + 1100 <= end; at += 1100) EXPECT_GT(SinkRms(at, at + 1100, 0), 3000) << at;

    int m = Mark();
    S_AddStaticSound(S_PrepareSound("once.wav"), near, 255, 64);
    EXPECT_TRUE(Printed(m, "Sound once.wav not looped"));
    EXPECT_EQ(total_channels, kFirstStaticChannel + 2);
    EXPECT_EQ(channels[kFirstStaticChannel + 1].sfx, nullptr);

    while (total_channels < MAX_CHANNELS) S_AddStaticSound(S_PrepareSound("hum.wav"), near, 255, 64);
    m = Mark();
    S_AddStaticSound(S_PrepareSound("hum.wav"), near, 255, 64);
    EXPECT_TRUE(Printed(m, "total_channels == MAX_CHANNELS"));
    RunText("stopsound");
    EXPECT_EQ(total_channels, kFirstStaticChannel);
}

// The clock follows what the device played: every frame of a sink that plays at once mixes one
// mixahead further and hands exactly that to the device.
TEST_F(SoundTest, ClockFollowsTheDevice) {
    FreshSound();
    for (int f = 1; f <= 40; f++) {
        S_Frame(kZero, kForward, kRight, kUp);
        ASSERT_EQ(Sink().size(), static_cast<size_t>(f) * 1102 * 4) << "frame " << f;
    }
    // 40 frames pass the 16384-frame ring twice: the wrap count keeps the clock counting.
    EXPECT_EQ(soundtime, 39 * 1102);
    EXPECT_EQ(paintedtime, 40 * 1102);
}

// Nothing mixes while the block output is muted; the ring output goes on mixing (see
// focus_test.cpp for what it then plays).
TEST_F(SoundTest, MuteHoldsTheBlockOutput) {
    FreshSound({"", "-wavonly"});
    ASSERT_TRUE(snd_block_in_use);
    S_Mute();
    S_Mute();
    EXPECT_EQ(snd_blocked, 2);
    int painted = paintedtime;
    S_Frame(kZero, kForward, kRight, kUp);
    EXPECT_EQ(paintedtime, painted);
    S_Unmute();
    S_Unmute();
    S_Frame(kZero, kForward, kRight, kUp);
    EXPECT_GT(paintedtime, painted);

    FreshSound();
    ASSERT_TRUE(snd_ring_in_use);
    S_Mute();
    EXPECT_EQ(snd_blocked, 0);
    EXPECT_EQ(SNDDMA_RingMuted(), 1);
    S_Unmute();
    EXPECT_EQ(SNDDMA_RingMuted(), 0);
}

}  // namespace
