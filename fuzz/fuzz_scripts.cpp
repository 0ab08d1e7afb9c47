// Fuzz target of the texture and model script parser: the first byte picks the table, the rest
// is parsed as a script file; then every texture script is looked up and set up (stage chains
// included) and animated, so that oversize words, counts and cycles are exercised.
#include "fuzz_alias_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_alias::Start();
    if (!size) return 0;
    Mod_ResetForTests();
    RS_ClearScripts();
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    try {
        if (data[0] & 1) {
            MS_ParseModelScripts(text, length);
            Model m{};
            for (int i = 1; i < kMaxScripts; i++)
                if (ms_scripts[i].name[0]) MS_ApplyModelScript(ms_scripts[i].name, &m);
        } else {
            RS_ParseTextureScripts(text, length);
            for (int i = 1; i < kMaxScripts; i++) {
                if (!rs_scripts[i].name[0]) continue;
                const int index = RS_FindScript(rs_scripts[i].name);
                RS_AnimFrame(index);
                RS_ScriptS(0.5f, index);
            }
        }
    } catch (const HostAbort&) {
    }
    Hunk_FreeToLowMark(mark);
    return 0;
}
