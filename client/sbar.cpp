// Status bar: the bar, inventory, face and numbers drawn from the client state's stats, items
// and pick-up times; the frag row, side list and ranking of multiplayer games; the single-player
// summary while dead; the intermission and finale screens; and the heartbeat.
// Two expansion switches ("-sembrix", "-tarvel") load more pictures and change how weapons,
// armour, ammunition and items are shown; "mod_kiu", "mod_prydon" and "mod_hdigits" pick
// reduced layouts. Needs the client state, the screen, the wad and picture cache, sound.
#include "client/sbar.h"

#include <cstdio>
#include <cstring>

#include "client/menu.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/wad.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/sound.h"

// Draws from shared state: StatusBar_LoadPictures fills the picture set P, and the drawing entry
// points read the client state afresh on each call. Output goes through the function table
// sbar_ops, which those entry points make sure is filled before they use it. Bar helpers take
// coordinates relative to the bar's top left corner, 24 pixels above the bottom of the screen, so
// negative y reaches the inventory strip above it. StatusBar_SortFrags must run before a frag list
// is drawn, because the lists walk sbar_frag_order up to sbar_frag_count. StatusBar_Startup has to
// come first, or P is empty and the bar's pictures are skipped.
int sbar_frag_order[MAX_CL_SCOREBOARD];
// Number of valid entries in sbar_frag_order; what lies beyond it is left over from earlier sorts.
int sbar_frag_count;
// Null until StatusBar_Startup has run; Heartbeat stays silent while it is null.
sfx_t* sbar_beat_sound;
// Client time after which the next beat may sound, not a delay.
float sbar_next_beat;

namespace {

// Item bits.
constexpr int IT_SHELLS = 1 << 8;
constexpr int IT_NAILS = 1 << 9;
constexpr int IT_ROCKETS = 1 << 10;
constexpr int IT_CELLS = 1 << 11;
constexpr int IT_ARMOR1 = 1 << 13;
constexpr int IT_ARMOR2 = 1 << 14;
constexpr int IT_ARMOR3 = 1 << 15;
constexpr int IT_KEY1 = 1 << 17;
constexpr int IT_KEY2 = 1 << 18;
constexpr int IT_INVISIBILITY = 1 << 19;
constexpr int IT_INVULNERABILITY = 1 << 20;
constexpr int IT_QUAD = 1 << 22;
constexpr int IT_SIGIL1 = 1 << 28;
// The "-tarvel" armour and ammunition bits.
constexpr int TARVEL_ARMOR1 = 1 << 23;
constexpr int TARVEL_ARMOR2 = 1 << 24;
constexpr int TARVEL_ARMOR3 = 1 << 25;
// Equal to 1 << 12. The five weapons are this value shifted left by 0 to 4, and they are compared
// with the active weapon stat, not with the item bits.
constexpr int TARVEL_WEAPON_BASE = 0x1000;
// The "-sembrix" weapon bits, one per column of its weapon table (bit 16 serves columns 3 and 4).
constexpr int kSembrixWeaponBits[4] = {23, 7, 4, 16};

// Upper limit for the places of any big number, not just health. Ten characters and the terminator
// fit the 16-byte buffers of NumberText and its callers.
constexpr int kMaxHealthDigits = 10;

// Picture pointers looked up in the wad. Any of them may be null when the wad lacks the lump, so
// code that does not go through BarPic or BarPicAlpha has to test first.
struct Pictures {
    // First index 0 is the normal set and 1 the "anum" set for low values; second index is the
    // digit, with the minus sign at 10.
    PicHeader* nums[2][11];
    PicHeader* colon;
    PicHeader* slash;
    // First index is the frame that WeaponFrame returns, second is the weapon, which is also its
    // item bit number (0 to 6).
    PicHeader* weapons[7][7];
    PicHeader* ammo[4];
    PicHeader* armor[3];
    PicHeader* items[6];
    PicHeader* sigils[4];
    // First index is the health level, 4 being the healthiest; second is 1 while the pain face
    // shows.
    PicHeader* faces[5][2];
    PicHeader* face_invis;
    PicHeader* face_invuln;
    PicHeader* face_invis_invuln;
    PicHeader* face_quad;
    PicHeader* sbar;
    PicHeader* ibar;
    PicHeader* scorebar;
    // Same frame index as the weapons table. Columns 2 to 4 are alternative pictures for one slot
    // at x 96.
    PicHeader* sembrix_weapons[7][5];
    PicHeader* sembrix_items[2];
    // Entry 0 is the strip shown while an expansion weapon is active, entry 1 the strip for the
    // ordinary weapons.
    PicHeader* tarvel_invbar[2];
    PicHeader* tarvel_weapons[5];
    PicHeader* tarvel_items[2];
    PicHeader* tarvel_teambord;
    PicHeader* tarvel_ammo[3];
};
Pictures P;
bool sbar_started;
int sbar_missing;
char sbar_first_missing[32];

// A wad picture that may be absent: an old or reduced wad leaves its place empty.
PicHeader* WadPic(const char* name) {
    // The lookup comes before the load so that an absent lump gives null. Only the first missing
    // name is kept, for the single console message at the end of StatusBar_LoadPictures.
    if (!W_FindLumpinfo(name)) {
        if (sbar_missing++ == 0) std::snprintf(sbar_first_missing, sizeof sbar_first_missing, "%s", name);
        return nullptr;
    }
    return Draw_WadPic(name);
}

PicHeader* WadPicF(const char* format, int i) {
    char lump[32];
    std::snprintf(lump, sizeof lump, format, i);
    return WadPic(lump);
}

// One picture of the weapon tables: row 0 "inv_", row 1 "inv2_", rows 2-6 "inva1_" to "inva5_".
PicHeader* WeaponPic(int row, const char* weapon) {
    char lump[32];
    if (row < 2)
        std::snprintf(lump, sizeof lump, "%s%s", row ? "inv2_" : "inv_", weapon);
    else
        std::snprintf(lump, sizeof lump, "inva%i_%s", row - 1, weapon);
    return WadPic(lump);
}

// This and the next function have the exact parameter lists of the StatusBarOps pointers, so that
// kDefaultOps can hold them.
void DrawPicOpaque(int x, int y, const PicHeader* pic) { Draw_PicAt(x, y, pic); }
void DrawPicAlphaDefault(int x, int y, const PicHeader* pic, float alpha) { Draw_PicAlpha(x, y, pic, alpha); }

// Starts zeroed; a null pic member is the sign that the table has not been filled yet.
StatusBarOps sbar_ops;

int ScreenW() { return static_cast<int>(vid_screen_width); }
int ScreenH() { return static_cast<int>(vid_screen_height); }
ClientState& cl = client_state;

bool Deathmatch() { return cl.game_mode == 1; }
// In deathmatch the 320-pixel bar sits at the left edge, which leaves room for the list of
// MiniOverlay on its right. Otherwise it is centred: a 640-pixel screen gives an offset of 160.
int BarOffset() { return Deathmatch() ? 0 : (ScreenW() - 320) / 2; }
bool Has(int bits) { return (cl.item_bits & bits) != 0; }
int Stat(int i) { return cl.player_stats[i]; }

// Bar coordinates to the screen.
void BarPic(int x, int y, const PicHeader* pic) {
    // Callers pass entries of P unchecked and rely on this test to skip missing pictures.
    if (!pic) return;
    // Alpha 0 is the default: it means an opaque bar, as "con_alpha" 0 means the plain console.
    float alpha = sbar_alpha.value;
    if (alpha == 0)
        sbar_ops.pic(x + BarOffset(), y + ScreenH() - 24, pic);
    else
        sbar_ops.pic_alpha(x + BarOffset(), y + ScreenH() - 24, pic, alpha);
}

void BarPicAlpha(int x, int y, const PicHeader* pic, float alpha) {
    // The alpha goes through as given; unlike in BarPic, 0 is not turned into an opaque picture.
    if (pic) sbar_ops.pic_alpha(x + BarOffset(), y + ScreenH() - 24, pic, alpha);
}

// Characters sit 4 pixels further right than pictures or BarText at the same x.
void BarChar(int x, int y, int c) { sbar_ops.character(x + BarOffset() + 4, y + ScreenH() - 24, c & 255); }

void BarText(int x, int y, const char* text) { sbar_ops.text(x + BarOffset(), y + ScreenH() - 24, text, 0); }

// The characters of a number as the big digits draw it: its last `digits` characters, and the
// x of the first one so that the number ends where `digits` places would end.
int NumberText(int x, int value, int digits, char out[16]) {
    if (digits < 1) digits = 1;
    if (digits > kMaxHealthDigits) digits = kMaxHealthDigits;
    char text[16];
    int len = std::snprintf(text, sizeof text, "%d", value);
    const char* p = text;
    // A number that is too long loses its leading characters: 250 in two places shows "50", and a
    // minus sign is the first thing to go.
    if (len > digits) {
        p += len - digits;
        len = digits;
    }
    // The extra byte copies the terminator, on which the callers' drawing loops stop.
    std::memcpy(out, p, static_cast<size_t>(len) + 1);
    // Right-aligns in cells of 24 pixels: value 7 with 3 digits at x 136 starts at 136 + 2 * 24 =
    // 184.
    return x + (digits - len) * 24;
}

// Expects only the characters that "%d" can produce; the result indexes the second dimension of
// P.nums.
int DigitFrame(char c) { return c == '-' ? 10 : c - '0'; }

void BarNumber(int x, int y, int value, int digits, int red) {
    char text[16];
    x = NumberText(x, value, digits, text);
    for (const char* c = text; *c; c++, x += 24) BarPic(x, y, P.nums[red ? 1 : 0][DigitFrame(*c)]);
}

void IntermissionNumber(int x, int y, int value, int digits) {
    char text[16];
    x = NumberText(x, value, digits, text);
    // Works in screen coordinates without the bar offset, so it tests for missing digits itself
    // instead of using BarPic.
    for (const char* c = text; *c; c++, x += 24)
        if (const PicHeader* pic = P.nums[0][DigitFrame(*c)]) sbar_ops.pic(x, y, pic);
}

// Each half of color_pair names a row of 16 palette entries, and adding 8 picks one in the middle
// of that row. A pair of 0x4d gives 72 for the top and 13 * 16 + 8 = 216 for the bottom.
int TopColor(const ScoreboardEntry& s) { return (s.color_pair & 0xf0) + 8; }
int BottomColor(const ScoreboardEntry& s) { return ((s.color_pair & 15) << 4) + 8; }

// The viewer's scoreboard index, or -1 when the view entity is not a player.
int ViewerIndex() {
    // Player entities are numbered from 1, scoreboard slots from 0.
    int v = cl.view_entity_number - 1;
    int count = cl.maxclients < MAX_CL_SCOREBOARD ? cl.maxclients : MAX_CL_SCOREBOARD;
    // The result -1 never equals a slot number, so the lists simply mark nobody; code that indexes
    // the scoreboard with it must test first.
    return cl.scoreboard && v >= 0 && v < count ? v : -1;
}

// "%3i" of a frag count: the three characters that are drawn.
void FragText(int frags, char out[4]) {
    char text[16];
    // Short values are padded on the left, 5 becoming "  5", while longer ones are cut on the
    // right: 1234 is drawn as "123".
    std::snprintf(text, sizeof text, "%3i", frags);
    std::memcpy(out, text, 3);
    out[3] = 0;
}

void NameCopy(const ScoreboardEntry& s, char out[32]) {
    // Copies a fixed 31 bytes whatever the name's length, so the source array must be at least
    // that long; the terminator is added for names that fill it.
    std::memcpy(out, s.name, 31);
    out[31] = 0;
}

// The weapon frame of an item bit: flashing frames after the pick-up, then active or not.
int WeaponFrame(int bit, int active_bits) {
    double age_seconds = cl.client_time - cl.item_pickup_time[bit];
    // A rewound demo runs the clock backwards: a pick-up in the future has age 0.
    int age = age_seconds > 0 ? (age_seconds * 10 < 100 ? static_cast<int>(age_seconds * 10) : 100) : 0;
    // After one second the flashing ends. The active stat must equal this single bit to give frame
    // 1.
    if (age >= 10) return active_bits == (1 << bit) ? 1 : 0;
    // Age counts tenths of a second, so the five flashing frames 2 to 6 run through twice. At 0.35
    // seconds age is 3 and the frame 5; at 0.75 seconds age is 7 and the frame 4.
    return age % 5 + 2;
}

// ---------------------------------------------------------------- heartbeat

void Heartbeat() {
    // A beat planned more than 5 seconds ahead belongs to an older clock. If the time stood at 300
    // and a new level starts it near 0, the beat would otherwise stay silent for minutes.
    if (sbar_next_beat - cl.client_time > 5) sbar_next_beat = 0;
    if (r_hearthbeat.value == 0 || !sbar_beat_sound || !(sbar_next_beat < cl.client_time)) return;
    SoundCache* data = S_ReadSoundData(sbar_beat_sound);
    if (!data) return;
    data->loop_start = -1;
    // Negative health counts as 0, which takes the silent branch below.
    int h = Stat(STAT_HEALTH) < 0 ? 0 : Stat(STAT_HEALTH);
    float volume = h < 10 ? 1.0f : h < 20 ? 0.9f : h < 30 ? 0.8f : h < 40 ? 0.7f : h < 50 ? 0.6f
                 : h < 60 ? 0.5f : h < 70 ? 0.4f : 0.3f;
    if (h != 0) {
        sbar_ops.sound(-1, 0, sbar_beat_sound, r_refdef.eyeOrigin, volume, 1);
        // The interval grows with health: 0.8 seconds at 100, 0.4 at 50, 0.08 at 10. The volume
        // steps above run the other way, louder as health falls.
        sbar_next_beat = static_cast<float>(cl.client_time + h * 0.8 / 100);
    } else {
        sbar_next_beat = static_cast<float>(cl.client_time + 90.5);
    }
}

// ---------------------------------------------------------------- inventory

void DrawInventory() {
    const int active = Stat(STAT_ACTIVEWEAPON);
    if (com_tarvel)
        BarPic(0, -24, P.tarvel_invbar[active >= TARVEL_WEAPON_BASE ? 0 : 1]);
    else
        BarPic(0, -24, P.ibar);

    // Bits 0 to 6 are the ordinary weapons, one 24-pixel slot each, so the row ends at x 168.
    for (int i = 0; i < 7; i++)
        if (Has(1 << i)) BarPicAlpha(i * 24, -16, P.weapons[WeaponFrame(i, active)][i], sbar_weaponsalpha.value);

    if (com_sembrix) {
        // Set when the combined picture of column 2 has been drawn at x 96, so that the later pass
        // for bit 16 does not paint over it.
        bool column2_flashes = false;
        for (int i = 0; i < 4; i++) {
            const int bit = kSembrixWeaponBits[i];
            if (!Has(1 << bit)) continue;
            const int frame = WeaponFrame(bit, active);
            if (i == 2) {
                // Bits 4 and 16 share the slot at x 96, where the loop above has already drawn
                // weapon 4. Column 2 is used when both are owned and weapon 4 is active or just
                // picked up.
                if (Has(1 << 16) && frame != 0) {
                    column2_flashes = true;
                    BarPic(96, -16, P.sembrix_weapons[frame][2]);
                }
            } else if (i == 3) {
                // With both weapons owned, column 3 is drawn unless column 2 already was. With bit
                // 4 active and 16 idle, the frame for bit 4 is 1, column 2 is drawn and this
                // branch adds nothing.
                if (Has(1 << 4)) {
                    if (frame != 0 && !column2_flashes)
                        BarPic(96, -16, P.sembrix_weapons[frame][3]);
                    else if (!column2_flashes)
                        BarPic(96, -16, P.sembrix_weapons[0][3]);
                } else {
                    // Bit 16 without bit 4: nothing else has used the slot, so column 4 is drawn
                    // in whatever frame applies.
                    BarPic(96, -16, P.sembrix_weapons[frame][4]);
                }
            } else {
                // Columns 0 and 1 go to x 176 and 200, just past the seven ordinary slots.
                BarPic(176 + 24 * i, -16, P.sembrix_weapons[frame][i]);
            }
        }
    }

    // The active expansion weapon is painted over ordinary slots 2 to 6, at x 48 to 144, so this
    // must follow the weapon loop.
    if (com_tarvel && active >= TARVEL_WEAPON_BASE)
        for (int i = 0; i < 5; i++)
            if (active == TARVEL_WEAPON_BASE << i) BarPic(24 * (i + 2), -16, P.tarvel_weapons[i]);

    if (mod_kiu.value == 0) {
        for (int i = 0; i < 4; i++) {
            char num[4];
            // Relies on the four ammunition stats being numbered consecutively from STAT_SHELLS.
            FragText(Stat(STAT_SHELLS + i), num);
            for (int k = 0; k < 3; k++)
                if (num[k] != ' ') BarChar(48 * i + 6 + 8 * k, -24, 18 + num[k] - '0');
        }
        for (int i = 0; i < 6; i++) {
            // Bits 17 to 22 in the order of P.items: two keys, then the timed items.
            if (!Has(1 << (17 + i))) continue;
            // The two keys are left out here because StatusBar_Draw puts them on the main bar at x
            // 209.
            if (com_sembrix && i < 2) continue;
            BarPic(192 + 16 * i, -16, P.items[i]);
        }
    }

    if (com_sembrix)
        for (int i = 0; i < 2; i++)
            if (Has(1 << (24 + i))) BarPic(288 + 16 * i, -16, P.sembrix_items[i]);

    if (com_tarvel) {
        for (int i = 0; i < 2; i++)
            if (Has(1 << (29 + i))) BarPic(288 + 16 * i, -16, P.tarvel_items[i]);
    } else if (mod_kiu.value == 0) {
        for (int i = 0; i < 4; i++)
            if (Has(IT_SIGIL1 << i)) BarPic(288 + 8 * i, -16, P.sigils[i]);
    }
}

// ---------------------------------------------------------------- frags and the face

void DrawFrags() {
    StatusBar_SortFrags();
    // The strip has room for four entries, the leaders after sorting.
    const int shown = sbar_frag_count < 4 ? sbar_frag_count : 4;
    const int viewer = ViewerIndex();
    const int left = BarOffset() + 10;
    const int H = ScreenH();
    // Counted in cells of 8 pixels. Each entry takes four cells, so the entries start at cells 23,
    // 27, 31 and 35.
    int x = 23;
    for (int i = 0; i < shown; i++) {
        const int k = sbar_frag_order[i];
        const ScoreboardEntry& s = cl.scoreboard[k];
        if (!s.name[0]) continue;
        sbar_ops.fill(left + x * 8, H - 47, 28, 4, TopColor(s));
        sbar_ops.fill(left + x * 8, H - 43, 28, 3, BottomColor(s));
        char num[4];
        FragText(s.frag_count, num);
        for (int c = 0; c < 3; c++) BarChar((x + 1 + c) * 8, -24, num[c]);
        if (k == viewer) {
            // Characters 16 and 17 bracket the viewer's own count.
            BarChar(x * 8 + 2, -24, 16);
            BarChar((x + 4) * 8 - 4, -24, 17);
        }
        x += 4;
    }
}

void DrawFace() {
    const int viewer = ViewerIndex();
    const float teamplay = Cvar_ValueOf("teamplay");
    // For whole numbers this means teamplay 4, 5 or 6. The team board then replaces the face
    // completely, even when there is no viewer to show on it.
    if (com_tarvel && cl.maxclients != 1 && teamplay > 3 && teamplay < 7) {
        BarPic(112, 0, P.tarvel_teambord);
        if (viewer < 0) return;
        const ScoreboardEntry& s = cl.scoreboard[viewer];
        const int H = ScreenH(), x = 113 + BarOffset();
        sbar_ops.fill(x, H - 21, 22, 9, TopColor(s));
        sbar_ops.fill(x, H - 12, 22, 9, BottomColor(s));
        char num[4];
        FragText(s.frag_count, num);
        const bool gold = TopColor(s) == 8;
        for (int c = 0; c < 3; c++) {
            int ch = static_cast<unsigned char>(num[c]);
            // Moves the digits to a second set in the font: '0' is 48 and becomes 18, the same set
            // that the ammunition counts use. Spaces stay as they are.
            if (gold && ch != ' ') ch -= 30;
            BarChar(109 + 7 * c, 3, ch);
        }
        return;
    }
    const PicHeader* pic;
    // The order decides which face wins. The combined face has to be tested before the single
    // ones, and quad hides either of those when it is held with just one.
    if (Has(IT_INVISIBILITY) && Has(IT_INVULNERABILITY))
        pic = P.face_invis_invuln;
    else if (Has(IT_QUAD))
        pic = P.face_quad;
    else if (Has(IT_INVISIBILITY))
        pic = P.face_invis;
    else if (Has(IT_INVULNERABILITY))
        pic = P.face_invuln;
    else {
        const int health = Stat(STAT_HEALTH);
        // One level for each 20 points: health 55 gives 2.75, so level 2, which
        // StatusBar_LoadPictures took from "face3". Values of 100 and more are caught before the
        // multiplication.
        int level = health >= 100 ? 4 : health > 0 ? static_cast<int>(health * 0.05) : 0;
        if (level > 4) level = 4;
        pic = P.faces[level][cl.pain_face_until >= cl.client_time ? 1 : 0];
    }
    BarPic(112, 0, pic);
}

// ---------------------------------------------------------------- lists and summaries

void SoloScoreboard() {
    char text[64];
    std::snprintf(text, sizeof text, "Monsters:%3i /%3i", Stat(STAT_MONSTERS), Stat(STAT_TOTALMONSTERS));
    BarText(8, 4, text);
    std::snprintf(text, sizeof text, "Secrets :%3i /%3i", Stat(STAT_SECRETS), Stat(STAT_TOTALSECRETS));
    BarText(8, 12, text);
    // Clamped before the conversion to int, which is undefined for a value out of range. The
    // minutes and seconds below then split it, 125 giving "2:05".
    const double t = cl.client_time > 0 ? (cl.client_time < 1e9 ? cl.client_time : 1e9) : 0;
    const int minutes = static_cast<int>(t / 60);
    const int seconds = static_cast<int>(t) - minutes * 60;
    std::snprintf(text, sizeof text, "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
    BarText(184, 4, text);
    char name[sizeof cl.level_title];
    // The title may fill its array without a terminator, so the last byte is forced to zero before
    // strlen.
    std::memcpy(name, cl.level_title, sizeof name - 1);
    name[sizeof name - 1] = 0;
    // Centres the title on x 232, at half of 8 pixels per character: 20 characters start at 152.
    BarText(232 - 4 * static_cast<int>(std::strlen(name)), 12, name);
}

void DeathmatchOverlay() {
    CachedPic* ranking = Draw_CachePic("gfx/ranking.lmp");
    // Placed as the menus place their pictures, drawn through the bar's own primitives.
    if (ranking && ranking->pic.texnum) sbar_ops.pic(M_ColumnLeft() + (320 - ranking->pic.width) / 2, 8, &ranking->pic);
    StatusBar_SortFrags();
    const int viewer = ViewerIndex();
    const int x = 80 + (ScreenW() - 320) / 2;
    int y = 40;
    for (int i = 0; i < sbar_frag_count; i++) {
        const int k = sbar_frag_order[i];
        const ScoreboardEntry& s = cl.scoreboard[k];
        if (!s.name[0]) continue;
        sbar_ops.fill(x, y, 40, 4, TopColor(s));
        sbar_ops.fill(x, y + 4, 40, 4, BottomColor(s));
        char num[4], name[32];
        FragText(s.frag_count, num);
        for (int c = 0; c < 3; c++) sbar_ops.character(x + 8 + 8 * c, y, num[c]);
        if (k == viewer) sbar_ops.character(x - 8, y, 12);
        NameCopy(s, name);
        sbar_ops.text(x + 64, y, name, 0);
        y += 10;
    }
}

void MiniOverlay() {
    const int W = ScreenW(), H = ScreenH(), lines_height = scr.status_lines;
    // The list starts at x 324, beside the bar, so a narrow screen has no room for it.
    if (W < 512 || lines_height == 0) return;
    StatusBar_SortFrags();
    const int lines = lines_height / 8;
    if (lines < 3) return;
    const int viewer = ViewerIndex();
    int i = 0;
    while (i < sbar_frag_count && sbar_frag_order[i] != viewer) i++;
    // Puts the viewer near the middle of the window. With 48 status lines there are 6 text lines,
    // so a viewer at index 9 of 16 starts the list at 6. Without a listed viewer it starts at the
    // leader.
    i = i == sbar_frag_count ? 0 : i - lines / 2;
    // The upper bound first, so that a list shorter than the lines starts at its first entry.
    if (i > sbar_frag_count - lines) i = sbar_frag_count - lines;
    if (i < 0) i = 0;
    const int x = 324;
    for (int y = H - lines_height; i < sbar_frag_count && y < H - 8; i++) {
        const int k = sbar_frag_order[i];
        const ScoreboardEntry& s = cl.scoreboard[k];
        if (!s.name[0]) continue;
        sbar_ops.fill(x, y + 1, 40, 3, TopColor(s));
        sbar_ops.fill(x, y + 4, 40, 4, BottomColor(s));
        char num[4], name[32];
        FragText(s.frag_count, num);
        for (int c = 0; c < 3; c++) sbar_ops.character(x + 8 + 8 * c, y, num[c]);
        if (k == viewer) {
            sbar_ops.character(x, y, 16);
            sbar_ops.character(x + 32, y, 17);
        }
        NameCopy(s, name);
        sbar_ops.text(x + 48, y, name, 0);
        y += 8;
    }
}

// A picture of the cache, or null when it did not load.
const PicHeader* CachePic(const char* path) {
    CachedPic* pic = Draw_CachePic(path);
    return pic && pic->pic.texnum ? &pic->pic : nullptr;
}

// The initialiser is positional, so its order has to follow the member order of StatusBarOps.
const StatusBarOps kDefaultOps = {
    DrawPicOpaque, DrawPicAlphaDefault, Draw_CharAt, Draw_ColorText, Draw_FillPalette, S_EmitSound,
};

}  // namespace

StatusBarOps& StatusBar_Ops() {
    // Fills the table on first use. Later calls keep entries that a caller replaced through the
    // returned reference, as long as pic is not null.
    if (!sbar_ops.pic) sbar_ops = kDefaultOps;
    return sbar_ops;
}

// Drops any replaced entries and restores the whole default table.
void StatusBar_DefaultOps() { sbar_ops = kDefaultOps; }

void StatusBar_SortFrags() {
    sbar_frag_count = 0;
    // With no scoreboard the count stays 0, which keeps the list loops from touching the null
    // pointer.
    if (!cl.scoreboard) return;
    const int count = cl.maxclients < MAX_CL_SCOREBOARD ? cl.maxclients : MAX_CL_SCOREBOARD;
    // Unused slots have an empty name and are left out, so the count can be smaller than
    // maxclients.
    for (int i = 0; i < count; i++)
        if (cl.scoreboard[i].name[0]) sbar_frag_order[sbar_frag_count++] = i;
    // Bubble sort, highest count first. The strict comparison keeps equal players in slot order:
    // counts 3, 7, 7 give the order 1, 2, 0.
    for (int i = 0; i < sbar_frag_count; i++)
        for (int j = 0; j < sbar_frag_count - 1 - i; j++)
            if (cl.scoreboard[sbar_frag_order[j]].frag_count < cl.scoreboard[sbar_frag_order[j + 1]].frag_count) {
                int t = sbar_frag_order[j];
                sbar_frag_order[j] = sbar_frag_order[j + 1];
                sbar_frag_order[j + 1] = t;
            }
}

void StatusBar_LoadPictures() {
    // Clears old pointers and the missing count, so that the function can be run again and report
    // afresh.
    P = Pictures{};
    sbar_missing = 0;
    for (int i = 0; i < 10; i++) {
        P.nums[0][i] = WadPicF("num_%i", i);
        P.nums[1][i] = WadPicF("anum_%i", i);
    }
    P.nums[0][10] = WadPic("num_minus");
    P.nums[1][10] = WadPic("anum_minus");
    P.colon = WadPic("num_colon");
    P.slash = WadPic("num_slash");
    static const char* const weapons[7] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    for (int i = 0; i < 7; i++) {
        for (int row = 0; row < 7; row++) P.weapons[row][i] = WeaponPic(row, weapons[i]);
    }
    static const char* const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; i++) P.ammo[i] = WadPic(ammo[i]);
    for (int i = 0; i < 3; i++) P.armor[i] = WadPicF("sb_armor%i", i + 1);
    static const char* const items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 6; i++) P.items[i] = WadPic(items[i]);
    for (int i = 0; i < 4; i++) P.sigils[i] = WadPicF("sb_sigil%i", i + 1);
    for (int level = 0; level < 5; level++) {
        // The lump numbers run against the levels: level 4 takes "face1", level 0 takes "face5".
        P.faces[level][0] = WadPicF("face%i", 5 - level);
        P.faces[level][1] = WadPicF("face_p%i", 5 - level);
    }
    P.face_invis = WadPic("face_invis");
    P.face_invuln = WadPic("face_invul2");
    P.face_invis_invuln = WadPic("face_inv2");
    P.face_quad = WadPic("face_quad");
    P.sbar = WadPic("sbar");
    P.ibar = WadPic("ibar");
    P.scorebar = WadPic("scorebar");
    if (com_sembrix) {
        static const char* const sw[5] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
        for (int i = 0; i < 5; i++) {
            for (int row = 0; row < 7; row++) P.sembrix_weapons[row][i] = WeaponPic(row, sw[i]);
        }
        P.sembrix_items[0] = WadPic("sb_wsuit");
        P.sembrix_items[1] = WadPic("sb_eshld");
    }
    if (com_tarvel) {
        P.tarvel_invbar[0] = WadPic("r_invbar1");
        P.tarvel_invbar[1] = WadPic("r_invbar2");
        static const char* const tw[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
        for (int i = 0; i < 5; i++) P.tarvel_weapons[i] = WadPic(tw[i]);
        P.tarvel_items[0] = WadPic("r_shield1");
        P.tarvel_items[1] = WadPic("r_agrav1");
        P.tarvel_teambord = WadPic("r_teambord");
        P.tarvel_ammo[0] = WadPic("r_ammolava");
        P.tarvel_ammo[1] = WadPic("r_ammomulti");
        P.tarvel_ammo[2] = WadPic("r_ammoplasma");
    }
    if (sbar_missing)
        Con_Write("StatusBar_Startup: %d status bar pictures are missing from gfx.wad (first %s)\n", sbar_missing,
                  sbar_first_missing);
}

void StatusBar_Startup() {
    // Comes before the early return, so the table is filled even when startup has already been
    // done.
    StatusBar_Ops();
    if (sbar_started) return;
    sbar_started = true;
    StatusBar_LoadPictures();
    sbar_beat_sound = S_PrepareSound("beat1.wav");
}

void StatusBar_Draw() {
    StatusBar_Ops();
    const int H = ScreenH();
    // A console that covers the screen hides the bar, and returning here also holds back the
    // heartbeat.
    if (scr.console_height >= H) return;
    Heartbeat();
    const int lines = scr.status_lines;
    // The main bar takes 24 lines; anything above that leaves room for the inventory strip.
    if (lines > 24) {
        DrawInventory();
        if (cl.maxclients != 1) DrawFrags();
    }
    const int health = Stat(STAT_HEALTH);
    // This branch comes before the test of the line count, so the summary appears even when the
    // bar is switched off.
    if (health <= 0) {
        BarPic(0, 0, P.scorebar);
        SoloScoreboard();
        if (Deathmatch()) DeathmatchOverlay();
    } else if (lines != 0) {
        BarPic(0, 0, P.sbar);
        if (com_sembrix) {
            if (Has(IT_KEY1)) BarPic(209, 3, P.items[0]);
            if (Has(IT_KEY2)) BarPic(209, 12, P.items[1]);
        }
        const int armor = Stat(STAT_ARMOR);
        if (Has(IT_INVULNERABILITY)) {
            // Invulnerability shows a fixed 666 in red in place of the armour value, with the disc
            // picture as its icon.
            BarNumber(24, 0, 666, 3, 1);
            BarPic(0, 0, disc_pic);
        } else if (com_tarvel) {
            BarNumber(24, 0, armor, 3, armor <= 25);
            // Tested from the highest armour down, so that the best one wins if several bits are
            // set.
            if (Has(TARVEL_ARMOR3))
                BarPic(0, 0, P.armor[2]);
            else if (Has(TARVEL_ARMOR2))
                BarPic(0, 0, P.armor[1]);
            else if (Has(TARVEL_ARMOR1))
                BarPic(0, 0, P.armor[0]);
        } else {
            if (mod_kiu.value == 0) BarNumber(24, 0, armor, 3, armor <= 25);
            if (Has(IT_ARMOR3))
                BarPic(0, 0, P.armor[2]);
            else if (Has(IT_ARMOR2))
                BarPic(0, 0, P.armor[1]);
            else if (Has(IT_ARMOR1))
                BarPic(0, 0, P.armor[0]);
        }
        if (mod_kiu.value == 0) DrawFace();
        const float hd = mod_hdigits.value;
        // The self-comparison is false for NaN, which then gives 1 digit. The range is checked
        // before the cast, so the cast never overflows: 2.9 gives 2 and 50 gives 10.
        const int digits = hd == hd && hd >= 1 ? (hd < kMaxHealthDigits ? static_cast<int>(hd) : kMaxHealthDigits) : 1;
        BarNumber(136, 0, health, digits, health <= 25);
        if (com_tarvel) {
            // The first four bits pick the ordinary ammunition pictures and the last three the
            // expansion's. The loop stops at the first bit held, so just one icon is drawn.
            static const int bits[7] = {7, 8, 9, 10, 26, 27, 28};
            for (int i = 0; i < 7; i++) {
                if (!Has(1 << bits[i])) continue;
                BarPic(224, 0, i < 4 ? P.ammo[i] : P.tarvel_ammo[i - 4]);
                break;
            }
        } else if (mod_kiu.value == 0) {
            if (Has(IT_SHELLS))
                BarPic(224, 0, P.ammo[0]);
            else if (Has(IT_NAILS))
                BarPic(224, 0, P.ammo[1]);
            else if (Has(IT_ROCKETS))
                BarPic(224, 0, P.ammo[2]);
            else if (Has(IT_CELLS))
                BarPic(224, 0, P.ammo[3]);
        }
        // Ammunition turns red at 10 or less, while health and armour do so at 25 or less.
        if (mod_kiu.value == 0) BarNumber(248, 0, Stat(STAT_AMMO), 3, Stat(STAT_AMMO) <= 10);
        if (mod_prydon.value != 0) {
            BarText(264, -8, "{ Mana }");
            BarText(120, -8, "{ Life }");
            BarText(8, -8, "{ Ammo }");
        }
    }
    if (ScreenW() > 320 && Deathmatch()) MiniOverlay();
}

void StatusBar_DrawIntermission() {
    StatusBar_Ops();
    if (Deathmatch()) {
        DeathmatchOverlay();
        return;
    }
    const int w = ScreenW() / 2, h = ScreenH() / 2;
    if (const PicHeader* pic = CachePic("gfx/complete.lmp")) sbar_ops.pic(w - 94, h - 96, pic);
    if (const PicHeader* pic = CachePic("gfx/inter.lmp")) sbar_ops.pic(w - 160, h - 64, pic);
    // A negative time would make the digit indices below negative; clamped, the tens digit stays
    // between 0 and 5.
    const int done = cl.level_end_second > 0 ? cl.level_end_second : 0;
    const int minutes = done / 60, seconds = done - minutes * 60;
    IntermissionNumber(w, h - 56, minutes, 3);
    // The three minute places end at w + 72, so the colon follows at w + 74. The seconds are drawn
    // digit by digit to keep their leading zero: 125 seconds show as 2, then 0 and 5.
    if (P.colon) sbar_ops.pic(w + 74, h - 56, P.colon);
    if (P.nums[0][seconds / 10]) sbar_ops.pic(w + 86, h - 56, P.nums[0][seconds / 10]);
    if (P.nums[0][seconds % 10]) sbar_ops.pic(w + 106, h - 56, P.nums[0][seconds % 10]);
    IntermissionNumber(w, h - 16, Stat(STAT_SECRETS), 3);
    if (P.slash) sbar_ops.pic(w + 72, h - 16, P.slash);
    IntermissionNumber(w + 80, h - 16, Stat(STAT_TOTALSECRETS), 3);
    IntermissionNumber(w, h + 24, Stat(STAT_MONSTERS), 3);
    if (P.slash) sbar_ops.pic(w + 72, h + 24, P.slash);
    IntermissionNumber(w + 80, h + 24, Stat(STAT_TOTALMONSTERS), 3);
}

void StatusBar_DrawFinale() {
    StatusBar_Ops();
    // Centred by the picture's own width, and skipped when the picture did not load.
    if (const PicHeader* pic = CachePic("gfx/finale.lmp")) sbar_ops.pic((ScreenW() - pic->width) / 2, 16, pic);
}
