// Calls into a chosen program set by function name. Whatever set was current
// before, "progs.dat" is current afterwards; a null result means nothing ran.
// Needs: the program sets and the interpreter.
#pragma once

#include "server/progs.h"

// Runs the named function of the set; returns its record, or null when the set
// or the function is missing.
const ProgsFunction* PR_CallProgsFunction(const char* name, Progset* set);
// Looks the function up with trace lines; on success the set stays current.
const ProgsFunction* PR_FindProgsFunction(const char* name, Progset* set);
// Runs a record found before with the value in parameter slot 0; 1 when it ran.
int PR_CallProgsFunctionParm(const ProgsFunction* func, Progset* set, float value);
// Runs the function of the current set when it has one; 1 when it ran.
int PR_CallNamedFunction(const char* name);
