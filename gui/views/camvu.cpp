/*
 * Runs a camera view window from creation through painting and messages to destruction.
 * CamViewClassProc makes a CamView for a new window and passes messages on to WndProc, which
 * offers them to the tip, the toolbars and the input code before handling the rest itself. A view
 * remembers its object by number and ruid, and RevalidateObject matches the two again when the
 * scene has changed. FitImage turns window and image size into geom and copies it to mapState, so
 * a Map3DCamView has to be built after it.
 */
#include "views/camvu.h"

#include <vfw.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/fonts.h"
#include "controls/offscreen.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "controls/text.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"
#include "viewports/movbars.h"
#include "views/cambars.h"
#include "views/cammesh.h"
#include "views/cammode.h"
#include "viewports/ogltip.h"

// One bit for each floating instance whose window exists: OnCreate sets it, OnDestroy clears it,
// and CreateCamViewWindow looks for a clear one.
uint32_t FloatingCamViewMask = 0;

namespace {

const char kClass[] = "CamVu";

// Holds pointers it does not own; the constructor adds a view and the destructor takes it out. A
// loop whose body can close a view has to walk a copy.
std::vector<CamView*> g_views;

HDRAWDIB Dib(void* h) { return static_cast<HDRAWDIB>(h); }

// The user-interface tests read the fit through this message.
UINT GeometryMessage() {
  static const UINT msg = TestDoorMessage("ZvCamViewGeometry");
  return msg;
}

// More doors of the tests: the painter in use (1 OpenGL), drawing suspended
// (wParam the flag), gamma (wParam / 1000) and exposure (wParam / 1000 - 100);
// the image texture's uploads so far.
enum CamDoor { DOOR_GL, DOOR_SUSPEND, DOOR_GAMMA, DOOR_EXPOSURE, DOOR_UPLOADS, DOOR_COUNT };
// Looks the ids up once and answers the door's index, or -1. An id of 0 is skipped, so a door
// without a message matches nothing.
int32_t DoorOf(UINT msg) {
  static const std::vector<UINT> msgs = [] {
    std::vector<UINT> m(DOOR_COUNT, 0u);
    const char* names[DOOR_COUNT] = {"ZvCamViewGL", "ZvCamViewSuspend", "ZvCamViewGamma", "ZvCamViewExposure",
                                      "ZvCamViewUploads"};
    for (int32_t i = 0; i < DOOR_COUNT; ++i) m[size_t(i)] = TestDoorMessage(names[i]);
    return m;
  }();
  for (int32_t i = 0; i < DOOR_COUNT; ++i)
    if (msgs[size_t(i)] != 0 && msgs[size_t(i)] == msg) return i;
  return -1;
}

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }

}  // namespace

// ---------------------------------------------------------------- the object

CamViewForms CamViewForms::Installed() {
  return {CurrentViewHooks(),    CurrentScrubHooks(), CurrentCamViewAppHooks(), CurrentControlHooks(),
          CurrentDocHooks(),     CurrentCamPickHooks(), CurrentCursorWrapHooks(), CurrentTrkCmdHooks()};
}

CamView::CamView(HWND window, SceneDoc* d, int32_t inst) : CamView(window, d, inst, CamViewForms::Installed()) {}

// ChooseInitialObject depends on instance through DefaultObject, so instance is set first. The
// view joins the document's list and g_views at the end, when its fields are ready.
CamView::CamView(HWND window, SceneDoc* d, int32_t inst, const CamViewForms& f) : doc(d), hwnd(window), forms(f) {
  instance = inst;
  floating = inst >= CAMVIEW_FIRST_FLOATING ? 1 : 0;
  highDpi = IsHighDpi(window) ? 1 : 0;
  drawDib = DrawDibOpen();
  rotoAlpha = PrefDouble(PREF_rotoOverlayAlpha, 0.5);
  ChooseInitialObject();
  VucAttach(CAMVIEW_VUC_ID, instance, floating, AsVuc(window));
  geom.zoom = 1.0;
  geom.scaleX = geom.scaleY = 1.0;
  geom.panX = geom.panY = 0.0;
  geom.dragGain = 1.0;
  geom.dragBase = Point();
  mapState.doc = doc;
  tip = MakeCamViewTip(*this);
  doc->camViews.push_back(this);
  g_views.push_back(this);
}

// The bars, the offscreen buffer and the OpenGL context went in OnDestroy; this frees what belongs
// to the object itself. The document still has to be alive, as the view takes itself off its list.
CamView::~CamView() {
  delete tip;
  if (drawDib) DrawDibClose(Dib(drawDib));
  FreeDibBuffer(dispBits);
  auto& v = doc->camViews;
  v.erase(std::remove(v.begin(), v.end(), static_cast<CamViewLink*>(this)), v.end());
  g_views.erase(std::remove(g_views.begin(), g_views.end(), this), g_views.end());
}

void CamView::SetShot(int32_t o) { SetObject(*doc, o); }

int32_t CamView::DefaultObject(const SceneDoc& d) const {
  const int32_t a = d.activeObject;
  // Without a stereo partner the active object is the answer for any instance. With one, instance
  // 1 shows the other eye, 2 the left and 3 the right: if the right eye is active, 1 and 2 show
  // the left one and 3 the right.
  if (!SceneHasObject(d, a) || StereoPartnerObject(d, a) < 0) return a;
  switch (instance) {
    case 1: return StereoPartnerObject(d, a);
    case 2: return LeftEyeObject(d, a);
    case 3: return RightEyeObject(d, a);
    default: return a;
  }
}

void CamView::ChooseInitialObject() {
  const int32_t o = DefaultObject(*doc);
  if (SceneHasObject(*doc, o)) {
    SetShot(o);
  } else {
    object = o, ruid = 0, shot = -1;
  }
  geom.zoom = 1.0;
  geom.panX = geom.panY = 0.0;
}

void CamView::RevalidateObject() {
  // An object's number can shift while its ruid stays. If the view's camera moved from number 3 to
  // 2, the test at 3 fails, ObjectByRuid finds 2 and the view follows; for a camera that is gone
  // the default object is chosen.
  if (ObjectHasRuid(*doc, object, ruid)) {
    shot = ObjectShotOf(*doc, object);
    return;
  }
  const int32_t found = ObjectByRuid(*doc, ruid);
  if (found >= 0)
    SetShot(found);
  else
    ChooseInitialObject();
}

void CamView::GatherShownSelection() {
  RevalidateObject();
  partnerObj = SceneHasObject(*doc, object) ? StereoPartnerObject(*doc, object) : -1;
  shownSel.clear();
  TrkAxs& axs = Trk(*doc);
  // A view of the active object's stereo partner takes the trackers selected for its own object,
  // the active object's view takes the current selection in its order, and any other view shows
  // none.
  if (partnerObj >= 0 && partnerObj == doc->activeObject) {
    axs.GetObjSelTrk(object, shownSel);
  } else if (object == doc->activeObject) {
    for (int32_t i = 0; i < axs.NSelected(); ++i) shownSel.push_back(axs.NthSelected(i));
  }
  const int32_t n = SceneTrackerCount(*doc);
  selFlags.assign(static_cast<size_t>(n), 0);
  for (const int32_t t : shownSel)
    if (t >= 0 && t < n) selFlags[static_cast<size_t>(t)] = 1;
}

bool CamView::ViewFlag(uint32_t bit) const { return (UiState(*doc).view_flags & bit) != 0; }
bool CamView::ViewFlag2(uint32_t bit) const { return (UiState(*doc).taffy_flags & bit) != 0; }

int32_t CamView::FitImage(int32_t width, int32_t height) {
  // Width 0 takes the size from the shot. BlitImage passes the size of the frame it draws, and
  // PaintGDI passes -1 when the image is hidden, which skips the lookup.
  if (width == 0) CamShotImageSize(*doc, shot, width, height);
  RECT r{};
  GetClientRect(hwnd, &r);
  const int32_t bottom = geom.FitImage(width, height, CamShotAspect(*doc, shot), r.right - r.left, r.bottom - r.top);
  // Mappers are built from mapState, so a change to geom counts for them only after this copy.
  mapState.doc = doc;
  mapState.camera = object;
  mapState.panX = geom.panX, mapState.panY = geom.panY;
  mapState.zoomX = geom.scaleX, mapState.zoomY = geom.scaleY;
  mapState.imageWidth = geom.imgW, mapState.imageHeight = geom.imgH;
  return bottom;
}

void CamView::RedrawNow() { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// ---------------------------------------------------------------- painting

void CamView::FillClient(HDC dc, int32_t colour) {
  RECT r{};
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, PrefBrush(colour));
}

void CamView::PanToFollow() {
  if (!hwnd || UiState(*doc).panToFollow == 0) return;
  if (object != doc->activeObject && (!SceneHasObject(*doc, object) || StereoPartnerObject(*doc, object) != doc->activeObject))
    return;
  FitImage();
  if (!geom.HasImage() || !SceneHasObject(*doc, object)) return;
  Map3DCamView mapper(mapState);
  int32_t cam = object;
  mapper.Prepare(Transform(), MAP3D_CURRENT_FRAME, cam);
  Point n;
  Vector item;
  const bool hasItem = UiState(*doc).panToFollow == 2 && CurrentItemFollowPoint(*doc, doc->currentFrame, item);
  if (!PanToFollowPoint(*doc, object, doc->currentFrame, UiState(*doc).panToFollow, mapper, hasItem ? &item : nullptr, n)) return;
  // PanToNorm changes geom; the fit brings the new pan to mapState for the layers painted next.
  geom.PanToNorm(n);
  FitImage();
}

void CamView::BlitImage(HDC dc) {
  const CamSourceChoice choice = ChooseCamImageSource(CamSourceInputsOf(*doc, rotoView != 0, channel));
  // The blip-size previews and the screen key have their images; the other
  // sources show the normal image, unadjusted, until theirs arrive.
  CamFrameDib frame;
  DibBuffer blurBits;
  if (!CamSourceDib(*this, choice, doc->currentFrame, blurBits, frame)) {
    // Nothing to show: the background, never a stale bitmap.
    FreeDibBuffer(blurBits);
    FitImage();
    FillClient(dc, 41);
    return;
  }
  // The fit uses the size of the frame at hand, and the fill comes before the picture so that the
  // area around it is painted.
  FitImage(frame.header.width, frame.header.height);
  FillClient(dc, 41);
  // visPix is the part of the image to draw, in image pixels, and visRect its place in the window,
  // both as left, top, right, bottom. An empty part is not drawn.
  const int32_t* p = geom.visPix;
  const int32_t* r = geom.visRect;
  if (geom.HasImage() && p[2] > p[0] && p[3] > p[1]) {
    SetStretchBltMode(dc, COLORONCOLOR);
    BITMAPINFOHEADER bih;
    static_assert(sizeof bih == sizeof frame.header, "bitmap header layout");
    std::memcpy(&bih, &frame.header, sizeof bih);
    DrawDibDraw(Dib(drawDib), dc, r[0], r[1], r[2] - r[0], r[3] - r[1], &bih, frame.pixels, p[0], p[1], p[2] - p[0],
                p[3] - p[1], 0);
  }
  // A frame's own rows go back to it; converted rows stay in dispBits for the next paint.
  ReleaseCamFrameDib(frame);
  FreeDibBuffer(blurBits);
}

void CamView::DrawOverlays(HDC dc, Map3DCamView& mapper) {
  // Layers are painted from back to front: what comes later covers what came before, so the
  // trackers lie over curves and lights, and the notes over the trackers.
  if (doc->currentPanel == CAMPICK_LENS_PANEL) {
    if (ViewFlag(CAMVU_SHOW_LENS_GRID)) DrawLensGrid(dc);
    DrawCheckLines(dc, object);
  }
  if (doc->currentPanel == CAMOVL_FEATURE_PANEL) DrawBlips(dc, shot, doc->currentFrame);
  if (ViewFlag(CAMVU_SHOW_SPLINES)) DrawSplines(dc, shot);
  DrawSafeAreas(dc);
  DrawCurves(dc, GetObjRoot(*doc, object), mapper);
  DrawFlex(*doc, dc, doc->currentFrame, mapper, highDpi);
  for (int32_t e = 0; e < SceneExtraCount(*doc); ++e) DrawExtraPoint(dc, e, mapper);
  for (int32_t l = 0; l < SceneLightCount(*doc); ++l)
    DrawLight(dc, *doc, l, doc->currentFrame, mapper, highDpi);
  DrawTrackers(dc, mapper);
  if (ViewFlag(CAMVU_SHOW_NOTES)) DrawNotes(dc, doc->currentFrame);
}

void CamView::DrawLabel(HDC dc) {
  if (!SceneHasObject(*doc, object)) return;
  Str name;
  GetObjName(*doc, object, name);
  std::string text = name.Text();
  const bool active = object == doc->activeObject;
  HGDIOBJ old = nullptr;
  if (active) {
    text += "*";
    old = SelectObject(dc, BoldFontFor(highDpi));
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  const int32_t s = highDpi ? 2 : 1;
  const int32_t len = static_cast<int32_t>(text.size());
  // The shadow is the text drawn at nine places around (4, 4): with s = 1 at 3, 4 and 5 in both
  // directions, with s = 2 at 2, 4 and 6. The real text then covers the middle.
  SetTextColor(dc, PrefColorRef(PREFCOLOR_LABEL_SHADOW));
  for (int32_t dy = -s; dy <= s; dy += s)
    for (int32_t dx = -s; dx <= s; dx += s) TextOutU8(dc, 4 + dx, 4 + dy, text.c_str(), len);
  SetTextColor(dc, PrefColorRef(shot == doc->activeShot ? 6 : 369));
  TextOutU8(dc, 4, 4, text.c_str(), len);
  if (old) SelectObject(dc, old);
}

void CamView::PaintGDI() {
  RefreshBars();
  GatherShownSelection();
  if (UiState(*doc).panToFollow != 0) PanToFollow();
  PAINTSTRUCT ps;
  HDC paint = BeginPaint(hwnd, &ps);
  // Drawing into the buffer keeps half-painted layers off the screen until Present. Without one
  // the layers go straight to the window.
  const bool buffered = ViewFlag(CAMVU_OFFSCREEN) && offscreen;
  HDC dc = buffered ? offscreen->dc : paint;
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  if (ViewFlag(CAMVU_SHOW_IMAGE)) {
    BlitImage(dc);
  } else {
    FitImage(-1, -1);
    FillClient(dc, 81);
  }
  // Meshes, then the mapper for every layer after them.
  Map3DCamView mapper(mapState);
  if (SceneHasObject(*doc, object)) {
    DrawCamViewMeshes(dc, hwnd, *doc, mapState, doc->currentFrame);
    int32_t cam = object;
    mapper.Prepare(Transform(), MAP3D_CURRENT_FRAME, cam);
    DrawOverlays(dc, mapper);
  }
  DrawBurnInGDI(dc, doc->currentFrame);
  DrawLabel(dc);
  DrawLasso(dc);
  if (bars) bars->DrawGDI(dc);
  SelectObject(dc, oldFont);
  if (buffered) offscreen->Present(paint);
  EndPaint(hwnd, &ps);
}

// ---------------------------------------------------------------- messages

void CamView::OnCreate() {
  highDpi = IsHighDpi(hwnd) ? 1 : 0;
  VucEntry* e = VucAttach(CAMVIEW_VUC_ID, instance, floating, AsVuc(hwnd));
  CamViewSaved s;
  s.zoom = geom.zoom;
  s.rotoAlpha = rotoAlpha;
  if (e) {
    const int32_t o = RestoredCamViewObject(*doc, *e, s);
    // Saved values are taken only when the object they belong to was found; otherwise the view
    // keeps what it started with.
    if (o >= 0) {
      SetShot(o);
      geom.zoom = s.zoom;
      gamma = s.gamma;
      exposure = s.exposure;
      channel = s.channel;
      rotoView = s.rotoView;
      rotoAlpha = s.rotoAlpha;
      barSettings = s.barSettings;
      FitImage();
      geom.CentreOn(s.centre);
      // A pane view comes back in a pane of another shape (a room, a layout,
      // a scene opened): a fit stays a fit. A floating one keeps its own window.
      if (!floating && geom.KeepWholeImage()) FitImage();
    }
  }
  // OpenGL when the document asks for it; a context that cannot be made leaves GDI.
  if (UiState(*doc).gl_camera_view) CreateGLContext();
  if (!gl) offscreen = OffscreenDC::Attach(hwnd);
  if (floating) {
    AddRefreshWindow(hwnd);
    FloatingCamViewMask |= 1u << instance;
  }
  CreateBars();
  AttachCamModes(*this);
  FitImage();
  DragAcceptFiles(hwnd, TRUE);
}

void CamView::SaveState() {
  VucEntry* e = VucSaveWindow(AsVuc(hwnd));
  if (!e) return;
  CamViewSaved s;
  s.ruid = ruid;
  s.zoom = geom.zoom;
  s.centre = geom.CentreFraction();
  s.gamma = gamma;
  s.exposure = exposure;
  s.channel = channel;
  s.rotoView = rotoView;
  s.rotoAlpha = rotoAlpha;
  if (bars) bars->Serialize(barSettings);
  s.barSettings = barSettings;
  SaveCamViewState(*e, s, geom.imgW > 0 && geom.imgH > 0);
}

void CamView::OnSize() {
  // The centre has to come from the geometry before the resize: a view centred a quarter of the
  // way across the image is centred there again at the new size. The second fit is needed because
  // CentreOn changed the pan.
  const CamGeom old = geom;
  if (offscreen) OffscreenDC::Release(offscreen);
  offscreen = gl ? nullptr : OffscreenDC::Attach(hwnd);
  if (gl && tip) {
    RECT r{};
    GetClientRect(hwnd, &r);
    tip->SetViewSize(r.right - r.left, r.bottom - r.top);
  }
  if (bars) bars->Layout();
  FitImage();
  if (old.HasImage() && geom.HasImage()) {
    geom.CentreOn(old.CentreFraction());
    FitImage();
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void CamView::OnDestroy() {
  // The order matters: the running mode is cancelled while the view is still whole, the bars are
  // serialised and their link detached before they are deleted, and barOwner goes after the bars
  // that may point to it.
  CancelMode();
  CloseTrackerView();
  if (menuBar) DestroyMenu(menuBar);
  menuBar = menu = nullptr;
  if (bars) bars->Serialize(barSettings);
  DetachCamModes(*this);
  delete bars;
  bars = nullptr;
  delete barOwner;
  barOwner = nullptr;
  VucDetach(AsVuc(hwnd));
  if (floating) {
    RemoveRefreshWindow(hwnd);
    FloatingCamViewMask &= ~(1u << instance);
  }
  if (offscreen) OffscreenDC::Release(offscreen);
  offscreen = nullptr;
  if (gl) ReleaseGL();
}

LRESULT CamView::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  // The tip sees the message but does not take it. The bars come next, because they lie over the
  // picture and a mouse message they take must not also reach the tools; InputMessage then has its
  // turn before the switch.
  if (tip) tip->TipMessage(hwnd, msg, wparam, lparam);
  LRESULT barResult = 0;
  if (bars && bars->HandleMouse(hwnd, msg, wparam, lparam, barResult)) return barResult;
  GrabFocusOnMouse(hwnd, msg);
  LRESULT inputResult = 0;
  if (InputMessage(msg, wparam, lparam, inputResult)) return inputResult;
  switch (msg) {
    case WM_COMMAND: {
      if (bars && bars->ToggleCommand(LOWORD(wparam))) return 0;
      // A high word of 0 means a menu item or a plain button click. The bars' own commands return
      // before NotifyUiEvent, so no before and after events are sent for them here.
      if (HIWORD(wparam) == 0 && CamBarsCommand(*this, LOWORD(wparam))) return 0;
      const int32_t id = LOWORD(wparam);
      forms.control.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      Command(id, HIWORD(wparam));
      forms.control.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 0;
    }
    case kCamRebuildMenus:
      return reinterpret_cast<LRESULT>(RebuildMenus());
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) OnSize();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SAVE_VIEW_STATE:
      SaveState();
      return 0;
    case WM_REFRESH:
      RedrawNow();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, since painting fills the whole client area itself and a
      // separate erase would flicker.
      return 1;
    case WM_PAINT:
      if (gl) {
        PaintGL();
      } else if (UiState(*doc).views_frozen) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillClient(dc, 81);
        EndPaint(hwnd, &ps);
      } else {
        PaintGDI();
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_KILLFOCUS:
      forms.scrub.SetStatusText("");
      return 0;
    case WM_DROPFILES:
      if (AppMainWnd) PostMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case kWmDpiChanged:
      MoveToSuggestedRect(hwnd, lparam);
      return 0;
    default:
      if (msg != 0 && msg == GeometryMessage()) {
        // Fixed point: pan and scale in units of 2^-32, then the image size.
        const double v[6] = {geom.panX, geom.panY, geom.scaleX, geom.scaleY, 0.0, 0.0};
        // The clamp keeps the product within 64 bits: 1e9 times 2^32 is about 4.3e18, below the
        // limit of 9.2e18. A scale of 1.5 is answered as 6442450944.
        if (wparam < 4) return static_cast<LRESULT>(std::llround(std::clamp(v[wparam], -1e9, 1e9) * 4294967296.0));
        return wparam == 4 ? geom.imgW : geom.imgH;
      }
      switch (msg != 0 ? DoorOf(msg) : -1) {
        case DOOR_GL: return gl ? 1 : 0;
        case DOOR_UPLOADS: return imgUploads;
        case DOOR_SUSPEND: UiState(*doc).draw_suspended = static_cast<int32_t>(wparam); break;
        // wParam is unsigned, so the doors scale it: 2200 gives gamma 2.2, and the offset lets
        // exposure go below zero, 99000 giving -1.0.
        case DOOR_GAMMA: gamma = static_cast<double>(wparam) / 1000.0; break;
        case DOOR_EXPOSURE: exposure = static_cast<double>(wparam) / 1000.0 - 100.0; break;
        default: return DefWindowProcA(hwnd, msg, wparam, lparam);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 1;
  }
}

// ---------------------------------------------------------------- the class

bool IsCamViewWindow(HWND window, CamView** view) {
  // The result is cleared first, so a caller sees null when the window is of another class. It can
  // be null even with true, while no view object is stored in the window.
  if (view) *view = nullptr;
  char name[16] = "";
  if (!window || !GetClassNameA(window, name, sizeof name) || std::strcmp(name, kClass) != 0) return false;
  if (view) *view = reinterpret_cast<CamView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return true;
}

// No C++ exception may leave a window procedure, because the system's dispatch code lies between
// it and the caller. Whatever is thrown here ends the message with 0.
LRESULT CALLBACK CamViewClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return ViewObjectMessage<CamView>(hwnd, msg, wparam, lparam, [hwnd](void* param) -> CamView* {
      auto* c = static_cast<CamViewCreate*>(param);
      return c && c->doc ? new CamView(hwnd, c->doc, c->instance) : nullptr;
    });
  } catch (...) {
    // The running mode ends as by the right button.
    try {
      // CancelMode can throw as well, so it has its own try block and the capture is released
      // after it in either case.
      if (auto* view = reinterpret_cast<CamView*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))) view->CancelMode();
    } catch (...) {
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    return 0;
  }
}

void CreateCamViewWindow(SceneDoc& doc) {
  // With the one-view preference, 0xFF0 tests bits 4 to 11 of the mask. SendMessageA closes a view
  // before it returns, which can change g_views, so the loop walks a copy.
  if (PrefInt(PREF_only1CamPer) && (FloatingCamViewMask & 0xFF0u)) {
    // The command toggles the one floating view.
    for (CamView* v : std::vector<CamView*>(g_views))
      if (v->floating && IsWindow(v->hwnd)) SendMessageA(v->hwnd, WM_CLOSE, 0, 0);
    return;
  }
  int32_t instance = -1;
  for (int32_t i = CAMVIEW_FIRST_FLOATING; i <= CAMVIEW_LAST_FLOATING && instance < 0; ++i)
    if (!(FloatingCamViewMask & (1u << i))) instance = i;
  if (instance < 0) return;
  // Attached without a window just to read the saved placement; the view's constructor attaches
  // the real one.
  VucEntry* e = VucAttach(CAMVIEW_VUC_ID, instance, 1, nullptr);
  VucRect r;
  const int32_t shift = UiState(doc).high_dpi ? 1 : 0;
  // The default is 800 by 400, doubled to 1600 by 800 for high DPI; a saved placement replaces it
  // when its width is above 0.
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = 800 << shift, h = 400 << shift;
  if (e && e->GetPlacement(r) && r.Width() > 0) {
    x = r.left, y = r.top, w = r.Width(), h = r.Height();
  }
  static CamViewCreate create[CAMVIEW_LAST_FLOATING + 1];
  create[instance] = {&doc, instance};
  CreateWindowExA(0, kClass, "Camera View", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                  x, y, w, h, AppMainWnd, nullptr, GetModuleHandleA(nullptr), &create[instance]);
}

const std::vector<CamView*>& OpenCamViews() { return g_views; }

namespace {

// The image point under 5 % in from the left and top edges of the first
// camera view that shows the shot.
class CamViewNoteHooks final : public NoteHooks {
 public:
  bool ViewCornerForShot(SceneDoc& doc, int32_t shot, Point& out) override {
    for (const CamView* v : g_views) {
      if (v->doc != &doc || v->shot != shot) continue;
      const CamGeom& g = v->Geometry();
      if (!g.HasImage()) continue;
      // In a client area of 800 by 400 the corner is at (40, 20).
      const Point corner(0.05 * g.cliW, 0.05 * g.cliH);
      out = g.PixelToNorm(g.ClientToPixel(corner));
      return std::isfinite(out.x) && std::isfinite(out.y);
    }
    return false;
  }
};

}  // namespace

NoteHooks& ProgramNoteHooks() {
  static CamViewNoteHooks hooks;
  return hooks;
}

void RefitCamViews(SceneDoc& doc) {
  for (CamView* v : std::vector<CamView*>(g_views)) {
    if (v->doc != &doc) continue;
    // The fit asks for the size of the view's shot, so object and shot are brought up to date
    // first.
    v->RevalidateObject();
    v->FitImage();
    InvalidateRect(v->hwnd, nullptr, FALSE);
  }
}
