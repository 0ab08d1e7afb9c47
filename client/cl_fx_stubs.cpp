// Temporary-entity and static-effect services that the renderer's liquid and grass passes call,
// in their minimal form until the client's own effect module provides them: the splash emitter
// adds nothing, no temporary entity is handed out and no lightning sound is loaded.
// Needs the client records only.
#include "client/client.h"

sfx_t* cl_sfx_lightning[3];

void CL_StaticFXSplash(const float point[3]) { (void)point; }

ClientEntity* CL_TakeTempEntity() { return nullptr; }
