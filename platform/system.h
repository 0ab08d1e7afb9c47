// Platform services of the program entry: memory status, the working directory,
// directories and the environment checks for dialogs and displays.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps the C heap from being handed back to the system and taken again every frame (the
// drawing's small scratch blocks would otherwise trim and grow it hundreds of times a second).
void Plat_KeepHeap();
// Total and available physical memory in bytes; false when they cannot be read.
bool Plat_MemoryStatus(uint64_t* total, uint64_t* available);
// The working directory into buf; false when it cannot be read or does not fit.
bool Plat_WorkingDirectory(char* buf, size_t size);
// Creates one directory; true when it exists afterwards.
bool Plat_MakeDir(const char* path);
// A display is there to show windows on.
bool Plat_HaveDisplay();
// Dialogs may be shown: a display exists and DRAVENHO_NO_DIALOGS is not set.
bool Plat_DialogsEnabled();
