// The start-up splash window's title, drawn from the built-in glyphs: every letter of
// "D R A V E N H O - v 7" inks its cell, the letter spaces stay blank, and the text is
// centred and cut to the window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dialog.h"

namespace {

constexpr int kW = 312, kH = 74;

// Inked pixels of character cell k of a text of n characters drawn at this scale.
int CellInk(const std::vector<unsigned char>& mask, int n, int k, int scale) {
    int cell = kSplashCellWidth * scale;
    int x0 = (kW - n * cell) / 2 + k * cell;
    int count = 0;
    for (int y = 0; y < kH; y++)
        for (int x = x0; x < x0 + cell; x++)
            if (x >= 0 && x < kW) count += mask[y * kW + x];
    return count;
}

TEST(SplashText, EveryLetterOfTheTitleIsInkedAndTheSpacesAreBlank) {
    const char* title = "D R A V E N H O - v 7";
    const int n = static_cast<int>(std::strlen(title));
    std::vector<unsigned char> mask(kW * kH, 7);
    int lit = Plat_SplashTextMask(title, 2, mask.data(), kW, kH);
    EXPECT_GT(lit, 0);
    int total = 0;
    for (unsigned char m : mask) {
        EXPECT_LE(m, 1);
        total += m;
    }
    EXPECT_EQ(total, lit);
    for (int k = 0; k < n; k++) {
        if (title[k] == ' ')
            EXPECT_EQ(CellInk(mask, n, k, 2), 0) << "space at " << k;
        else
            EXPECT_GT(CellInk(mask, n, k, 2), 8) << "'" << title[k] << "' at " << k;
    }
    // The middle bar of the H: a full row of five glyph pixels, two screen pixels high.
    int h = 12;
    ASSERT_EQ(title[h], 'H');
    int x0 = (kW - n * 12) / 2 + h * 12, y0 = (kH - 14) / 2 + 3 * 2;
    for (int x = x0; x < x0 + 10; x++) EXPECT_EQ(mask[y0 * kW + x], 1) << x;
    // The rows above and below the text are blank.
    for (int x = 0; x < kW; x++) {
        EXPECT_EQ(mask[x], 0);
        EXPECT_EQ(mask[(kH - 1) * kW + x], 0);
    }
}

TEST(SplashText, UnknownCharactersAndTinyWindowsDrawNothingOutside) {
    std::vector<unsigned char> mask(kW * kH, 0);
    EXPECT_EQ(Plat_SplashTextMask("#%&", 2, mask.data(), kW, kH), 0);
    std::vector<unsigned char> small(4 * 4, 9);
    Plat_SplashTextMask("D R A V E N H O - v 7", 2, small.data(), 4, 4);  // cut, never written past
    for (unsigned char m : small) EXPECT_LE(m, 1);
    EXPECT_EQ(Plat_SplashTextMask(nullptr, 2, mask.data(), kW, kH), 0);
}

}  // namespace
