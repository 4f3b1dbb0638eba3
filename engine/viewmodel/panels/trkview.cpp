/*
 * Turns the one selected tracker into a paint plan, the plan into a bitmap, and mouse input into
 * undoable edits. PlanTrkViewPaint settles position, geometry, image rectangle and levels, and
 * TrkViewImageBits fetches the rectangle so planned. A left drag runs through Press, Move and then
 * Release or Cancel: Press opens the undo group and sets the mode, each Move discards the previous
 * Move's edit before applying its own, and the last two close the group and return to idle.
 * Positions are normalised, with -1 to 1 spanning the image.
 */
#include "viewmodel/panels/trkview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "commands/menucmd.h"
#include "imaging/upsample.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "tracking/matchkern.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkpanel.h"
#include "tracking/trktask.h"
#include "viewmodel/base/trkcmds.h"

namespace {

// Refines pos in place through the current task hooks and drops fom; callers use the result only
// when this answers true.
bool Refine(TrkAxs& axs, int32_t t, int32_t n, Point& pos) {
  double fom = 0;
  return CurrentTrkTaskHooks().RefineAt(axs, t, n, 3, pos, fom);
}

void Retrack(SceneDoc& doc, int32_t t) { RetrackTrkFrame(Trk(doc), t, doc.currentFrame); }

}  // namespace

// Rounds the tracker's box around (pu, pv) to whole pixels and clamps it to the image. With W
// 1920, k 1, pu 0 and sizeU 0.02, x0 rounds 940.3 to 940 and x1 rounds 978.7 to 979. A box wholly
// off the image ends with x1 below x0, which Empty reports.
TrkViewImageRect TrkViewRectFor(const TrkViewGeom& g, double pu, double pv, int32_t W, int32_t H, int32_t k) {
  TrkViewImageRect r;
  if (W <= 0 || H <= 0) return r;
  // There are k steps between neighbouring pixels, so the last index is (W - 1) * k and the count
  // one more: 1920 at k 2 gives 3839.
  const double Wk = (W - 1.0) * k + 1, Hk = (H - 1.0) * k + 1;
  r.x0 = std::max(0, static_cast<int32_t>(std::nearbyint((pu - g.sizeU + 1) * 0.5 * Wk - 0.5)));
  r.x1 = std::min(static_cast<int32_t>(std::nearbyint((pu + g.sizeU + 1) * 0.5 * Wk - 0.5)), (W - 1) * k);
  r.y0 = std::max(0, static_cast<int32_t>(std::nearbyint((pv - g.sizeV + 1) * 0.5 * Hk - 0.5)));
  r.y1 = std::min(static_cast<int32_t>(std::nearbyint((pv + g.sizeV + 1) * 0.5 * Hk - 0.5)), (H - 1) * k);
  // Pixel centres map through (x + 0.5) * 2 / W' - 1; the edges half a pixel out.
  r.left = g.X(r.x0 * 2.0 / Wk - 1 - pu);
  // The + 1 takes the far edge of the inclusive last pixel. In the example above, a client 200
  // wide gets edges at about -4.2 and 204.2, slightly outside the view.
  r.right = g.X((r.x1 + 1) * 2.0 / Wk - 1 - pu);
  r.top = g.Y(r.y0 * 2.0 / Hk - 1 - pv);
  r.bottom = g.Y((r.y1 + 1) * 2.0 / Hk - 1 - pv);
  return r;
}

uint8_t TrkViewLevel(uint16_t value, int32_t black, int32_t range) {
  // A fixed-point scale with 22 fraction bits that takes the full range to 255. Range 65535 gives
  // mul 16384, and with black 0 that equals a plain shift by 8, hence the shortcut below.
  const int64_t mul = 1073725440LL / range;
  if (black == 0 && mul == 16384) return static_cast<uint8_t>(value >> 8);
  const int64_t v = std::min<int64_t>(range, std::max<int64_t>(0, static_cast<int64_t>(value) - black));
  return static_cast<uint8_t>(std::min<int64_t>(255, (v * mul) >> 22));
}

void TrkViewBitmap(const Rgba16Image& img, int32_t black, int32_t range, std::vector<uint8_t>& bits) {
  const int32_t w = img.width, h = img.height;
  // Rounds up to a multiple of 4: five pixels need 15 bytes and take 16.
  const int32_t row = (w * 3 + 3) & ~3;
  bits.assign(static_cast<size_t>(row) * std::max(0, h), 0);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = bits.data() + static_cast<size_t>(h - 1 - y) * row;
    const uint16_t* in = img.Pixel(0, y);
    for (int32_t x = 0; x < w; ++x, in += 4, out += 3) {
      out[0] = TrkViewLevel(in[2], black, range);
      out[1] = TrkViewLevel(in[1], black, range);
      out[2] = TrkViewLevel(in[0], black, range);
    }
  }
}

int32_t TrkViewTracker(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  return axs.NSelected() == 1 ? axs.NthSelected(0) : -1;
}

Point TrkViewStartPos(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  Point p;
  double fom;
  // Without a valid record the prediction replaces p, so a drag can start on a frame that has not
  // been tracked.
  if (!(axs.GetTrkFrame(t, doc.currentFrame, p, fom, false) & TRK_VALID)) PredictTrkPos(axs, t, doc.currentFrame, p);
  return p;
}

Point TrkViewSize(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  if (axs.GetTrkType(t) == TRK_TYPE_PLANAR) return Point(0.5, 0.5);
  return axs.GetTrkSizeUV(t, doc.currentFrame);
}

TrkViewPaint PlanTrkViewPaint(SceneDoc& doc, int32_t w, int32_t h) {
  TrkViewPaint P;
  const int32_t t = TrkViewTracker(doc);
  if (t < 0) return P;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  P.tracker = t;
  P.frame = n;
  const bool locked = axs.IsTrkLocked(t);
  // While offsets are edited, or on a locked tracker, the view centres on the position with the
  // offset. Otherwise it centres on the position without it, and the marker shows where the offset
  // leads.
  const bool withOffset = UiState(doc).edit_offsets || locked;
  Point p;
  double fom;
  // This and the planar return leave geometry, rectangle and levels at their defaults; only kind,
  // tracker and frame are filled in.
  if (!(axs.GetTrkFrame(t, n, p, fom, !withOffset) & TRK_VALID)) {
    P.kind = TVP_LOST;
    return P;
  }
  if (axs.GetTrkType(t) == TRK_TYPE_PLANAR) {
    P.kind = TVP_PLANAR;
    return P;
  }
  P.pu = p.x, P.pv = p.y;
  const Point s = TrkViewSize(doc, t);
  P.geom.width = w, P.geom.height = h, P.geom.sizeU = s.x, P.geom.sizeV = s.y;
  P.shot = doc.activeShot;
  P.hirez = std::max(1, ShotRow(doc, P.shot).Int(SHOT_HIREZ, 1));
  P.filter = ShotRow(doc, P.shot).Int(SHOT_SUPVFILT, 0);
  P.channel = TrkAttrInt(doc, t, TRACKER_CHANNEL, 0);
  ShotImageSizeAt(DocShotCacheTable(doc), P.shot, P.imageW, P.imageH);
  P.rect = TrkViewRectFor(P.geom, p.x, p.y, P.imageW, P.imageH, P.hirez);
  P.kind = P.rect.Empty() ? TVP_EMPTY : TVP_IMAGE;
  TrkViewLevels(TrackerRow(doc, t).Gain(), TrackerRow(doc, t).Brightness(), P.black, P.range);
  if (axs.HasTrkOffset(t) && !locked && axs.IsTrkOffsetActive(t, n)) {
    // In edit mode the centre already includes the offset, so the marker belongs at the centre.
    const Point off = UiState(doc).edit_offsets ? Point(0, 0) : axs.GetTrkOffset(t, n);
    P.offsetMarker = true;
    P.offX = P.geom.X(off.x), P.offY = P.geom.Y(off.y);
    P.offsetKeyed = axs.FindTrkOffsetKey(t, n) >= 0;
  }
  if (axs.GetTrkType(t) != TRK_TYPE_MATCH) {
    Point raw = axs.GetTrkPos(t, n, true);
    // Refinement works on the position without the offset. The shift holds what the centre adds to
    // it, so the mark shows just how far refinement would move the tracker.
    const Point shift(p.x - raw.x, p.y - raw.y);
    if (Refine(axs, t, n, raw)) {
      P.refined = true;
      P.refX = P.geom.X(raw.x + shift.x - p.x), P.refY = P.geom.Y(raw.y + shift.y - p.y);
    }
  }
  return P;
}

bool TrkViewImageBits(SceneDoc& doc, const TrkViewPaint& P, std::vector<uint8_t>& bits, int32_t& w, int32_t& h) {
  w = h = 0;
  if (P.kind != TVP_IMAGE) return false;
  Rgba16Image* img = GetShotTrackingImage(DocShotCacheTable(doc), P.shot, P.frame, P.rect.x0, P.rect.y0, P.rect.x1 + 1,
                                          P.rect.y1 + 1, P.imageW, P.imageH, nullptr, P.hirez, P.filter);
  if (!img) return false;
  img = SelectTrkChannel16(img, P.channel);
  if (!img) return false;
  // The bits are a converted copy, so the image can be freed once its size has been read.
  TrkViewBitmap(*img, P.black, P.range, bits);
  w = img->width, h = img->height;
  FreeRgba16Image(img);
  return w > 0 && h > 0;
}

void TrkViewDrag::Begin(int32_t x, int32_t y, const Point& pos, const TrkViewGeom& g) {
  startX = x, startY = y;
  start = pos;
  // Half the client stands for the size: at width 200 and sizeU 0.02 one pixel is 0.0002.
  scaleU = g.sizeU / (g.width * 0.5);
  scaleV = g.sizeV / (g.height * 0.5);
  factor = 1.0, termU = 0, termV = 0;
}

Point TrkViewDrag::Drag(bool ctrl, int32_t x, int32_t y) {
  const double f = ctrl ? 0.05 : 1.0;
  const double du = (x - startX) * scaleU, dv = (y - startY) * scaleV;
  if (f != factor) {
    // The terms absorb the change of factor at the current mouse position. If Ctrl goes down after
    // 50 pixels (du 0.01), termU becomes 0.0095 and the total stays 0.01; 20 more pixels then add
    // 0.0002 instead of 0.004.
    termU = termU + du * factor - du * f;
    termV = termV + dv * factor - dv * f;
    factor = f;
  }
  // Subtracted because the image follows the mouse: pulling it right moves the tracker left within
  // the image.
  return Point(start.x - (du * f + termU), start.y - (dv * f + termV));
}

int32_t TrkWheelSteps(int32_t& remainder, int32_t delta) {
  // Division truncates toward zero and the remainder keeps its sign, so both directions act alike:
  // a rest of 90 plus 60 gives one step and leaves 30, while -50 gives none and leaves -50.
  const int32_t total = remainder + delta;
  remainder = total % 120;
  return total / 120;
}

bool TrkViewMouse::HitOffsetMarker(SceneDoc& doc, int32_t t, int32_t x, int32_t y, const TrkViewGeom& g) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  if (UiState(doc).edit_offsets || !axs.HasTrkOffset(t) || axs.IsTrkLocked(t) || !axs.IsTrkOffsetActive(t, n)) return false;
  const Point off = axs.GetTrkOffset(t, n);
  const double cx = g.X(off.x), cy = g.Y(off.y);
  // The arms run from 4 to 8 pixels out from the marker's centre. highDpi is a shift, so 1 doubles
  // these and the pick radius.
  const double a = 4 << highDpi, b = 8 << highDpi, r = pickRadius << highDpi;
  return SegmentDistance(x, y, cx - b, cy, cx - a, cy) <= r || SegmentDistance(x, y, cx + a, cy, cx + b, cy) <= r ||
         SegmentDistance(x, y, cx, cy - b, cx, cy - a) <= r || SegmentDistance(x, y, cx, cy + a, cx, cy + b) <= r;
}

bool TrkViewMouse::Press(SceneDoc& doc, TrkViewHost& host, int32_t keys, int32_t x, int32_t y, const TrkViewGeom& g) {
  const int32_t t = TrkViewTracker(doc);
  // An undo group that is already open blocks the press, because the drag needs one of its own to
  // accept or abandon.
  if (mode != TVM_IDLE || t < 0 || doc.holding) return false;
  TrkAxs& axs = Trk(doc);
  if (axs.IsTrkLocked(t) || axs.GetTrkType(t) == TRK_TYPE_PLANAR) return false;
  const int32_t n = doc.currentFrame;
  // Offset drags never reach drag.Begin, yet Move measures them from this start.
  drag.startX = x, drag.startY = y;
  if (UiState(doc).edit_offsets || HitOffsetMarker(doc, t, x, y, g)) {
    mode = TVM_OFFSET;
    pressOffset = axs.GetTrkOffset(t, n);
    doc.BeginUndo();
    return true;
  }
  mode = (keys & TVK_SHIFT) && axs.IsTrkOffsetActive(t, n) ? TVM_MOVE_KEEP_OFFSET : TVM_MOVE;
  doc.BeginUndo();
  if (!axs.IsTrkEnabled(t, n)) {
    if (axs.HasTrkEnableKey(t, n) && !TrkAttrInt(doc, t, TRACKER_CLIFF, 0) && IsTrkSearchOffEdge(axs, t, n))
      axs.SetTrkCliffhanger(t, true);
    if (ShotRow(doc, axs.GetTrkShot(t)).Int(SHOT_SURVEY, 0))
      SetTrkEnabledAtFrameOnly(axs, t, n, true);
    else
      axs.SetTrkEnabled(t, n, true);
  }
  // The mark comes after the enable edits and before the first key, so each Move's rollback keeps
  // the former and discards the latter.
  doc.MarkSubUndo();
  const Point start = TrkViewStartPos(doc, t);
  drag.Begin(x, y, start, g);
  axs.SetTrkKey(t, n, start, false);
  Retrack(doc, t);
  RetrackMixZone(axs, t, n, KeyFollowUpOf(axs.doc));
  host.RefreshAll(doc);
  return true;
}

void TrkViewMouse::Move(SceneDoc& doc, TrkViewHost& host, int32_t keys, int32_t x, int32_t y, const TrkViewGeom& g) {
  const int32_t t = TrkViewTracker(doc);
  if (t < 0 || !doc.holding) return;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  if (mode == TVM_MOVE || mode == TVM_MOVE_KEEP_OFFSET) {
    // Returns to the mark set by Press, so edits do not pile up from one mouse event to the next.
    // P below must be read after this to be the position at the press.
    doc.RollbackSubUndo();
    Point P;
    if (mode == TVM_MOVE_KEEP_OFFSET) {
      P = axs.GetTrkPos(t, n, false);
      CarryTrkOffset(axs, t, n);
    }
    host.WrapCursor(x, y, drag.startX, drag.startY);
    Point N = drag.Drag((keys & TVK_CONTROL) != 0, x, y);
    const int32_t type = axs.GetTrkType(t);
    if (!(keys & TVK_ALT) && type != TRK_TYPE_MATCH && type != TRK_TYPE_PLANAR) {
      int32_t W = 0, H = 0;
      ShotImageSizeAt(DocShotCacheTable(doc), axs.GetTrkShot(t), W, H);
      const Point off = axs.GetTrkOffset(t, n);
      const bool offOn = axs.IsTrkOffsetActive(t, n);
      // Refine wants the position without the offset, so an active offset is taken off here and
      // put back on the result.
      Point r(N.x - (offOn ? off.x : 0), N.y - (offOn ? off.y : 0));
      if (W > 0 && H > 0 && Refine(axs, t, n, r)) {
        const Point rs(r.x + (offOn ? off.x : 0), r.y + (offOn ? off.y : 0));
        // The refined position is taken only when it lies close to the mouse's. As 2 units span
        // the image, 4 / W is two pixels, or four with highDpi 1; beyond that the dragged position
        // stands.
        if (std::fabs(rs.x - N.x) <= (highDpi + 1) * 4.0 / W && std::fabs(rs.y - N.y) <= (highDpi + 1) * 4.0 / H) N = rs;
      }
    }
    if (mode == TVM_MOVE_KEEP_OFFSET) {
      // The final position stays at P and the offset absorbs the drag. With P.x 0.100, N.x 0.110
      // and an old offset of 0.030, the new offset is 0.020, so the point under the offset moves
      // from 0.070 to 0.080.
      const Point old = axs.GetTrkOffset(t, n);
      axs.SetTrkOffset(t, n, Point(P.x - N.x + old.x, P.y - N.y + old.y));
      axs.SetTrkKey(t, n, P, false);
    } else {
      axs.SetTrkKey(t, n, N, false);
    }
    Retrack(doc, t);
    RetrackMixZone(axs, t, n, KeyFollowUpOf(axs.doc));
    host.RefreshAll(doc);
  } else if (mode == TVM_OFFSET) {
    // This mode has no sub-mark, so the whole group is dropped and reopened, and the new offset is
    // always worked out from pressOffset.
    doc.AbandonUndo();
    doc.BeginUndo();
    // In edit mode the image is dragged under the centre, so the offset runs against the mouse;
    // otherwise the marker follows it. Dividing by 3 slows the drag: 30 pixels at width 200 and
    // sizeU 0.02 change the offset by 0.002.
    const double sign = UiState(doc).edit_offsets ? -1 : 1;
    const double du = sign * (x - drag.startX) * g.sizeU / (g.width * 0.5) / 3;
    const double dv = sign * (y - drag.startY) * g.sizeV / (g.height * 0.5) / 3;
    axs.SetTrkOffset(t, n, Point(pressOffset.x + du, pressOffset.y + dv));
    host.WrapCursor(x, y, drag.startX, drag.startY);
    host.RefreshAll(doc);
  }
}

void TrkViewMouse::Release(SceneDoc& doc, TrkViewHost& host) {
  const char* name = mode == TVM_MOVE ? "Move Tracker"
                     : mode == TVM_MOVE_KEEP_OFFSET ? "Drag tracker, not offset"
                     : mode == TVM_OFFSET ? "Change Offset" : nullptr;
  if (name && doc.holding) doc.AcceptUndo(name);
  if (name) host.RefreshAll(doc);
  mode = TVM_IDLE;
}

void TrkViewMouse::RightPress(SceneDoc& doc, TrkViewHost& host) {
  const int32_t t = TrkViewTracker(doc);
  if (mode != TVM_IDLE || t < 0 || doc.holding) return;
  TrkAxs& axs = Trk(doc);
  if (axs.GetTrkType(t) == TRK_TYPE_PLANAR) return;
  const int32_t n = doc.currentFrame;
  const int32_t k = axs.FindTrkKey(t, n);
  if (k < 0) {
    Point p;
    double fom;
    // A new key goes where the tracker already stands, so a frame without a valid position gets no
    // key and no undo step.
    if (!(axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID)) return;
    doc.BeginUndo();
    axs.SetTrkKey(t, n, p, false);
    Retrack(doc, t);
    RetrackMixZone(axs, t, n, KeyFollowUpOf(axs.doc));
    doc.AcceptUndo("Set Key");
  } else {
    doc.BeginUndo();
    axs.DelTrkKey(t, k);
    Retrack(doc, t);
    doc.AcceptUndo("Remove Key");
  }
  host.RefreshAll(doc);
}

void TrkViewMouse::Cancel(SceneDoc& doc, TrkViewHost& host) {
  if (mode == TVM_MOVE || mode == TVM_MOVE_KEEP_OFFSET || mode == TVM_OFFSET) {
    if (doc.holding) doc.AbandonUndo();
    host.RefreshAll(doc);
  }
  mode = TVM_IDLE;
}

void TrkViewMouse::Wheel(SceneDoc& doc, TrkViewHost& host, int32_t delta) {
  // Turns during a drag are dropped before they are counted, so wheelRest stays as it was.
  if (doc.holding) return;
  const int32_t steps = TrkWheelSteps(wheelRest, delta);
  if (steps == 0) return;
  const bool back = steps < 0;
  const TrackStep play = TrackStepOf(doc);
  // Tracking happens only when the wheel turns in the tracking direction. It then goes frame by
  // frame, so that no frame is skipped, and stops once the frame no longer changes; otherwise the
  // view jumps all steps at once.
  if (play.trackingOn && back == play.backwards) {
    doc.BeginUndoMerge("Track Trackers");
    for (int32_t i = 0; i < std::abs(steps); ++i) {
      const int32_t before = doc.currentFrame;
      SetCurrentFrame(doc, before + (back ? -1 : 1));
      if (doc.currentFrame == before) break;
      TrackTrackers(doc, back ? 1 : 0, -1, nullptr, play);
    }
    doc.AcceptUndo("Track Trackers");
  } else {
    SetCurrentFrame(doc, doc.currentFrame + steps);
  }
  host.RefreshAll(doc);
}
