// The perspective view's label, notes, flash rings, name labels, link lines
// and the locked camera's image-plane marks.
#include "viewmodel/persp/persplabel.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "lens/lenseng.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspcam.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/timescrub.h"

namespace {

// Marks "no colour of its own": a note with this value is given -1, and a tracker name falls back
// to a colour index.
constexpr int32_t kPrefColour = 0x818283;
constexpr double kPi = 3.14159265358979323846;

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string ObjName(const SceneDoc& d, int32_t o) {
  Str s;
  GetObjName(d, o, s);
  return s.Text() ? s.Text() : "";
}

// The locked object's shot, -1 when free or not a shot row.
int32_t LockedShot(const Perspect& v) {
  if (!v.doc || !RowExists(*v.doc, A_OBJECT, v.lockObj)) return -1;
  const int32_t s = ObjectRow(*v.doc, v.lockObj).Shot();
  return RowExists(*v.doc, A_SHOT, s) ? s : -1;
}

// A shot's image aspect; 0 when unusable.
double ShotAspect(const SceneDoc& d, int32_t s) {
  // Callers divide by the aspect, so zero, negative, extreme and non-finite values all become 0,
  // which they test for.
  const double a = ShotRow(d, s).Aspect(0);
  return std::isfinite(a) && a > 1e-9 && a < 1e9 ? a : 0;
}


// The world-to-view map of the view at frame.
Transform ScreenMap(Perspect& v, int32_t frame) {
  Transform m;
  v.ViewToScreenXform(frame, m);
  return m;
}

// The direction of a 360-degree image point in the root camera's axes.
Vector VrDirection(const Perspect& v, int32_t frame, const Point& uv, bool* ok) {
  // u spans the full turn and v the half turn, both from -1 to 1. The image centre (0, 0) gives
  // (0, 0, -1), straight ahead; (0.5, 0) gives a quarter turn right, (1, 0, 0); v = 1 points
  // straight down, since v runs downward.
  const double lon = (uv.x + 1) * kPi - kPi, lat = (uv.y + 1) * kPi / 2 - kPi / 2;
  const Vector local(std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lat) * std::cos(lon));
  Transform t;
  const int32_t root = v.RootCamera(v.lockObj);
  *ok = root >= 0 && v.ObjXformAt(root, frame, t) != 0;
  // The view's own axes stand in when the root camera has no placement.
  if (!*ok) t = v.viewXform;
  *ok = true;
  return t.Row(0) * local.x + t.Row(1) * local.y + t.Row(2) * local.z;
}

// A flat image point (undistorted) carried onto the image plane at 1.01 x near.
Vector FlatImagePoint(const Perspect& v, const Point& uv, double invTan, double lensAspect) {
  // The ray through the image point at depth 1. With a 90 degree field of view (invTan 1) and lens
  // aspect 2, uv (1, 1) gives (1, -0.5, -1): full half-width to the right, half of that down.
  const Vector dir(uv.x / invTan, -uv.y / (invTan * lensAspect), -1);
  // Slightly beyond the near distance, so that the near plane does not clip the mark.
  const Vector c = dir * (1.01 * v.nearClip);
  const Transform& x = v.viewXform;
  return x.Row(0) * c.x + x.Row(1) * c.y + x.Row(2) * c.z + x.Origin();
}

bool TrackerUv(SceneDoc& d, int32_t t, int32_t frame, Point& uv) {
  double fom = 0;
  if (!(Trk(d).GetTrkFrame(t, frame, uv, fom, false) & 0x4)) return false;
  return std::isfinite(uv.x) && std::isfinite(uv.y) && std::fabs(uv.x) < 1e6 && std::fabs(uv.y) < 1e6;
}

}  // namespace

// ---------------------------------------------------------------- label

bool PerspViewLabelText(const Perspect& v, std::string& out, int32_t* colour) {
  out = "Perspective\n";
  if (colour) *colour = PREFCOLOR_VIEWPORT_LABELS;
  if (!v.doc) return true;
  const SceneDoc& d = *v.doc;
  const bool locked = v.lockObj >= 0 && RowExists(d, A_OBJECT, v.lockObj);
  if (locked) {
    // The left eye's view gets no label of its own; the other eye's label names both objects. The
    // text is already started here, so the caller has to go by the return value.
    if (v.stereoEye == 1) return false;
    if (v.stereoEye == 2) {
      const int32_t l = LeftEyeObject(d, v.lockObj), r = RightEyeObject(d, v.lockObj);
      out += ObjName(d, l) + "/" + ObjName(d, r) + "\n";
    } else {
      out += ObjName(d, v.lockObj) + "\n";
    }
  }
  if (v.lockFrame >= 0) {
    const int32_t obj = locked ? v.lockObj : d.activeObject;
    const int32_t shot = ObjectRow(d, obj).Shot();
    // Shown in the shot's own numbering: frame 10 of a shot that starts at 1001 reads 1011f.
    out += "Frozen at " + std::to_string(v.lockFrame + ShotFirstFrameNumber(d, shot)) + "f\n";
  }
  if (v.mode && PerspectModeRow(v.mode) > 0) out += std::string(v.mode->Name()) + "\n";
  std::string hint;
  const_cast<Perspect&>(v).NavHintText(hint);
  out += hint + "\n";
  if (UiState(d).edit_pivots) out += "*** EDIT PIVOTS ***\n";
  // The warning colour shows that the view is locked to an object of a shot other than the active
  // one.
  if (colour && locked && ObjectRow(d, v.lockObj).Shot() != d.activeShot) *colour = PREFCOLOR_VIEWPORT_LABEL_WARN;
  return true;
}

// ---------------------------------------------------------------- notes

PerspNoteBox PerspNoteLayout(int32_t ax, int32_t ay, const PerspTextBox& m, int32_t u, int32_t width, int32_t height) {
  // Places a note's box with one corner on the anchor, growing towards the middle of the viewport
  // so that it tends to stay in sight. An anchor exactly halfway grows left or up.
  PerspNoteBox b;
  const int32_t p = 12 * u;
  // 12 u is the padding of both sides together; the text starts 6 u in. With u = 1 and text 80
  // wide the box is 92 wide, so an anchor at 700 in a viewport of 1000 puts it from 608 to 700.
  const int32_t bw = p + static_cast<int32_t>(std::nearbyint(m.right)) - static_cast<int32_t>(std::nearbyint(m.left));
  const int32_t bh = p + static_cast<int32_t>(std::nearbyint(m.bottom)) - static_cast<int32_t>(std::nearbyint(m.top));
  b.growLeft = !(ax < width / 2.0);
  b.growUp = !(ay < height / 2.0);
  b.left = b.growLeft ? ax - bw : ax;
  b.right = b.left + bw;
  b.top = b.growUp ? ay - bh : ay;
  b.bottom = b.top + bh;
  const double cx = b.growLeft ? b.right - 1 : b.left + 2;
  const double cy = b.growUp ? b.bottom - 2 : b.top + 1;
  const double k = 10.0 * u;
  // The corner mark is two strokes of 10 u that meet at corner[1] and run along the box's edges,
  // away from the anchor.
  const double dx = b.growLeft ? -k : k, dy = b.growUp ? -k : k;
  b.corner[0] = Point(cx + dx, cy);
  b.corner[1] = Point(cx, cy);
  b.corner[2] = Point(cx, cy + dy);
  // Subtracting m.left makes up for measured text that does not start at 0.
  b.textX = b.left + 6.0 * u - m.left;
  b.textTop = b.top + (bh - (m.bottom - m.top)) / 2.0;
  return b;
}

std::vector<PerspNoteShown> PerspVisibleNotes(const Perspect& v, int32_t frame) {
  std::vector<PerspNoteShown> out;
  if (!v.doc || !UiState(*v.doc).TestViewFlag(PERSP_VIEW_NOTES) || v.width <= 0 || v.height <= 0) return out;
  const SceneDoc& d = *v.doc;
  const int32_t s = LockedShot(v);
  double c = 1;
  if (s >= 0) {
    const double a = ShotAspect(d, s);
    if (a <= 0) return out;  // a zero aspect places nothing
    // Image heights are in units of the shot's height, the viewport's in its own. In a 1000 x 500
    // view of a shot with aspect 1.6, c is 2 / 1.6 = 1.25, so y = 0.8 reaches the edge.
    c = (static_cast<double>(v.width) / v.height) / a;
  }
  const int32_t n = TableRows(d, A_NOTE);
  for (int32_t i = 0; i < n; ++i) {
    const TableRow note(d, A_NOTE, i);
    if (!note.Valid()) continue;
    const int32_t r = GetNoteShot(d, i);
    // Notes without a shot show in every view. The others need the view locked to their shot; in a
    // free view s is -1 and matches none of them.
    if (!(r < 0 || r == s)) continue;
    if (!note.Int(NOTE_SHOWN, 0)) continue;
    // A note with no stored end takes -1 and so is hidden from frame 0 on.
    if (frame < note.Int(NOTE_BEGIN, 0) || frame > note.Int(NOTE_END, -1)) continue;
    const Point p = GetNotePoint(d, i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6 || std::fabs(p.y) > 1e6) continue;
    double ax, ay;
    // Stationary notes are fixed to the viewport and ignore pan, zoom and the shot's aspect.
    if (note.Int(NOTE_STATIONARY, 0)) {
      ax = (1 + p.x) * 0.5 * v.width - 0.5;
      ay = (1 + p.y) * 0.5 * v.height - 0.5;
    } else {
      // Pan is taken off before zooming: with pan 0.5 and zoom 2, p.x = 0.5 lands in the middle at
      // any zoom.
      ax = ((p.x - v.panOffset.x) * v.zoom + 1) * 0.5 * v.width - 0.5;
      ay = ((c * p.y + v.panOffset.y) * v.zoom + 1) * 0.5 * v.height - 0.5;
    }
    // Zoom can carry a point far out; the limit keeps the casts to int32_t below within range.
    if (!std::isfinite(ax) || !std::isfinite(ay) || std::fabs(ax) > 1e8 || std::fabs(ay) > 1e8) continue;
    PerspNoteShown e;
    e.row = i;
    e.text = NoteText(d, i);
    e.ax = static_cast<int32_t>(std::nearbyint(ax));
    e.ay = static_cast<int32_t>(std::nearbyint(ay));
    const int32_t col = NoteColorOr(d, i, kNoteDefaultColor);
    e.colour = col == kPrefColour ? -1 : col;
    out.push_back(std::move(e));
  }
  return out;
}

// ---------------------------------------------------------------- flash rings

void PerspFlashRing(double x, double y, std::vector<float>& out) {
  out.clear();
  // Inner and outer points alternate, at radii 17.5 and 22.5. The 31 steps give 124 floats, and
  // the pair at 360 degrees repeats the first one to close the ring.
  for (int32_t deg = 0; deg <= 360; deg += 12) {
    const double a = deg * kPi / 180;
    const double cx = std::cos(a), sy = std::sin(a);
    out.insert(out.end(), {float(x + 17.5 * cx), float(y + 17.5 * sy), float(x + 22.5 * cx), float(y + 22.5 * sy)});
  }
}

std::vector<Point> PerspFlashPoints(Perspect& v, int32_t frame) {
  std::vector<Point> out;
  if (!v.doc || UiState(*v.doc).flash_phase < 0) return out;
  SceneDoc& d = *v.doc;
  const Transform map = ScreenMap(v, frame);
  for (int32_t t : UiState(d).flash_list) {
    // The list holds row numbers, and a listed tracker may no longer exist.
    if (!RowExists(d, A_TRACKER, t)) continue;
    Vector P;
    if (!Trk(d).GetTrkSolvedWorld(t, frame, P) || !Finite(P)) continue;
    const Vector q = P * map;
    // Depth is positive in front of the eye. The negated test also drops a depth that is not a
    // number.
    if (!(q.z > 0) || !Finite(q)) continue;
    const Point s = v.ScreenOf(q);
    if (std::isfinite(s.x) && std::isfinite(s.y)) out.push_back(s);
  }
  return out;
}

// ---------------------------------------------------------------- lens of the lock

void PerspLockedLens(const Perspect& v, int32_t frame, SolverLensEng& eng, double& aspect) {
  // Stays 1 when there is no usable shot aspect, so callers can divide by it.
  aspect = 1;
  const int32_t s = LockedShot(v);
  if (s < 0) {
    // A free view has no lens: points pass undistorted.
    eng.InitUndistorted(1.0);
    eng.SelectKernels();
    return;
  }
  const double a = ShotAspect(*v.doc, s);
  if (a > 0) aspect = a;
  const int32_t root = v.RootCamera(v.lockObj);
  SolverLensParms lens;
  // The lens is read from the root camera when there is one, else from the locked object itself.
  GetObjLensModel(*v.doc, root >= 0 ? root : v.lockObj, frame, lens);
  eng.Setup(lens, aspect);
}

// ---------------------------------------------------------------- names

namespace {

// A name's colour: the selected, the active object's (its own colour, else
// by kind) or another object's.
void NameColour(const TrackerRow& r, bool sel, bool act, bool supd, PerspTrackerName& L) {
  // The tracker's own colour counts only while its object is active and it is not selected;
  // selection hides it. The mask keeps the low 24 bits.
  const int32_t own = r.Int(TRACKER_COLOR, kPrefColour);
  if (sel) {
    L.colourIndex = 9;
  } else if (act) {
    if (own != kPrefColour) {
      L.rgb = own & 0xFFFFFF;
    } else {
      L.colourIndex = r.Zwt() ? 114 : supd ? 10 : 115;
    }
  } else {
    L.colourIndex = 24;
  }
}

}  // namespace

// Names and their screen places for the trackers the name flags ask for. A solved tracker is
// placed by its world position. An unsolved one is placed by its image position, which has a
// meaning only when the view is locked to the tracker's shot; otherwise it gets no name.
std::vector<PerspTrackerName> PerspTrackerNames(Perspect& v, int32_t frame) {
  std::vector<PerspTrackerName> out;
  if (!v.doc) return out;
  SceneDoc& d = *v.doc;
  const bool all = UiState(d).TestTaffyFlag(PERSP_TRK_ALL_NAMES), sup = UiState(d).TestTaffyFlag(PERSP_TRK_SUP_NAMES),
             selNames = UiState(d).TestTaffyFlag(PERSP_TRK_SEL_NAMES);
  if (!all && !sup && !selNames) return out;
  const bool locked = RowExists(d, A_OBJECT, v.lockObj);
  const int32_t e = LockedShot(v);
  SolverLensEng eng;
  double aspect = 1;
  PerspLockedLens(v, frame, eng, aspect);
  const double invTan = 1 / std::tan(v.fov / 2);
  const Transform map = ScreenMap(v, frame);
  const Transform inv = Transform::Inverse(v.viewXform);
  const NodeTab* rows = SceneTableAt(d, A_TRACKER);
  const int32_t n = rows ? rows->Count() : 0;
  for (int32_t t = 0; t < n; ++t) {
    const TrackerRow r(rows, t);
    if (!r.Valid()) continue;
    const bool supd = r.Blip() < 0;
    const int32_t obj = r.Obj();
    bool act = obj == d.activeObject;
    const bool sel = act && r.Selected();
    if (!(all || (selNames && sel) || (sup && supd))) continue;
    if (v.showOnlyLocked && locked) {
      if (obj != v.lockObj) continue;
      // In a view showing only the locked object, its trackers take the active object's colours
      // even when another object is active.
      act = true;
    } else {
      if (!(sel || !UiState(d).TestTaffyFlag(PERSP_TRK_ONLY_SELECTED))) continue;
      if (UiState(d).TestViewFlag(PERSP_VIEW_ONLY_OBJECT) && !act) continue;
    }
    PerspTrackerName L;
    L.row = t;
    Vector P;
    Point uv;
    if (Trk(d).GetTrkSolvedWorld(t, frame, P) && r.Int(TRACKER_ISSOLVED, 1)) {
      // A solved tracker with an unusable position is dropped here; it does not fall back to its
      // image position.
      if (!Finite(P)) continue;
      const Vector q = P * map;
      if (!(q.z > 0) || !Finite(q)) continue;
      const Point s = v.ScreenOf(q);
      L.x = s.x, L.y = s.y;
    } else if (e >= 0 && ObjectRow(d, obj).Shot() == e && TrackerUv(d, t, frame, uv)) {
      double x, y;
      if (ShotIs360(d, e)) {
        bool ok = false;
        const Vector dir = VrDirection(v, frame, uv, &ok);
        // Only the rotation rows of the inverse are used, because a direction has no position to
        // shift.
        const Vector q = dir.x * inv.Row(0) + dir.y * inv.Row(1) + dir.z * inv.Row(2);
        // Leaves out directions behind the view or nearly sideways, where the division by q.z
        // would flip or blow up.
        if (!(q.z < -0.1)) continue;
        // Through the view map's scaling: x' = x / d, y' = -y a / d, z' = -z.
        x = -q.x / q.z * invTan;
        y = q.y / q.z * invTan * (static_cast<double>(v.width) / v.height);
      } else {
        const Point w = eng.Undistort(uv, invTan);
        x = w.x;
        y = w.y * (static_cast<double>(v.width) / v.height) / aspect;
      }
      L.x = ((x - v.panOffset.x) * v.zoom + 1) * v.width / 2 - 0.5;
      // The 0.02 puts the name a little below the mark: 10 pixels at height 1000 and zoom 1.
      L.y = ((y + 0.02 + v.panOffset.y) * v.zoom + 1) * v.height / 2 - 0.5;
    } else {
      continue;
    }
    if (!std::isfinite(L.x) || !std::isfinite(L.y) || std::fabs(L.x) > 1e8 || std::fabs(L.y) > 1e8) continue;
    NameColour(r, sel, act, supd, L);
    L.name = r.Name();
    out.push_back(std::move(L));
  }
  return out;
}

// ---------------------------------------------------------------- 2-D marks and links

void Perspect::AddPlanarRect(int32_t t, int32_t frame) {
  // Planar placements are not kept yet: nothing to add.
  (void)t, (void)frame;
}

void Perspect::InsertFlexPoint(int32_t flex, int32_t x, int32_t y, int32_t frame) {
  // Control points cannot be added to a flex yet.
  (void)flex, (void)x, (void)y, (void)frame;
  forms.click->Beep();
}

namespace {

// A tracker's 2-D mark for a tracker that passed the filter of the pass.
void Add2DMark(Perspect& v, const PerspTrkPass& p, const TrackerRow& r, int32_t t, int32_t frame, int32_t linkedFlag,
               const SolverLensEng& lens, double invTan) {
  SceneDoc& d = *v.doc;
  Point uv;
  if (!TrackerUv(d, t, frame, uv)) return;
  if (!std::isfinite(invTan) || invTan <= 0 || !(v.nearClip > 0)) return;
  // In select_mode the vertices carry the tracker's row in place of its colour.
  const int32_t value = v.select_mode ? t : PerspTrkPassColor(p, r, t, linkedFlag != 0);
  const int32_t shot = ObjectRow(d, r.Obj()).Shot();
  Vector C;
  if (ShotIs360(d, shot)) {
    bool ok = false;
    const Vector dir = VrDirection(v, frame, uv, &ok);
    C = v.viewXform.Origin() + dir * (3 * v.nearClip);
  } else {
    const double a = lens.aspect > 0 ? lens.aspect : 1;
    const Point w = lens.Undistort(uv, invTan);
    C = FlatImagePoint(v, w, invTan, a);
  }
  if (!Finite(C)) return;
  // Half the mark's side is 1% of the half-width of the view at the near distance, so the size on
  // screen does not depend on fov or near clip. At 90 degrees and near 1 it is 0.01.
  const double m = std::tan(v.fov / 2) * v.nearClip * 0.01;
  const Vector X = v.viewXform.Row(0) * m, Y = v.viewXform.Row(1) * m;
  const Vector sq[4] = {C - X - Y, C + X - Y, C + X + Y, C - X + Y};
  // Vertices go in as pairs, one pair a line: four sides, with k = 3 wrapping back to corner 0,
  // then the two strokes of the cross. That makes 12 vertices a mark.
  for (int k = 0; k < 4; ++k) {
    v.AddMarkVertex(sq[k], value);
    v.AddMarkVertex(sq[(k + 1) % 4], value);
  }
  v.AddMarkVertex(C + Y, value);
  v.AddMarkVertex(C - Y, value);
  v.AddMarkVertex(C - X, value);
  v.AddMarkVertex(C + X, value);
}

// The row may carry a 2-D mark: it passes the filter, is not a planar
// tracker (its corners are not kept yet) and is not solved.
bool Takes2DMark(const PerspTrkPass& p, const TrackerRow& r) {
  return PerspTrkPassOk(p, r) && r.Int(TRACKER_TYPE, TRK_TYPE_MATCH) != TRK_TYPE_PLANAR && !r.SolvedState();
}

}  // namespace

// One mark outside the batch. The filter is set up anew on each call, which is why
// PerspBuild2DMarks sets it up once and calls Add2DMark directly. lens and invTan must belong to
// the current view and frame.
void Perspect::AddTracker2DMark(int32_t t, int32_t frame, int32_t linkedFlag, const SolverLensEng& lens, double invTan) {
  PerspTrkPass p;
  PerspTrkPassInit(*this, p);
  const TrackerRow r(p.trackers, t);
  if (Takes2DMark(p, r)) Add2DMark(*this, p, r, t, frame, linkedFlag, lens, invTan);
}

void PerspBuild2DMarks(Perspect& v, int32_t frame, const std::vector<uint8_t>* linked) {
  // Cleared before any return, so that old marks vanish when the view is unlocked.
  v.markVerts.clear();
  v.markItems.clear();
  const int32_t b = LockedShot(v);
  if (!v.doc || b < 0) return;
  SceneDoc& d = *v.doc;
  // The trackers that may carry a mark, by object of the locked shot in row
  // order and then by row.
  PerspTrkPass p;
  PerspTrkPassInit(v, p);
  const int32_t nobj = TableRows(d, A_OBJECT);
  std::vector<uint8_t> onShot(static_cast<size_t>(nobj), 0);
  for (int32_t o = 0; o < nobj; ++o)
    onShot[static_cast<size_t>(o)] = RowExists(d, A_OBJECT, o) && ObjectRow(d, o).Shot() == b;
  std::vector<std::vector<int32_t>> byObj(static_cast<size_t>(nobj));
  bool any = false;
  for (int32_t t = 0; t < p.count; ++t) {
    const TrackerRow r(p.trackers, t);
    if (r.SolvedState()) continue;  // the common case first: one read
    const int32_t o = r.Obj();
    if (o < 0 || o >= nobj || !onShot[static_cast<size_t>(o)] || !Takes2DMark(p, r)) continue;
    byObj[static_cast<size_t>(o)].push_back(t);
    any = true;
  }
  // Spares the lens set-up and the link search when no tracker qualifies.
  if (!any) return;
  SolverLensEng eng;
  double aspect = 1;
  PerspLockedLens(v, frame, eng, aspect);
  const double invTan = 1 / std::tan(v.fov / 2);
  // Declared outside the block because linked may point to it until the loop ends.
  std::vector<uint8_t> own;
  if (!linked) {
    Trk(d).MarkLinkedTrk(own);
    linked = &own;
  }
  // A tracker beyond the end of the linked list counts as not linked.
  for (const std::vector<int32_t>& list : byObj)
    for (int32_t t : list)
      Add2DMark(v, p, TrackerRow(p.trackers, t), t, frame,
                static_cast<size_t>(t) < linked->size() ? (*linked)[static_cast<size_t>(t)] : 0, eng, invTan);
}

// Writes six floats a line, the two ends in world coordinates, for each tracker with a link.
void PerspLinkLines(Perspect& v, int32_t frame, std::vector<float>& out) {
  out.clear();
  if (!v.doc) return;
  SceneDoc& d = *v.doc;
  const int32_t b = LockedShot(v);
  const bool locked = RowExists(d, A_OBJECT, v.lockObj);
  SolverLensEng eng;
  double aspect = 1;
  PerspLockedLens(v, frame, eng, aspect);
  const double invTan = 1 / std::tan(v.fov / 2);
  // World position of one end: the solved point, or for an unsolved tracker its image point on the
  // plane just beyond near. The latter needs a view locked to a shot.
  auto end = [&](int32_t t, Vector& p) {
    if (!RowExists(d, A_TRACKER, t)) return false;
    if (TrackerRow(d, t).SolvedState()) return Trk(d).GetTrkSolvedWorld(t, frame, p) && Finite(p);
    Point uv;
    if (!locked || b < 0 || !TrackerUv(d, t, frame, uv)) return false;
    p = FlatImagePoint(v, eng.Undistort(uv, invTan), invTan, aspect);
    return Finite(p);
  };
  const NodeTab* rows = SceneTableAt(d, A_TRACKER);
  const int32_t n = rows ? rows->Count() : 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t k = TrackerRow(rows, t).Link();
    if (k < 0) continue;
    // A locked view draws only links that start from a tracker of its shot; the linked tracker's
    // own shot is not compared.
    if (locked && ObjectRow(d, TrackerRow(d, t).Obj()).Shot() != b) continue;
    Vector p, q;
    // Both ends must be placed, or the line is left out whole.
    if (!end(t, p) || !end(k, q)) continue;
    out.insert(out.end(), {float(p.x), float(p.y), float(p.z), float(q.x), float(q.y), float(q.z)});
  }
}
