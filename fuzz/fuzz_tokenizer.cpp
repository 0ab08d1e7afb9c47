// Fuzzes the token parser and the number and name readers with arbitrary text: every call must
// stay inside the text, move forward, and keep tokens within their buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* begin = text.data();
    const char* end = begin + size;  // the terminator

    const char* p = begin;
    for (size_t guard = 0; guard <= size + 1; guard++) {
        const char* next = COM_NextToken(p);
        if (strlen(COM_TokenBuffer) >= static_cast<size_t>(kTokenSize)) abort();
        if (!next) break;
        if (next <= p || next > end) abort();  // no progress, or past the text
        p = next;

        (void)COM_Atoi(COM_TokenBuffer);
        (void)COM_Atof(COM_TokenBuffer);
        (void)COM_DecimalInt(COM_TokenBuffer);
        (void)COM_DecimalFloat(COM_TokenBuffer);
        char out[16];
        COM_BaseName(COM_TokenBuffer, out, sizeof out);
        COM_RemoveExtension(COM_TokenBuffer, out, sizeof out);
        (void)COM_FileExtension(COM_TokenBuffer);
    }
    return 0;
}
