// The merged image of a layered-document (PSD) file: RGB documents of 8, 16 or
// 32 bits per channel, raw or PackBits compressed. Layers are ignored.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadPSDImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kPSDFormat;

// Unpacks PackBits data of len bytes into exactly n bytes; false when it does not
// come out at exactly n or a run goes past either end.
bool UnpackPSDRow(const uint8_t* src, int64_t len, uint8_t* dst, int64_t n);
