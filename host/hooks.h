// The calls that lower layers make upward (errors, console commands, variable announcements,
// the busy icon) reach the layers above through hooks; the host fills them all at start-up.
#pragma once

// Fills every hook record of the lower layers. Safe to call more than once; the program entry
// calls it first thing (fatal errors can happen before the host starts) and Host_Init again.
void Host_InstallHooks();
