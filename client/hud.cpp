// Screen pictures: the 256-slot table, the server's picture messages, the anchors, the
// one-shot pictures and texts, the HUD commands and the loadhud builtin, and the per-frame draw.
// Needs the message reader, the picture cache and 2D drawing, the file system, the console and
// the builtin table. Everything from a server, a program or the console is cut to its field.
#include "client/hud.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/sizebuf.h"
#include "models/model.h"
#include "render/services.h"
#include "server/services.h"

// Keeps a fixed table of on-screen pictures and texts that HUD_DrawPics walks in slot order.
// Server messages, the console command, the builtin and the one-shot calls fill a slot with a
// position already turned into screen pixels, so a later change of screen size does not move it.
// Tagged slots stay until they are hidden, unloaded or cleared, while one-shot slots are freed by
// the draw that shows them. A slot holds a path rather than a picture pointer, and drawing looks
// the path up again through SlotPicture, which also limits how many names the table adds to the
// picture cache.
ScreenPic hud_pics[HUD_MAX_PICS];
// Results of the last HUD_AnchorPic call. The next call overwrites them, so callers copy them into
// their slot straight away.
int hud_anchor_x, hud_anchor_y;

namespace {

// Positions are kept far inside the int range so that offsets and copy steps cannot overflow.
constexpr int kMaxCoord = 1000000;
// Tiled slots draw at most this many copies.
constexpr int kMaxCopies = 64;
// Picture names the table may add to the permanent picture cache; the rest of the cache stays
// for the menus and the screen.
constexpr int kMaxCachedNames = 128;

// The first hud_cached_count entries are the distinct names already counted against the limit.
// HUD_ClearPics leaves them in place, because the cached pictures outlive the slots.
char hud_cached_names[kMaxCachedNames][HUD_PATH_SIZE];
int hud_cached_count;

// Not-a-number becomes 0 and everything else is held to the limit before the cast, since
// converting an out-of-range double to int is undefined.
int ClampCoord(double v) {
    if (!(v == v)) return 0;
    if (v > kMaxCoord) return kMaxCoord;
    if (v < -kMaxCoord) return -kMaxCoord;
    return static_cast<int>(v);
}

// Cuts to size - 1 characters and terminates; null text gives an empty string. The text goes in as
// an argument, so a percent sign in it is not read as a format.
void CopyCut(char* out, int size, const char* text) { std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : ""); }

int ScreenW() { return static_cast<int>(vid_screen_width); }
int ScreenH() { return static_cast<int>(vid_screen_height); }

// First active slot with this tag in table order, or null. "loadhud" can give several slots the
// same tag, and then only the first is found here.
ScreenPic* FindTag(const char* tag) {
    for (ScreenPic& p : hud_pics)
        if (p.active && !std::strcmp(p.tag, tag)) return &p;
    return nullptr;
}

ScreenPic* FirstFree() {
    for (ScreenPic& p : hud_pics)
        if (!p.active) return &p;
    return nullptr;
}

// A picture path from outside stays inside the game directory; checked silently because the
// table is drawn every frame.
bool PathIsSafe(const char* path) { return !std::strchr(path, ':') && COM_IsRelativeName(path); }

// The cached picture of a slot, or null: unsafe names and names past the table's share of the
// cache are not loaded.
const PicHeader* SlotPicture(const char* path) {
    // Both checks come before the cache call, so a rejected path never takes a place in the
    // permanent cache.
    if (!PathIsSafe(path)) return nullptr;
    bool known = false;
    for (int i = 0; i < hud_cached_count && !known; i++) known = !std::strcmp(hud_cached_names[i], path);
    if (!known) {
        // Only new names are refused at the limit; names counted earlier still draw.
        if (hud_cached_count == kMaxCachedNames) return nullptr;
        // The name is counted before the load is tried, so a picture that fails to load also uses
        // up one of the places.
        CopyCut(hud_cached_names[hud_cached_count++], HUD_PATH_SIZE, path);
    }
    CachedPic* pic = Draw_CachePic(path);
    return pic && pic->pic.texnum ? &pic->pic : nullptr;
}

// A cache entry without a texture failed to load: it has no size.
void PicSize(const PicHeader* pic, int* w, int* h) {
    *w = pic && pic->texnum ? pic->width : 0;
    *h = pic && pic->texnum ? pic->height : 0;
}

// Reads a string field and cuts it to its slot field.
void ReadString(char* out, int size) { CopyCut(out, size, MSG_GetString()); }

void StoreShow(int anchor, const char* tag, const char* path, int x, int y, int mode, int count, int step_x,
               int step_y) {
    // Works on this function's own copies of x and y, so callers must pass the raw message values;
    // an already anchored position would be anchored twice.
    HUD_ServerAnchor(anchor, &x, &y);
    // A known tag is redefined in its old slot, which keeps its place in the drawing order. With a
    // new tag and a full table the request is dropped.
    ScreenPic* slot = FindTag(tag);
    if (!slot) slot = FirstFree();
    if (!slot) return;
    *slot = ScreenPic{};
    slot->active = 1;
    CopyCut(slot->tag, HUD_TAG_SIZE, tag);
    CopyCut(slot->path, HUD_PATH_SIZE, path);
    slot->x = x;
    slot->y = y;
    slot->mode = mode;
    slot->count = count;
    slot->step_x = step_x;
    slot->step_y = step_y;
    slot->alpha = 1;
}

// A word that does not start with a number gives 0, and text after the digits is ignored: "12abc"
// gives 12. strtol saturates on overflow and ClampCoord then cuts the result to the coordinate
// limit.
int WordNumber(const char* word) {
    char* end = nullptr;
    long v = std::strtol(word, &end, 10);
    if (end == word) return 0;
    return ClampCoord(static_cast<double>(v));
}

// Step 5 of "loadhud" and the builtin: the anchored slot of a loaded picture.
void FillLoadedSlot(ScreenPic* slot, const char* path, const char* tag, int anchor, int x, int y,
                    const PicHeader* pic) {
    // WordNumber and the builtin keep these values within a million, which a float holds exactly,
    // so the detour through float loses nothing.
    float position[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(anchor)};
    HUD_AnchorPic(position, pic);
    Con_Write("pic %s, hudx %d, hudy %d\n", path, hud_anchor_x, hud_anchor_y);
    *slot = ScreenPic{};
    slot->active = 1;
    slot->x = hud_anchor_x;
    slot->y = hud_anchor_y;
    CopyCut(slot->path, HUD_PATH_SIZE, path);
    CopyCut(slot->tag, HUD_TAG_SIZE, tag);
    slot->mode = HUD_MODE_PLAIN;
    slot->alpha = 255;
    // The picture is already cached; count it towards the table's share if there is room.
    SlotPicture(slot->path);
}

// Holds a program's float to -limit..limit, with 0 for not-a-number, so that the builtin's later
// casts to int are defined.
float SaturatingFloat(float f, float limit) {
    if (!(f == f)) return 0;
    if (f > limit) return limit;
    if (f < -limit) return -limit;
    return f;
}

}  // namespace

// ---------------------------------------------------------------- anchors

void HUD_ServerAnchor(int anchor, int* x, int* y) {
    // Anchors for server messages, which ignore the picture's size. Centred axes carry a bias of
    // 8000: on a 640 wide screen, anchor 5 with x 8010 gives 320 + 10 = 330. Right and bottom
    // anchors measure inward from the edge, so x 10 gives 630. Other anchor values leave the
    // position as it is.
    const int W = ScreenW(), H = ScreenH(), w = W / 2, h = H / 2;
    switch (anchor) {
    case 1: *x = W - *x; break;
    case 2: *y = H - *y; break;
    case 3: *x = W - *x; *y = H - *y; break;
    case 4: *x = w + (*x - 8000); *y = h + (*y - 8000); break;
    case 5: *x = w + (*x - 8000); break;
    case 6: *x = w + (*x - 8000); *y = H - *y; break;
    case 7: *y = h + (*y - 8000); break;
    case 8: *x = W - *x; *y = h + (*y - 8000); break;
    default: break;
    }
}

// The anchors of commands, programs and one-shots: unlike HUD_ServerAnchor they count the
// picture's size and use a centre bias of 2000. On a 640 wide screen with a 64 wide picture,
// anchor 5 with x 2000 gives 320 + (2000 - 32 - 2000) = 288, which centres it; anchor 1 with x 10
// gives 640 - 74 = 566, a gap of 10 at the right edge. A null picture counts as size 0.
void HUD_AnchorPic(const float position[3], const PicHeader* pic) {
    int pw = 0, ph = 0;
    PicSize(pic, &pw, &ph);
    const double W = ScreenW(), H = ScreenH(), w = ScreenW() / 2, h = ScreenH() / 2;
    double x = ClampCoord(position[0]), y = ClampCoord(position[1]);
    const float a = position[2];
    // The range is tested on the float before the cast; not-a-number and values outside 0..8 fall
    // back to 0, a plain top-left position.
    const int anchor = a == a && a >= 0 && a <= 8 ? static_cast<int>(a) : 0;
    const double cx = w + (x - pw / 2 - 2000), cy = h + (y - ph / 2 - 2000);
    switch (anchor) {
    case 1: x = W - (x + pw); break;
    case 2: y = H - (y + ph); break;
    case 3: x = W - (x + pw); y = H - (y + ph); break;
    case 4: x = cx; y = cy; break;
    case 5: x = cx; break;
    case 6: x = cx; y = H - (y + ph); break;
    case 7: y = cy; break;
    case 8: x = W - (x + pw); y = cy; break;
    default: break;
    }
    hud_anchor_x = ClampCoord(x);
    hud_anchor_y = ClampCoord(y);
}

// ---------------------------------------------------------------- server messages

void CL_ParseShowPic(int anchor) {
    char tag[HUD_TAG_SIZE], path[HUD_PATH_SIZE];
    ReadString(tag, sizeof tag);
    ReadString(path, sizeof path);
    int x = MSG_GetShort();
    int y = MSG_GetShort();
    // Checked once after the last field: a message that ends early changes no slot.
    if (MSG_BadRead) return;
    StoreShow(anchor, tag, path, x, y, HUD_MODE_PLAIN, 0, 0, 0);
}

void CL_ParseShowPicEx(int anchor) {
    char tag[HUD_TAG_SIZE], path[HUD_PATH_SIZE];
    ReadString(tag, sizeof tag);
    ReadString(path, sizeof path);
    int x = MSG_GetShort();
    int y = MSG_GetShort();
    int mode = MSG_GetByte();
    int count = MSG_GetShort();
    int step_x = MSG_GetShort();
    int step_y = MSG_GetShort();
    if (MSG_BadRead) return;
    // Anchored copies for the printed line only; StoreShow gets the raw x and y and anchors them
    // itself.
    int ax = x, ay = y;
    HUD_ServerAnchor(anchor, &ax, &ay);
    Con_Write(" x: %d, y: %d \n", ax, ay);
    StoreShow(anchor, tag, path, x, y, mode, count, step_x, step_y);
}

// Returns false without reading anything when the opcode is not a picture message, so the caller
// can still handle it. For svc_updatelmp and svc_showlmpex the anchor byte comes before the tag
// and is read here; a move message carries it after the tag.
bool CL_ParseHudMessage(int op) {
    switch (op) {
    case svc_showlmp: CL_ParseShowPic(0); return true;
    case svc_hidelmp: CL_ParseHidePic(); return true;
    case svc_updatelmp: CL_ParseShowPic(MSG_GetByte()); return true;
    case svc_showlmpex: CL_ParseShowPicEx(MSG_GetByte()); return true;
    case svc_movelmp: CL_ParseMovePic(); return true;
    case svc_changelmp: CL_ParseChangePic(); return true;
    default: return false;
    }
}

void CL_ParseHidePic() {
    char tag[HUD_TAG_SIZE];
    ReadString(tag, sizeof tag);
    if (MSG_BadRead) return;
    if (ScreenPic* slot = FindTag(tag)) *slot = ScreenPic{};
}

void CL_ParseMovePic() {
    char tag[HUD_TAG_SIZE];
    ReadString(tag, sizeof tag);
    int anchor = MSG_GetByte();
    int x = MSG_GetShort();
    int y = MSG_GetShort();
    if (MSG_BadRead) return;
    ScreenPic* slot = FindTag(tag);
    if (!slot) return;
    // The new position replaces the old one and is anchored afresh; path, mode and the other
    // fields stay.
    HUD_ServerAnchor(anchor, &x, &y);
    slot->x = x;
    slot->y = y;
}

void CL_ParseChangePic() {
    char tag[HUD_TAG_SIZE], path[HUD_PATH_SIZE];
    ReadString(tag, sizeof tag);
    ReadString(path, sizeof path);
    if (MSG_BadRead) return;
    // Only the path changes. In a text slot this field holds the text itself.
    if (ScreenPic* slot = FindTag(tag)) CopyCut(slot->path, HUD_PATH_SIZE, path);
}

// ---------------------------------------------------------------- drawing and one-shots

void HUD_DrawPics() {
    for (ScreenPic& p : hud_pics) {
        if (!p.active) continue;
        switch (p.mode) {
        case HUD_MODE_TILED: {
            const PicHeader* pic = SlotPicture(p.path);
            // The count comes straight from a message, so it is held to 0..64. With x 10, step 16
            // and count 3 the copies land at 10, 26 and 42.
            int copies = p.count < 0 ? 0 : p.count > kMaxCopies ? kMaxCopies : p.count;
            for (int j = 0; j < copies && pic; j++) StatusBar_Ops().pic(p.x + j * p.step_x, p.y + j * p.step_y, pic);
            break;
        }
        case HUD_MODE_TEXT: StatusBar_Ops().text(p.x, p.y, p.path, 0); break;
        case HUD_MODE_PERCENT:
            // In this mode count is the opacity in hundredths: 50 draws at 0.5.
            if (const PicHeader* pic = SlotPicture(p.path)) StatusBar_Ops().pic_alpha(p.x, p.y, pic, p.count * 0.01f);
            break;
        case HUD_MODE_ALPHA:
            if (const PicHeader* pic = SlotPicture(p.path)) StatusBar_Ops().pic_alpha(p.x, p.y, pic, p.alpha);
            break;
        default:
            if (const PicHeader* pic = SlotPicture(p.path)) StatusBar_Ops().pic(p.x, p.y, pic);
            break;
        }
        // Freed even when its picture could not be drawn, so a bad path does not hold a slot.
        if (p.one_shot) p = ScreenPic{};
    }
}

void HUD_ClearPics() {
    for (ScreenPic& p : hud_pics) p = ScreenPic{};
}

// Shows text for one draw, so a lasting text has to be queued again each frame. The small dot
// picture stands in for the text's size when anchoring, and the text is cut to the path field that
// stores it.
void HUD_PrintAt(const float position[3], float alpha, const char* text) {
    ScreenPic* slot = FirstFree();
    if (!slot) return;
    CachedPic* dot = Draw_CachePic("gfx/menudot1.lmp");
    HUD_AnchorPic(position, dot ? &dot->pic : nullptr);
    *slot = ScreenPic{};
    slot->active = 1;
    slot->x = hud_anchor_x;
    slot->y = hud_anchor_y;
    slot->mode = HUD_MODE_TEXT;
    slot->alpha = SaturatingFloat(alpha, 1);
    slot->one_shot = 1;
    CopyCut(slot->path, HUD_PATH_SIZE, text);
}

void HUD_AddOneShotPic(const float position[3], float alpha, const char* path) {
    ScreenPic* slot = FirstFree();
    if (!slot || !path) return;
    char cut[HUD_PATH_SIZE];
    // Cut before the lookup, so the picture measured for anchoring is the one drawn later under
    // the stored path.
    CopyCut(cut, sizeof cut, path);
    HUD_AnchorPic(position, SlotPicture(cut));
    *slot = ScreenPic{};
    slot->active = 1;
    slot->x = hud_anchor_x;
    slot->y = hud_anchor_y;
    slot->mode = HUD_MODE_ALPHA;
    slot->alpha = SaturatingFloat(alpha, 1);
    slot->one_shot = 1;
    std::memcpy(slot->path, cut, sizeof cut);
}

void HUD_DrawEntityPic(ClientEntity* ent) {
    if (!ent || !ent->model) return;
    // The origin is read as a screen position, x, y and anchor number, and the model's name as the
    // picture path.
    HUD_AddOneShotPic(ent->origin, ent->alpha, ent->model->name);
}

// ---------------------------------------------------------------- commands and the builtin

void HUD_LoadHud_f() {
    int words = Cmd_ArgCount();
    if (words != 5 && words != 6) {
        Con_Write("usage: loadhud <hudfile> <org> <px> <py> <tag>\n");
        Con_Write("       loadhud <hudfile> <org> <px> <py>\n");
        Con_Write(" Default tag is 'hud'\n");
        return;
    }
    // The slot is only claimed in FillLoadedSlot, so each failure below leaves the table
    // unchanged. An existing tag is not looked up: loading it again adds another slot.
    ScreenPic* slot = FirstFree();
    if (!slot) return;
    char path[HUD_PATH_SIZE];
    CopyCut(path, sizeof path, Cmd_Arg(1));
    const char* tag = words == 6 ? Cmd_Arg(5) : "hud";
    int anchor = WordNumber(Cmd_Arg(2)), x = WordNumber(Cmd_Arg(3)), y = WordNumber(Cmd_Arg(4));
    if (!COM_CheckRelativeName(path, "loadhud")) return;
    FILE* f = nullptr;
    // Tests that the file exists before the cache is asked, because the cache would keep the name
    // of a missing picture.
    COM_OpenStream(path, &f);
    if (!f) {
        Con_Write("Pic not found\n");
        return;
    }
    std::fclose(f);
    CachedPic* pic = Draw_CachePic(path);
    if (!pic || !pic->pic.texnum) {
        Con_Write("Pic not load\n");
        return;
    }
    FillLoadedSlot(slot, path, tag, anchor, x, y, &pic->pic);
}

void HUD_UnloadHud_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: unloadhud <tag>\n");
        return;
    }
    // Clears every slot with the tag, not just the first. Stored tags are cut to HUD_TAG_SIZE - 1
    // characters, so comparing that many lets an overlong argument still match.
    for (ScreenPic& p : hud_pics)
        if (p.active && !std::strncmp(p.tag, Cmd_Arg(1), HUD_TAG_SIZE - 1)) p = ScreenPic{};
}

void HUD_ListHud_f() {
    for (const ScreenPic& p : hud_pics)
        if (p.active) Con_Write("hudfile:'%s', x:'%d' y:'%d'\n", p.tag, p.x, p.y);
}

void HUD_LoadHudBuiltin() {
    Con_Write("hello from loadhud\n");
    ScreenPic* slot = FirstFree();
    if (!slot) return;
    char path[HUD_PATH_SIZE], tag[HUD_TAG_SIZE];
    // Program pictures are looked up under "pics/"; the path check below runs on the joined name.
    std::snprintf(path, sizeof path, "pics/%s", PF_String(0));
    CopyCut(tag, sizeof tag, PF_String(1));
    float anchor = SaturatingFloat(PF_Float(2), 1e6f), x = SaturatingFloat(PF_Float(3), 1e6f),
          y = SaturatingFloat(PF_Float(4), 1e6f);
    if (!COM_CheckRelativeName(path, "loadhud")) return;
    CachedPic* pic = Draw_CachePic(path);
    if (!pic || !pic->pic.texnum) {
        // The cache keeps the failed name, so the second try sees the same empty entry.
        pic = Draw_CachePic(path);
        if (!pic || !pic->pic.texnum) {
            Con_Write("Pic not load\n");
            return;
        }
        Con_Write("Retry loading sucesfull..\n");
    }
    FillLoadedSlot(slot, path, tag, static_cast<int>(anchor), static_cast<int>(x), static_cast<int>(y), &pic->pic);
}

// Programs call builtins by number, so this index has to agree with the one they declare.
void HUD_InstallBuiltin() { pr_builtins[183] = HUD_LoadHudBuiltin; }
