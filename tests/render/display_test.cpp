// The engine in a real window under a virtual X display (xvfb-run with Mesa): it draws the
// console over a known background, and its own screenshot commands must write the whole window
// with its exact pixels, an odd width included; the crosshair is drawn where it belongs; a shot
// that cannot be written leaves the program running. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {


// Runs dravenho in a window of its own display; false when no display can be had.
bool RunWindowed(const std::string& base, std::vector<std::string> args, ChildResult* out) {
    std::string xvfb = FindOnPath("xvfb-run");
    bool have_display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (xvfb.empty() && !have_display) return false;
    // The display libraries keep a few allocations until exit; they are not the engine's leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    for (int attempt = 0; attempt < 3; attempt++) {
        std::vector<std::string> full;
        std::string program = DRAVENHO_EXE;
        if (!xvfb.empty()) {
            // Tests start in parallel: each looks for a free display from its own number, and a
            // server that lost the race for a number is started again.
            program = xvfb;
            int first = 100 + static_cast<int>((getpid() * 7 + attempt * 131) % 800);
            full = {"-a", "-n", std::to_string(first), "-s", "-screen 0 1024x768x24", DRAVENHO_EXE};
        }
        full.insert(full.end(), args.begin(), args.end());
        std::error_code ec;
        fs::remove(fs::path(base) / "dravenho" / "dravenho_client.log", ec);
        *out = RunChild(program, full, base, "", 90.0);
        if (out->exit_code == 0 || fs::exists(fs::path(base) / "dravenho" / "dravenho_client.log")) return true;
        if (xvfb.empty()) return true;
    }
    return true;
}

// The run found no usable display (no X server could start, or no window or GL context).
bool NoDisplay(const ChildResult& r, const std::string& log) {
    for (const char* m : {"Couldn't register window class", "Couldn't create DIB window", "Could not initialize GL"})
        if (log.find(m) != std::string::npos) return true;
    std::string all = r.all();
    return log.empty() && (all.find("xvfb-run: error") != std::string::npos ||
                           all.find("Xvfb failed") != std::string::npos);
}

uint8_t Corrected(uint8_t v) { return static_cast<uint8_t>(((v + 1) / 256.0) * 250 + 5); }

struct Tga {
    int width = 0, height = 0;
    kit::Bytes data;
    // Red, green, blue of the pixel at column x, row y counted from the top.
    std::array<int, 3> At(int x, int y) const {
        size_t row = static_cast<size_t>(height - 1 - y);
        size_t i = 18 + (row * width + x) * 3;
        return {data[i + 2], data[i + 1], data[i]};
    }
};

Tga ReadTga(const fs::path& path) {
    Tga t;
    t.data = kit::read_file(path);
    if (t.data.size() < 18) return t;
    t.width = t.data[12] | t.data[13] << 8;
    t.height = t.data[14] | t.data[15] << 8;
    return t;
}

constexpr int kBackIndex = 40;

TEST(Display, ConsoleFrameAndScreenshotsHoldTheWindowsPixels) {
    std::string base = MakeBaseDir("render_display_shots");
    kit::Picture back;
    back.width = 64;
    back.height = 48;
    back.pixels.assign(64 * 48, kBackIndex);
    kit::write_file(fs::path(base) / "zu1/gfx/conback.lmp", kit::lmp(back));

    ChildResult r;
    if (!RunWindowed(base,
                     {"-window", "-width", "321", "-height", "240", "-condebug", "+toggleconsole", "+screenshot",
                      "+screenshot_png", "+screenshot_jpg", "+quit"},
                     &r))
        GTEST_SKIP() << "no display";
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    ASSERT_FALSE(r.timed_out) << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_NE(log.find("Video mode 321x240 initialized."), std::string::npos) << log;

    fs::path shots = fs::path(base) / "dravenho" / "shots";
    Tga tga = ReadTga(shots / "dravenho_000.tga");
    ASSERT_EQ(tga.data.size(), 18u + 321u * 240u * 3u) << log;
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 321 & 255, 321 >> 8, 240, 0, 24, 0};
    for (int i = 0; i < 18; i++) EXPECT_EQ(tga.data[i], header[i]) << "TGA header byte " << i;

    // The last columns never hold console text: the background shows there, on every row.
    const kit::Palette& pal = kit::default_palette();
    std::array<int, 3> want = {Corrected(pal[kBackIndex * 3]), Corrected(pal[kBackIndex * 3 + 1]),
                               Corrected(pal[kBackIndex * 3 + 2])};
    for (int y : {0, 1, 100, 238, 239})
        for (int x : {316, 318, 320}) EXPECT_EQ(tga.At(x, y), want) << "pixel " << x << "," << y;

    // Console text is drawn over the background on the left.
    int text_pixels = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 300; x++)
            if (tga.At(x, y) != want) text_pixels++;
    EXPECT_GT(text_pixels, 500);

    kit::Bytes png = kit::read_file(shots / "dravenho_000.png");
    ASSERT_GT(png.size(), 33u);
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 8; i++) EXPECT_EQ(png[i], sig[i]);
    EXPECT_EQ(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19], 321);
    EXPECT_EQ(png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23], 240);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 2);  // RGB

    kit::Bytes jpg = kit::read_file(shots / "dravenho_000.jpg");
    ASSERT_GT(jpg.size(), 100u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
    EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
    for (const char* n : {"dravenho_000.tga", "dravenho_000.png", "dravenho_000.jpg"})
        EXPECT_NE(log.find(std::string("Wrote ") + n), std::string::npos) << log;
}

TEST(Display, BuiltInCrosshairAtTheCentre) {
    std::string base = MakeBaseDir("render_display_crosshair");
    ChildResult r;
    if (!RunWindowed(base,
                     {"-window", "-width", "320", "-height", "240", "-condebug", "+set", "crosshair", "1",
                      "+toggleconsole", "+clear", "+screenshot", "+quit"},
                     &r))
        GTEST_SKIP() << "no display";
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    Tga tga = ReadTga(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(tga.width, 320) << log;
    ASSERT_EQ(tga.height, 240);
    // The plus sign: two-pixel bars through (159..160, 115..124) and (155..164, 119..120),
    // white at alpha 214 over black.
    for (auto [x, y] : {std::pair{160, 120}, {159, 116}, {160, 124}, {155, 119}, {164, 120}}) {
        auto c = tga.At(x, y);
        EXPECT_NEAR(c[0], 214, 4) << x << "," << y;
        EXPECT_NEAR(c[1], 214, 4) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{150, 120}, {160, 110}, {166, 120}, {156, 116}, {10, 10}})
        EXPECT_EQ(tga.At(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
}

TEST(Display, ShotsMakeTheGameDirectoryWhenItIsMissing) {
    std::string base = MakeBaseDir("render_display_nogamedir");
    fs::remove_all(fs::path(base) / "dravenho");  // a base directory that holds only "zu1"
    ChildResult r;
    if (!RunWindowed(base, {"-window", "-width", "320", "-height", "240", "-condebug", "+toggleconsole",
                            "+screenshot_png", "+quit"},
                     &r))
        GTEST_SKIP() << "no display";
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_TRUE(FileExists(base + "/dravenho/shots/dravenho_000.png")) << log;
}

TEST(Display, FailedShotsLeaveTheProgramRunning) {
    std::string base = MakeBaseDir("render_display_badshots");
    // "shots" is a file, so no shot can be written under it.
    kit::write_text_file(fs::path(base) / "dravenho" / "shots", "not a folder");
    ChildResult r;
    if (!RunWindowed(base,
                     {"-window", "-width", "320", "-height", "240", "-condebug", "+toggleconsole",
                      "+screenshot_png", "+screenshot", "+screenshot_jpg", "+vid_describecurrentmode", "+vid_nummodes",
                      "+vid_describemodes", "+vid_describemode", "99", "+quit"},
                     &r))
        GTEST_SKIP() << "no display";
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_NE(log.find("Error opening"), std::string::npos) << log;
    EXPECT_NE(log.find("SCR_JPGScreenShot_f: Couldn't create a file"), std::string::npos) << log;
    EXPECT_NE(log.find("320x240 windowed"), std::string::npos) << log;
    // The virtual display offers its one setting as the fullscreen entry 1.
    EXPECT_NE(log.find("2 video modes are available"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1: 1024x768x24 fullscreen"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad mode"), std::string::npos) << log;
    EXPECT_EQ(log.find("Wrote "), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(Display, CrosshairScriptEntryWithItsOwnImage) {
    std::string base = MakeBaseDir("render_display_crosshair_script");
    // Entry 2: a white 16 x 16 image drawn 8 x 6, tinted pure green.
    kit::write_file(fs::path(base) / "zu1/gfx/cross2.tga", kit::tga(kit::flat_image(16, 16, 255, 255, 255)));
    kit::write_text_file(fs::path(base) / "zu1/scripts/crosshair.txt",
                         "2\n{\n  file gfx/cross2\n  set xsize 8\n  set ysize 6\n  set alpha 1\n"
                         "  set red 0\n  set green 1\n  set blue 0\n}\n");
    ChildResult r;
    if (!RunWindowed(base,
                     {"-window", "-width", "320", "-height", "240", "-condebug", "+set", "crosshair", "3",
                      "+toggleconsole", "+clear", "+screenshot", "+quit"},
                     &r))
        GTEST_SKIP() << "no display";
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_NE(log.find(" *Loaded crosshair script"), std::string::npos) << log;
    Tga tga = ReadTga(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(tga.width, 320) << log;
    // Top left at (160 - 4, 120 - 3), 8 x 6.
    for (auto [x, y] : {std::pair{156, 117}, {163, 117}, {156, 122}, {163, 122}, {160, 120}})
        EXPECT_EQ(tga.At(x, y), (std::array<int, 3>{0, 255, 0})) << x << "," << y;
    for (auto [x, y] : {std::pair{155, 120}, {164, 120}, {160, 116}, {160, 123}})
        EXPECT_EQ(tga.At(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
}

}  // namespace
