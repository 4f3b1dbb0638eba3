// Texture-frame enables, texture settings and the paint strokes of a mesh.
#include "foundation/crash.h"
#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/binkeys.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Answers whether a mesh's texture is enabled at a frame by bisecting a list of packed frame and
// value keys, and hands key and setting edits on to BinKeys and MeshEdit. Paint strokes live in
// two lists: headers, and one point list shared by all strokes, of which each header names a run
// by start and cnt. The runs follow each other in header order without gaps. BeginStroke must come
// before AddStrokePoint, which extends only the last stroke, and DeleteStroke moves later runs
// down to close the gap.
int32_t EnaAt(const SceneDoc& doc, int32_t mesh, int32_t i) {
  return MeshRow(doc, mesh).TextureEnableKey(i);
}

// The key at the frame, else the last before it (-1 none); exact tells which.
int32_t SearchEnable(const SceneDoc& doc, int32_t mesh, int32_t frame, bool& exact) {
  exact = false;
  // The keys must ascend by frame. With keys at 0, 10 and 20, frame 15 ends at lo = 1, the key at
  // 10, and frame -5 ends at lo = -1.
  int32_t lo = -1, hi = MeshRow(doc, mesh).ListCount(MESH_TXTR_ENA);
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t f = EnaFrame(EnaAt(doc, mesh, mid));
    if (f == frame) {
      exact = true;
      return mid;
    }
    if (f > frame)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

}  // namespace

bool IsTextureFrameEnabled(SceneDoc& doc, int32_t mesh, int32_t frame) {
  bool exact;
  const int32_t i = SearchEnable(doc, mesh, frame, exact);
  // A key's value holds until the next key; before the first key, or without keys, the answer is
  // false.
  return i >= 0 && EnaValue(EnaAt(doc, mesh, i));
}

void SetTextureFrameEnable(SceneDoc& doc, int32_t mesh, int32_t frame, bool on) {
  BinKeys(doc, A_MESH, mesh, MESH_TXTR_ENA).SetKey(frame, on, false);
}

int32_t FindTextureFrameKey(SceneDoc& doc, int32_t mesh, int32_t frame) {
  bool exact;
  const int32_t i = SearchEnable(doc, mesh, frame, exact);
  return exact ? i : -1;
}

void RemoveTextureFrameKey(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t flags) {
  BinKeys(doc, A_MESH, mesh, MESH_TXTR_ENA).RemoveKey(frame, flags, false);
}

// Either form of the texture is enough, but it must be a non-empty value that is neither a node
// nor a list.
bool MeshHasTexture(const SceneDoc& doc, int32_t mesh) {
  for (int32_t a : {MESH_TXTR_DATA, MESH_TXTR_COMPACT}) {
    const int32_t t = MeshRow(doc, mesh).Type(a);
    if (t != DT_NUL && t != DT_NOD && t != DT_LIS && MeshRow(doc, mesh).Len(a) > 0) return true;
  }
  return false;
}

void SetMeshTextureFile(SceneDoc& doc, int32_t mesh, const char* text) {
  MeshEdit(doc, mesh).SetTextureFile(text ? text : "");
}
void SetMeshTextureCompression(SceneDoc& doc, int32_t mesh, const char* text) {
  MeshEdit(doc, mesh).SetTextureCompression(text ? text : "");
}
void SetMeshIgnoreGarbage(SceneDoc& doc, int32_t mesh, int32_t v) { MeshEdit(doc, mesh).SetIgnoreGarbage(v); }
void SetMeshTiltLimit(SceneDoc& doc, int32_t mesh, double v) { MeshEdit(doc, mesh).SetTiltLimit(v); }

// ---- strokes ----

int32_t NStrokes(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).ListCount(MESH_STROKEHDR); }

StrokeHeader GetStroke(const SceneDoc& doc, int32_t mesh, int32_t k) {
  return MeshRow(doc, mesh).Stroke(k);
}

int32_t BeginStroke(SceneDoc& doc, int32_t mesh, double dens, double sz, double sharp, int32_t keyt) {
  StrokeHeader h;
  h.dens = static_cast<float>(dens);
  h.sz = static_cast<float>(sz);
  h.sharp = static_cast<float>(sharp);
  // The run starts at the present end of the point list and is empty until points are added.
  h.start = MeshRow(doc, mesh).ListCount(MESH_STROKEPOS);
  h.cnt = 0;
  h.keyt = keyt;
  const int32_t k = NStrokes(doc, mesh);
  // Storing at index k, the current count, appends the header.
  MeshEdit(doc, mesh).SetStroke(k, h);
  return k;
}

int32_t AddStrokePoint(SceneDoc& doc, int32_t mesh, const Point& p) {
  const int32_t sidx = NStrokes(doc, mesh) - 1;
  ZV_ASSERT(sidx >= 0);
  if (sidx < 0) return -1;
  const int32_t pidx = MeshRow(doc, mesh).ListCount(MESH_STROKEPOS);
  StrokeHeader skh = GetStroke(doc, mesh, sidx);
  // The last run must end where the point list ends, otherwise the new point would fall outside
  // it.
  ZV_ASSERT(skh.start + skh.cnt == pidx);
  if (skh.start + skh.cnt != pidx) return -1;
  MeshEdit(doc, mesh).SetStrokePoint(pidx, p);
  ++skh.cnt;
  MeshEdit(doc, mesh).SetStroke(sidx, skh);
  return sidx;
}

// Removes a stroke with its points; k must name an existing stroke. With runs (0, 3), (3, 2), (5,
// 4), deleting stroke 1 removes points 3 and 4 and turns the last run into (3, 4).
void DeleteStroke(SceneDoc& doc, int32_t mesh, int32_t k) {
  const StrokeHeader h = GetStroke(doc, mesh, k);
  if (h.cnt > 0) MeshEdit(doc, mesh).RemoveStrokePoints(h.start, h.cnt);
  MeshEdit(doc, mesh).RemoveStrokes(k, 1);
  // After the removal, index k already holds the stroke that followed.
  for (int32_t i = k; i < NStrokes(doc, mesh); ++i) {
    StrokeHeader g = GetStroke(doc, mesh, i);
    g.start -= h.cnt;
    MeshEdit(doc, mesh).SetStroke(i, g);
  }
}

void ClearStrokes(SceneDoc& doc, int32_t mesh) {
  const int32_t np = MeshRow(doc, mesh).ListCount(MESH_STROKEPOS);
  if (np > 0) MeshEdit(doc, mesh).RemoveStrokePoints(0, np);
  const int32_t ns = NStrokes(doc, mesh);
  if (ns > 0) MeshEdit(doc, mesh).RemoveStrokes(0, ns);
}

}  // namespace zv
