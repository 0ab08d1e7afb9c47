// Fuzz target of the PCX image reader: any bytes decode to an image or null, never a crash
// or a read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "models/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* image = Image_DecodePCX(data, size, "fuzz.pcx");
    std::free(image);
    return 0;
}
