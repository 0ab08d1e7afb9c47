// View: turns the client state into the eye that the renderer draws (bob, roll, pitch centring,
// damage kick, idle sway, eye offsets, stair smoothing), places the weapon model, and mixes the
// four colour shifts into the full-screen view blend. Also the roll angle the server applies to
// players. Needs the client state, the renderer's view definition, variables and commands.
#pragma once

#include "client/services.h"

struct ColorShift;

float View_BobOffset();
void View_SetupRefDef();
void View_IntermissionView();
void View_RenderFrame();
void View_UpdateScreenTint();
void View_ContentsTint(int contents);
void View_BlendShifts();
void View_DamageKick();
void View_HoldPitch();
void View_CenterView_f();

// The full-screen blend: red, green, blue, alpha, each 0..1.
extern float v_blend[4];
