// Small helpers shared by the physics files (sv_phys.cpp, sv_phys_push.cpp):
// safe reads of the float fields that hold integers, flag bits and the frame time.
// Needs: the edicts and the host's frame time.
#pragma once

#include <cstring>

#include "core/host_state.h"
#include "server/edict.h"
#include "server/sv_phys.h"

namespace sv_phys {

// Game logic can store any float; a value no int can hold reads as a kind that no table knows.
inline int AsInt(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return -2147483647 - 1;
    return int(f);
}

inline int MoveKind(edict* e) { return AsInt(E_FLOAT(e, FLD_move_kind)); }
inline int SolidKind(edict* e) { return AsInt(E_FLOAT(e, FLD_solid_kind)); }
inline int Flags(edict* e) { return AsInt(E_FLOAT(e, FLD_edict_flags)); }
inline void SetFlag(edict* e, int bit) { E_FLOAT(e, FLD_edict_flags) = float(Flags(e) | bit); }
inline void ClearFlag(edict* e, int bit) {
    if (Flags(e) & bit) E_FLOAT(e, FLD_edict_flags) = float(Flags(e) & ~bit);
}

inline float FrameTime() { return float(host_tick_seconds); }

}  // namespace sv_phys
