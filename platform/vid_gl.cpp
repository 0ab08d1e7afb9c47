// The drawing half of the GL function table: the immediate-mode, state, matrix and read-back
// entries the video driver, the 2D drawing and the screen frame use, fetched by name from the
// current SDL GL context. The multitexture entries are optional and fetched by the video
// driver itself once it has looked at the extension string.
#include <SDL.h>

#include "platform/glfuncs.h"

template <typename T>
static bool Fetch(T& slot, const char* name) {
    slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return slot != nullptr;
}

bool GL_LoadVideoFunctions(GLFuncs* t) {
    bool ok = true;
    ok &= Fetch(t->Begin, "glBegin");
    ok &= Fetch(t->End, "glEnd");
    ok &= Fetch(t->Vertex2f, "glVertex2f");
    ok &= Fetch(t->Vertex3f, "glVertex3f");
    ok &= Fetch(t->TexCoord2f, "glTexCoord2f");
    ok &= Fetch(t->Color3f, "glColor3f");
    ok &= Fetch(t->Color4f, "glColor4f");
    ok &= Fetch(t->Enable, "glEnable");
    ok &= Fetch(t->Disable, "glDisable");
    ok &= Fetch(t->BlendFunc, "glBlendFunc");
    ok &= Fetch(t->AlphaFunc, "glAlphaFunc");
    ok &= Fetch(t->DepthFunc, "glDepthFunc");
    ok &= Fetch(t->DepthMask, "glDepthMask");
    ok &= Fetch(t->CullFace, "glCullFace");
    ok &= Fetch(t->ShadeModel, "glShadeModel");
    ok &= Fetch(t->Hint, "glHint");
    ok &= Fetch(t->LineWidth, "glLineWidth");
    ok &= Fetch(t->ClearColor, "glClearColor");
    ok &= Fetch(t->Clear, "glClear");
    ok &= Fetch(t->DrawBuffer, "glDrawBuffer");
    ok &= Fetch(t->ReadBuffer, "glReadBuffer");
    ok &= Fetch(t->Viewport, "glViewport");
    ok &= Fetch(t->MatrixMode, "glMatrixMode");
    ok &= Fetch(t->LoadIdentity, "glLoadIdentity");
    ok &= Fetch(t->Ortho, "glOrtho");
    ok &= Fetch(t->ReadPixels, "glReadPixels");
    ok &= Fetch(t->PixelStorei, "glPixelStorei");
    ok &= Fetch(t->Finish, "glFinish");
    ok &= Fetch(t->TexEnvf, "glTexEnvf");
    ok &= Fetch(t->TexGeni, "glTexGeni");
    ok &= Fetch(t->GetString, "glGetString");
    t->MultiTexCoord2f = nullptr;
    t->ActiveTexture = nullptr;
    return ok;
}
