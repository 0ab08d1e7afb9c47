// Variable script commands. Every command reads its variables by exact name and
// writes through Cvar_SetFlagged without flags, so a script write never
// announces itself to players and always clears the variable's link; only
// "toggle" (Cvar_Set) and "link" (Cvar_Set of the linked variable) take the
// announcing path. Whole-number results are written with "%d", others with "%f".
// Needs core/cmd.h, core/cvar.h, core/console.h, the menu's slider text, the
// server's edicts and the interpreter for "trigger".
#include "host/cvar_script.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

namespace {

// Scratch space shared by concat and combobox. Each builds its whole result here before writing
// the variable, so the source text may be the destination's own string, and a result that does not
// fit leaves the variable as it was.
char script_result[kCvarScriptResultSize];

// Entries are 1 for a true condition and -1 for a false one, so an else is a change of sign.
// Entries at cond_depth and above are stale and are not read.
int cond_stack[kCvarCondStackSize];
int cond_depth;

void NotFound(const char* name) { Con_Write("'%s' or not found\n", name); }

// Whole part of a value; values beyond the int range (or NaN) would make the
// conversion undefined, so they are held at the range ends.
int WholePart(float value) {
    // NaN compares false with both range limits, so it has to be caught before them or it would
    // reach the cast.
    if (std::isnan(value)) return 0;
    // 2147483520 is the largest float below 2^31; the next one up no longer fits an int. The lower
    // limit, -2^31, is itself exact in both types. In between, the cast drops the fraction towards
    // zero: 2.9 gives 2 and -1.7 gives -1.
    if (value >= 2147483520.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

void WriteText(const char* name, const char* text) { Cvar_SetFlagged(name, text, 0); }

void WriteInt(const char* name, int number) {
    // The longest result, "-2147483648", takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    WriteText(name, text);
}

void WriteFloat(const char* name, float number) {
    // "%f" of the largest float needs 47 characters.
    char text[64];
    // "%f" gives six decimals, so 3.5 is stored as the text "3.500000".
    std::snprintf(text, sizeof text, "%f", static_cast<double>(number));
    WriteText(name, text);
}

// The result goes to the named variable and to "temp2".
void WriteIntBoth(const char* name, int number) {
    WriteInt(name, number);
    WriteInt("temp2", number);
}

void WriteFloatBoth(const char* name, float number) {
    WriteFloat(name, number);
    WriteFloat("temp2", number);
}

// sscanf accepts a leading number and ignores what follows, so "12abc" reads as 12. Empty or
// non-numeric text fails and leaves *out untouched.
bool ReadFloat(const char* text, float* out) { return std::sscanf(text, "%f", out) == 1; }

// "%d" stops at the decimal point, so "3.7" reads as 3.
bool ReadInt(const char* text, int* out) { return std::sscanf(text, "%d", out) == 1; }

// A value argument: a variable's value, or the argument read as a number.
// False (with the not-found line) when it is neither.
bool ValueArg(const char* arg, float* out) {
    // The name is tried first, so a variable whose name looks like a number wins over the number
    // itself.
    if (cvar* v = Cvar_Lookup(arg)) {
        *out = v->value;
        return true;
    }
    if (ReadFloat(arg, out)) return true;
    NotFound(arg);
    return false;
}

// A bit-number argument: a variable's whole value or the argument read with "%d".
bool BitArg(const char* arg, int* out) {
    if (cvar* v = Cvar_Lookup(arg)) {
        *out = WholePart(v->value);
        return true;
    }
    if (ReadInt(arg, out)) return true;
    NotFound(arg);
    return false;
}

// A number-only argument (bound's limits, slider's maximum): unreadable text
// keeps the default.
float NumberOr(const char* arg, float fallback) {
    float f;
    // f is used only after a successful read, since a failed one leaves it unset. Unlike ValueArg,
    // variable names are not looked up here, so a name given as a limit yields the fallback.
    return ReadFloat(arg, &f) ? f : fallback;
}

// Finds a variable that must already exist. On null the not-found line has already been printed,
// so callers just return.
cvar* NeedVar(const char* name) {
    cvar* v = Cvar_Lookup(name);
    if (!v) NotFound(name);
    return v;
}

// A text argument: the variable's text when one has that name, else the argument.
const char* TextArg(const char* arg) {
    // The pointer returned is either the variable's current text or the argument itself, so
    // callers must finish reading it before they write a variable.
    cvar* v = Cvar_Lookup(arg);
    return v ? v->string : arg;
}

// ---------------------------------------------------------------- arithmetic

void Cvar_Inc_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: inc <variable>\n");
        return;
    }
    cvar* v = Cvar_Lookup(Cmd_Arg(1));
    if (!v) {
        Con_Write("'%s' not found\n", Cmd_Arg(1));
        return;
    }
    // One is added before the fraction is dropped: 2.7 becomes 3.7 and is stored as 3.
    WriteIntBoth(v->name, WholePart(v->value + 1.0f));
}

void Cvar_Dec_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: dec <variable>\n");
        return;
    }
    cvar* v = Cvar_Lookup(Cmd_Arg(1));
    if (!v) {
        Con_Write("'%s' not found\n", Cmd_Arg(1));
        return;
    }
    // Zero is a resting point: dec leaves it at 0 instead of going to -1. Other values lose one
    // and then their fraction, so 2.7 gives 1, 0.5 gives 0 and -1 gives -2.
    int result = v->value != 0 ? WholePart(v->value - 1.0f) : 0;
    WriteIntBoth(v->name, result);
}

void Cvar_Mov_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: mov <dst> <src>\n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    cvar* src = NeedVar(Cmd_Arg(2));
    if (!src) return;
    // Copies the whole part, not the text: a source of 2.9 stores 2. Both arguments must name
    // variables; a literal number is refused by NeedVar.
    WriteIntBoth(dst->name, WholePart(src->value));
}

void Cvar_Add_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: add <dst> <src>\n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    float src;
    if (!ValueArg(Cmd_Arg(2), &src)) return;
    // Unlike inc, dec and mov, the fraction is kept: 1.5 plus 2 is stored as "3.500000", in the
    // destination and in "temp2".
    WriteFloatBoth(dst->name, dst->value + src);
}

void Cvar_Mul_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: mul <dst> <src>\n");
        Con_Write("       mul <dst> <value>\n");
        Con_Write(" will be <dst> = <dst> * <src> \n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    float src;
    if (!ValueArg(Cmd_Arg(2), &src)) return;
    WriteFloatBoth(dst->name, dst->value * src);
}

void Cvar_Bound_f() {
    int argc = Cmd_ArgCount();
    if (argc < 2) {
        Con_Write("usage: bound <cvar> <min> <max>\n");
        Con_Write("       bound <cvar> <min>\n");
        Con_Write("       bound <cvar>\n");
        Con_Write(" Default <max> is 8192, default <min> is 0\n");
        return;
    }
    cvar* v = NeedVar(Cmd_Arg(1));
    if (!v) return;
    // An absent limit and an unreadable one end the same way, at the default. With no limits
    // given, 9000 becomes 8192 and -5 becomes 0.
    float lo = argc > 2 ? NumberOr(Cmd_Arg(2), 0.0f) : 0.0f;
    float hi = argc > 3 ? NumberOr(Cmd_Arg(3), 8192.0f) : 8192.0f;
    float value = v->value;
    if (value < lo) value = lo;
    else if (value > hi) value = hi;
    WriteFloatBoth(v->name, value);
}

// Whole value of dst with one bit (taken modulo 32) set or cleared.
void ChangeBit(bool set) {
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    int bit;
    if (!BitArg(Cmd_Arg(2), &bit)) return;
    // C++ remainders keep the sign of the dividend, so 32 is added and the remainder taken again
    // to bring the shift into 0..31. Bit 33 becomes 1, and bit -1 becomes 31. A shift outside that
    // range would be undefined.
    unsigned mask = 1u << (((bit % 32) + 32) % 32);
    // The bits are changed in unsigned form so that bit 31 can be set without signed overflow.
    // Setting bit 3 of 5 gives 13; clearing bit 0 of 5 gives 4.
    unsigned value = static_cast<unsigned>(WholePart(dst->value));
    value = set ? (value | mask) : (value & ~mask);
    WriteIntBoth(dst->name, static_cast<int>(value));
}

void Cvar_Accum_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: accum <dst> <bit>\n");
        return;
    }
    ChangeBit(true);
}

void Cvar_Reset_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: reset <dst> <bit>\n");
        return;
    }
    ChangeBit(false);
}

// ---------------------------------------------------------------- texts

void Cvar_Concat_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: concat <cvar dst> <cvar value>\n");
        Con_Write("       concat <cvar dst> <string literal>\n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    const char* tail = TextArg(Cmd_Arg(2));
    size_t head_len = std::strlen(dst->string), tail_len = std::strlen(tail);
    // The sum must stay below the buffer size, not equal it, because the terminator needs the last
    // byte.
    if (head_len + tail_len >= sizeof script_result) {
        Con_Write("concat: result longer than %d characters, '%s' unchanged\n", kCvarScriptResultSize - 1,
                  dst->name);
        return;
    }
    std::memcpy(script_result, dst->string, head_len);
    // The extra byte copied is the tail's terminator, which ends the joined text. Both parts are
    // in the buffer before the write, so "concat x x" doubles x.
    std::memcpy(script_result + head_len, tail, tail_len + 1);
    WriteText(dst->name, script_result);
}

void Cvar_ShowVar_f() {
    if (Cmd_ArgCount() != 3) {
        Con_Write("usage: showvar <cvar dst> <cvar from>\n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    cvar* from = NeedVar(Cmd_Arg(2));
    if (!from) return;
    // The name is bounded by the tokenizer; "%g" adds at most a dozen characters.
    std::string text = std::string(from->name) + ' ';
    char number[32];
    // Stores name and value as one text: a variable speed holding 320 gives "speed 320". "%g"
    // drops trailing zeros, which "%f" would keep.
    std::snprintf(number, sizeof number, "%g", static_cast<double>(from->value));
    text += number;
    WriteText(dst->name, text.c_str());
}

void Cvar_Slider_f() {
    int argc = Cmd_ArgCount();
    if (argc < 2) {
        Con_Write("usage: slider <cvar dst> <cvar value> <max>\n");
        Con_Write("       slider <cvar dst> <cvar value>\n");
        Con_Write("       slider <cvar dst>\n");
        Con_Write(" max default is 10, <cvar value> default is <cvar dst>\n");
        return;
    }
    const char* dst = Cmd_Arg(1);
    cvar* source;
    if (argc > 2) {
        // With its own value variable the destination may be new.
        source = NeedVar(Cmd_Arg(2));
    } else {
        source = NeedVar(dst);
    }
    if (!source) return;
    float maximum = argc > 3 ? NumberOr(Cmd_Arg(3), 10.0f) : 10.0f;
    // The destination is passed by name and is not looked up here; with one argument it is also
    // the source, so NeedVar has already required it to exist.
    WriteText(dst, M_SliderString(maximum, source->value));
}

void Cvar_ComboBox_f() {
    if (Cmd_ArgCount() != 4) {
        Con_Write("usage: combobox <cvar dst> <cvar string> <cvar index>\n");
        return;
    }
    cvar* dst = NeedVar(Cmd_Arg(1));
    if (!dst) return;
    const char* list = TextArg(Cmd_Arg(2));
    float index;
    if (!ValueArg(Cmd_Arg(3), &index)) return;
    int seen = 0;
    size_t out = 0;
    // The list is split at '!' and items count from 0, with '_' standing for a space. With the
    // list "low!mid_range!high" and index 1, seen is 1 between the two marks and the result is
    // "mid range".
    for (const char* p = list; *p; p++) {
        if (*p == '!') {
            seen++;
            continue;
        }
        // The index is compared as a float and not rounded, so 1.5 selects nothing. An index that
        // matches no item leaves the result empty, and the destination is then set to empty text.
        if (static_cast<float>(seen) != index) continue;
        // The list is a variable's text or one argument; either may exceed the buffer.
        if (out + 1 >= sizeof script_result) {
            Con_Write("combobox: item longer than %d characters, '%s' unchanged\n", kCvarScriptResultSize - 1,
                      dst->name);
            return;
        }
        script_result[out++] = *p == '_' ? ' ' : *p;
    }
    script_result[out] = 0;
    WriteText(dst->name, script_result);
}

void Cvar_ToggleText_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: toggletext <cvar>\n");
        return;
    }
    cvar* v = NeedVar(Cmd_Arg(1));
    if (!v) return;
    // The conversion works in place between two pointers, so it is given a copy and the variable
    // changes only through WriteText.
    std::string text = v->string;
    char* start = text.data();
    char* end = start + text.size();
    // The first character decides for the whole text. Read as signed, codes from 128 up are
    // negative and so count as 64 or less, together with digits, most punctuation and the
    // terminator of an empty text; those go to Cvar_PlainText. A text starting with 'a' (97) goes
    // to Cvar_HighlightText.
    if (static_cast<signed char>(text.c_str()[0]) <= 64) Cvar_PlainText(start, end);
    else Cvar_HighlightText(start, end);
    WriteText(v->name, text.c_str());
}

// ---------------------------------------------------------------- toggles and links

void Cvar_Toggle_f() {
    int argc = Cmd_ArgCount();
    if (argc != 2 && argc != 3) {
        Con_Write("toggle <cvar> : toggle cvar\n");
        return;
    }
    const char* name = Cmd_Arg(1);
    cvar* v = Cvar_Lookup(name);
    // A missing variable counts as 0.
    float value = v ? v->value : 0.0f;
    if (argc == 2) {
        // A missing variable ends in Cvar_Set's own not-found line.
        Cvar_Set(name, value == 0 ? "1" : "0");
        return;
    }
    float maximum;
    if (!ValueArg(Cmd_Arg(2), &maximum)) return;
    float next = value + 1.0f;
    // With a maximum the variable cycles instead of flipping: for a maximum of 3 it goes 0, 1, 2,
    // 3, and the next step, 4, wraps to 0.
    if (next > maximum) next = 0.0f;
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(next));
    Cvar_Set(name, text);
}

void Cvar_Link_f() {
    int argc = Cmd_ArgCount();
    if (argc != 2 && argc != 3) {
        Con_Write("usage: link <cvar org> <cvar reflex>\n");
        Con_Write("       link <cvar to actualize>\n");
    }
    cvar* org = NeedVar(Cmd_Arg(1));
    if (!org || (argc != 2 && argc != 3)) return;
    if (argc == 3) {
        cvar* reflex = NeedVar(Cmd_Arg(2));
        // Setting a link copies no value. The link is a plain pointer, so the reflex variable must
        // live as long as org refers to it.
        if (reflex) org->link = reflex;
        return;
    }
    // The one-argument form pushes org's current text to its linked variable; without a link it
    // does nothing.
    if (org->link) Cvar_Set(org->link->name, org->string);
}

// ---------------------------------------------------------------- triggers

// The edict the trigger's touch runs for: the client being processed, or the
// world when no client has been.
edict* TriggerActor() {
    // The slot may be set without an edict, so both are checked before falling back to the first
    // edict, the world.
    if (host_current_slot && host_current_slot->edict) return host_current_slot->edict;
    return sv.edicts;
}

// Calls visit(number, edict, targetname) for each map edict that has a targetname.
template <typename Visit>
void ForEachNamedEdict(Visit visit) {
    // Without a running server, or with game code that has no targetname field (offset 0), nothing
    // is visited and nothing is printed.
    if (!sv.active || !sv.edicts || !pr_optional.targetname) return;
    int offset = pr_optional.targetname;
    // The offset is used to index into the edict's fields, so it must lie inside them.
    if (offset < 0 || offset >= pr_edict_fields) return;
    // Edict 0 is the world and the next maxclients edicts belong to players, so map edicts start
    // at maxclients + 1. The count is read again on each pass, because visit may run game code
    // that changes it.
    for (int n = svs.maxclients + 1; n < sv.num_edicts; n++) {
        edict* e = EDICT_NUM(n);
        if (e->free) continue;
        int value = E_INT(e, offset);
        // The field holds a string number, not a pointer. 0 means no name, and the number is
        // checked before PR_GetString turns it into text.
        if (!value || !PR_IsValidString(value)) continue;
        const char* name = PR_GetString(value);
        if (!name[0]) continue;
        visit(n, e, name);
    }
}

void Cvar_Trigger_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: trigger <trig> \n");
        return;
    }
    // The wanted name is kept in a string of its own, because it is compared again after touch
    // functions have run. More than one edict may carry the name, and each match is handled.
    std::string wanted = Cmd_Arg(1);
    ForEachNamedEdict([&](int n, edict* e, const char* name) {
        if (wanted != name) return;
        std::string shown = name;  // the touch may free the string's level memory
        // The acting edict must be set before the touch function runs, and is set again for each
        // match since the previous call may have changed it.
        G_INT(PG_acting_edict) = EDICT_TO_PROG(TriggerActor());
        int touch = E_INT(e, FLD_touch);
        if (touch) {
            PR_ExecuteProgram(touch);
            Con_Write("%d:%s Touch!\n", n, shown.c_str());
        } else {
            Con_Write("%d:%s\n", n, shown.c_str());
        }
    });
}

void Cvar_TriggerList_f() {
    ForEachNamedEdict([](int n, edict*, const char* name) { Con_Write("%d:%s\n", n, name); });
}

// ---------------------------------------------------------------- prints, comments, profiles

void Cvar_DevEcho_f() {
    // Argument 0 is the command's own name, so printing starts at 1.
    for (int i = 1; i < Cmd_ArgCount(); i++) Con_DevWrite("%s ", Cmd_Arg(i));
    Con_DevWrite("\n");
}

// Accepts a line and ignores its arguments; this is what makes "#" and "//" work as comment
// commands.
void Cvar_Nothing_f() {}

const char kProfileMenu[] = "bind [ menu_up;bind ] menu_down;bind enter menu_exec\n";
const char kProfileImpulses[] =
    "bind 1 \"impulse 1\";bind 2 \"impulse 2\";bind 3 \"impulse 3\";bind 4 \"impulse 4\";bind 5 \"impulse 5\";"
    "bind 6 \"impulse 6\";bind 7 \"impulse 7\";bind 8 \"impulse 8\";bind 9 \"impulse 9\";bind 0 \"impulse 10\";";
// This profile starts with "bindefault menu", so running it comes back to Cvar_BindDefault_f for
// the menu keys.
const char kProfileZov[] =
    "bindefault menu;bind s \"impulse 10\";bind a +moveleft;bind f +moveright\n;sensitivity 44;bind SPACE "
    "+jump;bind MOUSE1 +forward;bind MOUSE2 +back;bind ` toggleconsole;bind d +attack;bind s \"impulse 10\"\n";

void Cvar_BindDefault_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("usage: bindefault <default builtin profile>\n");
        Con_Write("\tknow bindprofiles: menu, zov, impulses\n");
        return;
    }
    const char* profile = Cmd_Arg(1);
    // A profile is queued as command text, not applied here, so its binds take effect when the
    // command buffer is run.
    if (!std::strcmp(profile, "menu")) Cbuf_AddText(kProfileMenu);
    else if (!std::strcmp(profile, "impulses")) Cbuf_AddText(kProfileImpulses);
    else if (!std::strcmp(profile, "zov")) Cbuf_AddText(kProfileZov);
    else Con_Write("unknow '%s' bindefault\n", profile);
}

void CondPush(int result) {
    // On a full stack the result is dropped and the depth stays as it was.
    if (cond_depth >= kCvarCondStackSize) {
        Con_Write("doif: Stack overflow. The following execution will be erroneous.\n");
        return;
    }
    cond_stack[cond_depth++] = result;
    Con_DevWrite("pushing %i - stack size %i\n", result, cond_depth);
}

}  // namespace

// ---------------------------------------------------------------- conditions

void Cvar_DoIf() {
    static const char usage[] = "doif val1 <|>|=|<=|>= val2 : your typical if statement\n";
    if (Cmd_ArgCount() != 4) {
        Con_Write("%s", usage);
        return;
    }
    const char* a = Cmd_Arg(1);
    const char* op = Cmd_Arg(2);
    const char* b = Cmd_Arg(3);
    bool result;
    if (!std::strcmp(op, "=")) {
        // "=" compares the two texts exactly, while the other operators compare numbers: "1" =
        // "1.0" is false, but "1" == "1.0" is true. Arguments are taken as they stand, with no
        // variable lookup.
        result = !std::strcmp(a, b);
    } else {
        float x = COM_Atof(a), y = COM_Atof(b);
        if (!std::strcmp(op, "==")) result = x == y;
        else if (!std::strcmp(op, "<")) result = x < y;
        else if (!std::strcmp(op, ">")) result = x > y;
        else if (!std::strcmp(op, "<=")) result = x <= y;
        else if (!std::strcmp(op, ">=")) result = x >= y;
        else {
            Con_Write("doif val1 <|>|=|<=|>=|== val2 : your typical if statement\n");
            // An unknown operator or a wrong argument count pushes nothing, so the stack stays as
            // it was.
            return;
        }
    }
    CondPush(result ? 1 : -1);
}

void Cvar_CondPop() {
    if (cond_depth <= 0) {
        Con_Write("doif: Stack underflow. Too many endifs?\n");
        return;
    }
    cond_depth--;
    Con_DevWrite("popping - stack size %i\n", cond_depth);
}

// Turns the innermost condition into its opposite by negating it, 1 to -1 or back. Outer
// conditions are untouched, and an empty stack is ignored without a message.
void Cvar_CondFlip() {
    if (cond_depth <= 0) return;
    int old = cond_stack[cond_depth - 1];
    cond_stack[cond_depth - 1] = -old;
    Con_DevWrite("flipping from %ito %i\n", old, -old);
}

int Cvar_CondDepth() { return cond_depth; }

// Returns 1 or -1 for the innermost condition, and 0 when no condition is open; 0 is not a value
// that CondPush is given.
int Cvar_CondTop() { return cond_depth > 0 ? cond_stack[cond_depth - 1] : 0; }

// Dropping the depth is enough, since a later push overwrites an entry before it can be read.
void Cvar_CondReset() { cond_depth = 0; }

void Cvar_ScriptStartup() {
    Cvar_CondReset();
    Cmd_AddCommand("#", Cvar_Nothing_f);
    Cmd_AddCommand("//", Cvar_Nothing_f);
    Cmd_AddCommand("decho", Cvar_DevEcho_f);
    Cmd_AddCommand("set", Cvar_Define_f);
    Cmd_AddCommand("dec", Cvar_Dec_f);
    Cmd_AddCommand("mov", Cvar_Mov_f);
    Cmd_AddCommand("inc", Cvar_Inc_f);
    Cmd_AddCommand("add", Cvar_Add_f);
    Cmd_AddCommand("mul", Cvar_Mul_f);
    Cmd_AddCommand("bound", Cvar_Bound_f);
    Cmd_AddCommand("concat", Cvar_Concat_f);
    Cmd_AddCommand("showvar", Cvar_ShowVar_f);
    Cmd_AddCommand("link", Cvar_Link_f);
    Cmd_AddCommand("accum", Cvar_Accum_f);
    Cmd_AddCommand("reset", Cvar_Reset_f);
    Cmd_AddCommand("trigger", Cvar_Trigger_f);
    Cmd_AddCommand("triggerlist", Cvar_TriggerList_f);
    Cmd_AddCommand("toggle", Cvar_Toggle_f);
    Cmd_AddCommand("toggletext", Cvar_ToggleText_f);
    Cmd_AddCommand("slider", Cvar_Slider_f);
    Cmd_AddCommand("combobox", Cvar_ComboBox_f);
    Cmd_AddCommand("cvarlist", Cvar_ShowAll_f);
    Cmd_AddCommand("bindefault", Cvar_BindDefault_f);
    Cmd_AddCommand("eval", Cvar_Nothing_f);
}
