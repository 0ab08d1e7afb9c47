// Fuzz target for the screen pictures' server messages (35, 36, 41-44): the first byte picks the
// screen size and whether three floats for a one-shot position follow; the rest is a run of
// picture messages, each an opcode and its fields. After the run the table is drawn and
// listed. Game errors are the expected way out; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/hud.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "render/vid.h"
#include "server/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(16 << 20);
    static int ready = [] {
        Host_InstallHooks();
        Memory_Init(pool.data(), int(pool.size()));
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        return 1;
    }();
    (void)ready;
    if (size < 1) return 0;
    static const unsigned widths[4] = {0, 320, 640, 1920};
    vid_screen_width = widths[data[0] & 3];
    vid_screen_height = widths[(data[0] >> 2) & 3];
    size_t at = 1;
    if ((data[0] & 0x10) && size >= at + 12) {
        float position[3];
        std::memcpy(position, data + at, sizeof position);
        at += sizeof position;
        HUD_PrintAt(position, position[0], "text");
        HUD_AddOneShotPic(position, position[1], "gfx/x.lmp");
    }
    size_t length = size - at;
    if (length > static_cast<size_t>(NetMessage.maxsize)) length = static_cast<size_t>(NetMessage.maxsize);
    std::memcpy(NetMessage.data, data + at, length);
    NetMessage.cursize = static_cast<int>(length);
    MSG_RewindRead();
    try {
        for (int n = 0; n < 4096; n++) {
            int op = MSG_GetByte();
            if (MSG_BadRead) break;
            if (!CL_ParseHudMessage(op)) break;
        }
        HUD_DrawPics();
        HUD_ListHud_f();
    } catch (const HostAbort&) {
    }
    HUD_ClearPics();
    return 0;
}
