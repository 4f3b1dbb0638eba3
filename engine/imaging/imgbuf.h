// The image buffer kinds: 8-bit, 16-bit, float and half samples in colour and mono,
// the region and field views, and the empty and black placeholders. Code outside
// makes them through the factories of imaging/image.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

// The colour (0x00BBGGRR) every EmptyImgBuffer takes when it is made: the
// factory colour until the program sets its "Empty images" colour. Any thread.
constexpr int32_t kEmptyImagesDefaultColor = 0x1F1F1F;
void SetEmptyImageColor(int32_t color);
int32_t EmptyImageColor();

// The largest pixel block made (512 GiB); larger images fail to be made.
constexpr int64_t kMaxPixelBlockBytes = int64_t{1} << 39;

// A pixel block: given by a caller (never freed) or owned (returned to one of the
// recycle caches when the buffer dies). Sizes are in bytes, 64-bit.
struct PixelStore {
  uint8_t* block = nullptr;
  int64_t stride = 0;  // elements
  int64_t bytes = 0;   // size of the block
  int32_t owned = 0;
  int32_t cache = 0;  // 0: the integer and float kinds' cache, 1: the half kinds'

  // Sets the stride and size; takes a given block or one from the cache or heap.
  // False when the size does not fit or the memory cannot be had.
  bool Init(int64_t strideElems, int h, int elemSize, void* given, int cacheId);
  // Copies a block that is not owned into an owned one; false when out of memory.
  bool MakePrivate();
  void Free();
};

// Empties both recycle caches (tests and shutdown).
void FlushImgRecycleCaches();

// The row conversions of one pixel kind (imgbuf.cpp): what sets the kinds apart.
template <class Kind>
struct PixelRows;

// A pixel kind: Channels samples of type Sample a pixel (3 colour, 1 mono) in
// rows padded to four elements, with the IMG_DEPTH code Depth. Float and half
// kinds carry a scaling, half kinds an 8-bit lookup table of their scaling.
// Kind is the kind's own final class, named below.
template <class Kind, class Sample, int Channels, int Depth>
class PixelBuffer : public ImgBuffer {
 public:
  static constexpr bool kScaled = Depth == IMG_DEPTH_FLOAT || Depth == IMG_DEPTH_HALF;
  static constexpr bool kHalf = Depth == IMG_DEPTH_HALF;
  static constexpr bool kMono = Channels == 1;

  // The constraints name the depth itself: clang finds no class member in the
  // constraint of an out-of-line definition.
  PixelBuffer(int w, int h, Sample* pixels)
    requires(Depth != IMG_DEPTH_FLOAT && Depth != IMG_DEPTH_HALF);
  PixelBuffer(int w, int h, float scaling, Sample* pixels)
    requires(Depth == IMG_DEPTH_FLOAT || Depth == IMG_DEPTH_HALF);
  ~PixelBuffer() override;
  bool Ok() const { return px_.block != nullptr && (!kHalf || table_ != nullptr); }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  // Half rows (colour half kind only) and raw 16-bit rows (16-bit colour kind
  // only); the other kinds answer them as every image does.
  void GetRowHalf(int x, int y, int n, uint16_t* p) override;
  void GetRowRaw16(int x, int y, int n, uint16_t* p) override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowHalf(int x, int y, int n, const uint16_t* p) override;
  void PutRowRaw16(int x, int y, int n, const uint16_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  // The block of the 8-bit colour kind (a bottom-up bitmap); null for the others.
  uint8_t* Pixels() override;
  float Scaling() override { return scaling_; }
  // Half kinds rebuild the 8-bit table; a scaling whose table cannot be had
  // keeps the old one. Integer kinds keep 1.
  void SetScaling(float s) override;
  int64_t PixelBytes() override;
  int FloatKind() override { return kHalf ? IMG_FLOAT_HALF : kScaled ? IMG_FLOAT_FULL : IMG_FLOAT_NONE; }
  int Is16Bit() override { return Depth == IMG_DEPTH_16 ? 1 : 0; }
  int IsMono() override { return kMono ? 1 : 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  // Mono rows other than float reads: mono kinds only; the colour kinds answer 0.
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;
  const uint8_t* Table8() const
    requires(kHalf)
  {
    return table_;
  }

 private:
  template <class>
  friend struct PixelRows;
  Sample* Row(int y) const;
  PixelStore px_;
  float scaling_ = 1.0f;
  const uint8_t* table_ = nullptr;  // half kinds: the shared table or one of this buffer's own
};

// The eight kinds. Colour: B, G, R bytes in bottom-up rows; B, G, R uint16,
// R, G, B floats and R, G, B halves in top-down rows. Mono: one sample a pixel.
class Generic24 final : public PixelBuffer<Generic24, uint8_t, 3, IMG_DEPTH_8> {
 public:
  using PixelBuffer::PixelBuffer;
};
class Generic48 final : public PixelBuffer<Generic48, uint16_t, 3, IMG_DEPTH_16> {
 public:
  using PixelBuffer::PixelBuffer;
};
class GenericFloat final : public PixelBuffer<GenericFloat, float, 3, IMG_DEPTH_FLOAT> {
 public:
  using PixelBuffer::PixelBuffer;
};
class GenericHalf final : public PixelBuffer<GenericHalf, uint16_t, 3, IMG_DEPTH_HALF> {
 public:
  using PixelBuffer::PixelBuffer;
};
class Mono24 final : public PixelBuffer<Mono24, uint8_t, 1, IMG_DEPTH_8> {
 public:
  using PixelBuffer::PixelBuffer;
};
class Mono48 final : public PixelBuffer<Mono48, uint16_t, 1, IMG_DEPTH_16> {
 public:
  using PixelBuffer::PixelBuffer;
};
class MonoFloat final : public PixelBuffer<MonoFloat, float, 1, IMG_DEPTH_FLOAT> {
 public:
  using PixelBuffer::PixelBuffer;
};
class MonoHalf final : public PixelBuffer<MonoHalf, uint16_t, 1, IMG_DEPTH_HALF> {
 public:
  using PixelBuffer::PixelBuffer;
};

// Made once, in imgbuf.cpp.
extern template class PixelBuffer<Generic24, uint8_t, 3, IMG_DEPTH_8>;
extern template class PixelBuffer<Generic48, uint16_t, 3, IMG_DEPTH_16>;
extern template class PixelBuffer<GenericFloat, float, 3, IMG_DEPTH_FLOAT>;
extern template class PixelBuffer<GenericHalf, uint16_t, 3, IMG_DEPTH_HALF>;
extern template class PixelBuffer<Mono24, uint8_t, 1, IMG_DEPTH_8>;
extern template class PixelBuffer<Mono48, uint16_t, 1, IMG_DEPTH_16>;
extern template class PixelBuffer<MonoFloat, float, 1, IMG_DEPTH_FLOAT>;
extern template class PixelBuffer<MonoHalf, uint16_t, 1, IMG_DEPTH_HALF>;

// No pixels: reads everywhere as the empty-image colour it was made with, ignores
// pixel writes. Stands for an image that could not be read.
class EmptyImgBuffer final : public ImgBuffer {
 public:
  EmptyImgBuffer(int w, int h);
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int, int, int, const float*) override {}
  void PutRow16(int, int, int, const uint16_t*) override {}
  void PutRow8(int, int, int, const uint8_t*) override {}
  int64_t PixelBytes() override { return sizeof(*this); }
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int Red() const { return r_; }
  int Green() const { return g_; }
  int Blue() const { return b_; }

 private:
  int32_t r_, g_, b_;
};

// No pixels: a black frame; ignores pixel writes. SetMaskState(1) gives it an
// all-transparent mask plane.
class BlackImgBuffer final : public ImgBuffer {
 public:
  BlackImgBuffer(int w, int h);
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int, int, int, const float*) override {}
  void PutRow16(int, int, int, const uint16_t*) override {}
  void PutRow8(int, int, int, const uint8_t*) override {}
  int SetMaskState(int s) override;
  int64_t PixelBytes() override { return sizeof(*this); }
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
};

// What the region and field views share: a counted use of their source (may be
// null), given up when the view dies, and the operations passed on to it.
class ImgSourceView : public ImgBuffer {
 public:
  ~ImgSourceView() override;
  int MakePixelsPrivate() override;
  int IsValid() override { return src_ != nullptr; }
  float Scaling() override;
  void SetScaling(float s) override;
  int64_t PixelBytes() override;
  int SetMaskState(int s) override;
  int MaskState() override;
  int FloatKind() override;
  int Is16Bit() override;
  void GetRoi(int rect[4]) override;
  int IsMono() override;
  ImgBuffer* DetachSource() override;
  ImgBuffer* Source() override { return src_; }

 protected:
  ImgSourceView(int W, int H) : ImgBuffer(W, H) {}
  ImgBuffer* src_ = nullptr;
  int32_t roi_[4] = {0, 0, 0, 0};
};

// Shows its source at (left, top) inside a larger black canvas. The view takes
// over the caller's use of the source (may be null) and gives it up when it dies.
class ImgCapsule final : public ImgSourceView {
 public:
  ImgCapsule(ImgBuffer* source, int W, int H, int x0, int y0);
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  double SampleMask(const double point[2]) override;
  void GetMaskRow(int x, int y, int n, uint8_t* p) override;
  void PutMaskRowFrom32(int x, int y, int n, const uint8_t* p) override;
  void PutMaskRow(int x, int y, int n, const uint8_t* p) override;
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;

 private:
  // Clips a row against the region: false when nothing of it lies inside.
  bool Clip(int x, int y, int n, int& first, int& count) const;
  template <class T, class Op>
  int ClippedRead(int x, int y, int n, T* p, int elems, int outside, Op op);
  template <class T, class Op>
  int ClippedWrite(int x, int y, int n, const T* p, int elems, Op op);

};

// Shows one interlace field (a half-height image) at full frame height: frame row y
// shows field row max((y - parity) >> 1, 0). Takes over the caller's use of the source.
class FieldBuffer final : public ImgSourceView {
 public:
  FieldBuffer(ImgBuffer* source, int parity, int W, int H);
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  double SampleMask(const double point[2]) override;
  void GetMaskRow(int x, int y, int n, uint8_t* p) override;
  void PutMaskRowFrom32(int x, int y, int n, const uint8_t* p) override;
  void PutMaskRow(int x, int y, int n, const uint8_t* p) override;
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;
  int Parity() const { return parity_; }

 private:
  int FieldRow(int y) const;
  int32_t parity_;
};
