// The sample game's status-bar pictures and console font: the player's face in five states of
// health with its pain faces, the big digits, weapon, ammunition, armour and item icons and the
// bars behind them. Drawn in full colour with a transparency mask, then matched to the game's
// palette; transparent pixels become index 255.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sample_art.h"

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb Mixed(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
double Hash01(int x, int y, std::uint32_t seed) { return double(Hash(x, y, seed) & 0xFFFF) / 65535.0; }

struct Art {
    int w, h;
    std::vector<Rgb> c;
    std::vector<bool> solid;
    Art(int w_, int h_) : w(w_), h(h_), c(static_cast<size_t>(w_) * h_), solid(static_cast<size_t>(w_) * h_) {}
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    void set(int x, int y, Rgb col) {
        if (!inside(x, y)) return;
        c[static_cast<size_t>(y) * w + x] = col;
        solid[static_cast<size_t>(y) * w + x] = true;
    }
    void rect(int x0, int y0, int x1, int y1, Rgb col) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, col);
    }
    Rgb get(int x, int y) const { return c[static_cast<size_t>(y) * w + x]; }
    bool on(int x, int y) const { return inside(x, y) && solid[static_cast<size_t>(y) * w + x]; }
};

kit::Picture ToPicture(const Art& a) {
    const kit::Palette& pal = kit::default_palette();
    kit::Picture p{a.w, a.h, std::vector<std::uint8_t>(static_cast<size_t>(a.w) * a.h, 255)};
    for (size_t i = 0; i < p.pixels.size(); i++) {
        if (!a.solid[i]) continue;
        const Rgb c = a.c[i];
        p.pixels[i] = kit::nearest_index(pal, std::clamp(int(c.r), 0, 255), std::clamp(int(c.g), 0, 255),
                                         std::clamp(int(c.b), 0, 255), 1, 223);
    }
    return p;
}

// A one-pixel dark rim round everything drawn, so icons stand out on any bar.
void Outline(Art& a, Rgb rim = {16, 12, 10}) {
    Art copy = a;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            if (copy.on(x, y)) continue;
            for (int d = 0; d < 4; d++) {
                static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                if (copy.on(x + dx[d], y + dy[d])) {
                    a.set(x, y, rim);
                    break;
                }
            }
        }
}

// ---------------------------------------------------------------- digits

// A big digit: the font's glyph at three times its size, bevelled, shading from `top` to
// `bottom`, on a transparent ground.
kit::Picture BigGlyph(int width, unsigned char ch, Rgb top, Rgb bottom) {
    Art a(width, 24);
    const auto rows = kit::glyph(ch);
    int first = 8, last = -1;
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++)
            if (rows[r] & (0x80 >> col)) first = std::min(first, col), last = std::max(last, col);
    if (last < 0) return ToPicture(a);
    const int x0 = (width - (last - first + 1) * 3) / 2 - first * 3, y0 = 1;
    auto bit = [&](int col, int r) { return col >= 0 && col < 8 && r >= 0 && r < 8 && (rows[r] & (0x80 >> col)); };
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            if (!bit(col, r)) continue;
            for (int sy = 0; sy < 3; sy++)
                for (int sx = 0; sx < 3; sx++) {
                    const int y = y0 + r * 3 + sy;
                    Rgb c = Mixed(top, bottom, double(y) / 23);
                    // Light from the top left: lit where the stroke has no cell above or left.
                    if ((sy == 0 && !bit(col, r - 1)) || (sx == 0 && !bit(col - 1, r))) c = c * 1.3;
                    if ((sy == 2 && !bit(col, r + 1)) || (sx == 2 && !bit(col + 1, r))) c = c * 0.65;
                    a.set(x0 + col * 3 + sx, y, c);
                }
        }
    Outline(a);
    return ToPicture(a);
}

// Words of the font at `scale` times its size, bevelled and shaded from `top` to `bottom`, in
// a picture of `width` x `height` on a transparent ground; `right` aligns them to the right.
kit::Picture BigText(int width, int height, std::string_view text, Rgb top, Rgb bottom, bool right = false,
                     int scale = 3) {
    Art a(width, height);
    const int advance = 6 * scale, tall = 7 * scale;
    const int text_w = static_cast<int>(text.size()) * advance;
    int x = right ? width - text_w - 2 : (width - text_w) / 2;
    const int y0 = (height - tall) / 2;
    for (char ch : text) {
        const auto rows = kit::glyph(static_cast<unsigned char>(ch));
        auto bit = [&](int col, int r) { return col >= 0 && col < 8 && r >= 0 && r < 8 && (rows[r] & (0x80 >> col)); };
        for (int r = 0; r < 8; r++)
            for (int col = 0; col < 8; col++) {
                if (!bit(col, r)) continue;
                for (int sy = 0; sy < scale; sy++)
                    for (int sx = 0; sx < scale; sx++) {
                        Rgb c = Mixed(top, bottom, double(r * scale + sy) / tall);
                        if ((sy == 0 && !bit(col, r - 1)) || (sx == 0 && !bit(col - 1, r))) c = c * 1.3;
                        if ((sy == scale - 1 && !bit(col, r + 1)) || (sx == scale - 1 && !bit(col + 1, r))) c = c * 0.65;
                        a.set(x + (col - 1) * scale + sx, y0 + r * scale + sy, c);
                    }
            }
        x += advance;
    }
    Outline(a);
    return ToPicture(a);
}

// ---------------------------------------------------------------- faces

struct FaceLook {
    int hurt = 0;          // 0 unhurt .. 4 near death
    bool pain = false;     // just hit: eyes screwed shut, mouth open
    double ghost = 0;      // invisibility: how faint
    Rgb eye_glow{0, 0, 0}; // a power's glow in the eyes (0: ordinary eyes)
    Rgb tint{1, 1, 1};     // a power's tint of the skin
};

kit::Picture Face(const FaceLook& f) {
    Art a(24, 24);
    const int shift = f.pain ? 1 : 0;  // the head jerks aside when hit
    const double cx = 11.5 + shift, cy = 12.5, rx = 8.6, ry = 10.8;
    Rgb skin{226, 164, 122};
    skin = Mixed(skin, Rgb{170, 160, 150}, 0.12 * f.hurt);  // pale with loss of blood
    skin = {skin.r * f.tint.r, skin.g * f.tint.g, skin.b * f.tint.b};
    const Rgb hair{92, 58, 32}, blood{150, 20, 14}, dark{30, 18, 14};
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const bool ear = (std::fabs(x + 0.5 - (cx - rx)) < 1.6 || std::fabs(x + 0.5 - (cx + rx)) < 1.6) &&
                             y >= 11 && y <= 14;
            if (dx * dx + dy * dy > 1 && !ear) continue;
            Rgb c = skin * (1.12 - 0.28 * dx - 0.25 * dy * dy);
            // Hair over the crown with a ragged fringe.
            const double fringe = -0.52 + 0.08 * std::sin(x * 1.9);
            if (dy < fringe) c = hair * (1.1 - 0.3 * dx);
            a.set(x, y, c);
        }
    // Brows and eyes.
    const int ey = 11;
    for (int side = 0; side < 2; side++) {
        const int ex = static_cast<int>(cx) + (side ? 3 : -4);
        const int brow = f.pain ? ey - 2 : ey - 3;
        for (int k = 0; k < 3; k++) a.set(ex + k, brow + (f.pain ? (side ? 2 - k : k) / 2 : 0), hair * 0.7);
        const bool swollen = f.hurt >= 4 && side == 1;
        if (f.pain || swollen) {
            for (int k = 0; k < 3; k++) a.set(ex + k, ey, dark);
            continue;
        }
        a.set(ex, ey, Rgb{235, 235, 230});
        a.set(ex + 1, ey, Rgb{235, 235, 230});
        a.set(ex + 2, ey, Rgb{235, 235, 230});
        const Rgb pupil = f.eye_glow.r + f.eye_glow.g + f.eye_glow.b > 0 ? f.eye_glow : Rgb{40, 70, 110};
        a.set(ex + 1, ey, pupil);
        a.set(ex + 1, ey + 1, pupil * 0.7);
        if (f.eye_glow.r + f.eye_glow.g > 0) a.set(ex, ey, pupil), a.set(ex + 2, ey, pupil);
    }
    // Nose and its shadow.
    const int nx = static_cast<int>(cx);
    for (int y = 12; y < 16; y++) a.set(nx + 1, y, skin * 0.78);
    a.set(nx, 16, skin * 0.6);
    a.set(nx + 2, 16, skin * 0.6);
    // The mouth: a grin, a straight line, a grimace of teeth, or wide open in pain.
    const int my = 19;
    if (f.pain) {
        for (int y = my - 1; y <= my + 1; y++)
            for (int x = nx - 2; x <= nx + 3; x++) a.set(x, y, dark);
        for (int x = nx - 1; x <= nx + 2; x++) a.set(x, my - 1, Rgb{225, 220, 200});
    } else if (f.hurt >= 3) {
        for (int x = nx - 2; x <= nx + 3; x++) a.set(x, my, (x % 2) ? Rgb{220, 215, 195} : dark);
    } else {
        for (int x = nx - 2; x <= nx + 3; x++) a.set(x, my, dark);
        if (f.hurt == 0) a.set(nx - 3, my - 1, dark), a.set(nx + 4, my - 1, dark);
    }
    // Wounds: cuts, a black eye, blood running down, more of them the worse the health.
    const int cuts = f.hurt * 6;
    for (int i = 0; i < cuts; i++) {
        const int x = 5 + static_cast<int>(Hash(i, 1, 7) % 14), y = 5 + static_cast<int>(Hash(i, 2, 7) % 14);
        if (a.on(x, y)) a.set(x, y, blood * (0.8 + 0.4 * Hash01(i, 3, 7)));
    }
    if (f.hurt >= 1)
        for (int y = ey - 1; y <= ey + 2; y++)
            for (int x = nx + 2; x <= nx + 6; x++)
                if (a.on(x, y) && !(y == ey && x >= nx + 3 && x <= nx + 5 && f.hurt < 4)) {
                    const Rgb here = a.get(x, y);
                    if (here.r > 150) a.set(x, y, Mixed(here, Rgb{90, 50, 90}, 0.55));
                }
    if (f.hurt >= 2)
        for (int s = 0; s < f.hurt; s++) {
            const int x = 7 + s * 4;
            for (int y = 5; y < 8 + f.hurt * 3 + s; y++)
                if (a.on(x, y)) a.set(x, y, blood * (1.1 - 0.05 * (y - 5)));
        }
    if (f.ghost > 0)
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++) {
                if (!a.on(x, y)) continue;
                // A thin mist: every other pixel gone, the rest blue and faint.
                if ((x + y) % 2) {
                    a.solid[static_cast<size_t>(y) * 24 + x] = false;
                    continue;
                }
                const Rgb here = a.get(x, y);
                a.set(x, y, Mixed(here, Rgb{120, 140, 190}, f.ghost));
            }
    Outline(a);
    return ToPicture(a);
}

// ---------------------------------------------------------------- icons

// The weapon silhouettes of the seven inventory columns, drawn into a 24 x 16 box.
void DrawWeapon(Art& a, int kind, Rgb metal) {
    const Rgb grip{90, 60, 36};
    switch (kind) {
    case 0:  // the blaster: a squat pistol with a glowing coil
        a.rect(5, 5, 19, 9, metal);
        a.rect(5, 5, 19, 6, metal * 1.3);
        a.rect(7, 9, 11, 14, grip);
        a.rect(13, 9, 15, 11, metal * 0.7);
        a.rect(15, 6, 18, 8, Rgb{120, 200, 255});
        break;
    case 1:  // two barrels
        a.rect(3, 4, 21, 6, metal * 1.2);
        a.rect(3, 7, 21, 9, metal);
        a.rect(5, 9, 12, 13, grip);
        break;
    case 2:
    case 3:  // a drum-fed gun, one or two drums
        a.rect(3, 6, 21, 9, metal);
        a.rect(8, 3, 14, 12, metal * 0.8);
        if (kind == 3) a.rect(14, 3, 18, 12, metal * 0.65);
        a.rect(4, 9, 8, 13, grip);
        break;
    case 4:
    case 5: {  // the launcher: a fat tube with a sight and a red band
        a.rect(2, 5, 22, 11, metal);
        a.rect(2, 5, 22, 6, metal * 1.35);
        a.rect(2, 10, 22, 11, metal * 0.6);
        a.rect(17, 5, 19, 11, Rgb{170, 40, 30});
        a.rect(8, 3, 12, 5, metal * 0.8);
        a.rect(7, 11, 10, 15, grip);
        if (kind == 5) a.rect(2, 7, 4, 9, Rgb{20, 20, 20});
        break;
    }
    default:  // a bolt of lightning on a rod
        a.rect(3, 7, 12, 10, metal);
        for (int i = 0; i < 10; i++) a.set(12 + i, 8 + ((i / 2) % 2 ? -2 : 2) - (i % 2), Rgb{200, 230, 255});
        break;
    }
}

// An inventory slot: a recessed box with the weapon in it. `frame` 0 held, 1 in hand, 2-6 the
// flashes of a fresh pick-up.
kit::Picture WeaponIcon(int kind, int frame) {
    Art a(24, 16);
    const double flash = frame >= 2 ? 1.0 - (frame - 2) * 0.18 : 0;
    const Rgb ground = Mixed(Rgb{36, 30, 26}, Rgb{230, 210, 120}, flash * 0.6);
    a.rect(0, 0, 24, 16, ground);
    const Rgb rim = frame == 1 ? Rgb{230, 190, 60} : Mixed(Rgb{70, 62, 54}, Rgb{255, 240, 160}, flash);
    for (int x = 0; x < 24; x++) a.set(x, 0, rim), a.set(x, 15, rim * 0.7);
    for (int y = 0; y < 16; y++) a.set(0, y, rim), a.set(23, y, rim * 0.7);
    DrawWeapon(a, kind, frame == 1 ? Rgb{200, 205, 215} : Rgb{140, 142, 150});
    return ToPicture(a);
}

kit::Picture AmmoIcon(int kind) {
    Art a(24, 24);
    switch (kind) {
    case 0:  // shells: red cartridges with brass caps
        for (int i = 0; i < 3; i++) {
            const int x = 4 + i * 6;
            a.rect(x, 5, x + 4, 15, Rgb{190, 40, 30});
            a.rect(x, 5, x + 1, 15, Rgb{230, 80, 60});
            a.rect(x, 15, x + 4, 19, Rgb{210, 170, 60});
        }
        break;
    case 1:  // nails: a bundle of spikes
        for (int i = 0; i < 5; i++) {
            const int x = 4 + i * 4;
            a.rect(x, 4, x + 3, 6, Rgb{170, 170, 175});
            a.rect(x + 1, 6, x + 2, 20, Rgb{140, 140, 150});
        }
        break;
    case 2:  // rockets: two with red noses and fins
        for (int i = 0; i < 2; i++) {
            const int x = 5 + i * 9;
            a.rect(x + 1, 3, x + 4, 5, Rgb{200, 40, 30});
            a.rect(x, 5, x + 5, 17, Rgb{150, 150, 140});
            a.rect(x, 5, x + 1, 17, Rgb{200, 200, 190});
            a.rect(x - 1, 17, x + 6, 20, Rgb{90, 90, 90});
        }
        break;
    default:  // cells: a battery with a spark
        a.rect(5, 5, 19, 19, Rgb{200, 170, 40});
        a.rect(9, 3, 15, 5, Rgb{120, 120, 120});
        for (int y = 7; y < 17; y++) a.set(12 + ((y / 3) % 2 ? 1 : -1), y, Rgb{255, 255, 230});
        break;
    }
    Outline(a);
    return ToPicture(a);
}

// A vest of armour plates: green, yellow or red by its strength.
kit::Picture ArmourIcon(int level) {
    static const Rgb kColours[3] = {{60, 150, 50}, {210, 180, 40}, {200, 40, 30}};
    Art a(24, 24);
    const Rgb c = kColours[level];
    for (int y = 3; y < 22; y++)
        for (int x = 3; x < 21; x++) {
            const bool neck = y < 9 && x >= 9 && x < 15;
            const bool arms = y >= 9 && (x < 5 || x >= 19);
            if (neck || arms) continue;
            double k = 1.0 - 0.02 * (y - 3);
            if (x == 11 || x == 12) k *= 0.7;   // the seam down the middle
            if (y % 6 == 2) k *= 0.8;           // the plates' edges
            if (x < 7 && y < 9) k *= 1.2;
            a.set(x, y, c * k);
        }
    Outline(a);
    return ToPicture(a);
}

kit::Picture ItemIcon(int item) {
    Art a(16, 16);
    switch (item) {
    case 0:
    case 1: {  // keys: silver and gold
        const Rgb c = item ? Rgb{230, 190, 60} : Rgb{190, 195, 205};
        for (int y = 2; y < 8; y++)
            for (int x = 2; x < 8; x++)
                if ((x - 4.5) * (x - 4.5) + (y - 4.5) * (y - 4.5) < 9 && (x - 4.5) * (x - 4.5) + (y - 4.5) * (y - 4.5) > 2)
                    a.set(x, y, c);
        a.rect(6, 6, 14, 8, c);
        a.rect(11, 8, 13, 11, c * 0.8);
        a.rect(8, 8, 10, 10, c * 0.8);
        break;
    }
    case 2:  // invisibility: a faint eye
        for (int x = 2; x < 14; x++) {
            const int hgt = static_cast<int>(4 * std::sin((x - 1.5) * M_PI / 12));
            a.set(x, 8 - hgt, Rgb{150, 160, 210});
            a.set(x, 8 + hgt, Rgb{150, 160, 210});
        }
        a.rect(7, 6, 10, 11, Rgb{60, 70, 140});
        break;
    case 3:  // invulnerability: a red shield
        for (int y = 2; y < 14; y++)
            for (int x = 3; x < 13; x++)
                if (y < 8 || std::abs(x - 7.5) < (14 - y) * 0.8) a.set(x, y, Rgb{200, 40, 30} * (x < 8 ? 1.1 : 0.85));
        break;
    case 4:  // the suit: a green diving suit
        a.rect(5, 2, 11, 6, Rgb{100, 180, 220});
        a.rect(4, 6, 12, 11, Rgb{60, 140, 60});
        a.rect(4, 11, 7, 15, Rgb{50, 120, 50});
        a.rect(9, 11, 12, 15, Rgb{50, 120, 50});
        break;
    default:  // quad damage: a blue rune
        for (int y = 2; y < 14; y++)
            for (int x = 2; x < 14; x++) {
                const double r = std::hypot(x - 7.5, y - 7.5);
                if ((r > 3 && r < 5.5) || (x > 9 && y > 9 && std::abs(x - y) < 2)) a.set(x, y, Rgb{80, 110, 255});
            }
        break;
    }
    Outline(a);
    return ToPicture(a);
}

// The bar behind the numbers: dark riveted plates, recessed where the numbers go.
kit::Picture Bar(Rgb metal, std::uint32_t seed, bool slots) {
    Art a(320, 24);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 320; x++) {
            double k = 0.85 + 0.25 * Hash01(x / 3, y, seed) * 0.5 + 0.1 * std::sin(y * 0.9);
            if (y == 0) k *= 1.4;
            if (y == 23) k *= 0.5;
            a.set(x, y, metal * k);
        }
    auto recess = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const double k = (y == y0 || x == x0) ? 0.45 : (y == y1 - 1 || x == x1 - 1) ? 1.3 : 0.6;
                a.set(x, y, a.get(x, y) * k);
            }
    };
    if (slots) {
        for (int i = 0; i < 7; i++) recess(i * 24, i * 24 + 24, 8, 24);
        for (int i = 0; i < 4; i++) recess(i * 48 + 8, i * 48 + 36, 0, 8);
    } else {
        recess(24, 96, 0, 24);
        recess(136, 208, 0, 24);
        recess(248, 320, 0, 24);
        for (int x : {4, 104, 216, 316})
            for (int y : {4, 19}) a.rect(x - 1, y - 1, x + 2, y + 2, metal * 1.5);
    }
    return ToPicture(a);
}

}  // namespace

std::vector<kit::WadLump> SampleGfxLumps() {
    std::map<std::string, kit::Picture> drawn;
    char name[32];
    const Rgb gold_top{255, 226, 120}, gold_bottom{170, 96, 30}, red_top{255, 110, 90}, red_bottom{150, 20, 16};
    for (int i = 0; i <= 10; i++) {
        const unsigned char ch = i < 10 ? static_cast<unsigned char>('0' + i) : '-';
        std::snprintf(name, sizeof name, i < 10 ? "num_%d" : "num_minus", i);
        drawn[name] = BigGlyph(24, ch, gold_top, gold_bottom);
        std::snprintf(name, sizeof name, i < 10 ? "anum_%d" : "anum_minus", i);
        drawn[name] = BigGlyph(24, ch, red_top, red_bottom);
    }
    drawn["num_colon"] = BigGlyph(16, ':', gold_top, gold_bottom);
    drawn["num_slash"] = BigGlyph(16, '/', gold_top, gold_bottom);

    // face1 is the healthy face, face5 the one near death; face_pN the same hurt, just hit.
    for (int i = 1; i <= 5; i++) {
        FaceLook look;
        look.hurt = i - 1;
        std::snprintf(name, sizeof name, "face%d", i);
        drawn[name] = Face(look);
        look.pain = true;
        std::snprintf(name, sizeof name, "face_p%d", i);
        drawn[name] = Face(look);
    }
    FaceLook invis;
    invis.ghost = 0.6;
    drawn["face_invis"] = Face(invis);
    FaceLook invul;
    invul.eye_glow = {255, 220, 60};
    invul.tint = {1.1, 1.0, 0.7};
    drawn["face_invul2"] = Face(invul);
    invul.ghost = 0.5;
    drawn["face_inv2"] = Face(invul);
    FaceLook quad;
    quad.eye_glow = {120, 170, 255};
    quad.tint = {0.75, 0.8, 1.2};
    drawn["face_quad"] = Face(quad);

    static const char* const kWeapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    for (int w = 0; w < 7; w++) {
        drawn[std::string("inv_") + kWeapons[w]] = WeaponIcon(w, 0);
        drawn[std::string("inv2_") + kWeapons[w]] = WeaponIcon(w, 1);
        for (int f = 1; f <= 5; f++) {
            std::snprintf(name, sizeof name, "inva%d_%s", f, kWeapons[w]);
            drawn[name] = WeaponIcon(w, f + 1);
        }
    }
    const char* const ammo[] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; i++) drawn[ammo[i]] = AmmoIcon(i);
    for (int i = 0; i < 3; i++) drawn["sb_armor" + std::to_string(i + 1)] = ArmourIcon(i);
    const char* const items[] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 6; i++) drawn[items[i]] = ItemIcon(i);
    drawn["sbar"] = Bar(Rgb{96, 84, 70}, 1, false);
    drawn["scorebar"] = Bar(Rgb{80, 74, 70}, 2, false);
    drawn["ibar"] = Bar(Rgb{84, 76, 66}, 3, true);

    std::vector<kit::WadLump> lumps = kit::standard_gfx_lumps();
    for (kit::WadLump& l : lumps) {
        auto it = drawn.find(l.name);
        if (it != drawn.end()) l = kit::picture_lump(l.name, it->second);
    }
    return lumps;
}

// The console's background: dark courses of stone, lighter towards the bottom where the input
// line is, with the game's name low on the right.
kit::Picture ConsoleBack() {
    Art a(320, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const int row = y / 20, shift = (row % 2) * 20, bx = (x + shift) % 40, by = y % 20;
            double k = 0.85 + 0.2 * Hash01((x + shift) / 40, row, 5) + 0.04 * Hash01(x / 2, y / 2, 6);
            if (bx == 0 || by == 0) k = 0.55;
            else if (bx == 1 || by == 1) k *= 1.2;
            a.set(x, y, Mixed(Rgb{34, 36, 44}, Rgb{70, 60, 50}, double(y) / 199) * k);
        }
    kit::Picture p = ToPicture(a);
    const kit::Picture title = BigText(200, 24, "SAMPLE GAME", Rgb{200, 190, 170}, Rgb{110, 96, 80});
    for (int y = 0; y < title.height; y++)
        for (int x = 0; x < title.width; x++) {
            const std::uint8_t i = title.pixels[static_cast<size_t>(y) * title.width + x];
            if (i != 255) p.pixels[static_cast<size_t>(y + 160) * 320 + x + 112] = i;
        }
    return p;
}

std::vector<kit::PackEntry> SampleScreenPictures() {
    const Rgb gold_top{255, 226, 120}, gold_bottom{170, 96, 30}, red_top{255, 120, 90}, red_bottom{140, 24, 18};
    auto lmp = [](const kit::Picture& p) { return kit::lmp(p); };
    // The intermission's labels stand left of the numbers, which start 160 pixels right of the
    // picture's left edge on rows 8, 48 and 88.
    kit::Picture inter{160, 136, std::vector<std::uint8_t>(160 * 136, 255)};
    const char* const labels[] = {"TIME", "SECRETS", "KILLS"};
    for (int i = 0; i < 3; i++) {
        kit::Picture row = BigText(160, 24, labels[i], gold_top, gold_bottom, true);
        std::copy(row.pixels.begin(), row.pixels.end(), inter.pixels.begin() + (8 + 40 * i) * 160);
    }
    return {
        {"gfx/conback.lmp", lmp(ConsoleBack())},
        {"gfx/complete.lmp", lmp(BigText(188, 24, "COMPLETE", gold_top, gold_bottom))},
        {"gfx/inter.lmp", lmp(inter)},
        {"gfx/ranking.lmp", lmp(BigText(176, 24, "RANKING", gold_top, gold_bottom))},
        {"gfx/finale.lmp", lmp(BigText(288, 24, "THE END", red_top, red_bottom))},
        {"gfx/pause.lmp", lmp(BigText(128, 24, "PAUSED", gold_top, gold_bottom))},
    };
}

std::vector<kit::PackEntry> SampleMenuTitles() {
    const Rgb top{255, 226, 120}, bottom{170, 96, 30}, dim_top{150, 140, 120}, dim_bottom{80, 70, 60};
    struct Title {
        const char* name;
        int w, h;
        const char* text;
        bool dim;
    };
    const Title titles[] = {
        {"gfx/p_load.lmp", 144, 24, "LOAD", false},          {"gfx/p_save.lmp", 144, 24, "SAVE", false},
        {"gfx/p_multi.lmp", 176, 24, "MULTIPLAYER", false},  {"gfx/p_option.lmp", 144, 24, "OPTIONS", false},
        {"gfx/ttl_cstm.lmp", 160, 24, "CUSTOMIZE", false},   {"gfx/netmen1.lmp", 216, 18, "MODEM", false},
        {"gfx/netmen2.lmp", 216, 18, "DIRECT CONNECT", false}, {"gfx/netmen3.lmp", 216, 18, "IPX", false},
        {"gfx/netmen4.lmp", 216, 18, "TCP/IP", false},       {"gfx/dim_ipx.lmp", 216, 18, "IPX", true},
        {"gfx/dim_tcp.lmp", 216, 18, "TCP/IP", true},
    };
    std::vector<kit::PackEntry> out;
    for (const Title& t : titles) {
        const int scale = std::string_view(t.text).size() * 18 <= static_cast<size_t>(t.w) - 4 && t.h >= 23 ? 3 : 2;
        out.push_back({t.name, kit::lmp(BigText(t.w, t.h, t.text, t.dim ? dim_top : top, t.dim ? dim_bottom : bottom,
                                                false, scale))});
    }
    // The multiplayer menu's three items, stacked 20 lines apart.
    kit::Picture items{216, 60, {}};
    for (const char* item : {"JOIN A GAME", "NEW GAME", "SETUP"}) {
        const kit::Picture row = BigText(216, 20, item, top, bottom, false, 2);
        items.pixels.insert(items.pixels.end(), row.pixels.begin(), row.pixels.end());
    }
    out.push_back({"gfx/mp_menu.lmp", kit::lmp(items)});
    // The menu cursor: a red gem whose glint goes round in six steps.
    for (int i = 1; i <= 6; i++) {
        Art a(16, 16);
        const double angle = (i - 1) * M_PI / 3;
        const double gx = 8 + 3.5 * std::cos(angle), gy = 8 + 3.5 * std::sin(angle);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
                if (std::fabs(dx) + std::fabs(dy) > 7.5) continue;
                const double glint = std::max(0.0, 1 - std::hypot(x + 0.5 - gx, y + 0.5 - gy) / 4);
                a.set(x, y, Mixed(Rgb{150, 20, 20} * (1.1 - 0.05 * (dx + dy)), Rgb{255, 200, 180}, glint));
            }
        Outline(a);
        out.push_back({"gfx/menudot" + std::to_string(i) + ".lmp", kit::lmp(ToPicture(a))});
    }
    return out;
}

kit::Picture SampleCharset() {
    kit::Picture p = kit::charset_picture();
    // The font file is uploaded as it is, with 255 as its only transparent index.
    for (std::uint8_t& px : p.pixels)
        if (px == 0) px = 255;
    return p;
}
