// The perspective view's marks as vertex lists: grid placements and lines,
// tracker marks, paths, key crosses and wedge corners.
#include "viewmodel/persp/perspmarks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdesc.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persplabel.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

// A stored colour with this value counts as no colour of its own, so ColorIndexOf goes on to the
// preference colours. It is also the default for a row without the attribute.
constexpr int32_t kPrefTrkColor = 0x818283;

bool IsObj(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

bool Finite(const Vector& v) {
  // Positions beyond this are damaged values GL cannot draw sensibly.
  constexpr double kHuge = 1e30;
  // NaN and infinity fail here, and the limit is far below the largest float (about 3.4e38), so
  // Push can narrow a vector that passed without overflowing.
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) < kHuge &&
         std::fabs(v.y) < kHuge && std::fabs(v.z) < kHuge;
}

bool FiniteXform(const Transform& t) {
  for (int i = 0; i < 4; ++i)
    if (!Finite(t.Row(i))) return false;
  return true;
}

void Push(std::vector<float>& out, const Vector& v) {
  out.push_back(static_cast<float>(v.x));
  out.push_back(static_cast<float>(v.y));
  out.push_back(static_cast<float>(v.z));
}

}  // namespace

// ---------------------------------------------------------------- grid

Transform PerspGridPlane(int32_t kind, double p) {
  // Each kind gives the three rows of a right-handed frame whose row 2 is the plane's normal.
  // Kinds pair up as 0/1, 2/3 and 4/5: the same plane seen from opposite sides.
  static const double axes[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
  };
  // The world axis that p moves the plane along. p is a signed world coordinate, not a distance
  // along the normal: kind 1 with p = 5 puts the origin at (0, 0, 5) although its normal is -z.
  static const int originAxis[6] = {2, 2, 1, 1, 0, 0};
  Transform t;
  if (kind < 0 || kind > 5) return t;
  for (int r = 0; r < 3; ++r) t.SetRow(r, Vector(axes[kind][r][0], axes[kind][r][1], axes[kind][r][2]));
  Vector o;
  (originAxis[kind] == 0 ? o.x : originAxis[kind] == 1 ? o.y : o.z) = p;
  t.SetRow(3, o);
  return t;
}

void Perspect::GridXform(Transform& out) const {
  // The early returns below leave this default in place, so a caller gets a usable transform even
  // for a missing document or a grid object that cannot be used.
  out = Transform();
  const int32_t kind = gridMode;
  if (kind < 0 || kind > 13) {
    AssertFailed("0", "Main/perspect", 0);
    return;
  }
  if (kind <= 5) {
    out = PerspGridPlane(kind, gridPos);
    return;
  }
  if (kind == 6) {
    out = viewXform;
    // The view looks along minus row 2, so a positive gridPos puts the plane that far in front of
    // the eye, square to the line of sight.
    out.SetRow(3, viewXform.Origin() - gridPos * viewXform.Row(2));
    return;
  }
  if (kind == 7) {
    if (doc) out = UiState(*doc).custom_grid;
    return;
  }
  // Object grids: the local plane, then the moving object's placement.
  static const int32_t local[6] = {2, 3, 0, 1, 5, 4};
  // An object that is its own parent is the top of its hierarchy and gets no object grid; the
  // default transform stays.
  if (!doc || !IsObj(*doc, gridObj) || GetObjParent(*doc, gridObj) == gridObj) return;
  KeyedTransform k;
  GetObjTransform(*doc, gridObj, ViewFrame(), k, 2);
  // Vectors are rows, so the left factor applies first: the plane is placed in the object's own
  // axes and then carried along by the object. Kind 12 with gridPos 3 takes local[4] = 5, the
  // plane facing -x through (3, 0, 0), before the object's pose.
  out = PerspGridPlane(local[kind - 8], gridPos) * k.xf;
}

void PerspGridLines(double W, std::vector<float>& lines, std::vector<float>& axes) {
  lines.clear();
  axes.clear();
  // The half-width W is split into ten cells. With W = 10 the lines fall at -9 to 9 in steps of 1,
  // and 0 is skipped because the centre lines belong to axes. That makes 36 segments, or 72
  // vertices.
  const double s = W / 10;
  for (int i = -9; i <= 9; ++i) {
    if (i == 0) continue;
    Push(lines, Vector(i * s, -W, 0));
    Push(lines, Vector(i * s, W, 0));
  }
  for (int i = -9; i <= 9; ++i) {
    if (i == 0) continue;
    Push(lines, Vector(-W, i * s, 0));
    Push(lines, Vector(W, i * s, 0));
  }
  // The four border edges and the two centre lines, as segment end points x0, y0, x1, y1. They are
  // kept apart from lines so that the two sets can be drawn differently.
  const double seg[6][4] = {{W, -W, W, W},   {0, -W, 0, W},  {-W, -W, -W, W},
                            {-W, W, W, W},   {-W, 0, W, 0},  {-W, -W, W, -W}};
  for (const auto& q : seg) {
    Push(axes, Vector(q[0], q[1], 0));
    Push(axes, Vector(q[2], q[3], 0));
  }
}

// ---------------------------------------------------------------- trackers

namespace {

int32_t ColorIndexOf(const RowRead& r, bool altColors, int32_t flashing, bool linked, int32_t* direct) {
  if (direct) *direct = -1;
  // The order of these tests is the priority of the colours: flashing hides selection, selection
  // hides a link, and a link hides the tracker's own colour. Any phase other than 1 that is not
  // negative takes the second flash colour.
  if (flashing >= 0) return flashing == 1 ? 78 : 79;
  if (r.Int(TRACKER_ISSEL, 0)) return 12;
  if (linked) return 212;
  const int32_t own = r.Int(altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, kPrefTrkColor);
  if (own != kPrefTrkColor) {
    // Masking to 24 bits keeps a direct colour from being negative, so it cannot be confused with
    // the -1 that means none. The index returned is then -1, which tells the caller to look at
    // direct.
    if (direct) *direct = own & 0xFFFFFF;
    return -1;
  }
  if (r.Int(TRACKER_ISZWT, 0)) return 114;
  if (r.Int(TRACKER_EXPORTABLE, 1)) return r.Int(TRACKER_BLIP, -1) < 0 ? 13 : 115;
  return 98;
}

int32_t ColorOf(const RowRead& r, bool altColors, int32_t flashing, bool linked) {
  int32_t direct = -1;
  const int32_t index = ColorIndexOf(r, altColors, flashing, linked, &direct);
  return index < 0 ? direct : (PrefColor(index) & 0xFFFFFF);
}

// Whether an object is a camera and its placement at a frame, each looked up
// once a pass when first needed.
struct PoseCache {
  const SceneDoc* doc = nullptr;
  int32_t frame = 0;
  std::vector<int8_t> camera;  // -1 not looked up yet
  std::vector<uint8_t> posed;
  std::vector<Transform> pose;
  // Holds the answer for a row outside the table. Each such lookup overwrites it, so a reference
  // from Pose is good only until the next one.
  Transform spare;
  PoseCache(const SceneDoc& d, int32_t f) : doc(&d), frame(f) {
    const size_t n = static_cast<size_t>(TableRows(d, A_OBJECT));
    camera.assign(n, -1);
    posed.assign(n, 0);
    pose.resize(n);
  }
  bool In(int32_t o) const { return o >= 0 && static_cast<size_t>(o) < camera.size(); }
  bool IsCam(int32_t o) {
    if (!In(o)) return IsCamera(*doc, o);
    int8_t& c = camera[static_cast<size_t>(o)];
    if (c < 0) c = IsCamera(*doc, o) ? 1 : 0;
    return c == 1;
  }
  // Fills the slot on first use without any locking. Worker threads may call this only for objects
  // whose slot was filled before they started; BuildTrackerMarks sees to that.
  const Transform& Pose(int32_t o) {
    Transform* slot = In(o) ? &pose[static_cast<size_t>(o)] : &spare;
    if (In(o) && posed[static_cast<size_t>(o)]) return *slot;
    KeyedTransform k;
    GetObjTransform(*doc, o, frame, k, 2);
    *slot = k.xf;
    if (In(o)) posed[static_cast<size_t>(o)] = 1;
    return *slot;
  }
};

// The solved world position of the tracker of row r at the frame, as
// TrkAxs::GetTrkSolvedWorld answers it, with the object poses looked up once
// a pass; the per-frame paths go to the access layer. o is the row's object.
bool SolvedWorld(TrkAxs& axs, const TrackerRow& r, int32_t t, int32_t o, PoseCache& poses, Vector& out) {
  const int32_t state = r.Int(TRACKER_ISSOLVED, 0);
  if (state == 0) return false;
  // Any state but 0 and 1 has a position that depends on the frame, which the cached pose alone
  // cannot give.
  if (state != 1) return axs.GetTrkSolvedWorld(t, poses.frame, out);
  const Vector p = r.SolvedPos();
  // A far tracker takes only the object's translation, so it moves with the object but ignores its
  // rotation. Otherwise a camera's tracker is already in world space, and a moving object's
  // tracker goes through the full pose.
  if (r.Int(TRACKER_GOTFAR, 0) != 0)
    out = p + poses.Pose(o).Row(3);
  else if (poses.IsCam(o))
    out = p;
  else
    out = p * poses.Pose(o);
  return true;
}

}  // namespace

int32_t PerspTrackerColorIndex(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked, int32_t* direct) {
  return ColorIndexOf(RowRead(doc, A_TRACKER, t), UiState(doc).TestTaffyFlag(PERSP_TRK_ALTCOLORS), flashing, linked, direct);
}

int32_t PerspTrackerColor(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked) {
  return ColorOf(RowRead(doc, A_TRACKER, t), UiState(doc).TestTaffyFlag(PERSP_TRK_ALTCOLORS), flashing, linked);
}

void PerspTrkPassInit(const Perspect& v, PerspTrkPass& p) {
  // Reset first: without a document p.doc stays null, and PerspTrkPassOk then turns down every
  // row.
  p = PerspTrkPass();
  if (!v.doc) return;
  const SceneDoc& d = *v.doc;
  p.doc = &d;
  p.trackers = SceneTableAt(d, A_TRACKER);
  p.count = p.trackers ? p.trackers->Count() : 0;
  // The switch counts only while an object is locked; in a free view it would otherwise compare
  // against a negative row and hide the trackers of every object.
  p.onlyLocked = v.showOnlyLocked && v.lockObj >= 0;
  p.onlyObj = v.lockObj;
  p.onlySelected = UiState(d).TestTaffyFlag(PERSP_TRK_ONLY_SELECTED);
  p.onlyActive = UiState(d).TestViewFlag(PERSP_VIEW_ONLY_OBJECT);
  p.altColors = UiState(d).TestTaffyFlag(PERSP_TRK_ALTCOLORS);
  p.active = d.activeObject;
  p.flashPhase = UiState(d).flash_phase;
}

bool PerspTrkPassOk(const PerspTrkPass& p, const RowRead& r) {
  if (!p.doc || !r.Valid() || !r.Int(TRACKER_SHOWN, 1)) return false;
  // A locked view's filter decides alone: the selected-only and active-only switches are not
  // consulted after it.
  if (p.onlyLocked) return r.Int(TRACKER_OBJ, -1) == p.onlyObj;
  if (p.onlySelected && !r.Int(TRACKER_ISSEL, 0)) return false;
  if (p.onlyActive && r.Int(TRACKER_OBJ, -1) != p.active) return false;
  return true;
}

int32_t PerspTrkPassColor(const PerspTrkPass& p, const RowRead& r, int32_t t, bool linked) {
  int32_t flashing = -1;
  if (p.flashPhase >= 0 && p.doc)
    for (int32_t f : UiState(*p.doc).flash_list)
      if (f == t) flashing = p.flashPhase;
  return ColorOf(r, p.altColors, flashing, linked);
}

bool Perspect::TrackerPasses(int32_t t) const {
  PerspTrkPass p;
  // Reads all the settings again for a single row. A loop over many trackers should fill one
  // PerspTrkPass and call PerspTrkPassOk itself.
  PerspTrkPassInit(*this, p);
  return PerspTrkPassOk(p, RowRead(p.trackers, t));
}

// The settings of one pass of 3-D tracker marks.
struct Perspect::TrkMarkPass {
  PerspTrkPass filter;
  PoseCache poses;
  TrkAxs* axs = nullptr;
  bool asX = false, dots = false, points = false, seeds = false;
  Vector X, Y;
  int32_t seedDotColor = 0;
  TrkMarkPass(const Perspect& v, SceneDoc& d, int32_t frame) : poses(d, frame) {
    PerspTrkPassInit(v, filter);
    axs = &Trk(d);
    // The mark size S is in world units, and the offsets run along the view's own right and up
    // axes, so the marks face the viewer. With S = 2 a triangle is 2 wide and 2 high, while an X
    // reaches 0.6 each way along both axes.
    const double S = ScenePTrkSiz(d, v.worldSize);
    asX = PrefInt(PREF_trackersAsX, 0) != 0;
    dots = UiState(d).TestTaffyFlag(PERSP_TRK_DOTS);
    const double h = asX ? 0.3 * S : 0.5 * S, vv = asX ? 0.3 * S : S;
    X = v.viewXform.Row(0) * h, Y = v.viewXform.Row(1) * vv;
    points = UiState(d).TestViewFlag(PERSP_VIEW_POINTS);
    seeds = UiState(d).TestViewFlag(PERSP_VIEW_SEEDS);
    seedDotColor = PrefColor(PREFCOLOR_CAMVU_3D_SEED) & 0xFFFFFF;
  }
};

void Perspect::AddTrackerMark(int32_t t, int32_t frame, int32_t linkedFlag) {
  if (!doc) return;
  // Builds a fresh pass, pose cache included, for one tracker; BuildTrackerMarks shares one pass
  // over all rows instead.
  TrkMarkPass pass(*this, *doc, frame);
  AddTrackerMarkIn(pass, t, frame, linkedFlag);
}

namespace {

// The preference colours a tracker mark can take, read once on the caller so
// the workers of a pass never read the preferences.
constexpr int32_t kMarkColorIndexes[] = {12, 13, 78, 79, 98, 114, 115, 212};
// One more than the highest index listed above. A new index returned by ColorIndexOf must be added
// to that list, and this size raised if needed; an index left out of the list would come out as 0,
// black.
constexpr int32_t kMarkColorTable = 213;

// One tracker's marks through add(point, value). With colors (the table of
// the indexes above) it runs on a worker: it reads only the row and the poses
// looked up beforehand, and returns false, having added nothing, for a row
// that needs the access layer (a per-frame path, a seed, an object beyond the
// pose table); the caller then builds that row itself at its place.
template <class Add>
bool MarkRow(Perspect::TrkMarkPass& pass, int32_t selectMode, int32_t t, int32_t frame, bool linked,
             const int32_t* colors, Add&& add) {
  const TrackerRow r(pass.filter.trackers, t);
  // True means the row is finished, also when it adds nothing. Only false hands the row back to
  // the caller.
  if (!PerspTrkPassOk(pass.filter, r)) return true;
  const int32_t o = r.Int(TRACKER_OBJ, -1);
  // Seeds are drawn for the active object only: trackers flagged as seeds, and those with at least
  // one of the three low axis-lock bits set and no link to another tracker.
  const bool seedRow = pass.seeds && o == pass.filter.active &&
                       (r.Int(TRACKER_ISSEED, 0) != 0 ||
                        ((r.Int(TRACKER_AXLOCK, 0) & 0x7) != 0 && r.Int(TRACKER_LINK, -1) < 0));
  if (colors) {
    if (seedRow) return false;
    if (pass.points) {
      const int32_t state = r.Int(TRACKER_ISSOLVED, 0);
      // An unsolved row adds no solved mark, so it can stay here. State 1 can stay too if its
      // object's pose is in the table; the rest need calls that are kept off the workers.
      if (state != 0 && (state != 1 || !pass.poses.In(o))) return false;
    }
  }
  // While picking, the value stored with each vertex is the tracker's row instead of a colour,
  // which is how a hit leads back to its tracker.
  int32_t value = t;
  if (!selectMode) {
    if (!colors) {
      value = PerspTrkPassColor(pass.filter, r, t, linked);
    } else {
      int32_t flashing = -1;
      // The same flash test as in PerspTrkPassColor, repeated because that function ends in a
      // preference lookup, which a worker must not make.
      if (pass.filter.flashPhase >= 0)
        for (int32_t f : UiState(*pass.filter.doc).flash_list)
          if (f == t) flashing = pass.filter.flashPhase;
      int32_t direct = -1;
      const int32_t index = ColorIndexOf(r, pass.filter.altColors, flashing, linked, &direct);
      value = index < 0 ? direct : colors[index];
    }
  }
  const Vector &X = pass.X, &Y = pass.Y;
  const bool dots = pass.dots, asX = pass.asX;
  Vector P;
  if (pass.points && SolvedWorld(*pass.axs, r, t, o, pass.poses, P) && Finite(P)) {
    if (dots) {
      add(P, value);
    } else if (asX) {
      // Two separate segments, the diagonals of a square around P, matching the line pairs that
      // TrackerMarkType reports for this setting.
      add(P + Y + X, value);
      add(P - Y - X, value);
      add(P - Y + X, value);
      add(P + Y - X, value);
    } else {
      // The position is the lower tip of the triangle, and the body stands above it. A seed's
      // triangle below is the reverse: its tip is on top, so the two can be told apart where both
      // are shown.
      add(P + Y + X, value);
      add(P + Y - X, value);
      add(P, value);
    }
  }
  if (!seedRow) return true;
  Vector Q;
  pass.axs->GetTrkSeedWorld(t, frame, Q);
  if (!Finite(Q)) return true;
  if (dots) {
    // A dot has no shape to set a seed apart from a solved position, so it gets a colour of its
    // own. While picking it must still carry the row.
    add(Q, selectMode ? value : pass.seedDotColor);
  } else if (asX) {
    // An upright cross, where the solved mark is a diagonal one.
    add(Q + X, value);
    add(Q - X, value);
    add(Q - Y, value);
    add(Q + Y, value);
  } else {
    add(Q - X - Y, value);
    add(Q + X - Y, value);
    add(Q, value);
  }
  return true;
}

// The marks of one chunk of rows, and the rows left to the caller with the
// vertex count before each.
struct MarkChunk {
  std::vector<float> verts;
  std::vector<int32_t> items;
  // Pairs of a row and the number of items already in the chunk when that row was reached, which
  // is the place its marks must be inserted.
  std::vector<std::pair<int32_t, size_t>> left;
};

struct MarkChunkTask : ParallelTask {
  Perspect::TrkMarkPass* pass = nullptr;
  const std::vector<uint8_t>* linked = nullptr;
  const int32_t* colors = nullptr;
  std::vector<MarkChunk>* chunks = nullptr;
  int32_t rows = 0, chunkRows = 1, frame = 0, selectMode = 0;
  // Chunk c writes only to chunks[c], so the workers need no lock for their output. The rest of
  // the shared data is read only during the run.
  void Run(int first, int count, int) override {
    for (int c = first; c < first + count; ++c) {
      MarkChunk& out = (*chunks)[static_cast<size_t>(c)];
      const int32_t a = c * chunkRows, b = std::min(rows, a + chunkRows);
      // Room for one triangle a row: three vertices of three floats. Rows with more vertices, such
      // as an X with four, just make the lists grow.
      out.verts.reserve(static_cast<size_t>(b - a) * 9);
      out.items.reserve(static_cast<size_t>(b - a) * 3);
      auto add = [&out](const Vector& p, int32_t value) {
        out.verts.push_back(static_cast<float>(p.x));
        out.verts.push_back(static_cast<float>(p.y));
        out.verts.push_back(static_cast<float>(p.z));
        out.items.push_back(value);
      };
      for (int32_t t = a; t < b; ++t) {
        // The link list may be shorter than the table; rows past its end count as not linked.
        const bool isLinked = static_cast<size_t>(t) < linked->size() && (*linked)[static_cast<size_t>(t)] != 0;
        if (!MarkRow(*pass, selectMode, t, frame, isLinked, colors, add)) out.left.emplace_back(t, out.items.size());
      }
    }
  }
};

}  // namespace

void Perspect::AddTrackerMarkIn(TrkMarkPass& pass, int32_t t, int32_t frame, int32_t linkedFlag) {
  // Without a colour table MarkRow never hands a row back, so its result can be ignored.
  MarkRow(pass, select_mode, t, frame, linkedFlag != 0, nullptr,
          [this](const Vector& p, int32_t value) { AddMarkVertex(p, value); });
}

// ---------------------------------------------------------------- paths and wedges

int32_t PerspPathPose(const SceneDoc& doc, int32_t object, int32_t frame, Transform& out) {
  KeyedTransform k;
  GetObjTransform(doc, object, frame, k, 3);
  out = k.xf;
  // Zero means no usable pose, as PerspWedgeCorners takes it. PerspObjectPath treats 2 as a frame
  // with a key.
  return k.valid;
}

bool PerspObjectPath(const SceneDoc& doc, int32_t object, int32_t mode, int32_t sel, std::vector<Vector>& verts,
                     std::vector<Vector>& keys) {
  verts.clear();
  keys.clear();
  if (mode <= 0 || mode > 3 || !IsObj(doc, object)) return false;
  // Mode 1 shows every object, mode 2 only the selected one, and mode 3 the selected one and
  // everything below it.
  if (mode >= 2 && object != sel) {
    if (mode == 2 || sel < 0) return false;
    // Mode 3: only objects below the selection.
    bool below = false;
    int32_t o = object;
    // The step limit ends the climb even if damaged parent links form a loop. Normally it stops at
    // the selection or at an object that is its own parent.
    for (int32_t steps = 0; steps <= TableRows(doc, A_OBJECT) && IsObj(doc, o); ++steps) {
      const int32_t p = GetObjParent(doc, o);
      if (p == o) break;
      if (p == sel) {
        below = true;
        break;
      }
      o = p;
    }
    if (!below) return false;
  }
  const int32_t shot = GetObjShot(doc, object);
  const int32_t a = ShotRow(doc, shot).Start(), b = ShotRow(doc, shot).Int(SHOT_END, -1);
  // The range includes both ends, so a shot with equal start and end still gives one point. A
  // missing end reads as -1, which leaves no frames for a shot starting at 0.
  if (b < a) return false;
  for (int32_t f = a; f <= b; ++f) {
    Transform t;
    const int32_t flag = PerspPathPose(doc, object, f, t);
    const Vector o = t.Origin();
    // A bad frame is left out without splitting the path: the next good point follows directly on
    // the last one. A key on such a frame is dropped too.
    if (!Finite(o)) continue;
    verts.push_back(o);
    if (flag == 2) keys.push_back(o);
  }
  return !verts.empty();
}

bool PerspShowsKeys(const SceneDoc& doc, int32_t object) {
  return UiState(doc).show_seed_keys && IsObj(doc, object) && !ObjHasPath(doc, object, false);
}

void PerspKeyCrosses(const std::vector<Vector>& keys, double k, const Vector& X, const Vector& Y,
                     std::vector<float>& out) {
  out.clear();
  // The half diagonals of the cross. Each key gives two segments, four vertices, with arms that
  // reach k along both X and Y.
  const Vector a = (X + Y) * k, b = (X - Y) * k;
  for (const Vector& P : keys) {
    Push(out, P + a);
    Push(out, P - a);
    Push(out, P + b);
    Push(out, P - b);
  }
}

bool PerspWedgeCorners(const SceneDoc& doc, int32_t camera, int32_t frame, Vector& origin, Vector corners[4]) {
  if (!IsObj(doc, camera)) return false;
  Transform xf;
  if (!PerspPathPose(doc, camera, frame, xf) || !FiniteXform(xf)) return false;
  double f = 0;
  const int32_t ok = ObjUsesSeedFov(doc, camera) ? GetObjFovSeedKey(doc, camera, frame, f)
                                                 : GetObjFovHistKey(doc, camera, frame, f);
  // The angle must lie strictly between 0 and pi: the tangent of its half is zero at one end and
  // grows without bound at the other. Written this way, the test also turns away NaN.
  if (!ok || !std::isfinite(f) || f <= 0 || f >= M_PI) return false;
  const double a = ShotRow(doc, GetObjShot(doc, camera)).Aspect(0);
  if (!std::isfinite(a) || a <= 0) return false;
  const double L = ObjectRow(doc, camera).Dbl(OBJ_WLDSZ, 0);
  if (!std::isfinite(L)) return false;
  // Half the image width at distance 1; dividing by the aspect gives half the height, so f is the
  // horizontal angle. With f = pi/2 and aspect 2, these are 1 and 0.5.
  const double t = std::tan(f / 2);
  // Upper left, lower left, lower right, upper right: the corners go round the image in order, so
  // joining neighbours gives its outline.
  const double dir[4][2] = {{-t, t / a}, {-t, -t / a}, {t, -t / a}, {t, t / a}};
  origin = xf.Origin();
  for (int i = 0; i < 4; ++i) {
    // Scaling to unit length puts each corner at distance L from the camera, not at depth L. For
    // the example of 1 and 0.5, n is 1.5, so with L = 3 the first corner is 2 left, 1 up and 2
    // ahead.
    const double n = std::sqrt(dir[i][0] * dir[i][0] + dir[i][1] * dir[i][1] + 1);
    const Vector c = xf.Row(0) * (dir[i][0] / n) + xf.Row(1) * (dir[i][1] / n) - xf.Row(2) * (1 / n);
    corners[i] = origin + c * L;
  }
  return true;
}

void Perspect::BuildTrackerMarks(int32_t frame) {
  markVerts.clear();
  markItems.clear();
  linkedMarks.clear();
  if (!doc) return;
  SceneDoc& d = *doc;
  // Kept in a member because PickThing passes the same list on to PerspBuild2DMarks, which spares
  // a second search for the links.
  Trk(d).MarkLinkedTrk(linkedMarks);
  TrkMarkPass pass(*this, d, frame);
  const std::vector<uint8_t>& linked = linkedMarks;
  const int32_t rows = pass.filter.count;
  // A pool busy with another job would keep the paint waiting: one walk then.
  ParallelTaskPool* pool = markPool ? markPool : ParallelPool();
  const int32_t workers = pool && !pool->Active() ? pool->Workers() : 0;
  const int32_t chunkRows = std::max<int32_t>(1, markChunkRows);
  // Fewer than four full chunks are not worth sharing out. With chunks of 256 rows, 1023 rows are
  // walked here and 1024 go to the pool.
  if (workers <= 0 || rows / 4 < chunkRows) {
    for (int32_t t = 0; t < rows; ++t)
      AddTrackerMarkIn(pass, t, frame, static_cast<size_t>(t) < linked.size() ? linked[static_cast<size_t>(t)] : 0);
    return;
  }
  // The workers only read: the poses and colours are looked up here first.
  if (pass.points)
    for (int32_t o = 0; pass.poses.In(o); ++o) {
      // Asking is enough to fill the cache; the results are not needed here. Without this the
      // workers would write to the shared slots while others read them.
      pass.poses.IsCam(o);
      pass.poses.Pose(o);
    }
  int32_t colors[kMarkColorTable] = {};
  for (int32_t index : kMarkColorIndexes) colors[index] = PrefColor(index) & 0xFFFFFF;
  // Rounded up so that the last, shorter chunk is counted: 1030 rows in chunks of 256 make 5, the
  // last with 6 rows.
  const int32_t nchunks = (rows + chunkRows - 1) / chunkRows;
  std::vector<MarkChunk> chunks(static_cast<size_t>(nchunks));
  MarkChunkTask task;
  task.pass = &pass;
  task.linked = &linked;
  task.colors = colors;
  task.chunks = &chunks;
  task.rows = rows;
  task.chunkRows = chunkRows;
  task.frame = frame;
  task.selectMode = select_mode;
  pool->Run(task, 0, nchunks, 1);
  size_t total = 0;
  for (const MarkChunk& c : chunks) total += c.items.size();
  // The extra 64 leaves some space for the rows handed back, whose vertices are not in the total.
  markItems.reserve(total + 64);
  markVerts.reserve(3 * (total + 64));
  for (const MarkChunk& c : chunks) {
    size_t at = 0;
    // Copies the chunk up to the place of each row left over, then builds that row here, so the
    // order is the same as in a single walk. If row 100 added 3 items, row 101 was left and row
    // 102 added 3, the entry is (101, 3): items 0 to 2, then row 101, then items 3 to 5. Vertex
    // offsets are three times the item offsets.
    for (const auto& [t, upto] : c.left) {
      markVerts.insert(markVerts.end(), c.verts.begin() + static_cast<std::ptrdiff_t>(3 * at),
                       c.verts.begin() + static_cast<std::ptrdiff_t>(3 * upto));
      markItems.insert(markItems.end(), c.items.begin() + static_cast<std::ptrdiff_t>(at),
                       c.items.begin() + static_cast<std::ptrdiff_t>(upto));
      at = upto;
      AddTrackerMarkIn(pass, t, frame, static_cast<size_t>(t) < linked.size() ? linked[static_cast<size_t>(t)] : 0);
    }
    markVerts.insert(markVerts.end(), c.verts.begin() + static_cast<std::ptrdiff_t>(3 * at), c.verts.end());
    markItems.insert(markItems.end(), c.items.begin() + static_cast<std::ptrdiff_t>(at), c.items.end());
  }
}

int32_t Perspect::TrackerMarkType() const {
  // Has to agree with the shapes MarkRow builds, where dots also win over the X. The numbers are
  // OpenGL's primitive types: 0 points, 1 line pairs, 4 triangles.
  if (doc && UiState(*doc).TestTaffyFlag(PERSP_TRK_DOTS)) return 0;
  return PrefInt(PREF_trackersAsX, 0) ? 1 : 4;
}

// ---------------------------------------------------------------- picking

void Perspect::BeginPick(int32_t frame, const int32_t point[2]) {
  const Point pt(point[0], point[1]);
  // Set before any marks are built, so that they carry rows instead of colours. PickThing clears
  // it when the pick is done.
  select_mode = 1;
  PrepareView(frame, &pt);
  ViewToScreenXform(frame, pickXform);
  pickScaleX = zoom * width / 2;
  pickScaleY = zoom * height / 2;
  // The half pixel puts whole numbers at pixel centres: in an unzoomed, unpanned view 800 wide, a
  // projected x of 0 lands on 399.5 and the edges on -0.5 and 799.5.
  pickOffX = width / 2.0 - 0.5 - panOffset.x * pickScaleX;
  pickOffY = height / 2.0 - 0.5 + panOffset.y * pickScaleY;
  pickPt[0] = point[0], pickPt[1] = point[1];
  pickX = point[0], pickY = point[1];
  // The starting depth doubles as the sign for no hit; PickThing returns nothing if it has not
  // become smaller.
  hitKind = 0, hitRow = 0, hitElem = 0, hitDepth = 1e10;
  hitFace = hitVertex = hitPin = -1;
}

int32_t Perspect::ProjectVertex(int32_t index, double out[3]) const {
  if (index < 0 || 3 * static_cast<size_t>(index) + 2 >= markVerts.size()) return 0;
  const float* v = &markVerts[3 * static_cast<size_t>(index)];
  const Vector q = Vector(v[0], v[1], v[2]) * pickXform;
  // Rejects points behind the eye or nearer than a tenth of the near clip, where the division
  // below would flip or blow up. The negated comparison also catches a NaN depth.
  if (!(q.z > 0.1 * nearClip) || !std::isfinite(q.x) || !std::isfinite(q.y)) return 0;
  out[0] = q.x / q.z * pickScaleX + pickOffX;
  out[1] = q.y / q.z * pickScaleY + pickOffY;
  out[2] = q.z;
  return 1;
}

void Perspect::PickPrims(int32_t type, int32_t first, int32_t count, int32_t kind, int32_t item, int32_t elem) {
  const double px = pickPt[0], py = pickPt[1];
  auto record = [&](int32_t v0, double depth) {
    // The nearest hit wins. At equal depth the earlier one stays, so the order in which items are
    // tested settles ties.
    if (!(depth < hitDepth)) return;
    hitKind = kind;
    // The item -999999 asks for the row stored with the vertex that was hit, which lets one call
    // cover marks of many rows.
    hitRow = item == -999999 && static_cast<size_t>(v0) < markItems.size() ? markItems[static_cast<size_t>(v0)] : item;
    hitElem = elem;
    hitDepth = depth;
  };
  auto segment = [&](int32_t i, int32_t j) {
    double a[3], b[3];
    // A segment with either end out of view depth is skipped whole, not clipped.
    if (!ProjectVertex(i, a) || !ProjectVertex(j, b)) return;
    if (px < std::min(a[0], b[0]) - 4 || px > std::max(a[0], b[0]) + 4 || py < std::min(a[1], b[1]) - 4 ||
        py > std::max(a[1], b[1]) + 4)
      return;
    const double dx = b[0] - a[0], dy = b[1] - a[1], L = dx * dx + dy * dy;
    // Ends on one pixel: no direction, never a hit.
    if (!(L > 0)) return;
    // The nearest point on the segment, clamped so that it stays between the ends. From (100, 100)
    // to (200, 100), a click at (150, 103) gives s = 0.5 and a squared distance of 9, a hit; at
    // (150, 104) it is 16, a miss.
    const double s = std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / L, 0.0, 1.0);
    const double ex = a[0] + s * dx - px, ey = a[1] + s * dy - py;
    if (ex * ex + ey * ey < 16) record(i, a[2] + s * (b[2] - a[2]));
  };
  const int32_t end = first + count;
  if (type == 0) {
    for (int32_t i = first; i < end; ++i) {
      double a[3];
      if (ProjectVertex(i, a) && std::fabs(a[0] - px) < 4 && std::fabs(a[1] - py) < 4) record(i, a[2]);
    }
  } else if (type == 1) {
    for (int32_t i = first; i + 1 < end; i += 2) segment(i, i + 1);
  } else if (type == 3) {
    for (int32_t i = first; i + 1 < end; ++i) segment(i, i + 1);
  } else if (type == 4) {
    for (int32_t i = first; i + 2 < end; i += 3) {
      double A[3], B[3], C[3];
      if (!ProjectVertex(i, A) || !ProjectVertex(i + 1, B) || !ProjectVertex(i + 2, C)) continue;
      // Twice the signed area of the triangle on screen. Zero means it is seen edge-on and cannot
      // be hit. The weights that follow are all within 0 to 1 only inside the triangle, and they
      // also blend the corner depths.
      const double det = (B[1] - C[1]) * (A[0] - C[0]) + (C[0] - B[0]) * (A[1] - C[1]);
      if (det == 0 || !std::isfinite(det)) continue;
      const double wa = ((B[1] - C[1]) * (px - C[0]) + (C[0] - B[0]) * (py - C[1])) / det;
      const double wb = ((C[1] - A[1]) * (px - C[0]) + (A[0] - C[0]) * (py - C[1])) / det;
      const double wc = 1 - wa - wb;
      if (wa < 0 || wa > 1 || wb < 0 || wb > 1 || wc < 0 || wc > 1) continue;
      record(i, wa * A[2] + wb * B[2] + wc * C[2]);
    }
  }
}

Thing* Perspect::PickThing(int32_t frame, const int32_t point[2], int32_t* handleOut, int32_t noMeshes) {
  if (handleOut) *handleOut = 0;
  if (!doc) return nullptr;
  const int32_t nobj = TableRows(*doc, A_OBJECT);
  // The locked row may lie past the end of the table by now; the view then becomes free before
  // anything uses the lock.
  if (lockObj >= nobj) lockObj = -1;
  BeginPick(frame, point);
  // The pickable painters in order: object glyphs and pins, trackers, extra
  // points, lights, flexes, meshes, handles.
  const int32_t root = lockObj >= 0 ? RootCamera(lockObj) : -1;
  PickItemsBeforeMeshes(frame, root);
  BuildTrackerMarks(frame);
  const int32_t type = TrackerMarkType();
  const size_t n = markItems.size();
  // Vertices with the same row form one run, tested as a unit. Each run starts at a tracker's
  // first vertex, so the pairs or triples taken from it line up.
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && markItems[j] == markItems[i]) ++j;
    PickPrims(type, static_cast<int32_t>(i), static_cast<int32_t>(j - i), 1, markItems[i], 0);
    i = j;
  }
  // The locked camera's image-plane marks, segments by tracker.
  if (lockObj >= 0 && UiState(*doc).TestViewFlag(PERSP_VIEW_TRACKERS)) {
    // This replaces the 3-D marks in the shared lists. That is fine here, as their hits have
    // already been recorded by row.
    PerspBuild2DMarks(*this, frame, &linkedMarks);  // the links as the 3-D pass found them
    const size_t m = markItems.size();
    for (size_t i = 0; i < m;) {
      size_t j = i + 1;
      while (j < m && markItems[j] == markItems[i]) ++j;
      PickPrims(1, static_cast<int32_t>(i), static_cast<int32_t>(j - i), 1, markItems[i], 0);
      i = j;
    }
  }
  ExtraPoints();
  const int32_t nlite = doc->GetSafeType(A_LITE) == DT_NOD ? doc->GetCount(A_LITE) : 0;
  for (int32_t l = 0; l < nlite; ++l) {
    PerspLightItems li;
    LightItems(l, frame, li);
  }
  std::vector<PerspFlexDraw> flexes;
  FlexItems(frame, flexes);
  if (!noMeshes) PerspPickMeshes(*this, frame);
  PickHandles(frame, noMeshes);
  // Cleared before any of the returns below; left on, the next paint would take tracker rows for
  // colours.
  select_mode = 0;
  if (!(hitDepth < 1e10)) return nullptr;
  switch (hitKind) {
    // The caller owns the object returned and must delete it, as HoverText does.
    case 1: return new TrackerThing(*doc, hitRow);
    case 3: return new ExtraThing(*doc, hitRow);
    case 4: hitFace = hitElem; return new MeshThing(*doc, hitRow);
    case 6:
    case 7: return new ObjThing(*doc, hitRow, GetObjParent(*doc, hitRow) == hitRow ? 0 : 1);
    case 8: return LightThing::Make(*doc, hitRow, hitElem);
    case 9: return FlexThing::Make(*doc, hitRow, hitElem);
    case -2: hitVertex = hitElem; return new MeshThing(*doc, hitRow);
    case -3: hitPin = hitElem; return new MeshThing(*doc, hitRow);
    case -1:
      // A handle is no scene object, so the result is null and the handle's number goes out
      // through handleOut. Callers that care must look there before taking null for a miss.
      if (handleOut) *handleOut = hitRow;
      return nullptr;
    default: return nullptr;
  }
}

std::string PerspCutText(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  // Back to the start of a character: never leave half a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

int32_t Perspect::HoverText(const int32_t point[2], std::string& text) {
  text.clear();
  if (!doc) return 0;
  const int32_t frame = ViewFrame();
  // The default colour is set before the pick, so it also holds after a miss and for anything that
  // is not a tracker.
  tipColor = 73;
  Thing* hit = PickThing(frame, point, nullptr, 0);
  if (!hit) return 0;
  Str s;
  if (hit->Kind() == TK_TRACKER) {
    // The row is still in hitRow from the pick just made; another pick would overwrite it.
    const int32_t t = hitRow;
    tipColor = TrackerRow(*doc, t).Blip() >= 0 ? 87 : 86;
    DescribeTrk(Trk(*doc), t, frame, s);
  } else {
    hit->GetName(s);
  }
  delete hit;
  text = PerspCutText(s.Text() ? s.Text() : "", 511);
  return 1;
}

// ---------------------------------------------------------------- navigation hint

int32_t Perspect::NavAction(int32_t keys, bool& slow) {
  const bool ctrl = (keys & 1) != 0, alt = (keys & 2) != 0, shift = (keys & 4) != 0;
  bool look = false, orbit = false;
  bool twoD = zoom != 1 || panOffset.x != 0 || panOffset.y != 0;
  // A drag in progress overrides keys and buttons: 10 orbits, 11 pans, and 12 sets both flags,
  // which means dolly.
  if (dragState >= 10 && dragState <= 12) {
    orbit = dragState != 11;
    look = dragState == 12;
    slow = shift;
  } else if (ctrl || alt) {
    // Holding Ctrl or Alt also clears the modifier chosen earlier, so it does not come back when
    // the key is released. Even asking for the hint text therefore changes state.
    navModifier = 0;
    look = ctrl, orbit = alt, slow = shift;
  } else {
    look = (navModifier & 1) != 0;
    orbit = (navModifier & 4) != 0;
    // With the slow modifier on, Shift works the other way round and gives full speed.
    slow = (navModifier & 2) != 0 ? !shift : shift;
    twoD = twoD || (navModifier & 16) != 0;
  }
  // A zoomed or panned image takes priority over everything above, a drag included. slow may still
  // be set then, which is why NavHintText leaves it out for this action.
  if (twoD) return 4;
  if (look && orbit) return 3;
  return look ? 1 : orbit ? 2 : 0;
}

void Perspect::NavHintText(std::string& out) {
  bool slow = false;
  const int32_t action = NavAction(modKeys, slow);
  static const char* const kActions[5] = {"Pan", "Look", "Orbit", "Dolly in/out", "2D Panning"};
  out = mode == PerspectModeAt(0) ? "" : "Middle: ";
  // Replaces the prefix chosen above instead of adding to it.
  if (dragState >= 10 && dragState <= 12) out = "Maya: ";
  out += kActions[action];
  if (action != 4 && slow) out += " slowly";
}
