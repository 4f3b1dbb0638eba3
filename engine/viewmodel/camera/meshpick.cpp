/*
 * Decides whether a pixel lies on a mesh or an object's marker, in a camera view or a viewport.
 * HitTestMeshes wraps the single-mesh tests in a PickSteps object and leaves the choice of test
 * and mesh to RunMeshPickPlan. The viewport test refuses by bounding box first, then projects the
 * vertices once and runs parallel edge and vertex tasks over that shared array. The mapper passed
 * in is working state: the tests prepare it again for their own world transform, so its earlier
 * setup does not survive a call.
 */
#include "viewmodel/camera/meshpick.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "render/meshdispatch.h"
#include "render/objmarker.h"
#include "render/toon.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/uistate.h"

// A deforming mesh takes its box from an updated cache, and other meshes take the stored box times
// the mesh scale. The cache pointer is handed out before the update is tried, so a caller may hold
// one even when the answer is false. *cache is not written for a mesh that does not deform.
bool MeshFrameBox(SceneDoc& doc, int32_t mesh, int32_t frame, GMCache* (*cacheOf)(SceneDoc&, int32_t, int32_t),
                  Vector& lo, Vector& hi, GMCache** cache) {
  if (zv::IsMeshDeformed(doc, mesh)) {
    GMCache* c = cacheOf(doc, mesh, frame);
    if (cache) *cache = c;
    if (!c || !c->Update(false)) return false;
    c->GetBBox(lo, hi);
  } else {
    zv::GetMeshBBox(doc, mesh, lo, hi);
    const Vector s = zv::GetMeshScale(doc, mesh);
    lo = Vector(lo.x * s.x, lo.y * s.y, lo.z * s.z);
    hi = Vector(hi.x * s.x, hi.y * s.y, hi.z * s.z);
    // A mirrored axis turns the box over; it still holds the same points.
    if (s.x < 0) std::swap(lo.x, hi.x);
    // With y from -1 to 3 and a scale of -2, the products are 2 and -6, and the swap gives -6 to
    // 2. A box that was inverted to begin with stays inverted, so the emptiness test below still
    // catches it.
    if (s.y < 0) std::swap(lo.y, hi.y);
    if (s.z < 0) std::swap(lo.z, hi.z);
  }
  // Equal bounds pass, so a flat mesh, or one scaled to zero on an axis, still has a usable box.
  return !(hi.x < lo.x || hi.y < lo.y || hi.z < lo.z);
}

// Each worker writes only its own slot, so the tasks need no lock. A hit ends this range only;
// ranges given to other workers still run, and the caller joins the slots afterwards.
void ParallelVHitTest::Run(int first, int count, int worker) {
  const PickPoint c{px, py};
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!MeshFaceUsable(e, vertices)) continue;
    // One bit per face, lowest bit first: face 10 is bit 2 of byte 1. A null faceBits lets every
    // face through.
    if (faceBits && !((faceBits[f >> 3] >> (f & 7)) & 1)) continue;
    // The array holds an x, y pair per vertex. The index is widened before doubling so that a
    // large vertex number cannot overflow 32 bits.
    const PickPoint p[3] = {{screen[2 * int64_t(e.v[0])], screen[2 * int64_t(e.v[0]) + 1]},
                            {screen[2 * int64_t(e.v[1])], screen[2 * int64_t(e.v[1]) + 1]},
                            {screen[2 * int64_t(e.v[2])], screen[2 * int64_t(e.v[2]) + 1]}};
    // Flag bits 1, 2 and 4 stand for the edges 0-1, 1-2 and 2-0. An edge whose bit is clear cannot
    // be picked.
    if (((e.flg & 1) && PickNearSegment(p[0], p[1], c)) || ((e.flg & 2) && PickNearSegment(p[1], p[2], c)) ||
        ((e.flg & 4) && PickNearSegment(p[2], p[0], c))) {
      out.slots[worker].hit = 1;
      return;
    }
  }
}

void ParallelVVtxHitTest::Run(int first, int count, int worker) {
  const int64_t r = PickRadius.load();
  for (int32_t i = first; i < first + count; ++i) {
    // A square test with strict bounds: at a radius of 5, an offset of 4 on both axes hits and an
    // offset of 5 on either misses. The 64-bit differences cannot overflow.
    if (std::llabs(int64_t(screen[2 * int64_t(i)]) - px) < r && std::llabs(int64_t(screen[2 * int64_t(i) + 1]) - py) < r) {
      out.slots[worker].hit = 1;
      return;
    }
  }
}

int32_t HitTestVptMesh(SceneDoc& doc, const int32_t* meshp, int32_t frame, Pixel p, Map3DVpt& mapper,
                       ParallelTaskPool* pool) {
  if (!meshp) return 0;
  const int32_t mesh = *meshp;
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return 0;
  try {
    if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
    int32_t cam = -1;
    mapper.Prepare(zv::GetMeshWTrans(doc, mesh, frame), frame, cam);
    Vector lo, hi;
    if (!MeshFrameBox(doc, mesh, frame, PassMeshCache, lo, hi)) return 0;
    // The limits start inverted so that the first projected corner sets all four.
    int64_t minx = std::numeric_limits<int64_t>::max(), miny = minx;
    int64_t maxx = std::numeric_limits<int64_t>::min(), maxy = maxx;
    for (int k = 0; k < 8; ++k) {
      Pixel q;
      // The bits of k choose the low or high bound per axis, which visits all eight corners: k = 5
      // gives hi.x, lo.y, hi.z.
      mapper.Project(Vector((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z), q);
      minx = std::min<int64_t>(minx, q.x), maxx = std::max<int64_t>(maxx, q.x);
      miny = std::min<int64_t>(miny, q.y), maxy = std::max<int64_t>(maxy, q.y);
    }
    if (!(minx - kMeshBoxSlop <= p.x && p.x < maxx + kMeshBoxSlop && miny - kMeshBoxSlop <= p.y &&
          p.y < maxy + kMeshBoxSlop))
      return 0;
    VptMeshPass m;
    if (!m.Begin(doc, mesh, frame, mapper, MVOUT_INT2, pool)) return 0;
    const int32_t workers = MeshPassWorkers(pool);
    int32_t hit = 0;
    if (m.faceCount > 0) {
      // The result slots are sized for the same worker count that the quantum is computed from,
      // because Run indexes them by worker number.
      ParallelVHitTest t(workers);
      t.faces = m.faces;
      t.faceBits = m.faceBits;
      t.screen = m.arrays.Int2();
      t.px = p.x, t.py = p.y;
      t.vertices = m.vertices;
      RunMeshPass(t, m.faceCount, MeshPassQuantum(m.faceCount, 8, workers, false), pool);
      for (int32_t w = 0; w < t.out.count; ++w) hit |= t.out.slots[w].hit;
    }
    // Vertices are tested apart from the edges, so a shown vertex can be picked even where no
    // drawn edge passes the edge test.
    if (m.showVertices && m.vertices > 0) {
      ParallelVVtxHitTest t(workers);
      t.screen = m.arrays.Int2();
      t.px = p.x, t.py = p.y;
      RunMeshPass(t, m.vertices, MeshPassQuantum(m.vertices, 4, workers, false), pool);
      for (int32_t w = 0; w < t.out.count; ++w) hit |= t.out.slots[w].hit;
    }
    return hit ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int32_t HitTestMeshToon(SceneDoc& doc, const int32_t* meshp, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool) {
  if (!meshp) return 0;
  const int32_t mesh = *meshp;
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return 0;
  // Taken before the frame is resolved, so the wireframe test receives the frame as the caller
  // gave it, the current-frame marker included.
  if (MeshRow(doc, mesh).ShowVertices()) return HitTestMeshWire(doc, mesh, frame, p, mapper, pool);
  try {
    if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
    // The box pre-test also refuses a mesh wholly behind the camera.
    if (!MeshBoxMayHit(doc, mesh, frame, p, mapper)) return 0;
    int32_t cam = mapper.CameraIndex();
    // Set to the identity world before WorldToCamera() is read. The points that come back go
    // straight to CamToPixel, with no mesh transform in between.
    mapper.Prepare(Transform(), frame, cam);
    Tab<FVector> pts;
    Tab<int32_t> segs;
    if (!BuildToonSegments(doc, mapper.WorldToCamera(), meshp, frame, pts, segs, pool)) return 0;
    const PickPoint c{p.x, p.y};
    int32_t hit = 0;
    for (int32_t i = 0; i + 1 < segs.Count(); i += 2) {
      Pixel a, b;
      // Segments are index pairs into pts. If either end cannot be projected, the whole segment is
      // skipped rather than cut.
      if (!mapper.CamToPixel(pts[segs[i]].ToVector(), a) || !mapper.CamToPixel(pts[segs[i + 1]].ToVector(), b))
        continue;
      if (PickNearSegment({a.x, a.y}, {b.x, b.y}, c)) hit = 1;
    }
    return hit;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

class PickSteps final : public MeshPickSteps {
 public:
  // Keeps references and pointers to the caller's objects, so it must not outlive the pick. A step
  // whose view is null answers a miss.
  PickSteps(SceneDoc& d, int32_t f, Pixel q, Map3DCamView* c, Map3DVpt* v) : doc(d), frame(f), p(q), cam(c), vpt(v) {}
  double Solid(int32_t m) override { return cam ? HitTestMeshSolid(doc, m, frame, p, *cam) : 0; }
  bool Toon(int32_t m) override { return cam && HitTestMeshToon(doc, &m, frame, p, *cam) != 0; }
  bool Wire(int32_t m) override { return cam && HitTestMeshWire(doc, m, frame, p, *cam) != 0; }
  bool Viewport(int32_t m) override { return vpt && HitTestVptMesh(doc, &m, frame, p, *vpt) != 0; }

  SceneDoc& doc;
  int32_t frame;
  Pixel p;
  Map3DCamView* cam;
  Map3DVpt* vpt;
};

}  // namespace

bool HitTestMeshes(SceneDoc& doc, int32_t frame, Pixel p, int32_t& mesh, Map3DCamView* cam, Map3DVpt* vpt) {
  // With neither view there is nothing to test, and mesh is left as it was.
  if (!cam && !vpt) return false;
  PickSteps steps(doc, frame, p, cam, vpt);
  return RunMeshPickPlan(doc, MeshDrawChoiceOf(vpt != nullptr, UiState(doc).view_flags, UiState(doc).sw_mesh_render != 0), steps, mesh);
}

bool PickObjectMarker(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame, Pixel p) {
  const PickPoint c{p.x, p.y};
  bool hit = false;
  for (const MarkerEdge& e : ObjectMarkerEdges(doc, mapper, mapper.CameraIndex(), object, frame))
    if (PickNearSegment({e.a.x, e.a.y}, {e.b.x, e.b.y}, c)) {
      // Leaves the loop instead of returning, so the mapper is put back after a hit as well.
      hit = true;
      break;
    }
  // Back to the caller's world.
  int32_t cam = mapper.CameraIndex();
  if (cam >= 0) mapper.Prepare(Transform(), frame, cam);
  return hit;
}
