// Whole-frame images of the screen key: the camera view's checkerboard overlay
// or black-and-white mask, the perspective view's matte image, and the key as
// an image's alpha. Rows are independent and run over the parallel-for pool.
#pragma once

#include <cstdint>
#include <memory>

#include "features/grnscrn.h"
#include "foundation/parallel.h"

class ImgBuffer;
class SceneDoc;
struct DibHeader;
struct Rgb8Image;

// The overlay (matte 0: key pixels under a translucent two-colour checkerboard)
// or the mask (matte 1: key white, the rest black) of an 8-bit frame, as a
// 24-bit bottom-up bitmap.
class GreenScreenOverlayTask final : public ParallelTask {
 public:
  // alpha 0..1; colours red in the low byte; aspect is the image aspect.
  GreenScreenOverlayTask(const Rgb8Image& frame, const ScreenKey& key, uint8_t* output, int32_t matte, double alpha,
                         uint32_t colour1, uint32_t colour2, double aspect);
  void Run(int first, int count, int worker) override;

  const Rgb8Image& frame;
  const ScreenKey& key;
  uint8_t* output;
  int32_t matte;
  int32_t W, H;
  uint8_t c1[3], c2[3];  // blue, green, red, premultiplied by alpha
  int32_t inverseAlpha;
  int32_t block;
  int32_t rowShift;
};

// The frame as a 32-bit bottom-up bitmap (red, green, blue, alpha) with alpha
// 0 on the key, 255 elsewhere.
class MatteScreenOverlayTask final : public ParallelTask {
 public:
  MatteScreenOverlayTask(const Rgb8Image& frame, const ScreenKey& key, uint8_t* output);
  void Run(int first, int count, int worker) override;

  const Rgb8Image& frame;
  const ScreenKey& key;
  uint8_t* output;
  int32_t W, H;
};

// The key of a 16-bit image into its mask plane, or as a grey picture into a
// matte image of the same size.
class SetGrnScrnAlphaTask final : public ParallelTask {
 public:
  SetGrnScrnAlphaTask(ImgBuffer* image, ImgBuffer* matte, int32_t useMask, const ScreenKey& key);
  void Run(int first, int count, int worker) override;

  ImgBuffer* image;
  ImgBuffer* matte;
  int32_t useMask;
  int32_t W;
  const ScreenKey& key;
  int32_t workers;
  std::unique_ptr<uint16_t[]> rows;
  std::unique_ptr<uint8_t[]> alphas;
};

// Runs a row task in chunks of 16 rows over the pool when it has workers and
// is idle, else on this thread.
void RunScreenRows(ParallelTask& task, int32_t rows);

// Image-level builders: a bitmap header and a C-heap pixel block the caller
// frees; false (nothing allocated) when memory could not be had.
bool ScreenOverlayFromFrame(const ScreenKey& key, const Rgb8Image& frame, int32_t matte, double alpha,
                            uint32_t colour1, uint32_t colour2, double aspect, DibHeader& header, uint8_t*& pixels);
bool MatteOverlayFromFrame(const ScreenKey& key, const Rgb8Image& frame, DibHeader& header, uint8_t*& pixels);
// The key (set up with n 65536) into image's alpha or into matte.
void ScreenAlphaFromKey(const ScreenKey& key, ImgBuffer* image, ImgBuffer* matte, int32_t useMask);

// The same for a frame of the shot, with the overlay's opacity and the
// checker preference colours; false when the frame cannot be had.
bool BuildScreenOverlay(SceneDoc& doc, int32_t shot, int32_t frame, int32_t matte, double alpha, DibHeader& header,
                        uint8_t*& pixels);
bool BuildMatteOverlay(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, uint8_t*& pixels);
// The key of the object's shot into image's alpha (a new mask plane unless
// useMask), or into matte when given.
void SetGreenScreenAlpha(SceneDoc& doc, int32_t object, ImgBuffer* image, ImgBuffer* matte, int32_t useMask);
