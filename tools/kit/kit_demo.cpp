// Demo files: the header line and the blocks of length, view angles and message.
#include "kit.h"

namespace kit {

Bytes demo_file(std::string_view header, const std::vector<DemoBlock>& blocks) {
    Bytes b;
    put_text(b, header);
    for (const DemoBlock& block : blocks) {
        put_i32(b, block.override_length ? block.length : static_cast<std::int32_t>(block.message.size()));
        for (float a : block.angles) put_f32(b, a);
        put_bytes(b, block.message);
    }
    return b;
}

} // namespace kit
