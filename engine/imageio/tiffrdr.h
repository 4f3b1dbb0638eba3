// TIFF stills and sequences: 8-bit, 16-bit and float pixels, alpha, LZW, and the
// camera metadata in both directions.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadTIFFImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kTIFFFormat;

// The LZW choice new writers start from (on until one is made).
int TiffLastLzw();
void SetTiffLastLzw(int on);
// The LZW flag a settings text selects: "tif: %d" on for nonzero, "none" off,
// anything else the last choice.
int ParseTIFFSettings(const char* text);
