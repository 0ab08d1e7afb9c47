// The host's shared clocks, flags and tables.
#include "core/host_state.h"

HostParms host_start_block;
double host_wall_seconds;
double host_wall_previous;
double host_tick_seconds;
double host_play_seconds;
int host_frames_run;
int host_initialized;
unsigned char* host_palette;
unsigned char* host_light_table;
