// Dedicated console bridge: lets a parent process type into and read the
// dedicated server's console through shared memory and two events.
// Minimal version: the bridge is never started.
#pragma once

// Starts the bridge with the three values passed on the command line (0 for a
// missing switch); does nothing unless all three are non-zero.
void Sys_StartConsoleBridge(long long file_mapping, long long parent_event, long long child_event);
void Sys_StopConsoleBridge();
