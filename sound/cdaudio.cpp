// CD audio. Minimal version: no device, no disc.
#include "sound/cdaudio.h"

void CDAudio_Init() {}
void CDAudio_Frame() {}
void CDAudio_Shutdown() {}
