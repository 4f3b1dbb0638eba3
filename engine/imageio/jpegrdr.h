// JPEG stills and sequences: the reader (with the camera data of the EXIF block)
// and the "jpg" writer.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadJPEGImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kJPEGFormat;

// The quality new writers start from (85 until one is chosen).
int JpegLastQuality();
void SetJpegLastQuality(int q);
// The quality a settings text selects: "jpg: %d" its number, "none" 100,
// anything else the last chosen quality.
int ParseJPEGSettings(const char* text);
