// Shot frames in plain memory layouts: 16-bit colour, 16-bit grey and 8-bit
// colour copies, 24- and 32-bit display bitmaps, and the image a tracker works
// on. Interlaced shots show one field: the other field's rows are rebuilt from
// their neighbours (copies) or doubled (bitmaps). Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/edges.h"
#include "imaging/image.h"
#include "imaging/upsample.h"

class ShotCache;
class ShotCacheTable;

// 8-bit colour copy: height * stride * 3 bytes (blue, green, red), C allocator.
struct Rgb8Image {
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  int32_t stride = 0;  // pixels per row, width rounded up to a multiple of 4
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
void FreeRgb8Image(Rgb8Image* img);

// A region of an image, x1 and y1 exclusive.
struct ImgRegion {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Parity of the image rows an interlaced shot keeps at shot frame f, or -1 for
// a progressive shot (mode 0).
int32_t KeptFieldParity(int32_t interlace, int32_t frame);

// A new 16-bit colour copy of the region (null: the whole image); the caller
// frees it with FreeRgba16Image.
Rgba16Image* GetShotFrameRgba16(ShotCache& cache, int32_t frame, const ImgRegion* region);
// A grey copy of the whole image: a new record, or reuse refilled (which must
// have the image's size).
Gray16Image* GetShotFrameGray16(ShotCache& cache, int32_t frame, Gray16Image* reuse);
// An 8-bit colour copy of the region: a new record, or reuse refilled (made by
// an earlier call for the same region of an image of the same size).
Rgb8Image* GetShotFrameRgb8(ShotCache& cache, int32_t frame, const ImgRegion* region, Rgb8Image* reuse);

// Bitmap row bytes: 24-bit rows padded to 4 bytes, 32-bit rows unpadded.
inline int64_t DibRowBytes24(int32_t width) { return (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3}; }
inline int64_t DibRowBytes32(int32_t width) { return static_cast<int64_t>(width) * 4; }

// A C-heap bitmap block and its allocated size; reused when large enough,
// otherwise freed and replaced. The caller owns the block.
struct DibBuffer {
  uint8_t* bits = nullptr;
  size_t bytes = 0;
};
void FreeDibBuffer(DibBuffer& buf);

constexpr int32_t kDib32Bgra = 1;       // blue, green, red, alpha (else red, green, blue, alpha)
constexpr int32_t kDib32MaskAlpha = 2;  // the mask plane as alpha (else 255)

// A 24-bit bottom-up bitmap of the frame in buf; false when nothing could be made.
bool GetShotFrameDib(ShotCache& cache, int32_t frame, DibHeader& header, DibBuffer& buf);
// The same with 32 bits per pixel; flags kDib32Bgra, kDib32MaskAlpha.
bool GetShotFrameDib32(ShotCache& cache, int32_t frame, DibHeader& header, DibBuffer& buf, int32_t flags);
// A 24-bit bitmap without copying when the image already holds one: returns the
// image (the caller releases it after using *pixels, which point into it).
// Otherwise converts into buf, sets *pixels to buf.bits and returns null.
// missing (optional) tells whether the frame could not be had at all (no
// shot record, or no image read: a blank stands in); when it is asked for and
// set, nothing is converted and *pixels stays null.
ImgBuffer* GetShotFrameDib24(ShotCacheTable& table, int32_t shot, int32_t frame, DibHeader& header,
                             uint8_t** pixels, DibBuffer& buf, bool* missing = nullptr);

// Supervised-tracking filters (SHOT_SUPVFILT).
enum : int32_t { kTrkFilterNone = 0, kTrkFilterLanczos2 = 1, kTrkFilterLanczos3 = 2, kTrkFilterMitchell2 = 3 };

// The image a tracker works on for the region [x0, x1) x [y0, y1) (up-sampled
// pixels when up-sampling): filter 1, 2, 3 -> Lanczos-2, Lanczos-3, Mitchell-2
// by hrz; else hrz 8 or 4 -> bilinear by 8 or 4; else reuse is freed and the
// plain region of the frame is copied. srcW, srcH: source size (<= 0: asked).
Rgba16Image* GetShotTrackingImage(ShotCache& cache, int32_t frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  int32_t srcW, int32_t srcH, Rgba16Image* reuse, int32_t hrz, int32_t filter);
Rgba16Image* GetShotTrackingImage(ShotCacheTable& table, int32_t shot, int32_t frame, int32_t x0, int32_t y0,
                                  int32_t x1, int32_t y1, int32_t srcW, int32_t srcH, Rgba16Image* reuse,
                                  int32_t hrz, int32_t filter);
