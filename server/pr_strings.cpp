// String values on 64 bits: a program's string value is 32 bits wide, so engine
// text cannot be passed by address. Non-negative values are offsets into the
// current set's string lump; negative values index a table of engine text
// (temporary strings, level strings, names). Both directions are checked here.
// Needs: the current program set, the run-time error.
#include <unordered_map>

#include "core/error.h"
#include "server/progs.h"

namespace {
constexpr int kMaxEngineStrings = 65536;
const char* engine_strings[kMaxEngineStrings];
int num_engine_strings;
std::unordered_map<const char*, int> engine_string_index;
}  // namespace

void PR_ClearEngineStrings() {
    num_engine_strings = 0;
    engine_string_index.clear();
}

bool PR_IsValidString(int value) {
    if (value >= 0) return pr_strings && value < pr_strings_size + 1;
    int64_t idx = -int64_t(value) - 1;
    return idx < num_engine_strings;
}

const char* PR_GetString(int value) {
    if (value >= 0) {
        // The lump copy carries one extra zero byte, so every offset below that is terminated.
        if (pr_strings && value < pr_strings_size + 1) return pr_strings + value;
    } else {
        int64_t idx = -int64_t(value) - 1;
        if (idx < num_engine_strings) return engine_strings[idx];
    }
    PR_RuntimeError("bad string value %d", value);
}

int PR_SetEngineString(const char* text) {
    if (!text) text = "";
    // Text inside the current lump keeps its plain offset, as programs expect.
    if (pr_strings && text >= pr_strings && text < pr_strings + pr_strings_size + 1)
        return int(text - pr_strings);
    auto it = engine_string_index.find(text);
    if (it != engine_string_index.end()) return -(it->second + 1);
    if (num_engine_strings >= kMaxEngineStrings) Host_Error("PR_SetEngineString: too many engine strings");
    int idx = num_engine_strings++;
    engine_strings[idx] = text;
    engine_string_index.emplace(text, idx);
    return -(idx + 1);
}
