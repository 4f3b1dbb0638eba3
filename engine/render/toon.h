// Cartoon outlines of a mesh seen from a camera: the contour against the
// background, the open borders and the sharp creases, found by parallel
// passes over the unique vertices, the faces and the unique edges.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>

#include "foundation/parallel.h"
#include "foundation/tab.h"
#include "mesh/meshscratch.h"
#include "numeric/xform.h"
#include "scene/meshrow.h"

class SceneDoc;

// Normals of neighbouring faces on the same side meeting with a dot below this
// make a crease.
constexpr float kToonCreaseDot = 0.25f;
// Items a chunk of a toon pass.
constexpr int32_t kToonChunk = 1024;
// Integers a worker stages before appending to the shared segment list.
constexpr int32_t kToonStage = 2048;

// A face's unit normal (times the normal sign) and its facing value: the unit
// direction from the camera to its centroid dotted with the normal (below 0:
// turned towards the camera). NaN throughout for a face that cannot be used.
struct ToonFaceNormal {
  float x, y, z, w;
};
inline bool ToonFaceUsable(const ToonFaceNormal& n) { return n.x == n.x; }

// A face's unit normal times sign from its camera-space corners (left as the
// cross product when that has no length). The face pass and the edge pass's
// exact crease test both take it from here, so both see the same floats.
inline FVector ToonNormal(const FVector& a, const FVector& b, const FVector& c, float sign) {
  const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
  const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
  float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (nl != 0) nx /= nl, ny /= nl, nz /= nl;
  return FVector(nx * sign, ny * sign, nz * sign);
}

// A face's facing bits, for the edge pass: usable, facing value <= 0, facing
// value >= 0 (both for 0, neither for NaN).
enum : uint8_t { kToonUsable = 1, kToonLe0 = 2, kToonGe0 = 4 };
inline uint8_t ToonFacing(const ToonFaceNormal& n) {
  if (!ToonFaceUsable(n)) return 0;
  return static_cast<uint8_t>(kToonUsable | (n.w <= 0 ? kToonLe0 : 0) | (n.w >= 0 ? kToonGe0 : 0));
}

// A face's normal for the edge pass in 4 bytes, rounded to steps of 1/127:
// enough to settle the crease test of an edge whose normals' dot is not near
// kToonCreaseDot, so that the edge pass, which meets the faces in no useful
// order, fetches 4 bytes a face and works the exact normals out again only
// for the few edges near that dot.
struct alignas(4) ToonFaceRecord {
  int8_t q[3];
  uint8_t exact;  // 1: the rounded normal bounds nothing (a normal not finite or longer than 1), the normals decide
};
inline ToonFaceRecord ToonRecord(float x, float y, float z) {
  ToonFaceRecord r{{0, 0, 0}, 0};
  // NaN fails the comparison.
  if (!(x * x + y * y + z * z <= 1.0001f)) {
    r.exact = 1;
    return r;
  }
  // Each component within 1.0001 of 0: round half up to a step of 1/127.
  auto step = [](float c) { return static_cast<int8_t>(static_cast<int32_t>(c * 127.0f + 127.5f) - 127); };
  r.q[0] = step(x), r.q[1] = step(y), r.q[2] = step(z);
  return r;
}
// Bounds on the rounded normals' dot (in steps of 1/127 squared) beyond which
// the normals' own dot is surely on that side of kToonCreaseDot: rounding
// moves each component by at most 0.004, the dot by at most 0.014; these
// leave 0.02 on either side of 0.25 * 127 * 127.
constexpr int32_t kToonQuantNoCrease = 4355;  // at or above: no crease
constexpr int32_t kToonQuantCrease = 3709;    // at or below: a crease

// A vertex in camera space, whether it is in front of the camera and whether
// it has a unique vertex, in 16 bytes: the point pass, which meets the
// vertices in no useful order, and the face pass fetch all in one.
enum : uint32_t { kToonCamFront = 1, kToonCamUnique = 2 };
struct alignas(16) ToonCamPoint {
  FVector p;
  uint32_t bits;  // kToonCamFront: z < 0; kToonCamUnique: its unique vertex is in the list
};

// The mesh's vertices into camera space in their stored order (the face pass
// then reads them where the faces name them); visible when z < 0.
class ToonVertexDataTask : public ParallelTask {
 public:
  Transform xf;                       // mesh to camera
  const float* vtxF = nullptr;        // cache positions, 3 a vertex, or null
  const double* vtxD = nullptr;       // the same in doubles
  const int32_t* toUnique = nullptr;  // vertex to unique vertex
  int32_t pointCount = 0;             // unique vertices
  ToonCamPoint* cam = nullptr;        // per vertex

  void Run(int first, int count, int worker) override;
};

// One camera-space point a unique vertex, from its representative vertex.
class ToonPointTask : public ParallelTask {
 public:
  const ToonCamPoint* cam = nullptr;
  int32_t vertices = 0;           // entries of cam
  const int32_t* repr = nullptr;  // representative vertex of each unique vertex (< 0 none)
  FVector* points = nullptr;
  uint8_t* vis = nullptr;

  void Run(int first, int count, int worker) override;
};

// Face normals and facing values from the camera-space vertices.
class ToonFaceDataTask : public ParallelTask {
 public:
  const ToonCamPoint* cam = nullptr;  // per vertex
  const MeshFace* faces = nullptr;
  float sign = 1;
  int32_t vertices = 0;   // entries of cam
  int32_t backFaces = 0;  // back faces drawn
  // Each face's ToonRecord; without back faces, not written for a face turned
  // away (facing value above 0), whose normal the edge pass never reads.
  ToonFaceRecord* records = nullptr;
  uint8_t* facing = nullptr;  // ToonFacing of each face (0: unusable)

  void Run(int first, int count, int worker) override;
};

// The edges that become outline segments, staged per worker.
class ToonSegDataTask : public ParallelTask {
 public:
  explicit ToonSegDataTask(int32_t workers);
  ~ToonSegDataTask() override;
  ToonSegDataTask(const ToonSegDataTask&) = delete;
  ToonSegDataTask& operator=(const ToonSegDataTask&) = delete;

  const zv::MeshEdge* edges = nullptr;
  const uint8_t* vis = nullptr;
  int32_t pointCount = 0;
  int32_t backFaces = 0;
  const ToonFaceRecord* records = nullptr;  // ToonRecord of each face
  const uint8_t* facing = nullptr;          // ToonFacing of each face
  int32_t faceCount = 0;
  // For the exact crease test: the faces, the camera-space vertices and the
  // normal sign, as the face pass had them.
  const MeshFace* faces = nullptr;
  const ToonCamPoint* cam = nullptr;
  float sign = 1;
  Tab<int32_t>* out = nullptr;

  void Run(int first, int count, int worker) override;
  // Appends the worker's staged pairs to the output under the lock.
  void Flush(int32_t worker);
  void FlushAll();

 private:
  int32_t workers_ = 1;
  int32_t* stage_ = nullptr;  // kToonStage a worker
  int32_t* fill_ = nullptr;
  std::mutex* lock_ = nullptr;
};

// Whether an edge between faces with these records becomes a segment (ends
// already known visible). F, G: face indexes (-1 none).
inline bool ToonEdgeQualifies(int32_t F, int32_t G, const ToonFaceNormal* nF, const ToonFaceNormal* nG,
                              bool backFaces) {
  if (F < 0) return true;
  const float wF = nF->w;
  if (G < 0) return backFaces || wF <= 0;
  const float wG = nG->w;
  if ((wF <= 0 && wG >= 0) || (wF >= 0 && wG <= 0)) return true;
  const float dot = nF->x * nG->x + nF->y * nG->y + nF->z * nG->z;
  return dot < kToonCreaseDot && (backFaces || wF <= 0);
}

// ToonEdgeQualifies from the faces' facing bits (cF, cG: ToonFacing), their
// records (rF, rG: ToonRecord, read only for the crease test) and the exact
// dot of their normals (dot(), called only for a crease test the records
// leave open).
template <class Dot>
inline bool ToonEdgeQualifiesRecord(int32_t F, int32_t G, uint8_t cF, uint8_t cG, const ToonFaceRecord* rF,
                                    const ToonFaceRecord* rG, Dot&& dot, bool backFaces) {
  if (F < 0) return true;
  const bool leF = (cF & kToonLe0) != 0, geF = (cF & kToonGe0) != 0;
  if (G < 0) return backFaces || leF;
  const bool leG = (cG & kToonLe0) != 0, geG = (cG & kToonGe0) != 0;
  if ((leF && geG) || (geF && leG)) return true;
  if (!backFaces && !leF) return false;
  const ToonFaceRecord a = *rF, b = *rG;
  if (!(a.exact | b.exact)) {
    const int32_t q = int32_t(a.q[0]) * b.q[0] + int32_t(a.q[1]) * b.q[1] + int32_t(a.q[2]) * b.q[2];
    if (q >= kToonQuantNoCrease) return false;
    if (q <= kToonQuantCrease) return true;
  }
  return dot() < kToonCreaseDot;
}

// The outline of one mesh at a frame: points (camera-space positions, one per
// unique vertex) and segments (pairs of indexes into points). Both are
// replaced. pool: null for the process-wide one. False when the mesh or its
// cache cannot be had (outputs then empty).
bool BuildToonSegments(SceneDoc& doc, const Transform& worldToCam, const int32_t* mesh, int32_t frame,
                       Tab<FVector>& points, Tab<int32_t>& segments, ParallelTaskPool* pool = nullptr);
