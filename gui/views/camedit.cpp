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
#include <optional>
#include <string>

#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/execglue.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camcmds.h"
#include "viewmodel/camera/camctx.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/panels/coordpanel.h"
#include "viewmodel/panels/grnscrnpanel.h"
#include "viewmodel/panels/lightpanel.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/viewhooks.h"

// Null while no overlay is installed. When set, InputMessage offers it the mouse messages, Escape
// and a lost capture before the view acts on them.
CamMouseOverlay* CamViewMouseOverlay = nullptr;

void LogOverlayFailure(const char* name, const char* what) {
  LogTimestamped((std::string(name) + ": " + what).c_str());
}

namespace {

constexpr UINT kMouseWheel = 0x020A;

// The cast keeps the sign: while the mouse is captured it can be left of or above the client area,
// and 0xFFFB then has to read as -5, not 65531.
int32_t LoX(LPARAM l) { return static_cast<int16_t>(LOWORD(l)); }
int32_t HiY(LPARAM l) { return static_cast<int16_t>(HIWORD(l)); }
// GetKeyState reports a pressed key by its sign bit, as of the message being handled and not of
// this very moment.
bool Held(int vk) { return GetKeyState(vk) < 0; }

// One drag at a time hides the cursor: the count is kept here so a cancel
// shows it exactly once.
DragCursor g_dragCursor;
// Set while a release lets the capture go: that loss ends nothing.
bool g_releasing = false;
void HideCursor() { g_dragCursor.Hide(); }
void ShowCursorAgain() { g_dragCursor.Show(); }

void RedrawAll(const CamView& v) { v.forms.view.RedrawAll(*v.doc, 0); }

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

}  // namespace

// ---------------------------------------------------------------- helpers

bool CamView::ShowsActiveObject() const { return object == doc->activeObject; }

void CamView::ActivateShot() { CamActivateShot(*doc, object); }

void CamView::ZoomBy(int32_t units, int32_t x, int32_t y) {
  FitImage();
  if (!geom.HasImage()) return;
  CamZoomAbout(geom, units, x, y, highDpi, CamShotAspect(*doc, shot));
  FitImage();
  RedrawNow();
  // Read after the second fit, so the text tells the zoom that was really reached.
  forms.scrub.SetStatusText(CamZoomStatus(geom).c_str());
}

// fx and fy are fractions of the client size, not pixels: fx = 0.25 in a client area 800 wide
// moves the pan by 200.
void CamView::PanBy(double fx, double fy) {
  FitImage();
  geom.panX += geom.cliW * fx;
  geom.panY += geom.cliH * fy;
  FitImage();
  RedrawNow();
}

int32_t CamView::CreateTrackerAt(const Point& at) {
  CamTrkCreate s;
  // s is both filled by the panel and given its answer: fromPanel records whether the settings
  // came from there.
  s.fromPanel = forms.app.TrackerPanelSettings(*doc, s);
  return CamCreateTrackerAt(*doc, object, at, s);
}

// With Ctrl held over the image the status line tells the pixel's colour; in other cases, and when
// the colour cannot be sampled, it tells the position and the selection.
void CamView::StatusReadout(int32_t x, int32_t y, WPARAM keys) {
  FitImage();
  if (!geom.HasImage()) return;
  const Point pix = geom.ClientToPixel(Point(x, y));
  const Point norm = geom.PixelToNorm(pix);
  if (keys & MK_CONTROL) {
    double rgb[3];
    // floor is needed for the left and top edges: -0.6 gives -1 and is refused below, where a
    // plain cast would give 0 and pass for the first pixel.
    const int32_t px = static_cast<int32_t>(std::floor(pix.x + 0.5)), py = static_cast<int32_t>(std::floor(pix.y + 0.5));
    if (px >= 0 && py >= 0 && px < geom.imgW && py < geom.imgH &&
        SampleFrameColour(*doc, shot, doc->currentFrame, norm, rgb)) {
      int32_t c[4] = {0, 0, 0, 0};
      double f[4] = {rgb[0], rgb[1], rgb[2], 0};
      // The bytes are clamped and rounded, so 0.5 gives 128 and anything over 1 gives 255, while f
      // keeps the sampled values as they are.
      for (int32_t i = 0; i < 3; ++i) c[i] = static_cast<int32_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
      forms.scrub.SetStatusText(CamPixelStatus(px, py, c, f, false).c_str());
      return;
    }
  }
  Str sel;
  DescribeSelection(*doc, sel);
  forms.scrub.SetStatusText(
      CamStatusText(pix, norm, UiState(*doc).should_lock != 0, sel.Text(), UiState(*doc).zdrop_lock != 0).c_str());
}

// ---------------------------------------------------------------- the press

namespace {

// The tracker-mode press that began: capture, cursor hidden, pop-up.
void StartCapture(CamView& v, bool popup) {
  // Called once a drag has begun. Whoever ends the drag has to let go of the capture and show the
  // cursor again.
  SetCapture(v.hwnd);
  HideCursor();
  if (popup) v.OpenTrackerView(true);
}

// One left press while its stages run: the click, the keys, the one selected
// tracker, and the projection with the shown selection, made when a stage
// first needs them.
struct Press {
  CamView& v;
  SceneDoc& doc;
  int32_t x, y, f;
  WPARAM keys;
  bool shift, alt;
  // Holds -1 both when nothing is selected and when several trackers are.
  int32_t sel1;
  std::optional<Map3DCamView> mapper;
  CamTrkView tv;
  CamViewAppHooks& app;  // the view's

  Map3DCamView& Mapper() {
    // Made once per press and then reused by the later stages. The same step gathers the view's
    // shown selection and fills tv, which is only as initialised until then.
    if (!mapper) {
      mapper.emplace(v.MapState());
      int32_t cam = v.object;
      mapper->Prepare(Transform(), f, cam);
      v.GatherShownSelection();
      tv = v.TrackerView();
    }
    return *mapper;
  }
};

// A tracker made at the click.
void CreateHere(Press& p) {
  const int32_t link = CamStereoLinkSource(p.doc, p.v.object);
  CamTrkCreate s;
  s.fromPanel = p.app.TrackerPanelSettings(p.doc, s);
  // A negative result means no tracker was made: the click beeps, and neither the capture nor the
  // cursor changes.
  if (CamBeginCreate(p.doc, p.v.drag, p.v.geom, p.v.object, p.x, p.y, s, link) < 0) {
    MessageBeep(MB_OK);
    return;
  }
  StartCapture(p.v, true);
  RedrawAll(p.v);
}

// The one selected tracker placed at the click.
void PlaceHere(Press& p) {
  // The selected tracker belongs to the active object, so a view of some other object refuses to
  // place it.
  if (!p.v.ShowsActiveObject()) {
    MessageBeep(MB_OK);
    return;
  }
  const int32_t keyFlags = static_cast<int32_t>(p.keys & (MK_SHIFT | MK_CONTROL));
  // The capture is taken only if a drag began, but the views are redrawn either way.
  if (CamBeginPlace(p.doc, p.v.drag, p.v.geom, p.sel1, p.x, p.y, keyFlags, p.alt)) StartCapture(p.v, true);
  RedrawAll(p.v);
}

// The decided action on the pressed tracker t.
void TrackerAction(Press& p, int32_t t, const CamTrkPress& d) {
  // Carries out what CamDecideTrackerPress chose. CamTrackerPressStep does the change to the
  // scene; the cases here add what belongs to the view: drag, pick order, flash and redraw.
  SceneDoc& doc = p.doc;
  TrkAxs& axs = Trk(doc);
  switch (d.action) {
    case CAMTP_NOTHING:
      return;
    case CAMTP_BEEP:
      MessageBeep(MB_OK);
      return;
    case CAMTP_LINK:
      CamTrackerPressStep(doc, d, t, p.sel1, static_cast<int32_t>(p.keys));
      FlashViews(doc);
      RedrawAll(p.v);
      return;
    case CAMTP_RAWKEY:
      if (CamBeginHandle(doc, p.v.drag, CAMM_RAWKEY, t, p.x, p.y)) StartCapture(p.v, true);
      return;
    case CAMTP_TOGGLE_SELECT:
      CamTrackerPressStep(doc, d, t, p.sel1, static_cast<int32_t>(p.keys));
      // Comes after the step, because the pick order reads the new selection state. Passing false
      // keeps the earlier picks, as a toggle adds to the selection or takes from it.
      CamNotePicked(doc, t, false);
      RedrawAll(p.v);
      return;
    case CAMTP_DELETE:
      CamTrackerPressStep(doc, d, t, p.sel1, static_cast<int32_t>(p.keys));
      RedrawAll(p.v);
      return;
    case CAMTP_COMPLAIN_LOCKED:
      p.v.forms.doc.ComplainLocked();
      return;
    case CAMTP_SELECT:
    case CAMTP_SELECT_OFFSET:
      CamTrackerPressStep(doc, d, t, p.sel1, static_cast<int32_t>(p.keys));
      // Passing true starts the pick order anew with this tracker alone.
      CamNotePicked(doc, t, true);
      // The offset drag begins only after the step has selected the tracker it is to work on.
      if (d.action == CAMTP_SELECT_OFFSET && CamBeginHandle(doc, p.v.drag, CAMM_OFFSET, t, p.x, p.y)) StartCapture(p.v, true);
      RedrawAll(p.v);
      return;
    case CAMTP_MOVE: {
      // Tells the move whether the click fell on the tracker's search part, by testing that one
      // bit of the hit mask.
      const bool searchHit = (CamHitTracker(doc, p.tv, t, p.f, p.Mapper(), p.x, p.y) & CAMTRK_SEARCH) != 0;
      if (CamBeginMove(doc, p.v.drag, p.v.geom, axs.GetTrkObj(t), t, p.x, p.y, searchHit)) {
        StartCapture(p.v, true);
        RedrawAll(p.v);
      }
      return;
    }
  }
}

// A tracker under the cursor: the coordinate tool's and light rays' clicks
// first, then the decided action.
bool PressTracker(Press& p) {
  SceneDoc& doc = p.doc;
  const int32_t t = CamPickTracker(doc, p.tv, p.v.shownSel, p.f, p.Mapper(), p.x, p.y);
  // No tracker here leaves the click to the stages that follow.
  if (t < 0) return false;
  // Either tool may use up the click; the selection then stays as it was and no drag begins.
  if (CoordToolViewClick(doc, t) || LightRayViewClick(doc, t)) return true;
  TrkAxs& axs = Trk(doc);
  CamTrkPressIn in;
  in.alt = p.alt, in.shift = p.shift;
  in.trackerPanelOpen = p.app.TrackerPanelOpen(doc);
  // Linking is looked into only for Alt with the tracker panel closed, so the loop over the open
  // views is spared on ordinary clicks.
  if (in.alt && !in.trackerPanelOpen) {
    bool shown = false;
    for (CamView* o : OpenCamViews())
      if (o->doc == &doc && o->shot == doc.activeShot) shown = true;
    // A link needs exactly one selected tracker as its other end; shown tells whether some view of
    // this document has the active shot.
    in.linkable = p.sel1 >= 0 && CamCanLinkTo(doc, t, shown);
  }
  in.showsActiveObject = p.v.ShowsActiveObject();
  // sel1 is -1 unless exactly one tracker is selected, and t is not negative here, so equality
  // means that t is the whole selection.
  in.isOnlySelected = t == p.sel1;
  in.locked = axs.IsTrkLocked(t);
  in.offsetActive = axs.IsTrkOffsetActive(t, p.f);
  in.shouldLock = UiState(doc).should_lock != 0, in.deleteMode = UiState(doc).delete_trk_mode != 0;
  in.editOffsets = UiState(doc).edit_offsets != 0;
  TrackerAction(p, t, CamDecideTrackerPress(in));
  return true;
}

// The item under the cursor, else a lasso.
void PressItem(Press& p) {
  SceneDoc& doc = p.doc;
  // The picked item is owned here and may be null, which the decision sees as kind 0. The cases
  // that use item do not test it, so they rely on being chosen only when there is one.
  std::unique_ptr<Thing> item(p.v.Pick(p.f, MAKELPARAM(p.x, p.y)));
  const CamItemPress d = CamDecideItemPress(item ? item->Kind() : 0, p.shift, UiState(doc).zdrop_lock != 0, p.sel1 >= 0);
  switch (d.action) {
    case CAMIP_TOGGLE_MESH:
      CamToggleMeshSelection(doc, item->Index());
      RedrawAll(p.v);
      return;
    case CAMIP_SELECT_TRACKER:
      CamItemPressStep(doc, d, item.get());
      CamNotePicked(doc, item->Index(), true);
      RedrawAll(p.v);
      return;
    case CAMIP_SELECT_ITEM:
      CamItemPressStep(doc, d, item.get());
      RedrawAll(p.v);
      return;
    case CAMIP_PLACE:
      item.reset();
      PlaceHere(p);
      return;
    case CAMIP_LASSO:
      item.reset();
      p.v.LassoBegin(p.x, p.y, p.keys);
      return;
  }
}

// One stage of the press: whether it took the click.
bool RunStage(Press& p, CamPressStage stage) {
  SceneDoc& doc = p.doc;
  CamView& v = p.v;
  switch (stage) {
    case CAMPS_EYEDROPPER:
      // The eyedropper wants normalised image coordinates, so the click goes from client to pixel
      // to normalised.
      if (!ScreenKeyEyedropperClick(doc, v.shot, v.geom.PixelToNorm(v.geom.ClientToPixel(Point(p.x, p.y)))))
        return false;
      v.forms.control.RefreshListWindows(doc);
      RedrawAll(p.v);
      return true;
    case CAMPS_NOTE: {
      const int32_t note = v.PickNote(p.x, p.y, p.f);
      if (note < 0) return false;
      CamBeginNoteDrag(doc, p.v.drag, note);
      p.app.ShowNote(doc, note);
      SetCapture(v.hwnd);
      HideCursor();
      return true;
    }
    case CAMPS_CREATE_HELD:
      // The panel is opened first, because CreateHere asks it for the new tracker's settings.
      if (!p.app.TrackerPanelOpen(doc)) p.app.OpenTrackerPanel(doc);
      CreateHere(p);
      return true;
    case CAMPS_PLACE_HELD:
      PlaceHere(p);
      return true;
    case CAMPS_PEEL: {
      const int32_t blip = v.PickBlip(p.x, p.y, v.shot, p.f);
      if (blip < 0) return false;
      const int32_t made = CamPeelBlip(doc, v.object, p.f, blip);
      LogEdit("Peel blip to tracker");
      // The list is replaced, not added to, so only the new tracker blinks; FlashViews relies on
      // its being filled beforehand.
      UiState(doc).flash_list.assign(1, made);
      FlashViews(doc);
      RedrawAll(p.v);
      return true;
    }
    case CAMPS_HANDLES: {
      const uint32_t h = CamHitTrackerHandles(doc, p.tv, p.sel1, p.f, p.Mapper(), p.x, p.y);
      // h may have several handle bits set; together with Shift they are reduced to a single drag
      // mode, or to 0 when none applies.
      const int32_t mode = CamHandlePressMode(h, p.shift);
      if (!mode || !CamBeginHandle(doc, p.v.drag, mode, p.sel1, p.x, p.y)) return false;
      // The tracker pop-up opens only for offset and raw-key drags; the other handles are dragged
      // without it.
      StartCapture(v, mode == CAMM_OFFSET || mode == CAMM_RAWKEY);
      return true;
    }
    case CAMPS_TRACKER:
      return PressTracker(p);
    case CAMPS_CHECKLINE: {
      const int32_t hit = v.forms.pick.PickCheckLine(doc, v.object, p.Mapper(), v.highDpi, p.x, p.y);
      // A hit whose two low bits are both clear is refused as well: 8 passes the click on, 9
      // begins a drag.
      if (hit < 0 || (hit & 3) == 0) return false;
      CamBeginChecklineDrag(doc, p.v.drag, v.object, hit);
      // The cursor stays visible for a checkline drag, so LeftRelease has no cursor to bring back
      // for it.
      SetCapture(v.hwnd);
      return true;
    }
    case CAMPS_CREATE:
      CreateHere(p);
      return true;
    case CAMPS_ADD_CHECKLINE:
      CamBeginAddCheckline(doc, p.v.drag, v.object, p.f, v.geom.PixelToNorm(v.geom.ClientToPixel(Point(p.x, p.y))));
      SetCapture(v.hwnd);
      return true;
    case CAMPS_ITEM:
      // This stage takes the click whatever it finds: an item, a placement or, failing both, a
      // lasso.
      PressItem(p);
      return true;
  }
  return false;
}

}  // namespace

static bool LeftPress(CamView& v, int32_t x, int32_t y, WPARAM keys) {
  SceneDoc& doc = *v.doc;
  // A press during a running mode is swallowed, so two drags never overlap on the one drag state.
  if (v.drag.mouseMode != CAMM_IDLE) return true;
  SetFocus(v.hwnd);
  v.FitImage();
  if (!v.geom.HasImage()) return true;
  // Recorded before the stages run, so a mode that begins on this press already finds its starting
  // point.
  v.drag.mousePressX = v.drag.mouseLastX = x;
  v.drag.mousePressY = v.drag.mouseLastY = y;
  TrkAxs& axs = Trk(doc);
  const int32_t sel1 = axs.NSelected() == 1 ? axs.NthSelected(0) : -1;
  // The values are matched to Press's fields by position, so the two must change together. Shift
  // comes from the message, but mouse messages carry no Alt flag, so that key is asked for
  // separately.
  Press p{v, doc, x, y, doc.currentFrame, keys, (keys & MK_SHIFT) != 0, Held(VK_MENU), sel1, std::nullopt, {},
          v.forms.app};
  CamPressIn in;
  in.showNotes = v.ViewFlag(CAMVU_SHOW_NOTES);
  in.createHeld = Held('C');
  in.placeHeld = Held('Z') || Held(VK_OEM_7);
  in.oneSelected = sel1 >= 0;
  in.peelMode = UiState(doc).peel_mode != 0;
  in.showsActiveObject = v.ShowsActiveObject();
  in.trackerPanel = doc.currentPanel == 0;
  in.lensPanel = doc.currentPanel == CAMPICK_LENS_PANEL;
  in.createTrkMode = UiState(doc).create_trk_mode != 0, in.createCklMode = UiState(doc).create_ckl_mode != 0;
  in.shouldLock = UiState(doc).should_lock != 0;
  // CamPressStages decides which stages run and in what order; the first one to take the click
  // ends the press.
  for (CamPressStage stage : CamPressStages(in))
    if (RunStage(p, stage)) break;
  return true;
}

// ---------------------------------------------------------------- moves

static void MouseMove(CamView& v, int32_t x, int32_t y, WPARAM keys) {
  SceneDoc& doc = *v.doc;
  const int32_t mode = v.drag.mouseMode;
  v.FitImage();
  // A mode whose capture has gone gets no further moves. An idle view passes, so that the status
  // line still follows the mouse.
  if (GetCapture() != v.hwnd && mode != CAMM_IDLE) return;
  CursorWrapHooks& wrap = v.forms.wrap;
  switch (mode) {
    case CAMM_MENU:
      // Moves of up to 2 pixels are ignored, so a slightly shaky click still opens the menu. From
      // 100 to 102 nothing happens; at 103 the zoom changes by -3 units.
      if (std::abs(y - v.drag.mouseLastY) > 2) {
        const int32_t d = y - v.drag.mouseLastY;
        v.drag.mouseLastY = y;
        // The zoom is centred on the point of the press, not on the mouse as it moves away.
        v.ZoomBy(-d, v.drag.mousePressX, v.drag.mousePressY);
        wrap.Wrap(v.hwnd, POINT{x, y}, nullptr, &v.drag.mouseLastY);
        // Tells RightRelease that this was a zoom, so no context menu comes up.
        v.drag.mouseMoved = 1;
      }
      return;
    case CAMM_PAN:
      // Reckoned from the pan saved at the press, so rounding or clamping on the way does not add
      // up: savedPan.x = 10 with a drag from 200 to 230 gives 40.
      v.geom.panX = v.drag.savedPan.x + (x - v.drag.mouseLastX);
      v.geom.panY = v.drag.savedPan.y + (y - v.drag.mouseLastY);
      v.FitImage();
      v.RedrawNow();
      // The reference point goes in by address, so a jump of the cursor can be made good there and
      // need not show as a jump of the image.
      wrap.Wrap(v.hwnd, POINT{x, y}, &v.drag.mouseLastX, &v.drag.mouseLastY);
      return;
    case CAMM_SCRUB:
      v.scrub.DragScrub(static_cast<int32_t>(keys), x, y);
      return;
    case CAMM_LASSO:
    case CAMM_LASSO_CTRL:
      v.LassoMove(x, y, keys);
      break;
    case CAMM_NOTE: {
      const CamMoveResult r = CamMoveNote(doc, v.drag, v.geom, x, y);
      // CancelMode does the cleaning up here: undo, capture, cursor and redraw.
      if (r == CAMMOVE_ABANDONED) v.CancelMode();
      if (r == CAMMOVE_CHANGED) RedrawAll(v);
      return;
    }
    case CAMM_CHECKLINE:
    case CAMM_ADD_CHECKLINE:
      if (CamMoveCheckline(doc, v.drag, v.geom, v.object, x, y, v.highDpi)) RedrawAll(v);
      return;
    default:
      if (CamIsTrackerMode(mode)) {
        const int32_t keyFlags = static_cast<int32_t>(keys & (MK_SHIFT | MK_CONTROL));
        const CamMoveResult r = CamEditMove(doc, v.drag, v.geom, x, y, keyFlags, Held(VK_MENU));
        if (r == CAMMOVE_ABANDONED) {
          // ReleaseCapture sends WM_CAPTURECHANGED before it returns. Its handler calls
          // CancelMode, which does nothing if the abandoned edit has already left the mode idle.
          if (GetCapture() == v.hwnd) ReleaseCapture();
          ShowCursorAgain();
          v.CloseTrackerView();
          RedrawAll(v);
          return;
        }
        if (r == CAMMOVE_CHANGED) {
          // The cursor is not wrapped while a tracker is moved or created; the other tracker modes
          // may run on past the edge.
          if (mode != CAMM_MOVE && mode != CAMM_CREATE)
            wrap.Wrap(v.hwnd, POINT{x, y}, &v.drag.mouseLastX, &v.drag.mouseLastY);
          v.PlaceTrackerView();
          RedrawAll(v);
        }
      }
      break;
  }
  // Reached when idle, in a lasso or in a tracker mode that was not abandoned; the other modes
  // return earlier and leave the status line alone.
  v.StatusReadout(x, y, keys);
}

// ---------------------------------------------------------------- releases

namespace {

// The capture let go by a release: its loss ends nothing.
void ReleaseQuietly(CamView& v) {
  // WM_CAPTURECHANGED arrives inside ReleaseCapture, so the flag need be up only around the call.
  // Without it the handler would cancel the very drag that is being completed.
  g_releasing = true;
  if (GetCapture() == v.hwnd) ReleaseCapture();
  g_releasing = false;
}

// The view menu's "Checkline" pop-up at the client point.
void ChecklineMenuAt(CamView& v, int32_t x, int32_t y) {
  if (!v.menuBar && !v.RebuildMenus()) return;
  const int32_t n = GetMenuItemCount(v.menuBar);
  for (int32_t i = 0; i < n; ++i) {
    // The menu is found by its visible text, so a change to that title has to be made here too.
    char name[64] = "";
    GetMenuStringA(v.menuBar, static_cast<UINT>(i), name, sizeof name, MF_BYPOSITION);
    if (std::strcmp(name, "Checkline") != 0) continue;
    // TrackPopupMenu takes screen coordinates, while the release arrives in client ones.
    POINT p{x, y};
    ClientToScreen(v.hwnd, &p);
    TrackPopupMenu(GetSubMenu(v.menuBar, i), TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, v.hwnd, nullptr);
  }
}

}  // namespace

static void LeftRelease(CamView& v, int32_t x, int32_t y) {
  SceneDoc& doc = *v.doc;
  const int32_t mode = v.drag.mouseMode;
  if (mode == CAMM_LASSO || mode == CAMM_LASSO_CTRL) {
    v.LassoEnd();
    return;
  }
  if (CamIsTrackerMode(mode)) {
    // The tracker and the dirty flag are read while the drag state still holds them, before
    // CamEditRelease finishes the drag.
    const int32_t t = CamDragTracker(doc, v.drag);
    const bool moved = v.drag.dragDirty != 0;
    // The mouse is free before the group is accepted: a question may come up.
    ReleaseQuietly(v);
    // After a real move of the single selected tracker, the still hidden cursor is set on the
    // place where the tracker ended up, so that it comes back there and not where the mouse had
    // wandered.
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
    const std::string label = CamEditRelease(doc, v.drag);
    LogEdit(label);
    RedrawAll(v);
    return;
  }
  // Pan, scrub and right-button zoom end with their own buttons, so a left release does not touch
  // them.
  if (mode != CAMM_CHECKLINE && mode != CAMM_ADD_CHECKLINE && mode != CAMM_NOTE) return;
  ReleaseQuietly(v);
  // Of these three modes only the note drag hid the cursor.
  if (mode == CAMM_NOTE) ShowCursorAgain();
  CamEndDrag(doc, v.drag, v.object);
  RedrawAll(v);
  // Comes last, because the pop-up runs its own message loop until a choice is made; by then the
  // drag has ended and the redraw has been asked for.
  if (mode == CAMM_ADD_CHECKLINE) ChecklineMenuAt(v, x, y);
}

// The running mode ended as by the right button.
bool CamView::CancelMode() {
  SceneDoc& d = *doc;
  // Kept in a local, because the cases below reset the mode and the log still needs the old one.
  const int32_t mode = drag.mouseMode;
  // An idle view reports false, which makes repeated calls harmless and lets RightPress tell a
  // cancel from a fresh press.
  if (mode == CAMM_IDLE) return false;
  bool redraw = true;
  if (CamIsTrackerMode(mode)) {
    CamEditCancel(d, drag);
    ShowCursorAgain();
    CloseTrackerView();
  } else {
    switch (mode) {
      case CAMM_PAN:
        drag.mouseMode = CAMM_IDLE;
        // Puts back the pan saved at the press, undoing the whole drag.
        geom.panX = drag.savedPan.x, geom.panY = drag.savedPan.y;
        FitImage();
        break;
      case CAMM_LASSO:
      case CAMM_LASSO_CTRL:
        LassoCancel();
        break;
      case CAMM_SCRUB:
        drag.mouseMode = CAMM_IDLE;
        scrub.CancelScrub();
        redraw = false;
        break;
      case CAMM_MENU:
        // The zoom reached so far stays; only the mode and the cursor are put back.
        drag.mouseMode = CAMM_IDLE;
        ShowCursorAgain();
        break;
      default:  // checklines and notes
        drag.mouseMode = CAMM_IDLE;
        // These drags have an undo step open, which is given up together with the change.
        d.AbandonUndo();
        drag.dragNote = 0;
        drag.offsetDragging = 0;
        ShowCursorAgain();
        CloseTrackerView();
        break;
    }
  }
  LogCancel(mode);
  // Let go only after the clean-up above: with the mode already idle, the WM_CAPTURECHANGED raised
  // here makes the nested CancelMode return at once.
  if (GetCapture() == hwnd) ReleaseCapture();
  if (redraw) RedrawAll(*this);
  return true;
}

// ---------------------------------------------------------------- the messages

// The right button: a running mode cancelled, else the zoom-or-menu mode.
static void RightPress(CamView& v, int32_t x, int32_t y) {
  SceneDoc& d = *v.doc;
  const bool ran = v.CancelMode();
  // One press does one thing: if it cancelled a mode, it does not also start a zoom or lead to the
  // menu on release.
  if (!ran && v.drag.mouseMode == CAMM_IDLE) {
    SetFocus(v.hwnd);
    v.drag.mouseMode = CAMM_MENU;
    v.drag.mouseMoved = 0;
    v.drag.mousePressX = v.drag.mouseLastX = x;
    v.drag.mousePressY = v.drag.mouseLastY = y;
    SetCapture(v.hwnd);
    HideCursor();
  } else if (GetCapture() == v.hwnd && v.drag.mouseMode == CAMM_IDLE) {
    ReleaseCapture();
  }
}

// The middle button: a pan, or with Ctrl a time scrub.
static void MiddlePress(CamView& v, WPARAM keys, int32_t x, int32_t y) {
  SceneDoc& d = *v.doc;
  if (v.drag.mouseMode != CAMM_IDLE) return;
  SetFocus(v.hwnd);
  v.FitImage();
  if (keys & MK_CONTROL) {
    v.drag.mouseMode = CAMM_SCRUB;
    // The capture is not taken here for a scrub; the window is handed to the scrub object, and
    // MiddleRelease likewise leaves the ending to it.
    v.scrub.BeginScrub(&d, v.hwnd, v.object, static_cast<int32_t>(keys), x, y, &v);
  } else {
    v.drag.mouseMode = CAMM_PAN;
    // Serves both the moves, which measure from it, and CancelMode, which goes back to it.
    v.drag.savedPan = Point(v.geom.panX, v.geom.panY);
    v.drag.mouseLastX = x, v.drag.mouseLastY = y;
    SetCapture(v.hwnd);
  }
}

static void MiddleRelease(CamView& v) {
  SceneDoc& d = *v.doc;
  if (v.drag.mouseMode == CAMM_PAN) {
    // The mode must be idle before the capture goes: otherwise WM_CAPTURECHANGED would cancel the
    // pan and put the image back where it was.
    v.drag.mouseMode = CAMM_IDLE;
    if (GetCapture() == v.hwnd) ReleaseCapture();
  } else if (v.drag.mouseMode == CAMM_SCRUB) {
    v.drag.mouseMode = CAMM_IDLE;
    v.scrub.EndScrub();
  }
}

static bool SetCursorFor(CamView& v) {
  SceneDoc& doc = *v.doc;
  POINT p;
  // WM_SETCURSOR carries no mouse position, so it is asked for here and turned into client
  // coordinates.
  GetCursorPos(&p);
  ScreenToClient(v.hwnd, &p);
  RECT r;
  GetClientRect(v.hwnd, &r);
  if (!PtInRect(&r, p)) return false;
  v.FitImage();
  const int32_t f = doc.currentFrame;
  int32_t id = -1;
  if (v.geom.HasImage()) {
    // The tests run in the order blip, note, item, and the first hit settles the cursor.
    if (UiState(doc).peel_mode && v.PickBlip(p.x, p.y, v.shot, f) >= 0) id = 105;
    if (id < 0 && v.ViewFlag(CAMVU_SHOW_NOTES) && v.PickNote(p.x, p.y, f) >= 0) id = 100;
    if (id < 0) {
      std::unique_ptr<Thing> item(v.Pick(f, MAKELPARAM(p.x, p.y)));
      if (item) {
        id = 105;
        // Handles are tested only on a tracker in a view of the active object; elsewhere a tracker
        // gets the same cursor as any other item.
        if (item->Kind() == TK_TRACKER && v.ShowsActiveObject()) {
          Map3DCamView mapper(v.MapState());
          int32_t cam = v.object;
          mapper.Prepare(Transform(), f, cam);
          const uint32_t h = CamHitTrackerHandles(doc, v.TrackerView(), item->Index(), f, mapper, p.x, p.y);
          // The offset and cross handles are tested before the size and search ones, so they win
          // where the two kinds overlap.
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

void CamView::LeftDoubleClick(WPARAM wparam, LPARAM lparam) {
  SceneDoc& d = *doc;
  // A note opens its settings; anywhere else a quick second click is a click.
  const int32_t note =
      ViewFlag(CAMVU_SHOW_NOTES) && drag.mouseMode == CAMM_IDLE ? PickNote(LoX(lparam), HiY(lparam), d.currentFrame) : -1;
  if (note >= 0)
    forms.app.OpenNoteSettings(d, note);
  else
    LeftPress(*this, LoX(lparam), HiY(lparam), wparam);
}

void CamView::RightRelease(LPARAM lparam) {
  // If the press cancelled another mode, the mode is not CAMM_MENU now and the release does
  // nothing.
  if (drag.mouseMode != CAMM_MENU) return;
  drag.mouseMode = CAMM_IDLE;
  ShowCursorAgain();
  if (GetCapture() == hwnd) ReleaseCapture();
  // The menu opens only if the mouse never zoomed, and only after the capture is gone and the
  // cursor is back.
  if (!drag.mouseMoved) ShowContextMenu(LoX(lparam), HiY(lparam));
}

bool CamView::WheelMessage(WPARAM wparam) {
  // A docked view leaves the wheel unhandled, and the caller learns so from the false.
  if (!floating) return false;
  // The high word is signed: one notch of an ordinary wheel is 120 one way and -120 the other.
  int32_t delta = static_cast<int16_t>(HIWORD(wparam));
  if (PrefInt(PREF_reverseWheel)) delta = -delta;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  ZoomBy(delta, p.x, p.y);
  return true;
}

void CamView::KeyDown(WPARAM wparam, LPARAM lparam) {
  if (wparam == VK_ESCAPE && GetCapture() == hwnd && drag.mouseMode != CAMM_IDLE) {
    // The capture's loss cancels the mode.
    const int32_t mode = drag.mouseMode;
    ReleaseCapture();
    // WM_CAPTURECHANGED spares the right-button zoom, so after the release that mode is still
    // running and has to be cancelled here.
    if (drag.mouseMode == mode) CancelMode();
    return;
  }
  // Other keys go on to the main window, so its shortcuts keep working while a view has the focus.
  if (AppMainWnd) SendMessageA(AppMainWnd, WM_KEYDOWN, wparam, lparam);
}

bool CamView::InputMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  // The range covers the press, release and double-click of the left, right and middle buttons;
  // the wheel lies just above it and is never offered to the overlay.
  const bool mouse = msg == WM_MOUSEMOVE || msg == WM_SETCURSOR || (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK);
  // A lost capture and Escape end an overlay's gesture too.
  const bool ends = msg == WM_CAPTURECHANGED || (msg == WM_KEYDOWN && wparam == VK_ESCAPE);
  if ((mouse || ends) && CamViewMouseOverlay) {
    // Zero means the overlay did not want the message and the view handles it; anything else ends
    // it here.
    const LRESULT r = CamViewMouseOverlay->Message(*this, msg, wparam, lparam);
    if (r != 0) {
      // On a move the answer 2 also holds back the status read-out; other nonzero answers let it
      // follow.
      if (msg == WM_MOUSEMOVE && r != 2) StatusReadout(LoX(lparam), HiY(lparam), wparam);
      result = msg == WM_SETCURSOR ? TRUE : 0;
      return true;
    }
  }
  try {
    switch (msg) {
      case WM_SETCURSOR:
        // During a drag the cursor is left alone, and outside the client area the default handling
        // chooses it, for instance over the borders.
        if (drag.mouseMode != CAMM_IDLE || LOWORD(lparam) != HTCLIENT) return false;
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
      case WM_LBUTTONDBLCLK:
        LeftDoubleClick(wparam, lparam);
        return true;
      case WM_RBUTTONDOWN:
        RightPress(*this, LoX(lparam), HiY(lparam));
        return true;
      case WM_CAPTURECHANGED:
        // lparam is the window that gains the capture. Nothing is cancelled if a release let it
        // go, if it comes back to this same window, or in the right-button zoom, which
        // RightRelease and KeyDown end themselves.
        if (!g_releasing && reinterpret_cast<HWND>(lparam) != hwnd && drag.mouseMode != CAMM_MENU) CancelMode();
        return true;
      case WM_RBUTTONUP:
        RightRelease(lparam);
        return true;
      case WM_MBUTTONDOWN:
        MiddlePress(*this, wparam, LoX(lparam), HiY(lparam));
        return true;
      case WM_MBUTTONUP:
        MiddleRelease(*this);
        return true;
      case kMouseWheel:
        return WheelMessage(wparam);
      case WM_FWD_MOUSEWHEEL:
        // A forwarded wheel message brings its own point in lparam, used as client coordinates, so
        // the cursor is not asked for and docked views zoom too.
        ZoomBy(static_cast<int16_t>(HIWORD(wparam)), LoX(lparam), HiY(lparam));
        return true;
      case WM_KEYDOWN:
        KeyDown(wparam, lparam);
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
    // Runs even if CancelMode itself threw, so the mouse is not left captured and the cursor not
    // left hidden.
    if (GetCapture() == hwnd) ReleaseCapture();
    ShowCursorAgain();
    return true;
  }
}
