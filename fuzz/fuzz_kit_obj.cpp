// Fuzz target of the content kit's OBJ reader and model builder: any text is either refused
// with a message or becomes a model file, never a crash or a read outside the data.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const kit::ObjMesh mesh = kit::parse_obj(std::string_view(reinterpret_cast<const char*>(data), size));
        const kit::Picture skin{8, 8, std::vector<std::uint8_t>(64, 20)};
        (void)kit::y1_model(kit::y1_from_obj(mesh, skin));
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
