// A minimal base directory: the game directory "zu1" with the wad, palette,
// colour map and start-up script that the engine loads at start-up.
#include "kit.h"

#include <algorithm>
#include <stdexcept>

namespace kit {

std::string default_startup_script() {
    // Runs the saved settings, then the "+command" words of the command line.
    return "// start-up script of a kit-made base directory\n"
           "exec config.cfg\n"
           "stuffcmds\n";
}

std::vector<PackEntry> basedir_files(const BaseDirOptions& opts) {
    const std::string rc = opts.startup_script.empty() ? default_startup_script() : opts.startup_script;
    Bytes rc_bytes;
    put_text(rc_bytes, rc);
    std::vector<PackEntry> files = {
        {"gfx.wad", gfx_wad()},
        {"gfx/palette.lmp", palette_lmp()},
        {"gfx/colormap.lmp", colormap_lmp()},
        {"yarvo.rc", rc_bytes},
    };
    files.insert(files.end(), opts.extra.begin(), opts.extra.end());
    return files;
}

void write_basedir(const std::filesystem::path& dir, const BaseDirOptions& opts) {
    const std::filesystem::path game = dir / "zu1";
    std::filesystem::create_directories(game);
    const std::vector<PackEntry> files = basedir_files(opts);
    if (opts.pack) {
        write_file(game / "pak0.pak", pack_file(files));
        return;
    }
    for (const PackEntry& f : files) {
        // Loose files must stay inside the game directory.
        const std::filesystem::path rel(f.name);
        if (rel.empty() || rel.is_absolute() ||
            std::any_of(rel.begin(), rel.end(), [](const std::filesystem::path& part) { return part == ".."; }))
            throw std::invalid_argument("kit: base directory file name \"" + f.name + "\" leaves the game directory");
        write_file(game / rel, f.data);
    }
}

} // namespace kit
