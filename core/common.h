// Common utilities: circular two-way lists, equality-only string routines, the number readers,
// byte order chosen at start-up, file-name helpers, the token parser shared by the command
// buffer, entity text and scripts, the argument vector with the safe-mode switches, rotating
// format buffers and the common start-up. Needs the console variables and commands (core/cvar.h,
// core/cmd.h) and the file system (core/filesys.h) only in COM_Startup.
#pragma once

#include <cstddef>
#include <cstdint>

// Previous and next of a circular list embedded in other records; a head is a node of its own.
struct LinkNode {
    LinkNode* prev;
    LinkNode* next;
};

void Link_Clear(LinkNode* node);
void Link_Remove(LinkNode* node);
void Link_InsertBefore(LinkNode* node, LinkNode* before);

// Memory and strings. Comparisons return 0 when equal and -1 when different, never an order.
void COM_MemCopy(void* dest, const void* src, int count);
void COM_StrCopy(char* dest, const char* src);
void COM_StrNCopy(char* dest, const char* src, int n);  // dest holds n + 1 bytes
int COM_StrLen(const char* text);
char* COM_StrRChr(const char* text, int c);
void COM_StrCat(char* dest, const char* src);
int COM_StrCmp(const char* a, const char* b);
int COM_StrNCmp(const char* a, const char* b, int n);
int COM_StrNCaseCmp(const char* a, const char* b, int n);
int COM_StrCaseCmp(const char* a, const char* b);

// The engine's number readers: decimal, "0x" hexadecimal, or an apostrophe and a character.
int COM_Atoi(const char* text);
float COM_Atof(const char* text);

// Plain decimal readers for the places that read "a decimal number" (the run-time library's
// conversion): leading white space, an optional sign, digits (and for floats a fraction and an
// exponent). Hexadecimal, "inf" and "nan" read as 0; results saturate instead of overflowing.
int COM_DecimalInt(const char* text);
float COM_DecimalFloat(const char* text);

// Byte order.
int16_t COM_SwapShort(int16_t v);
int32_t COM_SwapLong(int32_t v);
float COM_SwapFloat(float v);
int16_t COM_KeepShort(int16_t v);
int32_t COM_KeepLong(int32_t v);
float COM_KeepFloat(float v);
// Filled by COM_Startup (and already correct for this host before it runs).
extern int16_t (*COM_ShortFromBE)(int16_t);
extern int16_t (*COM_ShortFromLE)(int16_t);
extern int32_t (*COM_LongFromBE)(int32_t);
extern int32_t (*COM_LongFromLE)(int32_t);
extern float (*COM_FloatFromBE)(float);
extern float (*COM_FloatFromLE)(float);
// Fixes the six entries by testing the host's byte order.
void COM_InitByteOrder();

// Names and paths. Output buffers take their size; results are cut to fit.
const char* COM_FileNamePart(const char* path);
char* COM_FileNamePart(char* path);
void COM_RemoveExtension(const char* in, char* out, size_t outsize);
const char* COM_FileExtension(const char* name);  // static 8-byte buffer
void COM_BaseName(const char* in, char* out, size_t outsize);
// Appends ext (with its dot) unless the last path component has a '.'; leaves path alone when
// the result would not fit in pathsize bytes.
void COM_AddMissingExtension(char* path, size_t pathsize, const char* ext);

// Tokens: returns the position after the next token, with the token in COM_TokenBuffer, or null
// (buffer empty) when there is none. Tokens longer than 1023 characters are cut; the rest of
// such a token is skipped.
constexpr int kTokenSize = 1024;
extern char COM_TokenBuffer[kTokenSize];
const char* COM_NextToken(const char* text);
inline char* COM_NextToken(char* text) {
    return const_cast<char*>(COM_NextToken(static_cast<const char*>(text)));
}

// Command line.
constexpr int kMaxArgs = 50;
constexpr int kCmdLineTextSize = 1024;
extern int com_argc;
extern const char** com_argv;  // com_argv[com_argc] is " "
extern char com_cmdline[kCmdLineTextSize];
extern int com_tarvel;         // expansion flags
extern int com_sembrix;
extern int com_standard_game;  // set unless an expansion switch was given
void COM_SetArgs(int count, const char* const* words);
int COM_FindArg(const char* name);
int COM_FindArgFrom(const char* name, int start);
// Argument i for 0 <= i <= com_argc (index com_argc is " "); "" outside that range.
const char* COM_Arg(int i);

void COM_Startup();

// Formats into the next of eight rotating 1024-byte buffers (cut to fit).
const char* COM_FormatTemp(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
