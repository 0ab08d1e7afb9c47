// Wave files carry their samples and loop points where the loader reads them,
// and dkit writes a base directory loose or packed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/kit.h"

namespace {

// Finds a chunk by name among the chunks starting at `at`; returns its offset or 0.
std::size_t find_chunk(const kit::Bytes& f, std::size_t at, const char* name) {
    while (at + 8 <= f.size()) {
        const std::uint32_t len = kit::get_u32(f, at + 4);
        if (std::string(f.begin() + at, f.begin() + at + 4) == name) return at;
        at += 8 + len + (len & 1);
    }
    return 0;
}

TEST(KitWave, ChunksHoldFormatLoopAndSamples) {
    const std::vector<std::int16_t> samples = {0, 256, -256, 32767, -32768, 1000, 3};
    struct Case {
        int bits, rate, loop_start, loop_length;
    };
    for (const Case c : {Case{8, 11025, -1, -1}, Case{16, 22050, 2, -1}, Case{16, 44100, 1, 4}, Case{8, 8000, 0, 7}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, loop " << c.loop_start << "+" << c.loop_length);
        kit::WaveOptions wo;
        wo.rate = c.rate, wo.bits = c.bits, wo.loop_start = c.loop_start, wo.loop_length = c.loop_length;
        const kit::Bytes f = kit::wave(samples, wo);
        ASSERT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        ASSERT_EQ(std::string(f.begin() + 8, f.begin() + 12), "WAVE");
        EXPECT_EQ(kit::get_u32(f, 4), f.size() - 8);
        const std::size_t fmt = find_chunk(f, 12, "fmt ");
        ASSERT_NE(fmt, 0u);
        EXPECT_EQ(kit::get_u16(f, fmt + 8), 1);
        EXPECT_EQ(kit::get_u16(f, fmt + 10), 1);
        EXPECT_EQ(kit::get_u32(f, fmt + 12), static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(kit::get_u16(f, fmt + 22), c.bits);
        const std::size_t cue = find_chunk(f, 12, "cue ");
        if (c.loop_start < 0) {
            EXPECT_EQ(cue, 0u);
        } else {
            ASSERT_NE(cue, 0u);
            EXPECT_EQ(kit::get_i32(f, cue + 32), c.loop_start);
            const std::size_t list = find_chunk(f, cue, "LIST");
            if (c.loop_length < 0) {
                EXPECT_EQ(list, 0u);
            } else {
                ASSERT_NE(list, 0u);
                EXPECT_EQ(std::string(f.begin() + list + 28, f.begin() + list + 32), "mark");
                EXPECT_EQ(kit::get_i32(f, list + 24), c.loop_length);
            }
        }
        const std::size_t data = find_chunk(f, 12, "data");
        ASSERT_NE(data, 0u);
        const int width = c.bits / 8;
        ASSERT_EQ(kit::get_u32(f, data + 4), samples.size() * width);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (width == 2)
                EXPECT_EQ(static_cast<std::int16_t>(kit::get_u16(f, data + 8 + 2 * i)), samples[i]);
            else
                EXPECT_EQ(f[data + 8 + i], (samples[i] >> 8) + 128) << "8-bit samples are unsigned";
        }
    }
    const auto tone = kit::sine_tone(1000, 0.01, 8000, 2.0);
    EXPECT_EQ(tone.size(), 80u);
    EXPECT_EQ(*std::max_element(tone.begin(), tone.end()), 32767) << "loud tones clip";
    EXPECT_EQ(kit::noise_burst(0.1, 11025, 0.5, 9), kit::noise_burst(0.1, 11025, 0.5, 9));
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(KitBaseDir, DkitWritesLooseAndPackedGameDirectories) {
    const std::filesystem::path root = std::filesystem::path(TEST_BUILD_DIR) / "kit_basedir";
    std::filesystem::remove_all(root);
    const std::string dkit = std::string("'") + DKIT_EXE + "'";
    ASSERT_EQ(run(dkit + " basedir '" + (root / "loose").string() + "'"), 0);
    ASSERT_EQ(run(dkit + " basedir '" + (root / "packed").string() + "' --pack"), 0);

    const auto files = kit::basedir_files();
    const auto dir = kit::pack_directory(kit::read_file(root / "packed/zu1/pak0.pak"));
    ASSERT_EQ(dir.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(kit::read_file(root / "loose/zu1" / files[i].name), files[i].data);
        EXPECT_EQ(dir[i].name, files[i].name);
        EXPECT_FALSE(std::filesystem::exists(root / "packed/zu1" / files[i].name));
    }
    EXPECT_EQ(std::filesystem::file_size(root / "loose/zu1/gfx/palette.lmp"), 768u);
    EXPECT_EQ(std::filesystem::file_size(root / "loose/zu1/gfx/colormap.lmp"), kit::kColormapSize);

    EXPECT_EQ(run(dkit + " --help > '" + (root / "help.txt").string() + "'"), 0);
    const kit::Bytes help = kit::read_file(root / "help.txt");
    const std::string text(help.begin(), help.end());
    for (const char* cmd : {"basedir", "pack", "wad2", "image", "wave"}) EXPECT_NE(text.find(cmd), std::string::npos) << cmd;
    EXPECT_NE(run(dkit + " pack '" + (root / "x.pak").string() + "' nofile 2>/dev/null"), 0) << "bad arguments fail";
}

} // namespace
