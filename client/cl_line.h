// One untextured coloured line in the 3D view, for the particle renderer's line particles.
// Needs the GL table; does nothing without a GL context.
#pragma once

void GL_DrawLine(const float from[3], const float to[3], float red, float green, float blue);
