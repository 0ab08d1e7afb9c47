// Centre text, the yes/no prompt and the crosshair: the centre message with its fade, typewriter
// budget and layout styles chosen by a "/X" prefix; the modal prompt that waits for y, n or
// Escape; the crosshair entries read from "scripts/crosshair.txt" with a built-in plus sign.
// Needs the 2D drawing, the screen frame, the texture manager and image loaders, the file
// system, the client's clock and connection state, the window's key events and the sound output.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "host/services.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "platform/events.h"
#include "platform/glfuncs.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "sound/sound.h"

// Draws three overlays in the 2D view: a timed centre message, a blocking question and a
// crosshair. SCR_SetCenterText stores the message and its start time in scr_center;
// SCR_DrawCenterTextIfDue runs the remaining time down and hands over to SCR_DrawCenterText, which
// works out layout, reveal and fade from the stored text and the client clock. SCR_AskYesNo passes
// its question to SCR_DrawDialogText through fields of scr. Draw_LoadCrosshairScript has to run
// before Draw_CrosshairMark, which draws nothing while its texture slot is 0.
CenterText scr_center;
CrosshairEntry crosshair_entries[10];
// Texture numbers indexed by the script's entry digit; 0 means no picture. Slot 1 receives the
// built-in plus sign first and doubles as the fallback when the script can't be read.
int crosshair_textures[10];
int crosshair_script_loaded = 1;

namespace {

int Intermission() { return client_state.intermission; }

// Places one character of the centre text. x and y are the centred position the caller worked out,
// j is the column within the line, and s is 2 when the 16-pixel glyphs are in use. The letter
// styles that build their position from j ignore the centred x.
void DrawStyledChar(int style, int s, int x, int y, int j, int c, int a_digit, int b_digit) {
    int W = static_cast<int>(vid_screen_width), H = static_cast<int>(vid_screen_height);
    switch (style) {
        case 0:
            // Draw_SizedChar multiplies a position by the cell size over 8, so a 16-pixel cell
            // doubles it. Halving first cancels that: x 200 is passed as 100 and lands on 200
            // again.
            if (s == 2)
                Draw_SizedChar(x / 2, y / 2, c, 16, 16);
            else
                Draw_CharAt(x, y, c);
            break;
        case 'A':
            Draw_CharAt(8 * j + 20, static_cast<int>(y + 0.4f * H), c);
            break;
        case 'D':
            Draw_SizedChar(16 * j + 20, static_cast<int>(y + 0.4f * H), c, 8, 16);
            break;
        case 'H':
            Draw_SizedChar(8 * j + 20, static_cast<int>(y + 0.4f * H), c, 16, 8);
            break;
        case 'N':
            // The two digits are tenths of the screen size: 3 and 7 on a 640 x 480 screen start
            // column 0 at x 192, y 336.
            Draw_CharAt(static_cast<int>(8 * j + W * a_digit * 0.1f), static_cast<int>(H * b_digit * 0.1f), c);
            break;
        case 'O': {
            // Columns per row for the wrapped style. At width 640 this gives 64, so character 64
            // falls in row 1 and its x becomes 8 * 64 + 4 - 8 * 64 * 1 = 4, back at the left edge.
            int p = W / 8 - 16;
            if (p < 1) p = 1;  // a very narrow screen still wraps one column per row
            int r = j / p;
            Draw_SizedChar(8 * j + 4 - 8 * p * r, static_cast<int>(0.4f * H + 12 * r), c, 16, 8);
            break;
        }
        case 'Y':
            // The coordinates are swapped: the x that grows along the line becomes the height, so
            // the text runs down the screen.
            Draw_CharAt(y, x, c);
            break;
        default:
            Draw_CharAt(x, y, c);
            break;
    }
}

// The built-in crosshair: a white plus sign, 32 x 32.
int BuiltinCrosshair() {
    static uint8_t rgba[32 * 32 * 4];
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++) {
            uint8_t* p = rgba + (r * 32 + c) * 4;
            p[0] = p[1] = p[2] = 255;
            // Two bars, each 2 pixels thick and 10 long, crossing at the middle of the picture.
            // Pixels outside them stay white but get alpha 0, so smoothing at the edges blends
            // towards white and not black.
            bool bar = ((c == 15 || c == 16) && r >= 11 && r <= 20) || ((r == 15 || r == 16) && c >= 11 && c <= 20);
            p[3] = bar ? 214 : 0;
        }
    char ident[kGLTextureNameSize] = "crosshair1";
    return GL_LoadTexture(ident, sizeof ident, 32, 32, rgba, 1, 1, 4);
}

// Moves p past the token it returns, so repeated calls walk through the text. White space alone
// separates tokens: "1 {" gives two, while "1{" stays one word. At the end of the text it returns
// false and leaves tok unchanged.
bool NextToken(const char*& p, std::string& tok) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) return false;
    tok.clear();
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) tok += *p++;
    return true;
}

bool SameWord(const std::string& a, const char* b) { return !COM_StrCaseCmp(a.c_str(), b); }

}  // namespace

// Returns the position after the token, to be passed in on the next call, or null when no token is
// left, with out emptied. A token longer than size - 1 is cut in out, but the returned position
// still lies behind the whole token, so its tail is not read as another one.
const char* Draw_ScriptToken(const char* p, char* out, int size) {
    if (!p || !out || size < 1) return nullptr;
    std::string tok;
    if (!NextToken(p, tok)) {
        out[0] = 0;
        return nullptr;
    }
    COM_StrNCopy(out, tok.c_str(), size - 1);
    out[size - 1] = 0;
    return p;
}

// Replaces any message on screen and restarts both of its clocks: the remaining display time,
// which host ticks reduce, and the start on the client clock, from which reveal and fade are
// computed. Null counts as an empty text, and a long text is cut to the buffer.
void SCR_SetCenterText(const char* text) {
    if (!text) text = "";
    COM_StrNCopy(scr_center.text, text, sizeof scr_center.text - 1);
    scr_center.text[sizeof scr_center.text - 1] = 0;
    scr_centertime_left = scr_centertime.value;
    scr_center.start = static_cast<float>(client_state.time);
    if (print_center_to_console.value != 0) Con_Write("%s\n", scr_center.text);
    // Counting starts at one because the last line has no newline behind it: "a\nb" makes 2. The
    // count decides how high the block starts.
    scr_center.lines = 1;
    for (const char* p = scr_center.text; *p; p++)
        if (*p == '\n') scr_center.lines++;
}

void SCR_DrawCenterTextIfDue() {
    // The time runs down even while the console or a menu has the keys, so a message can expire
    // unseen. During an intermission the text stays up regardless of the time left.
    scr_centertime_left -= static_cast<float>(host_tick_seconds);
    if ((scr_centertime_left > 0 || Intermission()) && key_dest == key_game) SCR_DrawCenterText();
}

void SCR_DrawCenterText() {
    if (!vid_gl_ready) return;
    // s scales both the column and the row step. It is 2 only when the alternative character set
    // really loaded, since the large glyphs are taken from that texture.
    int s = (alt_charset_texture && Cvar_ValueOf("center_newfont") != 0) ? 2 : 1;
    bool blend = Cvar_ValueOf("centerprint_blend") != 0;
    if (blend) {
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        gl.Disable(GL_BLEND);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    const char* text = scr_center.text;
    float t = static_cast<float>(client_state.time) - scr_center.start;
    int budget = 9999;
    // The typewriter limit grows with the age of the message: at speed 8, half a second gives 4.
    // Other messages get 9999, more than the text needs in practice.
    if (Intermission() || !std::strncmp(text, "/T", 2)) budget = TruncToInt(scr_printspeed.value * t);
    int W = static_cast<int>(vid_screen_width), H = static_cast<int>(vid_screen_height);
    // More than four lines start near the top to leave room below; shorter blocks start at about
    // 35% of the height, roughly 168 on a 480-line screen.
    int y = scr_center.lines > 4 ? 48 : static_cast<int>(H * 0.35f);
    y = TruncToInt(y + centeryoffset.value);

    int style = 0, skip = 0, a_digit = 0, b_digit = 0;
    if (text[0] == '/' && text[1]) {
        switch (text[1]) {
            case 'A': case 'D': case 'H': case 'O': case 'T': case 'Y':
                style = text[1];
                skip = 2;
                break;
            case 'N':
                style = 'N';
                skip = 4;
                // Each digit is read only after the character before it proved to be present, so a
                // text that is just "/N" is not read past its terminator.
                a_digit = text[2] ? text[2] - '0' : 0;
                b_digit = (text[2] && text[3]) ? text[3] - '0' : 0;
                break;
            default:
                style = 1;  // drawn plainly, prefix included
                break;
        }
    }
    // From here on 'T' is plain text; its typewriter effect is already contained in the budget.
    if (style == 'T') style = 1;
    int max_len = style == 'O' ? 4090 : 40;
    bool fade = !Intermission() && centerfade.value != 0;
    // Fades in over the first second and out over the next: 0.25 at a quarter second, 0.5 at one
    // and a half, 0 at two. This fits the default "scr_centertime" of 2 and does not follow a
    // changed value.
    float alpha = t < 1 ? t : 2 - t;
    bool stopped = false;
    const char* line = text;
    while (!stopped) {
        int len = 0;
        while (len < max_len && line[len] && line[len] != '\n') len++;
        int x0 = static_cast<int>(static_cast<unsigned>(W - len * 8 * s) / 2u);
        for (int j = 0; j < len; j++) {
            if (j >= skip) {
                if (fade) gl.Color4f(1, 1, 1, alpha);
                int x = x0 + 8 * s * j;
                DrawStyledChar(style == 1 ? 1 : style, s, x, y, j, static_cast<unsigned char>(line[j]), a_digit,
                               b_digit);
            }
            // The test comes after the drawing, so a budget of 4 handles five characters. Prefix
            // characters that are skipped use up budget as well; newlines do not.
            if (budget == 0) {
                stopped = true;
                break;
            }
            budget--;
        }
        if (stopped) break;
        y += 8 * s;
        line += len;
        while (*line && *line != '\n') line++;  // a line longer than the limit is cut
        if (!*line) break;
        line++;
    }
    // Puts back the state GL_Setup2D and the other 2D drawers work with: white, GL_REPLACE and
    // blending on. Leaving blending off would give later pictures opaque backgrounds.
    gl.Color4f(1, 1, 1, 1);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (!blend) gl.Enable(GL_BLEND);
}

// Blocks until y, n or Escape arrives; Escape counts as no. A dedicated server has nobody to ask
// and gets yes at once. The text is kept as a pointer, so it has to stay valid while the question
// is up.
int SCR_AskYesNo(const char* text) {
    if (client_static.state == ca_dedicated) return 1;
    scr.dialog_text = text;
    // The flag is set for a single frame, which stays on screen during the wait because the loop
    // draws nothing.
    scr.dialog_frame = 1;
    SCR_DrawFrame();
    scr.dialog_frame = 0;
    S_ClearBuffer();
    // A key seen before the question is no answer to it.
    keys.last_key = 0;
    do {
        // The answering press is only recorded; it runs nothing else.
        keys.event_count = -1;
        Sys_PumpMessages();
        Plat_IdleWait(10);
    } while (keys.last_key != 'y' && keys.last_key != 'n' && keys.last_key != 27);
    // With the flag cleared again, this frame paints over the question.
    SCR_DrawFrame();
    return keys.last_key == 'y' ? 1 : 0;
}

void SCR_DrawDialogText() {
    const char* p = scr.dialog_text;
    if (!p) return;
    int y = static_cast<int>(vid_screen_height * 0.35f);
    for (;;) {
        int len = 0;
        while (len < 40 && p[len] && p[len] != '\n') len++;
        int x = static_cast<int>(static_cast<unsigned>(static_cast<int>(vid_screen_width) - 8 * len) / 2u);
        // An empty line must be skipped: a count of 0 tells Draw_ColorText to draw up to the
        // terminator, which would put all the remaining text on this row.
        if (len) Draw_ColorText(x, y, p, len);
        y += 8;
        p += len;
        while (*p && *p != '\n') p++;
        if (!*p) break;
        p++;
    }
}

// Reads blocks such as "3 { file dot set alpha 0.5 }": the word before the brace selects entry 3,
// "file" loads its texture and "set" changes one field. Unknown words are passed over, and a
// directive cut off by the end of the text stops the parse.
void Draw_ParseCrosshairScript(const char* text) {
    const char* p = text ? text : "";
    std::string tok;
    int entry = -1;
    bool in_block = false;
    while (NextToken(p, tok)) {
        if (!in_block) {
            if (tok == "{") {
                in_block = true;
                continue;
            }
            // A block whose number is not one digit names no entry and is skipped.
            entry = (tok.size() == 1 && tok[0] >= '0' && tok[0] <= '9') ? tok[0] - '0' : -1;
            continue;
        }
        if (tok == "}") {
            in_block = false;
            entry = -1;
        } else if (SameWord(tok, "file")) {
            if (!NextToken(p, tok)) break;
            if (entry >= 0 && COM_CheckRelativeName(tok.c_str(), "crosshair"))
                crosshair_textures[entry] = GL_LoadImageTexture(tok.c_str(), 0, 1);
        } else if (SameWord(tok, "set")) {
            std::string key, value;
            if (!NextToken(p, key) || !NextToken(p, value)) break;
            float v = 0;
            std::sscanf(value.c_str(), "%f", &v);
            // Checked only after key and value have been read, so a skipped block still consumes
            // them and they are not mistaken for directives.
            if (entry < 0) continue;
            CrosshairEntry& e = crosshair_entries[entry];
            if (SameWord(key, "alpha"))
                e.alpha = v;
            else if (SameWord(key, "xsize"))
                e.xsize = v;
            else if (SameWord(key, "ysize"))
                e.ysize = v;
            else if (SameWord(key, "red"))
                e.red = v;
            else if (SameWord(key, "green"))
                e.green = v;
            else if (SameWord(key, "blue"))
                e.blue = v;
        }
    }
}

// Tries the directory given with "-game" first, then the plain "scripts/" path. The directory name
// goes into a path, so it must pass COM_CheckRelativeName. True means the file was opened; the
// text may still be empty.
bool Draw_ReadScriptFile(const char* name, const char* who, std::string& text) {
    FILE* f = nullptr;
    int length = -1;
    int gi = COM_FindArg("-game");
    if (gi && gi + 1 < com_argc && COM_CheckRelativeName(com_argv[gi + 1], who)) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s/scripts/%s", com_argv[gi + 1], name);
        length = COM_OpenStream(path, &f);
    }
    if (!f) {
        char path[1024];
        std::snprintf(path, sizeof path, "scripts/%s", name);
        length = COM_OpenStream(path, &f);
    }
    if (!f) return false;
    // A script is a few lines; anything past 64 KB is not read.
    if (length < 0) length = 0;
    if (length > 65536) length = 65536;
    text.assign(static_cast<size_t>(length), '\0');
    size_t got = length ? std::fread(text.data(), 1, static_cast<size_t>(length), f) : 0;
    // Cuts the text to what was really read, so a short read leaves no zero bytes at its end.
    text.resize(got);
    std::fclose(f);
    return true;
}

void Draw_LoadCrosshairScript() {
    // Loaded before the script, so that an entry 1 in the script can replace it and a missing
    // script still leaves it in place.
    crosshair_textures[1] = BuiltinCrosshair();
    std::string text;
    if (!Draw_ReadScriptFile("crosshair.txt", "crosshair", text)) {
        Con_Write(" &f9000 *Failed to load crosshair script &r\n");
        crosshair_script_loaded = 0;
        return;
    }
    crosshair_script_loaded = 1;
    Con_Write(" *Loaded crosshair script\n");
    Draw_ParseCrosshairScript(text.c_str());
}

void Draw_CrosshairMark(int entry) {
    if (!vid_gl_ready || entry < 0 || entry > 9) return;
    CrosshairEntry e = {32, 32, 1, 1, 1, 1};
    int tex = crosshair_textures[1];
    if (crosshair_script_loaded) {
        e = crosshair_entries[entry];
        tex = crosshair_textures[entry];
    }
    if (!tex) return;
    int W = static_cast<int>(vid_screen_width) / 2, H = static_cast<int>(vid_screen_height) / 2;
    // Half the size is taken off the screen centre: at width 640, a 32-pixel mark runs from 304 to
    // 336.
    int x = static_cast<int>(W - e.xsize / 2), y = static_cast<int>(H - e.ysize / 2);
    gl.Color4f(e.red, e.green, e.blue, e.alpha);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL_BindTexture(tex);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(static_cast<float>(x), static_cast<float>(y));
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(x + e.xsize, static_cast<float>(y));
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(x + e.xsize, y + e.ysize);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(static_cast<float>(x), y + e.ysize);
    gl.End();
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Color4f(1, 1, 1, 1);
}
