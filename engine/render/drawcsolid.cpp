/*
 * Draws a solid mesh seen from a camera by running parallel passes over its faces and then, if
 * asked, over its vertices. DrawMeshSolidFrag gathers the lights in camera space, lets the check
 * pass cull and shade faces into facehue, has the fragment pass queue triangles and edge lines,
 * and rasterises them with buf.Render. The passes are tied together by face index through faceBits
 * and facehue, so shading has to be finished before the fragment pass reads a colour. Without face
 * bits, both passes apply the same usability and visibility test, so the second does not read a
 * hue the first left unset.
 */
#include "render/drawcsolid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/crash.h"
#include "mesh/gmcache.h"
#include "render/fragbuf.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objpath.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

// One bit per vertex, lowest bit first: vertex 10 is bit 2 of byte 1.
inline bool Vis(const uint8_t* vis, int32_t i) { return (vis[i >> 3] >> (i & 7)) & 1; }

// Where face bits exist, the check pass has already tested the corners and the facing, so the bit
// alone decides. Otherwise MeshFaceUsable has to come before the Vis calls, which use the face's
// vertex numbers as indices.
inline bool Drawn(const MeshFace& e, int32_t f, const uint8_t* faceBits, const uint8_t* vis, int32_t n) {
  if (faceBits) return (faceBits[f >> 3] >> (f & 7)) & 1;
  return MeshFaceUsable(e, n) && Vis(vis, e.v[0]) && Vis(vis, e.v[1]) && Vis(vis, e.v[2]);
}

// The negated comparison sends NaN to 0 along with negative values, and large values stop at 255.
// For example, 0.5 gives 127.5, which rounds to the even 128 in the default rounding mode.
int32_t Byte255(float v) {
  const float r = std::nearbyint(v * 255.0f);
  if (!(r > 0.0f)) return 0;
  return r >= 255.0f ? 255 : static_cast<int32_t>(r);
}

// The size is rounded up to whole 64-byte blocks because aligned_alloc wants a multiple of the
// alignment: 5 floats take 64 bytes, and n = 0 still gets a block. The memory is uninitialised and
// is released with std::free.
template <typename T>
T* Aligned(int64_t n) {
  const int64_t bytes = ((std::max<int64_t>(n, 1) * int64_t(sizeof(T))) + 63) & ~int64_t(63);
  return static_cast<T*>(std::aligned_alloc(64, static_cast<size_t>(bytes)));
}

}  // namespace

// Brightness is the mean over the lights of the cosine between normal and light direction, so two
// lights giving 1.0 and 0.5 yield 0.75. With no lights, the eye at the origin acts as the light.
void ShadeFace(int32_t face, const float C[4], const float N[4], const float base[4], int32_t lightCount,
               const float* lights, const uint8_t* kinds, int32_t colorBits, float* face4colr, int32_t* facehue) {
  float n[3] = {N[0], N[1], N[2]};
  const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // A degenerate face keeps its zero normal, so each dot product below is 0 and the face comes out
  // black.
  if (len2 > 0.0f) {
    const float r = 1.0f / std::sqrt(len2);
    n[0] *= r;
    n[1] *= r;
    n[2] *= r;
  }
  float b = 0.0f;
  if (lightCount > 0 && lights) {
    for (int32_t l = 0; l < lightCount; ++l) {
      const float* L = lights + 4 * l;
      float d[3] = {L[0], L[1], L[2]};
      // Without a kinds array each light counts as a point light. Its direction runs from the
      // centroid to the light, whereas directional vectors are used as given and must already be
      // unit length.
      if (!kinds || kinds[l] == 0) {
        d[0] -= C[0];
        d[1] -= C[1];
        d[2] -= C[2];
        const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (q > 0.0f) {
          const float r = 1.0f / std::sqrt(q);
          d[0] *= r;
          d[1] *= r;
          d[2] *= r;
        }
      }
      // Clamped per light, so that a light behind the face does not cancel one in front of it.
      b += std::max(0.0f, n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
    }
    if (lightCount > 1) b *= 1.0f / static_cast<float>(lightCount);
  } else {
    float c[3] = {C[0], C[1], C[2]};
    const float q = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    if (q > 0.0f) {
      const float r = 1.0f / std::sqrt(q);
      c[0] *= r;
      c[1] *= r;
      c[2] *= r;
    }
    // There is no clamp here; the face check hands over normals with N·C at or below zero, which
    // keeps this from going negative.
    b = -(c[0] * n[0] + c[1] * n[1] + c[2] * n[2]);
  }
  if (face4colr)
    for (int j = 0; j < 4; ++j) face4colr[4 * int64_t(face) + j] = b * base[j];
  if (facehue) {
    const uint32_t v = static_cast<uint32_t>(Byte255(b * base[0])) | (static_cast<uint32_t>(Byte255(b * base[1])) << 8) |
                       (static_cast<uint32_t>(Byte255(b * base[2])) << 16);
    facehue[face] = static_cast<int32_t>(v) | colorBits;
  }
}

// The cross product of two edges gives the normal, and its dot product with the centroid, a vector
// from the eye, gives the facing. With C = (0,0,5) and N = (0,0,-1), d is -5 and the face looks at
// the eye; inverted flips that answer.
void ParallelCSFaceCheck::Run(int first, int count, int) {
  const float s = inverted ? -1.0f : 1.0f;
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!MeshFaceUsable(e, vertices)) continue;
    if (!Vis(vis, e.v[0]) || !Vis(vis, e.v[1]) || !Vis(vis, e.v[2])) continue;
    const float* c0 = cam + 4 * int64_t(e.v[0]);
    const float* c1 = cam + 4 * int64_t(e.v[1]);
    const float* c2 = cam + 4 * int64_t(e.v[2]);
    const float C[4] = {(c0[0] + c1[0] + c2[0]) * 0.33333334f, (c0[1] + c1[1] + c2[1]) * 0.33333334f,
                        (c0[2] + c1[2] + c2[2]) * 0.33333334f, 0.0f};
    const float ax = c1[0] - c0[0], ay = c1[1] - c0[1], az = c1[2] - c0[2];
    const float bx = c2[0] - c0[0], by = c2[1] - c0[1], bz = c2[2] - c0[2];
    float N[4] = {s * (ay * bz - az * by), s * (az * bx - ax * bz), s * (ax * by - ay * bx), 0.0f};
    const float d = N[0] * C[0] + N[1] * C[1] + N[2] * C[2];
    if (faceBits) {
      if (d > 0.0f) continue;
      // Eight faces share a byte, and its other bits may belong to a range another worker is
      // handling, so a plain read and write could lose a bit.
      AtomicSetBit(faceBits, f);
      if (bitsOnly) continue;
    } else if (d > 0.0f) {
      // With back faces shown, the normal is turned towards the eye so that the visible side is
      // the one lit.
      N[0] = -N[0];
      N[1] = -N[1];
      N[2] = -N[2];
    }
    if (!face4colr && !facehue) {
      ZV_ASSERT_TEXT(false, "face4colr != 0 || facehue != 0");
      return;
    }
    ShadeFace(f, C, N, base, lightCount, lights, kinds, colorBits, face4colr, facehue);
  }
}

void ParallelCSFragl::Run(int first, int count, int worker) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!Drawn(e, f, faceBits, vis, vertices)) continue;
    const float* p[3] = {screen + 3 * int64_t(e.v[0]), screen + 3 * int64_t(e.v[1]), screen + 3 * int64_t(e.v[2])};
    // In a 360-degree view a triangle crossing the image's side seam has corners near both borders
    // and would smear across the whole picture, so it is skipped. A limit of 0 turns the test off.
    if (seamLimit != 0.0f) {
      if (std::fabs(p[0][0] - p[1][0]) > seamLimit || std::fabs(p[1][0] - p[2][0]) > seamLimit ||
          std::fabs(p[2][0] - p[0][0]) > seamLimit)
        continue;
    }
    FragVertex v[3];
    for (int j = 0; j < 3; ++j) v[j] = FragVertex{MeshRoundPixel(p[j][0]), MeshRoundPixel(p[j][1]), p[j][2]};
    if (modeBits & CSFRAG_FILL) FragTriangle(*buf, v, facehue[f], SPAN_ZWRITE, worker);
    if (modeBits & CSFRAG_EDGES) {
      FragVertex w[3];
      // Edges reuse the rounded pixels of the fill and change only the depth: 10 becomes 9.99.
      for (int j = 0; j < 3; ++j) w[j] = FragVertex{v[j].x, v[j].y, v[j].z * kSolidEdgeDepthScale};
      // Bits 0, 1 and 2 of flg stand for the edges 0-1, 1-2 and 2-0, so a flg of 5 draws the first
      // and the last.
      if (e.flg & 1) FragLineZ(*buf, w[0], w[1], edgeColor, worker);
      if (e.flg & 2) FragLineZ(*buf, w[1], w[2], edgeColor, worker);
      if (e.flg & 4) FragLineZ(*buf, w[2], w[0], edgeColor, worker);
    }
  }
}

void ParallelCSVtxFragl::Run(int first, int count, int worker) {
  for (int32_t i = first; i < first + count; ++i) {
    if (!Vis(vis, i)) continue;
    const float* p = screen + 3 * int64_t(i);
    // Per-vertex colours get colorBits here, while the single colour arrives with them already
    // included.
    const int32_t c = vtxColors ? (SwapRedBlue(vtxColors[i]) | colorBits) : color;
    FragPointZ(*buf, FragVertex{MeshRoundPixel(p[0]), MeshRoundPixel(p[1]), p[2]}, dotSize, c, worker);
  }
}

CamMeshLights::~CamMeshLights() {
  std::free(vectors);
  std::free(kinds);
}

// Lights are packed by count rather than by l, so skipped ones leave no gaps; the arrays are sized
// for the worst case, n. A scene without lights succeeds with count 0, which selects the eye light
// in ShadeFace.
bool CamMeshLights::Gather(SceneDoc& doc, int32_t camera, int32_t frame) {
  count = 0;
  const int32_t n = std::max(0, doc.GetSafeCount(A_LITE));
  if (n == 0) return true;
  vectors = Aligned<float>(4 * int64_t(n));
  kinds = Aligned<uint8_t>(n);
  if (!vectors || !kinds) return false;
  KeyedTransform pose;
  GetObjTransform(doc, camera, frame, pose, 2);
  const Transform toCam = Transform::Inverse(pose.xf);
  for (int32_t l = 0; l < n; ++l) {
    if (doc.GetSafeType(A_LITE, l, LITE_SHOWN) != DT_INT || doc.GetInt(A_LITE, l, LITE_SHOWN) == 0) continue;
    if (doc.GetSafeType(A_LITE, l, LITE_POS) != DT_VEC) continue;
    Vector pos;
    doc.GetValue(DT_VEC, &pos, sizeof pos, A_LITE, l, LITE_POS);
    const bool directional = doc.GetSafeType(A_LITE, l, LITE_KIND) == DT_INT && doc.GetInt(A_LITE, l, LITE_KIND) == 1;
    Vector v;
    if (directional) {
      // A direction is only rotated, since the camera's position must not affect it, and is
      // normalised because ShadeFace does not do so. A zero vector stays zero: it adds no light
      // but still counts in the average.
      v = RotateVector(pos, toCam);
      const double len = v.Length();
      if (len > 0) v = v / len;
    } else {
      v = pos * toCam;
    }
    float* o = vectors + 4 * int64_t(count);
    o[0] = static_cast<float>(v.x);
    o[1] = static_cast<float>(v.y);
    o[2] = static_cast<float>(v.z);
    o[3] = 0.0f;
    kinds[count] = directional ? 1 : 0;
    ++count;
  }
  return true;
}

bool DrawMeshSolidFrag(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, FragBuffer& buf,
                       uint32_t colorBits, bool outline) {
  try {
    CamMeshPass p;
    if (!p.Begin(doc, mesh, frame, mapper, MVOUT_FLOAT3, buf.pool, false)) return false;
    CamMeshLights lights;
    if (!lights.Gather(doc, p.vtx.camera, p.frame)) return false;
    const int32_t workers = MeshPassWorkers(buf.pool);
    const uint32_t mc = static_cast<uint32_t>(p.color);
    if (p.faceCount > 0) {
      int32_t* facehue = Aligned<int32_t>((int64_t(p.faceCount) + 63) & ~int64_t(63));
      if (!facehue) return false;
      // Frees the colours on each way out, including an exception from one of the passes.
      std::unique_ptr<int32_t, void (*)(void*)> hold(facehue, std::free);
      ParallelCSFaceCheck fc;
      // Blue, green, red: facehue comes out 0x00RRGGBB.
      fc.base[0] = static_cast<float>((mc >> 16) & 0xFF) * 0.003921569f;
      // The factor is 1/255, which maps the bytes 0..255 to about 0..1.
      fc.base[1] = static_cast<float>((mc >> 8) & 0xFF) * 0.003921569f;
      fc.base[2] = static_cast<float>(mc & 0xFF) * 0.003921569f;
      fc.faces = p.faces;
      fc.vis = p.vtx.arrays.vis;
      fc.lightCount = lights.count;
      fc.lights = lights.vectors;
      fc.kinds = lights.kinds;
      fc.inverted = p.inverted;
      fc.colorBits = static_cast<int32_t>(colorBits);
      fc.faceBits = p.faceBits;
      fc.cam = p.vtx.arrays.cam;
      fc.facehue = facehue;
      fc.vertices = p.vertices;
      RunMeshPass(fc, p.faceCount, MeshPassQuantum(p.faceCount, 8, workers, false), buf.pool);
      ParallelCSFragl t;
      t.buf = &buf;
      t.faces = p.faces;
      t.faceBits = p.faceBits;
      t.facehue = facehue;
      t.screen = p.vtx.arrays.Floats();
      t.vis = p.vtx.arrays.vis;
      t.modeBits = outline ? (CSFRAG_FILL | CSFRAG_EDGES) : CSFRAG_FILL;
      t.edgeColor = SwapRedBlue(p.color) | static_cast<int32_t>(0xFF000000u);
      // For a 1000-pixel-wide panorama, corners more than 800 pixels apart are taken as wrapped.
      t.seamLimit = mapper.Is360() ? 0.8f * static_cast<float>(buf.width) : 0.0f;
      t.vertices = p.vertices;
      RunMeshPass(t, p.faceCount, MeshPassQuantum(p.faceCount, 4, workers, false), buf.pool);
      // The faces are rasterised before any point is queued. Buckets are drawn lane by lane, so in
      // a shared batch points of one lane could come before faces of a later one.
      buf.Render();
    }
    if (p.showVertices && p.vertices > 0) {
      ParallelCSVtxFragl t;
      t.buf = &buf;
      // A selected mesh ignores its vertex colours and shows its points in the mesh colour.
      t.vtxColors = p.selected ? nullptr : p.vtxColors;
      t.screen = p.vtx.arrays.Floats();
      t.vis = p.vtx.arrays.vis;
      t.color = static_cast<int32_t>(colorBits) | SwapRedBlue(p.color);
      t.colorBits = static_cast<int32_t>(colorBits);
      t.dotSize = p.dotSize;
      RunMeshPass(t, p.vertices, MeshPassQuantum(p.vertices, 4, workers, false), buf.pool);
      buf.Render();
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
