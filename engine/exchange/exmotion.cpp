/*
 * Tells the exports what changes over a shot and which pose or field of view holds at a frame. The
 * change tests take the value at the first frame of the object's shot as reference and compare
 * later frames with that, not with their neighbours, so a slow drift is noticed too. They walk the
 * shot anew on every call, and a shot of one frame counts as unchanging.
 */
#include "exchange/exmotion.h"

#include <cmath>

#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/solvedframes.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

void ShotRange(const SceneDb& db, int32_t o, int32_t& first, int32_t& last) {
  const int32_t shot = ObjectRow(db, o).Int(OBJ_SHOT, 0);
  first = ShotRow(db, shot).Start();
  last = ShotRow(db, shot).End();
}

Transform PoseAt(const SceneDoc& doc, int32_t o, int32_t f) {
  KeyedTransform kt;
  GetObjTransform(doc, o, f, kt, 2);
  return kt.xf;
}

// The row of o's hierarchy parent, -1 without one.
int32_t HierarchyParent(const SceneDoc& doc, int32_t o) {
  const int64_t id = ObjectRow(doc, o).LongId(OBJ_PARENTRUID);
  // An id of 0 means no parent and is not looked up.
  if (id == 0) return -1;
  return FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}

}  // namespace

// Bit 1 stands for a moving origin, bit 2 for changed axes. The comparison is exact, and the walk
// ends once both bits are set.
int32_t ObjXformAnimBits(const SceneDoc& doc, int32_t o) {
  int32_t first, last;
  ShotRange(doc, o, first, last);
  const Transform t0 = PoseAt(doc, o, first);
  int32_t bits = 0;
  for (int32_t f = first + 1; f <= last && bits != 3; ++f) {
    const Transform t = PoseAt(doc, o, f);
    for (int c = 0; c < 3; ++c)
      if (t.m[3][c] != t0.m[3][c]) bits |= 1;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (t.m[r][c] != t0.m[r][c]) bits |= 2;
  }
  return bits;
}

int32_t ObjRelXform(const SceneDoc& doc, int32_t o) {
  const int32_t p = HierarchyParent(doc, o);
  // Without a parent there is nothing to be relative to, so the exact test of the object's own
  // pose answers.
  if (p < 0) return ObjXformAnimBits(doc, o);
  int32_t first, last;
  ShotRange(doc, o, first, last);
  const Transform r0 = PoseAt(doc, o, first) * Transform::Inverse(PoseAt(doc, p, first));
  int32_t bits = 0;
  for (int32_t f = first + 1; f <= last && bits != 3; ++f) {
    const Transform r = PoseAt(doc, o, f) * Transform::Inverse(PoseAt(doc, p, f));
    double dOrigin = 0, dAll = 0;
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) {
        const double d = r.m[i][c] - r0.m[i][c];
        dAll += d * d;
        if (i == 3) dOrigin += d * d;
      }
    // Multiplying by an inverse leaves rounding noise, so a tolerance replaces the exact
    // comparison here.
    if (std::sqrt(dOrigin) >= 1e-5) bits |= 1;
    if (std::sqrt(dAll) >= 1e-5) bits |= 2;
  }
  return bits;
}

// An object without a path has no solve to miss, so all its frames count as solved.
bool ExportFrameSolved(const SceneDoc& doc, int32_t o, int32_t f) {
  return !ObjHasPath(doc, o, false) || ObjFrameSolved(doc, o, f);
}

int32_t ExportPoseAt(const SceneDoc& doc, int32_t o, int32_t f, KeyedTransform& out) {
  GetObjTransform(doc, o, f, out, 2);
  // On an unsolved frame only valid is cleared; the transform stays filled in, so callers must
  // check the result before using it.
  if (out.valid != 0 && !ExportFrameSolved(doc, o, f)) out.valid = 0;
  return out.valid;
}

// A solved field of view is read from the solve's history, otherwise from the seed values.
int32_t ExportFovAt(const SceneDoc& doc, int32_t c, int32_t f, double& out) {
  if (ObjectRow(doc, c).FovSolved()) return GetObjFovHistKey(doc, c, f, out);
  return GetObjFovSeedKey(doc, c, f, out);
}

int32_t CamFovConstant(const SceneDoc& doc, int32_t& o) {
  // Overwrites the caller's variable with the object's OBJ_PARENT row, so pass a copy if the
  // original row is still needed. For a camera the row stays the same.
  o = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
  int32_t first, last;
  ShotRange(doc, o, first, last);
  double fov0 = 0;
  ExportFovAt(doc, o, first, fov0);
  for (int32_t f = first + 1; f <= last; ++f) {
    double fov = 0;
    ExportFovAt(doc, o, f, fov);
    if (std::fabs(fov - fov0) > 1.7453292519943296e-05) return 0;
  }
  return 1;
}

int32_t TrkPosAnimated(SceneDoc& doc, int32_t t) {
  const int32_t o = TrackerRow(doc, t).Int(TRACKER_OBJ, 0);
  int32_t first, last;
  ShotRange(doc, o, first, last);
  TrkAxs& trk = Trk(doc);
  Vector p0;
  trk.GetTrkSolvedWorld(t, first, p0);
  for (int32_t f = first + 1; f <= last; ++f) {
    Vector p;
    trk.GetTrkSolvedWorld(t, f, p);
    // Exact comparison: the smallest difference in one coordinate makes the tracker animated.
    if (p.x != p0.x || p.y != p0.y || p.z != p0.z) return 1;
  }
  return 0;
}

void ForEachExportOption(const char* options, const std::function<void(char, const std::string&)>& on) {
  std::string pending;
  const char* s = options ? options : "";
  while (*s) {
    const char c = *s++;
    if (c == '$') {
      // A value lasts until the next "$", so several letters can share it: "$2;sz" calls on with s
      // and "2", then with z and "2". Letters before the first "$" get an empty text. Without a
      // ";" the value takes up the rest of the options.
      pending.clear();
      while (*s && *s != ';') pending += *s++;
      if (*s == ';') ++s;
      continue;
    }
    on(c, pending);
  }
}

// The text is returned as stored, including any "/"; callers that need an archive name must
// replace those themselves.
std::string ExportTextOf(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  if (doc.GetSafeType(table, row, attr) != DT_STR) return std::string();
  Str s;
  doc.GetString(s, table, row, attr);
  return s.Text() ? s.Text() : "";
}
