// The image buffer interface that every frame passes through: size, rows in three
// sample formats, an optional 8-bit mask plane, name/value metadata and reference-
// counted lifetime. The kinds live in imaging/imgbuf.h.
//
// Lifetime: a buffer is born with a reference count of 1 (its creator's use).
// AddRef takes another use, Release gives one up and deletes the buffer with the
// last. Views and shares hold a use of what they show, so a source lives as long
// as anything still reads it.
//
// Rows: every row operation takes (x, y, n, p): n pixels of row y from column x
// into or out of the caller's array p. Row 0 is the top row. The caller keeps
// 0 <= x, x + n <= Wid() and 0 <= y < Hei(); only ImgCapsule clips.
//   8-bit colour rows:  3 bytes per pixel, blue, green, red
//   16-bit colour rows: 4 uint16 per pixel, red, green, blue, spare (reads leave the
//                       spare untouched, writes ignore it)
//   float colour rows:  3 floats per pixel, red, green, blue
//   half rows:          3 binary16 per pixel, red, green, blue (GenericHalf only)
//   raw 16-bit rows:    3 uint16 per pixel, blue, green, red (Generic48 only)
//   mono rows:          one byte, uint16 or float per pixel
//   mask rows:          one byte per pixel, 0 transparent, 255 opaque
//
// Sample conversions:
//   8 to 16 bits:   v * 257
//   16 to 8 bits:   v >> 8 (high byte, no rounding)
//   int to float:   v * (1 / (Scaling * full scale)), full scale 255 or 65535
//   float to int:   v * Scaling * full scale, clamped to [0, full scale], rounded to
//                   nearest with ties to even; NaN gives 0
//   colour to mono float: (R + 2G + B) / 4
//   mono to colour: the sample in all three channels
//   colour into mono: the green channel
// Float and half kinds copy float rows unchanged; Scaling only enters where
// integer rows are read or written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Depth codes of DescribeFormat, SourceDepth and NewImgBufferByDepth.
enum : int32_t {
  IMG_DEPTH_UNKNOWN = -1,  // source depth only
  IMG_DEPTH_8 = 0,
  IMG_DEPTH_16 = 1,
  IMG_DEPTH_HALF = 2,
  IMG_DEPTH_FLOAT = 3,
  IMG_DEPTH_HALF_ALT = 100,  // accepted by NewImgBufferByDepth for half
};

// FloatKind answers.
enum : int32_t { IMG_FLOAT_NONE = 0, IMG_FLOAT_HALF = 1, IMG_FLOAT_FULL = 2 };

// What DescribeFormat reports. Byte counts are 64-bit.
struct ImgFormatDesc {
  int32_t depth;           // depth code 0 to 3
  int32_t bytesPerSample;  // 1, 2, 2 or 4
  int32_t channels;        // 3 or 1
  int32_t width;
  int32_t height;
  int64_t rowBytes;      // row stride of the pixel block
  int32_t hasMask;       // 1 when a mask plane exists
  int64_t maskRowBytes;  // Wid when a mask plane exists, else 0
};

// The 40-byte header of a device-independent bitmap, as the drawing code expects it.
struct DibHeader {
  uint32_t size;  // 40
  int32_t width;
  int32_t height;  // positive: bottom row first
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(DibHeader) == 40, "bitmap header layout");

// A display bitmap: 24-bit rows padded to 4 bytes, bottom row first, in a C-heap block.
struct DibRecord {
  DibHeader header;
  uint8_t* bits;
  int32_t width;
  int32_t height;
  int32_t heightMinus1;
  int32_t rowBytes;
};

// Frees the record's bits (when not null) and clears the pointer; the record
// itself stays with its owner.
void FreeDIBBits(DibRecord* dib);

// Name/value texts kept sorted by name in unsigned byte order, names unique.
// Running out of memory for a text throws std::bad_alloc, leaving the table as it was.
class ImgMetadata {
 public:
  ImgMetadata() = default;
  ~ImgMetadata();
  ImgMetadata(const ImgMetadata&) = delete;
  ImgMetadata& operator=(const ImgMetadata&) = delete;

  int Count() const;
  // Index of the name, or -1.
  int Find(const char* name) const;
  // Entry i in sorted order; an index out of range fails the table's bound check.
  const char* Name(int i) const;
  const char* Value(int i) const;
  void Set(const char* name, const char* value);
  void Merge(const ImgMetadata& other);

 private:
  struct Entry;
  Entry** entries_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class ImgBuffer {
 public:
  virtual ~ImgBuffer();
  ImgBuffer(const ImgBuffer&) = delete;
  ImgBuffer& operator=(const ImgBuffer&) = delete;

  // ---- lifetime
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Gives up one use; the last deletes the buffer.
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
  }
  int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

  // Fills what is given (each may be null) and returns 1 for kinds with a pixel
  // block; 0 and nothing written for the others.
  virtual int DescribeFormat(ImgFormatDesc* desc, uint8_t** pixels, uint8_t** mask);
  // Copies shared pixels into a block of this buffer's own and drops the pixel
  // owner, then makes the mask private. Returns 0 when the copy could not be
  // allocated (the buffer then still shares), else 1.
  virtual int MakePixelsPrivate();
  // Copies a mask plane used with others into one of this buffer's own. 0 when
  // the copy could not be allocated.
  virtual int MakeMaskPrivate();
  ImgBuffer* PixelOwner() const { return pixelOwner_; }
  // Takes a use of b (when not null), then gives up the previous owner's.
  void SetPixelOwner(ImgBuffer* b);
  int SourceDepth() const { return sourceDepth_; }
  void SetSourceDepth(int d) { sourceDepth_ = d; }
  // Frame of the shot the image holds; set by whoever fills the buffer.
  int Frame() const { return frame_; }
  void SetFrame(int f) { frame_ = f; }
  // 1; views: 1 while they have a source.
  virtual int IsValid();
  int Wid() const { return static_cast<int>(width_); }
  int Hei() const { return static_cast<int>(height_); }
  // An independent copy with its own pixels, mask and metadata, count 1; null
  // when memory for it could not be had.
  virtual ImgBuffer* Clone() = 0;

  // ---- rows
  virtual void GetRowHalf(int x, int y, int n, uint16_t* p);   // GenericHalf only
  virtual void GetRowRaw16(int x, int y, int n, uint16_t* p);  // Generic48 only
  virtual void GetRowFloat(int x, int y, int n, float* p);
  virtual void GetRow16(int x, int y, int n, uint16_t* p) = 0;
  virtual void GetRow8(int x, int y, int n, uint8_t* p) = 0;
  virtual void PutRowHalf(int x, int y, int n, const uint16_t* p);   // GenericHalf only
  virtual void PutRowRaw16(int x, int y, int n, const uint16_t* p);  // Generic48 only
  virtual void PutRowFloat(int x, int y, int n, const float* p);
  virtual void PutRow16(int x, int y, int n, const uint16_t* p) = 0;
  virtual void PutRow8(int x, int y, int n, const uint8_t* p) = 0;

  // Factor between float and integer samples (1 for integer kinds, which ignore
  // SetScaling).
  virtual float Scaling();
  virtual void SetScaling(float s);
  // The pixel block of a Generic24 (the bits of a 24-bit bottom-up bitmap); null
  // for every other kind.
  virtual uint8_t* Pixels();
  // Bytes charged for the pixels in memory budgets.
  virtual int64_t PixelBytes() = 0;

  // ---- mask plane: Wid x Hei bytes, top row first, no padding
  // Wid x Hei when this buffer has a plane, else 0.
  int64_t MaskBytes() const;
  uint8_t* MaskPlane() const { return mask_; }
  // Frees a plane of this buffer's own; then a null plane gives mask state -1, any
  // other becomes the mask (state 1), freed by this buffer when owns != 0.
  void AttachMask(uint8_t* plane, int owns);
  // Frees a plane of this buffer's own and stores s; s = 1 allocates a plane whose
  // contents are undefined until written. Returns 0 (state -1, no plane) when that
  // plane could not be allocated, else 1.
  virtual int SetMaskState(int s);
  // 1 = a mask plane exists, 0 = not set, -1 = known to have none.
  virtual int MaskState();
  // The mask at the pixel nearest the point (ties to even), 0 outside; without a
  // plane 1 for a pixel that is not black.
  virtual double SampleMask(const double point[2]);
  // With a plane its bytes; without, 255 for a pixel that is not black, else 0.
  virtual void GetMaskRow(int x, int y, int n, uint8_t* p);
  // Stores p[0], p[4], p[8] ... (the alpha bytes of a 32-bit row); nothing without a plane.
  virtual void PutMaskRowFrom32(int x, int y, int n, const uint8_t* p);
  virtual void PutMaskRow(int x, int y, int n, const uint8_t* p);
  // The mask as a 24-bit grey bottom-up bitmap; *bits is a C-heap block the
  // caller frees. Returns 0 (and *bits null) when the block could not be had.
  virtual int MaskToDib(DibHeader* header, uint8_t** bits);

  // ---- identity
  virtual int FloatKind();
  virtual int Is16Bit() = 0;
  // The part holding image content: left, top, right, bottom (exclusive).
  virtual void GetRoi(int rect[4]);
  virtual int IsMono();
  // Views: give up the source and hand it (with the view's use of it) to the caller.
  virtual ImgBuffer* DetachSource();
  virtual ImgBuffer* Source();

  // ---- mono rows: GetMonoRowFloat is offered by every kind; the others answer 0
  // (nothing done) unless IsMono.
  virtual int GetMonoRowFloat(int x, int y, int n, float* p) = 0;
  virtual int GetMonoRow16(int x, int y, int n, uint16_t* p);
  virtual int GetMonoRow8(int x, int y, int n, uint8_t* p);
  virtual int PutMonoRowFloat(int x, int y, int n, const float* p);
  virtual int PutMonoRow16(int x, int y, int n, const uint16_t* p);
  virtual int PutMonoRow8(int x, int y, int n, const uint8_t* p);

  // ---- metadata ("" for anything missing, never null)
  int MetaCount() const;
  const char* MetaName(int i) const;
  const char* MetaValue(const char* name) const;
  const char* MetaValueAt(int i) const;
  int HasMeta(const char* name) const;
  void SetMeta(const char* name, const char* value);
  void MergeMeta(const ImgMetadata* m);
  void CopyMetaFrom(const ImgBuffer* b);
  const ImgMetadata* Metadata() const { return meta_; }

 protected:
  // A w x h buffer: count 1, no mask (state 0), source depth -1, no metadata.
  ImgBuffer(int w, int h);

  // Rows of a kind convert in chunks through the base defaults.
  static constexpr int kChunk = 16;

 private:
  friend ImgBuffer* ShareImgBuffer(ImgBuffer* source);
  struct MaskBlock;
  void DropMask();

  std::atomic<int32_t> refs_{1};
  uint32_t width_;
  uint32_t height_;
  int32_t frame_ = 0;
  ImgBuffer* pixelOwner_ = nullptr;
  uint8_t* mask_ = nullptr;
  MaskBlock* maskBlock_ = nullptr;  // set when the plane is owned (possibly with shares)
  int32_t maskState_ = 0;
  int32_t sourceDepth_ = IMG_DEPTH_UNKNOWN;
  ImgMetadata* meta_ = nullptr;
};

// ---- factories. Each returns a buffer with count 1, or null when the size is
// negative or too large or its pixel memory cannot be had. A pixels argument that
// is not null is a block laid out as the kind stores its pixels; the buffer uses it
// without ever freeing it.
ImgBuffer* NewGeneric24(int w, int h, uint8_t* pixels = nullptr);
ImgBuffer* NewGeneric48(int w, int h, uint16_t* pixels = nullptr);
ImgBuffer* NewGenericFloat(int w, int h, float scaling, float* pixels = nullptr);
ImgBuffer* NewGenericHalf(int w, int h, float scaling, uint16_t* pixels = nullptr);
ImgBuffer* NewMono24(int w, int h, uint8_t* pixels = nullptr);
ImgBuffer* NewMono48(int w, int h, uint16_t* pixels = nullptr);
ImgBuffer* NewMonoFloat(int w, int h, float scaling, float* pixels = nullptr);
ImgBuffer* NewMonoHalf(int w, int h, float scaling, uint16_t* pixels = nullptr);
// A colour kind by depth code (the source depth when depth is -1): 1 Generic48,
// 2 and 100 GenericHalf, 3 GenericFloat, any other Generic24; stamped with sourceDepth.
ImgBuffer* NewImgBufferByDepth(int w, int h, int depth, int sourceDepth);
// The model's kind and scaling at a new size, with the model's metadata.
ImgBuffer* NewImgBufferLike(int w, int h, ImgBuffer* model);
// A buffer of the source's kind over the source's pixels and mask, keeping what it
// shows alive; null for sources without a pixel block or when memory runs out.
// Whoever writes into a share first calls MakePixelsPrivate.
ImgBuffer* ShareImgBuffer(ImgBuffer* source);

// ---- half-float (IEEE binary16) conversions, by the processor's F16C instructions
// when CpuFeatures has CPU_F16C, else by tables; both give the same results.
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);
void HalfToFloatArray(const uint16_t* src, float* dst, int n);
void FloatToHalfArray(const float* src, uint16_t* dst, int n);
// 65536 bytes: entry i = half i * scaling * 255 clamped and rounded (NaN 0). The
// caller frees it with free(); null when out of memory.
uint8_t* MakeHalfTo8Table(float scaling);

// Row-to-half converters for writers: each product is computed in float, then halved.
void BytesToHalf(const uint8_t* src, int step, uint16_t* dst, int n);  // one half per byte, * 1/255
void Rgbx8ToHalf(const uint8_t* src, float k, uint16_t* dst, int n);   // 4 bytes in, 3 halves out
void Bgr8ToHalf(const uint8_t* src, float k, uint16_t* dst, int n);    // B, G, R in; R, G, B out
void Rgbx16ToHalf(const uint16_t* src, float k, uint16_t* dst, int n); // 4 uint16 in, 3 halves out

// Half-image row extractors of the planar sampler.
struct HalfRowContext {
  const uint16_t* src;
  int32_t srcStride;  // elements
  float* dst;
  int32_t width;      // pixels per row
  int32_t planeSize;  // floats
  int32_t dstStride;  // floats
};
void ExtractHalfRGB(const HalfRowContext& c, int r);   // three planes
void ExtractHalfR(const HalfRowContext& c, int r);
void ExtractHalfG(const HalfRowContext& c, int r);
void ExtractHalfB(const HalfRowContext& c, int r);
void ExtractHalfLuma(const HalfRowContext& c, int r);  // 0.2126 R + 0.7152 G + 0.0722 B
void ExtractHalfMono(const HalfRowContext& c, int r);
// Modes 0 to 4 in that order.
using HalfRowExtractor = void (*)(const HalfRowContext&, int);
extern const HalfRowExtractor kHalfRowExtractors[5];
