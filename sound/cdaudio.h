// CD audio: numbered music tracks. Minimal version: there is never a disc.
#pragma once

void CDAudio_Init();
void CDAudio_Frame();
void CDAudio_Shutdown();
