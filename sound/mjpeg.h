// The MJPG codec of AVI capture: each frame becomes one complete baseline JPEG (JFIF, with its
// own Huffman tables), the form every player reads from '00dc' chunks. Needs libjpeg.
#pragma once

#include <cstdint>
#include <vector>

// The quality the capture encodes at (libjpeg's 1-100 scale).
constexpr int kMjpegQuality = 90;

// Encodes a `width` x `height` frame given bottom row first, each pixel blue, green, red, into
// `out` (replacing what it held). False when libjpeg refuses (the reason is not kept).
bool MJPEG_EncodeFrame(int width, int height, const uint8_t* bgr_bottom_up, int quality, std::vector<uint8_t>* out);
