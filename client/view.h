// View: view start-up and the roll angle that the server applies to players.
// Minimal version until the view is built.
#pragma once

void View_Startup();
// Roll angle in degrees for a movement velocity seen from the given angles.
float View_RollAngle(const float angles[3], const float velocity[3]);
