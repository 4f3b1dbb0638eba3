// The camera view's mouse and keyboard editing: the cursor, the presses that
// start a mode or peel a blip into a tracker, the moves of each mode, the
// releases with their undo labels, the right button, Escape and a lost
// capture cancelling, the right-button zoom and context menu, the
// middle-button pan and Ctrl time scrub, the wheel and the status read-out.
// The arithmetic and the undo groups of the tracker modes are viewmodel's
// camedit.
#include "views/camvu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/execglue.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "scenedb/shotattr.h"
#include "viewmodel/camcmds.h"
#include "viewmodel/camctx.h"
#include "viewmodel/campick.h"
#include "viewmodel/coordpanel.h"
#include "viewmodel/grnscrnpanel.h"
#include "viewmodel/lightpanel.h"
#include "viewmodel/thing.h"
#include "viewmodel/viewhooks.h"

CamMouseOverlay* CamViewMouseOverlay = nullptr;

namespace {

constexpr UINT kMouseWheel = 0x020A;

int32_t LoX(LPARAM l) { return static_cast<int16_t>(LOWORD(l)); }
int32_t HiY(LPARAM l) { return static_cast<int16_t>(HIWORD(l)); }
bool Held(int vk) { return GetKeyState(vk) < 0; }

// One drag at a time hides the cursor: the count is kept here so a cancel
// shows it exactly once.
DragCursor g_dragCursor;
// Set while a release lets the capture go: that loss ends nothing.
bool g_releasing = false;
void HideCursor() { g_dragCursor.Hide(); }
void ShowCursorAgain() { g_dragCursor.Show(); }

void RedrawAll(SceneDoc& doc) { CurrentViewHooks().RedrawAll(doc, 0); }

// With the test doors open, each finished edit's label goes to the standard
// error, for the user-interface tests.
void LogEdit(const std::string& label) {
  if (!TestDoorsOpen()) return;
  std::fprintf(stderr, "camview: edit \"%s\"\n", label.c_str());
  std::fflush(stderr);
}
// The cursor chosen while idle: its id, or -1 the arrow.
void LogCursor(int32_t id) {
  if (!TestDoorsOpen()) return;
  std::fprintf(stderr, "camview: cursor %d\n", id);
  std::fflush(stderr);
}
void LogCancel(int32_t mode) {
  if (!TestDoorsOpen()) return;
  std::fprintf(stderr, "camview: cancel %d\n", mode);
  std::fflush(stderr);
}

int32_t NoteRowByRuid(const SceneDoc& doc, int64_t ruid) {
  if (ruid == 0 || doc.GetSafeType(A_NOTE) != DT_NOD) return -1;
  for (int32_t r = 0; r < doc.GetCount(A_NOTE); ++r)
    if (doc.GetSafeType(A_NOTE, r) == DT_NOD && GetNoteRuid(doc, r) == ruid) return r;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool CamView::ShowsActiveObject() const { return object == doc->activeObject; }

void CamView::ActivateShot() { CamActivateShot(*doc, object); }

void CamView::ZoomBy(int32_t units, int32_t x, int32_t y) {
  FitImage();
  if (!geom.HasImage()) return;
  double aspect = 0.0;
  if (shot >= 0 && doc->GetSafeType(A_SHOT, shot, SHOT_ASPECT) == DT_DBL) aspect = doc->GetDouble(A_SHOT, shot, SHOT_ASPECT);
  CamZoomAbout(geom, units, x, y, highDpi, aspect);
  FitImage();
  RedrawNow();
  CurrentScrubHooks().SetStatusText(CamZoomStatus(geom).c_str());
}

void CamView::PanBy(double fx, double fy) {
  FitImage();
  geom.panX += geom.cliW * fx;
  geom.panY += geom.cliH * fy;
  FitImage();
  RedrawNow();
}

int32_t CamView::CreateTrackerAt(const Point& at) {
  CamTrkCreate s;
  s.fromPanel = CurrentCamViewAppHooks().TrackerPanelSettings(*doc, s);
  return CamCreateTrackerAt(*doc, object, at, s);
}

void CamView::StatusReadout(int32_t x, int32_t y, WPARAM keys) {
  FitImage();
  if (!geom.HasImage()) return;
  const Point pix = geom.ClientToPixel(Point(x, y));
  const Point norm = geom.PixelToNorm(pix);
  if (keys & MK_CONTROL) {
    double rgb[3];
    const int32_t px = static_cast<int32_t>(std::floor(pix.x + 0.5)), py = static_cast<int32_t>(std::floor(pix.y + 0.5));
    if (px >= 0 && py >= 0 && px < geom.imgW && py < geom.imgH &&
        SampleFrameColour(*doc, shot, doc->currentFrame, norm, rgb)) {
      int32_t c[4] = {0, 0, 0, 0};
      double f[4] = {rgb[0], rgb[1], rgb[2], 0};
      for (int32_t i = 0; i < 3; ++i) c[i] = static_cast<int32_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
      CurrentScrubHooks().SetStatusText(CamPixelStatus(px, py, c, f, false).c_str());
      return;
    }
  }
  Str sel;
  DescribeSelection(*doc, sel);
  CurrentScrubHooks().SetStatusText(
      CamStatusText(pix, norm, doc->should_lock != 0, sel.Text(), doc->zdrop_lock != 0).c_str());
}

// ---------------------------------------------------------------- the press

namespace {

// The tracker-mode press that began: capture, cursor hidden, pop-up.
void StartCapture(CamView& v, bool popup) {
  SetCapture(v.hwnd);
  HideCursor();
  if (popup) v.OpenTrackerView(true);
}

}  // namespace

static bool LeftPress(CamView& v, int32_t x, int32_t y, WPARAM keys) {
  SceneDoc& doc = *v.doc;
  if (doc.mouseMode != CAMM_IDLE) return true;
  SetFocus(v.hwnd);
  v.FitImage();
  if (!v.geom.HasImage()) return true;
  doc.mousePressX = doc.mouseLastX = x;
  doc.mousePressY = doc.mouseLastY = y;
  TrkAxs& axs = Trk(doc);
  const int32_t f = doc.currentFrame;
  const bool shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0, alt = Held(VK_MENU);
  const int32_t keyFlags = static_cast<int32_t>(keys & (MK_SHIFT | MK_CONTROL));
  const Point at = v.geom.PixelToNorm(v.geom.ClientToPixel(Point(x, y)));

  // 1. The screen key's eyedropper.
  if (ScreenKeyEyedropperClick(doc, v.shot, at)) {
    CurrentControlHooks().RefreshListWindows(doc);
    RedrawAll(doc);
    return true;
  }

  // 2. A note.
  if (v.ViewFlag(CAMVU_SHOW_NOTES)) {
    const int32_t note = v.PickNote(x, y, f);
    if (note >= 0) {
      doc.dragNote = GetNoteRuid(doc, note);
      doc.mouseMode = CAMM_NOTE;
      doc.mouseMoved = 0;
      doc.BeginUndo();
      SetCapture(v.hwnd);
      HideCursor();
      return true;
    }
  }
  // An edit as one named undo step, then the views redrawn.
  auto oneStep = [&](const char* undo, auto&& edit) {
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(undo);
    RedrawAll(doc);
    return true;
  };
  const int32_t nsel = axs.NSelected();
  const int32_t sel1 = nsel == 1 ? axs.NthSelected(0) : -1;
  auto create = [&] {
    // 8.2: a tracker made at the click.
    const int32_t link = CamStereoLinkSource(doc, v.object);
    CamTrkCreate s;
    s.fromPanel = CurrentCamViewAppHooks().TrackerPanelSettings(doc, s);
    if (CamBeginCreate(doc, v.geom, v.object, x, y, s, link) < 0) {
      MessageBeep(MB_OK);
      return;
    }
    StartCapture(v, true);
    RedrawAll(doc);
  };
  auto place = [&] {
    if (!v.ShowsActiveObject()) {
      MessageBeep(MB_OK);
      return;
    }
    if (CamBeginPlace(doc, v.geom, sel1, x, y, keyFlags, alt)) StartCapture(v, true);
    RedrawAll(doc);
  };
  // 3. C held: a tracker made here.
  if (Held('C')) {
    if (!CurrentCamViewAppHooks().TrackerPanelOpen(doc)) CurrentCamViewAppHooks().OpenTrackerPanel(doc);
    create();
    return true;
  }
  // 4. Z or the quote key with one tracker selected: placed here.
  if (sel1 >= 0 && (Held('Z') || Held(VK_OEM_7))) {
    place();
    return true;
  }
  // 5. Peel mode: the blip under the cursor becomes a tracker.
  if (doc.peel_mode) {
    const int32_t blip = v.PickBlip(x, y, v.shot, f);
    if (blip >= 0) {
      const int32_t made = CamPeelBlip(doc, v.object, f, blip);
      LogEdit("Peel blip to tracker");
      doc.flash_list.assign(1, made);
      FlashViews(doc);
      RedrawAll(doc);
      return true;
    }
  }
  // 6. The handles of the one selected tracker.
  Map3DCamView mapper(v.MapState());
  int32_t cam = v.object;
  mapper.Prepare(Transform(), f, cam);
  v.GatherShownSelection();
  const CamTrkView tv = v.TrackerView();
  if (v.ShowsActiveObject() && sel1 >= 0 && doc.currentPanel == 0) {
    const uint32_t h = CamHitTrackerHandles(doc, tv, sel1, f, mapper, x, y);
    const int32_t mode = CamHandlePressMode(h, shift);
    if (mode && CamBeginHandle(doc, mode, sel1, x, y)) {
      StartCapture(v, mode == CAMM_OFFSET || mode == CAMM_RAWKEY);
      return true;
    }
  }
  // 7. A tracker under the cursor.
  const int32_t t = CamPickTracker(doc, tv, v.shownSel, f, mapper, x, y);
  if (t >= 0) {
    if (CoordToolViewClick(doc, t)) return true;  // the coordinate-system tool's click
    if (LightRayViewClick(doc, t)) return true;   // a light ray's source or target
    CamTrkPressIn in;
    in.alt = alt, in.shift = shift;
    in.trackerPanelOpen = CurrentCamViewAppHooks().TrackerPanelOpen(doc);
    if (in.alt && !in.trackerPanelOpen) {
      bool shown = false;
      for (CamView* o : OpenCamViews())
        if (o->doc == &doc && o->shot == doc.activeShot) shown = true;
      in.linkable = sel1 >= 0 && CamCanLinkTo(doc, t, shown);
    }
    in.showsActiveObject = v.ShowsActiveObject();
    in.isOnlySelected = t == sel1;
    in.locked = axs.IsTrkLocked(t);
    in.offsetActive = axs.IsTrkOffsetActive(t, f);
    in.shouldLock = doc.should_lock != 0, in.deleteMode = doc.delete_trk_mode != 0;
    in.editOffsets = doc.edit_offsets != 0;
    const CamTrkPress d = CamDecideTrackerPress(in);
    switch (d.action) {
      case CAMTP_NOTHING:
        return true;
      case CAMTP_BEEP:
        MessageBeep(MB_OK);
        return true;
      case CAMTP_LINK: {
        doc.BeginUndo();
        int32_t target = t;
        LinkSelTrkTo(doc, target, static_cast<int32_t>(keys));
        doc.AcceptUndo(d.undo);
        doc.flash_list.assign(1, sel1);
        FlashViews(doc);
        RedrawAll(doc);
        return true;
      }
      case CAMTP_RAWKEY:
        if (CamBeginHandle(doc, CAMM_RAWKEY, t, x, y)) StartCapture(v, true);
        return true;
      case CAMTP_TOGGLE_SELECT:
        return oneStep(d.undo, [&] {
          axs.SetTrkSelected(t, !axs.IsTrkSelected(t));
          CamNotePicked(doc, t, false);
        });
      case CAMTP_DELETE:
        return oneStep(d.undo, [&] { DeleteTrackers(doc, &t, 1); });
      case CAMTP_COMPLAIN_LOCKED:
        CurrentDocHooks().ComplainLocked();
        return true;
      case CAMTP_SELECT:
      case CAMTP_SELECT_OFFSET:
        doc.BeginUndo();
        if (d.action == CAMTP_SELECT) CamActivateShot(doc, axs.GetTrkObj(t));
        axs.ClearTrkSelection();
        axs.SetTrkSelected(t, true);
        CamNotePicked(doc, t, true);
        doc.AcceptUndo(d.undo);
        if (d.action == CAMTP_SELECT_OFFSET && CamBeginHandle(doc, CAMM_OFFSET, t, x, y)) StartCapture(v, true);
        RedrawAll(doc);
        return true;
      case CAMTP_MOVE:
        break;
    }
    const bool searchHit = (CamHitTracker(doc, tv, t, f, mapper, x, y) & CAMTRK_SEARCH) != 0;
    if (CamBeginMove(doc, v.geom, axs.GetTrkObj(t), t, x, y, searchHit)) {
      StartCapture(v, true);
      RedrawAll(doc);
    }
    return true;
  }
  // 8. Nothing of the trackers under the cursor.
  if (doc.currentPanel == CAMPICK_LENS_PANEL) {
    const int32_t hit = CurrentCamPickHooks().PickCheckLine(doc, v.object, mapper, v.highDpi, x, y);
    if (hit >= 0 && (hit & 3) != 0) {
      doc.cklHandle = hit;
      doc.BeginUndo();
      std::unique_ptr<Thing> item(ChecklineThing::Make(doc, v.object, hit / 4, (hit & 3) - 1));
      SetCurrentThing(doc, item.get());
      CamActivateShot(doc, v.object);
      doc.mouseMode = CAMM_CHECKLINE;
      doc.dragDirty = 0;
      doc.MarkSubUndo();
      SetCapture(v.hwnd);
      return true;
    }
  }
  if (doc.create_trk_mode) {
    create();
    return true;
  }
  if (doc.create_ckl_mode) {
    doc.should_lock = 0;
    doc.BeginUndo();
    CamActivateShot(doc, v.object);
    const int32_t line = AddObjCheckline(doc, v.object);
    SetObjCkline(doc, v.object, line, 0, at);
    SetObjCkline(doc, v.object, line, 1, at);
    SetObjCklFrm(doc, v.object, f);
    std::unique_ptr<Thing> item(ChecklineThing::Make(doc, v.object, line, 1));
    SetCurrentThing(doc, item.get());
    doc.cklHandle = line * 4 + 2;
    doc.mouseMode = CAMM_ADD_CHECKLINE;
    doc.MarkSubUndo();
    SetCapture(v.hwnd);
    return true;
  }
  if (!doc.should_lock) {
    std::unique_ptr<Thing> item(v.Pick(f, MAKELPARAM(x, y)));
    const CamItemPress d =
        CamDecideItemPress(item ? item->Kind() : 0, shift, doc.zdrop_lock != 0, sel1 >= 0);
    switch (d.action) {
      case CAMIP_TOGGLE_MESH:
        CamToggleMeshSelection(doc, item->Index());
        RedrawAll(doc);
        return true;
      case CAMIP_SELECT_TRACKER: {
        const int32_t pt = item->Index();
        return oneStep(d.undo, [&] {
          CamActivateShot(doc, axs.GetTrkObj(pt));
          axs.ClearTrkSelection();
          axs.SetTrkSelected(pt, true);
          CamNotePicked(doc, pt, true);
        });
      }
      case CAMIP_SELECT_ITEM:
        return oneStep(d.undo, [&] { SetCurrentThing(doc, item.get()); });
      case CAMIP_PLACE:
        item.reset();
        place();
        return true;
      case CAMIP_LASSO:
        item.reset();
        break;
    }
    (void)ctrl;
    v.LassoBegin(x, y, keys);
  }
  return true;
}

// ---------------------------------------------------------------- moves

static bool MoveNote(CamView& v, int32_t x, int32_t y) {
  SceneDoc& doc = *v.doc;
  const int32_t row = NoteRowByRuid(doc, doc.dragNote);
  if (row < 0) {
    v.CancelMode();
    return true;
  }
  if (!doc.mouseMoved && std::abs(x - doc.mousePressX) + std::abs(y - doc.mousePressY) < 5) return true;
  doc.mouseMoved = 1;
  // Each move starts the group again from the press.
  doc.AbandonUndo();
  doc.BeginUndo();
  const Point p = GetNotePoint(doc, row);
  Point d;
  if (GetNoteStationary(doc, row)) {
    d = Point(2.0 * (x - doc.mousePressX) / std::max(v.geom.cliW, 1), 2.0 * (y - doc.mousePressY) / std::max(v.geom.cliH, 1));
  } else {
    d = CamNormDelta(v.geom, x - doc.mousePressX, y - doc.mousePressY);
  }
  SetNotePoint(doc, row, Point(p.x + d.x, p.y + d.y));
  RedrawAll(doc);
  return true;
}

static void MouseMove(CamView& v, int32_t x, int32_t y, WPARAM keys) {
  SceneDoc& doc = *v.doc;
  const int32_t mode = doc.mouseMode;
  v.FitImage();
  if (GetCapture() != v.hwnd && mode != CAMM_IDLE) return;
  switch (mode) {
    case CAMM_MENU:
      if (std::abs(y - doc.mouseLastY) > 2) {
        const int32_t d = y - doc.mouseLastY;
        doc.mouseLastY = y;
        v.ZoomBy(-d, doc.mousePressX, doc.mousePressY);
        if (WrapCursorHook) WrapCursorHook(v.hwnd, POINT{x, y}, nullptr, &doc.mouseLastY);
        doc.mouseMoved = 1;
      }
      return;
    case CAMM_PAN:
      v.geom.panX = doc.savedPan.x + (x - doc.mouseLastX);
      v.geom.panY = doc.savedPan.y + (y - doc.mouseLastY);
      v.FitImage();
      v.RedrawNow();
      if (WrapCursorHook) WrapCursorHook(v.hwnd, POINT{x, y}, &doc.mouseLastX, &doc.mouseLastY);
      return;
    case CAMM_SCRUB:
      v.scrub.DragScrub(static_cast<int32_t>(keys), x, y);
      return;
    case CAMM_LASSO:
    case CAMM_LASSO_CTRL:
      v.LassoMove(x, y, keys);
      break;
    case CAMM_NOTE:
      MoveNote(v, x, y);
      return;
    case CAMM_CHECKLINE:
    case CAMM_ADD_CHECKLINE: {
      if (mode == CAMM_CHECKLINE && !doc.dragDirty &&
          !CamPastThreshold(x - doc.mousePressX, y - doc.mousePressY, v.highDpi))
        return;
      doc.dragDirty = 1;
      doc.RollbackSubUndo();
      const int32_t line = doc.cklHandle / 4, end = (doc.cklHandle & 3) - 1;
      const Point n = v.geom.PixelToNorm(v.geom.ClientToPixel(Point(x, y)));
      if (end >= 0) {
        SetObjCkline(doc, v.object, line, end, n);
      } else {
        const Point d = CamNormDelta(v.geom, x - doc.mouseLastX, y - doc.mouseLastY);
        for (int32_t e = 0; e < 2; ++e) {
          const Point p = GetObjCkline(doc, v.object, line, e);
          SetObjCkline(doc, v.object, line, e, Point(p.x + d.x, p.y + d.y));
        }
      }
      RedrawAll(doc);
      return;
    }
    default:
      if (CamIsTrackerMode(mode)) {
        const int32_t keyFlags = static_cast<int32_t>(keys & (MK_SHIFT | MK_CONTROL));
        const CamMoveResult r = CamEditMove(doc, v.geom, x, y, keyFlags, Held(VK_MENU));
        if (r == CAMMOVE_ABANDONED) {
          if (GetCapture() == v.hwnd) ReleaseCapture();
          ShowCursorAgain();
          v.CloseTrackerView();
          RedrawAll(doc);
          return;
        }
        if (r == CAMMOVE_CHANGED) {
          if (mode != CAMM_MOVE && mode != CAMM_CREATE && WrapCursorHook)
            WrapCursorHook(v.hwnd, POINT{x, y}, &doc.mouseLastX, &doc.mouseLastY);
          v.PlaceTrackerView();
          RedrawAll(doc);
        }
      }
      break;
  }
  v.StatusReadout(x, y, keys);
}

// ---------------------------------------------------------------- releases

static void LeftRelease(CamView& v, int32_t x, int32_t y) {
  SceneDoc& doc = *v.doc;
  const int32_t mode = doc.mouseMode;
  if (mode == CAMM_LASSO || mode == CAMM_LASSO_CTRL) {
    v.LassoEnd();
    return;
  }
  if (CamIsTrackerMode(mode)) {
    const int32_t t = CamDragTracker(doc);
    const bool moved = doc.dragDirty != 0;
    // The mouse is free before the group is accepted: a question may come up.
    g_releasing = true;
    if (GetCapture() == v.hwnd) ReleaseCapture();
    g_releasing = false;
    if (mode == CAMM_MOVE && moved && t >= 0 && Trk(doc).NSelected() == 1) {
      const Point c = v.geom.NormToClient(Trk(doc).GetTrkPos(t, doc.currentFrame, false));
      POINT p{static_cast<LONG>(std::lround(c.x)), static_cast<LONG>(std::lround(c.y))};
      if (std::isfinite(c.x) && std::isfinite(c.y)) {
        ClientToScreen(v.hwnd, &p);
        SetCursorPos(p.x, p.y);
      }
    }
    ShowCursorAgain();
    if (mode == CAMM_CREATE || mode == CAMM_MOVE || mode == CAMM_OFFSET) v.CloseTrackerView();
    const std::string label = CamEditRelease(doc);
    LogEdit(label);
    RedrawAll(doc);
    return;
  }
  switch (mode) {
    case CAMM_CHECKLINE:
      doc.mouseMode = CAMM_IDLE;
      if (GetCapture() == v.hwnd) ReleaseCapture();
      if (doc.dragDirty) SetObjCklFrm(doc, v.object, doc.currentFrame);
      doc.AcceptUndo(doc.dragDirty ? "Move checkline" : "Select checkline");
      RedrawAll(doc);
      return;
    case CAMM_ADD_CHECKLINE:
      doc.mouseMode = CAMM_IDLE;
      if (GetCapture() == v.hwnd) ReleaseCapture();
      doc.AcceptUndo("Add Checkline");
      RedrawAll(doc);
      if (v.menuBar || v.RebuildMenus()) {
        const int32_t n = GetMenuItemCount(v.menuBar);
        for (int32_t i = 0; i < n; ++i) {
          char name[64] = "";
          GetMenuStringA(v.menuBar, static_cast<UINT>(i), name, sizeof name, MF_BYPOSITION);
          if (std::strcmp(name, "Checkline") != 0) continue;
          POINT p{x, y};
          ClientToScreen(v.hwnd, &p);
          TrackPopupMenu(GetSubMenu(v.menuBar, i), TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, v.hwnd, nullptr);
        }
      }
      return;
    case CAMM_NOTE:
      doc.mouseMode = CAMM_IDLE;
      if (GetCapture() == v.hwnd) ReleaseCapture();
      ShowCursorAgain();
      if (doc.mouseMoved)
        doc.AcceptUndo("Moved note");
      else
        doc.AbandonUndo();
      doc.dragNote = 0;
      RedrawAll(doc);
      return;
    default:
      return;
  }
}

// The running mode ended as by the right button.
bool CamView::CancelMode() {
  SceneDoc& d = *doc;
  const int32_t mode = d.mouseMode;
  if (mode == CAMM_IDLE) return false;
  bool redraw = true;
  if (CamIsTrackerMode(mode)) {
    CamEditCancel(d);
    ShowCursorAgain();
    CloseTrackerView();
  } else {
    switch (mode) {
      case CAMM_PAN:
        d.mouseMode = CAMM_IDLE;
        geom.panX = d.savedPan.x, geom.panY = d.savedPan.y;
        FitImage();
        break;
      case CAMM_LASSO:
      case CAMM_LASSO_CTRL:
        LassoCancel();
        break;
      case CAMM_SCRUB:
        d.mouseMode = CAMM_IDLE;
        scrub.CancelScrub();
        redraw = false;
        break;
      case CAMM_MENU:
        d.mouseMode = CAMM_IDLE;
        ShowCursorAgain();
        break;
      default:  // checklines and notes
        d.mouseMode = CAMM_IDLE;
        d.AbandonUndo();
        d.dragNote = 0;
        d.offsetDragging = 0;
        ShowCursorAgain();
        CloseTrackerView();
        break;
    }
  }
  LogCancel(mode);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (redraw) RedrawAll(d);
  return true;
}

// ---------------------------------------------------------------- the messages

static bool SetCursorFor(CamView& v) {
  SceneDoc& doc = *v.doc;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(v.hwnd, &p);
  RECT r;
  GetClientRect(v.hwnd, &r);
  if (!PtInRect(&r, p)) return false;
  v.FitImage();
  const int32_t f = doc.currentFrame;
  int32_t id = -1;
  if (v.geom.HasImage()) {
    if (doc.peel_mode && v.PickBlip(p.x, p.y, v.shot, f) >= 0) id = 105;
    if (id < 0 && v.ViewFlag(CAMVU_SHOW_NOTES) && v.PickNote(p.x, p.y, f) >= 0) id = 100;
    if (id < 0) {
      std::unique_ptr<Thing> item(v.Pick(f, MAKELPARAM(p.x, p.y)));
      if (item) {
        id = 105;
        if (item->Kind() == TK_TRACKER && v.ShowsActiveObject()) {
          Map3DCamView mapper(v.MapState());
          int32_t cam = v.object;
          mapper.Prepare(Transform(), f, cam);
          const uint32_t h = CamHitTrackerHandles(doc, v.TrackerView(), item->Index(), f, mapper, p.x, p.y);
          if (h & (CAMHDL_OFFSET | CAMHDL_CROSS0_POS | CAMHDL_CROSS0_NEG | CAMHDL_CROSS1_POS | CAMHDL_CROSS1_NEG)) {
            SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
            return true;
          }
          if (h & (CAMHDL_SIZE | CAMHDL_SEARCH)) {
            SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
            return true;
          }
        }
      }
    }
  }
  SetCursor(id >= 0 ? GetCursorById(id, v.highDpi) : LoadCursor(nullptr, IDC_ARROW));
  LogCursor(id);
  return true;
}

bool CamView::InputMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  SceneDoc& d = *doc;
  const bool mouse = msg == WM_MOUSEMOVE || msg == WM_SETCURSOR || (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK);
  // A lost capture and Escape end an overlay's gesture too.
  const bool ends = msg == WM_CAPTURECHANGED || (msg == WM_KEYDOWN && wparam == VK_ESCAPE);
  if ((mouse || ends) && CamViewMouseOverlay) {
    const LRESULT r = CamViewMouseOverlay->Message(*this, msg, wparam, lparam);
    if (r != 0) {
      if (msg == WM_MOUSEMOVE && r != 2) StatusReadout(LoX(lparam), HiY(lparam), wparam);
      result = msg == WM_SETCURSOR ? TRUE : 0;
      return true;
    }
  }
  try {
    switch (msg) {
      case WM_SETCURSOR:
        if (d.mouseMode != CAMM_IDLE || LOWORD(lparam) != HTCLIENT) return false;
        if (!SetCursorFor(*this)) return false;
        result = TRUE;
        return true;
      case WM_MOUSEMOVE:
        MouseMove(*this, LoX(lparam), HiY(lparam), wparam);
        return true;
      case WM_LBUTTONDOWN:
        LeftPress(*this, LoX(lparam), HiY(lparam), wparam);
        return true;
      case WM_LBUTTONUP:
        LeftRelease(*this, LoX(lparam), HiY(lparam));
        return true;
      case WM_LBUTTONDBLCLK: {
        // A note opens its settings; anywhere else a quick second click is a click.
        const int32_t note =
            ViewFlag(CAMVU_SHOW_NOTES) && d.mouseMode == CAMM_IDLE ? PickNote(LoX(lparam), HiY(lparam), d.currentFrame) : -1;
        if (note >= 0)
          CurrentControlHooks().SendMenuCommand(d, IDM_LAUNCH_EDITNOTES);
        else
          LeftPress(*this, LoX(lparam), HiY(lparam), wparam);
        return true;
      }
      case WM_RBUTTONDOWN: {
        const bool ran = CancelMode();
        if (!ran && d.mouseMode == CAMM_IDLE) {
          SetFocus(hwnd);
          d.mouseMode = CAMM_MENU;
          d.mouseMoved = 0;
          d.mousePressX = d.mouseLastX = LoX(lparam);
          d.mousePressY = d.mouseLastY = HiY(lparam);
          SetCapture(hwnd);
          HideCursor();
        } else if (GetCapture() == hwnd && d.mouseMode == CAMM_IDLE) {
          ReleaseCapture();
        }
        return true;
      }
      case WM_CAPTURECHANGED:
        if (!g_releasing && reinterpret_cast<HWND>(lparam) != hwnd && d.mouseMode != CAMM_MENU) CancelMode();
        return true;
      case WM_RBUTTONUP:
        if (d.mouseMode == CAMM_MENU) {
          d.mouseMode = CAMM_IDLE;
          ShowCursorAgain();
          if (GetCapture() == hwnd) ReleaseCapture();
          if (!d.mouseMoved) ShowContextMenu(LoX(lparam), HiY(lparam));
        }
        return true;
      case WM_MBUTTONDOWN:
        if (d.mouseMode != CAMM_IDLE) return true;
        SetFocus(hwnd);
        FitImage();
        if (wparam & MK_CONTROL) {
          d.mouseMode = CAMM_SCRUB;
          scrub.BeginScrub(&d, hwnd, object, static_cast<int32_t>(wparam), LoX(lparam), HiY(lparam), this);
        } else {
          d.mouseMode = CAMM_PAN;
          d.savedPan = Point(geom.panX, geom.panY);
          d.mouseLastX = LoX(lparam), d.mouseLastY = HiY(lparam);
          SetCapture(hwnd);
        }
        return true;
      case WM_MBUTTONUP:
        if (d.mouseMode == CAMM_PAN) {
          d.mouseMode = CAMM_IDLE;
          if (GetCapture() == hwnd) ReleaseCapture();
        } else if (d.mouseMode == CAMM_SCRUB) {
          d.mouseMode = CAMM_IDLE;
          scrub.EndScrub();
        }
        return true;
      case kMouseWheel: {
        if (!floating) return false;
        int32_t delta = static_cast<int16_t>(HIWORD(wparam));
        if (PrefInt(PREF_reverseWheel)) delta = -delta;
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        ZoomBy(delta, p.x, p.y);
        return true;
      }
      case WM_FWD_MOUSEWHEEL:
        ZoomBy(static_cast<int16_t>(HIWORD(wparam)), LoX(lparam), HiY(lparam));
        return true;
      case WM_KEYDOWN:
        if (wparam == VK_ESCAPE && GetCapture() == hwnd && d.mouseMode != CAMM_IDLE) {
          // The capture's loss cancels the mode.
          const int32_t mode = d.mouseMode;
          ReleaseCapture();
          if (d.mouseMode == mode) CancelMode();
          return true;
        }
        if (AppMainWnd) SendMessageA(AppMainWnd, msg, wparam, lparam);
        return true;
      default:
        return false;
    }
  } catch (...) {
    // An exception must not leave the window procedure: the mode ends as by
    // the right button.
    try {
      CancelMode();
    } catch (...) {
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    ShowCursorAgain();
    return true;
  }
}
