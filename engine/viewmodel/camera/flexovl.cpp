/*
 * Turns mouse messages over the camera view into undoable edits of curves and of a flex's start
 * and end points. LeftDown finds what was pressed and opens an undo group, Move rolls back to the
 * group's mark and applies the change afresh, and LeftUp accepts the group or, in a drawing, fixes
 * one point and carries on. Between messages the state lives in st and in CurrentCurve and
 * CurrentCurveCP, which are held outside the class. Because the document can change between
 * messages, the press, move, release and lost-capture handlers call Valid first.
 */
#include "viewmodel/camera/flexovl.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/flexrough.h"
#include "viewmodel/base/thing.h"

Point FlexWindowToImage(const CamOvlFrame& fr, double mx, double my) {
  // A zero scale or a size that is not positive is replaced by 1, so the divisions below are
  // defined.
  const double sx = fr.scaleX != 0 ? fr.scaleX : 1.0, sy = fr.scaleY != 0 ? fr.scaleY : 1.0;
  const double W = fr.imgW > 0 ? fr.imgW : 1, H = fr.imgH > 0 ? fr.imgH : 1;
  // Removes the pan and scale, then maps 0..W to -1..1. With panX 10, scaleX 2 and imgW 200, pixel
  // 210 is image column 100 and gives 0.
  return Point(((mx - fr.panX) / sx) * 2.0 / W - 1.0, ((my - fr.panY) / sy) * 2.0 / H - 1.0);
}

// Indices are checked against the table counts, so an item naming a row beyond them gives -1. A
// curve without a usable flex still sets curve while the result is -1, which lets LeftDown edit
// it.
int32_t CurrentFlex(SceneDoc& doc, int32_t* curve) {
  if (curve) *curve = -1;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur) return -1;
  FlexAxs fx(doc);
  if (cur->Kind() == TK_FLEX) {
    const int32_t f = cur->FlexIndex();
    return f >= 0 && f < fx.FlexCount() ? f : -1;
  }
  if (cur->Kind() != TK_CURVE) return -1;
  const int32_t c = cur->CurveIndex();
  if (c < 0 || c >= fx.CurveCount()) return -1;
  if (curve) *curve = c;
  // The attribute is read as an integer only if it is stored as one; otherwise the curve counts as
  // having no flex.
  const int32_t f = doc.GetSafeType(A_CURVE, c, CURVE_FLEX) == DT_INT ? doc.GetInt(A_CURVE, c, CURVE_FLEX) : -1;
  return f >= 0 && f < fx.FlexCount() ? f : -1;
}

int32_t FlexCameraOf(const SceneDoc& doc, int32_t object) {
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return -1;
  return GetObjRoot(doc, object);
}

// Opens no undo group of its own; LeftDown wraps the call in one. The early returns leave
// FlexEndPick as it was, so the pick mode stays on for another press.
void SetFlexEndFromThing(SceneDoc& doc, const Thing* item) {
  const int32_t flex = CurrentFlex(doc);
  if (flex < 0 || !item) return;
  const int32_t k = item->Kind();
  // Part -1 of a flex is the whole curve, which has no single position; its control points and
  // ends (-2, -3) are accepted.
  const bool point = k == TK_TRACKER || k == TK_SEED || k == TK_EXTRA || (k == TK_FLEX && item->PartIndex() != -1);
  if (!point) return;
  const int32_t f = doc.currentFrame;
  Transform world;
  item->GetWorldTransform(f, world);
  const Vector p = world.Origin() * Transform::Inverse(FlexAxs(doc).GetFlexTrans(flex, f));
  if (UiState(doc).FlexEndPick == kFlexPickStart) doc.SetVector(p, A_FLEX, flex, FLEX_START);
  if (UiState(doc).FlexEndPick == kFlexPickEnd) doc.SetVector(p, A_FLEX, flex, FLEX_END);
  UiState(doc).FlexEndPick = 0;
}

namespace {

// The 5 x 5 square about the press that a drag must leave.
bool Left(const FlexEditState& st, double mx, double my) {
  // A press at x = 100 still counts as a click from just above 97 to just below 103; reaching
  // either limit starts the drag.
  return std::abs(mx - st.downPx.x) >= 3 || std::abs(my - st.downPx.y) >= 3;
}

}  // namespace

FlexOverlay::~FlexOverlay() {
  // Destroying the overlay in mid-gesture ends it as a lost capture would, so no undo group stays
  // open and no cursor stays hidden. This uses the document and the host, so both must outlive the
  // overlay.
  if (st.mode != kFlexIdle && st.mode <= kFlexDrawing) CaptureLost();
}

// The gesture's curve and control point still exist (an undo elsewhere or a
// script may have removed them); otherwise the gesture is dropped.
bool FlexOverlay::Valid() {
  // Modes above kFlexDrawing are spinner ids and have no curve to check.
  if (st.mode == kFlexIdle || st.mode > kFlexDrawing) return true;
  FlexAxs fx(doc_);
  const int32_t c = CurrentCurve;
  // The point index is checked only for point drags. A whole-curve drag holds -1, and in a drawing
  // the index may equal the point count, since it names the point about to be added.
  if (c >= 0 && c < fx.CurveCount() &&
      (st.mode == kFlexDragCurve || st.mode == kFlexDrawing || CurrentCurveCP < fx.CurvePointCount(c)))
    return true;
  doc_.AbandonUndo();
  host_.Capture(false);
  if (st.mode == kFlexDrawing) host_.ShowCursor(true);
  st.mode = kFlexIdle;
  CurrentCurve = -1, CurrentCurveCP = -1;
  return false;
}

bool FlexOverlay::ViewsActive(const FlexView& v) const {
  // The first test keeps a view with no object from matching when activeObject is also -1.
  return v.object >= 0 && v.object == doc_.activeObject;
}

// Searches only the curves seen by the active object's camera. The callers own the returned item,
// and PressCurve needs the parameter written to param to place an inserted point.
Thing* FlexOverlay::Pick(const FlexView& v, double mx, double my, double* param) {
  const int32_t cam = FlexCameraOf(doc_, doc_.activeObject);
  if (cam < 0) return nullptr;
  return PickCamCurve(doc_, cam, doc_.currentFrame, v.fr, v.highDpi, static_cast<int32_t>(std::lround(mx)),
                      static_cast<int32_t>(std::lround(my)), param);
}

// Hints at what LeftDown would do: drag a point without Shift, insert one on a curve with Shift. A
// curve without Shift, or a point with it, leaves the view's own cursor.
int32_t FlexOverlay::Cursor(const FlexView& v, double mx, double my, int32_t mods) {
  if (!ViewsActive(v)) return 0;
  std::unique_ptr<Thing> t(Pick(v, mx, my, nullptr));
  if (!t) return 0;
  const bool shift = mods & kFlexShift;
  if (t->PartIndex() >= 0 && !shift) return kFlexCursorPoint;
  if (t->PartIndex() < 0 && shift) return kFlexCursorInsert;
  return 0;
}

int32_t FlexOverlay::LeftDown(const FlexView& v, double mx, double my, int32_t mods) {
  Valid();
  // The press is taken but does nothing: a drawing fixes its points on release.
  if (st.mode == kFlexDrawing) return 1;
  if (st.mode != kFlexIdle || !ViewsActive(v)) return 0;
  int32_t curve = -1;
  const int32_t flex = CurrentFlex(doc_, &curve);
  // Waiting for a start or end point comes before all curve editing, and takes the press even when
  // no item is under it.
  if (UiState(doc_).FlexEndPick != 0 && flex >= 0) {
    std::unique_ptr<Thing> item(host_.PickItem(doc_, mx, my));
    if (item) {
      doc_.BeginUndo();
      SetFlexEndFromThing(doc_, item.get());
      doc_.AcceptUndo("Set Flex start/end point");
      host_.Refresh();
    }
    return 1;
  }
  if (UiState(doc_).CurveImportMode && PressCurveImport(mx, my)) return 1;
  double u = 0;
  std::unique_ptr<Thing> hit(Pick(v, mx, my, &u));
  // Recorded before PressCurve, since Move measures from them: downPx for the drag threshold,
  // downPos for the offset of a whole curve.
  st.downPx = Point(mx, my);
  st.downPos = FlexWindowToImage(v.fr, mx, my);
  st.moved = false;
  if (hit && PressCurve(*hit, curve, u, (mods & kFlexShift) != 0)) return 1;
  // Only a current curve with no points starts a drawing, so an existing curve is not extended by
  // a press on empty space.
  if (curve >= 0 && FlexAxs(doc_).CurvePointCount(curve) == 0) {
    doc_.BeginUndo();
    st.dragRef = st.downPos;
    st.mode = kFlexDrawing;
    CurrentCurve = curve, CurrentCurveCP = 0;
    // The mark is set while the curve is still empty. Each Move returns to it and adds the one
    // point that follows the cursor.
    doc_.MarkSubUndo();
    host_.Refresh();
    host_.Capture(true);
    host_.ShowCursor(false);
    return 1;
  }
  return 0;
}

// The curve-import mode's press: on a curve, the selected trackers imported
// to it (the rough import's dialog asked first); false off the curves.
bool FlexOverlay::PressCurveImport(double mx, double my) {
  std::unique_ptr<Thing> item(host_.PickItem(doc_, mx, my));
  // Returning false lets LeftDown go on to its ordinary curve handling.
  if (!item || item->Kind() != TK_CURVE) return false;
  doc_.BeginUndo();
  TrkAxs& trk = Trk(doc_);
  trk.RebuildSelCache();
  if (trk.NSelected() > 0) {
    RoughCurveImport imp;
    imp.Init(doc_, item->CurveIndex());
    if (host_.AskRoughImport(imp)) {
      imp.Run(doc_.currentFrame);
      // Run leaves in stop the frame where it ended, and the view goes there. Init set it to -1,
      // which moves nothing.
      if (imp.stop >= 0) doc_.currentFrame = imp.stop;
      // A press on the curve itself makes it current and ends the mode; on a control point the
      // mode stays on.
      if (item->PartIndex() == -1) {
        SetCurrentThing(doc_, item.get());
        UiState(doc_).CurveImportMode = false;
      }
    }
  } else {
    host_.Warn("Pre-select trackers to import from");
  }
  doc_.AcceptUndo("Import trackers to curve");
  host_.Refresh();
  return true;
}

// A press on a curve (at parameter u) or its control point: Shift on the
// curve inserts a point and drags it, a point drags, the current curve
// drags whole. False when the press starts nothing.
bool FlexOverlay::PressCurve(Thing& hit, int32_t curve, double u, bool shift) {
  const int32_t c = hit.CurveIndex(), j = hit.PartIndex();
  if (j < 0 && shift) {
    doc_.BeginUndo();
    const int32_t k = FlexAxs(doc_).InsertCurveCPAt(c, doc_.currentFrame, u);
    // Nothing was inserted, so the group is dropped, yet the press still counts as taken and
    // LeftDown starts nothing else.
    if (k < 0) {
      doc_.AbandonUndo();
      return true;
    }
    std::unique_ptr<Thing> cp(CurveThing::Make(doc_, c, k));
    SetCurrentThing(doc_, cp.get());
    // Marked after the insertion, so the rollbacks in Move undo the dragging but keep the new
    // point. A release without movement keeps it as well.
    doc_.MarkSubUndo();
    host_.Capture(true);
    st.mode = kFlexDragInserted;
    CurrentCurve = c, CurrentCurveCP = k;
    host_.Refresh();
    return true;
  }
  // Another curve's body is not dragged, but a control point of another curve is, and becomes the
  // current item.
  if (j < 0 && c != curve) return false;
  doc_.BeginUndo();
  doc_.MarkSubUndo();
  SetCurrentThing(doc_, &hit);
  host_.Capture(true);
  st.mode = j >= 0 ? kFlexDragPoint : kFlexDragCurve;
  CurrentCurve = c, CurrentCurveCP = j >= 0 ? j : -1;
  return true;
}

// Adds the drawing's control point CurrentCurveCP at the point, keyed at the
// current frame (and at frame 0 for the first point).
void FlexOverlay::DrawPoint(Point at) {
  FlexAxs fx(doc_);
  const int32_t c = CurrentCurve, j = CurrentCurveCP, f = doc_.currentFrame;
  // If the point cannot be added there is nothing to key.
  if (fx.AddCurveCP(c, j) < 0) return;
  // Drawn at frame 30, point 0 gets the same position at frames 0 and 30, and later points only at
  // 30. At frame 0 the one key below is enough.
  if (f != 0 && j == 0) {
    fx.KeyCurveCP(c, j, 0, at);
    fx.InterpolateCurveCP(c, j);
  }
  fx.KeyCurveCP(c, j, f, at);
  fx.InterpolateCurveCP(c, j);
}

int32_t FlexOverlay::Move(const FlexView& v, double mx, double my, int32_t mods) {
  (void)mods;
  if (!Valid()) return 1;
  const Point at = FlexWindowToImage(v.fr, mx, my);
  FlexAxs fx(doc_);
  const int32_t f = doc_.currentFrame;
  switch (st.mode) {
    case kFlexDragPoint:
    case kFlexDragInserted: {
      // The threshold applies only until it is first passed; after that the point can be brought
      // right back to where it started.
      if (!st.moved && !Left(st, mx, my)) return 1;
      st.moved = true;
      // Each move starts again from the mark, so keys set by earlier moves do not pile up.
      doc_.RollbackSubUndo();
      const int32_t c = CurrentCurve, j = CurrentCurveCP;
      std::unique_ptr<Thing> cp(CurveThing::Make(doc_, c, j));
      SetCurrentThing(doc_, cp.get());
      fx.KeyCurveCP(c, j, f, at);
      fx.InterpolateCurveCP(c, j);
      // The other points are keyed at the positions they already have at this frame, which pins
      // the whole curve here. Points with a key at this frame keep it.
      if (UiState(doc_).CurveKeyAll) {
        const int32_t n = fx.CurvePointCount(c);
        for (int32_t k = 0; k < n; ++k) {
          if (k == j || fx.IsCurveKey(c, k, f)) continue;
          fx.KeyCurveCP(c, k, f, fx.GetCurvePoint(c, k, f));
          fx.InterpolateCurveCP(c, k);
        }
      }
      host_.Refresh();
      return 1;
    }
    case kFlexDragCurve:
      if (!st.moved && !Left(st, mx, my)) return 1;
      st.moved = true;
      doc_.RollbackSubUndo();
      // The offset is the total since the press, not since the last move; that is right only
      // because of the rollback just before.
      fx.MoveCurveCPs(f, at - st.downPos, 1.0, 0.0);
      host_.Refresh();
      return 1;
    case kFlexDrawing:
      if (at == st.dragRef) return 1;
      st.dragRef = at;
      // Removes the point that followed the cursor; DrawPoint adds it again under the same index.
      doc_.RollbackSubUndo();
      DrawPoint(at);
      host_.Refresh();
      return 1;
    default:
      return 0;
  }
}

int32_t FlexOverlay::LeftUp(const FlexView& v, double mx, double my, int32_t mods) {
  (void)mods;
  if (!Valid()) return 1;
  switch (st.mode) {
    case kFlexDragPoint:
    case kFlexDragInserted:
    case kFlexDragCurve:
      doc_.AcceptUndo(st.mode == kFlexDragCurve ? "Drag curve" : "Drag curve pt");
      // Idle is set before the capture is released, so a CaptureLost arriving from that release
      // finds no gesture to end.
      st.mode = kFlexIdle;
      host_.Capture(false);
      host_.Refresh();
      return 1;
    case kFlexDrawing:
      // The moving point is replaced by one at the release position, and the new mark after it
      // protects it from later rollbacks. After three releases CurrentCurveCP is 3 and points 0 to
      // 2 are fixed. Capture stays on for the next point.
      doc_.RollbackSubUndo();
      st.dragRef = FlexWindowToImage(v.fr, mx, my);
      DrawPoint(st.dragRef);
      ++CurrentCurveCP;
      doc_.MarkSubUndo();
      host_.Refresh();
      return 1;
    default:
      return 0;
  }
}

// Ends the gesture under way: drags are abandoned, a drawing is kept with two
// or more fixed points (the one following the cursor is dropped first).
int32_t FlexOverlay::EndGesture(bool release) {
  if (st.mode == kFlexDragPoint || st.mode == kFlexDragInserted || st.mode == kFlexDragCurve) {
    st.mode = kFlexIdle;
    doc_.AbandonUndo();
  } else if (st.mode == kFlexDrawing) {
    st.mode = kFlexIdle;
    // Only fixed points remain after this, so the count below leaves out the moving one: with one
    // the whole group is abandoned, with two the curve is kept.
    doc_.RollbackSubUndo();
    if (FlexAxs(doc_).CurvePointCount(CurrentCurve) < 2)
      doc_.AbandonUndo();
    else
      doc_.AcceptUndo("Create curve");
    host_.ShowCursor(true);
  } else {
    return 0;
  }
  host_.Refresh();
  if (release) host_.Capture(false);
  return 1;
}

int32_t FlexOverlay::CaptureLost() {
  if (!Valid()) return 1;
  return EndGesture(false);
}

int32_t FlexOverlay::RightDown(const FlexView& v, double mx, double my, int32_t mods) {
  if (!Valid()) return 1;
  // During a gesture the right button only ends it; nothing under the pointer is deleted.
  if (st.mode != kFlexIdle) return EndGesture(true);
  if (!ViewsActive(v)) return 0;
  std::unique_ptr<Thing> hit(Pick(v, mx, my, nullptr));
  if (!hit) return 0;
  const bool shift = mods & kFlexShift;
  const int32_t c = hit->CurveIndex(), j = hit->PartIndex(), f = doc_.currentFrame;
  FlexAxs fx(doc_);
  doc_.BeginUndo();
  if (j >= 0 && shift) {
    fx.DeleteCurveCP(c, j);
    doc_.AcceptUndo("Kill spline point");
  } else if (j >= 0) {
    fx.UnkeyCurveCP(c, j, f);
    doc_.AcceptUndo("Kill spline key");
  } else if (shift) {
    // Only points with a key at this frame lose it and are interpolated again.
    const int32_t n = fx.CurvePointCount(c);
    for (int32_t k = 0; k < n; ++k)
      if (fx.IsCurveKey(c, k, f)) {
        fx.UnkeyCurveCP(c, k, f);
        fx.InterpolateCurveCP(c, k);
      }
    doc_.AcceptUndo("Kill all keys on curve for this frame");
  } else {
    // A plain right press on a curve changes nothing: the group opened above is dropped and the
    // message is left to the view.
    doc_.AbandonUndo();
    return 0;
  }
  host_.Refresh();
  return 1;
}
