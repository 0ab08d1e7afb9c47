// Image loaders: finds an external image by the theme-folder search order, decodes TGA, JPEG,
// PCX or PNG into one RGBA buffer (rows from the top) and makes textures of it.
// Needs the file system (core/filesys.h), libpng and libjpeg, the texture manager and the
// console variables; the server's level name (server/server.h) picks a per-level folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/wad.h"
#include "models/services.h"

uint8_t* SearchIMAGE(const char* folder, const char* name);
uint8_t* LoadIMAGE(const char* base);

// Readers: `stream` is positioned at the image's first byte, `length` bytes long; each reader
// closes the stream on every path.
uint8_t* LoadTGA(FILE* stream, int length, const char* path);
uint8_t* Image_ReadPCX(FILE* stream, int length, const char* path);
uint8_t* Image_ReadPNG(FILE* stream, int length, const char* path);
uint8_t* Image_ReadJPEG(FILE* stream, int length, const char* path);

// The same decoders over bytes already in memory (fuzzing and tests).
uint8_t* Image_DecodeTGA(const uint8_t* data, size_t size, const char* path);
uint8_t* Image_DecodePCX(const uint8_t* data, size_t size, const char* path);
uint8_t* Image_DecodePNG(const uint8_t* data, size_t size, const char* path);
uint8_t* Image_DecodeJPEG(const uint8_t* data, size_t size, const char* path);

void Image_FlipRows(uint8_t* rows, int rowbytes, int count);
