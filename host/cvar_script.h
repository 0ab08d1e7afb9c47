// Variable script commands: the small scripting layer over console variables
// used by menu scripts and configuration files.
// Minimal version: only "set" and "cvarlist" exist so far.
#pragma once

// Registers the script commands; called once by Host_Init after the server start-up.
void Cvar_ScriptStartup();
