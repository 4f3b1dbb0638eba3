// The coverage buffer of hierarchy tracking: the shown meshes of a shot
// scan-converted at a reduced size into cells that hold the joint seen there,
// its face and its depth. Faces become row spans in per-worker lists by row
// class, resolved by depth afterwards, so no pass takes a lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class ParallelTaskPool;
class ImgBuffer;

struct JeoCoverCell {
  int32_t label = -1;  // object row of the joint, -1 for none
  int32_t face = -1;
  float depth = 1e20f;
};

struct JeoCoverSpan {
  float depth0;
  float depthStep;
  int32_t label;
  int32_t face;
  uint16_t x;
  uint16_t row;
  int16_t length;
};

// The spans of one row class from one worker, in pages of kPage kept for
// reuse when the count is reset.
class JeoCoverSpanList {
 public:
  static constexpr int32_t kPage = 16384;
  JeoCoverSpanList() = default;
  ~JeoCoverSpanList();
  JeoCoverSpanList(const JeoCoverSpanList&) = delete;
  JeoCoverSpanList& operator=(const JeoCoverSpanList&) = delete;
  JeoCoverSpanList(JeoCoverSpanList&& o) noexcept;
  void Add(const JeoCoverSpan& s);
  const JeoCoverSpan& operator[](int32_t n) const { return pages[n / kPage][n % kPage]; }
  void Reset() { count = 0; }

  JeoCoverSpan** pages = nullptr;
  int32_t pageCount = 0;
  int32_t pageCapacity = 0;
  int32_t count = 0;
};

// A point in buffer pixels (centres at integers) with its projected depth.
struct JeoScreenPt {
  double x, y, depth;
};

class JeoCoverBuffer {
 public:
  // width x height cells (at least 1 x 1) cleared to (-1, -1, 1e20), with
  // span lists for workers workers (at least 1).
  JeoCoverBuffer(int32_t width, int32_t height, int32_t workers);

  void RasterTriangle(JeoScreenPt p0, JeoScreenPt p1, JeoScreenPt p2, int32_t label, int32_t face, int32_t worker);
  void AddSpan(const JeoScreenPt& left, const JeoScreenPt& right, int32_t label, int32_t face, int32_t worker);
  // Writes the spans of row class r of every worker into the cells.
  void ResolveBucket(int32_t r);
  // Resolves every row class on the pool (null: the process-wide one) and
  // empties the span lists.
  void Resolve(ParallelTaskPool* pool);
  void ClearSpans();

  JeoCoverCell& Cell(int32_t x, int32_t y) { return cells[static_cast<size_t>(y) * bufWidth + x]; }
  const JeoCoverCell& Cell(int32_t x, int32_t y) const { return cells[static_cast<size_t>(y) * bufWidth + x]; }
  JeoCoverSpanList& List(int32_t r, int32_t w) { return lists[static_cast<size_t>(r) + static_cast<size_t>(w) * bucketCount]; }

  int32_t workers = 1;
  std::vector<JeoCoverCell> cells;
  int32_t bufWidth = 1, bufHeight = 1;
  std::vector<std::array<int32_t, 4>> bounds;  // per worker: min x, min y, max x, max y
  int32_t bucketCount = 16;
  int32_t bucketMask = 15;
  std::vector<JeoCoverSpanList> lists;
};

// The coverage of one camera at one frame: its set-up values, its tables and
// the buffer.
class JeoCoverage {
 public:
  // pool: the pool every pass runs on (null: the process-wide one); the
  // buffer takes its worker count from it.
  explicit JeoCoverage(ParallelTaskPool* pool = nullptr) : pool(pool) {}

  // Sets up for the camera at the frame at effort e (below 1 taken as 1),
  // renders every shown mesh, resolves, then applies the garbage splines
  // and the shot's alpha.
  void Setup(SceneDoc& doc, int32_t effort, int32_t camera, int32_t frame);
  // Renders one mesh into the span lists.
  void RenderMesh(int32_t mesh, int32_t frame);
  void MaskSpline(int32_t spline, int32_t frame);
  // polarity 1 clears cells whose alpha is below 128, 2 those at 128 or more.
  void MaskAlpha(int32_t polarity, int32_t frame);
  // The same with the frame's image; an image without alpha changes nothing.
  void ApplyAlpha(int32_t polarity, ImgBuffer& img);
  // The world points of the object's smooth, wholly own cells inside the margin.
  void SurfacePoints(int32_t object, std::vector<Vector>& points) const;

  // The label of a mesh's vertices: object rows of the joints, -1 for none.
  void VertexLabels(int32_t mesh, int32_t count, std::vector<int32_t>& labels);

  ParallelTaskPool* pool = nullptr;
  SceneDoc* doc = nullptr;
  std::unique_ptr<JeoCoverBuffer> buffer;
  int32_t width = 1, height = 1;
  int32_t margin = 1;
  double slope = 0;
  int32_t objectCount = 0, meshCount = 0;
  int32_t camera = -1, shot = -1, frame = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  double aspect = 1;
  double nearDist = 0;
  double fov = 0, focal = 1;
  double projX = 1, projY = -1, projZ = -1;
  double anaDist = 0;
  Transform cameraPose, cameraInverse;
  float halfWidth = 0.5f, halfHeight = 0.5f, centreU = 0, centreV = 0;
  std::vector<int32_t> geohParent;  // per object row; -1 for roots and others
  std::vector<int32_t> meshOf;      // per object row: the last mesh parented to it
  std::vector<int32_t> queue;
};
