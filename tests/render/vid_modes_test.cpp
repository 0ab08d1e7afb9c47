// Mode list and mode choice from display settings, command-line switches and the start-up
// file's values; the console size; gamma; whole-name matching of GL extension names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window_sdl.h"
#include "render/vid.h"
#include "render_env.h"

namespace {

using render_test::FreshCore;

// The result of one mode choice. `mode` indexes `vid_modes`, and `error` stays null when a mode
// was found, so the tests check `error` before trusting the index.
struct Choice {
    int mode;
    const char* error;
};

// Starts from a fresh core holding just these switches, then chooses with a desktop of 1920 x
// 1080. The tests pass -1 for both file values to stand for no start-up file. The results land in
// the global `vid_modes`, so each call's entries are checked before the next call.
Choice Choose(const std::vector<PlatDisplayMode>& sys, int file_width, int file_bpp,
              const std::vector<std::string>& args) {
    FreshCore(args);
    const char* error = nullptr;
    int mode = VID_ChooseMode(sys.data(), static_cast<int>(sys.size()), file_width, file_bpp, 1920, 1080, &error);
    return {mode, error};
}

const std::vector<PlatDisplayMode> kDisplay = {
    {1920, 1080, 32}, {1024, 768, 32}, {800, 600, 32}, {800, 480, 32}, {800, 600, 16},
    {640, 480, 8},  // palette modes are never listed
};

TEST(VidModes, DefaultsSearchThe800WideModesBySixteenThenThirtyTwoBits) {
    Choice c = Choose(kDisplay, -1, -1, {});
    ASSERT_EQ(c.error, nullptr);
    // No start-up file: fullscreen, 800 wide, 15 bits requested; 16 bits is tried first.
    EXPECT_EQ(vid_modes[c.mode].width, 800);
    // Depth decides before list order: the 32-bit 800x600 entry stands earlier in `kDisplay`, yet
    // the 16-bit one is chosen.
    EXPECT_EQ(vid_modes[c.mode].bpp, 16);
    EXPECT_EQ(vid_modes[c.mode].type, 2);
    EXPECT_STREQ(vid_modes[c.mode].desc, "800x600x16");
    // Entry 0 is the windowed mode; the palette mode is not listed.
    EXPECT_EQ(vid_modes[0].type, 0);
    EXPECT_STREQ(vid_modes[0].desc, "800x600");
    // One windowed entry plus the five RGB modes of `kDisplay`.
    EXPECT_EQ(vid_mode_count, 6);

    std::vector<PlatDisplayMode> no16 = {{1024, 768, 32}, {800, 480, 32}, {800, 600, 32}};
    c = Choose(no16, -1, -1, {});
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(vid_modes[c.mode].bpp, 32);
    EXPECT_EQ(vid_modes[c.mode].height, 480);  // the first 800-wide entry of that depth
}

TEST(VidModes, StartupFileAndWindowSwitch) {
    Choice c = Choose(kDisplay, 640, 0, {});
    // A width of 640 and a depth of 0 from the file select the window without any switch; the
    // height follows as 640 * 3 / 4 = 480.
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(vid_modes[0].width, 640);
    EXPECT_EQ(vid_modes[0].height, 480);

    c = Choose(kDisplay, -1, -1, {"-window", "-width", "1024"});
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(vid_modes[0].width, 1024);
    // No "-height" is given, so it is three quarters of the width: 1024 * 3 / 4 = 768.
    EXPECT_EQ(vid_modes[0].height, 768);

    c = Choose(kDisplay, -1, -1, {"-mode", "0"});
    EXPECT_EQ(c.mode, 0);  // the mode set then refuses it: "-mode 0" needs "-window"
}

TEST(VidModes, FailuresAndWideDisplays) {
    Choice c = Choose({}, -1, -1, {});
    EXPECT_STREQ(c.error, "No RGB fullscreen modes available");
    c = Choose(kDisplay, -1, -1, {"-width", "777"});
    EXPECT_STREQ(c.error, "Specified video mode not available");
    // The same unlisted width that just failed is accepted once "-force" comes with a full size
    // and depth.
    c = Choose(kDisplay, -1, -1, {"-width", "777", "-height", "555", "-bpp", "32", "-force"});
    ASSERT_EQ(c.error, nullptr);
    EXPECT_STREQ(vid_modes[c.mode].desc, "777x555x32");

    // A 2560x1024 display mode is offered at half its width, 1280, and marked `halfscreen`;
    // "-noadjustaspect" below keeps the full 2560.
    c = Choose({{2560, 1024, 32}}, -1, -1, {"-width", "1280", "-bpp", "32"});
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(vid_modes[c.mode].width, 1280);
    EXPECT_EQ(vid_modes[c.mode].halfscreen, 1);
    EXPECT_STREQ(vid_modes[c.mode].desc, "1280x1024x32");
    c = Choose({{2560, 1024, 32}}, -1, -1, {"-width", "2560", "-bpp", "32", "-noadjustaspect"});
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(vid_modes[c.mode].halfscreen, 0);

    c = Choose(kDisplay, -1, -1, {"-current"});
    // Entry 1 is the first fullscreen entry, right after the windowed one, and its width here
    // equals the desktop's.
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(vid_modes[1].width, 1920);
    EXPECT_STREQ(VID_ModeShortDesc(1), "Desktop resolution (1920x1080)");
}

TEST(VidModes, DuplicatesAreListedOnce) {
    Choice c = Choose({{800, 600, 32}, {800, 600, 32}, {800, 600, 16}}, -1, -1, {"-window"});
    EXPECT_EQ(c.mode, 0);
    // The windowed entry plus two depths of 800x600. Fullscreen modes are listed even though
    // "-window" picks entry 0.
    EXPECT_EQ(vid_mode_count, 3);
}

TEST(VidModes, ConsoleSize) {
    // Without "-conwidth" the mode's width is the start value. Widths below 320 rise to 320, while
    // 1001 becomes 1000 and 321 becomes 320, both multiples of eight. The height is three quarters
    // of the width unless "-conheight" is given, and 100 there rises to 200.
    struct {
        std::vector<std::string> args;
        int mode_width, w, h;
    } cases[] = {
        {{}, 1024, 1024, 768},
        {{"-conwidth", "100"}, 1024, 320, 240},
        {{"-conwidth", "1001"}, 1024, 1000, 750},
        {{"-conwidth", "640", "-conheight", "100"}, 1024, 640, 200},
        {{}, 321, 320, 240},
    };
    for (const auto& c : cases) {
        // A fresh core per case keeps one case's switches out of the next.
        FreshCore(c.args);
        int w = 0, h = 0;
        VID_ConsoleSize(c.mode_width, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(VidModes, GammaMapsTheEndsToFiveAnd255) {
    unsigned char pal[768];
    for (int i = 0; i < 768; i++) pal[i] = static_cast<unsigned char>(i % 256);
    VID_ApplyGamma(pal, 1.0f);
    EXPECT_EQ(pal[0], 5);
    EXPECT_EQ(pal[255], 255);
    // At gamma 1 an entry i becomes (i + 1) / 256 * 250 + 5, cut to a whole number: 127 gives 130,
    // 0 gives 5.97 and so 5, and 255 gives exactly 255.
    EXPECT_EQ(pal[127], static_cast<unsigned char>(128 / 256.0 * 250 + 5));
    for (int i = 1; i < 256; i++) EXPECT_GE(pal[i], pal[i - 1]);
}

TEST(VidModes, ExtensionNamesMatchWhole) {
    // The second name merely begins with "GL_ARB_multitexture", so a plain substring search would
    // wrongly find it.
    const char* list = "GL_EXT_texture_object GL_ARB_multitexture_plus GL_SGIS_multitexture";
    EXPECT_TRUE(GL_HasExtension(list, "GL_EXT_texture_object"));
    EXPECT_TRUE(GL_HasExtension(list, "GL_SGIS_multitexture"));  // last in the list
    EXPECT_FALSE(GL_HasExtension(list, "GL_ARB_multitexture"));  // only the start of another name
    EXPECT_FALSE(GL_HasExtension(list, "texture_object"));
    EXPECT_FALSE(GL_HasExtension(list, ""));
    EXPECT_FALSE(GL_HasExtension(nullptr, "GL_EXT_texture_object"));
}

}  // namespace
