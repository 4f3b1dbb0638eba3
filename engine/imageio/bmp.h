// Windows bitmap files: uncompressed 24- and 32-bit images stored bottom row first.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadBMPImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kBMPFormat;

