// Fuzz target of the ".skin" files of Y3 models: the input, split at zero bytes, becomes the
// model's default skin file and two more ("progs/fuzz_default.skin", "progs/fuzz_1.skin",
// "progs/fuzz_2.skin"), written beside a two-mesh model made once by the content kit; loading
// the model finds, reads and applies them through the file system, and the named images
// (a few exist) are loaded as textures. A refused line is an accepted outcome; a crash or a
// read outside the text is not.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "kit/kit.h"
#include "models/alias.h"

#include "fuzz_files.h"

namespace {

const std::vector<uint8_t>& ModelBytes() {
    static const std::vector<uint8_t> bytes = [] {
        kit::Y3Model m = kit::y3_triangle_model("body", "models/body.tga", 2);
        kit::Y3Model head = kit::y3_triangle_model("head", "head.tga", 2);
        m.surfaces.push_back(head.surfaces[0]);
        return kit::y3_model(m);
    }();
    return bytes;
}

void WriteImages() {
    static bool done = false;
    if (done) return;
    done = true;
    const kit::Image img = kit::test_image(8, 8);
    fuzz_files::Write("models/body.tga", kit::tga(img));
    fuzz_files::Write("progs/head.tga", kit::tga(img));
    fuzz_files::Write("skins/red.pcx", kit::pcx(img));
    kit::TgaOptions rle;
    rle.rle = true;
    fuzz_files::Write("skins/blue.tga", kit::tga(img, rle));
}

const char* const kSkinFiles[] = {"progs/fuzz_default.skin", "progs/fuzz_1.skin", "progs/fuzz_2.skin"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_files::Start("skin_y3");
    WriteImages();
    if (size > (1u << 20)) return 0;
    const auto parts = fuzz_files::SplitAtZero(data, size, 3);
    for (size_t i = 0; i < 3; i++) {
        if (i < parts.size()) fuzz_files::Write(kSkinFiles[i], parts[i]);
        else fuzz_files::Write(kSkinFiles[i], nullptr, 0);
    }
    Model* m = fuzz_files::FreshModel("progs/fuzz.md3");
    try {
        Mod_LoadY3AliasModel(m, ModelBytes().data(), ModelBytes().size());
    } catch (const HostAbort&) {
    }
    if (m->cache.data) Cache_Free(&m->cache);
    m->cache.data = nullptr;
    Hunk_FreeToLowMark(mark);
    return 0;
}
