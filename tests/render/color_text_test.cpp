// The colour-code reader of the text drawers: which characters are drawn in which colour, and
// where drawing stops when the text (or the count) ends inside a code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/draw.h"

namespace {

// Each drawn character as "c" followed by its colour digits (r,g,b x 9, rounded), or "|" at
// the end; for example "x900" is an x in red.
std::string Walk(const char* text, int count) {
    std::string out;
    float r = 1, g = 1, b = 1;
    const char* p = text;
    int remaining = count > 0 ? count : -1;
    for (int guard = 0; guard < 1000; guard++) {
        ColorTextStep st = Draw_NextColorStep(p, remaining);
        if (st.set_color) {
            r = st.r;
            g = st.g;
            b = st.b;
        }
        if (st.ch < 0) break;
        p += st.consumed;
        if (remaining > 0) remaining -= st.consumed;
        out += static_cast<char>(st.ch);
        out += std::to_string(static_cast<int>(std::lround(r * 9)));
        out += std::to_string(static_cast<int>(std::lround(g * 9)));
        out += std::to_string(static_cast<int>(std::lround(b * 9)));
        out += ' ';
        if (remaining == 0) break;
    }
    return out;
}

struct Case {
    const char* text;
    int count;
    const char* expect;
};

TEST(ColorText, CodesColourTheCharactersAfterThem) {
    const Case cases[] = {
        {"ab", 0, "a999 b999 "},
        // The fourth character after "&f" is skipped; the colour holds for the rest.
        {"&f9000 x", 0, " 900 x900 "},
        {"abc&r!", 0, "a999 b999 c999 !999 "},
        {"&f0901a&rb", 0, "a090 b999 "},
        // The character right after a code is drawn whatever it is, even another '&'.
        {"&f9000&rx", 0, "&900 r900 x900 "},
        // '&' before any other character is an ordinary character.
        {"a&b", 0, "a999 &999 b999 "},
        // A text ending inside a code draws what came before it.
        {"ab&", 0, "a999 b999 "},
        {"ab&f12", 0, "a999 b999 "},
        {"ab&f1234", 0, "a999 b999 "},
        {"ab&r", 0, "a999 b999 "},
        // The count includes the codes' characters.
        {"&f9000abc", 7, "a900 "},
        {"&f9000abc", 5, ""},
        {"abcdef", 3, "a999 b999 c999 "},
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.text, c.count), c.expect) << "text \"" << c.text << "\"";
}

TEST(ColorText, NullTextDrawsNothing) {
    ColorTextStep st = Draw_NextColorStep(nullptr, -1);
    EXPECT_EQ(st.ch, -1);
}

}  // namespace
