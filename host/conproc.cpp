// Dedicated console bridge. Minimal version: no bridge runs, so starting and
// stopping do nothing.
#include "host/conproc.h"

void Sys_StartConsoleBridge(long long file_mapping, long long parent_event, long long child_event) {
    (void)file_mapping;
    (void)parent_event;
    (void)child_event;
}

void Sys_StopConsoleBridge() {}
