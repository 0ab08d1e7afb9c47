// Texture and model scripts ("scripts/textures.txt", "scripts/models.txt"): named blocks of
// keywords that give a texture extra drawing stages (animation, scrolling, turbulence, detail,
// grass...) and give a model effect switches, a corona, flags and effect bits. Both files are
// read once by the 2D start-up; a dedicated server has no scripts and every lookup finds 0.
// Needs the file system, the texture manager and image loaders, the model cache (grass
// models), the host clocks and the GL table (scripted quads).
#pragma once

struct Model;
struct PicHeader;

constexpr int kMaxScripts = 512;     // slot 0 stays empty: index 0 means "no script"
constexpr int kScriptNameSize = 56;
constexpr int kScriptMaxFrames = 20;

struct TextureScript {
    char name[kScriptNameSize];
    char map[kScriptNameSize];
    int maptexture;
    float texscale;
    int mapflag;
    int turbflag;
    int scrollflag;
    int turbvertflag;
    int animflag;
    int grassflag;
    int grass2flag;
    char grassmodel[255];
    char grass2model[257];
    float grassvalue;
    float grass2value;
    Model* grass;
    Model* grass2;
    int detailflag;
    char detailimage[256];
    int detailtexture;
    float detailscale;
    int smokefire;
    int smokefirecount;
    float smokefirevalue;
    int water;
    int flight, frain, fsnow, ftele, fullbrights, liquid, issky, istele, nodraw;
    float turba, turbb;
    float turbvert;
    float scrolls, scrollt;
    float alpha;
    int blendfunc;
    int envmap;
    float animtime;
    int framecount;  // 0..20
    char framenames[kScriptMaxFrames][kScriptNameSize];
    int frametextures[kScriptMaxFrames];
    int frame;
    double frametime;
    int nextstage;
    char stage[60];
};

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

void RS_LoadTextureScripts();
void MS_LoadModelScripts();
// Parsers over text already in memory (the loaders above and the fuzz target use them).
void RS_ParseTextureScripts(const char* text, int length);
void MS_ParseModelScripts(const char* text, int length);
// Empties both tables (unit tests).
void RS_ClearScripts();

// Index of the texture script of that name (case-insensitive), set up; 0 when none.
int RS_FindScript(const char* name);
void RS_SetupScript(int index);
int RS_AnimFrame(int index);
float RS_ScriptS(float s, int index);
float RS_ScriptT(float t, int index);
// Draws the picture's quad once per stage of the script chain (once, plain, for index 0).
void RS_DrawScriptedQuad(int x, int y, const PicHeader* pic, int index);

// Index of the model script applied to the model, 0 when none.
int MS_ApplyModelScript(const char* name, Model* model);
void MS_SetupModelScript(int index, Model* model);
