// The particle renderer's line: untextured, full opacity, in the blending already set.
#include "client/cl_line.h"

#include "platform/glfuncs.h"
#include "render/services.h"

void GL_DrawLine(const float from[3], const float to[3], float red, float green, float blue) {
    if (!vid_gl_ready) return;
    gl.Disable(GL_TEXTURE_2D);
    gl.Color4f(red, green, blue, 1);
    gl.Begin(GL_LINES);
    gl.Vertex3f(from[0], from[1], from[2]);
    gl.Vertex3f(to[0], to[1], to[2]);
    gl.End();
    gl.Enable(GL_TEXTURE_2D);
}
