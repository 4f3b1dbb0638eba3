/*
 * Prepares a mesh for a camera view and draws it as edge lines and vertex dots. Begin projects the
 * vertices, collects faces, colours and dot settings, and can mark the triangles that face the
 * camera in a bit array. The edge task reads those bits, or the vertex visibility bits when no
 * array exists, so the vertex pass and the face check must both finish first. The edge and dot
 * tasks write to one fragment buffer under their worker number, and the buffer is rendered after
 * each of the two passes.
 */
#include "render/meshwire.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/crash.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "render/fragbuf.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

// Face chunks need not start on a multiple of 8, so two workers can set bits of the same byte, and
// a plain read-modify-write could lose one. Relaxed order is enough because the workers only set
// bits here and never read them. Index 13, for example, sets bit 5 of byte 1.
void AtomicSetBit(uint8_t* bits, int32_t i) {
  std::atomic_ref<uint8_t> b(bits[i >> 3]);
  b.fetch_or(static_cast<uint8_t>(1u << (i & 7)), std::memory_order_relaxed);
}

namespace {

inline bool Vis(const uint8_t* vis, int32_t i) { return (vis[i >> 3] >> (i & 7)) & 1; }

// Drawn: the face bit, or without bits three visible vertices of a usable face.
inline bool Drawn(const MeshFace& e, int32_t f, const uint8_t* faceBits, const uint8_t* vis, int32_t n) {
  if (faceBits) return (faceBits[f >> 3] >> (f & 7)) & 1;
  return MeshFaceUsable(e, n) && Vis(vis, e.v[0]) && Vis(vis, e.v[1]) && Vis(vis, e.v[2]);
}

}  // namespace

// Works in camera space, where the camera is the origin, so the sign of normal times centroid
// tells which way a face looks. Corners (0,0,5), (1,0,5), (0,1,5) give normal (0,0,1) and a
// product of about 5: not marked. Swapping the last two corners, or setting inverted, gives about
// -5 and marks the face.
void ParallelCFaceCheck::Run(int first, int count, int) {
  const float s = inverted ? -1.0f : 1.0f;
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    // Must come before the visibility test, which already indexes the bit array with the face's
    // vertex numbers.
    if (!MeshFaceUsable(e, vertices)) continue;
    if (!Vis(vis, e.v[0]) || !Vis(vis, e.v[1]) || !Vis(vis, e.v[2])) continue;
    const float* c0 = cam + 4 * int64_t(e.v[0]);
    const float* c1 = cam + 4 * int64_t(e.v[1]);
    const float* c2 = cam + 4 * int64_t(e.v[2]);
    const float ax = c1[0] - c0[0], ay = c1[1] - c0[1], az = c1[2] - c0[2];
    const float bx = c2[0] - c0[0], by = c2[1] - c0[1], bz = c2[2] - c0[2];
    const float nx = s * (ay * bz - az * by), ny = s * (az * bx - ax * bz), nz = s * (ax * by - ay * bx);
    const float cx = (c0[0] + c1[0] + c2[0]) * 0.33333334f, cy = (c0[1] + c1[1] + c2[1]) * 0.33333334f,
                cz = (c0[2] + c1[2] + c2[2]) * 0.33333334f;
    // A product of exactly zero, as for an edge-on or collapsed face, counts as facing the camera.
    // NaN fails the comparison and leaves the bit clear.
    if (nx * cx + ny * cy + nz * cz <= 0.0f) AtomicSetBit(faceBits, f);
  }
}

void ParallelCWFragl::Run(int first, int count, int worker) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!Drawn(e, f, faceBits, vis, vertices)) continue;
    const int32_t* p0 = screen + 2 * int64_t(e.v[0]);
    const int32_t* p1 = screen + 2 * int64_t(e.v[1]);
    const int32_t* p2 = screen + 2 * int64_t(e.v[2]);
    if (seamLimit != 0) {
      // A face across the left and right edges of a 360-degree image.
      const int64_t d01 = std::llabs(int64_t(p0[0]) - p1[0]), d12 = std::llabs(int64_t(p1[0]) - p2[0]),
                    d20 = std::llabs(int64_t(p2[0]) - p0[0]);
      // One long side drops the whole face, not just that edge. With a width of 4000 the limit is
      // 3000, so a side from x = 3990 to x = 10 spans 3980 and would otherwise streak across the
      // picture.
      if (d01 > seamLimit || d12 > seamLimit || d20 > seamLimit) continue;
    }
    const FragXY a{p0[0], p0[1]}, b{p1[0], p1[1]}, c{p2[0], p2[1]};
    if (e.flg & 1) FragLine(*buf, a, b, color, worker);
    if (e.flg & 2) FragLine(*buf, b, c, color, worker);
    if (e.flg & 4) FragLine(*buf, c, a, color, worker);
  }
}

void ParallelCWVtxFragl::Run(int first, int count, int worker) {
  for (int32_t i = first; i < first + count; ++i) {
    if (!Vis(vis, i)) continue;
    // Only the per-vertex colours are converted here; the single colour must arrive already
    // swapped and with its extra bits.
    const int32_t c = vtxColors ? (SwapRedBlue(vtxColors[i]) | colorBits) : color;
    FragPoint(*buf, FragXY{screen[2 * int64_t(i)], screen[2 * int64_t(i) + 1]}, dotSize, c, worker);
  }
}

// ---- common start ----

CamMeshPass::~CamMeshPass() { std::free(faceBits); }

// The order matters: Setup resolves the frame that the colour lookup needs and allocates the
// arrays, Run fills them, and the face check reads the result. A second call frees the earlier
// face bits first.
bool CamMeshPass::Begin(SceneDoc& d, int32_t m, int32_t f, Map3DCamView& mapper, int32_t mode,
                        ParallelTaskPool* p, bool faceCheck) {
  doc = &d;
  mesh = m;
  pool = p;
  std::free(faceBits);
  faceBits = nullptr;
  if (m < 0 || m >= TableRows(d, A_MESH)) return false;
  if (!vtx.Setup(d, m, f, mapper, mode)) return false;
  frame = vtx.frame;
  vertices = vtx.arrays.count;
  faceCount = vtx.cache->faceCount;
  faces = nullptr;
  // A mesh without faces is still accepted, with a null face pointer, so its vertices can be drawn
  // as dots.
  if (faceCount > 0) {
    if (!MeshRow(d, m).FaceList()) return false;
    faces = MeshRow(d, m).FaceRecords();
    if (!faces) return false;
  }
  inverted = MeshRow(d, m).NormalsInward();
  showVertices = MeshRow(d, m).ShowVertices();
  selected = zv::IsMeshSelected(d, m) ? 1 : 0;
  color = selected ? PrefColor(PREFCOLOR_SELECTED_MESH) : zv::GetMeshColorRGB(d, m, frame);
  vtxColors = nullptr;
  if (MeshRow(d, m).Type(MESH_VTXCOLOR) == DT_LIS) {
    const auto* l = MeshRow(d, m).AnyList(MESH_VTXCOLOR);
    // A colour list shorter than the vertices is not used.
    if (l && l->Data() && l->Elem_Len() == 4 && l->Count() >= vertices && vertices > 0)
      vtxColors = static_cast<const int32_t*>(l->Data());
  }
  const double small = d.GetSafeType(A_SCENE, SCENE_SMALLVTXSIZ) == DT_DBL ? d.GetDouble(A_SCENE, SCENE_SMALLVTXSIZ) : 0;
  // The clamp keeps the conversion to int in range; a fraction is cut, so 2.7 gives 2.
  dotSize = small == 0 || !std::isfinite(small) ? 1 : static_cast<int32_t>(std::clamp(small, -1e6, 1e6));
  const bool backShown = MeshRow(d, m).BackFaces();
  if (!backShown) {
    // One bit a face, rounded up to whole 64-bit groups: 100 faces take 128 bits, or 16 bytes. The
    // allocation below is rounded further to 64 bytes, since aligned_alloc expects a size that is
    // a multiple of the alignment.
    const int64_t bytes = ((int64_t(faceCount) + 63) & ~int64_t(63)) / 8;
    faceBits = static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(std::max<int64_t>(64, (bytes + 63) & ~int64_t(63)))));
    if (!faceBits) return false;
    // The face check only ever sets bits, so they must start clear.
    std::memset(faceBits, 0, static_cast<size_t>(std::max<int64_t>(bytes, 1)));
  }
  vtx.Run(pool);
  // With back faces shown there is no bit array, and the null pointer makes Drawn test the three
  // vertices instead.
  if (faceCheck && faceBits && faceCount > 0) {
    ParallelCFaceCheck fc;
    fc.faces = faces;
    fc.faceBits = faceBits;
    fc.vis = vtx.arrays.vis;
    fc.cam = vtx.arrays.cam;
    fc.inverted = inverted;
    fc.vertices = vertices;
    RunMeshPass(fc, faceCount, MeshPassQuantum(faceCount, 8, MeshPassWorkers(pool), false), pool);
  }
  return true;
}

bool CamMeshPass::FaceDrawn(int32_t f) const { return Drawn(faces[f], f, faceBits, vtx.arrays.vis, vertices); }

// ---- the software wireframe ----

bool DrawMeshWireFrag(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, FragBuffer& buf,
                      uint32_t colorBits) {
  try {
    CamMeshPass p;
    if (!p.Begin(doc, mesh, frame, mapper, MVOUT_INT2, buf.pool)) return false;
    const int32_t color = SwapRedBlue(p.color) | static_cast<int32_t>(colorBits);
    const int32_t workers = MeshPassWorkers(buf.pool);
    if (p.faceCount > 0) {
      ParallelCWFragl t;
      t.buf = &buf;
      t.faces = p.faces;
      t.faceBits = p.faceBits;
      t.screen = p.vtx.arrays.Int2();
      t.vis = p.vtx.arrays.vis;
      t.color = color;
      t.seamLimit = mapper.Is360() ? (buf.width * 3) / 4 : 0;
      t.vertices = p.vertices;
      RunMeshPass(t, p.faceCount, MeshPassQuantum(p.faceCount, 4, workers, false), buf.pool);
      buf.Render();
    }
    if (p.showVertices && p.vertices > 0) {
      ParallelCWVtxFragl t;
      t.buf = &buf;
      // A selected mesh shows its dots in the selection colour, so its own vertex colours are left
      // out.
      t.vtxColors = p.selected ? nullptr : p.vtxColors;
      t.screen = p.vtx.arrays.Int2();
      t.vis = p.vtx.arrays.vis;
      t.color = color;
      t.colorBits = static_cast<int32_t>(colorBits);
      t.dotSize = p.dotSize;
      RunMeshPass(t, p.vertices, MeshPassQuantum(p.vertices, 4, workers, false), buf.pool);
      buf.Render();
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Only running out of memory becomes a false answer; other exceptions pass on to the caller.
    return false;
  }
}
