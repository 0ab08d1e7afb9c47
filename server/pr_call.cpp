// Cross-set calls: run a function of a chosen program set by name, with a
// one-entry name cache per set, and always leave "progs.dat" current. The
// console program runs on the client's clock.
// Needs: the program sets, the function lookup, the interpreter, the console.
#include "server/pr_call.h"

#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "server/edict.h"

namespace {

// The cached record when the name matches, else a lookup that fills the cache on success.
const ProgsFunction* Lookup(const char* name, Progset* set) {
    if (set->cached_function > 0 && set->cached_function < set->header.numfunctions &&
        !strcmp(set->cached_name, name))
        return &set->functions[set->cached_function];
    const ProgsFunction* f = ED_FunctionByName(name);
    if (f && strlen(name) < sizeof set->cached_name) {
        strcpy(set->cached_name, name);
        set->cached_function = int(f - set->functions);
    }
    return f;
}

void BackToGame() { PR_SwitchProgset(&pr_game_set); }

// The console program runs on the client's clock.
void SetClockFor(Progset* set) {
    if (set == &cl_conproc_progs) G_FLOAT(PG_level_time) = float(client_state.time);
}

// "progs.dat" is current again also when the called function ends in an error.
struct GameSetGuard {
    ~GameSetGuard() { BackToGame(); }
};

}  // namespace

const ProgsFunction* PR_CallProgsFunction(const char* name, Progset* set) {
    if (!set || !set->loaded) return nullptr;
    GameSetGuard back;
    PR_SwitchProgset(set);
    const ProgsFunction* f = Lookup(name, set);
    if (f) {
        SetClockFor(set);
        PR_ExecuteProgram(int(f - set->functions));
    }
    return f;
}

const ProgsFunction* PR_FindProgsFunction(const char* name, Progset* set) {
    if (!set || !set->loaded) {
        Con_Write("No game!\n");
        return nullptr;
    }
    PR_SwitchProgset(set);
    Con_Write("Search for %s function, cache is %s.\n", name, set->cached_name);
    const ProgsFunction* f;
    if (set->cached_function > 0 && !strcmp(set->cached_name, name)) {
        f = &set->functions[set->cached_function];
        Con_Write("%s already know %d!\n", name, set->cached_function);
    } else {
        f = Lookup(name, set);
    }
    if (f) {
        Con_Write("Search %s-%d Sucesfull.\n", name, int(f - set->functions));
        return f;
    }
    Con_Write("Search %s failed.\n", name);
    BackToGame();
    return nullptr;
}

int PR_CallProgsFunctionParm(const ProgsFunction* func, Progset* set, float value) {
    if (!set || !set->loaded) return 0;
    GameSetGuard back;
    PR_SwitchProgset(set);
    // A record is only run in the set it belongs to.
    if (!func || func < set->functions || func >= set->functions + set->header.numfunctions) return 0;
    SetClockFor(set);
    G_FLOAT(PR_ParmWord(0)) = value;
    PR_ExecuteProgram(int(func - set->functions));
    return 1;
}

int PR_CallNamedFunction(const char* name) {
    const ProgsFunction* f = ED_FunctionByName(name);
    if (!f) return 0;
    PR_ExecuteProgram(int(f - pr_functions));
    return 1;
}
