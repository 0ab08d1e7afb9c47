// Console drawing: the console panel with its edit line, and the recent lines with the chat prompt
// over the game view. The console's text ring and its layout are core's (core/console.h); the
// screen frame calls these.
#pragma once

// Height in pixel rows of the console panel drawn last; the edit line sits at its bottom.
extern int con_panel_height;

// The recent lines still within "con_notifytime", then the chat prompt while a chat line is open.
void Con_DrawRecentLines();
// The console text down to `height` rows, then the edit line when draw_input is set.
void Con_DrawPanel(int height, int draw_input);
// The edit line with its blinking cursor (character 11 overwriting, 141 inserting).
void Con_DrawEditLine();
