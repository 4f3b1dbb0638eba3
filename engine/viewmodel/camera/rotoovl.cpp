/*
 * Turns mouse messages over the camera view into spline edits, with st.mode linking one message to
 * the next. LeftDown hands over to PressSpline or PressCreate, which open an undo group and set
 * the mode; Move rebuilds the change from the state at the press; LeftUp or Cancel closes the
 * group. Drags and point drawing rest on a sub-undo mark: what was done before MarkSubUndo
 * survives a RollbackSubUndo, what came after it goes. Spline track 0 is the centre, track 1 the
 * vector that carries rotation and size, and tracks from 2 up are control points.
 */
#include "viewmodel/camera/rotoovl.h"

#include <cmath>
#include <vector>

#include "commands/lockwarn.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "viewmodel/camera/camedit.h"

bool gRotoDefaultCorner = false;

void RotoOverlayHost::ActivateShot(SceneDoc& doc, int32_t camera) { CamActivateShot(doc, camera); }

// Undoes pan and scale to get an image pixel, then maps the image's width to -aspect..aspect and
// its height to -1..1. With imgW 200, scaleX 2, panX 10 and aspect 1.5, mx 410 is image pixel 200
// and gives x = 1.5, while mx 210 gives 0. A zero scale or a size that isn't positive is replaced
// by 1 to avoid dividing by zero.
Point RotoWindowToShot(const CamOvlFrame& fr, double mx, double my, double aspect) {
  const double sx = fr.scaleX != 0 ? fr.scaleX : 1.0, sy = fr.scaleY != 0 ? fr.scaleY : 1.0;
  const double W = fr.imgW > 0 ? fr.imgW : 1, H = fr.imgH > 0 ? fr.imgH : 1;
  return Point(aspect * (((mx - fr.panX) / sx) * 2.0 / W - 1.0), ((my - fr.panY) / sy) * 2.0 / H - 1.0);
}

namespace {

// A lock attribute that isn't stored as an integer counts as unlocked, hence the type test before
// the read.
bool SplineLocked(const SceneDoc& doc, int32_t s) {
  return doc.GetSafeType(A_SPLINE, s, SPLINE_LOCK) == DT_INT && doc.GetInt(A_SPLINE, s, SPLINE_LOCK) != 0;
}

// The selection list may be missing or shorter than the spline's track count; a track it doesn't
// cover reads as unselected.
bool CpSelected(const SceneDoc& doc, int32_t s, int32_t t) {
  return t >= 0 && doc.GetSafeType(A_SPLINE, s, SPLINE_CPSEL) == DT_LIS && t < doc.GetCount(A_SPLINE, s, SPLINE_CPSEL) &&
         doc.GetInt(A_SPLINE, s, SPLINE_CPSEL, t) != 0;
}

void SetCpSelected(SceneDoc& doc, int32_t s, int32_t t, bool on) {
  if (doc.GetSafeType(A_SPLINE, s, SPLINE_CPSEL) != DT_LIS) {
    const int32_t none = 0;
    doc.MakeList(DT_INT, &none, 4, A_SPLINE, s, SPLINE_CPSEL);
  }
  const int32_t v = on ? 1 : 0;
  doc.SetValue(DT_INT, &v, 4, A_SPLINE, s, SPLINE_CPSEL, t);
}

double ShotAspect(const SceneDoc& doc, int32_t shot) {
  const double a = ShotRow(doc, shot).Aspect(1.0);
  return a > 0 ? a : 1.0;
}

double Angle(Point v) { return std::atan2(v.y, v.x); }

}  // namespace

// Closes a gesture still under way, so its undo group isn't left open. Cancel calls back into
// host_, which therefore has to outlive the overlay.
RotoOverlay::~RotoOverlay() {
  if (st.mode != kRotoIdle && st.mode <= kRotoDrawCircle) Cancel();
}

// The gesture's spline and track still exist (an undo elsewhere or a script
// may have removed them); otherwise the gesture is dropped.
bool RotoOverlay::Valid() {
  RotoAxs roto(doc_);
  // With no spline there is nothing to go stale. A track of -1, the outline, passes the next test
  // as long as the spline exists.
  if (st.spline < 0) return true;
  if (st.spline < roto.GetSplineCount() && st.track < roto.SplineTrackCount(st.spline)) return true;
  if (st.mode != kRotoIdle && st.mode <= kRotoDrawCircle) {
    doc_.AbandonUndo();
    host_.Capture(false);
    host_.ShowCursor(true);
  }
  // A mode above kRotoDrawCircle isn't one of the gestures here (st.mode can also hold a spinner's
  // control id), so it stays as it is while the spline and track are forgotten.
  if (st.mode <= kRotoDrawCircle) st.mode = kRotoIdle;
  st.spline = -1, st.track = -1;
  return false;
}

int32_t RotoOverlay::Hit(const RotoView& v, double mx, double my, int32_t& track, double* frac) {
  int32_t spline = -1;
  PickCamSpline(doc_, v.shot, doc_.currentFrame, v.spl, static_cast<int32_t>(std::lround(mx)),
                static_cast<int32_t>(std::lround(my)), spline, &track, frac);
  return spline;
}

// Switches the tool off after one use, unless the singleSpline preference is 0 or the tool is
// sticky. The comparison with st.tool keeps a tool chosen in the meantime from being cleared.
void RotoOverlay::ToolUsed(RotoTool tool) {
  if (PrefInt(PREF_singleSpline, 1) != 0 && !st.stickyTool && st.tool == tool) {
    st.tool = RotoTool::None;
    host_.ToolDone(tool);
  }
}

// Adds a control point behind the last track, keyed at the current frame. A fresh spline has
// tracks 0 and 1, so n is 2 and its first point becomes track 2. The caller decides with
// MarkSubUndo whether the point stays or goes at the next rollback.
void RotoOverlay::AppendPoint(Point at) {
  RotoAxs roto(doc_);
  const int32_t n = roto.SplineTrackCount(st.spline);
  if (n < 2 || !roto.InsertSplineCP(st.spline, n - 1)) return;
  roto.SetSplineTrackKey(st.spline, n, doc_.currentFrame, at);
  roto.SetSplineCorner(st.spline, n, gRotoDefaultCorner);
  st.track = n;
}

int32_t RotoOverlay::LeftDown(const RotoView& v, double mx, double my, int32_t mods) {
  // The answer can be ignored here: a dropped gesture leaves the mode idle, and the press then
  // starts afresh.
  Valid();
  RotoAxs roto(doc_);
  if (st.mode == kRotoDrawPoints) {
    // The rollback removes the point that followed the cursor since the last mark. The one
    // appended at the press is followed by a new mark, so later moves can't take it away.
    doc_.RollbackSubUndo();
    AppendPoint(RotoWindowToShot(v.spl.fr, mx, my, roto.GetSplineShotAspect(st.spline)));
    doc_.MarkSubUndo();
    host_.Refresh();
    return 1;
  }
  if (st.mode != kRotoIdle) return 0;
  int32_t track = -1;
  double frac = -1;
  // An inactive camera skips the hit test, so a press there can still create a spline; PressCreate
  // then activates the camera.
  const int32_t s = v.cameraActive ? Hit(v, mx, my, track, &frac) : -1;
  if (s >= 0) {
    st.spline = s, st.track = track;
    st.pressPx = Point(mx, my);
    st.pressPos = RotoWindowToShot(v.spl.fr, mx, my, roto.GetSplineShotAspect(s));
    st.moved = false;
    PressSpline(s, track, frac, mods);
    return 1;
  }
  if (st.tool != RotoTool::Create && st.tool != RotoTool::Box && st.tool != RotoTool::Circle) return 0;
  PressCreate(v, mx, my);
  return 1;
}

// A press on spline s: on its outline (track < 0), its centre (0) or a
// control point (2 and up), as the tool and the keys say.
void RotoOverlay::PressSpline(int32_t s, int32_t track, double frac, int32_t mods) {
  RotoAxs roto(doc_);
  const bool shift = mods & kRotoShift, ctrl = mods & kRotoCtrl, alt = mods & kRotoAlt;
  if (st.tool == RotoTool::ImportTracker) {
    doc_.BeginUndo();
    // Works on st.spline and st.track, which LeftDown has to set before it calls this method.
    if (ImportTrackerToCP(mods)) {
      roto.SetSelectedSpline(s);
      doc_.AcceptUndo("Import Tracker");
      ToolUsed(RotoTool::ImportTracker);
      host_.Refresh();
    } else {
      doc_.AbandonUndo();
    }
  } else if (shift && track < 0) {
    doc_.BeginUndo();
    if (roto.InsertSplineCP(s, frac)) {
      roto.SetSelectedSpline(s);
      doc_.AcceptUndo("Add spline point");
    } else {
      doc_.AbandonUndo();
    }
    host_.Refresh();
  } else if (track < 0) {
    // A locked spline can't be dragged by its outline. No undo group is open yet, and LeftDown
    // still reports the press as taken.
    if (SplineLocked(doc_, s)) return;
    doc_.BeginUndo();
    roto.SetSelectedSpline(s);
    // Marked after the selection change, so the rollback in Move undoes the motion but keeps the
    // spline selected.
    doc_.MarkSubUndo();
    host_.Capture(true);
    host_.Refresh();
    st.mode = alt && ctrl ? kRotoScaleRotate : alt ? kRotoScale : ctrl ? kRotoRotate : kRotoTranslate;
  } else if (track >= 2 && (shift || ctrl)) {
    // Shift adds the point to the selection and Ctrl toggles it. Either is complete at the press:
    // the mode stays idle and no drag follows.
    doc_.BeginUndo();
    SetCpSelected(doc_, s, track, shift ? true : !CpSelected(doc_, s, track));
    doc_.AcceptUndo(shift ? "Select spline point" : "Toggle spline point selection");
    host_.Refresh();
  } else if (track >= 2 || (track == 0 && !shift && !ctrl)) {
    doc_.BeginUndo();
    roto.SetSelectedSpline(s);
    // A press on a selected point keeps the group, so the whole group can be dragged. A press on
    // an unselected one replaces the selection with it alone.
    if (!CpSelected(doc_, s, track)) {
      const int32_t n = roto.SplineTrackCount(s);
      for (int32_t t = 0; t < n; ++t)
        if (CpSelected(doc_, s, t)) SetCpSelected(doc_, s, t, false);
      SetCpSelected(doc_, s, track, true);
    }
    doc_.MarkSubUndo();
    host_.Capture(true);
    host_.Refresh();
    st.mode = kRotoDragPoints;
  } else {
    // Reached by a press on the centre with Shift or Ctrl held, or by a hit on track 1.
    doc_.BeginUndo();
    roto.SetSelectedSpline(-1);
    doc_.AcceptUndo("Deselect spline");
    st.spline = -1;
    host_.Refresh();
  }
}

// A press off the splines with the Create, Box or Circle tool: a new spline.
void RotoOverlay::PressCreate(const RotoView& v, double mx, double my) {
  RotoAxs roto(doc_);
  const int32_t f = doc_.currentFrame;
  const Point at = RotoWindowToShot(v.spl.fr, mx, my, ShotAspect(doc_, v.shot));
  st.pressPx = Point(mx, my);
  // LeftUp compares lastPos with pressPos to see whether a box or circle spans anything, so both
  // start out equal.
  st.pressPos = st.lastPos = at;
  st.moved = false;
  doc_.BeginUndo();
  host_.ActivateShot(doc_, v.spl.object);
  if (st.tool == RotoTool::Create) {
    st.spline = roto.NewSpline(v.shot, kSplineEmpty, Point(), Point());
    roto.SetSelectedSpline(st.spline);
    // This press places the centre; control points come with the presses that follow. Begun at
    // frame 40, the drawing gets the same centre position keyed at 0 and at 40.
    roto.SetSplineTrackKey(st.spline, 0, 0, at);
    if (f != 0) roto.SetSplineTrackKey(st.spline, 0, f, at);
    st.track = 0;
    st.mode = kRotoDrawPoints;
    doc_.MarkSubUndo();
  } else {
    const bool box = st.tool == RotoTool::Box;
    // Starts with both corners at the press. No sub-undo mark is set, because Move drops the whole
    // group and creates the shape again.
    st.spline = roto.NewSpline(v.shot, box ? kSplineBox : kSplineCircle, at, at);
    roto.SetSelectedSpline(st.spline);
    st.track = -1;
    st.mode = box ? kRotoDrawBox : kRotoDrawCircle;
  }
  host_.Refresh();
  host_.Capture(true);
  host_.ShowCursor(false);
}

// Applies the full change from the press to cursor point c. Move must roll back to the mark first;
// otherwise the positions read here would already hold the previous move and the motion would add
// up.
void RotoOverlay::ApplyDrag(Point c) {
  RotoAxs roto(doc_);
  const int32_t s = st.spline, f = doc_.currentFrame;
  const Point p = st.pressPos;
  const Point O = roto.GetSplineTrackPos(s, 0, f, true);
  if (st.mode == kRotoDragPoints) {
    const int32_t n = roto.SplineTrackCount(s);
    // The offset is taken from the hit track, not from the press position, so that track lands
    // exactly on the cursor. If it was at (0.2, 0.1) and c is (0.5, 0.1), d is (0.3, 0), and
    // another selected point at (0.4, 0.4) goes to (0.7, 0.4).
    const Point d = c - roto.GetSplineTrackPos(s, st.track, f);
    std::vector<Point> at(static_cast<size_t>(n));
    // Positions are read before the first key is written, so a write to one track can't affect the
    // starting point of another.
    for (int32_t t = 0; t < n; ++t) at[t] = roto.GetSplineTrackPos(s, t, f);
    for (int32_t t = 0; t < n; ++t)
      if (CpSelected(doc_, s, t)) roto.SetSplineTrackKey(s, t, f, at[t] + d);
    // With keyAll, tracks that have no key at this frame get one with their present value. A
    // locked spline gets the complaint instead.
    if (st.keyAll) {
      if (SplineLocked(doc_, s)) {
        ComplainLocked(doc_);
      } else {
        for (int32_t t = 0; t < n; ++t)
          if (!roto.IsSplineTrackKey(s, t, f))
            roto.SetSplineTrackKey(s, t, f, roto.GetSplineTrackPos(s, t, f, true), true, true);
      }
    }
    return;
  }
  if (st.mode == kRotoTranslate) {
    roto.SetSplineTrackKey(s, 0, f, O + (c - p), true, true);
    return;
  }
  const Point cv = c - O, pv = p - O;
  // If the cursor or the press lies on the centre, there is no direction to measure and the ratio
  // would be 0 or a division by zero. Such a move leaves angle 0 and factor 1.
  const bool degenerate = (cv.x == 0 && cv.y == 0) || (pv.x == 0 && pv.y == 0);
  const double a = degenerate || st.mode == kRotoScale ? 0.0 : Angle(cv) - Angle(pv);
  const double r = degenerate || st.mode == kRotoRotate ? 1.0 : std::hypot(cv.x, cv.y) / std::hypot(pv.x, pv.y);
  const Point h = roto.GetSplineTrackPos(s, 1, f, true);
  const double cs = std::cos(a), sn = std::sin(a);
  // Rotation and scale are written to track 1 alone. With the centre at (0, 0), a press at (0.2,
  // 0) and the cursor at (0, 0.4), a is a quarter turn and r is 2, so a vector of (0.1, 0) becomes
  // (0, 0.2).
  roto.SetSplineTrackKey(s, 1, f, Point((cs * h.x - sn * h.y) * r, (sn * h.x + cs * h.y) * r), true, true);
}

int32_t RotoOverlay::Move(const RotoView& v, double mx, double my, int32_t mods) {
  (void)mods;
  if (!Valid()) return 1;
  RotoAxs roto(doc_);
  switch (st.mode) {
    case kRotoDragPoints:
    case kRotoTranslate:
    case kRotoRotate:
    case kRotoScale:
    case kRotoScaleRotate: {
      if (!st.moved) {
        // Small jitter doesn't turn a click into a drag: an offset of (2, 2) pixels is ignored,
        // (3, 0) starts it. Once moved is set the test is skipped, so the drag can return to where
        // it began.
        if (std::fabs(mx - st.pressPx.x) < 3 && std::fabs(my - st.pressPx.y) < 3) return 1;
        st.moved = true;
      }
      doc_.RollbackSubUndo();
      ApplyDrag(RotoWindowToShot(v.spl.fr, mx, my, roto.GetSplineShotAspect(st.spline)));
      host_.Refresh();
      return 1;
    }
    case kRotoDrawPoints: {
      const Point c = RotoWindowToShot(v.spl.fr, mx, my, roto.GetSplineShotAspect(st.spline));
      if (c.x == st.lastPos.x && c.y == st.lastPos.y) return 1;
      st.lastPos = c;
      doc_.RollbackSubUndo();
      roto.SetSelectedSpline(st.spline);
      // Left unmarked on purpose of the rollback above: this point follows the cursor until a
      // press fixes one.
      AppendPoint(c);
      host_.Refresh();
      return 1;
    }
    case kRotoDrawBox:
    case kRotoDrawCircle: {
      const Point c = RotoWindowToShot(v.spl.fr, mx, my, ShotAspect(doc_, v.shot));
      if (c.x == st.lastPos.x && c.y == st.lastPos.y) return 1;
      st.lastPos = c;
      // The shape is made anew from the press corner to the cursor. Abandoning the group also
      // drops the activation and the earlier spline, so both are redone and st.spline is set
      // again.
      doc_.AbandonUndo();
      doc_.BeginUndo();
      host_.ActivateShot(doc_, v.spl.object);
      st.spline = roto.NewSpline(v.shot, st.mode == kRotoDrawBox ? kSplineBox : kSplineCircle, st.pressPos, c);
      roto.SetSelectedSpline(st.spline);
      host_.Refresh();
      return 1;
    }
    default:
      return 0;
  }
}

int32_t RotoOverlay::LeftUp(const RotoView& v, double mx, double my, int32_t mods) {
  (void)v, (void)mx, (void)my, (void)mods;
  if (!Valid()) return 1;
  switch (st.mode) {
    case kRotoDragPoints:
      // PressSpline selected the centre just so that ApplyDrag would move it; control points keep
      // their selection.
      if (st.track == 0) SetCpSelected(doc_, st.spline, 0, false);
      doc_.AcceptUndo(st.moved ? "Drag spline points" : "Select spline points");
      break;
    case kRotoTranslate:
    case kRotoRotate:
    case kRotoScale:
    case kRotoScaleRotate: {
      static const char* const names[] = {"Translate spline", "Rotate spline", "Scale spline",
                                          "Scale and rotate spline"};
      // The index relies on the four modes from kRotoTranslate to kRotoScaleRotate being
      // consecutive and in the order of names: kRotoScale is 57 - 55 = 2, "Scale spline".
      doc_.AcceptUndo(st.moved ? names[st.mode - kRotoTranslate] : "Select spline");
      break;
    }
    case kRotoDrawPoints:
      // A release doesn't end point-by-point drawing; the capture and the undo group stay open for
      // the next press.
      return 1;
    case kRotoDrawBox:
    case kRotoDrawCircle: {
      const bool box = st.mode == kRotoDrawBox;
      // A drag that ends where it began spans nothing: no spline is left.
      // The tool stays on then.
      const bool made = st.lastPos.x != st.pressPos.x || st.lastPos.y != st.pressPos.y;
      if (made) {
        doc_.AcceptUndo(box ? "Create Spline Box" : "Create Spline Circle");
      } else {
        doc_.AbandonUndo();
        st.spline = -1;
      }
      host_.ShowCursor(true);
      // The mode goes idle before the capture is released, so a Cancel triggered by losing the
      // capture finds nothing to abandon.
      st.mode = kRotoIdle;
      host_.Capture(false);
      if (made) ToolUsed(box ? RotoTool::Box : RotoTool::Circle);
      host_.Refresh();
      return 1;
    }
    default:
      return 0;
  }
  st.mode = kRotoIdle;
  host_.Capture(false);
  host_.Refresh();
  return 1;
}

int32_t RotoOverlay::DoubleClick(const RotoView& v, double mx, double my, int32_t mods) {
  (void)mods;
  if (!Valid()) return 1;
  RotoAxs roto(doc_);
  if (st.mode == kRotoDrawPoints) {
    // Drops the point following the cursor, so that the last fixed point is the one toggled. The
    // mark afterwards keeps the toggle through later rollbacks.
    doc_.RollbackSubUndo();
    const int32_t last = roto.SplineTrackCount(st.spline) - 1;
    if (last >= 2) roto.SetSplineCorner(st.spline, last, !roto.IsSplineCorner(st.spline, last));
    doc_.MarkSubUndo();
    host_.Refresh();
    gRotoDefaultCorner = !gRotoDefaultCorner;
    return 1;
  }
  if (st.mode != kRotoIdle || !v.cameraActive) return 0;
  int32_t track = -1;
  const int32_t s = Hit(v, mx, my, track, nullptr);
  if (s < 0 || track < 0) return 0;
  doc_.BeginUndo();
  // The hit point decides the new type for the whole selection, so mixed points end up alike
  // instead of each being flipped.
  const bool corner = !roto.IsSplineCorner(s, track);
  const int32_t n = roto.SplineTrackCount(s);
  for (int32_t t = 0; t < n; ++t)
    if (CpSelected(doc_, s, t)) roto.SetSplineCorner(s, t, corner);
  doc_.AcceptUndo("Change spline handle type");
  host_.Refresh();
  return 1;
}

void RotoOverlay::EndDrawing() {
  RotoAxs roto(doc_);
  st.mode = kRotoIdle;
  // The point that followed the cursor goes; fewer than three points left
  // make no spline, and the tool stays on.
  doc_.RollbackSubUndo();
  // Tracks 0 and 1 come on top of the control points, so three points mean a count of 5.
  const bool made = roto.SplineTrackCount(st.spline) >= 5;
  if (made) {
    doc_.AcceptUndo("Create spline");
  } else {
    doc_.AbandonUndo();
    st.spline = -1;
  }
  host_.ShowCursor(true);
  host_.Capture(false);
  if (made) ToolUsed(RotoTool::Create);
  host_.Refresh();
}

int32_t RotoOverlay::Cancel() {
  switch (st.mode) {
    case kRotoDrawPoints:
      EndDrawing();
      return 1;
    case kRotoDragPoints:
    case kRotoTranslate:
    case kRotoRotate:
    case kRotoScale:
    case kRotoScaleRotate:
    case kRotoDrawBox:
    case kRotoDrawCircle:
      // Abandoning the undo removes a box or circle being drawn, so its index is forgotten. The
      // other drags keep st.spline, as their spline existed before the press. The test has to come
      // before the mode is reset.
      if (st.mode >= kRotoDrawBox) st.spline = -1, host_.ShowCursor(true);
      st.mode = kRotoIdle;
      doc_.AbandonUndo();
      host_.Capture(false);
      host_.Refresh();
      return 1;
    default:
      return 0;
  }
}

int32_t RotoOverlay::RightDown(const RotoView& v, double mx, double my, int32_t mods) {
  if (!Valid()) return 1;
  if (st.mode != kRotoIdle) return Cancel();
  RotoAxs roto(doc_);
  int32_t track = -1;
  const int32_t s = Hit(v, mx, my, track, nullptr);
  if (s < 0 || track < 0) return 0;
  const int32_t f = doc_.currentFrame;
  doc_.BeginUndo();
  bool changed = false;
  const char* name = "Kill spline key";
  if (mods & kRotoShift) {
    changed = roto.DeleteSplineCP(s, track);
    name = "Kill spline point";
  } else {
    const int32_t n = roto.SplineTrackCount(s);
    // A hit on a selected point acts on the whole selection, a hit on an unselected one on that
    // track alone; keyAll takes in all tracks, the centre and track 1 included.
    const bool group = st.keyAll || CpSelected(doc_, s, track);
    if (st.keyAll) name = "Kill all spline keys";
    for (int32_t t = 0; t < n; ++t) {
      if (group ? !(st.keyAll || CpSelected(doc_, s, t)) : t != track) continue;
      // The call stands before "|| changed" because the other order would stop unkeying after the
      // first success.
      if (roto.IsSplineTrackKey(s, t, f)) changed = roto.UnkeySplineTrack(s, t, f) || changed;
    }
  }
  if (changed)
    doc_.AcceptUndo(name);
  else
    doc_.AbandonUndo();
  host_.Refresh();
  return 1;
}

int32_t RotoOverlay::Cursor(const RotoView& v, double mx, double my, int32_t mods) {
  if (!v.cameraActive || st.mode != kRotoIdle) return 0;
  int32_t track = -1;
  double frac = -1;
  const int32_t s = Hit(v, mx, my, track, &frac);
  if (s < 0 || SplineLocked(doc_, s)) return 0;
  // Shift over the outline offers an insert, but over a point the view keeps its own cursor.
  // Further down, Alt is tested before Ctrl, so holding both shows the scale cursor.
  if (mods & kRotoShift) return track >= 0 ? 0 : kRotoCursorInsert;
  if (track >= 0) return kRotoCursorPoint;
  return mods & kRotoAlt ? kRotoCursorScale : mods & kRotoCtrl ? kRotoCursorRotate : kRotoCursorPoint;
}

// Writes keys without opening an undo group; PressSpline wraps the call in one and abandons it on
// false.
bool RotoOverlay::ImportTrackerToCP(int32_t mods) {
  TrkAxs& trk = Trk(doc_);
  trk.RebuildSelCache();
  if (trk.NSelected() != 1) {
    host_.Warn("Pre-select exactly one tracker");
    return false;
  }
  RotoAxs roto(doc_);
  const int32_t s = st.spline;
  int32_t track = st.track;
  if (s < 0 || track < 0 || s >= roto.GetSplineCount() || track >= roto.SplineTrackCount(s)) return false;
  // With Shift or Ctrl, a hit on the centre sends the path to track 1 instead.
  if (track == 0 && (mods & (kRotoShift | kRotoCtrl))) track = 1;
  const int32_t yes =
      host_.AskYesNoCancel("Import the tracker's relative motion (YES), or move to absolute position (NO)?");
  if (yes < 0) return false;
  const int32_t t = trk.NthSelected(0);
  const double a = roto.GetSplineShotAspect(s);
  const int32_t f = doc_.currentFrame;
  Point off;
  Point pos;
  double fom = 0;
  if (yes == 1) {
    if (!(trk.GetTrkFrame(t, f, pos, fom, false) & TRK_VALID)) return false;
    // For relative motion the offset keeps the point where it is at the current frame, which needs
    // a valid tracker there. With aspect 1.5, a tracker at (0.2, 0.1) and a point at (0.5, 0.3),
    // off is (0.2, 0.2); a frame with the tracker at (0.4, 0.1) then gets a key at (0.8, 0.3).
    off = roto.GetSplineTrackPos(s, track, f) - Point(a * pos.x, pos.y);
  }
  const int32_t shot = doc_.activeShot;
  if (shot < 0 || shot >= TableRows(doc_, A_SHOT)) return false;
  const int32_t first = ShotRow(doc_, shot).Start(), last = ShotRow(doc_, shot).End();
  for (int32_t k = first; k <= last; ++k)
    if (trk.GetTrkFrame(t, k, pos, fom, false) & TRK_VALID)
      roto.SetSplineTrackKey(s, track, k, Point(a * pos.x, pos.y) + off, false);
  // Frames without a valid tracker position got no key in the loop; the interpolation runs once,
  // after the last key is set.
  roto.InterpolateSplineTrack(s, track);
  return true;
}
