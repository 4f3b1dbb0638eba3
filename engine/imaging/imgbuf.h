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

class Generic24 final : public ImgBuffer {
 public:
  Generic24(int w, int h, uint8_t* pixels);
  ~Generic24() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  uint8_t* Pixels() override { return px_.block; }
  int64_t PixelBytes() override;
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;

 private:
  uint8_t* Row(int y) const;
  PixelStore px_;
};

class Generic48 final : public ImgBuffer {
 public:
  Generic48(int w, int h, uint16_t* pixels);
  ~Generic48() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowRaw16(int x, int y, int n, uint16_t* p) override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowRaw16(int x, int y, int n, const uint16_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  int64_t PixelBytes() override;
  int Is16Bit() override { return 1; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;

 private:
  uint16_t* Row(int y) const;
  PixelStore px_;
};

class GenericFloat final : public ImgBuffer {
 public:
  GenericFloat(int w, int h, float scaling, float* pixels);
  ~GenericFloat() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  float Scaling() override { return scaling_; }
  void SetScaling(float s) override { scaling_ = s; }
  int64_t PixelBytes() override;
  int FloatKind() override { return IMG_FLOAT_FULL; }
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;

 private:
  float* Row(int y) const;
  PixelStore px_;
  float scaling_;
};

class GenericHalf final : public ImgBuffer {
 public:
  GenericHalf(int w, int h, float scaling, uint16_t* pixels);
  ~GenericHalf() override;
  bool Ok() const { return px_.block != nullptr && table_ != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowHalf(int x, int y, int n, uint16_t* p) override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowHalf(int x, int y, int n, const uint16_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  float Scaling() override { return scaling_; }
  // Rebuilds the 8-bit table; a scaling whose table cannot be had keeps the old one.
  void SetScaling(float s) override;
  int64_t PixelBytes() override;
  int FloatKind() override { return IMG_FLOAT_HALF; }
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  const uint8_t* Table8() const { return table_; }

 private:
  uint16_t* Row(int y) const;
  PixelStore px_;
  float scaling_;
  const uint8_t* table_ = nullptr;  // the shared table or one of this buffer's own
};

class Mono24 final : public ImgBuffer {
 public:
  Mono24(int w, int h, uint8_t* pixels);
  ~Mono24() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  int64_t PixelBytes() override;
  int Is16Bit() override { return 0; }
  int IsMono() override { return 1; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;

 private:
  uint8_t* Row(int y) const;
  PixelStore px_;
};

class Mono48 final : public ImgBuffer {
 public:
  Mono48(int w, int h, uint16_t* pixels);
  ~Mono48() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  int64_t PixelBytes() override;
  int Is16Bit() override { return 1; }
  int IsMono() override { return 1; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;

 private:
  uint16_t* Row(int y) const;
  PixelStore px_;
};

class MonoFloat final : public ImgBuffer {
 public:
  MonoFloat(int w, int h, float scaling, float* pixels);
  ~MonoFloat() override;
  bool Ok() const { return px_.block != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  float Scaling() override { return scaling_; }
  void SetScaling(float s) override { scaling_ = s; }
  int64_t PixelBytes() override;
  int FloatKind() override { return IMG_FLOAT_FULL; }
  int Is16Bit() override { return 0; }
  int IsMono() override { return 1; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;

 private:
  float* Row(int y) const;
  PixelStore px_;
  float scaling_;
};

class MonoHalf final : public ImgBuffer {
 public:
  MonoHalf(int w, int h, float scaling, uint16_t* pixels);
  ~MonoHalf() override;
  bool Ok() const { return px_.block != nullptr && table_ != nullptr; }
  int DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) override;
  int MakePixelsPrivate() override;
  ImgBuffer* Clone() override;
  void GetRowFloat(int x, int y, int n, float* p) override;
  void GetRow16(int x, int y, int n, uint16_t* p) override;
  void GetRow8(int x, int y, int n, uint8_t* p) override;
  void PutRowFloat(int x, int y, int n, const float* p) override;
  void PutRow16(int x, int y, int n, const uint16_t* p) override;
  void PutRow8(int x, int y, int n, const uint8_t* p) override;
  float Scaling() override { return scaling_; }
  void SetScaling(float s) override;
  int64_t PixelBytes() override;
  int FloatKind() override { return IMG_FLOAT_HALF; }
  int Is16Bit() override { return 0; }
  int IsMono() override { return 1; }
  int GetMonoRowFloat(int x, int y, int n, float* p) override;
  int GetMonoRow16(int x, int y, int n, uint16_t* p) override;
  int GetMonoRow8(int x, int y, int n, uint8_t* p) override;
  int PutMonoRowFloat(int x, int y, int n, const float* p) override;
  int PutMonoRow16(int x, int y, int n, const uint16_t* p) override;
  int PutMonoRow8(int x, int y, int n, const uint8_t* p) override;
  const uint8_t* Table8() const { return table_; }

 private:
  uint16_t* Row(int y) const;
  PixelStore px_;
  float scaling_;
  const uint8_t* table_ = nullptr;
};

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
