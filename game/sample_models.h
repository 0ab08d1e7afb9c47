// The sample game's models and sprites, drawn by code with the content kit. gamebuild packs
// what SampleModels() returns into pak0.pak beside the levels, pictures and sounds.
#pragma once

#include <vector>

#include "kit/kit.h"

std::vector<kit::PackEntry> SampleModels();
