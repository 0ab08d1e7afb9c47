// The builtins: engine functions that game programs call by number. Arguments
// sit in the parameter slots of the current set's globals, results go into the
// return slot. This header lists the builtins the table holds and the routines
// they share with the level spawn, physics and monster movement.
// Needs: the interpreter (server/progs.h), the edicts.
#pragma once

#include "server/progs.h"

struct edict;

// Argument access.
inline float* PF_Vector(int n) { return G_VECTOR(PR_ParmWord(n)); }
inline int32_t PF_Int(int n) { return G_INT(PR_ParmWord(n)); }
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

// The prefix query over the extension names (pf_extension_names).
bool PF_FindExtension(const char* name);

// The level-change flag lives in svs.changelevel_issued.

// Routines shared with the level spawn, physics and the native objects.
void PF_ApplyBox(edict* e, const float mins[3], const float maxs[3]);
void PF_PlaceEdict(edict* e, const float org[3]);
float PF_YawOfVector(const float v[3]);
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

// ---- extensions: strings, files, text buffer, variables, edict utilities
void PF_zone_string();          // 79
void PF_free_zone_string();     // 80
void PF_string_length();        // 81
void PF_join_strings();         // 82
void PF_substring();            // 83
void PF_string_to_float();      // 84
void PF_string_to_vector();     // 85
void PF_file_open();            // 86
void PF_file_close();           // 87
void PF_file_read_line();       // 88
void PF_file_write();           // 89
void PF_random_vector();        // 90
void PF_edict_count();          // 91
void PF_starts_with();          // 92
void PF_register_variable();    // 93
void PF_vertical_text();        // 94
void PF_set_indexed_global();   // 95
void PF_radius_damage();        // 103
void PF_ini_value();            // 112
void PF_load_text();            // 114
void PF_find_text();            // 115
void PF_colour_line();          // 117
void PF_quick_menu_line();      // 118
void PF_set_variable();         // 174
void PF_local_command();        // 175
void PF_set_variable_number();  // 176
void PF_local_sound();          // 177
void PF_console_print();        // 178
void PF_angle_difference();     // 179
void PF_is_target();            // 180
void PF_precache_report();      // 181
void PF_get_stat();             // 182
void PF_copy_edict();           // 400
void PF_set_colour();           // 401
void PF_find_chain();           // 402
void PF_find_chain_float();     // 403
void PF_do_nothing();           // 405-417, 433
void PF_vector_axes();          // 432

// ---- HUD pictures, temporary entities, particle effects
// Anchors 4, 5, 6 centre x and 4, 7, 8 centre y: those coordinates are sent raised by 8000.
void PF_CentreAnchorOffset(float* x, float* y, int anchor);
void PF_showpic();              // 104
void PF_hidepic();              // 105
void PF_movepic();              // 106
void PF_changepic();            // 107
void PF_showpic_to();           // 108
void PF_hidepic_to();           // 109
void PF_movepic_to();           // 110
void PF_changepic_to();         // 111
void PF_static_effect();        // 113
void PF_temp_entity();          // 116
void PF_te_gunshot();           // 418
void PF_te_spike();             // 419
void PF_te_superspike();        // 420
void PF_te_explosion();         // 421
void PF_te_tarexplosion();      // 422
void PF_te_wizspike();          // 423
void PF_te_knightspike();       // 424
void PF_te_lavasplash();        // 425
void PF_te_teleport();          // 426
void PF_te_explosion2();        // 427
void PF_te_lightning1();        // 428
void PF_te_lightning2();        // 429
void PF_te_beam();              // 431
// #121-#172: one point effect of this process's particle systems each.
template <auto Effect>  // some effects return their record; the builtin ignores it
void PF_ParticleEffect() {
    Effect(PF_Vector(0));
}

// ---- monster movement, native objects
void PF_StepToGoal();           // 67
void PF_SelfCall();             // 120
