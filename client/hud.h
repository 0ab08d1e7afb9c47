// Screen pictures: pictures the game logic and picture-model entities place on the screen.
// Minimal version until the screen pictures are built.
#pragma once

struct ClientEntity;

// A picture-model entity met by the renderer's entity pass: its picture is shown for a frame.
void HUD_DrawEntityPic(ClientEntity* ent);
