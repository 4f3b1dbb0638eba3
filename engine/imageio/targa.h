// Truevision Targa files: true-colour images of 24 or 32 bits, uncompressed or
// run-length encoded. Written files carry an extension area and a footer.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadTargaImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kTargaFormat;

// Writes width x height R, G, B, A pixels (bottom row first); alpha writes the
// fourth bytes too. True when the whole file was written; err says why not.
bool WriteTargaFile(const char* path, int32_t width, int32_t height, const uint8_t* pixels, bool compress, bool alpha,
                    float pixelAspect, Str* err = nullptr);

// The compress choice new writers start from (initially on).
extern int32_t TargaCompressDefault;
// The compress flag a settings text selects ("none", "tga: %d", else the default).
int32_t ParseTargaSettings(const char* text);
