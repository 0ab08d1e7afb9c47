// Fuzz target of quick-menu scripts: the input's first part is written as "fuzz.menu.txt" and
// run with "menu fuzz", the way a downloaded or saved menu runs; the second part is a stream of
// key presses for the quick menu and the editor. Then the line under the cursor runs, the menu
// is laid out as the frame draws it (without a GL context) and the script that "savemenucfg"
// writes is written to a scratch file. "exec" and "menu" run a few files an input, since a script
// that runs itself never ends. Each input starts from a fresh pool, so that variables and
// aliases one input makes never reach the next.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_quick.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"

#include "fuzz_files.h"

namespace {

constexpr int kRunsPerInput = 8;
constexpr size_t kMaxKeys = 256;
// A script that runs itself never ends; a few files an input are enough.
constexpr int kFilesPerInput = 4;

int files_run;
CommandFunc real_exec, real_menu;
void LimitedExec_f() {
    if (++files_run <= kFilesPerInput) real_exec();
}
void LimitedMenu_f() {
    if (++files_run <= kFilesPerInput) real_menu();
}

void FreshStart() {
    static std::vector<uint8_t> pool(16u << 20);
    fuzz_files::MakeGameDir("quickmenu");
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    fuzz_start::Pool(pool);
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    Keys_Startup();
    com_searchpaths = nullptr;
    COM_AddGameDir(fuzz_files::GameDir().c_str());
    M_QuickInit();
    for (CommandRecord* c = cmd_commands; c; c = c->next) {
        if (!std::strcmp(c->name, "exec")) {
            real_exec = c->function;
            c->function = LimitedExec_f;
        } else if (!std::strcmp(c->name, "menu")) {
            real_menu = c->function;
            c->function = LimitedMenu_f;
        }
    }
    files_run = 0;
    key_dest = key_game;
    MenuState = m_none;
}

void RunBuffer() {
    for (int i = 0; i < kRunsPerInput && Cbuf_PendingSize(); i++) Cbuf_RunLines();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshStart();
    auto parts = fuzz_files::SplitAtZero(data, size, 2);
    fuzz_files::Write("fuzz.menu.txt", parts[0]);
    Cbuf_AddText("menu fuzz\n");
    RunBuffer();

    if (parts.size() > 1) {
        const std::vector<uint8_t>& keys = parts[1];
        for (size_t i = 0; i < keys.size() && i < kMaxKeys; i++) {
            int key = keys[i];
            // Odd bytes go to the editor, even ones to the quick menu; both see every key number.
            if (i & 1) M_KeyEditor(key);
            else M_QuickKey(key);
            RunBuffer();
        }
    }
    Cvar_Set("menu_mode", "1");
    M_QuickExec_f();
    RunBuffer();
    M_QuickDraw();
    if (FILE* f = std::tmpfile()) {
        M_WriteQuickMenuScript(f);
        std::fclose(f);
    }
    return 0;
}
