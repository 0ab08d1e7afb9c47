// Calls into a chosen program set by function name. Whatever set was current
// before, "progs.dat" is current afterwards; a null result means nothing ran.
// Needs: the program sets and the interpreter.
#pragma once

#include "server/progs.h"

// PR_CallProgsFunction, PR_FindProgsFunction and PR_CallProgsFunctionParm are in
// server/services.h (included through server/progs.h).

// Runs the function of the current set when it has one; 1 when it ran.
int PR_CallNamedFunction(const char* name);
