// Fuzz target of the JPEG image reader: any bytes decode to an image or null, never a crash
// or a read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "models/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* image = Image_DecodeJPEG(data, size, "fuzz.jpeg");
    std::free(image);
    return 0;
}
