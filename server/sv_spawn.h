// Map entity spawning: a map's entity text becomes edicts, dropped by skill and
// deathmatch flags, spawned by the game program's functions, or given native
// settings, static entities or static sounds by the engine's own classnames.
// Needs: the entity text reader, the interpreter and program sets, the
// precache builtins, the signon buffer.
#pragma once

struct edict;

// Skill of the level being spawned (0, 1, 2 or more); the level spawn sets it.
extern int sv_current_skill;

void ED_LoadFromFile(const char* data);

void ED_PrecacheModel(const char* name);
void ED_PrecacheSound(const char* name);
// A static sound into the signon buffer; a sound not precached prints and writes nothing.
void ED_StaticSound(const float org[3], const char* sample, float volume, float attenuation);
// Precaches the model and writes a static entity of the edict with it.
void ED_StaticModel(edict* ent, const char* model);
// The same with the alpha byte (opcode 45).
void ED_StaticModelAlpha(edict* ent, const char* model);
// Writes a static entity (opcode 20 or 45) of the edict with the model index;
// opcode 45 appends the alpha byte.
void ED_WriteStaticEntity(edict* ent, int opcode, int model_index);
