// Screen pictures. Minimal version: no picture list yet, so an entity's picture shows nothing.
#include "client/hud.h"

void HUD_DrawEntityPic(ClientEntity*) {}
