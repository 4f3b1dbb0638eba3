/*
 * Turns a mesh into camera-space points and screen positions, optionally marks which faces point
 * at the viewer, and draws the result as wire edges and vertex dots through a fragment buffer.
 * Begin gathers the mesh's data and settings, then runs the vertex pass before the face pass,
 * which reads the camera points the first one wrote. DrawVptMeshWireFrag starts with Begin and
 * feeds its arrays to up to three stages: edges, vertices, selected vertices. The parallel passes
 * share the face bits, the screen array and the buffer.
 */
#include "render/vptmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "render/fragbuf.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The clamp keeps the cast to int32_t in range for huge settings. Only an exact 0 or a non-finite
// value gives whenZero: 0.4 still becomes 0. With round set 2.7 gives 3, otherwise 2.
int32_t DotSize(double v, int32_t whenZero, bool round) {
  if (v == 0 || !std::isfinite(v)) return whenZero;
  v = std::clamp(v, -1e6, 1e6);
  return static_cast<int32_t>(round ? std::nearbyint(v) : v);
}

}  // namespace

void ParallelVMeshVertex::Run(int first, int count, int) {
  const int32_t end = first + count;
  for (int32_t i = first; i < end; ++i) {
    Vector p;
    // The index is widened before multiplying by 3, which would overflow 32 bits on very large
    // meshes.
    if (vtxD) p = Vector(vtxD[3 * int64_t(i)], vtxD[3 * int64_t(i) + 1], vtxD[3 * int64_t(i) + 2]);
    else p = Vector(vtxF[3 * int64_t(i)], vtxF[3 * int64_t(i) + 1], vtxF[3 * int64_t(i) + 2]);
    // As the viewport's mapper projects: to the world, then to the view.
    const Vector w = (p * meshToWorld) * view;
    float* c = cam + 4 * int64_t(i);
    c[0] = static_cast<float>(w.x), c[1] = static_cast<float>(w.y), c[2] = static_cast<float>(w.z), c[3] = 0;
    // Begin passes a negative ay, because view y grows upwards and pixel rows grow downwards: with
    // scale 2, cy 0 and halfH 100, a point at y = 10 lands on row 80.
    const double x = (w.x - cx) * ax, y = (w.y - cy) * ay;
    if (mode) {
      float* s = static_cast<float*>(screen) + 2 * int64_t(i);
      s[0] = static_cast<float>(halfW + x);
      s[1] = static_cast<float>(halfH + y);
    } else {
      int32_t* s = static_cast<int32_t*>(screen) + 2 * int64_t(i);
      s[0] = halfW + RoundPixel(x);
      s[1] = halfH + RoundPixel(y);
    }
  }
}

// Only sets bits, so faceBits must be zeroed beforehand. A face that is unusable, or whose normal
// is NaN, keeps its 0 and is not drawn.
void ParallelVFaceCheck::Run(int first, int count, int) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!MeshFaceUsable(e, vertices)) continue;
    const float* c0 = cam + 4 * int64_t(e.v[0]);
    const float* c1 = cam + 4 * int64_t(e.v[1]);
    const float* c2 = cam + 4 * int64_t(e.v[2]);
    const float ax = c1[0] - c0[0], ay = c1[1] - c0[1], az = c1[2] - c0[2];
    const float bx = c2[0] - c0[0], by = c2[1] - c0[1], bz = c2[2] - c0[2];
    // The normal is left unnormalized since only the sign of the dot below matters.
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    // The set is atomic because eight faces share a byte and neighbouring chunks may meet inside
    // one. Edge-on faces, with a dot of 0, count as drawn.
    if (nx * dir[0] + ny * dir[1] + nz * dir[2] <= 0.0f) AtomicSetBit(faceBits, f);
  }
}

namespace {

// Null faceBits means no culling, so each usable face is drawn. Otherwise face 13 is looked up in
// byte 1, bit 5.
inline bool VDrawn(const MeshFace& e, int32_t f, const uint8_t* faceBits, int32_t n) {
  if (!MeshFaceUsable(e, n)) return false;
  return !faceBits || ((faceBits[f >> 3] >> (f & 7)) & 1);
}

}  // namespace

void ParallelVWFragl::Run(int first, int count, int worker) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!VDrawn(e, f, faceBits, vertices)) continue;
    const int32_t* p0 = screen + 2 * int64_t(e.v[0]);
    const int32_t* p1 = screen + 2 * int64_t(e.v[1]);
    const int32_t* p2 = screen + 2 * int64_t(e.v[2]);
    const FragXY a{p0[0], p0[1]}, b{p1[0], p1[1]}, c{p2[0], p2[1]};
    // Flag bits 1, 2 and 4 select the edges from corner 0 to 1, 1 to 2 and 2 to 0; an edge without
    // its bit is skipped.
    if (e.flg & 1) FragLine(*buf, a, b, color, worker);
    if (e.flg & 2) FragLine(*buf, b, c, color, worker);
    if (e.flg & 4) FragLine(*buf, c, a, color, worker);
  }
}

void ParallelVWVtxFragl::Run(int first, int count, int worker) {
  for (int32_t k = first; k < first + count; ++k) {
    const int32_t i = list ? list[k] : k;
    // The unsigned comparison rejects negative indexes too: -1 becomes 4294967295. Selection lists
    // come from the document and are not range-checked in Begin.
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(vertices)) continue;
    // Vertex colours are swapped and made opaque here, while color is used as it stands and must
    // already be in that form.
    const int32_t c = vtxColors ? (SwapRedBlue(vtxColors[i]) | static_cast<int32_t>(0xFF000000u)) : color;
    FragPoint(*buf, FragXY{screen[2 * int64_t(i)], screen[2 * int64_t(i) + 1]}, dotSize, c, worker);
  }
}

VptMeshPass::~VptMeshPass() { std::free(faceBits); }

bool VptMeshPass::FaceDrawn(int32_t f) const { return VDrawn(faces[f], f, faceBits, vertices); }

bool VptMeshPass::Begin(SceneDoc& d, int32_t m, int32_t f, Map3DVpt& mapper, int32_t mode, ParallelTaskPool* p) {
  doc = &d;
  mesh = m;
  pool = p;
  // Freed and nulled before the first early return, so the pass can be begun again and the
  // destructor never frees the same block twice.
  std::free(faceBits);
  faceBits = nullptr;
  if (m < 0 || m >= TableRows(d, A_MESH)) return false;
  if (f == MAP3D_CURRENT_FRAME) f = map3d.CurrentFrame(d);
  frame = f;
  cache = PassMeshCache(d, m, f);
  if (!cache || !cache->Usable() || !cache->Update(false)) return false;
  const double* vd = cache->posD.get();
  // Double positions win when the cache has both; exactly one of the two pointers reaches the
  // vertex pass when there are vertices.
  const float* vf = vd ? nullptr : cache->posF.get();
  vertices = cache->vertexCount;
  if (vertices > 0 && !vd && !vf) return false;
  if (!arrays.Alloc(vertices, mode)) return false;
  faceCount = cache->faceCount;
  faces = nullptr;
  if (faceCount > 0) {
    if (!MeshRow(d, m).FaceList()) return false;
    faces = MeshRow(d, m).FaceRecords();
    if (!faces) return false;
  }
  const int32_t inverted = MeshRow(d, m).NormalsInward();
  showVertices = MeshRow(d, m).ShowVertices();
  selected = zv::IsMeshSelected(d, m) ? 1 : 0;
  color = selected ? PrefColor(PREFCOLOR_SELECTED_MESH) : zv::GetMeshColorRGB(d, m, f);
  vtxColors = nullptr;
  if (MeshRow(d, m).Type(MESH_VTXCOLOR) == DT_LIS) {
    const auto* l = MeshRow(d, m).AnyList(MESH_VTXCOLOR);
    // The list is used only with 4-byte elements and at least one entry per vertex, as the dot
    // pass indexes it by vertex without a further check.
    if (l && l->Data() && l->Elem_Len() == 4 && l->Count() >= vertices && vertices > 0)
      vtxColors = static_cast<const int32_t*>(l->Data());
  }
  dotSize = DotSize(SceneRow(d).Dbl(SCENE_SMALLVTXSIZ, 0), 1, false);
  bigDotSize = DotSize(SceneRow(d).Dbl(SCENE_BIGVTXSIZ, 0), 5, true);
  selVtx = nullptr;
  selCount = 0;
  // The selection is taken only while this mesh is the one being edited; otherwise selCount stays
  // 0 and no large dots are drawn.
  if (d.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT && d.GetInt(A_SCENE, SCENE_MEDIT) == m &&
      MeshRow(d, m).Type(MESH_SELVTX) == DT_LIS) {
    const auto* l = MeshRow(d, m).AnyList(MESH_SELVTX);
    if (l && l->Data() && l->Elem_Len() == 4 && l->Count() > 0) {
      selVtx = static_cast<const int32_t*>(l->Data());
      selCount = l->Count();
    }
  }
  const ViewportMapState& vp = mapper.State();
  ParallelVMeshVertex t;
  t.vtxD = vd;
  t.vtxF = vf;
  t.ax = vp.scale;
  t.ay = -vp.scale;
  t.cx = vp.centerX;
  t.cy = vp.centerY;
  t.halfW = vp.width / 2;
  t.halfH = vp.height / 2;
  t.meshToWorld = zv::GetMeshWTrans(d, m, f);
  t.view = vp.view;
  t.cam = arrays.cam;
  t.screen = arrays.screen;
  t.mode = mode != MVOUT_INT2;
  int32_t cam = -1;
  mapper.Prepare(t.meshToWorld, f, cam);
  const int32_t workers = MeshPassWorkers(pool);
  RunMeshPass(t, vertices, MeshPassQuantum(vertices, 4, workers, true), pool);
  if (!MeshRow(d, m).BackFaces()) {
    // One bit a face, rounded up to whole 64-bit words: 100 faces take 16 bytes. The allocation is
    // then rounded to 64, since aligned_alloc wants a multiple of the alignment, and is never
    // empty even without faces.
    const int64_t bytes = ((int64_t(faceCount) + 63) & ~int64_t(63)) / 8;
    const size_t room = static_cast<size_t>(std::max<int64_t>(64, (bytes + 63) & ~int64_t(63)));
    faceBits = static_cast<uint8_t*>(std::aligned_alloc(64, room));
    if (!faceBits) return false;
    std::memset(faceBits, 0, room);
    if (faceCount > 0) {
      ParallelVFaceCheck fc;
      fc.faces = faces;
      fc.faceBits = faceBits;
      fc.cam = arrays.cam;
      fc.vertices = vertices;
      const float s = inverted ? -1.0f : 1.0f;
      // With s = 1 a face is kept when its camera-space normal has z >= 0: corners (0,0), (1,0),
      // (0,1) give nz = 1 and a dot of -1. Inward normals flip the sign and keep the opposite
      // winding.
      fc.dir[2] = -s;
      RunMeshPass(fc, faceCount, MeshPassQuantum(faceCount, 8, workers, false), pool);
    }
  }
  return true;
}

bool DrawVptMeshWireFrag(SceneDoc& doc, const int32_t* mesh, int32_t frame, Map3DVpt& mapper, FragBuffer& buf) {
  if (!mesh) return false;
  try {
    VptMeshPass p;
    // Integer output is required here, because the line and dot passes read the screen array as
    // int32_t pairs.
    if (!p.Begin(doc, *mesh, frame, mapper, MVOUT_INT2, buf.pool)) return false;
    const int32_t workers = MeshPassWorkers(buf.pool);
    const int32_t color = SwapRedBlue(p.color) | static_cast<int32_t>(0xFF000000u);
    if (p.faceCount > 0) {
      ParallelVWFragl t;
      t.buf = &buf;
      t.faces = p.faces;
      t.faceBits = p.faceBits;
      t.screen = p.arrays.Int2();
      t.color = color;
      t.vertices = p.vertices;
      RunMeshPass(t, p.faceCount, MeshPassQuantum(p.faceCount, 4, workers, false), buf.pool);
      buf.Render();
    }
    if (p.showVertices && p.vertices > 0) {
      ParallelVWVtxFragl t;
      t.buf = &buf;
      // A selected mesh ignores its vertex colours, so its dots match the selection colour of its
      // edges.
      t.vtxColors = p.selected ? nullptr : p.vtxColors;
      t.screen = p.arrays.Int2();
      t.color = color;
      t.dotSize = p.dotSize;
      t.vertices = p.vertices;
      RunMeshPass(t, p.vertices, MeshPassQuantum(p.vertices, 4, workers, false), buf.pool);
      buf.Render();
    }
    if (p.selCount > 0) {
      ParallelVWVtxFragl t;
      t.buf = &buf;
      t.screen = p.arrays.Int2();
      t.color = SwapRedBlue(PrefColor(PREFCOLOR_SELECTED_MESH)) | static_cast<int32_t>(0xFF000000u);
      t.dotSize = p.bigDotSize;
      t.list = p.selVtx;
      t.vertices = p.vertices;
      // Up to 64 selected vertices are drawn directly on the calling thread as worker 0, without
      // going through the pool.
      if (workers < 1 || p.selCount <= 64) t.Run(0, p.selCount, 0);
      else RunMeshPass(t, p.selCount, MeshPassQuantum(p.selCount, 4, workers, false), buf.pool);
      buf.Render();
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
