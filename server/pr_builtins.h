// The builtins: engine functions that game programs call by number. Arguments
// sit in the parameter slots of the current set's globals, results go into the
// return slot. This header lists the builtins the table holds and the routines
// they share with the level spawn, physics and monster movement.
// Needs: the interpreter (server/progs.h), the edicts.
#pragma once

#include "server/progs.h"

struct edict;

// Argument access.
inline float PF_Float(int n) { return G_FLOAT(PR_ParmWord(n)); }
inline float* PF_Vector(int n) { return G_VECTOR(PR_ParmWord(n)); }
inline int32_t PF_Int(int n) { return G_INT(PR_ParmWord(n)); }
const char* PF_String(int n);
edict* PF_Edict(int n);
inline void PF_ReturnFloat(float f) { G_FLOAT(PG_return) = f; }
void PF_ReturnVector(const float v[3]);
void PF_ReturnEdict(edict* e);
void PF_ReturnString(const char* engine_text);

// Shared string routines.
constexpr int PF_TEMP_STRINGS = 16;
constexpr int PF_TEMP_STRING_SIZE = 4096;
// The next of 16 rotating 4096-byte buffers.
char* PF_TempString();
// Arguments first .. count - 1 joined into a static 256-byte buffer (cut at 255 characters).
const char* PF_JoinArgs(int first);
// The same into the caller's buffer, stopping one byte before size.
void PF_JoinArgsBounded(int first, char* buffer, int size);
// A text that starts with a blank, a control character or the end is the error "Bad string".
void PF_RequireText(const char* text);

// The extension names and the prefix query over them.
extern const char* const pf_extension_names;
bool PF_FindExtension(const char* name);

// The level-change flag lives in svs.changelevel_issued.

// Routines shared with the level spawn, physics and the native objects.
void PF_ApplyBox(edict* e, const float mins[3], const float maxs[3]);
void PF_PlaceEdict(edict* e, const float org[3]);
float PF_YawOfVector(const float v[3]);
void Vec_ToAngles(const float v[3], float angles[3]);
int PF_PickCheckClient(int last);
// The flame-to-fire model swap of "gl_particle_fire" (returns the name to use).
const char* PF_FireModelName(const char* name);

// ---- engine services
void PF_unimplemented();
void PF_BreakStatement();       // 6
void PF_ServerError();          // 10
void PF_ObjectError();          // 11
void PF_precache_sound();       // 19, 76
void PF_precache_model();       // 20, 75
void PF_ClientCommand();        // 21
void PF_PrintAll();             // 23
void PF_PrintClient();          // 24
void PF_DevPrint();             // 25
void PF_DumpAllEdicts();        // 28
void PF_TraceOn();              // 29
void PF_TraceOff();             // 30
void PF_DumpEdict();            // 31
void PF_SetLightStyle();        // 35
void PF_VariableValue();        // 45
void PF_AddCommandText();       // 46
void PF_PutByte();              // 52
void PF_PutChar();              // 53
void PF_PutShort();             // 54
void PF_PutLong();              // 55
void PF_PutCoord();             // 56
void PF_PutAngle();             // 57
void PF_PutString();            // 58
void PF_PutEntity();            // 59
void PF_KeepFileName();         // 68, 77
void PF_FreezeStatic();         // 69
void PF_QueueLevelChange();     // 70
void PF_SetVariable();          // 72
void PF_CenterText();           // 73
void PF_StaticSoundAt();        // 74
void PF_LoadSpawnParms();       // 78
void PF_ObsoleteClientCall();   // 96
void PF_VariableText();         // 97
void PF_HasExtension();         // 99

// ---- edicts, world queries and vectors
void PF_AnglesToAxes();         // 1
void PF_SetPosition();          // 2
void PF_SetModelByName();       // 3
void PF_SetBox();               // 4
void PF_RandomFraction();       // 7
void PF_PlaySound();            // 8
void PF_UnitVector();           // 9
void PF_VectorLength();         // 12
void PF_VectorYaw();            // 13
void PF_NewEdict();             // 14
void PF_RemoveEdict();          // 15
void PF_TraceLine();            // 16
void PF_CheckVisibleClient();   // 17
void PF_Find();                 // 18
void PF_RadiusChain();          // 22
void PF_FloatText();            // 26
void PF_VectorText();           // 27
void PF_WalkStep();             // 32
void PF_DropToGround();         // 34
void PF_RoundNearest();         // 36
void PF_RoundDown();            // 37
void PF_RoundUp();              // 38
void PF_CheckFooting();         // 40
void PF_ContentsAt();           // 41
void PF_Absolute();             // 43
void PF_AimDirection();         // 44
void PF_NextEdict();            // 47
void PF_ParticleBurst();        // 48
void PF_TurnToYaw();            // 49
void PF_VectorAngles();         // 51
void PF_CanSeeFrom();           // 100
void PF_CanSee();               // 101
void PF_WrapAngle();            // 102
