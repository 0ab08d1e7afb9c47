// Screen update: the one function that composes and presents every frame (3D view, 2D
// overlays, console, menus, statistics), the view rectangle from "viewsize" and "fov", the
// console slide, the status icons, the frame-rate counter, the loading plaque, the screenshot
// commands; and the centre text, the yes/no prompt and the crosshair drawn on top.
// Needs the 2D drawing (render/draw.h), the video driver, the console, the client state and keys.
// Nothing is drawn before SCR_Startup or without a GL context.
#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/cvar.h"
#include "render/services.h"

// The field of view of the 3D view, set with the view rectangle.
struct RefDefView {
    ViewRect rect;
    float hfov, vfov;
};
extern RefDefView scr_refdef;


extern cvar scr_viewsize, scr_conspeed, scr_showram, scr_showturtle, scr_showpause,
    gl_triplebuffer, scr_brightness, scr_dbrightness, capture_dir;

// The screen's variables and commands alone (also registered on a dedicated server).
void SCR_RegisterNames();
void SCR_ComputeViewRect();
// True while the back buffer still holds the frame last presented (screenshots read it).
bool SCR_BackBufferShown();
// One frame's step of the console panel towards its height ("scr_conspeed" lines a frame).
void SCR_SlideConsole();
float SCR_ComputeFov(float fov, int width, int height);
void SCR_ClearBorders();
void SCR_ViewLarger_f();
void SCR_ViewSmaller_f();
void SCR_ScreenShot_f();
void SCR_JPGScreenShot_f();
void SCR_ScreenShotPNG_f();
void SCR_CubeScreenShot_f();
void SCR_Rotate90_f();
void SCR_RegisterShotCommands();

// Screenshot support: the first free "dravenho_NNN.<ext>" name in a directory, or false when
// all 1000 are taken.
bool SCR_FindShotName(const char* dir, const char* ext, char* name, int size);
// The TGA file of a frame: 18-byte header and bottom-up BGR rows from bottom-up RGB rows.
void SCR_BuildTGA(const uint8_t* rgb, int width, int height, uint8_t* out);

// ---------------------------------------------------------------- centre text, prompt, crosshair

struct CenterText {
    char text[1024];
    float start;  // client time
    int lines;
};
extern CenterText scr_center;

struct CrosshairEntry {
    float xsize, ysize, alpha, red, green, blue;
};
extern CrosshairEntry crosshair_entries[10];
extern int crosshair_textures[10];
extern int crosshair_script_loaded;

void SCR_DrawCenterTextIfDue();
void SCR_DrawCenterText();
int SCR_AskYesNo(const char* text);
void SCR_DrawDialogText();
void Draw_LoadCrosshairScript();
// Reads a crosshair script's text into the entries (file textures loaded by name).
void Draw_ParseCrosshairScript(const char* text);
// The next whitespace-separated token of a script (cut to size - 1 characters) and the text
// after it; null with an empty token at the end of the text.
const char* Draw_ScriptToken(const char* p, char* out, int size);
// Reads "scripts/<name>" from the "-game" folder (checked as `who`), else the shared one, into
// `text` (at most 64 KB); false when neither opens.
bool Draw_ReadScriptFile(const char* name, const char* who, std::string& text);
void Draw_CrosshairMark(int entry);
