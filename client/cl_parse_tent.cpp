// Temporary entities as the parser meets them: the event's body is read whole
// (so the rest of the message stays in step) and checked; the effects, sounds
// and beams of the events come with the effect module, which replaces this one.
// Needs: the message readers, the temporary-entity layouts (server/sv_msg.h),
// the model cache and the file-name check.
#include <cstring>

#include "client/client.h"
#include "core/filesys.h"
#include "core/sizebuf.h"
#include "host/host.h"
#include "models/model.h"
#include "server/protocol.h"
#include "server/sv_msg.h"

void CL_ParseTEnt() {
    int type = MSG_GetByte();
    if (MSG_BadRead) return;
    const char* layout = TE_Layout(type);
    // Without the effect program no handler knows how long such an event is.
    if (!layout) Host_Error("CL_ParseTEnt: bad type");
    for (const char* c = layout; *c && !MSG_BadRead; c++) {
        switch (*c) {
        case 'b': case 'c': case 'A': MSG_GetByte(); break;
        case 's': case 'C': MSG_GetShort(); break;
        case 'l': case 'f': MSG_GetLong(); break;
        case 'p': for (int i = 0; i < 3; i++) MSG_GetCoord(); break;
        case 'a': for (int i = 0; i < 3; i++) MSG_GetAngle(); break;
        case 'z': {
            const char* name = MSG_GetString();
            if (MSG_BadRead || type != TE_MODELBEAM) break;
            // A beam draws its model every frame: a name that loads nothing is a bad message.
            if (!COM_CheckRelativeName(name, "CL_ParseTEnt") || !Mod_FindAndLoad(name, 0))
                Host_Error("CL_ParseTEnt: beam model %s not found", name);
            break;
        }
        default: break;
        }
    }
}

void CL_UpdateTempEntities() {}
