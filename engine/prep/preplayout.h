// The pixel layout stages of the preprocessor: fields, halving, cropping,
// mirroring, channel selection, inversion and depth conversion. A stage that
// makes a new image releases its input unless retained is set, and then clears
// retained (the caller owns the new image); InvertImage works in place on an
// image the caller owns. A new image that covers only a region is shown at the
// full size in an ImgCapsule at the region's corner.
#pragma once

#include <cstdint>

class ImgBuffer;

// The field of the given parity (0 even rows, 1 odd): the frame's width, half
// its height rounded down; always a new colour image. Null when out of memory.
ImgBuffer* ExtractField(ImgBuffer* frame, int32_t parity);
// Writes the field's valid rows into the frame's rows of the given parity.
void InterleaveField(ImgBuffer* frame, ImgBuffer* field, int32_t parity);
// Half size by averaging 2 x 2 pixels over region (x0, y0, x1, y1) in halved
// coordinates; an empty region gives an empty view of the halved size.
ImgBuffer* HalveImage(ImgBuffer* img, int32_t& retained, const int32_t region[4]);
// The rectangle (x0, y0, x1, y1) of the image in a view of the full size; the
// image itself when the rectangle has its size.
ImgBuffer* CropToRect(ImgBuffer* img, int32_t& retained, const int32_t rect[4]);
// Mirror bits: 1 left/right, 2 top/bottom; over the region (x0, y0, x1, y1).
ImgBuffer* MirrorImage(int32_t mirror, ImgBuffer* img, int32_t& retained, const int32_t region[4]);
// Channel mode 1 luma, 2 R, 3 G, 4 B, 5 the mask (8-bit): a single-channel image.
ImgBuffer* SelectChannel(int32_t mode, ImgBuffer* img, int32_t& retained);
// Full scale minus v for integer samples, 1 - v for float; the mask unchanged.
ImgBuffer* InvertImage(ImgBuffer* img);
// The image at depth code d (0 8-bit, 1 16-bit, 2 or 100 half, 3 float).
ImgBuffer* ConvertDepth(int32_t depth, ImgBuffer* img, int32_t& retained);
