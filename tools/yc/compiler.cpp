// The compiler: parses all sources of one program, declares its globals,
// fields and functions in source order (that order is the word layout the
// engine relies on), then generates each function's statements and writes the
// version-6 program file. Faults carry the source name and line.
#include "yc/yc.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "lexer.h"

namespace yc {

// Several helpers do arithmetic on opcode numbers: GenCall adds the argument count to OP_CALL0,
// OffsetOp adds a type step to a base opcode, and Retarget tests ranges. These three values catch
// opcodes inserted or dropped in the table, which would shift those results without any other
// build error.
static_assert(OP_STATE == 60 && OP_BITOR == 65 && OP_COUNT == 66, "opcode table out of step");

namespace {

// ---- Types -------------------------------------------------------------------

struct Type;
using TypeP = std::shared_ptr<const Type>;

// Types are shared and immutable once built. Only the members that belong to the code are filled
// in: ret, params and varargs for a function, inner for a field. The other codes leave them empty.
struct Type {
    uint16_t code = TYPE_VOID;
    TypeP ret;                   // function: result type
    std::vector<TypeP> params;   // function: parameter types
    bool varargs = false;        // function: more arguments allowed after params
    TypeP inner;                 // field: type of the field's value
};

// Returns one shared object per type code, built on first use, so two basic types usually compare
// equal by pointer. The table has eight slots, so code must stay below 8. Function and field types
// need ret or inner set and are therefore built where they are parsed.
TypeP Basic(uint16_t code) {
    static TypeP table[8];
    if (!table[code]) {
        auto t = std::make_shared<Type>();
        t->code = code;
        table[code] = t;
    }
    return table[code];
}

// Compares by structure, because each written '.float' or parameter list builds a new Type object.
// Two null types are equal, while null against a real type is not. Parameter names play no part,
// so a prototype and its definition may name their parameters differently.
bool SameType(const TypeP& a, const TypeP& b) {
    if (a == b) return true;
    if (!a || !b || a->code != b->code) return false;
    if (a->code == TYPE_FIELD) return SameType(a->inner, b->inner);
    if (a->code != TYPE_FUNCTION) return true;
    if (a->varargs != b->varargs || a->params.size() != b->params.size() || !SameType(a->ret, b->ret))
        return false;
    for (size_t i = 0; i < a->params.size(); ++i)
        if (!SameType(a->params[i], b->params[i])) return false;
    return true;
}

std::string TypeText(const TypeP& t) {
    // Indexed directly by type code, so the order here must follow the numbering of the TYPE_
    // constants.
    static const char* const names[] = {"void", "string", "float", "vector", "entity", "field", "function", "pointer"};
    if (!t) return "?";
    if (t->code == TYPE_FIELD) return "." + TypeText(t->inner);
    // Field and function types are spelled out, as in '.float' or 'void(entity, float, ...)'. The
    // other codes come straight from the table.
    if (t->code != TYPE_FUNCTION) return names[t->code];
    std::string s = TypeText(t->ret) + "(";
    for (size_t i = 0; i < t->params.size(); ++i) s += (i ? ", " : "") + TypeText(t->params[i]);
    if (t->varargs) s += t->params.empty() ? "..." : ", ...";
    return s + ")";
}

// Size in global words. A vector takes three consecutive words for x, y and z. Functions, fields,
// strings and entities are each one word holding an index, an offset or a reference.
int TypeSize(const TypeP& t) { return t->code == TYPE_VECTOR ? 3 : 1; }

// ---- Syntax tree -------------------------------------------------------------

struct Expr;
using ExprP = std::unique_ptr<Expr>;

// One node type serves every expression kind. Member keeps the base in a and the member name in
// text; Call keeps the callee in a and the arguments in args; Binary and Assign use a and b for
// left and right; Unary uses only a. Nodes copy file and line, since the tokens are replaced when
// the next source is parsed.
struct Expr {
    enum Kind { Num, Str, Vec, Name, Call, Member, Unary, Binary, Assign } kind;
    int file = 0, line = 0;
    float num = 0;
    float vec[3] = {0, 0, 0};
    std::string text;  // string contents, name, member name
    Tok op = Tok::End;
    ExprP a, b;
    std::vector<ExprP> args;
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;

struct LocalDecl {
    std::string name;
    TypeP type;
    ExprP init;
    int line = 0;
};

struct Stmt {
    enum Kind { Block, ExprS, If, While, Do, Return, Local, State, Empty } kind;
    int file = 0, line = 0;
    // e holds the condition, the returned value (null for a bare return), the expression of an
    // expression statement, or the frame of a State. e2 is used only by State, for its function.
    ExprP e, e2;
    std::vector<StmtP> body;  // Block
    StmtP s1, s2;             // If (then, else), While/Do body
    std::vector<LocalDecl> locals;
};

// Looks through the whole subtree, callee and arguments included. Protect uses the answer to
// decide whether a value sitting in the return slot has to be copied aside first.
bool ContainsCall(const Expr* e) {
    if (!e) return false;
    if (e->kind == Expr::Call) return true;
    if (ContainsCall(e->a.get()) || ContainsCall(e->b.get())) return true;
    for (const ExprP& x : e->args)
        if (ContainsCall(x.get())) return true;
    return false;
}

// ---- Symbols -----------------------------------------------------------------

struct Symbol {
    enum Kind { Var, Const, Func, Field } kind = Var;
    std::string name;
    TypeP type;
    int word = 0;       // global word (a field's word holds its offset)
    int field_ofs = 0;  // Field
    bool defined = false;   // Func: has a body or a builtin number
    int builtin = 0;        // Func: builtin number, 0 for a program function
    int func_index = 0;     // Func: index in the function table once numbered
    int file = 0, line = 0;
    // Kept as a tree until every source is parsed, because an initializer may name a function that
    // is defined further down and has no number yet.
    ExprP init;             // Var/Const: initial value
};

// A parsed body waiting for generation. Since bodies are generated only after all sources are
// parsed, a function may use globals and functions declared after it, without a prototype.
struct FuncDef {
    Symbol* sym;
    std::vector<std::string> param_names;
    StmtP body;
    int file, line;
};

struct OutDef {
    uint16_t type;
    uint16_t ofs;
    std::string name;
};

// One record of the function table. first_statement is an index into the statements for a program
// function and the negated builtin number for a builtin, so builtin 7 is stored as -7.
struct OutFunc {
    int32_t first_statement = 0, parm_start = 0, locals = 0;
    std::string name, file;
    int32_t num_parms = 0;
    uint8_t parm_size[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// An operand while a function is generated: its local words get their global
// place only once the function's frame size is known.
struct Opnd {
    // None is written out as 0, G is an absolute global word, L is an offset into the frame of the
    // current function, and Imm is a branch distance that must not be moved by the frame base.
    enum K { None, G, L, Imm } k = None;
    int v = 0;
};
Opnd G(int w) { return {Opnd::G, w}; }

// A statement whose operands are still symbolic. GenFunction turns them into 16-bit words once it
// knows where the frame lies.
struct IStmt {
    uint16_t op;
    Opnd a, b, c;
};

// The result of generating an expression. loc may be a variable's own words, a pooled constant, a
// temporary or the return slot, so code that receives a Val must not write to loc as if it owned
// it.
struct Val {
    TypeP type;
    Opnd loc;
};

// Something that can be read and maybe written: a variable's words, or a
// field of an edict (entity value + operand holding the field offset).
struct Place {
    bool field = false;
    TypeP type;
    Opnd var;                  // !field
    Val ent;                   // field
    Opnd fld;                  // field
    std::optional<int> fofs;   // field: offset when known at compile time
    bool writable = true;
    std::string what;          // for messages
};

constexpr int kMaxGlobals = 32767;  // operands are signed 16-bit
constexpr int kMaxErrors = 20;

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool IsTypeKeyword(const std::string& s) {
    return s == "void" || s == "float" || s == "vector" || s == "string" || s == "entity";
}

bool IsKeyword(const std::string& s) {
    return IsTypeKeyword(s) || s == "const" || s == "if" || s == "else" || s == "while" || s == "do" ||
           s == "return";
}

// ---- The compiler ------------------------------------------------------------

class Compiler {
public:
    // Keeps a reference, not a copy, so the sources must outlive the compiler. Run does not reset
    // the tables, which makes an object good for one run.
    explicit Compiler(const std::vector<Source>& sources) : sources_(sources) {}
    CompileResult Run();

private:
    const std::vector<Source>& sources_;
    std::string errors_;
    int error_count_ = 0;

    // Parser state.
    std::vector<Token> toks_;
    // Index of the current token in toks_. It stops at the last token, so Peek and Next have
    // something to return even after the end of the source.
    size_t pos_ = 0;
    int depth_ = 0;  // nesting of statements and expressions, bounded to keep the stack safe

    // Program.
    int32_t crc_ = 0;
    std::map<std::string, Symbol*> symbols_;
    // A deque, because symbols_, order_ and FuncDef hold raw pointers to its elements, and
    // appending to a deque leaves existing elements where they are. A vector would break those
    // pointers when it grows.
    std::deque<Symbol> symbol_store_;
    std::vector<Symbol*> order_;  // declaration order
    std::vector<FuncDef> funcdefs_;
    // Starts with the reserved words, which hold the return slot and the argument slots. The first
    // declared symbol therefore gets word RESERVED_GLOBALS.
    std::vector<uint32_t> globals_ = std::vector<uint32_t>(RESERVED_GLOBALS, 0);
    int field_words_ = 0;
    std::vector<OutDef> fielddefs_, localdefs_;
    std::vector<OutFunc> functions_;
    std::vector<Statement> statements_;
    std::string strings_;
    std::map<std::string, int32_t> string_ofs_;
    // Constant pools from a value to the global word that holds it, so repeated literals share one
    // word. Floats are keyed by their bits, strings by their offset in the string lump and fields
    // by their field offset.
    std::map<uint32_t, int> float_consts_, string_consts_, field_consts_;
    std::map<std::array<uint32_t, 3>, int> vector_consts_;

    // Function being generated.
    const FuncDef* fn_ = nullptr;
    std::vector<IStmt> code_;
    int frame_size_ = 0;
    // Innermost block last. Entry 0 holds the parameters, and each Block statement pushes one
    // more.
    std::vector<std::map<std::string, Val>> scopes_;
    // Every named parameter and local of the function, kept after its scope is popped so that
    // GenFunction can still write definitions for it.
    std::vector<std::pair<std::string, Val>> frame_names_;
    // Frame offsets of released temporaries, split by size: a vector needs three adjacent words,
    // which loose single words could not promise.
    std::vector<int> free1_, free3_;
    std::vector<std::pair<int, int>> temps_;  // (frame offset, size) in use

    // The first 20 faults are written out and later ones are only counted. With 23 faults there
    // are 20 lines, and Run adds a note that 3 more are not shown.
    void Error(int file, int line, const std::string& msg) {
        if (error_count_++ >= kMaxErrors) return;
        const std::string& name = file >= 0 && size_t(file) < sources_.size() ? sources_[size_t(file)].name : "?";
        errors_ += name + ":" + std::to_string(line) + ": error: " + msg + "\n";
    }

    // -- parsing
    const Token& Peek(size_t ahead = 0) const {
        // Looking past the end gives the last token, so a lookahead such as Peek(1) needs no
        // bounds check. The token list must not be empty.
        size_t i = pos_ + ahead;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    const Token& Next() {
        const Token& t = Peek();
        // Never steps past the last token. The parse loops rely on this: they keep seeing Tok::End
        // there and stop.
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    bool Is(Tok k) const { return Peek().kind == k; }
    bool IsWord(const char* w) const { return Peek().kind == Tok::Ident && Peek().text == w; }
    bool Accept(Tok k) {
        if (!Is(k)) return false;
        Next();
        return true;
    }
    [[noreturn]] void Fail(const Token& t, const std::string& msg) { throw CompileError(t.file, t.line, msg); }
    [[noreturn]] void Fail(const Expr& e, const std::string& msg) { throw CompileError(e.file, e.line, msg); }
    // Guards the recursion of ParseStatement, ParseAssign and ParseUnary for as long as it is in
    // scope. Level 256 still passes and 257 throws. One pair of parentheses costs two levels, one
    // in ParseAssign and one in ParseUnary.
    struct Nest {
        Compiler& c;
        Nest(Compiler& comp, const Token& at) : c(comp) {
            if (++c.depth_ > 256) {
                // A constructor that throws gets no destructor call, so its own increment would
                // stay behind. Clearing the count here, with the check against 0 in the
                // destructor, leaves the depth at 0 after the outer guards unwind.
                c.depth_ = 0;
                throw CompileError(at.file, at.line, "statements or expressions nested too deeply");
            }
        }
        ~Nest() { if (c.depth_ > 0) --c.depth_; }
    };
    // Consumes the token and returns it. The reference points into toks_ and holds until the next
    // source is lexed.
    const Token& Expect(Tok k, const char* context) {
        if (!Is(k)) {
            std::string got = Peek().kind == Tok::Ident ? "'" + Peek().text + "'" : TokName(Peek().kind);
            Fail(Peek(), std::string("expected ") + TokName(k) + " " + context + ", found " + got);
        }
        return Next();
    }
    std::string ExpectName(const char* context) {
        const Token& t = Peek();
        // Keywords arrive as plain identifiers, so they have to be refused here. This also applies
        // after '.', which means no field can carry a keyword as its name.
        if (t.kind != Tok::Ident || IsKeyword(t.text)) {
            std::string got = t.kind == Tok::Ident ? "'" + t.text + "'" : TokName(t.kind);
            Fail(t, std::string("expected a name ") + context + ", found " + got);
        }
        Next();
        return t.text;
    }

    void ParseFile(int file);
    void ParseTopLevel();
    TypeP ParseType();
    TypeP ParseParams(TypeP ret, std::vector<std::string>* names);
    StmtP ParseStatement();
    StmtP ParseBlock();
    ExprP ParseExpr();
    ExprP ParseAssign();
    ExprP ParseBinary(int level);
    ExprP ParseUnary();
    ExprP ParsePostfix();
    ExprP ParsePrimary();
    ExprP MakeExpr(Expr::Kind k, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->file = at.file;
        e->line = at.line;
        return e;
    }

    // -- declarations
    Symbol* Declare(Symbol::Kind kind, const std::string& name, TypeP type, const Token& at);
    int AllocGlobal(int words, int file, int line);
    int32_t AddString(const std::string& s);

    // -- constants
    int ConstFloat(float f);
    int ConstVector(const float v[3]);
    int ConstString(const std::string& s);
    int ConstField(int ofs);
    void SetInitial(Symbol& s);

    // -- generation
    void GenFunction(const FuncDef& def);
    int Emit(uint16_t op, Opnd a = {}, Opnd b = {}, Opnd c = {});
    int Here() const { return int(code_.size()); }
    void PatchJump(int at, int target);
    Opnd Temp(const TypeP& t);
    size_t TempMark() const { return temps_.size(); }
    void ReleaseTemps(size_t mark);
    // The frame only grows. Blocks that have ended do not give back the words of their locals;
    // only temporaries are reused, through the free pools.
    Opnd AllocFrame(int words) {
        Opnd o{Opnd::L, frame_size_};
        frame_size_ += words;
        return o;
    }
    void GenStatement(const Stmt& s);
    int GenJump(const Expr& cond, bool when_true);
    Val GenExpr(const Expr& e);
    Val GenValue(const Expr& e);  // as GenExpr, but refuses void
    Val GenCall(const Expr& e);
    Val GenBinary(const Expr& e);
    Val GenUnary(const Expr& e);
    Val GenAssign(const Expr& e);
    bool Retarget(const Opnd& from, const Opnd& to);
    Place GenPlace(const Expr& e);
    Val Load(const Place& p);
    Val Truth(const Val& v);
    void Protect(Val& v, const Expr* later);
    Val ConstValue(const Expr& e, const TypeP& want);
    const Val* FindLocal(const std::string& name) const;
    Symbol* FindField(const std::string& name, Opnd& fld, TypeP& inner);

    std::vector<uint8_t> Write();
};

// ---- Parsing -----------------------------------------------------------------

void Compiler::ParseFile(int file) {
    // Replaces the tokens of the previous source, which ends the life of every Token reference
    // taken so far. Symbols and syntax nodes survive because they copied what they need.
    toks_ = Lex(sources_[size_t(file)].text, file);
    pos_ = 0;
    while (!Is(Tok::End)) ParseTopLevel();
}

// A basic type followed directly by '(' becomes a function type returning it. So 'void() think' is
// a type and then a name, while 'void think()' leaves the parenthesis to ParseTopLevel.
TypeP Compiler::ParseType() {
    const Token& t = Peek();
    if (t.kind != Tok::Ident || !IsTypeKeyword(t.text)) {
        std::string got = t.kind == Tok::Ident ? "'" + t.text + "'" : TokName(t.kind);
        Fail(t, "expected a type, found " + got);
    }
    Next();
    TypeP base = Basic(t.text == "void" ? TYPE_VOID : t.text == "float" ? TYPE_FLOAT :
                       t.text == "vector" ? TYPE_VECTOR : t.text == "string" ? TYPE_STRING : TYPE_ENTITY);
    // Types written this way pass no names list, so any parameter names inside them are parsed and
    // dropped.
    if (Is(Tok::LParen)) return ParseParams(base, nullptr);
    return base;
}

// "(" [param {, param} [, ...] | ... | void] ")" where param is [.]type [name].
TypeP Compiler::ParseParams(TypeP ret, std::vector<std::string>* names) {
    const Token& open = Expect(Tok::LParen, "to start the parameters");
    auto t = std::make_shared<Type>();
    t->code = TYPE_FUNCTION;
    t->ret = ret;
    // The second token has to be looked at because 'void' can also begin a parameter of function
    // type, as in 'f(void() callback)'.
    if (IsWord("void") && Peek(1).kind == Tok::RParen) {
        Next();
    } else if (!Is(Tok::RParen)) {
        while (true) {
            if (Accept(Tok::Ellipsis)) {
                t->varargs = true;
                // Nothing may follow '...': after the break the closing parenthesis is expected.
                break;
            }
            bool field = Accept(Tok::Dot);
            const Token& at = Peek();
            TypeP pt = ParseType();
            if (field) {
                auto f = std::make_shared<Type>();
                f->code = TYPE_FIELD;
                f->inner = pt;
                pt = f;
            } else if (pt->code == TYPE_VOID) {
                Fail(at, "a parameter cannot be void");
            }
            std::string name;
            if (Peek().kind == Tok::Ident && !IsKeyword(Peek().text)) name = Next().text;
            t->params.push_back(pt);
            // An unnamed parameter adds an empty string, which keeps names and params the same
            // length. ParseTopLevel refuses empty names once it sees a body, and GenFunction
            // relies on the matching indices.
            if (names) names->push_back(name);
            if (!Accept(Tok::Comma)) break;
        }
    }
    Expect(Tok::RParen, "after the parameters");
    if (t->params.size() > 8) Fail(open, "a function takes at most 8 parameters");
    return t;
}

// Reads one declaration. Global words are handed out as names are met, while initial values and
// bodies are only stored as trees, so nothing but declared names takes words during parsing and
// the layout follows the declarations.
void Compiler::ParseTopLevel() {
    const Token& start = Peek();
    if (Accept(Tok::Semi)) return;
    if (Accept(Tok::Hash)) {
        if (!IsWord("crc")) Fail(Peek(), "unknown directive; the only one is '#crc NUMBER'");
        Next();
        const Token& n = Expect(Tok::Number, "after '#crc'");
        // Written as a negated range test so that a value that is not a number fails too, and so
        // that the conversion to int64_t runs only on values inside the range.
        if (!(n.num >= 0 && n.num < 2147483648.0) || n.num != float(int64_t(n.num)))
            Fail(n, "the CRC is a whole number from 0 up");
        crc_ = int32_t(n.num);
        return;
    }
    if (Accept(Tok::Dot)) {
        TypeP inner = ParseType();
        if (inner->code == TYPE_VOID) Fail(start, "a field cannot be void");
        auto ft = std::make_shared<Type>();
        ft->code = TYPE_FIELD;
        ft->inner = inner;
        do {
            const Token& at = Peek();
            std::string name = ExpectName("for the field");
            Symbol* s = Declare(Symbol::Field, name, ft, at);
            // Fields are packed in declaration order. After '.float a; .vector b; .float c;' as
            // the first fields, a is at offset 0, b at 1 and c at 4, and field_words_ is 5.
            s->field_ofs = field_words_;
            if (field_words_ + TypeSize(inner) > 65535) Fail(at, "too many field words");
            field_words_ += TypeSize(inner);
            globals_[size_t(s->word)] = uint32_t(s->field_ofs);
            // Registers the field's own global word as the constant for its offset, so ConstField
            // finds it instead of allocating a second word.
            field_consts_.emplace(uint32_t(s->field_ofs), s->word);
            // The field table lists the type of the value, for example float. The same name also
            // appears among the global definitions through order_, there with the field type, at
            // the word that holds the offset.
            fielddefs_.push_back({inner->code, uint16_t(s->field_ofs), name});
        } while (Accept(Tok::Comma));
        Expect(Tok::Semi, "after the field declaration");
        return;
    }
    bool is_const = false;
    if (IsWord("const")) {
        Next();
        is_const = true;
    }
    TypeP type = ParseType();
    const Token& name_tok = Peek();
    std::string name = ExpectName("to declare");
    if (Is(Tok::LParen)) {
        // A function: prototype, builtin or definition.
        if (is_const) Fail(start, "'const' does not apply to functions");
        std::vector<std::string> names;
        TypeP ft = ParseParams(type, &names);
        Symbol* s;
        auto it = symbols_.find(name);
        // A repeated declaration reuses the symbol, so the function keeps the word and the place
        // in order_ that its first prototype gave it. The types must match exactly, '...'
        // included.
        if (it != symbols_.end()) {
            s = it->second;
            if (s->kind != Symbol::Func)
                Fail(name_tok, "'" + name + "' is already declared as something other than a function");
            if (!SameType(s->type, ft))
                Fail(name_tok, "'" + name + "' was declared as " + TypeText(s->type) + ", now as " + TypeText(ft));
        } else {
            s = Declare(Symbol::Func, name, ft, name_tok);
        }
        if (Accept(Tok::Semi)) return;
        if (s->defined) Fail(name_tok, "function '" + name + "' is defined twice");
        if (Accept(Tok::Assign)) {
            Expect(Tok::Hash, "for a builtin ('= #NUMBER')");
            const Token& n = Expect(Tok::Number, "after '#'");
            if (!(n.num >= 1 && n.num < 2147483648.0) || n.num != float(int64_t(n.num)))
                Fail(n, "a builtin number is a whole number from 1 up");
            s->builtin = int(n.num);
            s->defined = true;
            // Moves the position from the prototype to the definition. Run takes the source name
            // in the function table from this.
            s->file = name_tok.file;
            s->line = name_tok.line;
            Expect(Tok::Semi, "after the builtin number");
            return;
        }
        if (ft->varargs) Fail(name_tok, "only builtins take '...'");
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].empty()) Fail(name_tok, "parameter " + std::to_string(i + 1) + " of '" + name + "' needs a name");
        s->defined = true;
        s->file = name_tok.file;
        s->line = name_tok.line;
        StmtP body = ParseBlock();
        // Uses the names of the definition, not those of an earlier prototype. The symbol may have
        // been created by that prototype.
        funcdefs_.push_back({s, std::move(names), std::move(body), name_tok.file, name_tok.line});
        return;
    }
    // Global variables or constants.
    if (type->code == TYPE_VOID) Fail(name_tok, "a variable cannot be void");
    const Token* at = &name_tok;
    while (true) {
        Symbol* s = Declare(is_const ? Symbol::Const : Symbol::Var, name, type, *at);
        if (Accept(Tok::Assign)) s->init = ParseAssign();
        else if (is_const) Fail(*at, "constant '" + name + "' needs a value");
        if (!Accept(Tok::Comma)) break;
        // Each further name gets its own token, so that faults point at that name and not at the
        // first one in the list.
        at = &Peek();
        name = ExpectName("to declare");
    }
    Expect(Tok::Semi, "after the declaration");
}

// There is one name space for variables, constants, functions and fields, so a field and a
// function cannot share a name. A repeated function prototype never gets here, because
// ParseTopLevel looks the name up first.
Symbol* Compiler::Declare(Symbol::Kind kind, const std::string& name, TypeP type, const Token& at) {
    if (symbols_.count(name)) Fail(at, "'" + name + "' is already declared");
    symbol_store_.emplace_back();
    Symbol* s = &symbol_store_.back();
    s->kind = kind;
    s->name = name;
    s->type = type;
    s->file = at.file;
    s->line = at.line;
    // Functions and fields take one word whatever their result or value type is: it holds the
    // function index or the field offset.
    int words = kind == Symbol::Var || kind == Symbol::Const ? TypeSize(type) : 1;
    s->word = AllocGlobal(words, at.file, at.line);
    symbols_[name] = s;
    order_.push_back(s);
    return s;
}

// Appends zeroed words and returns the first. Growing may move the storage of globals_, so callers
// keep word numbers, not pointers. Words are never freed, and the limit keeps every returned word
// within a signed 16-bit operand.
int Compiler::AllocGlobal(int words, int file, int line) {
    int w = int(globals_.size());
    if (w + words > kMaxGlobals)
        throw CompileError(file, line, "the program needs more than 32767 global words");
    globals_.resize(size_t(w + words), 0);
    return w;
}

StmtP Compiler::ParseBlock() {
    const Token& open = Expect(Tok::LBrace, "to start a block");
    auto s = std::make_unique<Stmt>();
    s->kind = Stmt::Block;
    s->file = open.file;
    s->line = open.line;
    while (!Is(Tok::RBrace)) {
        // Blames the opening brace, since the end of the source says nothing about which block was
        // left open.
        if (Is(Tok::End)) Fail(open, "block is not closed by '}'");
        s->body.push_back(ParseStatement());
    }
    Next();
    return s;
}

StmtP Compiler::ParseStatement() {
    const Token& t = Peek();
    Nest nest(*this, t);
    auto s = std::make_unique<Stmt>();
    s->file = t.file;
    s->line = t.line;
    // The guard above has already counted this level, so nested blocks are bounded although
    // ParseBlock has no guard of its own.
    if (t.kind == Tok::LBrace) return ParseBlock();
    if (Accept(Tok::Semi)) {
        s->kind = Stmt::Empty;
        return s;
    }
    if (t.kind == Tok::LBracket) {
        // [frame, think_function];
        Next();
        s->kind = Stmt::State;
        s->e = ParseExpr();
        Expect(Tok::Comma, "between the frame and the function of '[frame, function]'");
        s->e2 = ParseExpr();
        Expect(Tok::RBracket, "to close '[frame, function]'");
        Expect(Tok::Semi, "after '[frame, function]'");
        return s;
    }
    // A leading dot or a type keyword can only start a declaration, because neither can start an
    // expression.
    if (t.kind == Tok::Dot || (t.kind == Tok::Ident && IsTypeKeyword(t.text))) {
        s->kind = Stmt::Local;
        bool field = Accept(Tok::Dot);
        TypeP type = ParseType();
        if (field) {
            auto f = std::make_shared<Type>();
            f->code = TYPE_FIELD;
            f->inner = type;
            type = f;
        }
        if (type->code == TYPE_VOID || (field && type->inner->code == TYPE_VOID)) Fail(t, "a variable cannot be void");
        do {
            LocalDecl d;
            d.line = Peek().line;
            d.name = ExpectName("for the local variable");
            d.type = type;
            if (Is(Tok::LParen)) Fail(Peek(), "functions cannot be declared inside a function");
            if (Accept(Tok::Assign)) d.init = ParseAssign();
            s->locals.push_back(std::move(d));
        } while (Accept(Tok::Comma));
        Expect(Tok::Semi, "after the declaration");
        return s;
    }
    if (t.kind == Tok::Ident) {
        if (t.text == "if") {
            Next();
            s->kind = Stmt::If;
            Expect(Tok::LParen, "after 'if'");
            s->e = ParseExpr();
            Expect(Tok::RParen, "after the condition");
            s->s1 = ParseStatement();
            // The inner 'if' is parsed first and takes the 'else', so in 'if (a) if (b) x(); else
            // y();' the 'else' belongs to the test of b.
            if (IsWord("else")) {
                Next();
                s->s2 = ParseStatement();
            }
            return s;
        }
        if (t.text == "while") {
            Next();
            s->kind = Stmt::While;
            Expect(Tok::LParen, "after 'while'");
            s->e = ParseExpr();
            Expect(Tok::RParen, "after the condition");
            s->s1 = ParseStatement();
            return s;
        }
        if (t.text == "do") {
            Next();
            s->kind = Stmt::Do;
            s->s1 = ParseStatement();
            if (!IsWord("while")) Fail(Peek(), "expected 'while' after the body of 'do'");
            Next();
            Expect(Tok::LParen, "after 'while'");
            s->e = ParseExpr();
            Expect(Tok::RParen, "after the condition");
            Expect(Tok::Semi, "after 'do ... while (...)'");
            return s;
        }
        if (t.text == "return") {
            Next();
            s->kind = Stmt::Return;
            if (!Is(Tok::Semi)) s->e = ParseExpr();
            Expect(Tok::Semi, "after 'return'");
            return s;
        }
        // An 'if' consumes its own 'else', so one that is met at the start of a statement has no
        // partner.
        if (t.text == "else") Fail(t, "'else' without 'if'");
        if (t.text == "const") Fail(t, "constants are declared outside functions");
    }
    s->kind = Stmt::ExprS;
    s->e = ParseExpr();
    Expect(Tok::Semi, "after the statement");
    return s;
}

ExprP Compiler::ParseExpr() { return ParseAssign(); }

// Assignment groups to the right: 'a = b = c' becomes a = (b = c). The left side may be any
// expression here; GenAssign later refuses what cannot be written, for example 'a + b = c'.
ExprP Compiler::ParseAssign() {
    Nest nest(*this, Peek());
    ExprP left = ParseBinary(0);
    if (Is(Tok::Assign)) {
        const Token& at = Next();
        ExprP e = MakeExpr(Expr::Assign, at);
        e->a = std::move(left);
        e->b = ParseAssign();
        return e;
    }
    return left;
}

// Binary levels, loosest first: || && | & (== !=) (< <= > >=) (+ -) (* /).
ExprP Compiler::ParseBinary(int level) {
    static const std::vector<std::vector<Tok>> levels = {
        {Tok::OrOr}, {Tok::AndAnd}, {Tok::Pipe}, {Tok::Amp}, {Tok::Eq, Tok::Ne},
        {Tok::Lt, Tok::Le, Tok::Gt, Tok::Ge}, {Tok::Plus, Tok::Minus}, {Tok::Star, Tok::Slash}};
    // Past the last level there are no binary operators left, and the unary ones bind tighter than
    // all of them.
    if (level == int(levels.size())) return ParseUnary();
    ExprP left = ParseBinary(level + 1);
    while (true) {
        Tok k = Peek().kind;
        bool match = false;
        for (Tok l : levels[size_t(level)]) match = match || l == k;
        if (!match) return left;
        const Token& at = Next();
        ExprP e = MakeExpr(Expr::Binary, at);
        e->op = k;
        e->a = std::move(left);
        e->b = ParseBinary(level + 1);
        left = std::move(e);
    }
}

ExprP Compiler::ParseUnary() {
    Nest nest(*this, Peek());
    if (Is(Tok::Minus) || Is(Tok::Not)) {
        const Token& at = Next();
        ExprP operand = ParseUnary();
        // Fold a minus on a literal so that '-1' is one constant.
        if (at.kind == Tok::Minus && operand->kind == Expr::Num) {
            operand->num = -operand->num;
            return operand;
        }
        if (at.kind == Tok::Minus && operand->kind == Expr::Vec) {
            for (float& v : operand->vec) v = -v;
            return operand;
        }
        ExprP e = MakeExpr(Expr::Unary, at);
        e->op = at.kind;
        e->a = std::move(operand);
        return e;
    }
    return ParsePostfix();
}

// Calls and members chain from left to right, each wrapping what was read so far.
// 'self.owner.think()' becomes a Call whose callee is the member think of the member owner of
// self.
ExprP Compiler::ParsePostfix() {
    ExprP e = ParsePrimary();
    while (true) {
        if (Is(Tok::LParen)) {
            const Token& at = Next();
            ExprP call = MakeExpr(Expr::Call, at);
            call->a = std::move(e);
            if (!Is(Tok::RParen)) {
                // Arguments are separated by the commas read here; there is no comma operator in
                // expressions.
                do call->args.push_back(ParseAssign());
                while (Accept(Tok::Comma));
            }
            Expect(Tok::RParen, "after the arguments");
            e = std::move(call);
        } else if (Is(Tok::Dot)) {
            const Token& at = Next();
            ExprP m = MakeExpr(Expr::Member, at);
            m->a = std::move(e);
            m->text = ExpectName("after '.'");
            e = std::move(m);
        } else {
            return e;
        }
    }
}

ExprP Compiler::ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
    case Tok::Number: {
        Next();
        ExprP e = MakeExpr(Expr::Num, t);
        e->num = t.num;
        return e;
    }
    case Tok::String: {
        Next();
        ExprP e = MakeExpr(Expr::Str, t);
        e->text = t.text;
        return e;
    }
    case Tok::Vector: {
        Next();
        ExprP e = MakeExpr(Expr::Vec, t);
        std::memcpy(e->vec, t.vec, sizeof e->vec);
        return e;
    }
    case Tok::LParen: {
        Next();
        ExprP e = ParseExpr();
        Expect(Tok::RParen, "to close '('");
        return e;
    }
    case Tok::Ident:
        if (!IsKeyword(t.text)) {
            Next();
            ExprP e = MakeExpr(Expr::Name, t);
            e->text = t.text;
            return e;
        }
        break;
    default:
        break;
    }
    std::string got = t.kind == Tok::Ident ? "'" + t.text + "'" : TokName(t.kind);
    Fail(t, "expected an expression, found " + got);
}

// ---- Strings and constants ---------------------------------------------------

int32_t Compiler::AddString(const std::string& s) {
    auto it = string_ofs_.find(s);
    if (it != string_ofs_.end()) return it->second;
    int32_t ofs = int32_t(strings_.size());
    strings_.append(s.c_str(), std::strlen(s.c_str()));  // stops at an embedded zero
    strings_.push_back('\0');
    string_ofs_.emplace(s, ofs);
    return ofs;
}

// Compares bits, not values, so 0 and -0 keep separate words, and a lookup cannot go wrong on a
// value that is unequal to itself.
int Compiler::ConstFloat(float f) {
    uint32_t bits = FloatBits(f);
    auto it = float_consts_.find(bits);
    if (it != float_consts_.end()) return it->second;
    int w = AllocGlobal(1, fn_ ? fn_->file : 0, fn_ ? fn_->line : 0);
    globals_[size_t(w)] = bits;
    float_consts_.emplace(bits, w);
    return w;
}

// The key covers all three components. Component words are not shared with the float pool, because
// a vector operand needs them side by side.
int Compiler::ConstVector(const float v[3]) {
    std::array<uint32_t, 3> key = {FloatBits(v[0]), FloatBits(v[1]), FloatBits(v[2])};
    auto it = vector_consts_.find(key);
    if (it != vector_consts_.end()) return it->second;
    int w = AllocGlobal(3, fn_ ? fn_->file : 0, fn_ ? fn_->line : 0);
    for (int k = 0; k < 3; ++k) globals_[size_t(w + k)] = key[size_t(k)];
    vector_consts_.emplace(key, w);
    return w;
}

int Compiler::ConstString(const std::string& s) {
    uint32_t ofs = uint32_t(AddString(s));
    auto it = string_consts_.find(ofs);
    if (it != string_consts_.end()) return it->second;
    int w = AllocGlobal(1, fn_ ? fn_->file : 0, fn_ ? fn_->line : 0);
    globals_[size_t(w)] = ofs;
    string_consts_.emplace(ofs, w);
    return w;
}

// Needed for offsets no declared field starts at, such as the y of a vector field. For a vector
// field at offset 10, y needs a word holding 11, which is allocated here the first time.
int Compiler::ConstField(int ofs) {
    auto it = field_consts_.find(uint32_t(ofs));
    if (it != field_consts_.end()) return it->second;
    int w = AllocGlobal(1, fn_ ? fn_->file : 0, fn_ ? fn_->line : 0);
    globals_[size_t(w)] = uint32_t(ofs);
    field_consts_.emplace(uint32_t(ofs), w);
    return w;
}

// The value of a global's initializer: literals, negated literals, defined
// functions and fields.
Val Compiler::ConstValue(const Expr& e, const TypeP& want) {
    TypeP got;
    Val v;
    switch (e.kind) {
    case Expr::Num: got = Basic(TYPE_FLOAT); v.loc = G(ConstFloat(e.num)); break;
    case Expr::Str: got = Basic(TYPE_STRING); v.loc = G(ConstString(e.text)); break;
    case Expr::Vec: got = Basic(TYPE_VECTOR); v.loc = G(ConstVector(e.vec)); break;
    case Expr::Name: {
        auto it = symbols_.find(e.text);
        if (it == symbols_.end()) Fail(e, "unknown name '" + e.text + "'");
        Symbol* s = it->second;
        // A prototype alone has no function number, so its word would give the null function.
        // Refusing it here turns that into a message at the place of use.
        if (s->kind == Symbol::Func && !s->defined)
            Fail(e, "function '" + s->name + "' is declared but never defined");
        // A constant cannot serve as the initial value of another global: after 'const float A =
        // 1;' the line 'float B = A;' is refused.
        if (s->kind != Symbol::Func && s->kind != Symbol::Field)
            Fail(e, "an initial value must be a literal, a function or a field");
        got = s->type;
        v.loc = G(s->word);
        break;
    }
    default: Fail(e, "an initial value must be a literal, a function or a field");
    }
    // The types must match exactly; a float does not widen to a vector.
    if (!SameType(got, want)) Fail(e, "cannot initialize " + TypeText(want) + " with " + TypeText(got));
    v.type = got;
    return v;
}

// ConstValue may append pool words and so move globals_; indexing starts only after it has
// returned. For a function or a field, the copied word is its index or offset, so functions must
// already be numbered.
void Compiler::SetInitial(Symbol& s) {
    Val v = ConstValue(*s.init, s.type);
    for (int k = 0; k < TypeSize(s.type); ++k) globals_[size_t(s.word + k)] = globals_[size_t(v.loc.v + k)];
}

// ---- Generation ----------------------------------------------------------------

int Compiler::Emit(uint16_t op, Opnd a, Opnd b, Opnd c) {
    code_.push_back({op, a, b, c});
    return int(code_.size()) - 1;
}

// Branch distances are relative to the branching statement itself.
void Compiler::PatchJump(int at, int target) {
    IStmt& s = code_[size_t(at)];
    // For a branch at 4 that should land on 9 this stores 5; a backward branch gets a negative
    // distance. Being relative, it needs no change when the function is appended to the program's
    // statements.
    Opnd d{Opnd::Imm, target - at};
    // OP_GOTO has no condition, so its distance sits in a. The conditional branches keep the
    // condition in a and the distance in b.
    if (s.op == OP_GOTO) s.a = d;
    else s.b = d;
}

// Takes a released slot of the same size before growing the frame. The slot stays reserved until
// ReleaseTemps goes back below it, and it may still hold an old value until it is written.
Opnd Compiler::Temp(const TypeP& t) {
    int size = TypeSize(t);
    std::vector<int>& pool = size == 3 ? free3_ : free1_;
    Opnd o;
    if (!pool.empty()) {
        o = {Opnd::L, pool.back()};
        pool.pop_back();
    } else {
        o = AllocFrame(size);
    }
    temps_.push_back({o.v, size});
    return o;
}

// Frees everything taken since the mark. The caller must be done with each Val that points into
// those slots, since the next Temp may hand them out again.
void Compiler::ReleaseTemps(size_t mark) {
    while (temps_.size() > mark) {
        auto [ofs, size] = temps_.back();
        temps_.pop_back();
        (size == 3 ? free3_ : free1_).push_back(ofs);
    }
}

// Picks the copy by type, because a vector store moves three words and the others one.
uint16_t StoreOp(uint16_t code) {
    switch (code) {
    case TYPE_VECTOR: return OP_STORE_V;
    case TYPE_STRING: return OP_STORE_S;
    case TYPE_ENTITY: return OP_STORE_ENT;
    case TYPE_FIELD: return OP_STORE_FLD;
    case TYPE_FUNCTION: return OP_STORE_FNC;
    default: return OP_STORE_F;
    }
}

uint16_t OffsetOp(uint16_t base, uint16_t code) {
    // INDIRECT and STOREP run in the order F, V, S, ENT, FLD, FNC.
    switch (code) {
    case TYPE_VECTOR: return uint16_t(base + 1);
    case TYPE_STRING: return uint16_t(base + 2);
    case TYPE_ENTITY: return uint16_t(base + 3);
    case TYPE_FIELD: return uint16_t(base + 4);
    case TYPE_FUNCTION: return uint16_t(base + 5);
    default: return base;
    }
}

const Val* Compiler::FindLocal(const std::string& name) const {
    // Searches from the innermost block outward, so an inner declaration hides an outer one.
    // Parameters come last.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return &f->second;
    }
    return nullptr;
}

// A member name on an entity names a field: a local of field type first, then
// a declared field or global of field type.
Symbol* Compiler::FindField(const std::string& name, Opnd& fld, TypeP& inner) {
    // Only a local of field type counts here. A local float named like a field does not get in the
    // way of 'e.name', which still finds the declared field.
    if (const Val* l = FindLocal(name); l && l->type->code == TYPE_FIELD) {
        fld = l->loc;
        inner = l->type->inner;
        // Callers tell the outcomes apart by inner: it is set when a field was found, with a null
        // symbol meaning a local variable, and it is null when the name is no field.
        return nullptr;
    }
    auto it = symbols_.find(name);
    if (it != symbols_.end() && it->second->type->code == TYPE_FIELD) {
        fld = G(it->second->word);
        inner = it->second->type->inner;
        return it->second;
    }
    fld = {};
    inner = nullptr;
    return nullptr;
}

// A value in the return slot is overwritten by the next call: copy it aside
// when a call still follows before it is used.
void Compiler::Protect(Val& v, const Expr* later) {
    // Three words are checked because the return slot can hold a vector, and 'f().z' refers to its
    // last word. Values elsewhere are left alone, so no copy is emitted when none is needed.
    if (v.loc.k == Opnd::G && v.loc.v >= OFS_RETURN && v.loc.v < OFS_RETURN + 3 && ContainsCall(later)) {
        Opnd t = Temp(v.type);
        Emit(StoreOp(v.type->code), v.loc, t);
        v.loc = t;
    }
}

// Describes where an expression lives without reading the final step, so assignment and loading
// can share it. For 'self.enemy.health' it loads self.enemy into a temporary and returns the field
// health of that entity, still unread.
Place Compiler::GenPlace(const Expr& e) {
    Place p;
    if (e.kind == Expr::Name) {
        p.what = "'" + e.text + "'";
        if (const Val* l = FindLocal(e.text)) {
            p.type = l->type;
            p.var = l->loc;
            return p;
        }
        auto it = symbols_.find(e.text);
        if (it == symbols_.end()) Fail(e, "unknown name '" + e.text + "'");
        Symbol* s = it->second;
        // Without this check a call to a function that has only a prototype would compile and use
        // the null function.
        if (s->kind == Symbol::Func && !s->defined)
            Fail(e, "function '" + s->name + "' is declared but never defined");
        p.type = s->type;
        p.var = G(s->word);
        p.writable = s->kind == Symbol::Var;
        if (s->kind == Symbol::Const) p.what = "constant '" + s->name + "'";
        if (s->kind == Symbol::Func) p.what = "function '" + s->name + "'";
        if (s->kind == Symbol::Field) p.what = "field name '" + s->name + "'";
        return p;
    }
    if (e.kind == Expr::Member) {
        Place base = GenPlace(*e.a);
        if (base.type->code == TYPE_VECTOR) {
            int k = e.text == "x" ? 0 : e.text == "y" ? 1 : e.text == "z" ? 2 : -1;
            if (k < 0) Fail(e, "a vector has only the members x, y and z");
            // Copying the base keeps its writable flag, so a member of a constant vector or of a
            // call result stays read-only. It also keeps the entity, so 'e.origin.y = 3' writes
            // one word of the entity.
            p = base;
            p.type = Basic(TYPE_FLOAT);
            p.what = base.what + "." + e.text;
            if (!base.field) {
                p.var.v += k;
            } else {
                // The offset of the member has to be a constant. With a field held in a local
                // variable it is known only at run time, and no word could be prepared for it.
                if (!base.fofs) Fail(e, "cannot take a member of a vector reached through a field variable");
                p.fofs = *base.fofs + k;
                p.fld = G(ConstField(*p.fofs));
            }
            return p;
        }
        if (base.type->code != TYPE_ENTITY)
            Fail(e, "'.' needs an entity or a vector, not " + TypeText(base.type));
        p.field = true;
        p.ent = Load(base);
        TypeP inner;
        Symbol* s = FindField(e.text, p.fld, inner);
        if (!inner) Fail(e, "'" + e.text + "' is not a field");
        if (s && s->kind == Symbol::Field) p.fofs = s->field_ofs;
        p.type = inner;
        p.what = "field '" + e.text + "'";
        return p;
    }
    // Any other expression is computed and wrapped as a read-only place, which allows 'f().x' to
    // be read but not assigned.
    Val v = GenValue(e);
    p.type = v.type;
    p.var = v.loc;
    p.writable = false;
    p.what = "this expression";
    return p;
}

// A variable costs no statement: the value is its own location. A field is fetched from the entity
// into a new temporary by the INDIRECT opcode of its type.
Val Compiler::Load(const Place& p) {
    if (!p.field) return {p.type, p.var};
    Opnd t = Temp(p.type);
    Emit(OffsetOp(OP_INDIRECT_F, p.type->code), p.ent.loc, p.fld, t);
    return {p.type, t};
}

Val Compiler::GenValue(const Expr& e) {
    Val v = GenExpr(e);
    if (v.type->code == TYPE_VOID) Fail(e, "a void value is used");
    return v;
}

Val Compiler::GenExpr(const Expr& e) {
    switch (e.kind) {
    case Expr::Num: return {Basic(TYPE_FLOAT), G(ConstFloat(e.num))};
    case Expr::Str: return {Basic(TYPE_STRING), G(ConstString(e.text))};
    case Expr::Vec: return {Basic(TYPE_VECTOR), G(ConstVector(e.vec))};
    case Expr::Name:
    case Expr::Member: return Load(GenPlace(e));
    case Expr::Call: return GenCall(e);
    case Expr::Unary: return GenUnary(e);
    case Expr::Binary: return GenBinary(e);
    case Expr::Assign: return GenAssign(e);
    }
    Fail(e, "bad expression");
}

// Works in three steps: evaluate the callee, evaluate every argument, then fill the argument slots
// right before the call. Filling them earlier would let 'f(1, g(2))' lose its first argument,
// because the call of g uses the same slots.
Val Compiler::GenCall(const Expr& e) {
    Val callee = GenValue(*e.a);
    if (callee.type->code != TYPE_FUNCTION) Fail(e, "only a function can be called, not " + TypeText(callee.type));
    const Type& ft = *callee.type;
    size_t n = e.args.size();
    if (n < ft.params.size() || (n > ft.params.size() && !ft.varargs))
        Fail(e, (e.a->kind == Expr::Name ? "'" + e.a->text + "'" : std::string("the function")) + " takes " +
                    std::to_string(ft.params.size()) + (ft.varargs ? " or more" : "") + " argument" +
                    (ft.params.size() == 1 && !ft.varargs ? "" : "s") + ", the call passes " + std::to_string(n));
    if (n > 8) Fail(e, "a call passes at most 8 arguments");
    // Finds the first argument from a given index on that contains a call, or null. For 'f(g(), 1,
    // h())' the result of g is copied aside, because h is called before the slots are filled.
    auto later_call = [&](size_t from) {
        for (size_t j = from; j < n; ++j)
            if (ContainsCall(e.args[j].get())) return e.args[j].get();
        return static_cast<Expr*>(nullptr);
    };
    Protect(callee, later_call(0));
    std::vector<Val> args;
    for (size_t i = 0; i < n; ++i) {
        Val v = GenValue(*e.args[i]);
        // Arguments beyond the declared parameters go to '...' and are accepted with any type but
        // void.
        if (i < ft.params.size() && !SameType(v.type, ft.params[i]))
            Fail(*e.args[i], "argument " + std::to_string(i + 1) + " is " + TypeText(v.type) + ", the function wants " +
                                 TypeText(ft.params[i]));
        Protect(v, later_call(i + 1));
        args.push_back(v);
    }
    // Slots are three words apart whatever the argument's size, so every slot has room for a
    // vector: argument 2, counted from 0, starts at OFS_PARM0 + 6.
    for (size_t i = 0; i < n; ++i)
        Emit(StoreOp(args[i].type->code), args[i].loc, G(OFS_PARM0 + 3 * int(i)));
    // The argument count is part of the opcode: three arguments give OP_CALL0 + 3.
    Emit(uint16_t(OP_CALL0 + n), callee.loc);
    // The result stays in the return slot and is not copied here. Callers that evaluate something
    // else before using it go through Protect.
    return {ft.ret, G(OFS_RETURN)};
}

// A float that is non-zero exactly when v counts as true: vectors and strings
// need a test of their own (all components zero, empty text).
Val Compiler::Truth(const Val& v) {
    uint16_t code = v.type->code;
    if (code != TYPE_VECTOR && code != TYPE_STRING) return v;
    Opnd n = Temp(Basic(TYPE_FLOAT));
    Emit(code == TYPE_VECTOR ? OP_NOT_V : OP_NOT_S, v.loc, {}, n);
    Opnd t = Temp(Basic(TYPE_FLOAT));
    // The second negation restores the sense: a vector (0, 0, 5) gives 0 from OP_NOT_V and then 1
    // here.
    Emit(OP_NOT_F, n, {}, t);
    return {Basic(TYPE_FLOAT), t};
}

Val Compiler::GenUnary(const Expr& e) {
    Val v = GenValue(*e.a);
    Opnd t = Temp(Basic(v.type->code == TYPE_VECTOR && e.op == Tok::Minus ? TYPE_VECTOR : TYPE_FLOAT));
    if (e.op == Tok::Minus) {
        if (v.type->code == TYPE_FLOAT) {
            // There is no negate opcode in use here, so minus becomes a subtraction from a pooled
            // zero, for vectors as well.
            Emit(OP_SUB_F, G(ConstFloat(0)), v.loc, t);
        } else if (v.type->code == TYPE_VECTOR) {
            float zero[3] = {0, 0, 0};
            Emit(OP_SUB_V, G(ConstVector(zero)), v.loc, t);
        } else {
            Fail(e, "'-' cannot take " + TypeText(v.type));
        }
        return {v.type, t};
    }
    uint16_t op;
    switch (v.type->code) {
    case TYPE_FLOAT: op = OP_NOT_F; break;
    case TYPE_VECTOR: op = OP_NOT_V; break;
    case TYPE_STRING: op = OP_NOT_S; break;
    case TYPE_ENTITY: op = OP_NOT_ENT; break;
    default: op = OP_NOT_FNC; break;  // functions, fields: the word is zero
    }
    Emit(op, v.loc, {}, t);
    return {Basic(TYPE_FLOAT), t};
}

// Both sides are evaluated before the operator is emitted, and that includes '&&' and '||': in 'a
// && f()' the call runs even when a is false. The left value must therefore survive the right
// side, hence the Protect.
Val Compiler::GenBinary(const Expr& e) {
    Val l = GenValue(*e.a);
    Protect(l, e.b.get());
    Val r = GenValue(*e.b);
    uint16_t lc = l.type->code, rc = r.type->code;
    auto bad = [&]() -> Val {
        Fail(e, std::string("operator ") + TokName(e.op) + " cannot take " + TypeText(l.type) + " and " +
                    TypeText(r.type));
    };
    uint16_t op = 0;
    uint16_t result = TYPE_FLOAT;
    switch (e.op) {
    case Tok::AndAnd:
    case Tok::OrOr: {
        if (lc == TYPE_VOID || rc == TYPE_VOID) bad();
        l = Truth(l);
        r = Truth(r);
        op = e.op == Tok::AndAnd ? OP_AND : OP_OR;
        break;
    }
    case Tok::Eq:
    case Tok::Ne: {
        // Fields must agree in the type of their value, so a '.float' cannot be compared with a
        // '.vector'. Functions need only both be functions; their signatures are not compared.
        bool same = lc == rc && (lc != TYPE_FIELD || SameType(l.type, r.type));
        if (!same) bad();
        bool eq = e.op == Tok::Eq;
        switch (lc) {
        case TYPE_FLOAT: op = eq ? OP_EQ_F : OP_NE_F; break;
        case TYPE_VECTOR: op = eq ? OP_EQ_V : OP_NE_V; break;
        case TYPE_STRING: op = eq ? OP_EQ_S : OP_NE_S; break;
        case TYPE_FUNCTION: op = eq ? OP_EQ_FNC : OP_NE_FNC; break;
        default: op = eq ? OP_EQ_E : OP_NE_E; break;  // entities, fields: the words
        }
        break;
    }
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge:
        if (lc != TYPE_FLOAT || rc != TYPE_FLOAT) bad();
        op = e.op == Tok::Lt ? OP_LT : e.op == Tok::Le ? OP_LE : e.op == Tok::Gt ? OP_GT : OP_GE;
        break;
    case Tok::Plus:
    case Tok::Minus:
        if (lc != rc || (lc != TYPE_FLOAT && lc != TYPE_VECTOR)) bad();
        result = lc;
        if (e.op == Tok::Plus) op = lc == TYPE_FLOAT ? OP_ADD_F : OP_ADD_V;
        else op = lc == TYPE_FLOAT ? OP_SUB_F : OP_SUB_V;
        break;
    case Tok::Star:
        if (lc == TYPE_FLOAT && rc == TYPE_FLOAT) op = OP_MUL_F;
        else if (lc == TYPE_VECTOR && rc == TYPE_VECTOR) op = OP_MUL_V;  // dot product
        else if (lc == TYPE_FLOAT && rc == TYPE_VECTOR) { op = OP_MUL_FV; result = TYPE_VECTOR; }
        else if (lc == TYPE_VECTOR && rc == TYPE_FLOAT) { op = OP_MUL_VF; result = TYPE_VECTOR; }
        else bad();
        break;
    case Tok::Slash:
        if (lc != TYPE_FLOAT || rc != TYPE_FLOAT) bad();
        op = OP_DIV;
        break;
    case Tok::Amp:
    case Tok::Pipe:
        if (lc != TYPE_FLOAT || rc != TYPE_FLOAT) bad();
        op = e.op == Tok::Amp ? OP_BITAND : OP_BITOR;
        break;
    default: bad();
    }
    TypeP rt = Basic(result);
    Opnd t = Temp(rt);
    Emit(op, l.loc, r.loc, t);
    return {rt, t};
}

// The target is resolved first, then the right side, then the store. An entity returned by a call,
// as in 'spawn().health = f()', is copied aside so that the second call does not replace it.
Val Compiler::GenAssign(const Expr& e) {
    Place p = GenPlace(*e.a);
    if (!p.writable) Fail(e, "cannot assign to " + p.what);
    if (p.field) Protect(p.ent, e.b.get());
    Val r = GenValue(*e.b);
    if (!SameType(p.type, r.type))
        Fail(e, "cannot assign " + TypeText(r.type) + " to " + p.what + " of type " + TypeText(p.type));
    if (!p.field) {
        if (!Retarget(r.loc, p.var)) Emit(StoreOp(p.type->code), r.loc, p.var);
        // The value of the assignment is the variable itself, which is what lets 'a = b = c' go on
        // and copy b into a.
        return {p.type, p.var};
    }
    // A field is written through a pointer. It is computed after the right side, directly before
    // the store that uses it.
    Opnd ptr = Temp(Basic(TYPE_POINTER));
    Emit(OP_ADDRESS, p.ent.loc, p.fld, ptr);
    Emit(OffsetOp(OP_STOREP_F, p.type->code), r.loc, ptr);
    // Returns the right-hand value, since the field itself lives in the entity and not in a global
    // word; reading it back would take another load.
    return r;
}

// When the last statement computed `from`, a temporary nothing else has read yet, it
// writes its result to `to` instead, which saves the copy. Every retargeted opcode
// reads all its operands of a component before it writes that component, so `to`
// may also be one of its operands.
bool Compiler::Retarget(const Opnd& from, const Opnd& to) {
    // Only frame words qualify. A call leaves its result in the return slot, a fixed global word,
    // so such a value is always copied.
    if (code_.empty() || from.k != Opnd::L) return false;
    IStmt& last = code_.back();
    if (last.c.k != from.k || last.c.v != from.v) return false;
    bool produces = (last.op >= OP_MUL_F && last.op <= OP_INDIRECT_FNC) ||
                    (last.op >= OP_NOT_F && last.op <= OP_NOT_FNC) || (last.op >= OP_AND && last.op <= OP_BITOR);
    if (!produces) return false;
    bool temp = false;
    // A frame word can also be a named local. In 'x = y = a + b' the sum was already redirected to
    // y; redirecting it again to x would leave y unwritten. Named locals are never in temps_, so
    // that case falls back to a store.
    for (const auto& [ofs, size] : temps_) temp |= ofs == from.v;
    if (!temp) return false;
    last.c = to;
    return true;
}

// Emits a branch taken when cond is true (or false); returns it for patching.
int Compiler::GenJump(const Expr& cond, bool when_true) {
    Val v = GenValue(cond);
    if (v.type->code == TYPE_VECTOR || v.type->code == TYPE_STRING) {
        Opnd n = Temp(Basic(TYPE_FLOAT));
        Emit(v.type->code == TYPE_VECTOR ? OP_NOT_V : OP_NOT_S, v.loc, {}, n);
        // The tested word is already negated, so the branch is swapped instead of negating a
        // second time as Truth does.
        return Emit(when_true ? OP_IFNOT : OP_IF, n, {Opnd::Imm, 0});
    }
    return Emit(when_true ? OP_IF : OP_IFNOT, v.loc, {Opnd::Imm, 0});
}

void Compiler::GenStatement(const Stmt& s) {
    size_t mark = TempMark();
    switch (s.kind) {
    case Stmt::Empty: break;
    case Stmt::Block:
        // Only a Block opens a scope. A declaration used directly as the body of an 'if' or a loop
        // goes into the surrounding scope.
        scopes_.emplace_back();
        for (const StmtP& b : s.body) GenStatement(*b);
        scopes_.pop_back();
        break;
    case Stmt::ExprS:
        GenExpr(*s.e);
        break;
    case Stmt::Local:
        for (const LocalDecl& d : s.locals) {
            if (scopes_.back().count(d.name))
                throw CompileError(s.file, d.line, "'" + d.name + "' is already declared in this block");
            std::optional<Val> init;
            if (d.init) {
                // The initial value is generated before the name is entered, so in 'float x = x;'
                // the right side means an outer x. Without an initial value no statement is
                // emitted at all.
                init = GenValue(*d.init);
                if (!SameType(init->type, d.type))
                    Fail(*d.init, "cannot initialize " + TypeText(d.type) + " '" + d.name + "' with " +
                                      TypeText(init->type));
            }
            Val v{d.type, AllocFrame(TypeSize(d.type))};
            if (init && !Retarget(init->loc, v.loc)) Emit(StoreOp(d.type->code), init->loc, v.loc);
            scopes_.back()[d.name] = v;
            frame_names_.push_back({d.name, v});
            // Frees the temporaries after each variable, so the next one in the same list can
            // reuse them.
            ReleaseTemps(mark);
        }
        break;
    case Stmt::If: {
        int jf = GenJump(*s.e, false);
        // The branch has consumed the condition by now, so both parts may reuse its temporaries.
        ReleaseTemps(mark);
        GenStatement(*s.s1);
        if (s.s2) {
            int jend = Emit(OP_GOTO, {Opnd::Imm, 0});
            // Patched after the GOTO is emitted, so that a false condition lands behind it. With
            // the branch at 4, the first part at 5 to 7, the GOTO at 8 and the second part at 9
            // and 10, the branch gets 5 and the GOTO gets 3.
            PatchJump(jf, Here());
            GenStatement(*s.s2);
            PatchJump(jend, Here());
        } else {
            PatchJump(jf, Here());
        }
        break;
    }
    case Stmt::While: {
        // The test sits below the body, so an iteration runs one branch, not two.
        int enter = Emit(OP_GOTO, {Opnd::Imm, 0});
        int top = Here();
        GenStatement(*s.s1);
        // Must come before the condition is generated, so that the entry lands on the first
        // statement of the test and not on its branch. With the GOTO at 10, the body at 11 to 14
        // and the test at 15 and 16, the entry gets 5 and the branch back gets -5.
        PatchJump(enter, Here());
        int jt = GenJump(*s.e, true);
        PatchJump(jt, top);
        break;
    }
    case Stmt::Do: {
        int top = Here();
        GenStatement(*s.s1);
        int jt = GenJump(*s.e, true);
        PatchJump(jt, top);
        break;
    }
    case Stmt::Return: {
        const TypeP& want = fn_->sym->type->ret;
        if (!s.e) {
            if (want->code != TYPE_VOID)
                throw CompileError(s.file, s.line, "'return' needs a value of type " + TypeText(want));
            Emit(OP_RETURN);
            break;
        }
        if (want->code == TYPE_VOID) throw CompileError(s.file, s.line, "a void function cannot return a value");
        Val v = GenValue(*s.e);
        if (!SameType(v.type, want))
            throw CompileError(s.file, s.line, "returns " + TypeText(v.type) + ", the function returns " + TypeText(want));
        Emit(OP_RETURN, v.loc);
        break;
    }
    case Stmt::State: {
        Val frame = GenValue(*s.e);
        if (frame.type->code != TYPE_FLOAT) Fail(*s.e, "the frame of '[frame, function]' must be a float");
        Protect(frame, s.e2.get());
        Val think = GenValue(*s.e2);
        if (think.type->code != TYPE_FUNCTION) Fail(*s.e2, "the second part of '[frame, function]' must be a function");
        Emit(OP_STATE, frame.loc, think.loc);
        break;
    }
    }
    ReleaseTemps(mark);
}

// Generates one body into code_ with frame-relative operands, places the frame, and appends the
// resolved statements to the program. If it throws, nothing of this function reaches statements_.
void Compiler::GenFunction(const FuncDef& def) {
    fn_ = &def;
    code_.clear();
    frame_size_ = 0;
    // Parameters get a scope of their own. The body is a Block and opens another, so a local may
    // hide a parameter of the same name.
    scopes_.assign(1, {});
    frame_names_.clear();
    free1_.clear();
    free3_.clear();
    temps_.clear();
    const Type& ft = *def.sym->type;
    OutFunc& out = functions_[size_t(def.sym->func_index)];
    for (size_t i = 0; i < ft.params.size(); ++i) {
        const std::string& name = def.param_names[i];
        if (scopes_[0].count(name))
            throw CompileError(def.file, def.line, "two parameters are named '" + name + "'");
        // Parameters take the first frame words, packed by size: for (vector, float) they lie at
        // offsets 0 and 3, with sizes 3 and 1. The caller's argument slots are three words apart
        // instead, so parm_size has to record each size.
        Val v{ft.params[i], AllocFrame(TypeSize(ft.params[i]))};
        scopes_[0][name] = v;
        frame_names_.push_back({name, v});
        out.parm_size[i] = uint8_t(TypeSize(ft.params[i]));
    }
    out.num_parms = int32_t(ft.params.size());
    GenStatement(*def.body);
    // Ends a body that runs off its end. It is also the landing place for branches that leave an
    // 'if' or a loop standing last in the body.
    Emit(OP_DONE);

    // The frame (parameters, locals, temporaries) follows every global word
    // allocated so far, so it is one contiguous run from parm_start.
    int base = AllocGlobal(frame_size_, def.file, def.line);
    out.parm_start = base;
    out.locals = frame_size_;
    out.first_statement = int32_t(statements_.size());
    // Frame offsets get the base added here. AllocGlobal has checked that the whole frame lies
    // below the limit, so the words fit into 16 bits. Unused operands become 0.
    auto resolve = [&](const Opnd& o) -> int16_t {
        switch (o.k) {
        case Opnd::G: return int16_t(o.v);
        case Opnd::L: return int16_t(base + o.v);
        case Opnd::Imm: return int16_t(o.v);
        default: return 0;
        }
    };
    if (statements_.size() + code_.size() > 0x7fffffff) throw CompileError(def.file, def.line, "too many statements");
    for (const IStmt& s : code_) statements_.push_back({s.op, resolve(s.a), resolve(s.b), resolve(s.c)});
    // Locals are listed under their plain names, so several functions may add definitions with the
    // same name at different words. With the frame at 900, a local at offset 2 is listed at 902.
    for (auto& [name, v] : frame_names_)
        localdefs_.push_back({v.type->code, uint16_t(base + v.loc.v), name});
    fn_ = nullptr;
}

// ---- Output --------------------------------------------------------------------

struct Writer {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    // Writes the low byte first whatever the host's byte order is: u32(0x11223344) gives 44 33 22
    // 11.
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
};

std::vector<uint8_t> Compiler::Write() {
    std::vector<OutDef> gdefs;
    // Entry 0 of both definition tables is a void placeholder, so real definitions start at index
    // 1.
    gdefs.push_back({TYPE_VOID, 0, ""});
    for (Symbol* s : order_) {
        uint16_t type = s->type->code;
        // Only variables of these four types carry the save flag. Constants, functions and field
        // offsets are fixed by the program, and variables of function type are left out too.
        if (s->kind == Symbol::Var && (type == TYPE_FLOAT || type == TYPE_VECTOR || type == TYPE_STRING || type == TYPE_ENTITY))
            type |= DEF_SAVEGLOBAL;
        gdefs.push_back({type, uint16_t(s->word), s->name});
    }
    gdefs.insert(gdefs.end(), localdefs_.begin(), localdefs_.end());
    std::vector<OutDef> fdefs;
    fdefs.push_back({TYPE_VOID, 0, ""});
    fdefs.insert(fdefs.end(), fielddefs_.begin(), fielddefs_.end());

    // Names go into the string lump before its size is known.
    std::vector<int32_t> gnames, fnames, funcnames, funcfiles;
    for (const OutDef& d : gdefs) gnames.push_back(AddString(d.name));
    for (const OutDef& d : fdefs) fnames.push_back(AddString(d.name));
    for (const OutFunc& f : functions_) {
        funcnames.push_back(AddString(f.name));
        funcfiles.push_back(AddString(f.file));
    }
    while (strings_.size() % 4) strings_.push_back('\0');
    // Two spare zero words: a RETURN or vector access at the last word stays
    // inside the block.
    globals_.push_back(0);
    globals_.push_back(0);

    // The offsets are computed in the order in which the blocks are written below, and both must
    // change together. The size constants must also match the writer: 15 header words, 8 bytes per
    // statement or definition, and 36 per function.
    int32_t ofs = int32_t(HEADER_SIZE);
    int32_t ofs_statements = ofs;
    ofs += int32_t(statements_.size() * STATEMENT_SIZE);
    int32_t ofs_gdefs = ofs;
    ofs += int32_t(gdefs.size() * DEF_SIZE);
    int32_t ofs_fdefs = ofs;
    ofs += int32_t(fdefs.size() * DEF_SIZE);
    int32_t ofs_functions = ofs;
    ofs += int32_t(functions_.size() * FUNCTION_SIZE);
    int32_t ofs_strings = ofs;
    ofs += int32_t(strings_.size());
    int32_t ofs_globals = ofs;

    Writer w;
    w.i32(6);
    w.i32(crc_);
    w.i32(ofs_statements);
    w.i32(int32_t(statements_.size()));
    w.i32(ofs_gdefs);
    w.i32(int32_t(gdefs.size()));
    w.i32(ofs_fdefs);
    w.i32(int32_t(fdefs.size()));
    w.i32(ofs_functions);
    w.i32(int32_t(functions_.size()));
    w.i32(ofs_strings);
    w.i32(int32_t(strings_.size()));
    w.i32(ofs_globals);
    w.i32(int32_t(globals_.size()));
    // The number of field words one entity needs, counting vectors as three.
    w.i32(field_words_);
    for (const Statement& s : statements_) {
        w.u16(s.op);
        w.u16(uint16_t(s.a));
        w.u16(uint16_t(s.b));
        w.u16(uint16_t(s.c));
    }
    for (size_t i = 0; i < gdefs.size(); ++i) {
        w.u16(gdefs[i].type);
        w.u16(gdefs[i].ofs);
        w.i32(gnames[i]);
    }
    for (size_t i = 0; i < fdefs.size(); ++i) {
        w.u16(fdefs[i].type);
        w.u16(fdefs[i].ofs);
        w.i32(fnames[i]);
    }
    for (size_t i = 0; i < functions_.size(); ++i) {
        const OutFunc& f = functions_[i];
        w.i32(f.first_statement);
        w.i32(f.parm_start);
        w.i32(f.locals);
        w.i32(0);  // profile
        w.i32(funcnames[i]);
        w.i32(funcfiles[i]);
        w.i32(f.num_parms);
        for (uint8_t s : f.parm_size) w.u8(s);
    }
    w.b.insert(w.b.end(), strings_.begin(), strings_.end());
    for (uint32_t g : globals_) w.u32(g);
    return std::move(w.b);
}

// Runs the phases in a fixed order: parse everything, number functions, set initial values,
// generate bodies, write. Each phase uses what the one before completed, and bytes are produced
// only when no fault was recorded.
CompileResult Compiler::Run() {
    CompileResult result;
    AddString("");  // string 0 is the empty string
    try {
        for (size_t i = 0; i < sources_.size(); ++i) ParseFile(int(i));
    } catch (const CompileError& e) {
        Error(e.file, e.line, e.what());
        result.errors = errors_;
        return result;
    }

    // Number the functions that exist (function 0 is the null function); a
    // prototype never defined keeps the value 0 in its word.
    functions_.emplace_back();
    // Numbers follow the first declaration of each name, not the order of the bodies. Statements
    // follow the order of the bodies, so the two orders can differ when prototypes are used.
    for (Symbol* s : order_) {
        if (s->kind != Symbol::Func || !s->defined) continue;
        s->func_index = int(functions_.size());
        OutFunc f;
        f.name = s->name;
        f.file = sources_[size_t(s->file)].name;
        if (s->builtin) {
            f.first_statement = -s->builtin;
            f.num_parms = int32_t(s->type->params.size());
            // A builtin has no body and never goes through GenFunction, so its parameter sizes are
            // filled in here.
            for (size_t i = 0; i < s->type->params.size(); ++i) f.parm_size[i] = uint8_t(TypeSize(s->type->params[i]));
        }
        functions_.push_back(f);
        // From here on the function's word holds its number. Calls and initializers read that
        // word, which is why this loop has to finish before SetInitial runs.
        globals_[size_t(s->word)] = uint32_t(s->func_index);
    }
    for (Symbol* s : order_) {
        if (!s->init) continue;
        try {
            SetInitial(*s);
        } catch (const CompileError& e) {
            Error(e.file, e.line, e.what());
        }
    }
    // A first statement that is never a function's start.
    statements_.push_back({OP_DONE, 0, 0, 0});
    for (const FuncDef& def : funcdefs_) {
        try {
            GenFunction(def);
        } catch (const CompileError& e) {
            Error(e.file, e.line, e.what());
            // GenFunction clears this only when it finishes, so after a fault it has to be cleared
            // here.
            fn_ = nullptr;
        }
    }
    if (error_count_ > kMaxErrors)
        errors_ += "yc: " + std::to_string(error_count_ - kMaxErrors) + " more errors not shown\n";
    if (error_count_) {
        result.errors = errors_;
        return result;
    }
    result.bytes = Write();
    result.ok = true;
    return result;
}

}  // namespace

// Uses a new Compiler for each call, so no symbols or constants carry over from one program to the
// next.
CompileResult compile(const std::vector<Source>& sources) {
    Compiler c(sources);
    return c.Run();
}

CompileResult compile_with_defs(std::string_view text, std::string_view name) {
    // The definitions go first, so their globals and fields get the lowest words and offsets after
    // the reserved ones, and the program's own declarations follow without moving them.
    return compile({{"defs.yc", std::string(defs_text())}, {std::string(name), std::string(text)}});
}

}  // namespace yc
