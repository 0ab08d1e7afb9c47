// Menus. Minimal version: no menu opens; the slider is drawn as the console
// variable scripts expect.
#include "client/menu.h"

#include "render/draw.h"
#include "render/vid.h"

ExtraMapList M_ExtraMapList;
MenuConnectReturn m_connect_return;

int M_ColumnLeft() { return ((int)vid_screen_width - 320) / 2; }

void M_PicAt(int x, int y, const CachedPic* pic) {
    if (!pic) return;
    Draw_PicAt(M_ColumnLeft() + x, y, pic);
}

void M_InitMenus() {}
void M_QuickMain_f() {}
void M_QuitMenu_f() {}
void M_SaveQuickMenu_f() {}

void M_QuickItemCvars(int line, cvar** label, cvar** command) {
    (void)line;
    if (label) *label = nullptr;
    if (command) *command = nullptr;
}

const char* M_SliderString(float maximum, float value) {
    static char text[12];
    text[0] = (char)128;
    for (int i = 1; i < 10; i++) text[i] = (char)129;
    text[10] = (char)130;
    text[11] = 0;
    float step = maximum / 10.0f;
    int cell = 0;
    if (step != 0.0f) {
        float c = value / step;
        // Compare in float first so that huge or NaN values cannot overflow the cast.
        if (c >= 9.0f) cell = 9;
        else if (c > 0.0f) cell = (int)c;
    }
    text[cell] = (char)131;
    return text;
}
