// Common utilities: lists, equality-only strings, number readers, byte order, file names, the
// token parser, the argument vector and the common start-up. Everything works on caller storage
// or the few static buffers declared in common.h.
#include "core/common.h"

#include <bit>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"

// ---------------------------------------------------------------- lists

void Link_Clear(LinkNode* node) { node->prev = node->next = node; }

// Joins the two neighbours and leaves the node's own pointers as they were, so it needs Link_Clear
// or a fresh insert before it is removed again.
void Link_Remove(LinkNode* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}

// Since the list is circular, passing the head as `before` appends at the tail. The node must not
// be on a list already, or its old neighbours keep pointing at it.
void Link_InsertBefore(LinkNode* node, LinkNode* before) {
    node->next = before;
    // Read before the last line overwrites before->prev; the old predecessor is then reached
    // through the node itself.
    node->prev = before->prev;
    node->prev->next = node;
    node->next->prev = node;
}

// ---------------------------------------------------------------- memory and strings

void COM_MemCopy(void* dest, const void* src, int count) {
    // A negative count would turn into a huge size_t, so zero and below copy nothing. The two
    // areas must not overlap.
    if (count > 0) std::memcpy(dest, src, static_cast<size_t>(count));
}

void COM_StrCopy(char* dest, const char* src) {
    while ((*dest++ = *src++) != 0) {
    }
}

// Unlike strncpy it adds a terminator and does no padding: n = 3 with "abcd" writes 'a', 'b', 'c'
// and 0, four bytes.
void COM_StrNCopy(char* dest, const char* src, int n) {
    int i = 0;
    for (; i < n && src[i]; i++) dest[i] = src[i];
    dest[i] = 0;
}

int COM_StrLen(const char* text) { return static_cast<int>(std::strlen(text)); }

char* COM_StrRChr(const char* text, int c) {
    char ch = static_cast<char>(c);
    // strrchr would find the terminator here; this version answers null for character 0.
    if (ch == 0) return nullptr;
    const char* found = nullptr;
    for (; *text; text++)
        if (*text == ch) found = text;
    return const_cast<char*>(found);
}

void COM_StrCat(char* dest, const char* src) { COM_StrCopy(dest + std::strlen(dest), src); }

int COM_StrCmp(const char* a, const char* b) {
    for (;; a++, b++) {
        if (*a != *b) return -1;
        if (!*a) return 0;
    }
}

int COM_StrNCmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i]) return -1;
        // Both characters are equal at this point, so testing one of them detects the end of both
        // texts.
        if (!a[i]) return 0;
    }
    return 0;
}

// Folds ASCII letters only, whatever the locale; bytes above 127 compare as they are.
static inline char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int COM_StrNCaseCmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return -1;
        if (!a[i]) return 0;
    }
    return 0;
}

// The bound stands in for "no limit": texts that agree in their first 99999 characters count as
// equal.
int COM_StrCaseCmp(const char* a, const char* b) { return COM_StrNCaseCmp(a, b, 99999); }

// ---------------------------------------------------------------- numbers

// The token parser's blank: every byte that, read as a signed character, is 1..32 or negative.
static inline bool IsBlank(char c) { return c != 0 && static_cast<signed char>(c) <= 32; }

static inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps huge texts from turning into infinities that later overflow integer conversions.
static float ClampToFloat(double v) {
    // Compared while still a double, because narrowing an out-of-range value is undefined; an
    // infinity from a very long digit string lands on the limit too.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// Unlike COM_Atof it skips no leading blanks, so " 12" reads as 0. Reading stops at the first
// character that does not fit: "12abc" gives 12 and "-0x10" gives -16.
int COM_Atoi(const char* text) {
    const char* s = text;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        s++;
    }
    // Unsigned arithmetic: long digit strings wrap in 32 bits instead of overflowing.
    uint32_t v = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        for (int d; (d = HexDigit(*s)) >= 0; s++) v = v * 16u + static_cast<uint32_t>(d);
    } else if (s[0] == '\'') {
        // The character counts as signed: 'A gives 65, but byte 0xE9 gives -23. An apostrophe at
        // the end of the text reads the terminator and gives 0.
        v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[1])));
    } else {
        for (; *s >= '0' && *s <= '9'; s++) v = v * 10u + static_cast<uint32_t>(*s - '0');
    }
    // Negating modulo 2^32 lets "-2147483648" come out exactly, although its positive value does
    // not fit an int.
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
}

float COM_Atof(const char* text) {
    const char* s = text;
    while (IsBlank(*s)) s++;
    double sign = 1;
    if (*s == '-') {
        sign = -1;
        s++;
    }
    double v = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        // Hexadecimal takes whole digits only; a '.' ends the number.
        for (int d; (d = HexDigit(*s)) >= 0; s++) v = v * 16 + d;
        return ClampToFloat(v * sign);
    }
    if (s[0] == '\'') return static_cast<float>(sign * static_cast<signed char>(s[1]));

    long total = 0;
    long point = -1;  // digits read before the last '.'
    // Digits pile up in v as if there were no point. A later '.' replaces an earlier one, so
    // "1.2.3" collects 123 and ends as 12.3. Exponents are not read: "1e3" gives 1.
    for (;; s++) {
        char c = *s;
        if (c == '.') {
            point = total;
            continue;
        }
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        total++;
    }
    // One division for each digit after the point: "12.5" has v = 125, total = 3 and point = 2, so
    // it divides once. Without a '.', point stays -1 and v is left alone.
    if (point >= 0)
        for (; total > point; total--) v /= 10;
    return ClampToFloat(v * sign);
}

// Skips white space and a sign as the C library does; true when decimal digits follow
// (a "0x" prefix reads as the single digit 0, so hexadecimal never gets through).
static const char* DecimalStart(const char* text, bool* hex_zero) {
    const char* s = text;
    *hex_zero = false;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    // The sign is only looked past; the returned position still includes it, so strtoll and strtod
    // apply it themselves.
    const char* after_sign = s;
    if (*after_sign == '+' || *after_sign == '-') after_sign++;
    // strtod would read "0x10" as 16, so the prefix is flagged and both callers return 0 for it.
    if (after_sign[0] == '0' && (after_sign[1] == 'x' || after_sign[1] == 'X')) *hex_zero = true;
    // Requiring a digit, or a '.' and a digit, keeps "inf" and "nan" away from strtod.
    bool digit = (*after_sign >= '0' && *after_sign <= '9') ||
                 (*after_sign == '.' && after_sign[1] >= '0' && after_sign[1] <= '9');
    return digit ? s : nullptr;
}

int COM_DecimalInt(const char* text) {
    bool hex_zero;
    const char* s = DecimalStart(text, &hex_zero);
    if (!s || hex_zero) return 0;
    errno = 0;
    // strtoll saturates at its own wider limits, so clamping afterwards covers longer texts too:
    // "9999999999" gives 2147483647.
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

float COM_DecimalFloat(const char* text) {
    bool hex_zero;
    const char* s = DecimalStart(text, &hex_zero);
    if (!s || hex_zero) return 0;
    return ClampToFloat(std::strtod(s, nullptr));
}

// ---------------------------------------------------------------- byte order

int16_t COM_SwapShort(int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

int32_t COM_SwapLong(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    // Each byte moves to its mirrored place: 0x01020304 becomes 0x04030201.
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<int32_t>(u);
}

float COM_SwapFloat(float v) {
    int32_t i;
    // The swap works on the bit pattern; converting the value to an integer would lose the
    // fraction.
    std::memcpy(&i, &v, 4);
    i = COM_SwapLong(i);
    std::memcpy(&v, &i, 4);
    return v;
}

int16_t COM_KeepShort(int16_t v) { return v; }
int32_t COM_KeepLong(int32_t v) { return v; }
float COM_KeepFloat(float v) { return v; }

// Settled at compile time, so the six pointers hold proper functions even while other static
// objects are being constructed.
constexpr bool kLittleHost = std::endian::native == std::endian::little;
int16_t (*COM_ShortFromBE)(int16_t) = kLittleHost ? COM_SwapShort : COM_KeepShort;
int16_t (*COM_ShortFromLE)(int16_t) = kLittleHost ? COM_KeepShort : COM_SwapShort;
int32_t (*COM_LongFromBE)(int32_t) = kLittleHost ? COM_SwapLong : COM_KeepLong;
int32_t (*COM_LongFromLE)(int32_t) = kLittleHost ? COM_KeepLong : COM_SwapLong;
float (*COM_FloatFromBE)(float) = kLittleHost ? COM_SwapFloat : COM_KeepFloat;
float (*COM_FloatFromLE)(float) = kLittleHost ? COM_KeepFloat : COM_SwapFloat;

void COM_InitByteOrder() {
    const uint8_t probe[2] = {1, 0};
    // The bytes 1, 0 read back as 1 on a little-endian host and as 256 on a big-endian one.
    int16_t v;
    std::memcpy(&v, probe, 2);
    bool little = v == 1;
    COM_ShortFromBE = little ? COM_SwapShort : COM_KeepShort;
    COM_ShortFromLE = little ? COM_KeepShort : COM_SwapShort;
    COM_LongFromBE = little ? COM_SwapLong : COM_KeepLong;
    COM_LongFromLE = little ? COM_KeepLong : COM_SwapLong;
    COM_FloatFromBE = little ? COM_SwapFloat : COM_KeepFloat;
    COM_FloatFromLE = little ? COM_KeepFloat : COM_SwapFloat;
}

// ---------------------------------------------------------------- names and paths

const char* COM_FileNamePart(const char* path) {
    const char* last = path;
    for (const char* s = path; *s; s++)
        if (*s == '/' || *s == '\\') last = s + 1;
    return last;
}

char* COM_FileNamePart(char* path) {
    return const_cast<char*>(COM_FileNamePart(static_cast<const char*>(path)));
}

// Cuts at the first '.' anywhere in the text, so "a.b.c" gives "a". Working front to back, it may
// be called with out equal to in.
void COM_RemoveExtension(const char* in, char* out, size_t outsize) {
    if (outsize == 0) return;
    size_t i = 0;
    for (; in[i] && in[i] != '.' && i + 1 < outsize; i++) out[i] = in[i];
    out[i] = 0;
}

// The extension starts after the first '.' and keeps at most 7 characters: "a.tar.gz" gives
// "tar.gz". The next call overwrites the result.
const char* COM_FileExtension(const char* name) {
    static char ext[8];
    ext[0] = 0;
    const char* dot = std::strchr(name, '.');
    if (!dot) return ext;
    int i = 0;
    for (dot++; i < 7 && dot[i]; i++) ext[i] = dot[i];
    ext[i] = 0;
    return ext;
}

void COM_BaseName(const char* in, char* out, size_t outsize) {
    if (outsize == 0) return;
    long len = static_cast<long>(std::strlen(in));
    // Finds the last '.', then the last '/' before it. For "progs/player.mdl" dot is 12 and slash
    // is 5, so n is 6 and the name is "player".
    long dot = len > 0 ? len - 1 : 0;
    while (dot > 0 && in[dot] != '.') dot--;
    long slash = dot;
    while (slash >= 0 && in[slash] != '/') slash--;  // -1 stands for the start of the text
    long n = dot - slash - 1;
    // A name without a '.' ends here as well: dot runs down to 0, which leaves n at 0 or -1.
    if (len == 0 || n <= 0) {
        std::snprintf(out, outsize, "%s", "?model?");
        return;
    }
    if (static_cast<size_t>(n) > outsize - 1) n = static_cast<long>(outsize - 1);
    std::memcpy(out, in + slash + 1, static_cast<size_t>(n));
    out[n] = 0;
}

void COM_AddMissingExtension(char* path, size_t pathsize, const char* ext) {
    size_t len = std::strlen(path);
    // The first character is not examined, so a leading '.' is no extension.
    for (size_t i = len; i > 1; i--) {
        char c = path[i - 1];
        // A '.' in a directory name does not count, so "a.b/c" still gets the extension.
        if (c == '/') break;
        if (c == '.') return;
    }
    size_t elen = std::strlen(ext);
    if (len + elen + 1 > pathsize) return;
    std::memcpy(path + len, ext, elen + 1);
}

// ---------------------------------------------------------------- tokens

char COM_TokenBuffer[kTokenSize];

// The apostrophe is among them, so an unquoted don't splits into three tokens.
static inline bool IsSingleCharToken(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// The end of the text shows in the returned null, not in an empty buffer: a quoted "" gives an
// empty token and a valid position. Each call overwrites the buffer, so callers must use or copy a
// token before asking for the next.
const char* COM_NextToken(const char* text) {
    int len = 0;
    COM_TokenBuffer[0] = 0;
    if (!text) return nullptr;
    // Characters beyond the buffer are dropped: the token is cut, the text still consumed.
    auto add = [&len](char c) {
        if (len < kTokenSize - 1) COM_TokenBuffer[len++] = c;
    };

    char c;
    for (;;) {
        while (IsBlank(c = *text)) text++;
        if (c == 0) return nullptr;
        // Comments are recognised only where a token would start; in "a//b" the slashes belong to
        // the word. The newline is left for the blank skipping of the next round.
        if (c == '/' && text[1] == '/') {
            while (*text && *text != '\n') text++;
            continue;
        }
        break;
    }

    // Up to the closing quote everything is text, including blanks, newlines, braces and "//".
    // There is no escape for a quote.
    if (c == '"') {
        text++;
        for (;;) {
            c = *text;
            if (c == 0) break;  // unterminated: the position is the end of the text
            text++;
            if (c == '"') break;
            add(c);
        }
        COM_TokenBuffer[len] = 0;
        return text;
    }

    if (IsSingleCharToken(c)) {
        add(c);
        COM_TokenBuffer[len] = 0;
        return text + 1;
    }

    // The first character is already known to be part of a word, so it is taken unchecked and the
    // position moves on at least once. A single-character token ends the word and stays for the
    // next call: "a:b" gives three tokens.
    do {
        add(c);
        c = *++text;
    } while (c != 0 && !IsBlank(c) && !IsSingleCharToken(c));
    COM_TokenBuffer[len] = 0;
    return text;
}

// ---------------------------------------------------------------- command line

namespace {
const char* const kSafeArgs[] = {"-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly"};
constexpr int kSafeCount = sizeof(kSafeArgs) / sizeof(kSafeArgs[0]);
// Room for the worst case: 50 words, the 7 safe-mode switches and the closing " ". Only pointers
// are stored, so the caller's words must outlive their use.
const char* argv_store[kMaxArgs + kSafeCount + 1] = {" "};
}  // namespace

int com_argc = 0;
const char** com_argv = argv_store;

// Takes the argument vector as it stands, so COM_SetArgs comes first. The block is only pointed
// to, and its size must fit an int.
HostParms HostParms_Over(const char* basedir, void* block, size_t bytes) {
    HostParms parms{};
    parms.basedir = basedir;
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.membase = block;
    parms.memsize = static_cast<int>(bytes);
    return parms;
}
char com_cmdline[kCmdLineTextSize];
int com_tarvel = 0;
int com_sembrix = 0;
int com_standard_game = 1;

void COM_SetArgs(int count, const char* const* words) {
    if (count < 0 || !words) count = 0;
    int use = count < kMaxArgs ? count : kMaxArgs;

    int n = 0;
    for (int i = 0; i < use; i++) {
        const char* w = words[i] ? words[i] : "";
        for (; *w && n < kCmdLineTextSize - 1; w++) com_cmdline[n++] = *w;
        // A full buffer cuts only this joined text; the vector below still receives each word in
        // use.
        if (n >= kCmdLineTextSize - 1) break;
        com_cmdline[n++] = ' ';
    }
    com_cmdline[n] = 0;

    bool safe = false;
    com_argc = 0;
    for (int i = 0; i < use; i++) {
        const char* w = words[i] ? words[i] : "";
        argv_store[com_argc++] = w;
        if (std::strcmp(w, "-safe") == 0) safe = true;
    }
    // Added after the loop, so the caller's words keep their indexes.
    if (safe)
        for (int i = 0; i < kSafeCount; i++) argv_store[com_argc++] = kSafeArgs[i];
    // COM_Arg accepts index com_argc and relies on this entry.
    argv_store[com_argc] = " ";

    // Cleared first so that a second call does not inherit flags. The searches read the vector
    // just filled and must stay below it.
    com_tarvel = 0;
    com_sembrix = 0;
    com_standard_game = 1;
    if (COM_FindArg("-tarvel")) {
        com_tarvel = 1;
        com_standard_game = 0;
    }
    if (COM_FindArg("-sembrix")) {
        com_sembrix = 1;
        com_standard_game = 0;
    }
}

int COM_FindArgFrom(const char* name, int start) {
    // Index 0 is skipped, which leaves 0 free to mean "not found". To find a repeated switch, pass
    // the last index plus one.
    if (start < 1) start = 1;
    for (int i = start; i < com_argc; i++)
        if (std::strcmp(com_argv[i], name) == 0) return i;
    return 0;
}

int COM_FindArg(const char* name) { return COM_FindArgFrom(name, 1); }

const char* COM_Arg(int i) {
    if (i < 0 || i > com_argc) return "";
    return com_argv[i];
}

// ---------------------------------------------------------------- start-up

static cvar cmdline_var = {"cmdline", "0", 0, 1, 0, nullptr, 0, nullptr};

// The hunk must be ready, since registering a command allocates there. COM_SetArgs must have run
// too, or "cmdline" ends up empty.
void COM_Startup() {
    COM_InitByteOrder();
    // A second start-up on a fresh pool (tests) must not reuse text from the old zone.
    cmdline_var.string = "0";
    cmdline_var.link = nullptr;
    cmdline_var.next = nullptr;
    Cvar_RegisterVariable(&cmdline_var);
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitSearchPath();
    Cvar_Set("cmdline", com_cmdline);
}

// ---------------------------------------------------------------- formatting

const char* COM_FormatTemp(const char* fmt, ...) {
    static char buffers[8][1024];
    static int next = 0;
    char* buf = buffers[next];
    // The mask wraps 7 back to 0, so a result survives the next seven calls and is overwritten by
    // the eighth.
    next = (next + 1) & 7;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buffers[0], fmt, ap);
    va_end(ap);
    return buf;
}
