// AVI capture of frames and mixed sound. Minimal version until capture is built: nothing is
// ever captured. The sound core asks it for the clock and hands it each mixed segment.
#pragma once

// True while a capture runs (the sound top-up is skipped then).
bool Capture_IsCapturing();
// The mixer's hook after each 16-bit stereo segment (snd_transfer says where it is).
void Capture_SoundSamples();
// True when the capture advanced the sound clock itself (the device position is then unused).
bool Capture_AdvanceSoundTime();
