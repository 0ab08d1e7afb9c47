// Options menus: the options list, controls, key bindings, sound volumes, video and misc. Each
// row shows a console variable (or the keys bound to a command) and writes a change back at
// once, so the variable's owner sees it at its next read.
// Needs the classic menu core, the key module's binding table and names, the command buffer
// and the console variables.
#include <cstdio>
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"

// These menus share one pattern: an opener sends the keyboard to the menu and picks the screen, a
// draw function reads the console variables afresh, and a key function moves the cursor or calls a
// changer that writes the new value. The state here keeps one cursor per screen plus the flag that
// makes the key bindings screen wait for a key, so a cursor stays where it was when a screen is
// reopened. Cursors are range-checked before they index a table, because nothing else here
// guarantees their value. Escape queues the command that brings back the quick main menu.
MenuOptionsState m_opts;

namespace {

// Each opener here goes through this. It leaves the cursors alone, so a screen reopens on the row
// last used.
void Open(int state) {
    key_dest = key_menu;
    MenuState = state;
    m_entersound = 1;
}

// NaN or anything below the range becomes the lower bound.
float Clamp(float v, float low, float high) {
    // Written as a negated comparison because a NaN fails each comparison; a plain v < low would
    // let it through to the final return and into the variable.
    if (!(v >= low)) return low;
    if (v > high) return high;
    return v;
}

float Value(const char* name) { return Cvar_ValueOf(name); }
// Works on the whole part of the value, so 0.5 and -0.5 read as off while 1 and -1 read as on. A
// NaN fails both comparisons and reads as off.
int OnValue(const char* name) {
    float v = Value(name);
    return (v >= 1 || v <= -1) ? 1 : 0;  // trunc(value) != 0
}
// Any value other than exactly 0 goes to 0, so a variable holding 2 is switched off first and
// comes back as 1, not as 2.
void Toggle(const char* name) { Cvar_SetNumber(name, Value(name) == 0 ? 1 : 0); }
// The limits apply to the sum, so a value set out of range from the console is pulled back at the
// first step. With limits 1 and 11, a value of 50 stepped by -0.5 lands on 11.
void Step(const char* name, float delta, float low, float high) {
    Cvar_SetNumber(name, Clamp(Value(name) + delta, low, high));
}

// Wraps at both ends: with 6 rows, up from row 0 gives -1 and then 5, and down from row 5 gives 6
// and then 0. The cursor must already be in range, which the key functions see to first.
void MoveCursor(int& cursor, int count, int dir) {
    M_PlaySound("misc/menu1.wav");
    cursor += dir;
    if (cursor < 0) cursor = count - 1;
    if (cursor >= count) cursor = 0;
}

// Enter acts like right after the entry sound; left and right run the changer.
void ListKey(int key, int& cursor, int count, void (*adjust)(int)) {
    // The changers read the same cursor through m_opts, so it has to be repaired here before one
    // of them runs.
    if (cursor < 0 || cursor >= count) cursor = 0;
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode main"); break;
        case K_UPARROW: MoveCursor(cursor, count, -1); break;
        case K_DOWNARROW: MoveCursor(cursor, count, 1); break;
        case K_ENTER:
            m_entersound = 1;
            adjust(1);
            break;
        case K_RIGHTARROW: adjust(1); break;
        case K_LEFTARROW: adjust(-1); break;
    }
}

// Rows are 8 units apart starting at 32, and the values drawn at column 220 rely on the same
// formula. A change to the spacing here must be repeated in the draw functions that place their
// values by hand.
void DrawRows(const char* const* labels, int count, int cursor) {
    for (int i = 0; i < count; i++) M_TextAt(16, 32 + 8 * i, labels[i]);
    M_CharAt(200, 32 + 8 * cursor, M_BlinkChar());
}

}  // namespace

// ---------------------------------------------------------------- options

void M_OptionsMenu_f() { Open(m_options); }

void M_DrawOptions() {
    static const char* const labels[4] = {"              Controls", "                 Sound",
                                          "                 Video", "                  Misc"};
    M_DrawPlaqueAndTitle("gfx/p_option.lmp");
    // Unlike the other draw functions, which correct a local copy, this one stores the repaired
    // cursor back.
    if (m_opts.options_cursor < 0 || m_opts.options_cursor > 3) m_opts.options_cursor = 0;
    DrawRows(labels, 4, m_opts.options_cursor);
}

// Does not use ListKey, since these rows open further screens and hold no value: left and right do
// nothing here, and Enter picks the screen by row number. The case order must follow the labels in
// M_DrawOptions.
void M_KeyOptions(int key) {
    int& cursor = m_opts.options_cursor;
    if (cursor < 0 || cursor > 3) cursor = 0;
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode main"); break;
        case K_UPARROW: MoveCursor(cursor, 4, -1); break;
        case K_DOWNARROW: MoveCursor(cursor, 4, 1); break;
        case K_ENTER:
            m_entersound = 1;
            switch (cursor) {
                case 0: M_ControlsMenu_f(); break;
                case 1: M_SoundMenu_f(); break;
                case 2: M_VideoMenu_f(); break;
                case 3: M_MiscMenu_f(); break;
            }
            break;
    }
}

// ---------------------------------------------------------------- controls

void M_ControlsMenu_f() { Open(m_controls); }

// The order is tied to the row numbers in M_AdjustControls and to the fixed heights in
// M_DrawControls, where row r sits at 32 + 8 * r.
static const char* const kControlLabels[6] = {
    "             Bind Keys", "           Mouse Speed", "            Always Run",
    "          Invert Mouse", "            Lookspring", "            Lookstrafe",
};

void M_DrawControls() {
    int cursor = m_opts.controls_cursor < 0 || m_opts.controls_cursor > 5 ? 0 : m_opts.controls_cursor;
    DrawRows(kControlLabels, 6, cursor);
    // Maps the range 1 to 11 that M_AdjustControls allows onto 0 to 1: a sensitivity of 6 gives (6
    // - 1) * 0.1 = 0.5, the middle of the slider.
    M_SliderAt(220, 40, (Value("sensitivity") - 1) * 0.1f);
    // There is no variable for running as such; a forward speed above 200 counts as on.
    // M_AdjustControls makes the same comparison, so the display and the switch agree.
    M_DrawOnOff(220, 48, Value("cl_forwardspeed") > 200);
    M_DrawOnOff(220, 56, Value("m_pitch") < 0);
    M_DrawOnOff(220, 64, OnValue("lookspring"));
    M_DrawOnOff(220, 72, OnValue("lookstrafe"));
}

// The direction matters just for the mouse speed. On the other rows left, right and Enter do the
// same thing: open the bindings screen or flip the setting.
void M_AdjustControls(int dir) {
    M_PlaySound("misc/menu3.wav");
    switch (m_opts.controls_cursor) {
        case 0: M_KeysMenu_f(); break;
        case 1: Step("sensitivity", 0.5f * dir, 1, 11); break;
        // Forward and backward speed are written together, both taken from the forward speed
        // alone. A forward speed of 320 counts as running, so the first press sets both to 200 and
        // the next sets both to 400.
        case 2: {
            float speed = Value("cl_forwardspeed") > 200 ? 200 : 400;
            Cvar_SetNumber("cl_forwardspeed", speed);
            Cvar_SetNumber("cl_backspeed", speed);
            break;
        }
        // Inverts by changing the sign, which keeps the size of a pitch speed the player has
        // tuned: 0.022 becomes -0.022 and back again.
        case 3: Cvar_SetNumber("m_pitch", -Value("m_pitch")); break;
        case 4: Toggle("lookspring"); break;
        case 5: Toggle("lookstrafe"); break;
    }
}

void M_KeyControls(int key) { ListKey(key, m_opts.controls_cursor, 6, M_AdjustControls); }

// ---------------------------------------------------------------- sound

void M_SoundMenu_f() { Open(m_sound); }

void M_DrawSound() {
    static const char* const labels[2] = {"       CD Music Volume", "          Sound Volume"};
    int cursor = m_opts.sound_cursor < 0 || m_opts.sound_cursor > 1 ? 0 : m_opts.sound_cursor;
    DrawRows(labels, 2, cursor);
    // Both volumes run from 0 to 1, so they serve as slider positions without scaling.
    M_SliderAt(220, 32, Value("bgmvolume"));
    M_SliderAt(220, 40, Value("volume"));
}

void M_AdjustSound(int dir) {
    M_PlaySound("misc/menu3.wav");
    // One press moves the volume by a twentieth of the range, so going from silent to full takes
    // about 20 presses. Any row other than 0 is taken as the sound volume.
    Step(m_opts.sound_cursor == 0 ? "bgmvolume" : "volume", 0.05f * dir, 0, 1);
}

void M_KeySound(int key) { ListKey(key, m_opts.sound_cursor, 2, M_AdjustSound); }

// ---------------------------------------------------------------- video

namespace {

// Decides how a video row is drawn and changed. The numeric fields of an on/off row are never
// read, which is why they are zero in the table.
enum RowKind { kSlider, kOnOff };
struct VideoRow {
    const char* label;
    const char* var;
    RowKind kind;
    // A press adds step times the direction, then clamps to low and high. The step may be
    // negative, which makes right lower the variable.
    float step, low, high;
    float scale, offset;  // slider position = (value - offset) * scale
};

// The row number is the table index, the screen position and the cursor value at once. Adding or
// moving a row means updating the fog row constants below as well as the counts 28 and 29 in the
// video functions. Brightness runs backwards: right subtracts 0.05, and the knob position (value -
// 1) * -2 turns 1 into 0 and 0.5 into 1, so the knob still moves right.
const VideoRow kVideoRows[29] = {
    {"           Screen size", "viewsize", kSlider, 10, 30, 120, 1.0f / 90, 30},
    {"            Brightness", "brightness", kSlider, -0.05f, 0.5f, 1, -2, 1},
    {"               Shadows", "r_shadows", kOnOff, 0, 0, 0, 0, 0},
    {"           Water Alpha", "r_wateralpha", kSlider, 0.05f, 0, 1, 1, 0},
    {"         Console Alpha", "con_alpha", kSlider, 0.05f, 0, 1, 1, 0},
    {"      Status Bar Alpha", "sbar_alpha", kSlider, 0.05f, 0, 1, 1, 0},
    {"                 Glows", "gl_glows", kOnOff, 0, 0, 0, 0, 0},
    {"           Fullbrights", "gl_fbr", kOnOff, 0, 0, 0, 0, 0},
    {"    Enviroment Mapping", "gl_envmap", kOnOff, 0, 0, 0, 0, 0},
    {"   Underwater Caustics", "gl_caustics", kOnOff, 0, 0, 0, 0, 0},
    {"   Fading CenterPrints", "centerfade", kOnOff, 0, 0, 0, 0, 0},
    {"                   Fog", "gl_fogenable", kOnOff, 0, 0, 0, 0, 0},
    {"             Fog Start", "gl_fogstart", kSlider, 50, 0, 4096, 1.0f / 4096, 0},
    {"               Fog End", "gl_fogend", kSlider, 50, 500, 4096, 1.0f / 4096, 0},
    {"               Red Fog", "gl_fogred", kSlider, 0.05f, 0, 1, 1, 0},
    {"             Green Fog", "gl_foggreen", kSlider, 0.05f, 0, 1, 1, 0},
    {"              Blue Fog", "gl_fogblue", kSlider, 0.05f, 0, 1, 1, 0},
    {"             Crosshair", "crosshair", kSlider, 1, 0, 10, 0.1f, 0},
    {"            GeoCaustic", "gl_geocaustics", kOnOff, 0, 0, 0, 0, 0},
    {"          AutoLavaFire", "r_autolava", kOnOff, 0, 0, 0, 0, 0},
    {"          AutoTeleport", "r_autotele", kOnOff, 0, 0, 0, 0, 0},
    {"          AutoFogwater", "r_autofogwater", kOnOff, 0, 0, 0, 0, 0},
    {"         ExtraFX Level", "extra_fx", kSlider, 1, 0, 10, 0.1f, 0},
    {"   Particle Near Limit", "gl_particle_limiter", kSlider, 0.5f, 0, 20, 0.05f, 0},
    // These values run past 1, so the knob shows value / maximum.
    {"   Weapon Bobing Style", "cl_boby2", kSlider, 0.5f, 0, 4, 1.0f / 4, 0},
    {"              Sky Flat", "sv_skyflattern", kSlider, 0.5f, 0, 64, 1.0f / 64, 0},
    {"             Sky Speed", "sv_skyspeedscale", kSlider, 0.5f, 0, 64, 1.0f / 64, 0},
    {"              Sky Size", "sv_skydim", kSlider, 0.5f, 0, 64, 1.0f / 64, 0},
    {"              Sky Slow", "sv_skyvalue", kSlider, 0.5f, 0, 64, 1.0f / 64, 0},
};

// Indexes into kVideoRows. M_DrawVideo uses the colour rows to choose tints, and M_AdjustVideo
// uses the start and end rows to keep the fog distances apart, so they must move with the table.
enum { kRowFogStart = 12, kRowFogEnd = 13, kRowFogRed = 14, kRowFogBlue = 16 };

// The slider of M_SliderAt in a tint. Its single characters would draw their shadowed form,
// which ends in white, so each one is a text of its own with the tint set again.
void TintedSliderAt(int x, int y, float range, float r, float g, float b) {
    // Catches NaN as well as negative values, so the conversion to int at the knob gets a number
    // between 0 and 72.
    if (!(range >= 0)) range = 0;
    if (range > 1) range = 1;
    auto at = [&](int cx, int ch) {
        const char text[2] = {static_cast<char>(ch), 0};
        M_BeginTint(r, g, b);
        M_PlainTextAt(cx, y, text);
        M_EndTint();
    };
    at(x - 8, 128);
    for (int i = 0; i < 10; i++) at(x + 8 * i, 129);
    at(x + 80, 130);
    // Drawn last so that it lies over the bar. At range 0 it covers the first of the ten middle
    // pieces, at x, and at range 1 the last one, at x + 72.
    at(static_cast<int>(x + 72 * range), 131);
}

}  // namespace

void M_VideoMenu_f() { Open(m_video); }

void M_DrawVideo() {
    int cursor = m_opts.video_cursor < 0 || m_opts.video_cursor > 28 ? 0 : m_opts.video_cursor;
    for (int i = 0; i < 29; i++) {
        const VideoRow& r = kVideoRows[i];
        int y = 32 + 8 * i;
        M_TextAt(16, y, r.label);
        if (r.kind == kOnOff) {
            M_DrawOnOff(220, y, OnValue(r.var));
            continue;
        }
        // For the screen size, 75 gives (75 - 30) / 90 = 0.5. A value set outside the row's limits
        // can yield a position outside 0 to 1.
        float range = (Value(r.var) - r.offset) * r.scale;
        if (i >= kRowFogRed && i <= kRowFogBlue)
            TintedSliderAt(220, y, range, i == kRowFogRed, i == kRowFogRed + 1, i == kRowFogBlue);
        else M_SliderAt(220, y, range);
    }
    M_CharAt(200, 32 + 8 * cursor, M_BlinkChar());
}

void M_AdjustVideo(int dir) {
    M_PlaySound("misc/menu3.wav");
    int row = m_opts.video_cursor;
    // Guards the table lookup for callers other than M_KeyVideo, which has already put the cursor
    // in range through ListKey.
    if (row < 0 || row > 28) return;
    const VideoRow& r = kVideoRows[row];
    if (r.kind == kOnOff) {
        Toggle(r.var);
        return;
    }
    // The fog rules come after this clamp because they depend on the other variable. With start
    // 1000 and end 1500, a press to the right on the start gives 1050, leaving a gap of 450, so it
    // is set back to 1500 - 500 = 1000.
    float v = Clamp(Value(r.var) + r.step * dir, r.low, r.high);
    // The fog keeps at least 500 units between its start and its end.
    if (row == kRowFogStart && Value("gl_fogend") - v < 500) v = Value("gl_fogend") - 500;
    // Here the end gives way and the start stays: with start 1000 and end 1500, a press to the
    // left gives 1450 and is raised to 1500 again.
    if (row == kRowFogEnd && v - Value("gl_fogstart") < 500) v = Value("gl_fogstart") + 500;
    Cvar_SetNumber(r.var, v);
}

void M_KeyVideo(int key) { ListKey(key, m_opts.video_cursor, 29, M_AdjustVideo); }

// ---------------------------------------------------------------- misc

namespace {
const char* const kMiscLabels[9] = {
    "       Improved Aiming", "          Chase Camera", "       Clear Clip Area", "           Show Weapon",
    "            Mouse Look", "           Fps Counter", "         Boobing Items", "             Wave Size",
    "              MapShots",
};
// Runs parallel to kMiscLabels: entry i is the variable behind label i, so both lists must be
// edited together, and kRowWave must keep pointing at the one slider among them.
const char* const kMiscVars[9] = {"impaim",   "chase_active", "gl_clear",  "r_drawviewmodel", "in_mlook",
                                  "show_fps", "r_bobbing",    "r_wave",    "mapshots"};
constexpr int kRowWave = 7;
}  // namespace

void M_MiscMenu_f() { Open(m_misc); }

void M_DrawMisc() {
    int cursor = m_opts.misc_cursor < 0 || m_opts.misc_cursor > 8 ? 0 : m_opts.misc_cursor;
    DrawRows(kMiscLabels, 9, cursor);
    for (int i = 0; i < 9; i++) {
        // The wave size runs from 0 to 20 in M_AdjustMisc, and 20 * 0.05 = 1 puts the knob at the
        // far end.
        if (i == kRowWave) M_SliderAt(220, 32 + 8 * i, Value(kMiscVars[i]) * 0.05f);
        else M_DrawOnOff(220, 32 + 8 * i, OnValue(kMiscVars[i]));
    }
}

void M_AdjustMisc(int dir) {
    M_PlaySound("misc/menu3.wav");
    int row = m_opts.misc_cursor;
    if (row < 0 || row > 8) return;
    if (row == kRowWave) Step(kMiscVars[row], (float)dir, 0, 20);
    else Toggle(kMiscVars[row]);
}

void M_KeyMisc(int key) { ListKey(key, m_opts.misc_cursor, 9, M_AdjustMisc); }

// ---------------------------------------------------------------- key bindings

namespace {
struct BindRow {
    const char* command;
    const char* label;
};
// The command text is used both to search the current bindings and to write a new one, so it must
// be spelled as it is to be run. The label is display text alone and can be changed freely.
const BindRow kBindRows[28] = {
    {"+attack", "attack"},
    {"impulse 10", "change weapon"},
    {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},
    {"+back", "backpedal"},
    {"+moveleft", "step left"},
    {"+moveright", "step right"},
    {"+left", " turn left"},
    {"+right", " turn right"},
    {"+speed", " run"},
    {"+strafe", " sidestep"},
    {"+lookup", " look up"},
    {"+lookdown", " look down"},
    {"centerview", " center view"},
    {"+mlook", " mouse look"},
    {"+klook", " keyboard look"},
    {"+moveup", "swim up"},
    {"+movedown", "swim down"},
    {"toggle mod_focus", " flashlight"},
    {"messagemode3", " fast command"},
    {"toggleviewmode", " toggleviewmodes"},
    {"i 100", "*add vlinbot"},
    {"i 102", "*del vlinbot"},
    {"menu main", "*main localmenu"},
    {"menu_up", "*menu up"},
    {"menu_down", "*menu down"},
    {"menu_exec", "*menu exec"},
    {"screenshot", " screenshot"},
};
constexpr int kBindCount = 28;
}  // namespace

// Scans the 256 keys in rising order and stops at the second match, filling unused places with -1;
// keys[1] is therefore set only if keys[0] is. The comparison covers just the length of the
// command, so a key bound to "+jump;wait" counts as bound to "+jump".
void M_FindBindings(const char* command, int keys[2]) {
    keys[0] = keys[1] = -1;
    size_t len = std::strlen(command);
    int found = 0;
    for (int k = 0; k < 256 && found < 2; k++) {
        const char* b = Keys_BindingOf(k);
        if (b && !std::strncmp(b, command, len)) keys[found++] = k;
    }
}

// Uses the same prefix comparison as M_FindBindings but goes through all 256 keys, so a third or
// later key, which the screen does not show, is freed too.
void M_ClearBindingsOf(const char* command) {
    size_t len = std::strlen(command);
    for (int k = 0; k < 256; k++) {
        const char* b = Keys_BindingOf(k);
        if (b && !std::strncmp(b, command, len)) Keys_Bind(k, "");
    }
}

void M_KeysMenu_f() { Open(m_keys); }

void M_DrawBindings() {
    M_DrawCentredPic("gfx/ttl_cstm.lmp", 4);
    if (m_opts.bind_grab) M_TextAt(12, 32, "Press a key or button for this action");
    else M_TextAt(18, 32, "Enter to change, backspace to clear");
    for (int r = 0; r < kBindCount; r++) {
        int y = 48 + 8 * r;
        M_TextAt(16, y, kBindRows[r].label);
        int keys[2];
        M_FindBindings(kBindRows[r].command, keys);
        if (keys[0] == -1) {
            M_TextAt(156, y, "???");
            continue;
        }
        // The name of a one-character key lives in a buffer the next call overwrites.
        char first[64];
        std::snprintf(first, sizeof first, "%s", Keys_NameOfKey(keys[0]));
        M_TextAt(156, y, first);
        // The length is needed to place the second key: with a first name of 5 letters, "or" goes
        // to 156 + 40 + 8 = 204 and the second name to 228.
        int len = (int)std::strlen(first);
        if (keys[1] != -1) {
            M_TextAt(156 + 8 * len + 8, y, "or");
            M_TextAt(156 + 8 * len + 32, y, Keys_NameOfKey(keys[1]));
        }
    }
    int cursor = m_opts.keys_cursor < 0 || m_opts.keys_cursor >= kBindCount ? 0 : m_opts.keys_cursor;
    M_CharAt(146, 48 + 8 * cursor, m_opts.bind_grab ? '=' : M_BlinkChar());
}

// Has two modes. Normally keys move the cursor, clear a row or start a grab with Enter; during a
// grab the next key is taken as the one to bind, whatever it does elsewhere in the menu.
void M_KeyBindings(int key) {
    int& cursor = m_opts.keys_cursor;
    if (cursor < 0 || cursor >= kBindCount) cursor = 0;
    const char* command = kBindRows[cursor].command;
    if (m_opts.bind_grab) {
        M_PlaySound("misc/menu1.wav");
        // Cleared before the key is examined, so each way out below, cancelling included, ends the
        // grab after a single key.
        m_opts.bind_grab = 0;
        if (key == K_ESCAPE || key == '`') return;
        const char* name = Keys_NameOfKey(key);
        // A name that the "bind" command cannot read back (a double quote, or one that names
        // another key) is bound directly.
        if (std::strchr(name, '"') || Keys_KeyOfName(name) != key) {
            Keys_Bind(key, command);
            return;
        }
        char line[256];
        std::snprintf(line, sizeof line, "bind \"%s\" \"%s\"\n", name, command);
        Cbuf_PrependText(line);
        return;
    }
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode main"); break;
        case K_ENTER: {
            int keys[2];
            M_FindBindings(command, keys);
            M_PlaySound("misc/menu2.wav");
            // A row has room for two keys. With two already bound, both are freed and the new key
            // becomes the first; with one bound, that one stays and the new key is added beside
            // it.
            if (keys[1] != -1) M_ClearBindingsOf(command);
            m_opts.bind_grab = 1;
            break;
        }
        case K_BACKSPACE:
        case K_DEL:
            M_PlaySound("misc/menu2.wav");
            M_ClearBindingsOf(command);
            break;
        case K_UPARROW:
        case K_LEFTARROW: MoveCursor(cursor, kBindCount, -1); break;
        case K_DOWNARROW:
        case K_RIGHTARROW: MoveCursor(cursor, kBindCount, 1); break;
    }
}
