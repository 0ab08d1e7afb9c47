// A shadow of the context's GL state, kept by wrapping the state entries of the GL table when
// the video starts, so the renderer can tell which state combination each draw uses (see
// r_startwarm.h) without asking the driver. While noting, the drawing entries are wrapped too:
// every batch the driver would draw is noted as a WarmDrawState, and the batch is either drawn
// as well or (a dry run) left undrawn, with every state change still made.
#pragma once

#include <set>

#include "render/r_startwarm.h"

struct GLFuncs;

// Wraps the state entries of a context's `table`; the shadow starts at the GL's initial state.
void GLState_Track(GLFuncs& table);
// True while the table in use is one GLState_Track wrapped.
bool GLState_Tracking();

// Keeps the state a block of draws may change and puts it back at its end: every state the
// shadow holds, the viewport, the matrix mode and both matrices, the alpha and stencil
// references, and the current colour and texture coordinates. Only while tracking.
class GLStatePreserved {
public:
    GLStatePreserved();
    ~GLStatePreserved();
    GLStatePreserved(const GLStatePreserved&) = delete;
    GLStatePreserved& operator=(const GLStatePreserved&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

// Notes each batch's state into `into` until GLState_EndNoting; with `draw` false the batches
// are not drawn. Nesting gives back the outer noting at its end.
struct GLStateNoting {
    std::set<WarmDrawState>* into;
    bool draw;
};
GLStateNoting GLState_BeginNoting(std::set<WarmDrawState>* into, bool draw);
void GLState_EndNoting(const GLStateNoting& outer);
