#include "host/hooks.h"

void Host_InstallHooks() {}
