// The sample game's map textures and skies. Each material is drawn in full colour from a few
// shapes (bricks, slabs, planks, panels, tiles) and tileable noise, then matched to the level's
// palette with a small ordered dither, so that the 16-shade ramps still read as grain and grit.
// Glowing parts are marked and go to the palette's unlit colours where the level has them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sample_art.h"

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Mixed(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
double Hash01(int x, int y, std::uint32_t seed) { return double(Hash(x, y, seed) & 0xFFFFFF) / double(0xFFFFFF); }

// Value noise on a lattice of `cx` x `cy` cells over a `w` x `h` picture, wrapping at its
// edges so the texture tiles without a seam.
double Noise(double px, double py, int w, int h, int cx, int cy, std::uint32_t seed) {
    const double x = px * cx / w, y = py * cy / h;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int i, int j) { return Hash01(((i % cx) + cx) % cx, ((j % cy) + cy) % cy, seed); };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Four octaves from `cells` cells across; 0..1 around 0.5.
double Fbm(double px, double py, int w, int h, int cells, std::uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < 4; o++) {
        const int c = cells << o;
        sum += amp * Noise(px, py, w, h, c, std::max(1, c * h / w), seed + 31u * o);
        norm += amp;
        amp *= 0.5;
    }
    return sum / norm;
}

struct Canvas {
    int w, h;
    std::vector<Rgb> c;
    std::vector<std::uint8_t> kind;  // 0 lit, 1 glowing, 2 clear (a sky's alpha layer)
    Canvas(int w_, int h_) : w(w_), h(h_), c(static_cast<size_t>(w_) * h_), kind(static_cast<size_t>(w_) * h_) {}
    Rgb& at(int x, int y) { return c[static_cast<size_t>(y) * w + x]; }
    void glow(int x, int y, Rgb col) {
        at(x, y) = col;
        kind[static_cast<size_t>(y) * w + x] = 1;
    }
};

// Nearest palette entries, remembered by colour at 6 bits a channel.
class Matcher {
public:
    // `lit_count`: the entries from 1 on that take lit colours.
    Matcher(const kit::Palette& pal, int lit_count) : pal_(pal), lit_count_(lit_count), lit_(1 << 18, -1), bright_(1 << 18, -1) {}
    std::uint8_t Match(Rgb c, bool bright) {
        const int r = std::clamp(static_cast<int>(c.r), 0, 255), g = std::clamp(static_cast<int>(c.g), 0, 255),
                  b = std::clamp(static_cast<int>(c.b), 0, 255);
        const int key = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
        std::vector<int>& memo = bright ? bright_ : lit_;
        // Index 0 is left out: it is the clear colour of a sky's alpha layer.
        if (memo[key] < 0) memo[key] = bright ? kit::nearest_index(pal_, r, g, b, 224, 31)
                                  : kit::nearest_index(pal_, r, g, b, 1, lit_count_);
        return static_cast<std::uint8_t>(memo[key]);
    }

private:
    const kit::Palette& pal_;
    int lit_count_;
    std::vector<int> lit_, bright_;
};

std::vector<std::uint8_t> Quantize(const Canvas& cv, Matcher& m, bool fullbrights, double dither) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<std::uint8_t> out(cv.c.size());
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const size_t i = static_cast<size_t>(y) * cv.w + x;
            if (cv.kind[i] == 2) {
                out[i] = 0;
                continue;
            }
            const double d = (kBayer[y & 3][x & 3] - 7.5) * dither;
            Rgb c = cv.c[i];
            c = {c.r + d, c.g + d, c.b + d};
            out[i] = m.Match(c, fullbrights && cv.kind[i] == 1);
        }
    return out;
}

// ---------------------------------------------------------------- shapes

// Courses of bricks `bw` x `bh` with mortar `gap` wide, every other course shifted half a brick.
void Bricks(Canvas& cv, int bw, int bh, int gap, Rgb brick, Rgb mortar, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int row = y / bh, shift = (row % 2) * (bw / 2);
            const int bx = (x + shift) % bw, by = y % bh, id = ((x + shift) / bw) % (cv.w / bw);
            const double grit = 0.8 + 0.4 * Fbm(x, y, cv.w, cv.h, 8, seed);
            if (bx < gap || by < gap) {
                cv.at(x, y) = mortar * (0.75 + 0.5 * Fbm(x, y, cv.w, cv.h, 16, seed + 7));
                continue;
            }
            double k = (0.8 + 0.35 * Hash01(id, row, seed)) * grit;
            if (by == gap || bx == gap) k *= 1.15;
            if (by == bh - 1 || bx == bw - 1) k *= 0.75;
            cv.at(x, y) = brick * k;
        }
}

// A grid of `sw` x `sh` slabs with dark joints and a bevel; `stagger` shifts every other row.
void Slabs(Canvas& cv, int sw, int sh, int gap, bool stagger, Rgb stone, Rgb joint, double spread, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int row = y / sh, shift = stagger ? (row % 2) * (sw / 2) : 0;
            const int sx = (x + shift) % sw, sy = y % sh, id = ((x + shift) / sw) % std::max(1, cv.w / sw);
            if (sx < gap || sy < gap) {
                cv.at(x, y) = joint * (0.8 + 0.4 * Fbm(x, y, cv.w, cv.h, 16, seed + 3));
                continue;
            }
            double k = (1 - spread / 2 + spread * Hash01(id, row, seed)) * (0.7 + 0.6 * Fbm(x, y, cv.w, cv.h, 4, seed + 1));
            if (sy <= gap + 1 || sx <= gap + 1) k *= 1.15;
            if (sy >= sh - 2 || sx >= sw - 2) k *= 0.78;
            cv.at(x, y) = stone * k;
        }
}

// Irregular stone blocks: courses of `course` rows, each cut into blocks of random widths.
void StoneBlocks(Canvas& cv, int course, Rgb stone, Rgb joint, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++) {
        const int row = y / course, sy = y % course;
        // Cut points of this course: two or three blocks across the width.
        std::vector<int> cuts = {0};
        const int pieces = 2 + static_cast<int>(Hash(row, 0, seed) % 2);
        for (int p = 1; p < pieces; p++)
            cuts.push_back(p * cv.w / pieces + static_cast<int>(Hash(row, p, seed) % 9) - 4);
        cuts.push_back(cv.w);
        for (int x = 0; x < cv.w; x++) {
            int block = 0;
            while (block + 1 < static_cast<int>(cuts.size()) && x >= cuts[block + 1]) block++;
            const int sx = x - cuts[block], width = cuts[block + 1] - cuts[block];
            if (sy < 2 || sx < 2) {
                cv.at(x, y) = joint;
                continue;
            }
            double k = (0.8 + 0.35 * Hash01(block, row, seed)) * (0.65 + 0.7 * Fbm(x, y, cv.w, cv.h, 8, seed + 5));
            if (sy == 2 || sx == 2) k *= 1.2;
            if (sy == course - 1 || sx == width - 1) k *= 0.7;
            cv.at(x, y) = stone * k;
        }
    }
}

// Planks `pw` wide running along y (vertical) or along x, with grain and a dark gap.
void Planks(Canvas& cv, int pw, bool vertical, Rgb wood, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int across = vertical ? x : y, along = vertical ? y : x;
            const int len = vertical ? cv.h : cv.w;
            const int plank = across / pw, in = across % pw;
            if (in == 0) {
                cv.at(x, y) = wood * 0.3;
                continue;
            }
            const double warp = Fbm(vertical ? plank * 7.0 : along, vertical ? along : plank * 7.0, cv.w, cv.h, 4, seed);
            const double grain = 0.5 + 0.5 * std::sin((in + warp * 9 + plank * 3) * 1.3 + along * 2 * M_PI / len);
            double k = (0.75 + 0.25 * grain) * (0.85 + 0.3 * Hash01(plank, 0, seed));
            if (in == 1) k *= 1.15;
            if (in == pw - 1) k *= 0.7;
            cv.at(x, y) = wood * k;
        }
}

// A round rivet head centred at (cx, cy).
void Rivet(Canvas& cv, int cx, int cy, Rgb metal) {
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            if (dx * dx + dy * dy > 5) continue;
            const int x = (cx + dx + cv.w) % cv.w, y = (cy + dy + cv.h) % cv.h;
            cv.at(x, y) = metal * (dx + dy < 0 ? 1.5 : 0.6);
        }
}

// Bevelled panels `pw` x `ph` of brushed metal with a rivet in each corner.
void Panels(Canvas& cv, int pw, int ph, Rgb metal, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            const int sx = x % pw, sy = y % ph;
            const double brush = 0.85 + 0.3 * Noise(x, y, cv.w, cv.h, 2, cv.h, seed);
            double k = brush * (0.9 + 0.2 * Hash01(x / pw, y / ph, seed + 1));
            if (sx == 0 || sy == 0) k = 0.35;
            else if (sx == 1 || sy == 1) k *= 1.35;
            else if (sx == pw - 1 || sy == ph - 1) k *= 0.6;
            cv.at(x, y) = metal * k;
        }
    for (int y = 0; y < cv.h; y += ph)
        for (int x = 0; x < cv.w; x += pw)
            for (int c = 0; c < 4; c++) Rivet(cv, x + (c % 2 ? pw - 5 : 4), y + (c / 2 ? ph - 5 : 4), metal);
}

// Plain mottled colour: plaster, grass under its blades, a liquid's depth.
void Mottled(Canvas& cv, Rgb base, double spread, int cells, std::uint32_t seed) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++)
            cv.at(x, y) = base * (1 - spread / 2 + spread * Fbm(x, y, cv.w, cv.h, cells, seed));
}

// A ridged line pattern: 1 on the ridges of the noise, falling to 0 `width` away.
double Ridge(double x, double y, int w, int h, int cells, std::uint32_t seed, double width) {
    const double n = Fbm(x, y, w, h, cells, seed);
    return std::max(0.0, 1 - std::fabs(n - 0.5) / width);
}

// ---------------------------------------------------------------- materials

const Rgb kBrick{150, 64, 44}, kMortar{118, 110, 98};

Canvas Wall(bool marked) {
    Canvas cv(64, 64);
    Bricks(cv, 32, 16, 2, kBrick, kMortar, 11);
    if (marked) {
        // One brick a shade paler with a hairline crack round it: seen only by a searching eye.
        for (int y = 34; y < 48; y++)
            for (int x = 18; x < 48; x++) cv.at(x, y) = cv.at(x, y) * 1.12;
        for (int x = 20; x < 46; x++) cv.at(x, 41 + static_cast<int>(2 * std::sin(x * 0.5))) = kBrick * 0.45;
    }
    return cv;
}

Canvas BrickWall() {
    Canvas cv(64, 64);
    Bricks(cv, 16, 8, 1, Rgb{165, 100, 62}, Rgb{95, 90, 82}, 12);
    return cv;
}

Canvas Floor() {
    Canvas cv(64, 64);
    Slabs(cv, 32, 32, 2, false, Rgb{128, 118, 102}, Rgb{48, 44, 40}, 0.3, 21);
    return cv;
}

Canvas Stone() {
    Canvas cv(64, 64);
    StoneBlocks(cv, 16, Rgb{132, 130, 124}, Rgb{52, 50, 48}, 22);
    return cv;
}

Canvas Tiles() {
    Canvas cv(64, 64);
    const Rgb a{156, 82, 56}, b{196, 182, 150}, grout{112, 108, 100};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const int tx = x % 16, ty = y % 16;
            if (tx == 0 || ty == 0) {
                cv.at(x, y) = grout;
                continue;
            }
            const Rgb base = ((x / 16 + y / 16) % 2) ? a : b;
            double k = 0.9 + 0.15 * Fbm(x, y, 64, 64, 8, 23);
            if (tx + ty < 8 && tx < 5 && ty < 5) k *= 1.2;  // the glaze catches the light
            if (tx == 15 || ty == 15) k *= 0.8;
            cv.at(x, y) = base * k;
        }
    return cv;
}

Canvas Plaster(Rgb base, std::uint32_t seed) {
    Canvas cv(64, 64);
    Mottled(cv, base, 0.22, 4, seed);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (Ridge(x, y, 64, 64, 2, seed + 9, 0.012) > 0.5) cv.at(x, y) = cv.at(x, y) * 0.8;
    return cv;
}

Canvas Door() {
    Canvas cv(64, 64);
    Planks(cv, 16, true, Rgb{128, 82, 42}, 31);
    const Rgb iron{88, 88, 94};
    for (int band : {8, 48})
        for (int y = band; y < band + 6; y++)
            for (int x = 0; x < 64; x++) cv.at(x, y) = iron * (y == band ? 1.3 : y == band + 5 ? 0.55 : 0.95);
    for (int band : {8, 48})
        for (int x = 8; x < 64; x += 16) Rivet(cv, x, band + 3, iron);
    return cv;
}

Canvas Wood() {
    Canvas cv(64, 64);
    Planks(cv, 16, false, Rgb{140, 96, 54}, 32);
    return cv;
}

Canvas Crate() {
    Canvas cv(64, 64);
    Planks(cv, 16, false, Rgb{150, 108, 60}, 33);
    const Rgb frame{104, 70, 38};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const bool border = x < 6 || y < 6 || x >= 58 || y >= 58;
            const bool brace = std::abs(x - y) < 4 && !border;
            if (border || brace) {
                double k = 0.9 + 0.2 * Fbm(x, y, 64, 64, 8, 34);
                if (x == 0 || y == 0 || (brace && x - y == -3)) k *= 1.3;
                if (x == 63 || y == 63 || (brace && x - y == 3)) k *= 0.6;
                if (border && (x == 5 || y == 5 || x == 58 || y == 58)) k *= 0.6;
                cv.at(x, y) = frame * k;
            }
        }
    for (int c : {3, 60})
        for (int d : {3, 60}) Rivet(cv, c, d, Rgb{110, 110, 110});
    return cv;
}

Canvas Metal() {
    Canvas cv(64, 64);
    Panels(cv, 32, 32, Rgb{108, 116, 130}, 41);
    return cv;
}

Canvas Button() {
    Canvas cv(32, 32);
    Panels(cv, 32, 32, Rgb{100, 104, 112}, 42);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
            if (r < 9) cv.at(x, y) = Rgb{200, 44, 34} * (1.1 - 0.04 * (dx + dy) / 2 - (r > 7.5 ? 0.4 : 0));
            else if (r < 10.5) cv.at(x, y) = Rgb{40, 40, 44};
        }
    return cv;
}

// Metal grating over darkness, edged by a yellow and black hazard stripe.
Canvas Lift() {
    Canvas cv(64, 64);
    const Rgb metal{112, 116, 120};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const int gx = x % 8, gy = y % 8;
            Rgb c = metal * (0.85 + 0.3 * Fbm(x, y, 64, 64, 8, 43));
            if (gx >= 2 && gy >= 2) c = Rgb{22, 22, 26};
            else if (gx == 0 || gy == 0) c = c * 1.2;
            if (x < 4 || y < 4 || x >= 60 || y >= 60)
                c = ((x + y) / 6) % 2 ? Rgb{40, 36, 30} : Rgb{210, 170, 40};
            cv.at(x, y) = c;
        }
    return cv;
}

Canvas Grass() {
    Canvas cv(64, 64);
    Mottled(cv, Rgb{62, 118, 40}, 0.45, 4, 51);
    for (int i = 0; i < 180; i++) {
        const int x = static_cast<int>(Hash(i, 1, 52) % 64), y = static_cast<int>(Hash(i, 2, 52) % 64);
        const int len = 2 + static_cast<int>(Hash(i, 3, 52) % 4);
        const double k = Hash01(i, 4, 52) < 0.5 ? 1.35 : 0.6;
        for (int j = 0; j < len; j++) {
            const int px = (x + (j / 2) * (i % 2 ? 1 : -1) + 64) % 64, py = (y - j + 64) % 64;
            cv.at(px, py) = Rgb{70, 140, 46} * k;
        }
    }
    return cv;
}

Canvas Rock() {
    Canvas cv(64, 64);
    Mottled(cv, Rgb{118, 104, 88}, 0.7, 4, 61);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double crack = Ridge(x, y, 64, 64, 3, 62, 0.03);
            if (crack > 0) cv.at(x, y) = cv.at(x, y) * (1 - 0.6 * crack);
        }
    return cv;
}

// A dark sign plate with the word in glowing letters.
Canvas Exit() {
    Canvas cv(64, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            double k = 0.9 + 0.2 * Fbm(x, y, 64, 32, 8, 71);
            const bool edge = x < 2 || y < 2 || x >= 62 || y >= 30;
            cv.at(x, y) = edge ? Rgb{120, 120, 126} * k : Rgb{40, 34, 30} * k;
        }
    const char* word = "EXIT";
    for (int i = 0; i < 4; i++) {
        const auto rows = kit::glyph(static_cast<unsigned char>(word[i]));
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                if (rows[r] & (0x80 >> c))
                    for (int s = 0; s < 4; s++) {
                        const int x = 6 + i * 13 + c * 2 - 2 + s % 2, y = 8 + r * 2 + s / 2;
                        if (x >= 0 && x < 64 && y < 32) cv.glow(x, y, Rgb{255, 205, 60});
                    }
    }
    return cv;
}

// Diagonal stripes: the tool textures no player should see.
Canvas Stripes(Rgb a, Rgb b) {
    Canvas cv(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) cv.at(x, y) = ((x + y) / 4) % 2 ? a : b;
    return cv;
}

// A liquid surface: depth colour under crossing ripples with light crests.
Canvas Liquid(Rgb deep, Rgb crest, std::uint32_t seed) {
    Canvas cv(64, 64);
    constexpr double kTurn = 2 * M_PI / 64;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double n = Fbm(x, y, 64, 64, 4, seed);
            const double wave = std::sin((x + 6 * n) * 2 * kTurn) * std::sin((y + 6 * n) * 3 * kTurn);
            const double t = std::clamp(0.35 + 0.45 * wave + 0.3 * (n - 0.5), 0.0, 1.0);
            cv.at(x, y) = Mixed(deep, crest, t * t);
        }
    return cv;
}

Canvas Slime() {
    Canvas cv = Liquid(Rgb{34, 82, 18}, Rgb{120, 190, 50}, 81);
    for (int i = 0; i < 9; i++) {
        const int cx = static_cast<int>(Hash(i, 1, 82) % 64), cy = static_cast<int>(Hash(i, 2, 82) % 64);
        const int rad = 2 + static_cast<int>(Hash(i, 3, 82) % 4);
        for (int dy = -rad; dy <= rad; dy++)
            for (int dx = -rad; dx <= rad; dx++) {
                const double r = std::sqrt(double(dx * dx + dy * dy));
                if (r > rad) continue;
                Rgb& p = cv.at((cx + dx + 64) % 64, (cy + dy + 64) % 64);
                p = r > rad - 1.2 ? Rgb{150, 210, 80} : p * 1.1;
            }
    }
    return cv;
}

// A dark cooled crust broken by cracks of molten rock that glow by themselves.
Canvas Lava() {
    Canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double crust = 0.6 + 0.8 * Fbm(x, y, 64, 64, 8, 91);
            const double crack = std::max(Ridge(x, y, 64, 64, 3, 92, 0.06), Ridge(x, y, 64, 64, 2, 93, 0.045));
            if (crack > 0.55) cv.glow(x, y, Mixed(Rgb{255, 150, 20}, Rgb{255, 230, 110}, crack));
            else if (crack > 0.2) cv.at(x, y) = Mixed(Rgb{120, 40, 16}, Rgb{230, 90, 20}, (crack - 0.2) / 0.35);
            else cv.at(x, y) = Rgb{62, 30, 22} * crust;
        }
    return cv;
}

// A swirl of violet with bright sparks.
Canvas Teleporter() {
    Canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Distance and angle on the torus, so the swirl tiles.
            const double u = std::sin(x * 2 * M_PI / 64), v = std::sin(y * 2 * M_PI / 64);
            const double a = std::atan2(v, u), r = std::sqrt(u * u + v * v);
            const double band = 0.5 + 0.5 * std::sin(a * 3 + r * 9 + 4 * Fbm(x, y, 64, 64, 4, 101));
            cv.at(x, y) = Mixed(Rgb{50, 14, 90}, Rgb{190, 110, 255}, band);
        }
    for (int i = 0; i < 26; i++) {
        const int x = static_cast<int>(Hash(i, 1, 102) % 64), y = static_cast<int>(Hash(i, 2, 102) % 64);
        cv.glow(x, y, Rgb{150, 255, 255});
        if (i % 3 == 0) cv.glow((x + 1) % 64, y, Rgb{110, 240, 250});
    }
    return cv;
}

// The two layers of a scrolling sky: the right half is the far layer, a deep sky with soft
// streaks of haze; the left half the near layer of clouds over index 0, its clear colour. The
// near layer's clouds are shaded light on top and darker underneath.
Canvas Sky(Rgb deep, Rgb haze, Rgb cloud, Rgb shade, double cover, std::uint32_t seed) {
    Canvas cv(256, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const double h = Fbm(x, y, 128, 128, 3, seed);
            cv.at(x + 128, y) = Mixed(deep, haze, std::clamp((h - 0.35) * 2.2, 0.0, 1.0));
            const double n = Fbm(x, y, 128, 128, 5, seed + 17);
            const double t = (n - (1 - cover)) * 6;
            if (t < 0) {
                cv.kind[static_cast<size_t>(y) * 256 + x] = 2;
                continue;
            }
            // Thick cloud is light on top and shaded underneath.
            const double under = Fbm(x, y + 3, 128, 128, 5, seed + 17) - n;
            cv.at(x, y) = Mixed(shade, cloud, std::clamp(0.45 + std::min(t, 1.0) * 0.55 - under * 4, 0.0, 1.0));
        }
    return cv;
}

struct Look {
    const char* name;
    std::function<Canvas()> draw;
};

const std::vector<Look>& Looks() {
    static const std::vector<Look> looks = {
        {"wall", [] { return Wall(false); }},
        {"secret", [] { return Wall(true); }},
        {"brick", BrickWall},
        {"floor", Floor},
        {"stone", Stone},
        {"tiles", Tiles},
        {"ceil", [] { return Plaster(Rgb{168, 160, 146}, 24); }},
        {"plaster", [] { return Plaster(Rgb{196, 184, 160}, 25); }},
        {"door", Door},
        {"wood", Wood},
        {"crate", Crate},
        {"metal", Metal},
        {"button", Button},
        {"lift", Lift},
        {"grass", Grass},
        {"rock", Rock},
        {"exit", Exit},
        {"trigger", [] { return Stripes(Rgb{200, 120, 40}, Rgb{60, 40, 20}); }},
        {"clip", [] { return Stripes(Rgb{120, 120, 200}, Rgb{30, 30, 60}); }},
        {"*water1", [] { return Liquid(Rgb{18, 46, 110}, Rgb{110, 170, 230}, 83); }},
        {"*water2", [] { return Liquid(Rgb{14, 70, 80}, Rgb{100, 200, 200}, 84); }},
        {"*slime1", Slime},
        {"*lava1", Lava},
        {"*tele1", Teleporter},
        {"sky1", [] { return Sky(Rgb{40, 72, 160}, Rgb{120, 150, 220}, Rgb{245, 245, 250}, Rgb{150, 155, 180}, 0.5, 111); }},
        {"sky2", [] { return Sky(Rgb{70, 40, 100}, Rgb{220, 120, 70}, Rgb{255, 200, 150}, Rgb{120, 70, 90}, 0.5, 112); }},
    };
    return looks;
}

}  // namespace

std::vector<mapc::TextureSource> SampleTextures(const kit::Palette& pal, bool fullbrights) {
    // Without unlit colours (a level whose textures carry their own palette) every entry but
    // the clear one and the transparent one may be used.
    Matcher m(pal, fullbrights ? 223 : 254);
    std::vector<mapc::TextureSource> out;
    for (const Look& l : Looks()) {
        Canvas cv = l.draw();
        // Skies are seen magnified overhead, where a dither's pattern would show.
        const bool sky = std::string(l.name).compare(0, 3, "sky") == 0;
        out.push_back({l.name, cv.w, cv.h, Quantize(cv, m, fullbrights, sky ? 0.4 : 1.4), false});
    }
    return out;
}

kit::Palette HallPalette() {
    // Brightest colour of each ramp, each ramp running up from near black.
    static const std::array<std::array<int, 3>, 16> kTops = {{
        {255, 255, 255},  // grey
        {235, 226, 205},  // warm stone
        {215, 190, 150},  // sandstone
        {220, 120, 80},   // terracotta
        {250, 236, 200},  // cream tile and plaster
        {180, 195, 220},  // steel
        {190, 110, 60},   // rust and wood
        {80, 130, 240},   // deep water
        {110, 230, 230},  // teal water
        {255, 60, 20},    // lava red
        {255, 210, 80},   // molten yellow
        {200, 120, 255},  // teleporter violet
        {130, 240, 255},  // sparks
        {110, 200, 70},   // moss
        {255, 170, 120},  // dusk
        {160, 160, 200},  // shadowed stone
    }};
    kit::Palette p{};
    for (int ramp = 0; ramp < 16; ramp++)
        for (int k = 0; k < 16; k++) {
            const int i = ramp * 16 + k;
            for (int c = 0; c < 3; c++) p[i * 3 + c] = static_cast<std::uint8_t>(kTops[ramp][c] * (k + 1) / 16);
        }
    return p;
}
