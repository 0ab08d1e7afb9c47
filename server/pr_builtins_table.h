// The builtin table: engine functions that programs call as function -n.
// One table serves every program set. Entries not yet filled run
// PF_unimplemented. Needs: the interpreter's run-time error.
#pragma once

#include <array>

#include "server/progs.h"

using builtin_t = void (*)();

void PF_unimplemented();

extern std::array<builtin_t, MAX_BUILTINS> pr_builtins;
