/*
 * Turns each output frame into a source frame, and finds the outline edges of a mesh for a camera.
 * Setup fixes the source and output ranges; until it succeeds, the MapFrame methods here return
 * -1. The formula warps then compute a frame and clamp it to the source range. The two searching
 * warps first tabulate both cameras by frame, and carry the index current from call to call, so
 * their answers depend on the order of the calls. MeshContourEdges shares no state with the warps.
 */
#include "reproject/vstimewarp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "numeric/vec3.h"
#include "reproject/vsdisjoint.h"
#include "reproject/vtxfind.h"
#include "phases/phaseops.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// Start value of the strict less-than searches. A candidate costing this much or more is not
// taken, so for squared distances a camera 100000 units away or farther is no match.
constexpr double kNoMatch = 1e10;
constexpr int32_t kWindow = 30;

// Rounded to the nearest whole number, halves to the even one.
int64_t Nearest(double x) {
  // Not a number compares false and so gives INT32_MIN, which Clamp then turns into the first
  // source frame.
  if (!std::isfinite(x)) return x > 0 ? INT32_MAX : INT32_MIN;
  // Limiting to 4e9 before the cast keeps it defined and leaves room in 64 bits to add a frame
  // number. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(std::clamp(x, -4e9, 4e9)));
}
double Dist2(const Vector& a, const Vector& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

Vector WarpCameraPosition(const SceneDoc& doc, int32_t camera, int32_t frame) {
  HexKey k;
  GetObjPathKey(doc, camera, frame, k, 2);
  return Vector(k.x, k.y, k.z);
}

Transform WarpCameraPose(const SceneDoc& doc, int32_t camera, int32_t frame) {
  KeyedTransform kt;
  GetObjTransform(doc, camera, frame, kt, 2);
  return kt.xf;
}

double WarpCameraFov(const SceneDoc& doc, int32_t camera, int32_t frame) {
  double fov = 0;
  if (ObjectRow(doc, camera).FovCount() > 0)
    GetObjFovHistKey(doc, camera, frame, fov);
  else
    GetObjFovSeedKey(doc, camera, frame, fov);
  return fov;
}

void WarpCameraTables(const SceneDoc& doc, int32_t camera, int32_t first, int32_t last, std::vector<Transform>& poses,
                      std::vector<double>& fovs) {
  // Both vectors grow in step, so entry i belongs to frame first + i, provided they came in empty.
  for (int32_t f = first; f <= last; ++f) {
    poses.push_back(WarpCameraPose(doc, camera, f));
    fovs.push_back(WarpCameraFov(doc, camera, f));
  }
}

bool VSTimeWarp::Setup(SceneDoc& d, const VSSettings& s) {
  // Only the pointers are kept: the document and the settings must outlive the warp, and some
  // MapFrame methods read the settings again at each call.
  doc = &d, settings = &s;
  const int32_t so = FindRowByRuid(d, s.sourceCamera, A_OBJECT, OBJ_RUID);
  const int32_t vo = FindRowByRuid(d, s.viewCamera, A_OBJECT, OBJ_RUID);
  if (so < 0 || vo < 0) return false;
  srcObject = so, viewObject = vo;
  srcCamera = PhaseRootCamera(d, so), viewCamera = PhaseRootCamera(d, vo);
  srcShot = ObjectRow(d, srcCamera).Shot();
  viewShot = ObjectRow(d, viewCamera).Shot();
  srcFirst = ShotRow(d, srcShot).Start();
  srcLast = ShotRow(d, srcShot).End();
  if (s.limitSource) srcFirst = std::max(srcFirst, s.srcFirst), srcLast = std::min(srcLast, s.srcLast);
  // An empty range shrinks to its first frame. Clamp needs its low bound not above its high one,
  // and the searching warps need at least one table entry.
  if (srcLast < srcFirst) srcLast = srcFirst;
  srcAspect = ShotRow(d, srcShot).Aspect(1.0);
  outFirst = std::max(ShotRow(d, viewShot).Start(), s.outFirst);
  outLast = std::min(ShotRow(d, viewShot).End(), s.outLast);
  if (outLast < outFirst) outLast = outFirst;
  viewAspect = ShotRow(d, viewShot).Aspect(1.0);
  ready_ = true;
  return true;
}

int32_t VSTimeWarp::Clamp(int64_t f) const {
  // The parameter has 64 bits so that callers can add offsets to a frame number without overflow
  // before the limits apply.
  return static_cast<int32_t>(std::clamp<int64_t>(f, srcFirst, srcLast));
}

int32_t VSTimeWarpSame::MapFrame(int32_t f) { return ready_ ? Clamp(f) : -1; }

int32_t VSTimeWarp1to1::MapFrame(int32_t f) {
  return ready_ ? Clamp(int64_t(f) + srcFirst - outFirst) : -1;
}

int32_t VSTimeWarpScaled::MapFrame(int32_t f) {
  if (!ready_) return -1;
  // A single output frame would divide by zero, so it takes the start of the source. With source
  // 10..20 and output 1..5, frame 2 gives t = 0.25, then 12.5, which rounds to 12.
  const double t = outLast == outFirst ? 0.0 : double(f - outFirst) / double(outLast - outFirst);
  return Clamp(Nearest(double(srcLast - srcFirst) * t + srcFirst));
}

int32_t VSTimeWarpAbs::MapFrame(int32_t) { return ready_ ? Clamp(Nearest(settings->frameControl)) : -1; }

int32_t VSTimeWarpRel::MapFrame(int32_t f) {
  return ready_ ? Clamp(int64_t(f) + Nearest(settings->frameControl)) : -1;
}

bool VSTimeWarpDistance::Setup(SceneDoc& d, const VSSettings& s) {
  if (!VSTimeWarp::Setup(d, s)) return false;
  for (int32_t f = srcFirst; f <= srcLast; ++f) srcPositions.push_back(WarpCameraPosition(d, srcCamera, f));
  for (int32_t f = outFirst; f <= outLast; ++f) viewPositions.push_back(WarpCameraPosition(d, viewCamera, f));
  current = -1;
  double best = kNoMatch;
  // The first output frame is compared with the whole source path, because MapFrame later looks
  // only near current. On a tie the earlier frame wins.
  for (int32_t i = 0, n = int32_t(srcPositions.size()); i < n; ++i)
    if (const double c = Dist2(viewPositions[0], srcPositions[size_t(i)]); c < best) current = i, best = c;
  return true;
}

int32_t VSTimeWarpDistance::MapFrame(int32_t f) {
  if (!ready_) return -1;
  const int32_t n = int32_t(srcPositions.size());
  const Vector v = viewPositions[size_t(std::clamp(f - outFirst, 0, int32_t(viewPositions.size()) - 1))];
  // In a shared shot the frame itself is the starting point, without a search.
  if (viewShot == srcShot) {
    current = std::clamp(f - srcFirst, 0, n - 1);
  } else {
    // The bounds are fixed before the loop changes current. Without an earlier match the search
    // covers the first 30 entries.
    const int32_t lo = current < 0 ? 0 : std::max(0, current - kWindow);
    const int32_t hi = current < 0 ? std::min(kWindow - 1, n - 1) : std::min(current + kWindow, n - 1);
    double best = kNoMatch;
    for (int32_t i = lo; i <= hi; ++i)
      if (const double c = Dist2(v, srcPositions[size_t(i)]); c < best) current = i, best = c;
  }
  if (current < 0) return srcFirst;
  // The sign of the distance only picks the direction; its square is compared with squared
  // distances.
  const double d = settings->distance, g = d * d;
  auto far = [&](int32_t i) { return Dist2(v, srcPositions[size_t(i)]) > g; };
  auto down = [&]() {
    // Starts at current itself, so a nearest frame already beyond the distance is returned at
    // once.
    for (int32_t i = current; i >= 0; --i)
      if (far(i)) return i;
    return -1;
  };
  auto up = [&]() {
    for (int32_t i = current; i < n; ++i)
      if (far(i)) return i;
    return -1;
  };
  int32_t hit = -1;
  // If the path ends before the distance is exceeded, the other direction is tried. With cameras
  // one unit apart in a line and the viewer at index 10, a distance of 2.5 gives index 13 and -2.5
  // gives 7.
  if (d < 0) {
    hit = down();
    if (hit < 0) hit = up();
  } else if (d > 0) {
    hit = up();
    if (hit < 0) hit = down();
  }
  // current stays at the nearest frame, not at the one returned, so the next search is centred on
  // the viewer. It is also the answer when the distance is 0 or no frame is far enough.
  return srcFirst + (hit >= 0 ? hit : current);
}

bool VSTimeWarpSameDirection::Setup(SceneDoc& d, const VSSettings& s) {
  if (!VSTimeWarp::Setup(d, s)) return false;
  // Cost reads these tables, so they must be filled before the search below.
  WarpCameraTables(d, srcCamera, srcFirst, srcLast, srcXforms, srcFovs);
  WarpCameraTables(d, viewCamera, outFirst, outLast, viewXforms, viewFovs);
  current = -1;
  double best = kNoMatch;
  for (int32_t i = 0, n = int32_t(srcXforms.size()); i < n; ++i)
    if (const double c = Cost(i, 0); c < best) current = i, best = c;
  return true;
}

int32_t VSTimeWarpSameDirection::MapFrame(int32_t f) {
  if (!ready_) return -1;
  const int32_t n = int32_t(srcXforms.size());
  const int32_t j = std::clamp(f - outFirst, 0, int32_t(viewXforms.size()) - 1);
  double best = kNoMatch;
  // The upper bound is evaluated again at each step and moves with current: after an improvement
  // at index 70 the search may run to 100. The lower bound is fixed at the start.
  for (int32_t i = std::max(0, current - kWindow); i <= std::min(current + kWindow, n - 1); ++i)
    if (const double c = Cost(i, j); c < best) current = i, best = c;
  return current < 0 ? srcFirst : srcFirst + current;
}

double VSTimeWarpSameDirection::Cost(int32_t i, int32_t j) const {
  return DirectionCost(srcXforms[size_t(i)], srcFovs[size_t(i)], viewXforms[size_t(j)], viewFovs[size_t(j)],
                       srcAspect, viewAspect);
}

double DirectionCost(const Transform& src, double srcFov, const Transform& view, double viewFov, double a, double b) {
  // Takes source camera coordinates through the world into the viewing camera's. The grid holds
  // points, so the shift between the cameras counts as well as the turn.
  const Transform r = src * Transform::Inverse(view);
  const double ts = std::tan(srcFov / 2), tv = std::tan(viewFov / 2);
  // Columns follow the aspect to keep the grid spacing about even: aspect 1.78 gives 9 each side,
  // a grid of 19 by 11 points.
  const int32_t cols = std::max<int32_t>(4, int32_t(Nearest(5 * a)));
  double sum = 0;
  for (int32_t row = -5; row <= 5; ++row)
    for (int32_t c = -cols; c <= cols; ++c) {
      const Vector u = Vec3Unit(Vector(double(c) / cols * ts, -0.2 * row * ts / a, -1));
      const Vector q = u * r;
      // Cameras look along negative z. A point at z = 0 takes the other branch, which avoids the
      // division.
      if (q.z < 0) {
        // Scaled so that the viewing image's edges lie at 1 and -1; the sign of y is lost in the
        // square. Two equal cameras of aspect 1 cost 96.8, not 0, so a cost has meaning only
        // beside other costs.
        const double x = -(q.x / q.z) / tv, y = b * (q.y / q.z) / tv;
        sum += x * x + y * y;
      } else {
        sum += 1000000;
      }
    }
  return sum;
}

std::unique_ptr<VSTimeWarp> NewTimeWarp(int32_t mode) {
  // The caller must still run Setup on the result.
  switch (mode) {
    case -1: return std::make_unique<VSTimeWarpSame>();
    case 0: return std::make_unique<VSTimeWarp1to1>();
    case 1: return std::make_unique<VSTimeWarpScaled>();
    case 2: return std::make_unique<VSTimeWarpAbs>();
    case 3: return std::make_unique<VSTimeWarpRel>();
    case 4: return std::make_unique<VSTimeWarpDistance>();
    case 5: return std::make_unique<VSTimeWarpSameDirection>();
    case 6: return std::make_unique<VSTWDisjoint>(false);
    case 7: return std::make_unique<VSTWDisjoint>(true);
    default: return nullptr;
  }
}

namespace {

// An edge as one face sees it, with lo and hi as welded point numbers. The normal is negated when
// the face runs from the higher number to the lower.
struct ContourEdge {
  FVector n;
  int32_t lo, hi;
};

}  // namespace

void MeshContourEdges(SceneDoc& doc, const Transform& toCamera, int32_t mesh, int32_t frame, Tab<FVector>& points,
                      Tab<int32_t>& pairs) {
  // Cleared first, so each early return leaves both tables empty.
  points.Clear();
  pairs.Clear();
  GMCache* gc = GetMeshCache(doc, mesh, frame);
  if (!gc || !gc->Update(false)) return;
  const int32_t nv = gc->vertexCount;
  const double* posD = gc->posD ? gc->posD.get() : nullptr;
  const float* posF = gc->posF ? gc->posF.get() : nullptr;
  if (nv <= 0 || (!posD && !posF)) return;
  const Transform m = zv::GetMeshWTrans(doc, mesh, frame) * toCamera;
  std::vector<Vector> cam(static_cast<size_t>(nv));
  for (int32_t i = 0; i < nv; ++i) {
    const int64_t k = 3 * int64_t(i);
    const Vector p = posF ? Vector(posF[k], posF[k + 1], posF[k + 2]) : Vector::FromArray(posD + k);
    cam[size_t(i)] = p * m;
  }
  // Faces may use different vertices at one position; edges are matched by welded points instead
  // of vertex numbers.
  VtxFinder weld;
  std::vector<ContourEdge> edges;
  for (int32_t f = 0, nf = zv::NMeshFace(doc, mesh); f < nf; ++f) {
    const MeshFace face = zv::GetMeshFace(doc, mesh, f);
    // Rows are outside input: a face naming a vertex the mesh lacks is skipped.
    if (face.v[0] < 0 || face.v[0] >= nv || face.v[1] < 0 || face.v[1] >= nv || face.v[2] < 0 || face.v[2] >= nv)
      continue;
    const Vector& a = cam[size_t(face.v[0])];
    const Vector& b = cam[size_t(face.v[1])];
    const Vector& c = cam[size_t(face.v[2])];
    const Vector cr = Cross(b - a, c - a);
    const double len = std::sqrt(Dot(cr, cr));
    // A face without area gets a zero normal, which makes the test below keep its edges.
    const FVector n(len > 0 ? cr * (1 / len) : Vector(0, 0, 0));
    const FVector neg(-n.x, -n.y, -n.z);
    // Corners are welded only when a real edge needs them, at most once per face.
    int32_t w[3] = {-1, -1, -1};
    auto welded = [&](int k) {
      if (w[k] < 0) w[k] = weld.FindOrAdd(cam[size_t(face.v[k])]);
      return w[k];
    };
    for (int e = 0; e < 3; ++e) {
      if (!(face.flg & (1 << e))) continue;
      const int32_t from = welded(e), to = welded((e + 1) % 3);
      edges.push_back(to < from ? ContourEdge{neg, to, from} : ContourEdge{n, from, to});
    }
  }
  // Brings the uses of one edge together; being stable, it keeps them in face order, so the result
  // is repeatable.
  std::stable_sort(edges.begin(), edges.end(), [](const ContourEdge& x, const ContourEdge& y) {
    return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
  });
  std::vector<int32_t> out;
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    while (j < edges.size() && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi) ++j;
    bool keep = true;
    // Only an edge with exactly two uses is tested; one use is a border, and three or more are
    // kept as they are.
    if (j - i == 2) {
      const FVector p(weld.Position(edges[i].lo)), q(weld.Position(edges[i].hi));
      // The eye is the origin here, so the edge's midpoint is also the view direction to it, and
      // the dot products tell which way each face looks.
      const float mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2, mz = (p.z + q.z) / 2;
      const FVector& n1 = edges[i].n;
      const FVector& n2 = edges[i + 1].n;
      const float d1 = n1.x * mx + n1.y * my + n1.z * mz;
      // Neighbours wound alike run along their edge in opposite directions, so one normal was
      // stored negated; the minus undoes that. For two flat faces with normal (0, 0, 1) and
      // midpoint (0, 0, -5), both values are -5 and the edge is dropped.
      const float d2 = -(n2.x * mx + n2.y * my + n2.z * mz);
      keep = (d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0) || d1 == 0 || d2 == 0;
    }
    if (keep) out.push_back(edges[i].lo), out.push_back(edges[i].hi);
    i = j;
  }
  // Only the points the edges use, in the order of their welded numbers.
  std::vector<int32_t> renumber(static_cast<size_t>(weld.Count()), -1);
  // Here 0 only marks a point as used. The next loop replaces it with the final number: used
  // points 2, 5 and 7 become 0, 1 and 2, which keeps the smaller number first in each pair.
  for (const int32_t v : out) renumber[size_t(v)] = 0;
  for (int32_t v = 0, next = 0; v < weld.Count(); ++v)
    if (renumber[size_t(v)] == 0) {
      renumber[size_t(v)] = next++;
      points.Append(FVector(weld.Position(v)));
    }
  for (const int32_t v : out) pairs.Append(renumber[size_t(v)]);
}
