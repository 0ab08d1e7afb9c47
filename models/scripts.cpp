// Texture and model scripts: the word parser of "scripts/textures.txt" and "scripts/models.txt"
// into two tables of 512 slots, the set-up of a texture script's images, grass models and stage
// chain, its animation and texture-coordinate transforms, the scripted 2D quad, and the copy of
// a model script's switches into a model record.
// Words are cut to their fields, a file with more blocks than slots stops at the last slot,
// animation counts are held to the 20-entry frame table, and a stage chain that leads back to a
// script being set up is cut there, so no script input can overrun a field or recurse forever.
// Needs the file system, the image loaders, the model cache, the host clocks and the GL table.
#include "models/scripts.h"

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "models/image.h"
#include "models/model.h"
#include "models/model_util.h"
#include "platform/glfuncs.h"
#include "render/services.h"

// Parsing only fills table slots with names, numbers and flags; images and grass models are loaded
// later, when RS_FindScript matches a name and runs RS_SetupScript on that slot. The slot index it
// returns is the handle that the animation, coordinate and quad functions take, and index 0 stands
// for no script, so parsing starts at slot 1. Model scripts take a shorter path:
// MS_ApplyModelScript finds a slot by name and writes its switches straight into the model record.
// Parsing does not empty the tables, so RS_ClearScripts has to run before a reload, or flags from
// the earlier text survive in reused slots.
TextureScript rs_scripts[kMaxScripts];
ModelScript ms_scripts[kMaxScripts];

namespace {

// Set on entry to RS_SetupScript and cleared on exit, so at any moment the true entries are the
// scripts on the current recursion path.
bool rs_in_setup[kMaxScripts];  // scripts whose set-up is running (stage chains)

// Whitespace-separated words over a text of known length. A read that finds no word sets the
// end flag and leaves the word as it was, so the caller handles the previous word once more
// when whitespace follows the last one.
struct WordReader {
    const char* text;
    // The text carries no terminator, so reads are bounded by this length alone.
    int length;
    int pos;
    bool eof;
    char word[kTokenSize];

    bool Next(char* out) {
        while (pos < length && IsSpace(text[pos])) pos++;
        if (pos >= length) {
            eof = true;
            return false;
        }
        int n = 0;
        while (pos < length && !IsSpace(text[pos])) {
            // An overlong word is still consumed to its end and only its tail is dropped; stopping
            // early would turn the rest into a second word.
            if (n < kTokenSize - 1) out[n++] = text[pos];
            pos++;
        }
        out[n] = 0;
        // A word that touches the end of the text is returned as valid and also raises the end
        // flag, so the parse loop handles it once and then stops.
        if (pos >= length) eof = true;
        return true;
    }
    // An argument word; empty when the text has ended.
    void Arg(char* out) {
        if (!Next(out)) out[0] = 0;
    }
    // A missing or non-numeric argument gives 0, because strtod finds nothing to convert.
    float Number() {
        char buf[kTokenSize];
        Arg(buf);
        return static_cast<float>(std::strtod(buf, nullptr));
    }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
};

// Truncation toward zero that stays defined for any float.
int Trunc(float v) {
    // NaN is the one value unequal to itself. Converting NaN or an out-of-range float to int is
    // undefined in C++, hence the three tests before the cast; -2.7 becomes -2.
    if (!(v == v)) return 0;
    // As a float this constant rounds up to 2147483648, the first value that no longer fits, so
    // the comparison has to include equality.
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

bool Keyword(const char* word, const char* key) { return !COM_StrCaseCmp(word, key); }

// The game directory leads the search path, so its copy of the file is the one found first.
bool ReadScriptFile(const char* file, std::vector<char>& text) {
    FILE* f = nullptr;
    const int len = COM_OpenStream(file, &f);
    if (!f) return false;
    text.clear();
    // An empty file still counts as found and yields an empty text; a short read shrinks the text
    // to the bytes that really arrived.
    if (len > 0) {
        text.resize(static_cast<size_t>(len));
        text.resize(std::fread(text.data(), 1, text.size(), f));
    }
    std::fclose(f);
    return true;
}

// The parse loop shared by both files: names outside blocks, keywords inside.
template <typename OpenBlock, typename HandleWord>
void ParseBlocks(const char* text, int length, OpenBlock open, HandleWord handle) {
    // Handlers receive this same reader and pull their arguments from it, so each must consume
    // exactly the arguments of its keyword. Anything left over comes back through the loop as the
    // next keyword.
    WordReader r{text, length > 0 ? length : 0, 0, false, {}};
    int slot = 1;
    bool inblock = false;
    while (!r.eof && slot < kMaxScripts) {
        char word[kTokenSize];
        if (r.Next(word))
            std::memcpy(r.word, word, sizeof word);
        else if (!r.word[0])
            break;
        const char* w = r.word;
        if (!inblock) {
            // Braces count only as separate words: "{map" inside or outside a block is an ordinary
            // word.
            if (!std::strcmp(w, "{")) {
                inblock = true;
                open(slot);
            } else {
                handle(slot, w, r, false);  // the last word before "{" names the slot
            }
            continue;
        }
        if (!std::strcmp(w, "}")) {
            inblock = false;
            // The slot advances at the closing brace, so names and keywords up to that point all
            // land in the same slot.
            slot++;
            continue;
        }
        handle(slot, w, r, true);
    }
}

void ParseTextureWord(int slot, const char* w, WordReader& r, bool inblock) {
    TextureScript& t = rs_scripts[slot];
    char arg[kTokenSize];
    if (!inblock) {
        // Several words before the brace overwrite one another, which leaves the last one as the
        // name.
        ModCopyText(t.name, sizeof t.name, w);
        return;
    }
    if (Keyword(w, "map")) {
        r.Arg(arg);
        ModCopyText(t.map, sizeof t.map, arg);
        t.mapflag = 1;
    } else if (Keyword(w, "anim")) {
        const int n = Trunc(r.Number());
        // With "anim 22 ..." 20 names are read and stored, and the remaining two return to the
        // parse loop as keywords. A negative count becomes 0.
        const int kept = n < 0 ? 0 : n > kScriptMaxFrames ? kScriptMaxFrames : n;
        for (int i = 0; i < kept; i++) {
            r.Arg(arg);
            ModCopyText(t.framenames[i], sizeof t.framenames[i], arg);
        }
        t.framecount = kept;
        t.animflag = 1;
    } else if (Keyword(w, "set")) {
        // Both the setting's name and its value are read before the name is compared, so an
        // unknown setting still uses up its value.
        r.Arg(arg);
        const float v = r.Number();
        if (Keyword(arg, "alpha"))
            t.alpha = v;
        else if (Keyword(arg, "blendfunc"))
            t.blendfunc = Trunc(v);
        else if (Keyword(arg, "texscale"))
            t.texscale = v;
        else if (Keyword(arg, "envmap"))
            t.envmap = Trunc(v);
        else if (Keyword(arg, "animtime"))
            t.animtime = v;
    } else if (Keyword(w, "turb")) {
        t.turba = r.Number();
        t.turbb = r.Number();
        t.turbflag = 1;
    } else if (Keyword(w, "turbvert")) {
        t.turbvert = r.Number();
        // These three arguments are read and discarded to keep them from being taken for keywords.
        for (int i = 0; i < 3; i++) r.Number();
        t.turbvertflag = 1;
    } else if (Keyword(w, "scroll")) {
        t.scrolls = r.Number();
        t.scrollt = r.Number();
        t.scrollflag = 1;
    } else if (Keyword(w, "grass")) {
        r.Arg(arg);
        ModCopyText(t.grassmodel, sizeof t.grassmodel, arg);
        t.grassvalue = r.Number();
        t.grassflag = 1;
    } else if (Keyword(w, "grass2")) {
        r.Arg(arg);
        ModCopyText(t.grass2model, sizeof t.grass2model, arg);
        t.grass2value = r.Number();
        t.grass2flag = 1;
    } else if (Keyword(w, "detail")) {
        r.Arg(arg);
        ModCopyText(t.detailimage, sizeof t.detailimage, arg);
        t.detailscale = r.Number();
        t.detailflag = 1;
    } else if (Keyword(w, "smokefire")) {
        t.smokefirecount = Trunc(r.Number());
        t.smokefirevalue = r.Number();
        t.smokefire = 1;
    } else if (Keyword(w, "stage")) {
        r.Arg(arg);
        ModCopyText(t.stage, sizeof t.stage, arg);
    } else if (Keyword(w, "water")) {
        t.water = 1;
    } else if (Keyword(w, "nodraw")) {
        t.nodraw = 1;
    } else if (Keyword(w, "fullbrights")) {
        t.fullbrights = 1;
    } else if (Keyword(w, "istele")) {
        t.istele = 1;
    } else if (Keyword(w, "issky")) {
        t.issky = 1;
    } else if (Keyword(w, "islava") || Keyword(w, "iswater")) {
        t.liquid = 1;
    } else if (Keyword(w, "fsnow")) {
        t.fsnow = 1;
    } else if (Keyword(w, "frain")) {
        t.frain = 1;
    } else if (Keyword(w, "flight")) {
        t.flight = 1;
    } else if (Keyword(w, "ftele")) {
        t.ftele = 1;
    }
}

// Switch keywords of model scripts by their scriptuse word.
struct ModelSwitch {
    const char* keyword;
    int word;
};
// A keyword may share its word with another: use_FIRE2 and use_MISSILE both set word 2. Each index
// must stay below kScriptUseWords, the range MS_SetupModelScript copies.
constexpr ModelSwitch kModelSwitches[] = {
    {"use_FIRE2", 2},       {"use_MISSILE", 2},    {"use_FIRELAMP", 3},      {"use_BLUEFIRE2", 4},
    {"use_BLUEFIRE", 5},    {"use_DOWFIRE", 6},    {"use_ENGINEFIRE2", 7},   {"use_BIGFIRE", 8},
    {"use_FOGMAKER", 9},    {"use_FOGMAKERLITE", 10}, {"use_WATERFALL", 11}, {"use_SPARKSHOWER", 12},
    {"use_ALIENBLOOD", 13}, {"use_BOLTFX", 14},    {"use_SUN", 15},          {"use_LASER", 16},
    {"use_SPIKE", 17},      {"use_LUX", 19},       {"use_GIB", 20},          {"use_GRASS", 21},
    {"use_GRASS2", 22},     {"use_LUX2", 23},      {"use_LASERBEAM", 24},    {"use_VORE", 26},
    {"use_LIGHT", 27},      {"use_WALLSMOKE", 29}, {"use_FLIES1", 30},
};
// Kept out of the switch table because "glow" takes arguments, three colour parts and a radius,
// which have to be read along with setting the word.
constexpr int kGlowWord = 18;

void ParseModelWord(int slot, const char* w, WordReader& r, bool inblock) {
    ModelScript& m = ms_scripts[slot];
    if (!inblock) {
        ModCopyText(m.name, sizeof m.name, w);
        return;
    }
    for (const ModelSwitch& s : kModelSwitches)
        if (Keyword(w, s.keyword)) {
            m.use[s.word] = 1;
            return;
        }
    if (Keyword(w, "corona")) {
        m.corona = Trunc(r.Number());
        m.coronaflag = 1;
    } else if (Keyword(w, "glow")) {
        for (float& c : m.glowcolor) c = r.Number();
        m.glowradius = Trunc(r.Number());
        m.use[kGlowWord] = 1;
    } else if (Keyword(w, "use_FOOTSOUND")) {
        m.footsound = 1;
    } else if (Keyword(w, "fullbright")) {
        m.fullbright = 1;
    } else if (Keyword(w, "noshadown")) {
        m.noshadown = 1;
    } else if (Keyword(w, "effects")) {
        // Separate declarators are evaluated left to right, so the arguments are read in file
        // order; as arguments of one call their order would be unspecified.
        const float a = r.Number(), b = r.Number(), c = r.Number();
        // Repeated lines combine bits in the first two values: 1 followed by 4 gives 5. The third
        // value is simply replaced by the latest line.
        m.effects[0] = static_cast<float>(Trunc(m.effects[0]) | Trunc(a));
        m.effects[1] = static_cast<float>(Trunc(m.effects[1]) | Trunc(b));
        m.effects[2] = c;
        m.effectsflag = 1;
    } else if (Keyword(w, "flags")) {
        // Bits add up within a block, so "flags 8" and "flags 1" give 9.
        m.flags |= Trunc(r.Number());
        m.effectsflag = 1;
    }
}

bool ValidIndex(int index) { return index > 0 && index < kMaxScripts; }

}  // namespace

void RS_ClearScripts() {
    std::memset(rs_scripts, 0, sizeof rs_scripts);
    std::memset(ms_scripts, 0, sizeof ms_scripts);
    std::memset(rs_in_setup, 0, sizeof rs_in_setup);
}

void RS_ParseTextureScripts(const char* text, int length) {
    ParseBlocks(
        text, length,
        [](int slot) {
            // Zeroed slots are not neutral for these three: alpha 0 is transparent, texscale 0
            // collapses coordinates to one point, and animtime 0 stops the animation. They are set
            // at the opening brace so that keywords in the block can override them.
            rs_scripts[slot].alpha = 1;
            rs_scripts[slot].texscale = 1;
            rs_scripts[slot].animtime = 1;
        },
        ParseTextureWord);
}

void MS_ParseModelScripts(const char* text, int length) { ParseBlocks(text, length, [](int) {}, ParseModelWord); }

void RS_LoadTextureScripts() {
    std::vector<char> text;
    if (!ReadScriptFile("scripts/textures.txt", text)) {
        Con_Write(" &f9000 *Failed to load Rscript &r\n");
        return;
    }
    Con_Write(" *Loaded Rscript\n");
    RS_ParseTextureScripts(text.data(), static_cast<int>(text.size()));
}

void MS_LoadModelScripts() {
    std::vector<char> text;
    if (!ReadScriptFile("scripts/models.txt", text)) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s/%s", COM_GameDir, "scripts/models.txt");
        Con_Write(" &f9000 *Failed to load mscript '%s'&r\n", path);
        return;
    }
    Con_Write(" *Loaded mscript\n");
    MS_ParseModelScripts(text.data(), static_cast<int>(text.size()));
}

// Matching ignores case and the lowest slot wins among duplicate names. The set-up runs again on
// each successful lookup, so this belongs in loading code rather than in a per-frame path.
int RS_FindScript(const char* name) {
    if (!name || !name[0]) return 0;
    for (int i = 1; i < kMaxScripts; i++) {
        if (!rs_scripts[i].name[0] || COM_StrCaseCmp(rs_scripts[i].name, name)) continue;
        RS_SetupScript(i);
        return i;
    }
    return 0;
}

void RS_SetupScript(int index) {
    if (!ValidIndex(index)) return;
    TextureScript& t = rs_scripts[index];
    if (!t.name[0]) return;
    rs_in_setup[index] = true;
    // A destructor clears the mark so that it also goes away when a load throws; a mark left
    // behind would cut later chains at this script.
    struct Done {
        int i;
        ~Done() { rs_in_setup[i] = false; }
    } done{index};

    // The link is rebuilt on each set-up. If A names B and B names A, looking up A gives A to B
    // and ends at B; looking up B afterwards gives B to A and ends at A.
    t.nextstage = 0;
    if (t.stage[0]) {
        // A chain that comes back to a script being set up ends here instead of looping.
        int next = 0;
        // This search uses the same order and comparison as RS_FindScript, so the slot tested for
        // being in set-up is the one the call below would enter.
        for (int i = 1; i < kMaxScripts; i++)
            if (rs_scripts[i].name[0] && !COM_StrCaseCmp(rs_scripts[i].name, t.stage)) {
                next = i;
                break;
            }
        if (next && rs_in_setup[next])
            Con_DevWrite("RS_SetupScript: stage %s of %s leads back into its own chain\n", t.stage, t.name);
        else
            t.nextstage = RS_FindScript(t.stage);
    }
    // A script without a "map" keyword shows the image that bears its own name. The default is
    // written into the slot, while mapflag stays as parsed.
    if (!t.map[0]) ModCopyText(t.map, sizeof t.map, t.name);
    for (int i = 0; i < t.framecount && i < kScriptMaxFrames; i++)
        t.frametextures[i] = GL_LoadImageTexture(t.framenames[i], 0, 1);
    t.maptexture = GL_LoadImageTexture(t.map, 0, 1);
    if (t.grassflag) {
        // Passing 0 makes a missing file return null instead of raising an error. The flag is then
        // cleared for good, so later set-ups do not ask for the file again. The stored pointer
        // stays valid because known models sit in a fixed table.
        t.grass = Mod_FindAndLoad(t.grassmodel, 0);
        if (!t.grass) t.grassflag = 0;
    }
    if (t.grass2flag) {
        t.grass2 = Mod_FindAndLoad(t.grass2model, 0);
        if (!t.grass2) t.grass2flag = 0;
    }
    if (t.detailflag) {
        t.detailtexture = GL_LoadImageTexture(t.detailimage, 0, 1);
        if (!t.detailtexture) t.detailflag = 0;
    }
}

// Advances the script's shared frame state and returns that frame's texture, or 0 when there are
// no frames. Users of the same script therefore see the same animation.
int RS_AnimFrame(int index) {
    if (!ValidIndex(index)) return 0;
    TextureScript& t = rs_scripts[index];
    if (t.framecount <= 0 || t.framecount > kScriptMaxFrames) return 0;
    const double now = host_play_seconds;
    // A clock behind the stored time has been restarted; without the reset the animation would
    // wait until the clock caught up again.
    if (now < t.frametime) t.frametime = 0;
    const double d = now - t.frametime;
    // A non-positive frame time would never advance sensibly: the frame then stays.
    if (t.animtime > 0 && t.animtime < d) {
        // With 4 frames of 0.5 s, frame 1 and 0.6 s elapsed, floor(1.2 + 1) gives frame 2. The
        // remainder is taken before the cast so that a large quotient cannot overflow the int.
        const double f = std::floor(d / t.animtime + t.frame);
        t.frame = static_cast<int>(std::fmod(f, static_cast<double>(t.framecount)));
        t.frametime += t.animtime;
    }
    if (t.frame < 0 || t.frame >= t.framecount) t.frame = 0;
    return t.frametextures[t.frame];
}

namespace {

// The turbulence works on the unscaled coordinate, then the scroll is added, then the sum is
// scaled. With no turbulence, a coordinate of 0.25, scroll 0.5, 4 s and texscale 2 give (0.25 + 2)
// * 2 = 4.5. An invalid index returns the coordinate unchanged.
float ScriptCoord(float c, int index, bool tcoord) {
    if (!ValidIndex(index)) return c;
    const TextureScript& t = rs_scripts[index];
    const double rt = host_wall_seconds;
    double offset = 0;
    if (t.scrollflag) offset = (tcoord ? t.scrollt : t.scrolls) * rt;
    double v = c;
    if (t.turbflag) v = v + std::sin((0.1 * v + rt) * 0.05 * t.turba) * std::sin(0.1 * v + rt) / t.turbb;
    return static_cast<float>((v + offset) * t.texscale);
}

}  // namespace

float RS_ScriptS(float s, int index) { return ScriptCoord(s, index, false); }

float RS_ScriptT(float t, int index) { return ScriptCoord(t, index, true); }

void RS_DrawScriptedQuad(int x, int y, const PicHeader* pic, int index) {
    if (!pic || !GL_Available() || !gl.TexEnvf || !gl.Begin || !gl.End || !gl.TexCoord2f || !gl.Vertex2f ||
        !gl.Color4f || !gl.BindTexture)
        return;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float w = static_cast<float>(pic->width), h = static_cast<float>(pic->height);
    // Modulate mode lets the vertex colour, and with it a stage's alpha, affect the texture;
    // replace mode would ignore the colour's alpha for textures that carry their own.
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // An invalid index still draws one plain pass with the picture's own texture and coordinates.
    int stage = ValidIndex(index) ? index : 0;
    // At most one pass per script: a chain never visits more stages than there are scripts.
    int passes = 0;
    do {
        const TextureScript* t = stage ? &rs_scripts[stage] : nullptr;
        // A nonzero blendfunc only decides here whether the alpha is sent; its value selects no GL
        // blend function in this routine.
        const bool blend = t && t->blendfunc;
        if (blend) gl.Color4f(1, 1, 1, t->alpha);
        int tex = pic->texnum;
        // Animation takes precedence over the map image, and the picture's own texture is the
        // fallback when the map image has handle 0.
        if (t && t->animflag)
            tex = RS_AnimFrame(stage);
        else if (t && t->maptexture)
            tex = t->maptexture;
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        gl.Begin(GL_QUADS);
        gl.TexCoord2f(RS_ScriptS(pic->sl, stage), RS_ScriptT(pic->tl, stage));
        gl.Vertex2f(fx, fy);
        gl.TexCoord2f(RS_ScriptS(pic->sh, stage), RS_ScriptT(pic->tl, stage));
        gl.Vertex2f(fx + w, fy);
        gl.TexCoord2f(RS_ScriptS(pic->sh, stage), RS_ScriptT(pic->th, stage));
        gl.Vertex2f(fx + w, fy + h);
        gl.TexCoord2f(RS_ScriptS(pic->sl, stage), RS_ScriptT(pic->th, stage));
        gl.Vertex2f(fx, fy + h);
        gl.End();
        // The current colour persists in GL, so it is put back to opaque white before the next
        // stage or later drawing inherits the alpha.
        if (blend) gl.Color4f(1, 1, 1, 1);
        // Later stages draw over the same rectangle, each with its own texture and coordinate
        // transform.
        stage = t ? t->nextstage : 0;
        if (!ValidIndex(stage)) stage = 0;
    } while (stage && ++passes < kMaxScripts);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

int MS_ApplyModelScript(const char* name, Model* model) {
    if (!name || !name[0]) return 0;
    for (int i = 1; i < kMaxScripts; i++) {
        if (!ms_scripts[i].name[0] || COM_StrCaseCmp(ms_scripts[i].name, name)) continue;
        Con_DevWrite("Finishing mscript for %s\n", ms_scripts[i].name);
        MS_SetupModelScript(i, model);
        // The default kind is filled in only when the model has none, so a kind chosen elsewhere
        // survives the script.
        if (model && model->effectkind == 0) model->effectkind = 29;
        return i;
    }
    return 0;
}

void MS_SetupModelScript(int index, Model* model) {
    if (!ValidIndex(index)) return;
    const ModelScript& s = ms_scripts[index];
    if (!s.name[0]) return;
    if (!model) {
        Con_Write("model not loaded while triing to setup!\n");
        return;
    }
    // The flag tells an explicit "corona 0", which is written, from a script without the keyword,
    // which leaves the model's value alone.
    if (s.coronaflag) model->effectvalue = s.corona;
    model->scriptuse[0] = model->scriptuse[1] = 0;
    // Switches the script does not use are written as 0, so a reapplied script replaces the old
    // switches instead of adding to them. Word 25 and the flags-or-effects word keep what the
    // model already had.
    for (int w = 2; w < kScriptUseWords; w++)
        if (w != 25 && w != kScriptUseFlagsOrEffects) model->scriptuse[w] = s.use[w];
    model->fullbright = s.fullbright;
    model->noshadow = s.noshadown;
    // A nonzero value replaces the model's flags outright, while zero leaves them as they were.
    if (s.flags) model->flags = s.flags;
    for (int k = 0; k < 3; k++)
        if (s.effects[k] != 0) model->scripteffects[k] = Trunc(s.effects[k]);
    // The untruncated values are tested, so an effect of 0.5 stores 0 above and still sets this
    // word. The word is only ever raised here.
    if (s.flags || s.effects[0] != 0 || s.effects[1] != 0 || s.effects[2] != 0)
        model->scriptuse[kScriptUseFlagsOrEffects] = 1;
}
