// Texture and model scripts ("scripts/textures.txt", "scripts/models.txt"): named blocks of
// keywords that give a texture extra drawing stages (animation, scrolling, turbulence, detail,
// grass...) and give a model effect switches, a corona, flags and effect bits. Both files are
// read once by the 2D start-up; a dedicated server has no scripts and every lookup finds 0.
// Needs the file system, the texture manager and image loaders, the model cache (grass
// models), the host clocks and the GL table (scripted quads).
#pragma once

#include "models/services.h"

constexpr int kMaxScripts = 512;     // slot 0 stays empty: index 0 means "no script"


// Model-script switch words, as copied into Model::scriptuse.
constexpr int kScriptUseWords = 31;
constexpr int kScriptUseFlagsOrEffects = 28;

struct ModelScript {
    char name[kScriptNameSize];
    int coronaflag;
    int use[kScriptUseWords];  // switches by their scriptuse word (words 0, 1, 25, 28 unused)
    int footsound;             // "use_FOOTSOUND": parsed, never copied to the model
    int effectsflag;
    float effects[3];
    int flags;
    int fullbright;
    float glowcolor[3];
    int glowradius;
    int noshadown;
    int corona;
};

extern TextureScript rs_scripts[kMaxScripts];
extern ModelScript ms_scripts[kMaxScripts];

// Parsers over text already in memory (the loaders above and the fuzz target use them).
void RS_ParseTextureScripts(const char* text, int length);
void MS_ParseModelScripts(const char* text, int length);
// Empties both tables (unit tests).
void RS_ClearScripts();

void RS_SetupScript(int index);
float RS_ScriptS(float s, int index);
float RS_ScriptT(float t, int index);

void MS_SetupModelScript(int index, Model* model);
