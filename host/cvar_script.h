// Variable script commands: a small scripting layer over the console variables
// that menu scripts and configuration files use: arithmetic and bit operations,
// clamping, copying and joining texts, slider and combo-box texts, toggles,
// links between two variables, firing named map triggers, developer prints,
// comment lines and built-in key-binding profiles.
// Needs the command buffer and commands (core/cmd.h), the variables
// (core/cvar.h), the console, the menu's slider text, and for the trigger
// commands the server's edicts and the interpreter.
#pragma once

// Registers the script commands ("set" and "cvarlist" among them); called once
// by Host_Init after the server start-up.
void Cvar_ScriptStartup();

// Capacity of the shared result text of "concat" and "combobox"; longer
// results are refused, never cut.
constexpr int kCvarScriptResultSize = 4096;

// The comparison behind conditional script lines, with its stack of results
// (1 true, -1 false). No command name runs it; it reads the current command
// line as "<word> val1 operator val2".
constexpr int kCvarCondStackSize = 100;
void Cvar_DoIf();
// Drops the newest result ("Too many endifs?" when there is none).
void Cvar_CondPop();
// Negates the newest result; nothing when the stack is empty.
void Cvar_CondFlip();
int Cvar_CondDepth();
// The newest result, 0 when the stack is empty.
int Cvar_CondTop();
// Empties the stack (a fresh start-up).
void Cvar_CondReset();
