// OpenEXR stills: reading any scan-line or tiled file into an image of the asked
// depth with the header's attributes as metadata, and writing scan-line sequences.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadEXRFile(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kEXRFormat;

// Compression names in the order of their codes (0 "None" to 9 "DWAB256 Lossy").
extern const char* const kExrCompressionNames[10];

// The compression code and DWA level new writers start from (1 and 45).
void ExrDefaults(int* compression, double* level);
void SetExrDefaults(int compression, double level);
// The compression code and DWA level a settings text selects: "exr: <name>,level"
// (an unknown name keeps the default code, an unreadable level is 0); "none" is
// no compression at level 45; anything else the defaults.
void ParseEXRSettings(const char* text, int* compression, double* level);
