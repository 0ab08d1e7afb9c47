// The bytecode interpreter: the statement loop, function entry and exit with the
// call and local stacks, builtin dispatch, the runaway guard, run-time errors
// with their call-stack print, the statement dump and "profile".
// Operand indexes, branch targets and function ranges were checked when the set
// was loaded, so the loop trusts them; what a program can change while it runs
// (entity values, field offsets, pointers, call targets, strings) is checked here.
// Needs: the current program set, the edicts, the builtin table, console
// variables, the console and Host_Error.
#if defined(__GNUC__) && !defined(__clang__)
// Keeps every opcode's own dispatch: without this GCC merges the identical tails back into
// the one shared jump the dispatch table is there to avoid.
#pragma GCC optimize("no-crossjumping", "no-gcse")
#endif
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/zone.h"
#include "host/services.h"
#include "server/edict.h"
#include "server/pr_builtins_table.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

constexpr int kMaxStackDepth = 32;
constexpr int kLocalStackSize = 2048;
constexpr int kRunawayLimit = 10000000;
constexpr uint16_t kSentinelOp = 0xFFFF;
// A file opcode that would read as a pair below is renumbered to this at load; the file's
// number is kept in the set's bad_ops for the error that running it raises.
constexpr uint16_t kBadAlias = 0xFFFE;

// Chained statement pairs run as one: the first's result is one of the second's operands,
// so it stays in a register (and is still stored, so nothing reads differently). Each pair
// counts as its two statements for the runaway guard and the profile; tracing and a guard
// that falls between the two run the first on its own. A jump into the second statement
// finds it unchanged. Arithmetic, then arithmetic or a comparison (_A: the first's result
// is the second's first operand, _B its second):
#define FUSE_PAIRS(P) FUSE_WITH(P, MUL_F, *) FUSE_WITH(P, ADD_F, +) FUSE_WITH(P, SUB_F, -) FUSE_WITH(P, DIV, /)
#define FUSE_WITH(P, F, fop)                                                                   \
    P(F, fop, MUL_F, *) P(F, fop, ADD_F, +) P(F, fop, SUB_F, -) P(F, fop, DIV, /) P(F, fop, LT, <) \
    P(F, fop, LE, <=) P(F, fop, GT, >) P(F, fop, GE, >=) P(F, fop, EQ_F, ==) P(F, fop, NE_F, !=)
// A test, then the branch on its result.
#define FUSE_TESTS(P)                                                                          \
    P(LT, OPA->f < OPB->f) P(LE, OPA->f <= OPB->f) P(GT, OPA->f > OPB->f) P(GE, OPA->f >= OPB->f) \
    P(EQ_F, OPA->f == OPB->f) P(NE_F, OPA->f != OPB->f) P(EQ_E, OPA->i == OPB->i)               \
    P(NE_E, OPA->i != OPB->i) P(NOT_F, OPA->f == 0) P(NOT_ENT, OPA->i == 0) P(NOT_FNC, OPA->i == 0) \
    P(AND, OPA->f != 0 && OPB->f != 0) P(OR, OPA->f != 0 || OPB->f != 0)

// Arithmetic, a comparison of its result, and the branch on that: the step and test that
// close most loops (`i = i + 1` then `while (i < n)`).
#define FUSE_TRIPLES(P) FUSE_TRIPLE_WITH(P, MUL_F, *) FUSE_TRIPLE_WITH(P, ADD_F, +) \
    FUSE_TRIPLE_WITH(P, SUB_F, -) FUSE_TRIPLE_WITH(P, DIV, /)
#define FUSE_TRIPLE_WITH(P, F, fop) \
    P(F, fop, LT, <) P(F, fop, LE, <=) P(F, fop, GT, >) P(F, fop, GE, >=) P(F, fop, EQ_F, ==) P(F, fop, NE_F, !=)

enum FusedOp : uint16_t {
    FO_BEFORE = OP_COUNT - 1,
#define FO_PAIR(F, fop, S, sop) FO_##F##_##S##_A, FO_##F##_##S##_B,
#define FO_TEST(F, expr) FO_##F##_IF, FO_##F##_IFNOT,
#define FO_TRIPLE(F, fop, C, cop) FO_##F##_##C##_A_IF, FO_##F##_##C##_A_IFNOT, FO_##F##_##C##_B_IF, FO_##F##_##C##_B_IFNOT,
    FUSE_PAIRS(FO_PAIR) FUSE_TESTS(FO_TEST) FUSE_TRIPLES(FO_TRIPLE)
#undef FO_PAIR
#undef FO_TEST
#undef FO_TRIPLE
    FO_END
};
static_assert(FO_END < kBadAlias, "fused opcodes collide with the reserved ones");

// The first statement's own opcode of each pair (for the trace, the dump and the slow path).
const uint16_t fused_first[int(FO_END) - int(OP_COUNT)] = {
#define FF_PAIR(F, fop, S, sop) OP_##F, OP_##F,
#define FF_TEST(F, expr) OP_##F, OP_##F,
#define FF_TRIPLE(F, fop, C, cop) OP_##F, OP_##F, OP_##F, OP_##F,
    FUSE_PAIRS(FF_PAIR) FUSE_TESTS(FF_TEST) FUSE_TRIPLES(FF_TRIPLE)
#undef FF_PAIR
#undef FF_TEST
#undef FF_TRIPLE
};

// The opcode a statement runs as when taken one at a time.
inline unsigned PlainOp(unsigned op) { return op >= unsigned(OP_COUNT) && op < unsigned(FO_END) ? fused_first[op - unsigned(OP_COUNT)] : op; }

struct CallFrame {
    int s;   // statement to resume after
    int f;   // function to resume (0: the engine)
};

// One slot more than the deepest frame, so the trace can put the current function on top.
CallFrame pr_stack[kMaxStackDepth + 1];
int pr_depth;
ProgsWord localstack[kLocalStackSize];
int localstack_used;
int pr_xstatement;
int pr_exec_nesting;  // PR_ExecuteProgram calls in progress
int pr_runaway;       // statements left to the outermost engine call, nested runs included

const char* const pr_opnames[OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV", "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC", "NE_F", "NE_V", "NE_S", "NE_E", "NE_FNC",
    "LE", "GE", "LT", "GT",
    "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN", "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC", "IF", "IFNOT",
    "CALL0", "CALL1", "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8",
    "STATE", "GOTO", "AND", "OR", "BITAND", "BITOR",
};

// Truncation toward zero that never overflows (out-of-range and NaN values saturate or give 0).
inline int32_t TruncInt(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

// Unwinding out of the outermost run (a run-time error or a builtin's Host_Error)
// leaves no frames behind for the next run.
struct ExecGuard {
    ExecGuard() { pr_exec_nesting++; }
    ~ExecGuard() {
        if (--pr_exec_nesting == 0 && pr_depth != 0) PR_ResetStacks();
    }
};


}  // namespace

int pr_argc;
int pr_trace;
int pr_xfunction;

void PR_ResetStacks() {
    pr_depth = 0;
    localstack_used = 0;
    pr_xfunction = 0;
}

int PR_CallDepth() { return pr_depth; }

void PR_PrintCallStack() {
    if (pr_depth == 0) {
        Con_Write("<NO STACK>\n");
        return;
    }
    pr_stack[pr_depth].f = pr_xfunction;
    for (int i = pr_depth; i >= 0; i--) {
        int f = pr_stack[i].f;
        if (f <= 0 || f >= pr_numfunctions) {
            Con_Write("<NULL FUNCTION>\n");
        } else {
            const ProgsFunction& fn = pr_functions[f];
            Con_Write("%12s : %s\n", pr_strings + fn.s_file, pr_strings + fn.s_name);
        }
    }
}

void PR_DumpStatement(const ProgsStatement* s) {
    const unsigned op = PlainOp(s->op);
    char line[256];
    int n = 0;
    auto put = [&](const char* text) {
        int len = snprintf(line + n, sizeof line - size_t(n), "%s", text);
        n += len;
        if (n > int(sizeof line) - 1) n = int(sizeof line) - 1;
    };
    if (op < OP_COUNT) {
        put(pr_opnames[op]);
        put(" ");
        for (int i = int(strlen(pr_opnames[op])) + 1; i < 10; i++) put(" ");
    }
    uint16_t a = uint16_t(s->a), b = uint16_t(s->b), c = uint16_t(s->c);
    if (op == OP_IF || op == OP_IFNOT) {
        put(PR_GlobalDescription(a));
        char t[32];
        snprintf(t, sizeof t, "branch %i", s->b);
        put(t);
    } else if (op == OP_GOTO) {
        char t[32];
        snprintf(t, sizeof t, "branch %i", s->a);
        put(t);
    } else if (op >= OP_STORE_F && op <= OP_STORE_FNC) {
        put(PR_GlobalDescription(a));
        put(PR_GlobalName(b));
    } else {
        if (a) put(PR_GlobalDescription(a));
        if (b) put(PR_GlobalDescription(b));
        if (c) put(PR_GlobalName(c));
    }
    Con_Write("%s\n", line);
}

void PR_RuntimeError(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (pr_depth > 0 && pr_statements && pr_xstatement >= 0 && pr_xstatement < pr_numstatements)
        PR_DumpStatement(&pr_statements[pr_xstatement]);
    PR_PrintCallStack();
    Con_Write("%s\n", text);
    PR_ResetStacks();
    Host_Error("Program error");
}

// Pushes a frame, saves the callee's locals and copies its arguments; returns its first statement.
static int PR_EnterFunction(int fnum, int from_statement) {
    ProgsFunction* f = &pr_functions[fnum];
    pr_stack[pr_depth].s = from_statement;
    pr_stack[pr_depth].f = pr_xfunction;
    pr_depth++;
    if (pr_depth >= kMaxStackDepth) PR_RuntimeError("stack overflow");

    int c = f->locals;
    if (localstack_used + c > kLocalStackSize) PR_RuntimeError("PR_ExecuteProgram: locals stack overflow\n");
    memcpy(&localstack[localstack_used], &pr_globals[f->parm_start], sizeof(ProgsWord) * size_t(c));
    localstack_used += c;

    int o = f->parm_start;
    for (int i = 0; i < f->numparms; i++) {
        for (int j = 0; j < f->parm_size[i]; j++) pr_globals[o++] = pr_globals[PG_parm0 + 3 * i + j];
    }
    pr_xfunction = fnum;
    return f->first_statement;
}

// Restores the current function's locals and pops its frame; returns the statement to resume after.
static int PR_ExitFunction() {
    if (pr_depth <= 0) Host_Error("prog stack underflow");
    const ProgsFunction* f = &pr_functions[pr_xfunction];
    int c = f->locals;
    localstack_used -= c;
    if (localstack_used < 0) PR_RuntimeError("PR_ExecuteProgram: locals stack underflow\n");
    memcpy(&pr_globals[f->parm_start], &localstack[localstack_used], sizeof(ProgsWord) * size_t(c));
    pr_depth--;
    pr_xfunction = pr_stack[pr_depth].f;
    return pr_stack[pr_depth].s;
}

static void PR_CallBuiltin(int64_t n, bool at_entry) {
    if (n >= MAX_BUILTINS) {
        if (at_entry) PR_RuntimeError("Bad builtin call number '%d'", int(n > INT32_MAX ? INT32_MAX : n));
        PR_RuntimeError("Bad builtin call number as '%d'", int(n > INT32_MAX ? INT32_MAX : n));
    }
    pr_builtins[size_t(n)]();
}

// Entity value -> its edict, or a run-time error.
static inline edict* PR_EdictFromValue(int32_t v, const ProgsStatement* st) {
    uint32_t u = uint32_t(v);
    if (u >= uint32_t(sv.num_edicts) * uint32_t(pr_edict_size) || u % uint32_t(pr_edict_size) != 0) {
        pr_xstatement = int(st - pr_statements);
        PR_RuntimeError("bad entity value %d", v);
    }
    return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(sv.edicts) + u);
}

// Pointer value -> the field words it names (n of them), or a run-time error.
static inline ProgsWord* PR_PointerTarget(int32_t v, int n, const ProgsStatement* st) {
    uint32_t u = uint32_t(v);
    uint32_t size = uint32_t(pr_edict_size);
    uint32_t within = size ? u % size : 0;
    if (u >= uint32_t(sv.num_edicts) * size || (within & 3) || within < sizeof(edict) ||
        within + 4u * uint32_t(n) > size) {
        pr_xstatement = int(st - pr_statements);
        PR_RuntimeError("bad pointer %d", v);
    }
    return reinterpret_cast<ProgsWord*>(reinterpret_cast<uint8_t*>(sv.edicts) + u);
}

void PR_ExecuteProgram(int fnum) {
    if (fnum < 0) {
        PR_CallBuiltin(-int64_t(fnum), true);
        return;
    }
    if (fnum == 0 || fnum >= pr_numfunctions) {
        int32_t self = pr_globals ? G_INT(PG_acting_edict) : 0;
        if (self != 0 && pr_edict_size > 0 && uint32_t(self) < uint32_t(sv.num_edicts) * uint32_t(pr_edict_size) &&
            uint32_t(self) % uint32_t(pr_edict_size) == 0)
            ED_Dump(reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(sv.edicts) + self));
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    // A function record may itself name a builtin (map and save text, entry globals and
    // "qcexec" reach such records by number): it runs as the builtin, never as code.
    if (pr_functions[fnum].first_statement < 0) {
        PR_CallBuiltin(-int64_t(pr_functions[fnum].first_statement), true);
        return;
    }

    // Programs that builtins run from inside a run share the outermost run's budget,
    // so nesting cannot stretch the guard.
    if (pr_exec_nesting == 0) pr_runaway = kRunawayLimit;
    ExecGuard guard;
    Progset* const set = pr_current;
    const int saved_xstatement = pr_xstatement;
    pr_trace = 0;
    bool tracing = false;
    const int exitdepth = pr_depth;

    ProgsWord* g = pr_globals;
    ProgsStatement* const statements = pr_statements;
    ProgsStatement* st = statements + PR_EnterFunction(fnum, -1);
    ProgsFunction* func = &pr_functions[fnum];

// Global operands of the current statement.
#define OPA (g + uint16_t(st->a))
#define OPB (g + uint16_t(st->b))
#define OPC (g + uint16_t(st->c))
#define RT_ERROR(...) do { pr_xstatement = int(st - statements); PR_RuntimeError(__VA_ARGS__); } while (0)

    // The guard counts in a local; the shared count is brought up to date around everything
    // that can run other programs and when this run ends. The current function's profile
    // count is the guard's descent since `mark`, added whenever the function changes, so the
    // loop carries no count through memory.
    int runaway = pr_runaway;
    int mark = runaway;
#define FLUSH_PROFILE() (func->profile += mark - runaway, mark = runaway)
    ProgsWord* a;
    ProgsWord* b;
    ProgsWord* c;

#if defined(__GNUC__)
    // Each opcode ends in a dispatch of its own (one indirect jump per opcode predicts far
    // better than one shared jump). The guard and the trace flag are checked there too; the rare
    // cases (guard reached, tracing) go round through `next`, which handles them in one place.
    // Opcodes past the table land on the bad-opcode error.
    static const void* const dispatch[FO_END + 1] = {
        &&L_DONE, &&L_MUL_F, &&L_MUL_V, &&L_MUL_FV, &&L_MUL_VF, &&L_DIV, &&L_ADD_F, &&L_ADD_V, &&L_SUB_F,
        &&L_SUB_V, &&L_EQ_F, &&L_EQ_V, &&L_EQ_S, &&L_EQ_E, &&L_EQ_FNC, &&L_NE_F, &&L_NE_V, &&L_NE_S,
        &&L_NE_E, &&L_NE_FNC, &&L_LE, &&L_GE, &&L_LT, &&L_GT, &&L_INDIRECT_F, &&L_INDIRECT_V, &&L_INDIRECT_S,
        &&L_INDIRECT_ENT, &&L_INDIRECT_FLD, &&L_INDIRECT_FNC, &&L_ADDRESS, &&L_STORE_F, &&L_STORE_V,
        &&L_STORE_S, &&L_STORE_ENT, &&L_STORE_FLD, &&L_STORE_FNC, &&L_STOREP_F, &&L_STOREP_V, &&L_STOREP_S,
        &&L_STOREP_ENT, &&L_STOREP_FLD, &&L_STOREP_FNC, &&L_RETURN, &&L_NOT_F, &&L_NOT_V, &&L_NOT_S,
        &&L_NOT_ENT, &&L_NOT_FNC, &&L_IF, &&L_IFNOT, &&L_CALL0, &&L_CALL1, &&L_CALL2, &&L_CALL3, &&L_CALL4,
        &&L_CALL5, &&L_CALL6, &&L_CALL7, &&L_CALL8, &&L_STATE, &&L_GOTO, &&L_AND, &&L_OR, &&L_BITAND,
        &&L_BITOR,
#define FD_PAIR(F, fop, S, sop) &&L_FO_##F##_##S##_A, &&L_FO_##F##_##S##_B,
#define FD_TEST(F, expr) &&L_FO_##F##_IF, &&L_FO_##F##_IFNOT,
#define FD_TRIPLE(F, fop, C, cop) &&L_FO_##F##_##C##_A_IF, &&L_FO_##F##_##C##_A_IFNOT, \
    &&L_FO_##F##_##C##_B_IF, &&L_FO_##F##_##C##_B_IFNOT,
        FUSE_PAIRS(FD_PAIR) FUSE_TESTS(FD_TEST) FUSE_TRIPLES(FD_TRIPLE)
#undef FD_PAIR
#undef FD_TEST
#undef FD_TRIPLE
        &&L_bad};
    static_assert(OP_BITOR == 65 && OP_COUNT == 66, "dispatch table out of step with the opcodes");
#define OPCASE(name) case OP_##name: L_##name:
#define OPBAD default: L_bad:
#define NEXT_OP()                                                   \
    {                                                               \
        if (__builtin_expect(--runaway <= 0 || tracing, 0)) {       \
            ++runaway;                                              \
            goto next;                                              \
        }                                                           \
        goto* dispatch[st->op < FO_END ? unsigned(st->op) : unsigned(FO_END)]; \
    }
#else
#define OPCASE(name) case OP_##name:
#define OPBAD default:
#define NEXT_OP() goto next
#endif

    try {
next:
    // At or below zero: an inner run that escaped left nothing for the runs around it.
    if (--runaway <= 0) {
        // The statement it stops at never runs.
        func->profile += mark - runaway - 1;
        mark = runaway;
        pr_runaway = runaway;
        pr_xstatement = int(st - statements);
        const cvar* prydon = Cvar_Lookup("mod_prydon");
        if (!prydon || prydon->value == 0) PR_RuntimeError("runaway loop error");
        Con_Write("RUNAWAY ESCAPING!!\n");
        if (int(uint16_t(st->a)) + 3 <= pr_numglobals) {
            a = OPA;
            g[PG_return] = a[0];
            g[PG_return + 1] = a[1];
            g[PG_return + 2] = a[2];
        }
        while (pr_depth > exitdepth) PR_ExitFunction();
        pr_xstatement = saved_xstatement;
        return;
    }
    if (tracing) {
        pr_xstatement = int(st - statements);
        PR_DumpStatement(st);
    }

    switch (PlainOp(st->op)) {
    OPCASE(ADD_F) OPC->f = OPA->f + OPB->f; ++st; NEXT_OP();
    OPCASE(ADD_V)
        a = OPA; b = OPB; c = OPC;
        c[0].f = a[0].f + b[0].f; c[1].f = a[1].f + b[1].f; c[2].f = a[2].f + b[2].f;
        ++st; NEXT_OP();
    OPCASE(SUB_F) OPC->f = OPA->f - OPB->f; ++st; NEXT_OP();
    OPCASE(SUB_V)
        a = OPA; b = OPB; c = OPC;
        c[0].f = a[0].f - b[0].f; c[1].f = a[1].f - b[1].f; c[2].f = a[2].f - b[2].f;
        ++st; NEXT_OP();
    OPCASE(MUL_F) OPC->f = OPA->f * OPB->f; ++st; NEXT_OP();
    OPCASE(MUL_V)
        // One expression, rounded once when stored.
        a = OPA; b = OPB;
        OPC->f = float(double(a[0].f) * b[0].f + double(a[1].f) * b[1].f + double(a[2].f) * b[2].f);
        ++st; NEXT_OP();
    OPCASE(MUL_FV) {
        float s = OPA->f; b = OPB; c = OPC;
        c[0].f = s * b[0].f; c[1].f = s * b[1].f; c[2].f = s * b[2].f;
        ++st; NEXT_OP();
    }
    OPCASE(MUL_VF) {
        float s = OPB->f; a = OPA; c = OPC;
        c[0].f = a[0].f * s; c[1].f = a[1].f * s; c[2].f = a[2].f * s;
        ++st; NEXT_OP();
    }
    OPCASE(DIV) OPC->f = OPA->f / OPB->f; ++st; NEXT_OP();
    OPCASE(BITAND) OPC->f = float(TruncInt(OPA->f) & TruncInt(OPB->f)); ++st; NEXT_OP();
    OPCASE(BITOR) OPC->f = float(TruncInt(OPA->f) | TruncInt(OPB->f)); ++st; NEXT_OP();

    OPCASE(GE) OPC->f = OPA->f >= OPB->f; ++st; NEXT_OP();
    OPCASE(LE) OPC->f = OPA->f <= OPB->f; ++st; NEXT_OP();
    OPCASE(GT) OPC->f = OPA->f > OPB->f; ++st; NEXT_OP();
    OPCASE(LT) OPC->f = OPA->f < OPB->f; ++st; NEXT_OP();
    OPCASE(AND) OPC->f = OPA->f != 0 && OPB->f != 0; ++st; NEXT_OP();
    OPCASE(OR) OPC->f = OPA->f != 0 || OPB->f != 0; ++st; NEXT_OP();

    OPCASE(NOT_F) OPC->f = OPA->f == 0; ++st; NEXT_OP();
    OPCASE(NOT_V) a = OPA; OPC->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0; ++st; NEXT_OP();
    OPCASE(NOT_S) {
        int32_t v = OPA->i;
        pr_xstatement = int(st - statements);
        OPC->f = v == 0 || !*PR_GetString(v);
        ++st; NEXT_OP();
    }
    OPCASE(NOT_FNC) OPC->f = OPA->i == 0; ++st; NEXT_OP();
    OPCASE(NOT_ENT) OPC->f = OPA->i == 0; ++st; NEXT_OP();

    OPCASE(EQ_F) OPC->f = OPA->f == OPB->f; ++st; NEXT_OP();
    OPCASE(EQ_V)
        a = OPA; b = OPB;
        OPC->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f;
        ++st; NEXT_OP();
    OPCASE(EQ_S)
        pr_xstatement = int(st - statements);
        OPC->f = strcmp(PR_GetString(OPA->i), PR_GetString(OPB->i)) == 0;
        ++st; NEXT_OP();
    OPCASE(EQ_E) OPCASE(EQ_FNC) OPC->f = OPA->i == OPB->i; ++st; NEXT_OP();

    OPCASE(NE_F) OPC->f = OPA->f != OPB->f; ++st; NEXT_OP();
    OPCASE(NE_V)
        a = OPA; b = OPB;
        OPC->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f;
        ++st; NEXT_OP();
    OPCASE(NE_S)
        // Stores the comparison itself, so "sorts first" reads as true.
        pr_xstatement = int(st - statements);
        OPC->f = float(strcmp(PR_GetString(OPA->i), PR_GetString(OPB->i)));
        ++st; NEXT_OP();
    OPCASE(NE_E) OPCASE(NE_FNC) OPC->f = OPA->i != OPB->i; ++st; NEXT_OP();

    OPCASE(STORE_F) OPCASE(STORE_ENT) OPCASE(STORE_FLD) OPCASE(STORE_S) OPCASE(STORE_FNC)
        *OPB = *OPA;
        ++st; NEXT_OP();
    OPCASE(STORE_V)
        a = OPA; b = OPB;
        b[0] = a[0]; b[1] = a[1]; b[2] = a[2];
        ++st; NEXT_OP();

    OPCASE(STOREP_F) OPCASE(STOREP_ENT) OPCASE(STOREP_FLD) OPCASE(STOREP_S) OPCASE(STOREP_FNC)
        *PR_PointerTarget(OPB->i, 1, st) = *OPA;
        ++st; NEXT_OP();
    OPCASE(STOREP_V) {
        ProgsWord* p = PR_PointerTarget(OPB->i, 3, st);
        a = OPA;
        p[0] = a[0]; p[1] = a[1]; p[2] = a[2];
        ++st; NEXT_OP();
    }

    OPCASE(ADDRESS) {
        int32_t ev = OPA->i;
        edict* e = PR_EdictFromValue(ev, st);
        int32_t fld = OPB->i;
        if (uint32_t(fld) >= uint32_t(pr_edict_fields)) RT_ERROR("bad field offset %d", fld);
        if (ev == 0 && sv.active) RT_ERROR("assignment to world entity");
        // A store through this address may change what a pusher's table holds.
        if (uint32_t(fld - FLD_world_min) < 6u || fld == FLD_ground_edict) sv_push_table_stale = true;
        OPC->i = int32_t(reinterpret_cast<uint8_t*>(&ED_Fields(e)[fld]) - reinterpret_cast<uint8_t*>(sv.edicts));
        ++st; NEXT_OP();
    }

    OPCASE(INDIRECT_F) OPCASE(INDIRECT_ENT) OPCASE(INDIRECT_FLD) OPCASE(INDIRECT_S) OPCASE(INDIRECT_FNC) {
        edict* e = PR_EdictFromValue(OPA->i, st);
        int32_t fld = OPB->i;
        if (uint32_t(fld) >= uint32_t(pr_edict_fields)) RT_ERROR("bad field offset %d", fld);
        *OPC = ED_Fields(e)[fld];
        ++st; NEXT_OP();
    }
    OPCASE(INDIRECT_V) {
        edict* e = PR_EdictFromValue(OPA->i, st);
        int32_t fld = OPB->i;
        if (fld < 0 || fld + 3 > pr_edict_fields) RT_ERROR("bad field offset %d", fld);
        ProgsWord* src = &ED_Fields(e)[fld];
        c = OPC;
        c[0] = src[0]; c[1] = src[1]; c[2] = src[2];
        ++st; NEXT_OP();
    }

    OPCASE(IFNOT)
        st += OPA->i == 0 ? st->b : 1;
        NEXT_OP();
    OPCASE(IF)
        // The raw word, so a float -0.0 counts as true.
        st += OPA->i != 0 ? st->b : 1;
        NEXT_OP();
    OPCASE(GOTO)
        st += st->a;
        NEXT_OP();

    OPCASE(CALL0) OPCASE(CALL1) OPCASE(CALL2) OPCASE(CALL3) OPCASE(CALL4)
    OPCASE(CALL5) OPCASE(CALL6) OPCASE(CALL7) OPCASE(CALL8) {
        pr_argc = st->op - OP_CALL0;
        int32_t fn = OPA->i;
        pr_xstatement = int(st - statements);
        if (fn == 0) PR_RuntimeError("NULL function at OP_CALL");
        int64_t builtin;
        if (fn < 0) {
            // A negative function value (the native-behaviour value) names builtin -fn.
            builtin = -int64_t(fn);
        } else {
            if (fn >= pr_numfunctions) PR_RuntimeError("Bad function number %d at OP_CALL", fn);
            ProgsFunction* nf = &pr_functions[fn];
            if (nf->first_statement >= 0) {
                st = statements + PR_EnterFunction(fn, int(st - statements));
                FLUSH_PROFILE();
                func = nf;
                NEXT_OP();
            }
            builtin = -int64_t(nf->first_statement);
        }
        FLUSH_PROFILE();
        pr_runaway = runaway;
        PR_CallBuiltin(builtin, false);
        runaway = pr_runaway;
        mark = runaway;
        // A builtin may have run other programs and switched sets; this run goes on in its own.
        if (pr_current != set) PR_SwitchProgset(set);
        if (pr_statements != statements || pr_globals != g) RT_ERROR("program set replaced during a call");
        tracing = pr_trace != 0;
        ++st; NEXT_OP();
    }

    OPCASE(DONE) OPCASE(RETURN) {
        a = OPA;
        g[PG_return] = a[0];
        g[PG_return + 1] = a[1];
        g[PG_return + 2] = a[2];
        FLUSH_PROFILE();
        int s = PR_ExitFunction();
        if (pr_depth == exitdepth) {
            pr_runaway = runaway;
            pr_xstatement = saved_xstatement;
            return;
        }
        st = statements + s;
        func = &pr_functions[pr_xfunction];
        ++st; NEXT_OP();
    }

    OPCASE(STATE) {
        edict* e = PR_EdictFromValue(g[PG_acting_edict].i, st);
        float interval = 0.1f;
        if (mod_turbo.value != 0) {
            interval = 0.1f - mod_turbo.value / 20.0f;
            if (!(interval > 0)) interval = 0.0001f;
        }
        E_FLOAT(e, FLD_think_time) = g[PG_level_time].f + interval;
        E_FLOAT(e, FLD_anim_frame) = OPA->f;
        E_INT(e, FLD_think) = OPB->i;
        ++st; NEXT_OP();
    }

#if defined(__GNUC__)
    // The pairs: reached only through the dispatch table, never through the switch above.
    // A guard that would stop at the second statement lets the first run alone.
#define FH_PAIR_ONE(F, fop, S, V, second)                                                        \
    L_FO_##F##_##S##_##V:                                                                        \
        if (__builtin_expect(runaway <= 1, 0)) goto L_##F;                                       \
        {                                                                                        \
            --runaway;                                                                           \
            const float r = OPA->f fop OPB->f;                                                   \
            OPC->f = r;                                                                          \
            ++st;                                                                                \
            OPC->f = second;                                                                     \
            ++st;                                                                                \
            NEXT_OP();                                                                           \
        }
#define FH_PAIR(F, fop, S, sop) FH_PAIR_ONE(F, fop, S, A, r sop OPB->f) FH_PAIR_ONE(F, fop, S, B, OPA->f sop r)
    // The stored result is 0 or 1, so its raw word tests as the branch would test it.
#define FH_TEST_ONE(F, V, expr, taken)                                                           \
    L_FO_##F##_##V:                                                                              \
        if (__builtin_expect(runaway <= 1, 0)) goto L_##F;                                       \
        {                                                                                        \
            --runaway;                                                                           \
            const bool r = expr;                                                                 \
            OPC->f = r;                                                                          \
            ++st;                                                                                \
            st += (taken) ? st->b : 1;                                                           \
            NEXT_OP();                                                                           \
        }
#define FH_TEST(F, expr) FH_TEST_ONE(F, IF, expr, r) FH_TEST_ONE(F, IFNOT, expr, !r)
    // Three statements: the guard must leave room for all of them.
#define FH_TRIPLE_ONE(F, fop, C, cop, V, lhs, rhs, taken)                                        \
    L_FO_##F##_##C##_##V:                                                                        \
        if (__builtin_expect(runaway <= 2, 0)) goto L_##F;                                       \
        {                                                                                        \
            runaway -= 2;                                                                        \
            const float r = OPA->f fop OPB->f;                                                   \
            OPC->f = r;                                                                          \
            ++st;                                                                                \
            const bool t = lhs cop rhs;                                                          \
            OPC->f = t;                                                                          \
            ++st;                                                                                \
            st += (taken) ? st->b : 1;                                                           \
            NEXT_OP();                                                                           \
        }
#define FH_TRIPLE(F, fop, C, cop)                                                                \
    FH_TRIPLE_ONE(F, fop, C, cop, A_IF, r, OPB->f, t)                                            \
    FH_TRIPLE_ONE(F, fop, C, cop, A_IFNOT, r, OPB->f, !t)                                        \
    FH_TRIPLE_ONE(F, fop, C, cop, B_IF, OPA->f, r, t)                                            \
    FH_TRIPLE_ONE(F, fop, C, cop, B_IFNOT, OPA->f, r, !t)
    FUSE_PAIRS(FH_PAIR)
    FUSE_TESTS(FH_TEST)
    FUSE_TRIPLES(FH_TRIPLE)
#undef FH_PAIR
#undef FH_PAIR_ONE
#undef FH_TEST
#undef FH_TEST_ONE
#undef FH_TRIPLE
#undef FH_TRIPLE_ONE
#endif

    OPBAD
        if (st->op == kSentinelOp) RT_ERROR("execution ran past the last statement");
        if (st->op == kBadAlias && set->bad_ops) RT_ERROR("Bad opcode %i", set->bad_ops[st - statements]);
        RT_ERROR("Bad opcode %i", st->op);
    }
    // Every opcode above ends in a dispatch, a return or an error.
    goto next;
    } catch (...) {
        // Right after a builtin nothing is owed, and the set it ran in may be gone.
        if (mark != runaway) FLUSH_PROFILE();
        throw;
    }
#undef FLUSH_PROFILE
#undef OPCASE
#undef OPBAD
#undef NEXT_OP
#undef OPA
#undef OPB
#undef OPC
#undef RT_ERROR
}

void PR_ShowProfile_f() {
    if (!sv.active || !pr_functions) return;
    int num = 0;
    for (;;) {
        int best = 0, bestcount = 0;
        for (int i = 0; i < pr_numfunctions; i++) {
            if (pr_functions[i].profile > bestcount) {
                bestcount = pr_functions[i].profile;
                best = i;
            }
        }
        if (!bestcount) break;
        if (num < 10) Con_Write("%7i %s\n", bestcount, pr_strings + pr_functions[best].s_name);
        num++;
        pr_functions[best].profile = 0;
    }
}

bool pr_fuse_statements = true;

void PR_PrepareStatements(Progset* set) {
    ProgsStatement* s = set->statements;
    const int n = set->header.numstatements;
    // File opcodes that read as pairs would run unchecked operands: renumber them first.
    for (int i = 0; i < n; i++) {
        if (s[i].op < OP_COUNT || s[i].op >= FO_END) continue;
        if (!set->bad_ops) {
            set->bad_ops = static_cast<uint16_t*>(Hunk_AllocName(int(sizeof(uint16_t)) * (n + 1), "badops"));
            for (int k = 0; k <= n; k++) set->bad_ops[k] = s[k].op;
        }
        s[i].op = kBadAlias;
    }
#if defined(__GNUC__)
    if (!pr_fuse_statements) return;
    // [first][second]: the _A code, then the _B code; 0 where the pair does not fuse.
    static uint16_t pairs[OP_COUNT][OP_COUNT][2];
    // [first][comparison]: the codes for the comparison's operand (_A, _B) and branch (IF, IFNOT).
    static uint16_t triples[OP_COUNT][OP_COUNT][2][2];
    static bool built;
    if (!built) {
#define FB_PAIR(F, fop, S, sop) pairs[OP_##F][OP_##S][0] = FO_##F##_##S##_A, pairs[OP_##F][OP_##S][1] = FO_##F##_##S##_B;
#define FB_TEST(F, expr) pairs[OP_##F][OP_IF][0] = FO_##F##_IF, pairs[OP_##F][OP_IFNOT][0] = FO_##F##_IFNOT;
#define FB_TRIPLE(F, fop, C, cop)                                                                    \
    triples[OP_##F][OP_##C][0][0] = FO_##F##_##C##_A_IF, triples[OP_##F][OP_##C][0][1] = FO_##F##_##C##_A_IFNOT, \
    triples[OP_##F][OP_##C][1][0] = FO_##F##_##C##_B_IF, triples[OP_##F][OP_##C][1][1] = FO_##F##_##C##_B_IFNOT;
        FUSE_PAIRS(FB_PAIR) FUSE_TESTS(FB_TEST) FUSE_TRIPLES(FB_TRIPLE)
#undef FB_PAIR
#undef FB_TEST
#undef FB_TRIPLE
        built = true;
    }
    auto triple_code = [&](int i) -> uint16_t {
        if (i + 2 >= n) return 0;
        const ProgsStatement &first = s[i], &test = s[i + 1], &branch = s[i + 2];
        if (first.op >= OP_COUNT || test.op >= OP_COUNT) return 0;
        if (branch.op != OP_IF && branch.op != OP_IFNOT) return 0;
        if (branch.a != test.c) return 0;
        const int b = branch.op == OP_IF ? 0 : 1;
        const uint16_t(&codes)[2][2] = triples[first.op][test.op];
        if (codes[0][b] && test.a == first.c) return codes[0][b];
        if (codes[1][b] && test.b == first.c) return codes[1][b];
        return 0;
    };
    for (int i = 0; i + 1 < n; i++) {
        if (uint16_t code = triple_code(i)) {
            s[i].op = code;
            i += 2;  // the other two stay as they are, for jumps that land on them
            continue;
        }
        const ProgsStatement& first = s[i];
        const ProgsStatement& second = s[i + 1];
        if (first.op >= OP_COUNT || second.op >= OP_COUNT) continue;
        const uint16_t* codes = pairs[first.op][second.op];
        uint16_t code = 0;
        if (codes[0] && second.a == first.c) code = codes[0];
        else if (codes[1] && second.b == first.c) code = codes[1];
        if (!code) continue;
        s[i].op = code;
        i++;  // the second stays as it is, for jumps that land on it
    }
#endif
}
