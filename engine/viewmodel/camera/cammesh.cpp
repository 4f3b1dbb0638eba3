/*
 * Finds the mesh under a pixel of the camera view, by drawn edges or by depth. A cheap
 * projected-box test runs first and leaves the mapper prepared for the mesh; then a mesh pass
 * projects the vertices, and parallel tasks test faces and vertices. Each worker writes to its own
 * slot, and the slots are merged after the pass has run. The mapper is shared state that these
 * tests change, so the hook class at the end prepares it again for its caller, while a direct
 * caller has to do that itself.
 */
#include "viewmodel/camera/cammesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/meshpick.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/uistate.h"

namespace {

// One bit per vertex, lowest bit first: vertex 10 is bit 2 of byte 1.
inline bool Vis(const uint8_t* vis, int32_t i) { return (vis[i >> 3] >> (i & 7)) & 1; }

// With face bits the bit alone decides, and the indices are not tested again, so whatever fills
// the bits must have ruled out unusable faces. Without them the usable test stands first, so the
// visibility bits are read only for a face that passed it.
inline bool Drawn(const MeshFace& e, int32_t f, const uint8_t* faceBits, const uint8_t* vis, int32_t n) {
  if (faceBits) return (faceBits[f >> 3] >> (f & 7)) & 1;
  return MeshFaceUsable(e, n) && Vis(vis, e.v[0]) && Vis(vis, e.v[1]) && Vis(vis, e.v[2]);
}

}  // namespace

// There is at least one slot even for a worker count of 0. The array size reads count, which works
// because count is declared before slots and is therefore initialised first.
MeshHitSlots::MeshHitSlots(int32_t workers)
    : count(std::max(workers, 1)), slots(std::make_unique<MeshHitSlot[]>(static_cast<size_t>(count))) {}

// The answer is only yes or no, so a chunk stops at its first hit.
void ParallelCHitTest::Run(int first, int count, int worker) {
  const PickPoint c{px, py};
  int32_t hit = 0;
  for (int32_t f = first; f < first + count && !hit; ++f) {
    const MeshFace& e = faces[f];
    if (!Drawn(e, f, faceBits, vis, vertices)) continue;
    // The index is widened before it is doubled, so a large vertex number cannot overflow 32 bits.
    const PickPoint p[3] = {{screen[2 * int64_t(e.v[0])], screen[2 * int64_t(e.v[0]) + 1]},
                            {screen[2 * int64_t(e.v[1])], screen[2 * int64_t(e.v[1]) + 1]},
                            {screen[2 * int64_t(e.v[2])], screen[2 * int64_t(e.v[2]) + 1]}};
    // Flag bits 1, 2 and 4 stand for the edges 0-1, 1-2 and 2-0; an edge whose bit is clear is not
    // drawn and cannot be hit.
    if (((e.flg & 1) && PickNearSegment(p[0], p[1], c)) || ((e.flg & 2) && PickNearSegment(p[1], p[2], c)) ||
        ((e.flg & 4) && PickNearSegment(p[2], p[0], c)))
      hit = 1;
  }
  // Written only on a hit, so a miss in this chunk does not wipe out a hit the same worker found
  // in an earlier one.
  if (hit) out.slots[worker].hit = 1;
}

void ParallelCWVtxHitTest::Run(int first, int count, int worker) {
  const int64_t r = PickRadius.load();
  for (int32_t i = first; i < first + count; ++i) {
    if (!Vis(vis, i)) continue;
    // The comparison is strict: with a radius of 4, offsets of -3 to 3 hit and 4 misses. The
    // 64-bit difference keeps far-off coordinates from overflowing.
    if (std::llabs(int64_t(screen[2 * int64_t(i)]) - px) < r && std::llabs(int64_t(screen[2 * int64_t(i) + 1]) - py) < r) {
      out.slots[worker].hit = 1;
      return;
    }
  }
}

void ParallelCSHitTest::Run(int first, int count, int worker) {
  // Starts from the worker's earlier result, because one worker may run several chunks and the
  // slot is overwritten at the end.
  double best = out.slots[worker].depth;
  const double qx = px, qy = py;
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!Drawn(e, f, faceBits, vis, vertices)) continue;
    const float* a = screen + 3 * int64_t(e.v[0]);
    const float* b = screen + 3 * int64_t(e.v[1]);
    const float* c = screen + 3 * int64_t(e.v[2]);
    const double x0 = a[0], y0 = a[1], x1 = b[0], y1 = b[1], x2 = c[0], y2 = c[1];
    // Twice the signed area, zero for a triangle seen edge-on. Its sign cancels in u and v, so
    // both windings can be hit. For corners (0,0), (4,0), (0,4) and pixel (1,1), w is 16, u and v
    // are 0.25 and s is 0.5, which is inside.
    const double w = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (w == 0.0) continue;
    const double u = ((y2 - y0) * (qx - x0) - (x2 - x0) * (qy - y0)) / w;
    const double v = ((x1 - x0) * (qy - y0) - (y1 - y0) * (qx - x0)) / w;
    const double s = 1.0 - u - v;
    // Written as a negated "inside" so that a NaN from a bad coordinate fails the comparisons and
    // skips the face.
    if (!(s >= 0.0 && s <= 1.0 && u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) continue;
    const double z = a[2] * s + b[2] * u + c[2] * v;
    // Zero in best means nothing found yet, so it must not count as a near depth. Depths 5, 3 and
    // -2 leave 3.
    if (z > 0.0 && (best == 0.0 || best > z)) best = z;
  }
  out.slots[worker].depth = best;
}

void ParallelCSVtxHitTest::Run(int first, int count, int worker) {
  const int64_t r = PickRadius.load();
  double best = out.slots[worker].depth;
  for (int32_t i = first; i < first + count; ++i) {
    if (!Vis(vis, i)) continue;
    const float* p = screen + 3 * int64_t(i);
    // The float position is rounded to a pixel first, so a vertex dot is hit by the same
    // whole-pixel box as in the wireframe test.
    const int64_t x = MeshRoundPixel(p[0]), y = MeshRoundPixel(p[1]);
    if (std::llabs(x - px) < r && std::llabs(y - py) < r && p[2] > 0.0f && (best == 0.0 || best > p[2])) best = p[2];
  }
  out.slots[worker].depth = best;
}

int32_t MeshBoxMayHit(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return 0;
  // Only this copy of frame is resolved; the callers pass their own unresolved value on to the
  // mesh pass.
  if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
  int32_t cam = mapper.CameraIndex();
  if (cam < 0) return 0;
  // The mapper stays prepared for this mesh after the return, even when a later check answers 0.
  mapper.Prepare(zv::GetMeshWTrans(doc, mesh, frame), frame, cam);
  Vector lo, hi;
  if (zv::IsMeshDeformed(doc, mesh)) {
    GMCache* c = GetMeshCache(doc, mesh, frame);
    if (!c || !c->Update(false)) return 0;
    // The cached box is taken as it comes, without the mesh scale that the other branch applies.
    c->GetBBox(lo, hi);
  } else {
    zv::GetMeshBBox(doc, mesh, lo, hi);
    const Vector s = zv::GetMeshScale(doc, mesh);
    lo = Vector(lo.x * s.x, lo.y * s.y, lo.z * s.z);
    hi = Vector(hi.x * s.x, hi.y * s.y, hi.z * s.z);
    // A negative scale turns the box over.
    for (int a = 0; a < 3; ++a) {
      double& l = a == 0 ? lo.x : a == 1 ? lo.y : lo.z;
      double& h = a == 0 ? hi.x : a == 1 ? hi.y : hi.z;
      const double sa = a == 0 ? s.x : a == 1 ? s.y : s.z;
      // A box from 1 to 3 scaled by -2 becomes -2 to -6; swapped it is -6 to -2. Without this the
      // empty-box check below would reject a mirrored mesh.
      if (sa < 0) std::swap(l, h);
    }
  }
  // Equal bounds pass, so a flat mesh can still be picked.
  if (hi.x < lo.x || hi.y < lo.y || hi.z < lo.z) return 0;
  int64_t minx = std::numeric_limits<int64_t>::max(), miny = minx, maxx = std::numeric_limits<int64_t>::min(),
          maxy = maxx;
  int32_t behind = 0;
  for (int k = 0; k < 8; ++k) {
    // The bits of k choose the corner: k = 5 takes hi.x, lo.y, hi.z.
    const Vector c((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
    Pixel q;
    bool front = false;
    // A corner in front that still fails to project neither widens the bounds nor counts as
    // behind.
    if (mapper.Project(c, q, &front)) {
      minx = std::min<int64_t>(minx, q.x);
      maxx = std::max<int64_t>(maxx, q.x);
      miny = std::min<int64_t>(miny, q.y);
      maxy = std::max<int64_t>(maxy, q.y);
    } else if (!front) {
      ++behind;
    }
  }
  if (behind == 8) return 0;
  // With some corners behind the camera the projected bounds do not enclose the mesh, so the full
  // test has to decide. Otherwise bounds of 100 to 200 accept pixels 94 to 205, the upper end
  // being exclusive.
  if (behind == 0 && !(minx - kMeshBoxSlop <= p.x && p.x < maxx + kMeshBoxSlop && miny - kMeshBoxSlop <= p.y &&
                       p.y < maxy + kMeshBoxSlop))
    return 0;
  return 1;
}

int32_t HitTestMeshWire(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool) {
  try {
    if (!MeshBoxMayHit(doc, mesh, frame, p, mapper)) return 0;
    CamMeshPass m;
    if (!m.Begin(doc, mesh, frame, mapper, MVOUT_INT2, pool)) return 0;
    const int32_t workers = MeshPassWorkers(pool);
    int32_t hit = 0;
    if (m.faceCount > 0) {
      // A new task for each pass means the slots start at zero.
      ParallelCHitTest t(workers);
      t.faces = m.faces;
      t.faceBits = m.faceBits;
      t.vis = m.vtx.arrays.vis;
      t.screen = m.vtx.arrays.Int2();
      t.px = p.x;
      t.py = p.y;
      t.vertices = m.vertices;
      RunMeshPass(t, m.faceCount, MeshPassQuantum(m.faceCount, 8, workers, false), pool);
      for (int32_t w = 0; w < t.out.count; ++w) hit |= t.out.slots[w].hit;
    }
    if (m.showVertices && m.vertices > 0) {
      ParallelCWVtxHitTest t(workers);
      t.screen = m.vtx.arrays.Int2();
      t.vis = m.vtx.arrays.vis;
      t.px = p.x;
      t.py = p.y;
      RunMeshPass(t, m.vertices, MeshPassQuantum(m.vertices, 4, workers, false), pool);
      for (int32_t w = 0; w < t.out.count; ++w) hit |= t.out.slots[w].hit;
    }
    return hit ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory counts as a miss, so a pick over several meshes goes on to the next
    // one.
    return 0;
  }
}

double HitTestMeshSolid(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool) {
  try {
    if (!MeshBoxMayHit(doc, mesh, frame, p, mapper)) return 0;
    CamMeshPass m;
    if (!m.Begin(doc, mesh, frame, mapper, MVOUT_FLOAT3, pool, false)) return 0;
    const int32_t workers = MeshPassWorkers(pool);
    if (m.faceBits && m.faceCount > 0) {
      // This pass has to come before the depth test, which takes the face bits as the only word on
      // which faces are drawn.
      ParallelCSFaceCheck fc;
      fc.faces = m.faces;
      fc.vis = m.vtx.arrays.vis;
      fc.inverted = m.inverted;
      fc.faceBits = m.faceBits;
      fc.cam = m.vtx.arrays.cam;
      fc.vertices = m.vertices;
      fc.bitsOnly = 1;
      RunMeshPass(fc, m.faceCount, MeshPassQuantum(m.faceCount, 8, workers, false), pool);
    }
    double face = 0;
    if (m.faceCount > 0) {
      ParallelCSHitTest t(workers);
      t.faces = m.faces;
      t.faceBits = m.faceBits;
      t.vis = m.vtx.arrays.vis;
      t.screen = m.vtx.arrays.Floats();
      t.px = static_cast<float>(p.x);
      t.py = static_cast<float>(p.y);
      t.vertices = m.vertices;
      RunMeshPass(t, m.faceCount, MeshPassQuantum(m.faceCount, 8, workers, false), pool);
      for (int32_t w = 0; w < t.out.count; ++w) {
        const double d = t.out.slots[w].depth;
        // Merges the workers by the smallest non-zero depth, as 0 means that worker found nothing.
        if (d != 0 && (face == 0 || d < face)) face = d;
      }
    }
    if (m.showVertices && m.vertices > 0) {
      ParallelCSVtxHitTest t(workers);
      t.screen = m.vtx.arrays.Floats();
      t.vis = m.vtx.arrays.vis;
      t.px = p.x;
      t.py = p.y;
      RunMeshPass(t, m.vertices, MeshPassQuantum(m.vertices, 4, workers, false), pool);
      double vtx = 0;
      for (int32_t w = 0; w < t.out.count; ++w) {
        const double d = t.out.slots[w].depth;
        if (d > 0 && (vtx == 0 || d < vtx)) vtx = d;
      }
      // A vertex replaces the face only when strictly nearer: face 12 and vertex 10 give 10.
      if (vtx > 0 && (face == 0 || vtx < face)) face = vtx;
    }
    return face;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int32_t PickCamMesh(SceneDoc& doc, Map3DCamView& mapper, int32_t frame, int32_t x, int32_t y, ParallelTaskPool* pool) {
  const int32_t n = zv::NMesh(doc);
  const Pixel p{x, y};
  if (UiState(doc).view_flags & CAMVU_SOLID_MESHES) {
    int32_t best = -1;
    double nearest = 0;
    for (int32_t m = 0; m < n; ++m) {
      if (!zv::IsMeshShown(doc, m)) continue;
      const double d = HitTestMeshSolid(doc, m, frame, p, mapper, pool);
      // On equal depths the lower row stays, since only a strictly nearer mesh replaces it.
      if (d > 0 && (best < 0 || d < nearest)) {
        best = m;
        nearest = d;
      }
    }
    return best;
  }
  // Walks from the last row down and stops at the first hit, so a later mesh hides an earlier one.
  for (int32_t m = n - 1; m >= 0; --m)
    if (zv::IsMeshShown(doc, m) && HitTestMeshWire(doc, m, frame, p, mapper, pool)) return m;
  return -1;
}

namespace {

// Answers marker and mesh picks itself and forwards the rest. It holds only a reference, so the
// hooks below must outlive it.
class MeshCamPickHooks final : public CamPickHooks {
 public:
  explicit MeshCamPickHooks(CamPickHooks& below) : below_(below) {}
  int32_t PickCheckLine(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                        int32_t y) override {
    return below_.PickCheckLine(doc, object, mapper, highDpi, x, y);
  }
  int32_t PickLight(SceneDoc& doc, int32_t light, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                    int32_t y) override {
    return below_.PickLight(doc, light, mapper, highDpi, x, y);
  }
  bool PickObjectMarker(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t frame, int32_t x,
                        int32_t y) override {
    // The leading :: is needed: the member of the same name would otherwise hide the free
    // function.
    return ::PickObjectMarker(doc, mapper, object, frame, Pixel{x, y});
  }
  int32_t HitTestMeshes(SceneDoc& doc, Map3DCamView& mapper, int32_t frame, int32_t x, int32_t y) override {
    int32_t m = -1;
    if (!::HitTestMeshes(doc, frame, Pixel{x, y}, m, &mapper, nullptr)) m = -1;
    // The tests prepared the mapper for each mesh: back to the caller's world.
    int32_t cam = mapper.CameraIndex();
    if (cam >= 0) mapper.Prepare(Transform(), frame, cam);
    return m;
  }
  Thing* PickCurve(SceneDoc& doc, int32_t root, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x,
                   int32_t y) override {
    return below_.PickCurve(doc, root, mapper, highDpi, frame, x, y);
  }
  Thing* PickFlex(SceneDoc& doc, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x, int32_t y) override {
    return below_.PickFlex(doc, mapper, highDpi, frame, x, y);
  }
  int32_t PickPlanarPart(SceneDoc& doc, const CamTrkView& view, int32_t tracker, Map3DCamView& mapper, int32_t frame,
                         int32_t x, int32_t y, int32_t& index, int32_t& spline) override {
    return below_.PickPlanarPart(doc, view, tracker, mapper, frame, x, y, index, spline);
  }
  int32_t PickSpline(SceneDoc& doc, int32_t shot, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x,
                     int32_t y, int32_t& part) override {
    return below_.PickSpline(doc, shot, mapper, highDpi, frame, x, y, part);
  }
  int32_t BlipTrailAt(SceneDoc& doc, int32_t shot, int32_t frame, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                      int32_t y) override {
    return below_.BlipTrailAt(doc, shot, frame, mapper, highDpi, x, y);
  }

 private:
  CamPickHooks& below_;
};

}  // namespace

CamPickHooks& MeshCamPickForm(CamPickHooks& below) {
  // Made once over the first below; a second install (the program's table
  // after the batch one) finds it in place.
  static MeshCamPickHooks hooks(below);
  return hooks;
}
