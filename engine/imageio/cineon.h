// Cineon files: three interleaved 10-bit channels packed three to a big-endian
// 32-bit word. The writer has no settings.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadCineonImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kCineonFormat;

// Writes one file of the image; plateWidth (millimetres) gives the device pitch.
// True when the whole file was written.
bool WriteCineonFile(const char* path, ImgBuffer* image, float pixelAspect, double plateWidth);
// Writes width x height R, G, B, A pixels (bottom row first, alpha dropped).
bool WriteCineonFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, float pixelAspect,
                        double plateWidth);
