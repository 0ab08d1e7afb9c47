// AVI capture. Minimal version: no capture ever runs.
#include "sound/capture.h"

bool Capture_IsCapturing() { return false; }
void Capture_SoundSamples() {}
bool Capture_AdvanceSoundTime() { return false; }
