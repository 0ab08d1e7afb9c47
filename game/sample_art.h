// The sample game's drawn and synthesized content apart from the models: the map textures
// (materials drawn from noise and shapes, then matched to a palette), the two-layer skies, the
// status-bar, console-font and screen pictures of "gfx.wad", the sounds and the music tracks.
#pragma once

#include <vector>

#include "kit/kit.h"
#include "mapc/mapc.h"

// Every texture name the levels use, drawn for `pal`. With `fullbrights` the glowing parts
// (lava cracks, the teleporter's sparks, the exit sign) use the palette's unlit colours
// 224-254; without (version 30 levels) they are the nearest lit colours.
std::vector<mapc::TextureSource> SampleTextures(const kit::Palette& pal, bool fullbrights);

// The palette the hall's texture wad carries: ramps chosen for its stone, tiles, plaster,
// metal, water, lava and teleporter.
kit::Palette HallPalette();

// The lumps of the game's "gfx.wad": the kit's standard set with the status-bar pictures a
// player reads (digits, faces, weapons, ammunition, armour, items) drawn over it, and the
// console font with a transparent background.
std::vector<kit::WadLump> SampleGfxLumps();

// The console background and the intermission, ranking, finale and pause pictures
// ("gfx/*.lmp"), their words in big bevelled letters on a transparent ground.
std::vector<kit::PackEntry> SampleScreenPictures();

// The menus' title and item pictures, their words in the same letters, replacing the labelled
// tiles of the same names.
std::vector<kit::PackEntry> SampleMenuTitles();

// The 128 x 128 console font of "gfx/conchars.lmp": the kit's glyphs on index 255, the
// transparent index of pictures, so letters show no box behind them.
kit::Picture SampleCharset();

// "sound/..." waves for every action of the game, and the CD tracks of the levels
// ("cdtracks/track02.wav" for "start", 03 for "hall", 04 for "field").
std::vector<kit::PackEntry> SampleSounds();
std::vector<kit::PackEntry> SampleTracks();
