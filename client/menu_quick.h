// Quick menus: a menu whose whole content lives in console variables (a title in "menu_0", up
// to 49 labels "menu_N" with their command lines "xmenu_N"), drawn as a column of coloured text
// while "menu_mode" is set and given the keys while the key destination is the quick menu. The
// built-in menus ("ymenu", "ymenumode"), the graphics presets, and the quick-menu editor with
// the script that "savemenucfg" writes.
// Needs the console variables and command buffer, the key module, 2D text drawing and the
// classic menus (save slots, level table, the editor's drawing helpers).
#pragma once

#include <cstdio>

struct cvar;

// Lines 0 (the title) to 49 have item variables.
constexpr int M_QUICK_LINES = 50;

// Creates the item variables, registers the control variables and the commands.
void M_QuickInit();
// Draws the quick menu; the screen frame calls it while "menu_mode" is non-zero.
void M_QuickDraw();
// A key press while the quick menu holds the keys and is shown.
void M_QuickKey(int key);
// Hands the keys between the game and the quick menu.
void M_QuickModal_f();
// Opens the built-in main menu with the keys ("toggleconsole" without a connection).
void M_QuickMain_f();
// The variables of line 0-49; both null for any other line or a missing variable.
void M_QuickItemCvars(int line, cvar** label, cvar** command);

void M_QuickUp_f();
void M_QuickDown_f();
void M_QuickBigger_f();
void M_QuickSmaller_f();
void M_QuickExec_f();
void M_QuickClear_f();
void M_QuickAddItem_f();
void M_QuickMenuMode_f();
void M_QuickClose_f();
void M_QuickMenu_f();

// ---------------------------------------------------------------- editor and script

// "savemenucfg": writes "<game dir>/new.menu.txt", which the "menu new" command runs back.
void M_SaveQuickMenu_f();
// Writes the script that rebuilds the quick menu; returns how many variables were left out
// because their value cannot be quoted safely.
int M_WriteQuickMenuScript(FILE* f);

// The editor's classic-menu state: opener ("emenus"), draw and keys.
void M_EditorMenu_f();
void M_DrawEditor();
void M_KeyEditor(int key);
