// Extension fields found by name: "chat_time" and "target1".."target5". The
// builtins that read them come later; their offsets are resolved with the
// other optional fields when "progs.dat" is loaded (0: the program has none).
// Needs: the field lookups of the current set.
#include <cstdio>

#include "server/edict.h"

int pr_field_chat_time;
int pr_field_target[5];

void ED_FieldsForTargets() {
    pr_field_chat_time = ED_FieldByteOffset("chat_time");
    for (int i = 0; i < 5; i++) {
        char name[16];
        snprintf(name, sizeof name, "target%d", i + 1);
        pr_field_target[i] = ED_FieldByteOffset(name);
    }
}
