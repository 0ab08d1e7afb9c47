// The builtin table. It starts with every entry raising "unimplemented builtin"
// (constant-initialised, so it is complete before any start-up code runs);
// builtin modules put their functions into their own entries.
#include "server/pr_builtins_table.h"

void PF_unimplemented() { PR_RuntimeError("unimplemented builtin"); }

static constexpr std::array<builtin_t, MAX_BUILTINS> PR_UnimplementedTable() {
    std::array<builtin_t, MAX_BUILTINS> t{};
    for (auto& b : t) b = PF_unimplemented;
    return t;
}

constinit std::array<builtin_t, MAX_BUILTINS> pr_builtins = PR_UnimplementedTable();
