// View. Minimal version: no view variables yet, so no roll.
#include "client/view.h"

#include "client/client.h"
#include "core/cvar.h"

// The client variables that the server and the host commands read are
// registered here, because the view start-up also runs on a dedicated server.
void View_Startup() {
    cvar* shared[] = {&_cl_name, &_cl_color, &mod_prydon, &mod_showlight, &mod_darklit, &mod_cityofangels,
                      &mod_handicap};
    for (cvar* v : shared) Cvar_RegisterVariable(v);
}

float View_RollAngle(const float angles[3], const float velocity[3]) {
    (void)angles;
    (void)velocity;
    return 0.0f;
}
