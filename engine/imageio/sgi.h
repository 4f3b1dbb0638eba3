// SGI image files: three- and four-channel images of 1 or 2 bytes per channel,
// stored verbatim or run-length encoded.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadSGIImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kSGIFormat;

// Run-length codes one scanline of n values (1 or 2 bytes each) into out, which
// holds at least SGIEncodedBound(n, bytes) bytes; answers the bytes used.
int64_t EncodeSGIScanline(const uint16_t* values, int64_t n, int bytes, uint8_t* out);
inline int64_t SGIEncodedBound(int64_t n, int bytes) { return bytes * (n + n / 127 + 2); }

// Writes width x height R, G, B, A pixels (bottom row first) with 1 byte per
// channel. True when the whole file was written; err says why not.
bool WriteSGIFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, bool compress, bool alpha,
                     Str* err = nullptr);
// Writes the top-left width x height of the image: 2 bytes per channel for half,
// float and 16-bit images, else 1.
bool WriteSGIImage(const char* path, ImgBuffer* image, int32_t width, int32_t height, bool compress, bool alpha,
                   Str* err = nullptr);

// The compress choice new writers start from (initially on).
extern int32_t SGICompressDefault;
// The compress flag a settings text selects ("none", "sgi: %d", else the default).
int32_t ParseSGISettings(const char* text);
