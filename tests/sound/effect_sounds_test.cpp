// The sounds of the temporary-entity events: each event starts its own sample at its point on
// the world's entity -1, and the spark sound picks one of three samples or stays silent.
#include <map>
#include <set>
#include <string>

#include "core/random.h"
#include "core/sizebuf.h"
#include "render/render.h"
#include "server/protocol.h"
#include "server/sv_msg.h"
#include "sound_env.h"

using namespace sound_test;

namespace {

// SetUp writes a short tone under each of these names. spark3.wav is among them, so its zero count
// in the spark test cannot come from a missing file.
const char* const kNames[] = {"weapons/r_exp3.wav", "wizard/hit.wav", "hknight/hit.wav", "boss1/out1.wav",
                              "weapons/tink1.wav",  "weapons/ric1.wav", "weapons/ric2.wav", "weapons/ric3.wav",
                              "spark1.wav",         "spark2.wav",       "spark3.wav",       "spark4.wav"};

class EffectSounds : public SoundTest {
protected:
    void SetUp() override {
        FreshSound();
        for (const char* name : kNames) WriteSound(name, kit::wave(kit::sine_tone(440, 0.2, 11025)));
        CL_InitTempEntities();
        // Puts the listener at kZero before any event, so the sounds at kAt are judged from 40
        // units away.
        S_Frame(kZero, kForward, kRight, kUp);
        // extra_fx is a global that outlives the fixture, so its value is kept here and put back
        // in TearDown. Tests start from 0 and raise it themselves.
        saved_extra_ = extra_fx.value;
        extra_fx.value = 0;
    }
    void TearDown() override {
        extra_fx.value = saved_extra_;
        SoundTest::TearDown();
    }

    // Parses one point event at `p` and returns the names of the samples it started.
    static std::multiset<std::string> Event(int type, const float p[3]) {
        // Stops what earlier events left playing, so that Playing() reports this event alone.
        S_HaltAll(0);
        static uint8_t data[64];
        sizebuf buf;
        SZ_Init(&buf, data, sizeof data);
        MsgArg args[1] = {p};
        EXPECT_TRUE(SVC_TempEntity(&buf, type, args, 1));
        // The message written by the server's SVC_TempEntity becomes the client's incoming one.
        // The size has to be set and the read position rewound before parsing, and the opcode
        // taken off first because CL_ParseTEnt starts at the event type.
        memcpy(NetMessage.data, data, size_t(buf.cursize));
        NetMessage.cursize = buf.cursize;
        MSG_RewindRead();
        MSG_GetByte();  // the opcode
        CL_ParseTEnt();
        return Playing();
    }

    // A multiset keeps duplicates, so an event that started the same sample twice would give a
    // size of 2 and fail the count of one.
    static std::multiset<std::string> Playing() {
        std::multiset<std::string> out;
        for (int i = kFirstDynamicChannel; i < total_channels; i++) {
            const SoundChannel& ch = channels[i];
            if (!ch.sfx) continue;
            EXPECT_EQ(ch.entnum, -1);
            EXPECT_EQ(ch.entchannel, 0);
            out.insert(ch.sfx->name);
        }
        return out;
    }

    float saved_extra_ = 0;
};

constexpr float kAt[3] = {40, 0, 0};

TEST_F(EffectSounds, EachEventStartsItsSample) {
    struct Case {
        int type;
        float extra;
        const char* sound;  // null: silent
    } cases[] = {
        {TE_EXPLOSION, 0, "weapons/r_exp3.wav"},   {TE_TAREXPLOSION, 0, "weapons/r_exp3.wav"},
        {TE_EXPLOSIONSMALL, 0, "weapons/r_exp3.wav"}, {TE_EXPLOSIONSMALL2, 0, "weapons/r_exp3.wav"},
        {TE_EXPLOSIONSMALL3, 0, "weapons/r_exp3.wav"}, {TE_ALIENEXPLOSION, 0, "weapons/r_exp3.wav"},
        {TE_WIZSPIKE, 0, "wizard/hit.wav"},        {TE_PLASMA, 0, "wizard/hit.wav"},
        {TE_KNIGHTSPIKE, 0, "hknight/hit.wav"},    {TE_LAVASPLASH, 0, nullptr},
        {TE_LAVASPLASH, 1, "boss1/out1.wav"},      {TE_TELEPORT, 0, nullptr},
        {TE_GUNSHOT, 0, nullptr},                  {TE_IMPLOSIONFX, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Set before the event is parsed, since TE_LAVASPLASH is silent at 0 and plays
        // boss1/out1.wav at 1.
        extra_fx.value = c.extra;
        std::multiset<std::string> heard = Event(c.type, kAt);
        if (!c.sound) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        // Has to be fatal: the next line dereferences begin(), which an empty set does not allow.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(*heard.begin(), c.sound);
    }
}

TEST_F(EffectSounds, SpikesRicochetAndSparksPickTheirSamples) {
    // A fixed seed makes the random picks repeat from run to run, so the count limits below give a
    // stable result.
    Random_Seed(7);
    std::map<std::string, int> spike;
    for (int i = 0; i < 500; i++)
        for (const std::string& s : Event(i % 2 ? TE_SPIKE : TE_SUPERSPIKE, kAt)) spike[s]++;
    int total = 0;
    for (auto& [name, n] : spike) total += n;
    EXPECT_EQ(total, 500);  // every spike rings
    // Four in five the tink, the rest spread over the three ricochets.
    EXPECT_GT(spike["weapons/tink1.wav"], 340);
    // Four fifths of 500 is 400, and the limits allow 60 either way. The other 100 or so give each
    // ricochet about 33, well above the 5 asked for.
    EXPECT_LT(spike["weapons/tink1.wav"], 460);
    for (const char* r : {"weapons/ric1.wav", "weapons/ric2.wav", "weapons/ric3.wav"}) EXPECT_GT(spike[r], 5) << r;

    std::map<std::string, int> sparks;
    int silent = 0;
    for (int i = 0; i < 400; i++) {
        // CL_SparkSoundFX is called directly, without the halt that Event() does, so the channels
        // are emptied here.
        S_HaltAll(0);
        CL_SparkSoundFX(kAt);
        std::multiset<std::string> heard = Playing();
        if (heard.empty()) silent++;
        for (const std::string& s : heard) sparks[s]++;
    }
    EXPECT_EQ(sparks.count("spark3.wav"), 0u);
    // The limits centre on 100 of 400 calls, one silent call in four.
    EXPECT_GT(silent, 60);
    EXPECT_LT(silent, 140);
    for (const char* s : {"spark1.wav", "spark2.wav", "spark4.wav"}) EXPECT_GT(sparks[s], 60) << s;
}

}  // namespace
