// The builtin table: engine functions that programs call as function -n. One
// table serves every program set. It is constant-initialised, so it is
// complete before any start-up code runs; entries without a builtin raise
// "unimplemented builtin".
// Needs: the builtins (server/pr_builtins.h), the interpreter's run-time error.
#include "server/pr_builtins_table.h"

#include "server/pr_builtins.h"

// Dispatch from a program's builtin number to an engine routine is one array lookup here.
// PR_BuildTable is evaluated at compile time: it first points each entry at PF_unimplemented, then
// overwrites the numbers that have a routine, and pr_builtins starts out with the result. A
// program calling a number left at the default therefore gets a run-time error instead of a jump
// through a null pointer.
void PF_unimplemented() { PR_RuntimeError("unimplemented builtin"); }

static constexpr std::array<builtin_t, MAX_BUILTINS> PR_BuildTable() {
    std::array<builtin_t, MAX_BUILTINS> t{};
    // This fill must come before the assignments below, or it would wipe them. Numbers that are
    // skipped, such as 0, 5 and 33, keep the error routine.
    for (auto& b : t) b = PF_unimplemented;
    t[1] = PF_AnglesToAxes;
    t[2] = PF_SetPosition;
    t[3] = PF_SetModelByName;
    t[4] = PF_SetBox;
    t[6] = PF_BreakStatement;
    t[7] = PF_RandomFraction;
    t[8] = PF_PlaySound;
    t[9] = PF_UnitVector;
    t[10] = PF_ServerError;
    t[11] = PF_ObjectError;
    t[12] = PF_VectorLength;
    t[13] = PF_VectorYaw;
    t[14] = PF_NewEdict;
    t[15] = PF_RemoveEdict;
    t[16] = PF_TraceLine;
    t[17] = PF_CheckVisibleClient;
    t[18] = PF_Find;
    t[19] = PF_precache_sound;
    t[20] = PF_precache_model;
    t[21] = PF_ClientCommand;
    t[22] = PF_RadiusChain;
    t[23] = PF_PrintAll;
    t[24] = PF_PrintClient;
    t[25] = PF_DevPrint;
    t[26] = PF_FloatText;
    t[27] = PF_VectorText;
    t[28] = PF_DumpAllEdicts;
    t[29] = PF_TraceOn;
    t[30] = PF_TraceOff;
    t[31] = PF_DumpEdict;
    t[32] = PF_WalkStep;
    t[34] = PF_DropToGround;
    t[35] = PF_SetLightStyle;
    t[36] = PF_RoundNearest;
    t[37] = PF_RoundDown;
    t[38] = PF_RoundUp;
    t[40] = PF_CheckFooting;
    t[41] = PF_ContentsAt;
    t[43] = PF_Absolute;
    t[44] = PF_AimDirection;
    t[45] = PF_VariableValue;
    t[46] = PF_AddCommandText;
    t[47] = PF_NextEdict;
    t[48] = PF_ParticleBurst;
    t[49] = PF_TurnToYaw;
    t[51] = PF_VectorAngles;
    t[52] = PF_PutByte;
    t[53] = PF_PutChar;
    t[54] = PF_PutShort;
    t[55] = PF_PutLong;
    t[56] = PF_PutCoord;
    t[57] = PF_PutAngle;
    t[58] = PF_PutString;
    t[59] = PF_PutEntity;
    t[68] = PF_KeepFileName;
    t[69] = PF_FreezeStatic;
    t[70] = PF_QueueLevelChange;
    t[72] = PF_SetVariable;
    t[73] = PF_CenterText;
    t[74] = PF_StaticSoundAt;
    // One routine may serve two numbers: 75 repeats 20, 76 repeats 19 and 77 repeats 68.
    t[75] = PF_precache_model;
    t[76] = PF_precache_sound;
    t[77] = PF_KeepFileName;
    t[78] = PF_LoadSpawnParms;
    t[96] = PF_ObsoleteClientCall;
    t[97] = PF_VariableText;
    t[99] = PF_HasExtension;
    t[100] = PF_CanSeeFrom;
    t[101] = PF_CanSee;
    t[102] = PF_WrapAngle;
    return t;
}

// constinit demands compile-time initialisation but does not make the table const, so entries can
// still be assigned at run time.
constinit std::array<builtin_t, MAX_BUILTINS> pr_builtins = PR_BuildTable();
