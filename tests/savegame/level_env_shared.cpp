// The level spawn's test environment (a kit map and a compiled program spawned
// in this process), built into this test program as well.
#include "levelspawn/level_env.cpp"
