/*
 * Renders a planar tracker's flattened region and runs the mouse drags that reshape it.
 * TrkPlanarPictureOf builds the picture and TrkPlanarTile converts it for the tile view, while the
 * crosshair functions share one placement, so what is drawn and what can be hit agree.
 * TrkPlanarDrag keeps the tracker, frame and pointer position of the press; Move restores the
 * scene to that state and applies the total motion, then Release accepts the undo group or Cancel
 * abandons it.
 */
#include "viewmodel/camera/trkplanar.h"

#include <algorithm>
#include <memory>

#include "planar/zplnaxs.h"
#include "planar/zmaskgen.h"
#include "planar/zplnflat.h"
#include "planar/zplnpose.h"
#include "planar/zpimage.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/camera/eaglei.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/base/trkcmds.h"

namespace {

}  // namespace

bool TrkPlanarPictureOf(SceneDoc& doc, int32_t t, int32_t f, int32_t W, int32_t H, bool colour,
                        TrkPlanarPicture& out) {
  out = TrkPlanarPicture();
  TrkAxs& axs = Trk(doc);
  std::unique_ptr<ZPImage> F(BuildPlnPatch(axs, t, f, W, H, colour));
  if (!F) return false;
  // In-plane masks make their parts of the plane transparent.
  PlnBBox box;
  // The mask is applied when its size matches the picture's; otherwise the picture is shown
  // unmasked. Both images belong to the unique_ptrs and are freed on each return path.
  std::unique_ptr<ZPImage> M(RenderPlnMasks(axs, t, F->wid, F->hei, &box));
  if (M && M->wid == F->wid && M->hei == F->hei)
    for (int32_t y = 0; y < F->hei; ++y) {
      float* w = F->Line(y, 0);
      const float* m = M->Line(y, 0);
      for (int32_t x = 0; x < F->wid; ++x) w[x] *= m[x];
    }
  const TrackerRow row(doc, t);
  if (!PlnFlatToDib(*F, row.Gain(), row.Brightness(), PrefColor(PREFCOLOR_CHECKER_2), PrefColor(PREFCOLOR_CHECKER_1), out.bits))
    return false;
  out.width = F->wid, out.height = F->hei;
  PlnFlatCrosshair(out.width, out.height, GetPlnCenter(axs, t), &out.cx, &out.cy);
  return true;
}

bool TrkPlanarTile(SceneDoc& doc, int32_t t, int32_t g, int32_t w, int32_t h, EagleIBitmap& out) {
  TrkPlanarPicture pic;
  if (!TrkPlanarPictureOf(doc, t, g, w, h, AppToolSettings.show_planar_rgb != 0, pic) || pic.width <= 0 || pic.height <= 0)
    return false;
  // 24-bit bottom-up rows, each padded to four bytes, into top-down BGRA.
  const size_t stride = static_cast<size_t>(PlnFlatDibStride(pic.width));
  // A row of 5 pixels takes 15 bytes, padded to 16. Checking the buffer against stride times
  // height keeps the row pointers below inside it.
  if (pic.bits.size() < stride * pic.height) return false;
  out.width = pic.width, out.height = pic.height;
  // Filling with 255 sets the alpha, since the loop writes just the three colour bytes.
  out.bgra.assign(static_cast<size_t>(pic.width) * pic.height * 4, 255);
  for (int32_t y = 0; y < pic.height; ++y) {
    // Flips the rows: with height 3, output row 0 reads input row 2.
    const uint8_t* in = &pic.bits[stride * static_cast<size_t>(pic.height - 1 - y)];
    uint8_t* o = &out.bgra[static_cast<size_t>(y) * pic.width * 4];
    for (int32_t x = 0; x < pic.width; ++x, in += 3, o += 4) o[0] = in[0], o[1] = in[1], o[2] = in[2];
  }
  return true;
}

void TrkPlanarTicks(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t ticks[4][4]) {
  int32_t cx, cy;
  PlnFlatCrosshair(W, H, GetPlnCenter(Trk(doc), t), &cx, &cy);
  PlnFlatTicks(cx, cy, ticks);
}

bool TrkPlanarHitCenter(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t x, int32_t y) {
  int32_t k[4][4];
  TrkPlanarTicks(doc, t, W, H, k);
  for (const auto& s : k)
    if (PickNearSegment({s[0], s[1]}, {s[2], s[3]}, {x, y})) return true;
  return false;
}

namespace {

// Index of the selected tracker if exactly one is selected and it is planar, else -1.
int32_t SinglePlanar(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() != 1) return -1;
  const int32_t t = axs.NthSelected(0);
  return t >= 0 && axs.GetTrkType(t) == TRK_TYPE_PLANAR ? t : -1;
}

Point PinOver(const Vector* hom, bool is3D, const Point& st) { return PlnPlanePoint(hom, is3D, st); }

}  // namespace

bool TrkPlanarDrag::Press(SceneDoc& doc, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (mode != 0) return false;
  t = SinglePlanar(doc);
  if (t < 0) return false;
  TrkAxs& axs = Trk(doc);
  // The frame is stored at the press, so the drag goes on editing it even if the current frame
  // changes.
  frame = doc.currentFrame;
  px = x, py = y, W = std::max(1, w), H = std::max(1, h);
  // The crosshair is tested first and so wins over a corner or the region beneath it. This drag
  // needs no sub-undo mark, as Move reopens the whole group.
  if (TrkPlanarHitCenter(doc, t, W, H, x, y)) {
    mode = PLNDRAG_CENTER;
    doc.BeginUndo();
    return true;
  }
  mode = PlnFlatPressDrag(x, y, W, H, &corner);
  doc.BeginUndo();
  if (mode == PLNDRAG_MOVE) {
    // Enabling comes before the mark and survives the rollback in Move; the search and tracking
    // after it are undone and repeated there.
    axs.SetTrkEnabled(t, frame, true);
    doc.MarkSubUndo();
    SetPlanarSearch(axs, t, frame, axs.GetTrkPos(t, frame, false));
    TrackTrkFrame(axs, t, frame, nullptr, nullptr);
    RetrackMixZone(axs, t, frame, KeyFollowUpOf(axs.doc));
  } else {
    doc.MarkSubUndo();
  }
  return true;
}

void TrkPlanarDrag::Move(SceneDoc& doc, int32_t x, int32_t y, bool ctrl, bool alt) {
  // The tracker count is checked again because the tracker may have been removed since the press.
  if (mode == 0 || t < 0 || t >= Trk(doc).TNTracker()) return;
  TrkAxs& axs = Trk(doc);
  if (mode == PLNDRAG_CENTER) {
    doc.AbandonUndo();
    doc.BeginUndo();
    SetPlnCenter(axs, t, PlnFlatCentreMove(GetPlnCenter(axs, t), x - px, y - py, W, H));
    return;
  }
  // Back to the corners as they were at the press, because x - px and y - py measure the motion
  // since then.
  doc.RollbackSubUndo();
  const Point m = PlnFlatMotion(x - px, y - py, W, H, ctrl);
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, frame, hom, &is3D, pos);
  if (mode == PLNDRAG_MOVE) {
    const Point c = GetPlnCenter(axs, t);
    // The motion is subtracted, so the picture's content follows the pointer: a centre of (0.5,
    // 0.5) with m = (0.1, 0) puts the key at plane point (0.4, 0.5).
    SetPlanarKey(axs, t, frame, PinOver(hom, is3D, Point(c.x - m.x, c.y - m.y)));
    TrackTrkFrame(axs, t, frame, nullptr, nullptr);
    RetrackMixZone(axs, t, frame, KeyFollowUpOf(axs.doc));
    return;
  }
  // A corner: the plane point under the pointer's motion from the corner's own.
  const int32_t k = std::clamp(corner, 0, 3);
  // Bit 0 of the corner index gives the horizontal unit coordinate and bit 1 the vertical one, so
  // corner 2 is (0, 1). With m = (0.1, 0) its target is plane point (-0.1, 1).
  const Point to = PinOver(hom, is3D, Point(((k & 1) ? 1.0 : 0.0) - m.x, ((k & 2) ? 1.0 : 0.0) - m.y));
  const bool threeD = (TrackerRow(doc, t).PlanarFlags() & PLN_3D) != 0;
  if (threeD) {
    // A consistent rectangle: Alt refits the pose to the moved corner.
    const double aspect = ShotRow(doc, axs.GetTrkShot(t)).Aspect(1.0);
    double fov = 0.0, rectAspect = 0.0;
    GetPlnFovAspect(axs, t, frame, aspect, &fov, &rectAspect);
    // If no rectangle can be fitted, this move leaves the corners as they were at the press, since
    // the rollback has already happened.
    if (!MovePlnCorner3D(pos, k, to, alt, fov, rectAspect, aspect)) return;
  } else {
    pos[k] = to;
  }
  // The four corners are keyed together, including those that didn't move.
  for (int32_t i = 0; i < 4; ++i) SetPlnKey(axs, t, i, frame, pos[i]);
  TrackTrkFrame(axs, t, frame, nullptr, nullptr);
  CalculatePlanarGridCounts(axs, t, frame);
}

bool TrkPlanarDrag::Centring() const { return mode == PLNDRAG_CENTER; }

void TrkPlanarDrag::Release(SceneDoc& doc) {
  if (mode == 0) return;
  if (mode == PLNDRAG_CENTER) {
    // Done before AcceptUndo, so it belongs to the same undo step as the centre change.
    if (t >= 0 && t < Trk(doc).TNTracker()) RecenterPlnHist(Trk(doc), t);
    doc.AcceptUndo("Change nominal center");
  } else {
    doc.AcceptUndo(mode == PLNDRAG_MOVE ? "Move planar tracker" : "Move planar corner");
  }
  mode = 0;
}

void TrkPlanarDrag::Cancel(SceneDoc& doc) {
  if (mode == 0) return;
  doc.AbandonUndo();
  mode = 0;
}

// Uses its own tracker index and leaves the drag's fields untouched. On an unkeyed frame the
// corners are read as tracked and written back as keys, so their positions are fixed where they
// already are.
int32_t TrkPlanarDrag::RightPress(SceneDoc& doc, bool ctrl) {
  if (mode != 0) return 0;
  const int32_t tr = SinglePlanar(doc);
  if (tr < 0) return 0;
  TrkAxs& axs = Trk(doc);
  const int32_t f = doc.currentFrame;
  int32_t r = 1;
  doc.BeginUndo();
  if (IsPlnKeyed(axs, tr, f)) {
    r = UnkeyPln(axs, tr, f, ctrl ? kDelKeysAll : 0) == 2 ? 2 : 1;
    TrackTrkFrame(axs, tr, f, nullptr, nullptr);
    doc.AcceptUndo("Delete planar tracker key");
  } else {
    Vector hom[4];
    Point pos[4];
    bool is3D = false;
    GetPlnCorners(axs, tr, f, hom, &is3D, pos);
    for (int32_t i = 0; i < 4; ++i) SetPlnKey(axs, tr, i, f, pos[i]);
    TrackTrkFrame(axs, tr, f, nullptr, nullptr);
    RetrackMixZone(axs, tr, f, KeyFollowUpOf(axs.doc));
    doc.AcceptUndo("Add keys @ tracker location");
  }
  return r;
}
