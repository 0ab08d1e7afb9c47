// Screen frame: composes every frame in a fixed order (clear, one 3D view inside the view
// rectangle, the 2D layers over the whole window, statistics), then presents it; keeps the view
// rectangle, the console slide, the status icons, the frame-rate counter and the loading plaque.
// The 2D layers always cover the whole window and the 3D view is drawn once, so per-scene work
// runs once a frame and screenshots hold exactly what the window shows.
// Needs the 2D drawing, the video driver, the console, the client state, keys and the server.
#include "render/screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/hud.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/system.h"
#include "core/wad.h"
#include "host/services.h"
#include "platform/glfuncs.h"
#include "render/con_draw.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/vid.h"
#include "server/pr_call.h"
#include "server/server.h"
#include "sound/capture.h"
#include "sound/sound.h"

ScreenState scr;
RefDefView scr_refdef;
float scr_centertime_left;
int scr_skip_frame;
int scr_console_forced = 1;
int scr_copy_top;

cvar scr_fov = {"fov", "90"};
cvar scr_viewsize = {"viewsize", "100", 1};
cvar scr_conspeed = {"scr_conspeed", "900"};
cvar scr_showram = {"showram", "1"};
cvar scr_showturtle = {"showturtle", "0"};
cvar scr_showpause = {"showpause", "1"};
cvar gl_triplebuffer = {"gl_triplebuffer", "1", 1};
cvar scr_brightness = {"brightness", "1.0", 1};
cvar scr_dbrightness = {"dbrightness", "0"};
// Names where pictures are written: a remote server may not set it.
cvar capture_dir = {.name = "capture_dir", .string = "/shots", .archive = 1, .local_only = 1};

namespace {

// Set only while the loading plaque holds the screen, so that only its hold times out.
int scr_plaque_hold;


void DrawConsoleLayer() {
    if (scr.console_height != 0) {
        Con_DrawPanel(TruncToInt(scr.console_height), 1);
    } else if (key_dest == key_game || key_dest == key_message || key_dest == key_chatconsole) {
        Con_DrawRecentLines();
    }
}

// Shown while the server has been silent for 0.3 s of real time; a demo has no server to wait for.
void DrawNetIcon() {
    if (client_static.playing_demo) return;
    if (host_wall_seconds - client_state.last_message_realtime < 0.3) return;
    Draw_PicAt(scr.view_rect.x + 64, scr.view_rect.y, scr.net_pic);
}

void DrawSlowFrameIcon() {
    if (scr_showturtle.value == 0) return;
    if (host_tick_seconds < 0.1) {
        scr.slow_frames = 0;
        return;
    }
    if (++scr.slow_frames < 3) return;
    Draw_PicAt(scr.view_rect.x, scr.view_rect.y, scr.turtle_pic);
}

void DrawPauseIcon() {
    if (scr_showpause.value == 0 || !client_state.paused) return;
    CachedPic* pic = Draw_CachePic("gfx/pause.lmp");
    if (!pic) return;
    Draw_PicAt((static_cast<int>(vid_screen_width) - pic->pic.width) / 2,
               (static_cast<int>(vid_screen_height) - 48 - pic->pic.height) / 2, pic);
}

bool WadHasLump(const char* name) {
    char folded[16];
    W_FoldLumpName(name, folded);
    for (int i = 0; i < wad_numlumps; i++)
        if (!std::memcmp(folded, wad_lumps[i].name, 16)) return true;
    return false;
}

// A game other clients can join, or a remote server's.
bool NetworkGame() { return svs.maxclients > 1 || (client_static.state == ca_connected && !sv.active); }

void DrawFps() {
    float ctime = static_cast<float>(client_state.time);
    if (scr.fps_next_update - ctime > 1) scr.fps_next_update = ctime + 0.1f;
    double now = Sys_Time();
    double dt = now - scr.fps_last_time;
    int fps = dt > 0 ? static_cast<int>(1 / dt + 0.5) : 0;
    scr.fps_last_time = now;
    if (scr.fps_next_update < ctime) {
        std::snprintf(scr.fps_text, sizeof scr.fps_text, "%3i FPS", fps);
        scr.fps_next_update = ctime + 0.1f;
        if (fps < fpscroak.value) Con_Write(" %d FPS, %.0f Croak\n", fps, fpscroak.value);
    }
    scr.fps_frames += 1;
    if (scr.fps_average == 0) scr.fps_average = static_cast<float>(fps);
    scr.fps_average = (scr.fps_average * scr.fps_frames + fps) / (scr.fps_frames + 1);
    if (scr.fps_frames < 200) {
        scr.fps_high = 0;
        scr.fps_low = 1000;
    } else {
        if (fps > scr.fps_high) scr.fps_high = static_cast<float>(fps);
        if (fps != 0 && fps < scr.fps_low) scr.fps_low = static_cast<float>(fps);
    }
    if (show_fps.value == 0) return;
    int w = static_cast<int>(vid_screen_width);
    char text[64];
    Draw_ColorText(w - 88, 0, scr.fps_text, 0);
    std::snprintf(text, sizeof text, "%d MFPS", static_cast<int>(scr.fps_average));
    Draw_ColorText(w - 80, 8, text, 0);
    if (scr.fps_low == 1000) return;
    std::snprintf(text, sizeof text, "%d LFPS", static_cast<int>(scr.fps_low));
    Draw_ColorText(w - 80, 16, text, 0);
    std::snprintf(text, sizeof text, "%d HFPS", static_cast<int>(scr.fps_high));
    Draw_ColorText(w - 80, 24, text, 0);
    if (show_fps.value > 1) Draw_ColorText(w - 80, 32, NetworkGame() ? "Net:Remote" : "Net:Local", 0);
}

// The 2D layers by the first state that holds; false when the frame must end without presenting.
bool DrawOverlays() {
    if (scr_console_forced && sv.active) {
        Draw_MapShotScreen();
    } else if (scr.dialog_frame) {
        StatusBar_Draw();
        Draw_DimScreen();
        SCR_DrawDialogText();
    } else if (scr.plaque_frame) {
        Draw_MapShotScreen();
    } else if (client_state.intermission == 1 && key_dest == key_game) {
        StatusBar_DrawIntermission();
    } else if (client_state.intermission == 2 && key_dest == key_game) {
        StatusBar_DrawFinale();
        SCR_DrawCenterTextIfDue();
    } else {
        StatusBar_Draw();
        HUD_DrawPics();
        float crosshair = Cvar_ValueOf("crosshair");
        if (crosshair != 0) {
            int c = static_cast<int>(crosshair);
            if (c > 10) {
                Cvar_SetNumber("crosshair", 0);
                return false;
            }
            if (c >= 1) Draw_CrosshairMark(c - 1);
        }
        DrawNetIcon();
        DrawSlowFrameIcon();
        DrawPauseIcon();
        SCR_DrawCenterTextIfDue();
        DrawConsoleLayer();
        M_DrawMenus();
    }
    // The quick menu is drawn over everything, whatever holds the keys.
    if (Cvar_ValueOf("menu_mode") != 0) M_QuickDraw();
    return true;
}

// Everything up to the presentation; false when nothing (or only part) was drawn.
// True while the back buffer holds the frame last presented: from a swap to the next drawing.
bool back_buffer_shown;

bool ComposeFrame() {
    if (!scr.ready || !con.initialized || !vid_gl_ready) return false;
    back_buffer_shown = false;
    if (scr_fov.value != scr.fov_seen) {
        scr.fov_seen = scr_fov.value;
        scr.rect_dirty = 1;
    }
    if (scr_viewsize.value != scr.viewsize_seen) {
        scr.viewsize_seen = scr_viewsize.value;
        scr.rect_dirty = 1;
    }
    if (vid_geometry.recalc) scr.rect_dirty = 1;
    if (scr.rect_dirty) SCR_ComputeViewRect();
    SCR_SlideConsole();
    R_ClearFrame();
    if (!scr_console_forced && client_state.world_model) {
        r_refdef.x = scr_refdef.rect.x;
        r_refdef.y = scr_refdef.rect.y;
        r_refdef.width = scr_refdef.rect.width;
        r_refdef.height = scr_refdef.rect.height;
        r_refdef.hFov = scr_refdef.hfov;
        r_refdef.vFov = scr_refdef.vfov;
        if (client_state.intermission)
            View_IntermissionView();
        else if (!client_state.paused)
            View_SetupRefDef();
        View_RenderFrame();
    }
    GL_Setup2D();
    SCR_ClearBorders();
    if (!DrawOverlays()) return false;
    if (show_fps.value != 0 || fpscroak.value != 0) DrawFps();
    // The client program's per-frame sounds ("conproc.dat"); it is loaded only while cl_fxprog is on.
    if (cl_fxprog.value != 0) PR_CallProgsFunction("FrameSounds", &cl_conproc_progs);
    View_UpdateScreenTint();
    return true;
}

}  // namespace

void SCR_SlideConsole() {
    Con_AdaptWidth();
    if (scr.plaque_frame) return;
    bool world = client_state.model_precache[1] != nullptr && client_static.signon == 4;
    scr_console_forced = world ? 0 : 1;
    float h = static_cast<float>(vid_screen_height);
    if (scr_console_forced) {
        scr.console_goal = h;
        scr.console_height = h;
    } else {
        scr.console_goal = key_dest == key_console ? h / 2 : 0;
    }
    if (scr.console_height == scr.console_goal) {
        con.notify_height = 0;
        return;
    }
    float step = scr_conspeed.value;
    if (scr.console_goal < scr.console_height) {
        scr.console_height -= step;
        if (scr.console_height < scr.console_goal) scr.console_height = scr.console_goal;
    } else {
        scr.console_height += step;
        if (scr.console_height > scr.console_goal) scr.console_height = scr.console_goal;
    }
    // A step that is no number or points away from the goal must not carry the panel off the
    // screen: its height is drawn as a row count.
    if (!(scr.console_height >= 0)) scr.console_height = 0;
    if (scr.console_height > h) scr.console_height = h;
}

bool SCR_PlaqueUp() { return scr_plaque_hold != 0; }

bool SCR_BackBufferShown() { return back_buffer_shown; }

void SCR_DrawFrame() {
    if (scr_hold_updates) {
        if (!scr_plaque_hold || Sys_Time() - scr.updates_off_since <= 60) return;
        scr_hold_updates = 0;
        scr_plaque_hold = 0;
        Con_Write("load failed.\n");
    }
    VID_CheckModeRequest();
    if (!ComposeFrame()) return;
    Capture_VideoFrame();
    GL_SwapFrame();
    back_buffer_shown = true;
}

// Brings a variable into its range. The value can stray while the text does not (a server's
// field-of-view message sets the value alone), so the value is set as well: Cvar_Set leaves a
// variable whose text already reads the bound untouched.
static void ClampVariable(cvar& var, float low, const char* low_text, float high, const char* high_text) {
    if (var.value >= low && var.value <= high) return;
    const bool below = !(var.value >= low);
    Cvar_Set(var.name, below ? low_text : high_text);
    var.value = below ? low : high;
}

void SCR_ComputeViewRect() {
    scr.rect_dirty = 0;
    vid_geometry.recalc = 0;
    ClampVariable(scr_viewsize, 30, "30", 120, "120");
    ClampVariable(scr_fov, 10, "10", 170, "170");
    scr.viewsize_seen = scr_viewsize.value;
    scr.fov_seen = scr_fov.value;
    float size = client_state.intermission ? 120 : scr_viewsize.value;
    scr.status_lines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
    bool full = false;
    if (scr_viewsize.value >= 100) {
        full = true;
        size = 100;
    } else {
        size = scr_viewsize.value;
    }
    if (client_state.intermission) {
        full = true;
        size = 100;
        scr.status_lines = 0;
    }
    size /= 100;
    int sw = static_cast<int>(vid_screen_width), sh = static_cast<int>(vid_screen_height);
    int w = static_cast<int>(sw * size);
    if (w < 96) {
        size = w > 0 ? 96.0f / w : 1.0f;
        w = 96;
    }
    int h = static_cast<int>(sh * size);
    if (h > sh) h = sh;
    ViewRect r;
    r.width = w;
    r.height = h;
    r.x = (sw - w) / 2;
    r.y = full ? 0 : (sh - h) / 2;
    scr_refdef.rect = r;
    scr_refdef.hfov = scr_fov.value;
    scr_refdef.vfov = SCR_ComputeFov(scr_fov.value, w, h);
    scr.view_rect = r;
}

float SCR_ComputeFov(float fov, int width, int height) {
    if (fov < 1 || fov > 179) Sys_Fatal("Bad fov: %f", fov);
    float a = static_cast<float>(width / std::tan(fov / 360 * M_PI));
    return static_cast<float>(std::atan(height / a) * 360 / M_PI);
}

void SCR_ClearBorders() {
    const ViewRect& v = scr.view_rect;
    int W = static_cast<int>(vid_screen_width), H = static_cast<int>(vid_screen_height);
    if (v.x > 0) {
        Draw_TileBackground(0, 0, v.x, H);
        Draw_TileBackground(v.x + v.width, 0, W - v.x - v.width, H);
    }
    if (v.y > 0) {
        Draw_TileBackground(v.x, 0, v.width, v.y);
        Draw_TileBackground(v.x, v.y + v.height, v.width, H - v.y - v.height);
    }
}

void SCR_ShowLoadingPlaque() {
    S_HaltAll(1);
    if (client_static.state != ca_connected || client_static.signon != 4) return;
    Con_ClearRecentLines();
    scr_centertime_left = 0;
    scr.console_height = 0;
    scr.plaque_frame = 1;
    SCR_DrawFrame();
    scr.plaque_frame = 0;
    scr_hold_updates = 1;
    scr_plaque_hold = 1;
    scr.updates_off_since = Sys_Time();
}

void SCR_HideLoadingPlaque() {
    if (scr_plaque_hold) scr_hold_updates = 0;
    scr_plaque_hold = 0;
    Con_ClearRecentLines();
}

void SCR_ViewLarger_f() {
    Cvar_SetNumber("viewsize", scr_viewsize.value + 10);
    scr.rect_dirty = 1;
}

void SCR_ViewSmaller_f() {
    Cvar_SetNumber("viewsize", scr_viewsize.value - 10);
    scr.rect_dirty = 1;
}

void SCR_RegisterNames() {
    cvar* vars[] = {&scr_fov,         &scr_viewsize,   &scr_conspeed,    &scr_showram, &scr_showturtle,
                    &scr_showpause,   &gl_triplebuffer, &scr_brightness, &scr_dbrightness, &capture_dir};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
    SCR_RegisterShotCommands();
    Cmd_AddCommand("sizeup", SCR_ViewLarger_f);
    Cmd_AddCommand("sizedown", SCR_ViewSmaller_f);
    // Here rather than in SCR_Startup alone, so that a dedicated server knows them too.
    Capture_Init();
}

void SCR_Startup() {
    SCR_RegisterNames();
    // These two may be missing from a wad; the icons then draw nothing.
    scr.net_pic = WadHasLump("net") ? Draw_WadPic("net") : nullptr;
    scr.turtle_pic = WadHasLump("turtle") ? Draw_WadPic("turtle") : nullptr;
    scr.fps_frames = 1;
    scr.fps_low = 1000;
    scr.rect_dirty = 1;
    scr.ready = 1;
}
