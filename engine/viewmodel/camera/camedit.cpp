/*
 * Turns mouse input in the camera view into scene edits, each drag held in one undo group. A press
 * function opens the group, and for trackers and checklines also marks it. Each move then rolls
 * back to that mark and applies the whole change again, so intermediate positions never pile up. A
 * release accepts the group under a label, and a cancel abandons it. CamDrag carries the state
 * between those calls, naming the dragged tracker or note by identity because it can vanish
 * mid-drag. The decision functions only choose an action from plain flags; the step functions
 * carry it out.
 */
#include "viewmodel/camera/camedit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "commands/menucmd.h"
#include "features/blip.h"
#include "prefs/prefids.h"
#include "prefs/colors.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/trkcmds.h"

namespace {

bool ValidTracker(SceneDoc& doc, int32_t t) {
  return TrackerRow(doc, t).Valid();
}

// Runs client point to image pixel to normalised point; checkline ends are placed with it.
Point ClientNorm(const CamGeom& g, int32_t x, int32_t y) { return g.PixelToNorm(g.ClientToPixel(Point(x, y))); }

// Sets only the view's drag state: callers open the undo group before this and mark it around it.
// The last point starts equal to the press, so the first delta is measured from the press. A
// negative t stores identity 0, which CamDragTracker reads as no tracker.
void StartGroup(SceneDoc& doc, CamDrag& m, int32_t mode, int32_t t, int32_t x, int32_t y) {
  m.mouseMode = mode;
  m.mouseMoved = 0;
  m.dragDirty = 0;
  m.mousePressX = m.mouseLastX = x;
  m.mousePressY = m.mouseLastY = y;
  m.dragTracker = t >= 0 ? Trk(doc).GetTrkRuid(t) : 0;
}

// Leaves the undo group open on purpose. The caller must follow with AcceptUndo, as CamEditRelease
// does, or AbandonUndo, as CamEditCancel does.
void EndMode(SceneDoc& doc, CamDrag& m) {
  m.mouseMode = CAMM_IDLE;
  m.dragTracker = 0;
  m.offsetDragging = 0;
}

// The tracker of a mode-2 or mode-3 drag moved to p: a spot tracker snaps to
// the spot found near p unless Alt is held; then re-tracked at the frame.
void MoveTrackerTo(SceneDoc& doc, const CamGeom& g, int32_t t, Point p, bool alt) {
  TrkAxs& axs = Trk(doc);
  const int32_t f = doc.currentFrame;
  const int32_t type = axs.GetTrkType(t);
  // Match and planar trackers go exactly where the cursor puts them, since the spot search applies
  // to neither.
  if (!alt && type != TRK_TYPE_MATCH && type != TRK_TYPE_PLANAR) {
    Point r = p;
    double fom = 0;
    if (RefineTrkAt(axs, t, f, 3.0, r, fom) != 0 && CamSpotSnaps(p, r, g.imgW, g.imgH)) p = r;
  }
  // The key is written first so that the tracking of this frame, and the mix zone after it, start
  // from the new position.
  axs.SetTrkKey(t, f, p, false);
  TrackTrkFrame(axs, t, f, nullptr, nullptr);
  RetrackMixZone(axs, t, f, KeyFollowUpOf(axs.doc));
}

}  // namespace

// ---------------------------------------------------------------- zoom and pan

double CamWheelZoom(double zoom, int32_t units, int32_t highDpi) {
  // The limits are 0.05 to 64 normally and 0.1 to 128 with highDpi set to 1.
  const double M = 64.0 * (highDpi + 1);
  // A corrupt or zero zoom restarts from 1, since multiplying it would never bring it back into
  // range.
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1.0;
  // 120 units multiply the zoom by about 1.414, so 240 double it and -240 halve it.
  const double z = zoom * std::pow(std::sqrt(2.0), units / 120.0);
  return std::clamp(z, M / 1280.0, M);
}

void CamZoomAbout(CamGeom& g, int32_t units, double x, double y, int32_t highDpi, double aspect) {
  // The old pan and scales are copied first because the fit below overwrites the scales needed to
  // find the image point under the cursor.
  const double oldPanX = g.panX, oldPanY = g.panY, oldSX = g.scaleX, oldSY = g.scaleY;
  g.zoom = CamWheelZoom(g.zoom, units, highDpi);
  g.FitImage(g.imgW, g.imgH, aspect, g.cliW, g.cliH);
  // With panX 100, scale 1 and x 300, the cursor is 200 image pixels in; at scale 2 the pan
  // becomes 300 - 400 = -100, which keeps that pixel under it. A zero old scale has no such point
  // and would divide by zero, so the pan is then left alone.
  if (oldSX != 0 && oldSY != 0) {
    g.panX = x - ((x - oldPanX) / oldSX) * g.scaleX;
    g.panY = y - ((y - oldPanY) / oldSY) * g.scaleY;
  }
  // The second fit takes in the pan just computed; the first was needed only to learn the new
  // scales.
  g.FitImage(g.imgW, g.imgH, aspect, g.cliW, g.cliH);
}

std::string CamZoomStatus(const CamGeom& g) {
  char buf[96];
  // A scale difference of 0.001 is 0.1%, the smallest step the one-decimal text can show.
  if (std::fabs(g.scaleX - g.scaleY) >= 0.001)
    std::snprintf(buf, sizeof buf, "X Zoom: %.1lf%%   Y Zoom: %.1lf%%", g.scaleX * 100, g.scaleY * 100);
  else
    std::snprintf(buf, sizeof buf, "Zoom: %.1lf%%", g.scaleX * 100);
  return buf;
}

double CamShotAspect(const SceneDoc& doc, int32_t shot) { return shot < 0 ? 0.0 : ShotRow(doc, shot).Aspect(0.0); }

void CamPanBy(CamGeom& g, double fx, double fy, double aspect) {
  g.panX += g.cliW * fx;
  g.panY += g.cliH * fy;
  g.FitImage(g.imgW, g.imgH, aspect, g.cliW, g.cliH);
}

// ---------------------------------------------------------------- drag arithmetic

Point CamNormDelta(const CamGeom& g, double dx, double dy) {
  // Normalised coordinates span 2 across the image, hence the factor 2. For an image 1000 pixels
  // wide at scale 2, a drag of 100 client pixels gives 200 / 2000 = 0.1.
  const double sx = g.imgW * g.scaleX, sy = g.imgH * g.scaleY;
  if (sx == 0 || sy == 0) return Point();
  return Point(2.0 * dx / sx, 2.0 * dy / sy);
}

// A size of 0.02 with a delta of 0.1 becomes 0.05. With a delta of -0.1 it would be -0.01, so it
// is held at the minimum instead of turning negative.
Point CamGrowHandle(const Point& value, const Point& delta, double minimum) {
  return Point(std::max(value.x + kCamHandleGain * delta.x, minimum),
               std::max(value.y + kCamHandleGain * delta.y, minimum));
}

bool CamPastThreshold(int32_t dx, int32_t dy, int32_t highDpi) {
  // The limit is 4, or 8 with highDpi, and each axis is tested alone with a strict comparison: a
  // motion of (4, 4) has not passed, (5, 0) has.
  const int32_t d = 4 << (highDpi ? 1 : 0);
  return std::abs(dx) > d || std::abs(dy) > d;
}

bool CamSpotSnaps(const Point& pos, const Point& refined, int32_t imgW, int32_t imgH) {
  if (imgW <= 0 || imgH <= 0 || !std::isfinite(refined.x) || !std::isfinite(refined.y)) return false;
  // One image pixel is 2 / imgW units, so the snap reaches two image pixels on each axis, the
  // limit included. At 1920 wide that is about 0.0021.
  return std::fabs(refined.x - pos.x) <= 4.0 / imgW && std::fabs(refined.y - pos.y) <= 4.0 / imgH;
}

// ---------------------------------------------------------------- status

std::string CamStatusText(const Point& pixel, const Point& norm, bool locked, const std::string& selection,
                          bool zdropLock) {
  // A selection text too long for the buffer is cut off, because snprintf stops at the given size.
  char buf[512];
  std::snprintf(buf, sizeof buf, "X: %10.1lf\tY: %10.1lf\tU: %10.4lf\tV: %10.4lf\t%s: %s%s", pixel.x, pixel.y, norm.x,
                norm.y, locked ? "Lock" : "Sel", selection.c_str(), zdropLock ? "   ZDROP-LOCK" : "");
  return buf;
}

std::string CamPixelStatus(int32_t x, int32_t y, const int32_t c[4], const double f[4], bool alpha) {
  char buf[256];
  // The fourth entries of c and f are read only when alpha is set, so three are enough otherwise.
  if (alpha)
    std::snprintf(buf, sizeof buf, "X: %d\tY: %d\tRGBA %d, %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf, %.4lf", x, y, c[0],
                  c[1], c[2], c[3], f[0], f[1], f[2], f[3]);
  else
    std::snprintf(buf, sizeof buf, "X: %d\tY: %d\tRGB %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf", x, y, c[0], c[1], c[2],
                  f[0], f[1], f[2]);
  return buf;
}

// ---------------------------------------------------------------- pop-up

bool CamPopupWanted(int32_t popupMode, bool drag, int32_t selected, bool locked, bool planar) {
  if (popupMode == 0 || (popupMode == 1 && !drag)) return false;
  return selected == 1 && !locked && !planar;
}

int32_t CamPopupSide(double tracker, double viewCentre, double viewExtent, double popupCentre) {
  // In the middle band the pop-up keeps the side it is already on, which stops it flipping back
  // and forth during a drag. With centre 600 and extent 600 the band is 500 to 700: a tracker at
  // 450 gives 1 and one at 750 gives -1, while at 550 a pop-up centred at 580 gives 1 and one at
  // 520 gives -1.
  if (tracker < viewCentre - viewExtent / 6) return 1;
  if (tracker <= viewCentre + viewExtent / 6 && popupCentre >= tracker) return 1;
  return -1;
}

void CamPopupCorner(double cx, double cy, int32_t w, int32_t h, const PickRect& view, int32_t& left, int32_t& top) {
  // A centre that is not finite falls back to the view's edge, since it could not be rounded to an
  // integer. Only the corner is clamped, without regard to w and h, and std::clamp needs left <=
  // right and top <= bottom.
  const double l = std::isfinite(cx) ? cx - w / 2.0 : view.left;
  const double t = std::isfinite(cy) ? cy - h / 2.0 : view.top;
  left = static_cast<int32_t>(std::lround(std::clamp(l, static_cast<double>(view.left), static_cast<double>(view.right))));
  top = static_cast<int32_t>(std::lround(std::clamp(t, static_cast<double>(view.top), static_cast<double>(view.bottom))));
}

int32_t CamPopupSize(int32_t sizePref, int32_t highDpi, int32_t baseUnitHeight) {
  // Multiplying before the division by 8 keeps the precision: 100 with a base height of 13 gives
  // 1300 / 8 = 162, the fraction dropped.
  return ((sizePref << (highDpi ? 1 : 0)) * baseUnitHeight) / 8;
}

// ---------------------------------------------------------------- the modes

void CamActivateShot(SceneDoc& doc, int32_t obj) {
  if (obj < 0 || obj == doc.activeObject) return;
  // Saved before the switch, because SetActiveObject may replace both the play range and the
  // active shot that the test below compares against.
  const int32_t first = doc.playFirst, last = doc.playLast, oldShot = doc.activeShot;
  SetActiveObject(doc, obj);
  const int32_t shot = ObjectRow(doc, obj).Shot();
  // Two objects on one shot, or on the two eyes of a stereo pair, share the same frames, so the
  // user's play range still fits. For another shot the range left by SetActiveObject stands.
  if (shot == oldShot || (oldShot >= 0 && StereoOtherShot(doc, oldShot) == shot)) {
    doc.playFirst = first;
    doc.playLast = last;
  }
  CurrentDocHooks().UpdateWindowTitle(doc);
}

int32_t CamPeelBlip(SceneDoc& doc, int32_t obj, int32_t f, int32_t b) {
  doc.BeginUndo();
  CamActivateShot(doc, obj);
  const int32_t made = TrackerFromBlip(doc, obj, f, b);
  doc.AcceptUndo("Peel blip to tracker");
  return made;
}

int32_t CamCreateTrackerAt(SceneDoc& doc, int32_t obj, const Point& at, const CamTrkCreate& s) {
  TrkAxs& axs = Trk(doc);
  int32_t t = -1;
  // The row comes back through t. If it stays negative nothing more is written, and CamBeginCreate
  // abandons its group.
  axs.CreateTrk(t, obj);
  if (t < 0) return -1;
  const int32_t f = doc.currentFrame;
  if (MenuStateOf(doc).pbrate.load() < 0) axs.SetTrkBackwardFlag(t, true);
  const int32_t shot = ObjectRow(doc, obj).Shot();
  // On a survey shot the tracker is enabled at this frame alone; on others the ordinary enable
  // call is used. CamBeginPlace makes the same distinction.
  if (ShotRow(doc, shot).IsSurvey())
    SetTrkEnabledAtFrameOnly(axs, t, f, true);
  else
    axs.SetTrkEnabled(t, f, true);
  if (s.fromPanel) {
    // A panel type that is unset or planar is replaced by the default kind, so a single click does
    // not make a planar tracker from the panel's setting.
    const int32_t type = s.type < 0 || s.type == TRK_TYPE_PLANAR
                             ? DefaultTrackerKind()
                             : s.type;
    axs.SetTrkType(t, type);
    if (type == TRK_TYPE_NEURAL && !s.nnModel.empty()) TrackerEdit(doc, t).SetNnModel(s.nnModel.c_str());
    axs.SetTrkChannel(t, std::max(s.channel, 0));
  }
  axs.SetTrkKey(t, f, at, false);
  if (s.fromPanel) {
    axs.SetTrkSizeAspect(t, f, s.size, s.aspect);
    axs.SetTrkSearch(t, f, Point(s.searchU, s.searchV));
    SetTrkGainStops(doc, t, s.gainStops);
    SetTrkBrightness(doc, t, s.brite);
    TrackerEdit(doc, t).SetAutoKey(s.autoKey);
    axs.SetTrkMix(t, s.mix);
    TrackerEdit(doc, t).SetZwt(s.zwt != 0);
    axs.SetTrkWeight(t, f, s.weight);
  }
  const int32_t solveMode = ObjectRow(doc, obj).SolveMode();
  if (IsTripodMode(solveMode)) TrackerEdit(doc, t).SetWantFar(true);
  if (s.fromPanel && s.colour >= 0) {
    // A swatch equal to one of the three preference colours is not stored on the tracker. Any
    // other is stored, as the alternate or the main colour depending on the 0x100 flag.
    bool pref = false;
    for (const int32_t e : {PREFCOLOR_TRACKERS, PREFCOLOR_ZWT_TRACKERS, PREFCOLOR_AUTO_TRACKERS})
      if (PrefColor(e) == s.colour) pref = true;
    if (!pref && (UiState(doc).taffy_flags & 0x100))
      TrackerEdit(doc, t).SetAltColor(s.colour);
    else if (!pref)
      TrackerEdit(doc, t).SetColor(s.colour);
  }
  // Tracking comes after the type, size, search area and other settings, because its result
  // depends on them.
  TrackTrkFrame(axs, t, f, nullptr, nullptr);
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
  return t;
}

bool CamIsTrackerMode(int32_t m) {
  return m == CAMM_CREATE || m == CAMM_MOVE || m == CAMM_SIZE || m == CAMM_SEARCH || m == CAMM_OFFSET ||
         m == CAMM_RAWKEY || (m >= CAMM_CROSS && m <= CAMM_CROSS + 3);
}

int32_t CamDragTracker(SceneDoc& doc, CamDrag& m) {
  // Looks the row up afresh by identity, since a row number kept from the press could by now
  // belong to a different tracker.
  if (m.dragTracker == 0) return -1;
  const int32_t t = Trk(doc).FindTrkByRuid(m.dragTracker);
  return ValidTracker(doc, t) ? t : -1;
}

bool CamBeginMove(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t viewObj, int32_t t, int32_t x, int32_t y, bool searchHit) {
  // All refusals come before BeginUndo, so a false return leaves no group open. A drag already
  // running also refuses, which keeps groups from nesting.
  if (m.mouseMode != CAMM_IDLE || !ValidTracker(doc, t) || !g.HasImage()) return false;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  CamActivateShot(doc, viewObj);
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
  const int32_t f = doc.currentFrame;
  axs.SetTrkEnabled(t, f, true);
  StartGroup(doc, m, CAMM_MOVE, t, x, y);
  // Selection and enabling lie before the mark, so the rollback at each move undoes only the
  // motion and a press without a drag still keeps them.
  doc.MarkSubUndo();
  const Point click = g.DragStart(x, y, UiState(doc).panToFollow);
  Point at;
  if (!(searchHit && PredictTrkPos(axs, t, f, at))) at = axs.GetTrkPos(t, f, false);
  // Shifts the drag's base by the gap between tracker and click. For a tracker at 0.12 clicked at
  // 0.10 the base moves by 0.02, so the tracker keeps that distance from the cursor instead of
  // jumping to it. A position that is not finite leaves the base at the click.
  if (std::isfinite(at.x) && std::isfinite(at.y)) {
    g.dragBase.x += at.x - click.x;
    g.dragBase.y += at.y - click.y;
  }
  return true;
}

bool CamBeginPlace(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t t, int32_t x, int32_t y, int32_t keys, bool alt) {
  if (m.mouseMode != CAMM_IDLE || !ValidTracker(doc, t) || !g.HasImage()) return false;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  const int32_t f = doc.currentFrame;
  if (ShotRow(doc, axs.GetTrkShot(t)).Int(SHOT_SURVEY, 0) != 0)
    SetTrkEnabledAtFrameOnly(axs, t, f, true);
  else
    axs.SetTrkEnabled(t, f, true);
  StartGroup(doc, m, CAMM_MOVE, t, x, y);
  g.DragStart(x, y, UiState(doc).panToFollow);
  // Marked before the first placement, so the next move's rollback takes that placement back too
  // and starts from the tracker's old position.
  doc.MarkSubUndo();
  int32_t lx = m.mouseLastX, ly = m.mouseLastY;
  const Point p = g.DragPoint(x, y, keys, true, UiState(doc).panToFollow, lx, ly);
  m.mouseLastX = lx, m.mouseLastY = ly;
  MoveTrackerTo(doc, g, t, p, alt);
  // Counts as moved already: later moves skip the threshold and the release is labelled as a move,
  // not a selection.
  m.dragDirty = 1;
  return true;
}

int32_t CamBeginCreate(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t viewObj, int32_t x, int32_t y, const CamTrkCreate& s,
                       int32_t linkFrom) {
  if (m.mouseMode != CAMM_IDLE || viewObj < 0 || !g.HasImage()) return -1;
  UiState(doc).SetViewFlag(CAMVU_SHOW_TRACKERS, true);
  UiState(doc).should_lock = 0;
  doc.BeginUndo();
  CamActivateShot(doc, viewObj);
  const Point at = g.DragStart(x, y, UiState(doc).panToFollow);
  const int32_t t = CamCreateTrackerAt(doc, viewObj, at, s);
  if (t < 0) {
    doc.AbandonUndo();
    return -1;
  }
  if (linkFrom >= 0) {
    // The link goes from the one selected tracker: the source, then back.
    TrkAxs& axs = Trk(doc);
    // LinkSelTrkTo works from the selection, so the source must be the only selected tracker while
    // it runs.
    axs.ClearTrkSelection();
    axs.SetTrkSelected(linkFrom, true);
    int32_t target = t;
    LinkSelTrkTo(doc, target, 0);
    axs.ClearTrkSelection();
    axs.SetTrkSelected(t, true);
  }
  StartGroup(doc, m, CAMM_CREATE, t, x, y);
  // Marked after the tracker and its link exist. With an earlier mark, the first move's rollback
  // would delete the new tracker and the drag would lose its target.
  doc.MarkSubUndo();
  return t;
}

bool CamBeginHandle(SceneDoc& doc, CamDrag& m, int32_t mode, int32_t t, int32_t x, int32_t y) {
  if (m.mouseMode != CAMM_IDLE || !ValidTracker(doc, t)) return false;
  // Creating and moving are refused here because they need the drag base that their own press
  // functions set up.
  if (!(mode == CAMM_SIZE || mode == CAMM_SEARCH || mode == CAMM_OFFSET || mode == CAMM_RAWKEY ||
        (mode >= CAMM_CROSS && mode <= CAMM_CROSS + 3)))
    return false;
  doc.BeginUndo();
  StartGroup(doc, m, mode, t, x, y);
  if (mode == CAMM_OFFSET || mode == CAMM_RAWKEY) m.offsetDragging = 1;
  doc.MarkSubUndo();
  return true;
}

CamMoveResult CamEditMove(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t x, int32_t y, int32_t keys, bool alt) {
  const int32_t mode = m.mouseMode;
  if (!CamIsTrackerMode(mode)) return CAMMOVE_NONE;
  const int32_t t = CamDragTracker(doc, m);
  if (t < 0) {
    // Removed under the drag (an undo, a remote command): nothing is written.
    CamEditCancel(doc, m);
    return CAMMOVE_ABANDONED;
  }
  TrkAxs& axs = Trk(doc);
  const int32_t f = doc.currentFrame;
  const int32_t dx = x - m.mousePressX, dy = y - m.mousePressY;
  switch (mode) {
    case CAMM_CREATE:
    case CAMM_MOVE: {
      // The threshold holds only until it is first passed. After that dragDirty keeps the drag
      // live, so the tracker can be brought back close to the press point.
      if (!m.dragDirty && !CamPastThreshold(dx, dy, 0)) return CAMMOVE_NONE;
      m.dragDirty = 1;
      doc.RollbackSubUndo();
      int32_t lx = m.mouseLastX, ly = m.mouseLastY;
      const Point p = g.DragPoint(x, y, keys, true, UiState(doc).panToFollow, lx, ly);
      m.mouseLastX = lx, m.mouseLastY = ly;
      MoveTrackerTo(doc, g, t, p, alt);
      return CAMMOVE_CHANGED;
    }
    case CAMM_SIZE:
    case CAMM_SEARCH: {
      // From the press: the rollback brings back the value at the press.
      doc.RollbackSubUndo();
      // This case never updates the last point, so it still holds the press and the delta is the
      // whole drag. Together with the rollback, the result depends on where the cursor is, not on
      // how many move messages arrived.
      const Point d = CamNormDelta(g, x - m.mouseLastX, y - m.mouseLastY);
      if (mode == CAMM_SIZE)
        axs.SetTrkSizeUV(t, f, CamGrowHandle(axs.GetTrkSizeUV(t, f), d, kCamMinSize));
      else
        axs.SetTrkSearch(t, f, CamGrowHandle(axs.GetTrkSearch(t, f), d, 0.0));
      m.dragDirty = 1;
      return CAMMOVE_CHANGED;
    }
    case CAMM_OFFSET: {
      // Uses the sum of both axes, unlike CamPastThreshold: (3, 2) starts the drag and (4, 0) does
      // not.
      if (!m.mouseMoved && std::abs(dx) + std::abs(dy) < 5) return CAMMOVE_NONE;
      m.mouseMoved = 1;
      doc.RollbackSubUndo();
      const Point d = CamNormDelta(g, x - m.mouseLastX, y - m.mouseLastY);
      const Point o = axs.GetTrkOffset(t, f);
      axs.SetTrkOffset(t, f, Point(o.x + kCamHandleGain * d.x, o.y + kCamHandleGain * d.y));
      return CAMMOVE_CHANGED;
    }
    case CAMM_RAWKEY: {
      doc.RollbackSubUndo();
      const Point d = CamNormDelta(g, x - m.mouseLastX, y - m.mouseLastY);
      const Point k = axs.GetTrkPos(t, f, true), o = axs.GetTrkOffset(t, f);
      // The key gains the step and the offset loses it, so their sum stays put. A key at 0.40 with
      // offset 0.10 and a step of 0.03 become 0.43 and 0.07, still 0.50.
      const Point step(kCamHandleGain * d.x, kCamHandleGain * d.y);
      axs.SetTrkKey(t, f, Point(k.x + step.x, k.y + step.y), true);
      axs.SetTrkOffset(t, f, Point(o.x - step.x, o.y - step.y));
      TrackTrkFrame(axs, t, f, nullptr, nullptr);
      m.mouseMoved = 1;
      return CAMMOVE_CHANGED;
    }
    default: {  // the crosshairs: line 1 for 70 and 71, line 0 for 72 and 73
      doc.RollbackSubUndo();
      const int32_t arm = mode < CAMM_CROSS + 2 ? 1 : 0;
      // Odd modes come from the NEG handle bits, so the motion is negated for them: moving such a
      // handle in the negative direction raises the value.
      const double sign = (mode & 1) ? -1.0 : 1.0;
      const Point d = CamNormDelta(g, x - m.mouseLastX, y - m.mouseLastY);
      const Point c = axs.GetTrkCrosshair(arm, t, f);
      axs.SetTrkCrosshair(arm, t, f, Point(c.x + sign * kCamHandleGain * d.x, c.y + sign * kCamHandleGain * d.y));
      m.mouseMoved = 1;
      return CAMMOVE_CHANGED;
    }
  }
}

std::string CamReleaseLabel(int32_t mode, bool dirty, bool moved) {
  switch (mode) {
    case CAMM_CREATE: return "Create Tracker";
    // A press that never became a drag has still selected and enabled the tracker, so it is
    // recorded as a selection.
    case CAMM_MOVE: return dirty ? "Move Tracker" : "Select Tracker";
    case CAMM_SIZE: return "Resize Tracker";
    case CAMM_SEARCH: return "Resize Search";
    case CAMM_OFFSET: return "Change offset channel";
    case CAMM_RAWKEY: return "Drag tracker, not offset";
    case CAMM_CHECKLINE: return dirty ? "Move checkline" : "Select checkline";
    case CAMM_ADD_CHECKLINE: return "Add Checkline";
    case CAMM_NOTE: return moved ? "Moved note" : "";
    // The other tracker modes have their own cases above, so just 70 to 73 get this label.
    default: return CamIsTrackerMode(mode) ? "Change crosshair" : "";
  }
}

std::string CamEditRelease(SceneDoc& doc, CamDrag& m) {
  const int32_t mode = m.mouseMode;
  if (!CamIsTrackerMode(mode)) return "";
  const std::string label = CamReleaseLabel(mode, m.dragDirty != 0, m.mouseMoved != 0);
  EndMode(doc, m);
  doc.AcceptUndo(label.c_str());
  return label;
}

bool CamEditCancel(SceneDoc& doc, CamDrag& m) {
  if (!CamIsTrackerMode(m.mouseMode)) return false;
  EndMode(doc, m);
  doc.AbandonUndo();
  // Rebuilt after the group is abandoned, so that the cache reflects the restored scene and not
  // the dragged state.
  CurrentDocTrackHooks().RebuildTrkCache(doc);
  return true;
}

CamTrkPress CamDecideTrackerPress(const CamTrkPressIn& in) {
  // The tests run in priority order and the first match wins. With the tracker panel open, Alt
  // falls through to the later tests, so an Alt press can still begin a drag, where Alt turns the
  // snap off.
  if (in.alt && !in.trackerPanelOpen)
    return in.linkable ? CamTrkPress{CAMTP_LINK, "Set linked tracker"} : CamTrkPress{CAMTP_BEEP, ""};
  if (in.shift) {
    if (!in.showsActiveObject) return {CAMTP_BEEP, ""};
    if (in.isOnlySelected && !in.locked && in.offsetActive) return {CAMTP_RAWKEY, ""};
    if (!in.shouldLock) return {CAMTP_TOGGLE_SELECT, "Toggle Selection"};
    return {CAMTP_NOTHING, ""};
  }
  if (in.deleteMode) return {CAMTP_DELETE, "Delete tracker"};
  // From here on, shouldLock implies that the pressed tracker is the only selected one. That is
  // why a locked tracker gives a complaint under shouldLock and a plain selection without it.
  if (in.shouldLock && !in.isOnlySelected) return {CAMTP_NOTHING, ""};
  if (in.locked) return in.shouldLock ? CamTrkPress{CAMTP_COMPLAIN_LOCKED, ""} : CamTrkPress{CAMTP_SELECT, "Select tracker"};
  if (in.editOffsets && in.offsetActive) return {CAMTP_SELECT_OFFSET, "Select tracker"};
  return {CAMTP_MOVE, ""};
}

int32_t CamHandlePressMode(uint32_t h, bool shift) {
  if (h & CAMHDL_SEARCH) return CAMM_SEARCH;
  if (h & CAMHDL_SIZE) return CAMM_SIZE;
  if (h & CAMHDL_OFFSET) return shift ? CAMM_RAWKEY : CAMM_OFFSET;
  // The negative bits add 1 and the CROSS1 bits add 2, so CAMHDL_CROSS1_NEG gives 70 + 1 + 2 = 73.
  if (h & (CAMHDL_CROSS0_POS | CAMHDL_CROSS0_NEG | CAMHDL_CROSS1_POS | CAMHDL_CROSS1_NEG))
    return CAMM_CROSS + ((h & (CAMHDL_CROSS0_NEG | CAMHDL_CROSS1_NEG)) ? 1 : 0) +
           ((h & (CAMHDL_CROSS1_POS | CAMHDL_CROSS1_NEG)) ? 2 : 0);
  return 0;
}

void CamSelectOnly(SceneDoc& doc, int32_t t, bool activate) {
  TrkAxs& axs = Trk(doc);
  if (activate) CamActivateShot(doc, axs.GetTrkObj(t));
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
}

CamItemPress CamDecideItemPress(int32_t kind, bool shift, bool zdropLock, bool oneSelected) {
  // Under the Z-drop lock a mesh counts as empty space, so a click on it places the one selected
  // tracker, or starts a lasso if there is none.
  if (kind == TK_MESH && zdropLock) kind = 0;
  if (kind == TK_MESH && shift) return {CAMIP_TOGGLE_MESH, ""};
  if (kind == TK_TRACKER) return {CAMIP_SELECT_TRACKER, "Switch and Select"};
  if (kind != 0) return {CAMIP_SELECT_ITEM, "Select something"};
  if (oneSelected && zdropLock) return {CAMIP_PLACE, ""};
  return {CAMIP_LASSO, ""};
}

std::vector<CamPressStage> CamPressStages(const CamPressIn& in) {
  std::vector<CamPressStage> out{CAMPS_EYEDROPPER};
  if (in.showNotes) out.push_back(CAMPS_NOTE);
  // A held key claims the click outright, so no later stage is listed; C wins over the place key.
  if (in.createHeld) {
    out.push_back(CAMPS_CREATE_HELD);
    return out;
  }
  if (in.oneSelected && in.placeHeld) {
    out.push_back(CAMPS_PLACE_HELD);
    return out;
  }
  if (in.peelMode) out.push_back(CAMPS_PEEL);
  if (in.showsActiveObject && in.oneSelected && in.trackerPanel) out.push_back(CAMPS_HANDLES);
  out.push_back(CAMPS_TRACKER);
  if (in.lensPanel) out.push_back(CAMPS_CHECKLINE);
  // At most one of these three closes the list, tracker creation first. With every input false the
  // stages are eyedropper, tracker, item.
  if (in.createTrkMode)
    out.push_back(CAMPS_CREATE);
  else if (in.createCklMode)
    out.push_back(CAMPS_ADD_CHECKLINE);
  else if (!in.shouldLock)
    out.push_back(CAMPS_ITEM);
  return out;
}

namespace {

int32_t NoteRowByRuid(const SceneDoc& doc, int64_t ruid) {
  // Identity 0 means no note is being dragged. The type test on the whole attribute comes before
  // any row is counted, and rows that do not hold a node are skipped.
  if (ruid == 0 || doc.GetSafeType(A_NOTE) != DT_NOD) return -1;
  for (int32_t r = 0; r < doc.GetCount(A_NOTE); ++r)
    if (doc.GetSafeType(A_NOTE, r) == DT_NOD && GetNoteRuid(doc, r) == ruid) return r;
  return -1;
}

}  // namespace

void CamBeginNoteDrag(SceneDoc& doc, CamDrag& m, int32_t row) {
  // The press point is not set here, yet CamMoveNote measures from it, so the caller must store it
  // in m beforehand.
  m.dragNote = GetNoteRuid(doc, row);
  m.mouseMode = CAMM_NOTE;
  m.mouseMoved = 0;
  doc.BeginUndo();
}

CamMoveResult CamMoveNote(SceneDoc& doc, CamDrag& m, const CamGeom& g, int32_t x, int32_t y) {
  const int32_t row = NoteRowByRuid(doc, m.dragNote);
  if (row < 0) return CAMMOVE_ABANDONED;
  const int32_t dx = x - m.mousePressX, dy = y - m.mousePressY;
  if (!m.mouseMoved && std::abs(dx) + std::abs(dy) < 5) return CAMMOVE_NONE;
  m.mouseMoved = 1;
  // Each move starts the group again from the press.
  doc.AbandonUndo();
  doc.BeginUndo();
  const Point p = GetNotePoint(doc, row);
  // A stationary note ignores the image zoom: 40 pixels in a client 800 wide move it by 0.1. The
  // lower bound of 1 avoids dividing by a zero client size.
  const Point d = GetNoteStationary(doc, row)
                      ? Point(2.0 * dx / std::max(g.cliW, 1), 2.0 * dy / std::max(g.cliH, 1))
                      : CamNormDelta(g, dx, dy);
  SetNotePoint(doc, row, Point(p.x + d.x, p.y + d.y));
  return CAMMOVE_CHANGED;
}

void CamBeginChecklineDrag(SceneDoc& doc, CamDrag& m, int32_t obj, int32_t hit) {
  m.cklHandle = hit;
  doc.BeginUndo();
  std::unique_ptr<Thing> item(ChecklineThing::Make(doc, obj, hit / 4, (hit & 3) - 1));
  SetCurrentThing(doc, item.get());
  CamActivateShot(doc, obj);
  m.mouseMode = CAMM_CHECKLINE;
  m.dragDirty = 0;
  doc.MarkSubUndo();
}

void CamBeginAddCheckline(SceneDoc& doc, CamDrag& m, int32_t obj, int32_t frame, const Point& at) {
  UiState(doc).should_lock = 0;
  doc.BeginUndo();
  CamActivateShot(doc, obj);
  const int32_t line = AddObjCheckline(doc, obj);
  // Both ends start at the click, so the line has no length until a move drags end 1, which the
  // handle value line * 4 + 2 encodes.
  SetObjCkline(doc, obj, line, 0, at);
  SetObjCkline(doc, obj, line, 1, at);
  SetObjCklFrm(doc, obj, frame);
  std::unique_ptr<Thing> item(ChecklineThing::Make(doc, obj, line, 1));
  SetCurrentThing(doc, item.get());
  m.cklHandle = line * 4 + 2;
  m.mouseMode = CAMM_ADD_CHECKLINE;
  doc.MarkSubUndo();
}

bool CamMoveCheckline(SceneDoc& doc, CamDrag& m, const CamGeom& g, int32_t obj, int32_t x, int32_t y, int32_t highDpi) {
  // A new checkline skips this test and follows the cursor from its first move.
  if (m.mouseMode == CAMM_CHECKLINE && !m.dragDirty &&
      !CamPastThreshold(x - m.mousePressX, y - m.mousePressY, highDpi))
    return false;
  m.dragDirty = 1;
  doc.RollbackSubUndo();
  const int32_t line = m.cklHandle / 4, end = (m.cklHandle & 3) - 1;
  if (end >= 0) {
    SetObjCkline(doc, obj, line, end, ClientNorm(g, x, y));
  } else {
    const Point d = CamNormDelta(g, x - m.mouseLastX, y - m.mouseLastY);
    // Both ends get the same shift, so the line keeps its length and direction.
    for (int32_t e = 0; e < 2; ++e) {
      const Point p = GetObjCkline(doc, obj, line, e);
      SetObjCkline(doc, obj, line, e, Point(p.x + d.x, p.y + d.y));
    }
  }
  return true;
}

std::string CamEndDrag(SceneDoc& doc, CamDrag& m, int32_t obj) {
  const int32_t mode = m.mouseMode;
  if (mode != CAMM_CHECKLINE && mode != CAMM_ADD_CHECKLINE && mode != CAMM_NOTE) return "";
  const std::string label = CamReleaseLabel(mode, m.dragDirty != 0, m.mouseMoved != 0);
  m.mouseMode = CAMM_IDLE;
  // Done before AcceptUndo so that the frame change belongs to the same undo step as the move. A
  // checkline merely selected keeps its frame.
  if (mode == CAMM_CHECKLINE && m.dragDirty) SetObjCklFrm(doc, obj, doc.currentFrame);
  // Among these modes, just a note that never moved has an empty label.
  if (label.empty())
    doc.AbandonUndo();
  else
    doc.AcceptUndo(label.c_str());
  if (mode == CAMM_NOTE) m.dragNote = 0;
  return label;
}

// ---------------------------------------------------------------- press steps

bool CamTrackerPressStep(SceneDoc& doc, const CamTrkPress& d, int32_t t, int32_t sel1, int32_t keys) {
  TrkAxs& axs = Trk(doc);
  // Actions with no edit at the press leave before BeginUndo, so they add no empty step.
  switch (d.action) {
    case CAMTP_LINK:
    case CAMTP_TOGGLE_SELECT:
    case CAMTP_DELETE:
    case CAMTP_SELECT:
    case CAMTP_SELECT_OFFSET:
      break;
    default:
      return false;
  }
  doc.BeginUndo();
  if (d.action == CAMTP_LINK) {
    int32_t target = t;
    LinkSelTrkTo(doc, target, keys);
    UiState(doc).flash_list.assign(1, sel1);
  } else if (d.action == CAMTP_TOGGLE_SELECT) {
    axs.SetTrkSelected(t, !axs.IsTrkSelected(t));
  } else if (d.action == CAMTP_DELETE) {
    DeleteTrackers(doc, &t, 1);
  } else {
    // CAMTP_SELECT_OFFSET also ends here, but without activating the tracker's shot.
    CamSelectOnly(doc, t, d.action == CAMTP_SELECT);
  }
  doc.AcceptUndo(d.undo);
  return true;
}

bool CamItemPressStep(SceneDoc& doc, const CamItemPress& d, const Thing* item) {
  // A null item is refused before the group opens, since both actions below need it.
  if (!item || (d.action != CAMIP_SELECT_TRACKER && d.action != CAMIP_SELECT_ITEM)) return false;
  doc.BeginUndo();
  if (d.action == CAMIP_SELECT_TRACKER) CamSelectOnly(doc, item->Index(), true);
  else SetCurrentThing(doc, item);
  doc.AcceptUndo(d.undo);
  return true;
}

void CamActivateShotStep(SceneDoc& doc, int32_t obj) {
  doc.BeginUndoMerge("Change active object");
  CamActivateShot(doc, obj);
  doc.AcceptUndo("Change active object");
}
