// Menus: the quick menus and the classic menus as the host, console and server
// see them. Minimal version until the menus are built.
#pragma once

struct cvar;
struct CachedPic;

// The classic menus lay out in a 320-wide column centred on the screen; x and y below
// are column coordinates.
int M_ColumnLeft();
// A picture at column (x, y); nothing for a null picture.
void M_PicAt(int x, int y, const CachedPic* pic);

void M_InitMenus();
void M_QuickMain_f();
void M_QuitMenu_f();
void M_SaveQuickMenu_f();
// The variables "menu_%d" (label) and "xmenu_%d" (command) of a quick-menu line;
// both null when the line has none.
void M_QuickItemCvars(int line, cvar** label, cvar** command);
// An 11-character slider text (static buffer) with the knob at value / (maximum / 10).
const char* M_SliderString(float maximum, float value);

// Extra maps of the game-options menu.
constexpr int M_EXTRA_MAPS = 256;
struct ExtraMapList {
    int count;
    char names[M_EXTRA_MAPS][32];
};
extern ExtraMapList M_ExtraMapList;

// Where the menu goes back to when a network connect it started fails.
struct MenuConnectReturn {
    int return_on_error;
    int return_state;
    int state;
    char reason[32];
};
extern MenuConnectReturn m_connect_return;
