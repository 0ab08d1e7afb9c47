// Screen pictures: a table of 256 named pictures and short texts anchored to a corner, an
// edge centre or the centre of the screen. Servers fill it with their picture messages, the
// console with "loadhud", the game logic with its loadhud builtin; the engine adds one-shot
// pictures and texts (picture-model entities, the speed display) that live for one frame.
// Needs the message reader, the 2D picture cache (render/draw.h), the file system and the
// console. Every entry point is safe before video start-up and on a dedicated server.
#pragma once

struct ClientEntity;
struct PicHeader;

constexpr int HUD_MAX_PICS = 256;
constexpr int HUD_TAG_SIZE = 32;
constexpr int HUD_PATH_SIZE = 128;

// Draw modes of a slot.
enum : int {
    HUD_MODE_PLAIN = 0,
    HUD_MODE_TILED = 1,
    HUD_MODE_TEXT = 2,
    HUD_MODE_PERCENT = 3,
    HUD_MODE_ALPHA = 4,
};

struct ScreenPic {
    int active;
    int x, y;
    char tag[HUD_TAG_SIZE];
    char path[HUD_PATH_SIZE];  // the text itself in a text slot
    int mode;
    int count;  // tiled: copies; percent: alpha in percent
    int step_x, step_y;
    float alpha;
    int one_shot;
};
extern ScreenPic hud_pics[HUD_MAX_PICS];

// The last position written by HUD_AnchorPic.
extern int hud_anchor_x, hud_anchor_y;

// Server messages (the parser has read the opcode, and for 41 and 42 the anchor byte).
void CL_ParseShowPic(int anchor);    // 35 (anchor 0) and 41
void CL_ParseShowPicEx(int anchor);  // 42
void CL_ParseHidePic();              // 36
void CL_ParseMovePic();              // 43
void CL_ParseChangePic();            // 44
// Reads the HUD picture message `op` (the opcode byte already read); false when `op` is another.
bool CL_ParseHudMessage(int op);

// The server's placement of a raw position (centred coordinates arrive as 8000 + offset).
void HUD_ServerAnchor(int anchor, int* x, int* y);
// The HUD's placement: position is x, y and the anchor; the picture's own size moves it so
// that its edge or centre sits at the anchor (centred coordinates are 2000 + offset).
void HUD_AnchorPic(const float position[3], const PicHeader* pic);

void HUD_DrawPics();
void HUD_ClearPics();
void HUD_PrintAt(const float position[3], float alpha, const char* text);
void HUD_AddOneShotPic(const float position[3], float alpha, const char* path);
// A picture-model entity met by the renderer's entity pass: its picture is shown for a frame.
void HUD_DrawEntityPic(ClientEntity* ent);

// "loadhud", "unloadhud", "listhud"; registered by the quick-menu start-up.
void HUD_LoadHud_f();
void HUD_UnloadHud_f();
void HUD_ListHud_f();

// Game-logic builtin 183: picture name, tag, anchor, x, y.
void HUD_LoadHudBuiltin();
// Puts the builtin into the shared builtin table (client start-up).
void HUD_InstallBuiltin();
