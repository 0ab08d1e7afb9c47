// Four-channel modules put the title, the big-endian sample headers, the order list, the "M.K."
// tag, the notes and the samples where tracker players read them; bad modules are refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/kit.h"

namespace {

unsigned be16(const kit::Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

TEST(KitModule, LayoutOfAFourChannelModule) {
    kit::Module m;
    m.title = "tune";
    m.samples.push_back({"lead", kit::mod_wave_cycle(kit::ModWave::square, 32), 40, -1, 0, 32});
    m.samples.push_back({"hit", kit::mod_noise_hit(101), 20});
    kit::ModPattern p{};
    p[0][0] = {12, 1, 0xC, 0x30};  // C-2, sample 1, set volume
    p[63][3] = {35, 2, 0, 0};      // B-3, sample 2
    m.patterns = {p, p};
    m.order = {1, 0, 1};
    const kit::Bytes b = kit::mod_file(m);

    ASSERT_EQ(b.size(), 1084u + 2 * 1024 + 32 + 102);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "tune");
    EXPECT_EQ(b[19], 0);
    // Sample 1: name, length 16 words, finetune -1 as a nibble, volume, loop 0 + 16 words.
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "lead");
    EXPECT_EQ(be16(b, 42), 16u);
    EXPECT_EQ(b[44], 0x0F);
    EXPECT_EQ(b[45], 40);
    EXPECT_EQ(be16(b, 46), 0u);
    EXPECT_EQ(be16(b, 48), 16u);
    // Sample 2 plays once (loop length one word); the noise hit was padded to an even length.
    EXPECT_EQ(be16(b, 72), 51u);
    EXPECT_EQ(be16(b, 78), 1u);
    // Unused sample 31 is empty.
    EXPECT_EQ(be16(b, 20 + 30 * 30 + 22), 0u);
    EXPECT_EQ(b[950], 3);  // song length
    EXPECT_EQ(b[952], 1);
    EXPECT_EQ(b[953], 0);
    EXPECT_EQ(b[954], 1);
    EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
    // Row 0, channel 0 of pattern 0: period 428 = 0x1AC, sample 1, effect C, 0x30.
    EXPECT_EQ(b[1084], 0x01);
    EXPECT_EQ(b[1085], 0xAC);
    EXPECT_EQ(b[1086], 0x1C);
    EXPECT_EQ(b[1087], 0x30);
    // Row 63, channel 3: period 113, sample 2.
    const std::size_t at = 1084 + 63 * 16 + 12;
    EXPECT_EQ(be16(b, at), 113u);
    EXPECT_EQ(b[at + 2], 0x20);
    // The samples follow the patterns as signed bytes.
    EXPECT_EQ(static_cast<std::int8_t>(b[1084 + 2048]), m.samples[0].data[0]);
}

TEST(KitModule, BadModulesAreRefused) {
    auto one = [] {
        kit::Module m;
        m.samples.push_back({"s", kit::mod_wave_cycle(kit::ModWave::sine), 64, 0, 0, 32});
        m.patterns.resize(1);
        m.order = {0};
        return m;
    };
    std::vector<std::pair<const char*, kit::Module>> cases;
    auto add = [&](const char* what, auto change) {
        kit::Module m = one();
        change(m);
        cases.emplace_back(what, m);
    };
    add("long title", [](kit::Module& m) { m.title = std::string(21, 'x'); });
    add("32 samples", [](kit::Module& m) { m.samples.resize(32, m.samples[0]); });
    add("no orders", [](kit::Module& m) { m.order.clear(); });
    add("missing pattern", [](kit::Module& m) { m.order = {1}; });
    add("odd sample", [](kit::Module& m) { m.samples[0].data.push_back(0); });
    add("loud sample", [](kit::Module& m) { m.samples[0].volume = 65; });
    add("loop past end", [](kit::Module& m) { m.samples[0].loop_start = 2; });
    add("note past B-3", [](kit::Module& m) { m.patterns[0][0][0] = {36, 1}; });
    add("sample 32", [](kit::Module& m) { m.patterns[0][0][0] = {0, 32}; });
    EXPECT_NO_THROW(kit::mod_file(one()));
    for (const auto& [what, m] : cases) EXPECT_THROW(kit::mod_file(m), std::invalid_argument) << what;
}

}  // namespace
