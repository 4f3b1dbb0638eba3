// The preview's mouse tools: the stabiliser's point of interest moved, the
// region of interest moved or resized, and checklines selected, created and
// dragged.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scene/doc.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/prepckl.h"
#include "tracking/gyro.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/prep/prepui.h"

namespace {

// Values of drag_mode, where 0 means no drag is under way. PlanPrepPreview tests 1 and 2 as plain
// numbers to draw the ROI from roi_work, so the two ROI modes must keep these values.
constexpr int32_t kDragRoiMove = 1, kDragRoiSize = 2, kDragPoi = 3, kDragCkl = 4;

bool Near(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t tol) {
  return std::abs(ax - bx) <= tol && std::abs(ay - by) <= tol;
}

}  // namespace

void PrepUI::PoiPixel(int32_t& x, int32_t& y) const {
  ViewPointFromImage(StabCenterPoint(*doc, shot, CurrentFrame(false)), PREP_PT_FINAL, x, y);
}

bool PrepUI::PoiAt(int32_t x, int32_t y) const {
  int32_t px = 0, py = 0;
  PoiPixel(px, py);
  return Near(x, y, px, py, 3);
}

// The centre plus the half sizes gives the handle, so an ROI of 0, 0, 1, 1 has its handle at image
// point (1, 1). The ROI is read at the frame halved for interlaced shots, unlike the point of
// interest.
void PrepUI::RoiCornerPixel(int32_t& x, int32_t& y) const {
  double r[4];
  GetShotRoiAt(*doc, shot, CurrentFrame(true), &r[0], &r[1], &r[2], &r[3]);
  ViewPointFromImage(Point(r[0] + r[2], r[1] + r[3]), PREP_PT_FINAL, x, y);
}

bool PrepUI::RoiCornerAt(int32_t x, int32_t y) const {
  int32_t cx = 0, cy = 0;
  RoiCornerPixel(cx, cy);
  return Near(x, y, cx, cy, 3);
}

bool PrepUI::NearRoiOutline(int32_t x, int32_t y) const {
  double r[4];
  GetShotRoiAt(*doc, shot, CurrentFrame(true), &r[0], &r[1], &r[2], &r[3]);
  const double x0 = r[0] - r[2], y0 = r[1] - r[3], x1 = r[0] + r[2], y1 = r[1] + r[3];
  const Point corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  // The mapping to the view can bend a straight image edge, so each side is tested as 12 short
  // segments. PrepMappedRect draws the outline with the same 12 steps, which keeps the pickable
  // line on the visible one.
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t i = 0; i < 12; ++i) {
      const Point& a = corners[side];
      const Point& b = corners[side + 1];
      const Point p(a.x + (b.x - a.x) * i / 12, a.y + (b.y - a.y) * i / 12);
      const Point q(a.x + (b.x - a.x) * (i + 1) / 12, a.y + (b.y - a.y) * (i + 1) / 12);
      PickPoint pa{}, pb{};
      ViewPointFromImage(p, PREP_PT_FINAL, pa.x, pa.y);
      ViewPointFromImage(q, PREP_PT_FINAL, pb.x, pb.y);
      if (PickNearSegment(pa, pb, PickPoint{x, y})) return true;
    }
  return false;
}

// Ends are tested before the line itself, because a pixel on an end would also match the segment.
// Where checklines overlap, the lowest index wins. A result of 10 means index 2, part 2, the end
// point.
int32_t PrepUI::ChecklineAt(int32_t x, int32_t y) const {
  const int32_t tol = 4 << dpiShift;
  for (int32_t i = 0; i < static_cast<int32_t>(PrepChecklines.size()); ++i) {
    PickPoint a{}, b{};
    ViewPointFromImage(PrepChecklines[size_t(i)].start, PREP_PT_SOURCE, a.x, a.y);
    ViewPointFromImage(PrepChecklines[size_t(i)].end, PREP_PT_SOURCE, b.x, b.y);
    if (Near(x, y, a.x, a.y, tol)) return i * 4 + 1;
    if (Near(x, y, b.x, b.y, tol)) return i * 4 + 2;
    if (PickNearSegment(a, b, PickPoint{x, y})) return i * 4;
  }
  return -1;
}

// The tests run in MouseDown's order, so where targets overlap the cursor shows the one a press
// would take.
int32_t PrepUI::CursorAt(int32_t x, int32_t y) const {
  if (!doc || ShotRow(*doc, shot).Int(SHOT_PREAPPLY, 0)) return 0;
  if (drag_mode) return 0;
  if (PoiAt(x, y)) return 2;
  if (RoiCornerAt(x, y)) return 3;
  return ChecklineAt(x, y) >= 0 || NearRoiOutline(x, y) ? 2 : 1;
}

void PrepUI::MouseDown(int32_t x, int32_t y) {
  // A second press during a drag is ignored, since the undo group of the first is still open. That
  // group stays open until MouseUp accepts it or MouseCancel abandons it.
  if (!doc || drag_mode || ShotRow(*doc, shot).Int(SHOT_PREAPPLY, 0) || doc->holding) return;
  pressX = x, pressY = y;
  if (ShotRow(*doc, shot).Spherical()) return;
  if (PoiAt(x, y)) {
    drag_mode = kDragPoi;
    RefreshViews(0);
    doc->BeginUndo();
    return;
  }
  const bool corner = RoiCornerAt(x, y);
  if (corner || NearRoiOutline(x, y)) {
    drag_mode = corner ? kDragRoiSize : kDragRoiMove;
    // The painter reads roi_work as soon as drag_mode is an ROI mode, so it has to be filled
    // before the refresh below, not at the first move.
    GetShotRoiAt(*doc, shot, CurrentFrame(true), &roi_work[0], &roi_work[1], &roi_work[2], &roi_work[3]);
    RefreshViews(0);
    doc->BeginUndo();
    return;
  }
  const int32_t hit = ChecklineAt(x, y);
  if (hit >= 0 || create_ckl_mode) {
    drag_mode = kDragCkl;
    doc->BeginUndo();
    doc->PutUndo(new PrepCheckUndo());
    if (hit >= 0) {
      cklHit = hit;
    } else {
      // A new checkline is grabbed by its end, so the drag pulls the end out while the start stays
      // at the press. With 3 lines present the value is 14: index 3, part 2.
      cklHit = static_cast<int32_t>(PrepChecklines.size()) * 4 + 2;
      const Point p = ImagePointFromView(x, y);
      PrepChecklines.push_back({p, p, 0});
      PrepChecklinesModified = 1;
      PrepChecklineFrame = makekeys ? GetFrame() : 0;
    }
    PrepChecklineSel = cklHit;
    // MouseMove rolls back to this mark, which lies after the selection and the creation, so a new
    // line survives the rollback.
    doc->MarkSubUndo();
    cklMoved = 0;
    RefreshViews(0);
  }
}

void PrepUI::MouseMove(int32_t x, int32_t y) {
  if (!doc) return;
  // Offsets are measured from the press, not from the previous move. Each branch below therefore
  // first restores the state at the press and then applies the whole offset; without that, the
  // moves would add up.
  const int32_t dx = x - pressX, dy = y - pressY;
  if (drag_mode == kDragRoiMove || drag_mode == kDragRoiSize) {
    double pad[4];
    GetShotPadding(*doc, shot, pad);
    const int32_t w = std::max(1, view_rect.Width()), h = std::max(1, view_rect.Height());
    // One factor serves both axes, the smaller of the two. Without padding, an 800 by 600 view
    // gives 1/800 = 0.00125, so dragging 80 pixels moves the ROI centre by 0.1.
    const double q = std::min((1 + pad[0] + pad[2]) / w, (1 + pad[1] + pad[3]) / h);
    const double ddx = dx * q, ddy = dy * q;
    // Dropping the previous move's edit has to come before the ROI is read again. It also leaves a
    // single undo group for the whole drag.
    doc->AbandonUndo();
    doc->BeginUndo();
    const int32_t k = KeyFrame(true);
    GetShotRoiAt(*doc, shot, k, &roi_work[0], &roi_work[1], &roi_work[2], &roi_work[3]);
    if (drag_mode == kDragRoiMove) {
      roi_work[0] += ddx, roi_work[1] += ddy;
    } else {
      // Half the offset goes to the half size: the same 80 pixels add 0.05. The clamp keeps the
      // half sizes from turning negative or exceeding 1.
      roi_work[2] = std::clamp(roi_work[2] + ddx * 0.5, 0.0, 1.0);
      roi_work[3] = std::clamp(roi_work[3] + ddy * 0.5, 0.0, 1.0);
    }
    SetShotRoiKey(*doc, shot, k, roi_work[0], roi_work[1], roi_work[2], roi_work[3]);
    RefreshPrepsetList();
    RefreshViews(0);
  } else if (drag_mode == kDragPoi) {
    const int32_t w = std::max(1, view_rect.Width()), h = std::max(1, view_rect.Height());
    const double q = std::min(1.0 / w, 1.0 / h) * (dtype == PREP_PLANE_FINAL ? -0.5 : 0.5);
    doc->AbandonUndo();
    doc->BeginUndo();
    // A key is written only when the attribute holds a list; otherwise the drag changes no value.
    // The curve is evaluated after the abandon above, so m is the value before the drag.
    if (ShotRow(*doc, shot).Type(SHOT_GYRO_FIXMOT) == DT_LIS) {
      const int32_t k = KeyFrame(false);
      GenKeyCurve mot(doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
      double m[2] = {0, 0};
      mot.Eval2(k, m);
      mot.SetKey2(k, m[0] + dx * q, m[1] + dy * q);
    }
    RefreshPrepsetList();
    RefreshViews(0);
  } else if (drag_mode == kDragCkl) {
    // A press that stays within the tolerance only selects. Once the cursor has left it, cklMoved
    // stays set, so returning near the press still moves the checkline.
    if (!cklMoved && Near(x, y, pressX, pressY, 4 << dpiShift)) return;
    cklMoved = 1;
    doc->RollbackSubUndo();
    // This record lies after the mark, so the next move's rollback takes this move's edit back
    // with it.
    doc->PutUndo(new PrepCheckUndo());
    const int32_t i = cklHit / 4, part = cklHit % 4;
    if (i >= static_cast<int32_t>(PrepChecklines.size())) return;
    PrepCheckline& c = PrepChecklines[size_t(i)];
    const Point p = ImagePointFromView(x, y);
    if (part == 1) c.start = p;
    else if (part == 2) c.end = p;
    else {
      // Both ends shift by the image-space difference between the cursor and the press, which
      // keeps the line's length and direction in image coordinates.
      const Point o = ImagePointFromView(pressX, pressY);
      c.start = Point(c.start.x + p.x - o.x, c.start.y + p.y - o.y);
      c.end = Point(c.end.x + p.x - o.x, c.end.y + p.y - o.y);
    }
    PrepChecklinesModified = 1;
    PrepChecklineFrame = makekeys ? GetFrame() : 0;
    RefreshViews(0);
  }
}

// Closes the group MouseDown opened. A press that started no drag leaves drag_mode at 0, so
// nothing is accepted here.
void PrepUI::MouseUp() {
  if (!doc) return;
  if (drag_mode == kDragRoiMove || drag_mode == kDragRoiSize) {
    drag_mode = 0;
    doc->AcceptUndo("Drag ROI");
  } else if (drag_mode == kDragPoi) {
    drag_mode = 0;
    doc->AcceptUndo("Drag POI");
  } else if (drag_mode == kDragCkl) {
    drag_mode = 0;
    doc->AcceptUndo(cklMoved ? "Move checkline" : "Select checkline");
    RefreshViews(0);
  }
}

void PrepUI::MouseCancel() {
  if (!doc || !drag_mode) return;
  const bool roi = drag_mode == kDragRoiMove || drag_mode == kDragRoiSize || drag_mode == kDragPoi;
  // Cleared before the refresh, so the painter takes the restored ROI from the document instead of
  // roi_work.
  drag_mode = 0;
  doc->AbandonUndo();
  if (roi) RefreshPrepsetList();
  RefreshViews(0);
}
