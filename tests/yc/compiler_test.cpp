// Tests of the game-logic compiler: the statements emitted for each construct,
// error messages with file and line, and the layout of the program file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "yc/yc.h"

namespace {

// Check result.ok before using prog, which stays empty when compilation fails.
struct Compiled {
    yc::CompileResult result;
    yc::Program prog;
};

Compiled Build(const std::string& text) {
    Compiled c;
    c.result = yc::compile_with_defs(text);
    // The bytes are parsed back into a program, so the tests look at what was really written to
    // the file image rather than at the compiler's internal state. A failed compile has no bytes
    // to parse.
    if (c.result.ok) c.prog = yc::read_program(c.result.bytes);
    return c;
}

// Word of the global definition `name`; -1 when absent. Names in the tests are
// unique, so the first definition is the one meant.
int Word(const yc::Program& p, const std::string& name) {
    const yc::Def* d = p.global_def(name);
    return d ? d->ofs : -1;
}

// The statements of function `name`, up to and including its closing DONE.
std::vector<yc::Statement> Body(const yc::Program& p, const std::string& name) {
    std::vector<yc::Statement> out;
    int f = p.function_index(name);
    if (f < 0) return out;
    // A builtin has a negative first_statement; converted to size_t it becomes huge, so the loop
    // does not run and the result is empty.
    for (size_t i = size_t(p.functions[size_t(f)].first_statement); i < p.statements.size(); ++i) {
        out.push_back(p.statements[i]);
        if (p.statements[i].op == yc::OP_DONE) break;
    }
    return out;
}

// Matches one operand against a pattern:
//   ""        the operand is 0
//   "*"       anything
//   "ret"     the return slot; "p0".."p7" parameter slots
//   "name" / "name+k"   the word of global or local `name` (plus k)
//   "#3.5"    a word holding the float 3.5
//   "@-4"     the raw number -4 (branch distances)
//   "f:name" / "f:name+k"   a word holding the field offset of `name` (plus k)
//   "$t"      a temporary of the function: the same label must be the same word
//             throughout one case, different labels different words
struct Matcher {
    // The program and function are held by reference and must outlive the matcher.
    const yc::Program& p;
    const yc::Function& fn;
    // Label to word, filled the first time a label is seen and kept across statements, which is
    // how reuse of a temporary is checked.
    std::map<std::string, int> temps;
    // Text of the latest mismatch, for the failure message; a match does not clear it.
    std::string why;

    bool Operand(const std::string& pat, int v) {
        // Returns false after recording the reason, so "condition || fail(...)" gives the result
        // and the message in one expression.
        auto fail = [&](const std::string& m) {
            why = "operand " + std::to_string(v) + " does not match '" + pat + "': " + m;
            return false;
        };
        // The special forms are tried before names, so a global called "ret" or "p0" could not be
        // referred to by a pattern.
        if (pat == "*") return true;
        if (pat.empty()) return v == 0 || fail("want 0");
        if (pat == "ret") return v == yc::OFS_RETURN || fail("want the return slot");
        // Each parameter slot is three words wide, enough for a vector, so "p2" means OFS_PARM0 +
        // 6.
        if (pat.size() == 2 && pat[0] == 'p' && isdigit(static_cast<unsigned char>(pat[1])))
            return v == yc::OFS_PARM0 + 3 * (pat[1] - '0') || fail("want a parameter slot");
        if (pat[0] == '@') return v == std::stoi(pat.substr(1)) || fail("want that number");
        // The operand is the index of a word, and the value in that word is compared. Where the
        // compiler placed the constant does not matter.
        if (pat[0] == '#') {
            float want = std::stof(pat.substr(1));
            return p.global_float(v) == want || fail("holds " + std::to_string(p.global_float(v)));
        }
        if (pat.rfind("f:", 0) == 0) {
            std::string field = pat.substr(2);
            uint32_t k = 0;
            // Splits off the component: "f:origin+1" becomes field "origin" with k = 1, the offset
            // of origin's y.
            if (size_t plus = field.find('+'); plus != std::string::npos) {
                k = uint32_t(std::stoi(field.substr(plus + 1)));
                field.resize(plus);
            }
            const yc::Def* fd = p.field_def(field);
            if (!fd) return fail("no such field");
            // The operand is about to be used as an index, so a bad one has to become a test
            // failure and not a read outside the vector.
            if (v < 0 || size_t(v) >= p.globals.size()) return fail("outside the globals");
            return p.globals[size_t(v)] == fd->ofs + k || fail("holds another field offset");
        }
        if (pat[0] == '$') {
            // Declared locals share the frame with temporaries, so a "$" label can stand for
            // either; the "locals" case uses "$a", "$b" and "$v" for declared variables.
            if (v < fn.parm_start || v >= fn.parm_start + fn.locals) return fail("not in the function's frame");
            auto it = temps.find(pat);
            if (it != temps.end()) return it->second == v || fail("another temporary under this label");
            // Together with the lookup above this keeps labels and words one to one: if "$1" is
            // word 40, "$2" may not be word 40 as well.
            for (auto& [label, word] : temps)
                if (word == v) return fail("already the temporary " + label);
            temps[pat] = v;
            return true;
        }
        std::string name = pat;
        int k = 0;
        // "v+2" is the z component of vector v: with v at word 100 the operand must be 102.
        if (size_t plus = pat.find('+'); plus != std::string::npos) {
            name = pat.substr(0, plus);
            k = std::stoi(pat.substr(plus + 1));
        }
        int w = Word(p, name);
        // Without this check an absent name would count as word -1, and "name+1" would then match
        // operand 0.
        if (w < 0) return fail("no such global");
        return v == w + k || fail("want word " + std::to_string(w + k));
    }
};

// Operands are patterns for Matcher::Operand. An empty one demands 0, so unused operands are
// checked too.
struct Expect {
    uint16_t op;
    std::string a, b, c;
};

// Raw statements, one per line, printed with failures so the emitted code can be compared by eye.
std::string Listing(const std::vector<yc::Statement>& body) {
    std::ostringstream s;
    for (const yc::Statement& st : body)
        s << "  " << yc::opcode_name(st.op) << " " << st.a << " " << st.b << " " << st.c << "\n";
    return s.str();
}

// The code list must include the closing OP_DONE, since its length is compared with that of the
// whole body.
struct ConstructCase {
    const char* name;
    const char* decls;  // program text before `void t() { body }`
    const char* body;
    std::vector<Expect> code;
};

using namespace yc;

// Results go straight into their destination where possible, so "x = a * b" is one OP_MUL_F with
// no store. Branch distances count from the branch itself: in if_else, OP_IFNOT at statement 0
// with "@3" goes to the else store at 3, and OP_GOTO at 2 with "@2" goes to OP_DONE at 4. In
// nested_calls_keep_results the first result moves from "ret" to "$a" because the second call
// overwrites "ret"; the second result can be used from there directly.
const std::vector<ConstructCase> kConstructs = {
    {"float_arith", "float a, b, x;", "x = a * b; x = a / b; x = a + b; x = a - b;",
     {{OP_MUL_F, "a", "b", "x"},
      {OP_DIV, "a", "b", "x"},
      {OP_ADD_F, "a", "b", "x"},
      {OP_SUB_F, "a", "b", "x"}, {OP_DONE, "", "", ""}}},
    {"vector_arith", "vector u, w, v; float x;",
     "x = u * w; v = x * u; v = u * x; v = u + w; v = u - w;",
     {{OP_MUL_V, "u", "w", "x"},
      {OP_MUL_FV, "x", "u", "v"},
      {OP_MUL_VF, "u", "x", "v"},
      {OP_ADD_V, "u", "w", "v"},
      {OP_SUB_V, "u", "w", "v"}, {OP_DONE, "", "", ""}}},
    {"comparisons", "float a, b, x; vector u, w; string s, r; entity e;",
     "x = a == b; x = a != b; x = u == w; x = u != w; x = s == r; x = s != r;"
     "x = e == world; x = e != world; x = a <= b; x = a >= b; x = a < b; x = a > b;",
     {{OP_EQ_F, "a", "b", "x"},
      {OP_NE_F, "a", "b", "x"},
      {OP_EQ_V, "u", "w", "x"},
      {OP_NE_V, "u", "w", "x"},
      {OP_EQ_S, "s", "r", "x"},
      {OP_NE_S, "s", "r", "x"},
      {OP_EQ_E, "e", "world", "x"},
      {OP_NE_E, "e", "world", "x"},
      {OP_LE, "a", "b", "x"},
      {OP_GE, "a", "b", "x"},
      {OP_LT, "a", "b", "x"},
      {OP_GT, "a", "b", "x"}, {OP_DONE, "", "", ""}}},
    {"function_compare", "void g() {} void() fv; float x;", "x = fv == g; x = fv != g;",
     {{OP_EQ_FNC, "fv", "g", "x"},
      {OP_NE_FNC, "fv", "g", "x"}, {OP_DONE, "", "", ""}}},
    {"logic_and_bits", "float a, b, x;", "x = a && b; x = a || b; x = a & b; x = a | b;",
     {{OP_AND, "a", "b", "x"},
      {OP_OR, "a", "b", "x"},
      {OP_BITAND, "a", "b", "x"},
      {OP_BITOR, "a", "b", "x"}, {OP_DONE, "", "", ""}}},
    {"not_by_type", "float a, x; vector u; string s; entity e; void() fv;",
     "x = !a; x = !u; x = !s; x = !e; x = !fv;",
     {{OP_NOT_F, "a", "", "x"},
      {OP_NOT_V, "u", "", "x"},
      {OP_NOT_S, "s", "", "x"},
      {OP_NOT_ENT, "e", "", "x"},
      {OP_NOT_FNC, "fv", "", "x"}, {OP_DONE, "", "", ""}}},
    {"negation_and_literals", "float a, x; vector v;", "x = -a; v = -v; x = -2.5; v = '1 -2 3.5';",
     {{OP_SUB_F, "#0", "a", "x"},
      {OP_SUB_V, "*", "v", "v"},
      {OP_STORE_F, "#-2.5", "x", ""},
      {OP_STORE_V, "*", "v", ""}, {OP_DONE, "", "", ""}}},
    {"field_reads", ".string label; .entity buddy; .void() poke; float x; vector v; string s; entity e; void() fv;",
     "x = e.hit_points; v = e.origin; s = e.label; e = e.buddy; fv = e.poke; x = e.origin.y;",
     {{OP_INDIRECT_F, "e", "hit_points", "x"},
      {OP_INDIRECT_V, "e", "origin", "v"},
      {OP_INDIRECT_S, "e", "label", "s"},
      {OP_INDIRECT_ENT, "e", "buddy", "e"},
      {OP_INDIRECT_FNC, "e", "poke", "fv"},
      {OP_INDIRECT_F, "e", "f:origin+1", "x"}, {OP_DONE, "", "", ""}}},
    {"field_writes", ".entity buddy; float x; entity e; vector v; void g() {}",
     "e.hit_points = x; e.origin = v; e.buddy = e; e.think = g; e.origin.z = 4;",
     {{OP_ADDRESS, "e", "hit_points", "$p"}, {OP_STOREP_F, "x", "$p", ""},
      {OP_ADDRESS, "e", "origin", "$p"}, {OP_STOREP_V, "v", "$p", ""},
      {OP_ADDRESS, "e", "buddy", "$p"}, {OP_STOREP_ENT, "e", "$p", ""},
      {OP_ADDRESS, "e", "think", "$p"}, {OP_STOREP_FNC, "g", "$p", ""},
      {OP_ADDRESS, "e", "f:origin+2", "$p"}, {OP_STOREP_F, "#4", "$p", ""}, {OP_DONE, "", "", ""}}},
    {"chained_field", ".entity buddy; float x; entity e;", "x = e.buddy.hit_points; e.buddy.hit_points = 1;",
     {{OP_INDIRECT_ENT, "e", "buddy", "$1"}, {OP_INDIRECT_F, "$1", "hit_points", "x"},
      {OP_INDIRECT_ENT, "e", "buddy", "$1"}, {OP_ADDRESS, "$1", "hit_points", "$2"},
      {OP_STOREP_F, "#1", "$2", ""}, {OP_DONE, "", "", ""}}},
    {"vector_components", "vector v; float x;", "v.y = x; x = v.z;",
     {{OP_STORE_F, "x", "v+1", ""}, {OP_STORE_F, "v+2", "x", ""}, {OP_DONE, "", "", ""}}},
    {"if_else", "float a, x;", "if (a) x = 1; else x = 2;",
     {{OP_IFNOT, "a", "@3", ""}, {OP_STORE_F, "#1", "x", ""}, {OP_GOTO, "@2", "", ""},
      {OP_STORE_F, "#2", "x", ""}, {OP_DONE, "", "", ""}}},
    {"while_loop", "float a;", "while (a < 3) a = a + 1;",
     {{OP_GOTO, "@2", "", ""}, {OP_ADD_F, "a", "#1", "a"},
      {OP_LT, "a", "#3", "$1"}, {OP_IF, "$1", "@-2", ""}, {OP_DONE, "", "", ""}}},
    {"do_while", "float a;", "do a = a - 1; while (a);",
     {{OP_SUB_F, "a", "#1", "a"}, {OP_IF, "a", "@-1", ""}, {OP_DONE, "", "", ""}}},
    {"string_and_vector_conditions", "string s; vector v; float x;", "if (s) x = 1; do x = 2; while (v);",
     {{OP_NOT_S, "s", "", "$1"}, {OP_IF, "$1", "@2", ""}, {OP_STORE_F, "#1", "x", ""},
      {OP_STORE_F, "#2", "x", ""}, {OP_NOT_V, "v", "", "$1"}, {OP_IFNOT, "$1", "@-2", ""}, {OP_DONE, "", "", ""}}},
    {"calls_and_return", "float add(float a, vector b) { return a + b.x; } float x; vector v;",
     "x = add(x, v); add(1, '0 0 0');",
     {{OP_STORE_F, "x", "p0", ""}, {OP_STORE_V, "v", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_STORE_F, "ret", "x", ""},
      {OP_STORE_F, "#1", "p0", ""}, {OP_STORE_V, "*", "p1", ""}, {OP_CALL2, "add", "", ""}, {OP_DONE, "", "", ""}}},
    {"nested_calls_keep_results", "float add(float a, float b) { return a + b; } float x;",
     "x = add(add(1, 2), add(3, 4)); x = add(1, 2) + add(3, 4);",
     {{OP_STORE_F, "#1", "p0", ""}, {OP_STORE_F, "#2", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_STORE_F, "ret", "$a", ""},
      {OP_STORE_F, "#3", "p0", ""}, {OP_STORE_F, "#4", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_STORE_F, "$a", "p0", ""}, {OP_STORE_F, "ret", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_STORE_F, "ret", "x", ""},
      {OP_STORE_F, "#1", "p0", ""}, {OP_STORE_F, "#2", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_STORE_F, "ret", "$a", ""},
      {OP_STORE_F, "#3", "p0", ""}, {OP_STORE_F, "#4", "p1", ""}, {OP_CALL2, "add", "", ""},
      {OP_ADD_F, "$a", "ret", "x"}, {OP_DONE, "", "", ""}}},
    {"builtin_and_varargs", "void show(string s, ...) = #25; float x;", "show(\"hi\", x, '1 2 3');",
     {{OP_STORE_S, "*", "p0", ""}, {OP_STORE_F, "x", "p1", ""}, {OP_STORE_V, "*", "p2", ""},
      {OP_CALL3, "show", "", ""}, {OP_DONE, "", "", ""}}},
    {"call_through_field", "entity e;", "e.think();",
     {{OP_INDIRECT_FNC, "e", "think", "$1"}, {OP_CALL0, "$1", "", ""}, {OP_DONE, "", "", ""}}},
    {"frame_state", "void walk2() {}", "[4, walk2];",
     {{OP_STATE, "#4", "walk2", ""}, {OP_DONE, "", "", ""}}},
    {"locals", "float x;", "float a = 5, b; vector v = '1 2 3'; b = a; x = b;",
     {{OP_STORE_F, "#5", "$a", ""}, {OP_STORE_V, "*", "$v", ""}, {OP_STORE_F, "$a", "$b", ""},
      {OP_STORE_F, "$b", "x", ""}, {OP_DONE, "", "", ""}}},
    {"assignment_chain", "float x, y;", "x = y = 3;",
     {{OP_STORE_F, "#3", "y", ""}, {OP_STORE_F, "y", "x", ""}, {OP_DONE, "", "", ""}}},
};

TEST(YcConstructs, EmitTheExpectedStatements) {
    for (const ConstructCase& c : kConstructs) {
        SCOPED_TRACE(c.name);
        // The body starts on its own line inside t(), after the declarations, so the case can
        // define other functions and globals ahead of it.
        std::string text = std::string(c.decls) + "\nvoid t() {\n" + c.body + "\n}\n";
        Compiled b = Build(text);
        // An ASSERT leaves the whole test, so the cases after a failing one are not run.
        ASSERT_TRUE(b.result.ok) << b.result.errors;
        std::vector<Statement> body = Body(b.prog, "t");
        const Function& fn = b.prog.functions[size_t(b.prog.function_index("t"))];
        // The loop below indexes c.code by position in the body, so the lengths must agree first.
        ASSERT_EQ(body.size(), c.code.size()) << Listing(body);
        // Built anew for each case so labels do not carry over. Within a case they do:
        // field_writes uses "$p" for five assignments, which requires the compiler to reuse one
        // temporary for all of them.
        Matcher m{b.prog, fn, {}, {}};
        for (size_t i = 0; i < body.size(); ++i) {
            const Statement& s = body[i];
            const Expect& e = c.code[i];
            // Compared as std::string so the text counts and not the pointers, and a failure shows
            // opcode names. The next check compares the numbers themselves.
            EXPECT_EQ(opcode_name(s.op), std::string(opcode_name(e.op))) << "statement " << i << "\n" << Listing(body);
            EXPECT_EQ(s.op, e.op) << "statement " << i;
            // The && stops at the first operand that fails, so m.why describes that one.
            EXPECT_TRUE(m.Operand(e.a, s.a) && m.Operand(e.b, s.b) && m.Operand(e.c, s.c))
                << "statement " << i << ": " << m.why << "\n" << Listing(body);
        }
    }
}

TEST(YcConstructs, ParametersAndLocalsLiveInTheFunctionFrame) {
    Compiled b = Build("float f(float a, vector v, entity e) { float l = a; vector w = v; return l + w.x; }\n"
                       "void show(string s, vector v) = #7;\n");
    ASSERT_TRUE(b.result.ok) << b.result.errors;
    const Program& p = b.prog;
    const Function& f = p.functions[size_t(p.function_index("f"))];
    // Sizes are in words: a float or an entity takes 1, a vector 3. So a is at offset 0, v at 1 to
    // 3, e at 4, and the locals start at 5 or later.
    EXPECT_EQ(f.num_parms, 3);
    EXPECT_EQ(f.parm_size[0], 1);
    EXPECT_EQ(f.parm_size[1], 3);
    EXPECT_EQ(f.parm_size[2], 1);
    // Parameters first, in order, then locals: all inside [parm_start, +locals).
    EXPECT_EQ(Word(p, "a"), f.parm_start);
    EXPECT_EQ(Word(p, "v"), f.parm_start + 1);
    EXPECT_EQ(Word(p, "e"), f.parm_start + 4);
    // A lower bound, not an exact place: the order of locals and temporaries after the parameters
    // is left to the compiler.
    EXPECT_GE(Word(p, "l"), f.parm_start + 5);
    // w is a vector, so its last word is Word + 2 and the frame must reach at least Word + 3.
    EXPECT_LE(Word(p, "w") + 3, f.parm_start + f.locals);
    EXPECT_LE(size_t(f.parm_start + f.locals), p.globals.size());

    const Function& show = p.functions[size_t(p.function_index("show"))];
    // A builtin has no statements; its number is stored negated in first_statement, so "#7"
    // becomes -7.
    EXPECT_EQ(show.first_statement, -7);
    EXPECT_EQ(show.num_parms, 2);
    EXPECT_EQ(show.parm_size[1], 3);
    // The function's word holds its number.
    EXPECT_EQ(p.globals[size_t(Word(p, "show"))], uint32_t(p.function_index("show")));
}

// With fib(4), the left result fib(3) = 2 must survive the call fib(2), which saves its own left
// result fib(1) = 1. In a shared word the 1 would replace the 2 and the sum would be 2 instead of
// 3.
TEST(YcConstructs, RecursionKeepsValuesInTheOwnFrame) {
    // The left result of a recursive call must be kept in the caller's frame
    // (saved and restored around the inner call), not in a shared word.
    Compiled b = Build("float fib(float n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }");
    ASSERT_TRUE(b.result.ok) << b.result.errors;
    const Function& f = b.prog.functions[size_t(b.prog.function_index("fib"))];
    for (const Statement& s : Body(b.prog, "fib")) {
        // Picks out the stores that move a call's result out of the return slot; their target has
        // to lie within the parameters and locals of fib.
        if (s.op == OP_STORE_F && s.a == OFS_RETURN) {
            EXPECT_GE(s.b, f.parm_start);
            EXPECT_LT(s.b, f.parm_start + f.locals);
        }
    }
}

// Each text is a complete small source with explicit line breaks, so the expected line can be
// counted from the text, starting at 1.
struct ErrorCase {
    const char* text;
    const char* message;  // expected in the errors, after "test.yc:"
};

TEST(YcErrors, NameFileAndLine) {
    const ErrorCase cases[] = {
        {"void f() {\n  x = 1;\n}\n", "test.yc:2: error: unknown name 'x'"},
        {"float f() {\n\n  return \"a\";\n}\n", "test.yc:3: error: returns string, the function returns float"},
        {"void f() {\n  float a;\n  a = a + '1 2 3';\n}\n", "test.yc:3: error: operator '+' cannot take float and vector"},
        {"void g();\nvoid f() {\n  g();\n}\n", "test.yc:3: error: function 'g' is declared but never defined"},
        {"void f() {\n  if (1 {\n}\n", "test.yc:2: error: expected ')' after the condition, found '{'"},
        {"void f() {\n  dprint(\"abc\n}\n", "test.yc:2: error: unterminated string"},
        {"float counter;\n.float counter;\n", "test.yc:2: error: 'counter' is already declared"},
        {"void f(float a) {}\nvoid h() {\n  f();\n}\n", "test.yc:3: error: 'f' takes 1 argument, the call passes 0"},
        {"const float k = 2;\nvoid f() {\n  k = 3;\n}\n", "test.yc:3: error: cannot assign to constant 'k'"},
        {"void f() {\n  acting_edict.nothing = 1;\n}\n", "test.yc:2: error: 'nothing' is not a field"},
        {"void f() {\n  [1, 2];\n}\n", "test.yc:2: error: the second part of '[frame, function]' must be a function"},
        {"void f(float a, float b, float c, float d, float e, float f, float g, float h, float i) {}\n",
         "test.yc:1: error: a function takes at most 8 parameters"},
        {"\n\n/* open", "test.yc:3: error: unterminated comment"},
        {"void f() {\n  float a;\n  a = acting_edict;\n}\n", "test.yc:3: error: cannot assign entity to 'a' of type float"},
        {"void f() { }\nvoid f() { }\n", "test.yc:2: error: function 'f' is defined twice"},
        {"void f() {\n  return 1;\n}\n", "test.yc:2: error: a void function cannot return a value"},
        {"void f() {\n  float v;\n  v.x = 1;\n}\n", "test.yc:3: error: '.' needs an entity or a vector, not float"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The system definitions are compiled ahead of the text, yet its lines must still count
        // from 1 under the name "test.yc".
        CompileResult r = compile_with_defs(c.text);
        EXPECT_FALSE(r.ok);
        // A failed compile must hand out no bytes, so a caller cannot load a half-built program.
        EXPECT_TRUE(r.bytes.empty());
        // A substring search, so further errors in the output do not fail the case.
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

TEST(YcErrors, HostileSourceIsRefusedCleanly) {
    // The 3000 levels have to run into the nesting limit, once for expressions and once for
    // blocks. 4294967296 is 2^32 and would turn into 0 if cut to 32 bits, so the range has to be
    // checked before narrowing. The text with the zero byte is given its length, 14, because
    // building the string from the bare literal would stop at that byte and lose it and the
    // closing brace.
    const std::pair<std::string, const char*> cases[] = {
        {"void f() { float a; a = " + std::string(3000, '(') + "1" + std::string(3000, ')') + "; }",
         "test.yc:1: error: statements or expressions nested too deeply"},
        {"void f() {\n" + std::string(3000, '{') + std::string(3000, '}') + "}",
         "test.yc:2: error: statements or expressions nested too deeply"},
        {"#crc 1e20\n", "test.yc:1: error: the CRC is a whole number from 0 up"},
        {"void f() = #4294967296;\n", "test.yc:1: error: a builtin number is a whole number from 1 up"},
        {std::string("void f() {\n\n\0}", 14), "test.yc:3: error: unexpected byte 0x00"},
        {"float x = '1 2';", "test.yc:1: error: vector literal needs three numbers"},
    };
    for (const auto& [text, message] : cases) {
        CompileResult r = compile_with_defs(text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.errors.find(message), std::string::npos) << r.errors;
    }
}

TEST(YcErrors, OneErrorPerFunctionAndTheOthersStillChecked) {
    CompileResult r = compile({{"a.yc", "void f() {\n  x = 1;\n  y = 2;\n}\n"},
                               {"b.yc", "void g() {\n\n  z = 1;\n}\n"}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("a.yc:2: error: unknown name 'x'"), std::string::npos) << r.errors;
    // After the error on x the rest of f is skipped, so y on the next line goes unreported. The
    // quotes in the search matter: a bare y would match the ".yc" in the file names.
    EXPECT_EQ(r.errors.find("'y'"), std::string::npos) << r.errors;
    // The error in f must not end the compilation; g is still checked and gets its own message.
    EXPECT_NE(r.errors.find("b.yc:3: error: unknown name 'z'"), std::string::npos) << r.errors;
}

}  // namespace
