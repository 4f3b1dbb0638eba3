// DPX files: one image element of RGB or RGBA data at 8 (RGBA only), 10, 12, 16
// or 32 bits in either byte order; written as 10-bit, 8-bit RGBA, 16-bit or
// 32-bit float with one element.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadDPXImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kDPXFormat;

// The formats the writer produces.
enum DpxFormat : int32_t { DPX_10 = 0, DPX_8_RGBA, DPX_16_RGB, DPX_16_RGBA, DPX_F32_RGB, DPX_F32_RGBA };
// The format WriteImage picks for an image.
DpxFormat ChooseDPXFormat(ImgBuffer* image, bool squished, bool alpha);
// Writes one file of the image in the format, little-endian ("XPDS"); true when
// the whole file was written.
bool WriteDPXFile(const char* path, ImgBuffer* image, DpxFormat format, float pixelAspect);
// Writes width x height R, G, B, A pixels (bottom row first) as a big-endian
// 10-bit RGB file; true when the whole file was written.
bool WriteDPXFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, float pixelAspect);

// The squished choice new writers start from (initially on).
extern int32_t DPXSquishedDefault;

// The squished flag a settings text selects ("none", "dpx: %d", else the default).
int32_t ParseDPXSettings(const char* text);
