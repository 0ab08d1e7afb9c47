// Status bar. Minimal version: nothing to draw yet.
#include "client/sbar.h"

void StatusBar_Startup() {}
