// The software fragment renderer: depth-tested triangles, lines and points into a
// 32-bit colour image with a float depth array. Primitives become horizontal spans
// recorded without locks into the calling worker's lane, sorted into buckets by
// row; Render applies the buckets on the worker pool (a row always falls into the
// same bucket, so no two workers write the same pixel).
#pragma once

#include <cstdint>

class SceneDoc;
class ParallelTaskPool;

enum : int32_t { SPAN_ZWRITE = 0, SPAN_ZTEST = 1, SPAN_ZONLY = 2, SPAN_FLAT = 4 };

#pragma pack(push, 1)
struct FragSpan {
  float z;     // depth at the first pixel
  float dz;    // depth step per pixel
  int32_t color;
  int16_t x, y, len, kind;
};
#pragma pack(pop)
static_assert(sizeof(FragSpan) == 20, "a span is 20 bytes");

struct FragVertex {
  int32_t x, y;
  float z;
};
struct FragXY {
  int32_t x, y;
};

struct FragSpanList {
  FragSpan** pages = nullptr;
  int32_t pageCount = 0;
  int32_t pageCapacity = 0;
  int32_t count = 0;
};

constexpr int32_t kFragPageSpans = 16384;
constexpr float kFragClearDepth = 1e20f;

class FragBuffer {
 public:
  int32_t lanes = 0;
  int32_t* pixels = nullptr;  // caller's
  int32_t width = 0, height = 0, stride = 0;
  int32_t* lastRow = nullptr;  // fragment row y at lastRow - y * stride
  float* depth = nullptr;
  int32_t depthStride = 0;
  int32_t depthCapacity = 0;
  int32_t* laneBoxes = nullptr;  // min x, min y, max x, max y per lane
  int32_t buckets = 0;
  int32_t bucketMask = 0;
  FragSpanList* lists = nullptr;  // lane l, bucket b at l * buckets + b
  ParallelTaskPool* pool = nullptr;

  void Clear();
  void AddSpan(int32_t x0, int32_t x1, int32_t y, double z0, double z1, int32_t color, int32_t kind, int32_t lane);
  // The same for the primitives' 64-bit coordinates.
  void AddSpanWide(int64_t x0, int64_t x1, int64_t y, double z0, double z1, int32_t color, int32_t kind,
                   int32_t lane);
  void Render();
  void RenderBucket(int32_t bucket);
  // Points the buffer at another target; false when the depth array cannot grow.
  bool Retarget(int32_t* pix, int32_t w, int32_t h, int32_t strd);
  // The union of the lane boxes; false when nothing was recorded since Clear.
  bool Touched(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
  // Into a window's device context (the views; frees the pixel array).
  void Blit(void* deviceContext);
};

// Sets up b for a caller-owned pixel array (null: depth only). pool: the worker
// pool of Render and of the recording tasks (null: the process-wide one). False
// when the arrays cannot be allocated (b is then empty).
bool NewFragBuffer(FragBuffer& b, int32_t* pixels, int32_t width, int32_t height, int32_t stride,
                   ParallelTaskPool* pool = nullptr);
void FreeFragBuffer(FragBuffer& b);

void FragTriangle(FragBuffer& b, const FragVertex v[3], int32_t color, int32_t kind, int32_t lane);
void FragLineZ(FragBuffer& b, const FragVertex& p, const FragVertex& q, int32_t color, int32_t lane);
void FragLine(FragBuffer& b, FragXY p, FragXY q, int32_t color, int32_t lane);
void FragPointZ(FragBuffer& b, const FragVertex& p, int32_t size, int32_t color, int32_t lane);
void FragPoint(FragBuffer& b, FragXY p, int32_t size, int32_t color, int32_t lane);

// 1/n for n below 256 (entry 0 is 0); built on the first NewFragBuffer.
extern double FragReciprocal[256];

// The document's buffer fitted to a w x h window with a newly allocated pixel
// array (freed by Blit); null when memory runs out.
FragBuffer* GetFragBuffer(SceneDoc& doc, int32_t w, int32_t h);
