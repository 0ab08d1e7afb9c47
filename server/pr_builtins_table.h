// The builtin table: engine functions that programs call as function -n.
// One table serves every program set. Entries not yet filled run
// PF_unimplemented. Needs: the interpreter's run-time error.
#pragma once

#include <array>

#include "server/progs.h"

void PF_unimplemented();
// builtin_t and the table pr_builtins are in server/services.h.
