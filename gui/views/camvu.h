// The camera view: the "CamVu" window showing one shot's current frame as
// seen through a camera or moving object, fitted, panned and zoomed, with the
// layers drawn over it. Up to four live in the view layout (instances 0-3),
// up to eight more float (4-11, the "Floating Camera" command).
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "scene/actobj.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/camedit.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/camera/camview.h"
#include "viewmodel/base/timescrub.h"

class CamPickHooks;
class CamViewAppHooks;
class ControlHooks;
class ControlViewHooks;
class CursorWrapHooks;
class DocHooks;
class NoteHooks;
class TrkCmdHooks;
class ViewHooks;
class SceneDoc;
class Thing;
struct OffscreenDC;
class OGLMovableBars;
class OGLMovableBarsOwner;
class OGLTip;
class GLSurface;
class ImgBuffer;
class GLFont;
class GLIconSheet;
class GLNameAtlas;
struct FontBox;
class Map3D;
struct CamTrkView;

// 1 when the OpenGL extension list names GL_EXT_bgra, 0 when not, -1 until
// the first camera view made its context.
extern int32_t BgraAvailable;

// Cached solid pens of tracker colours (0x00BBGGRR) by width; never deleted by callers.
HPEN TrkPenCache(int32_t colour, int32_t width);
// Draws a tracker's shapes and, when the shapes say so, its name under the anchor.
void DrawCamShapes(HDC dc, const CamTrkShapes& sh, const std::string& name, int32_t highDpi);

// WM_REBUILD_MENUS of the program's windows: the view answers it with its
// refreshed context menu.
constexpr UINT kCamRebuildMenus = 3872;

// One bit per open floating camera view, bit = instance (4-11).
extern uint32_t FloatingCamViewMask;

// Creation data of a camera view window (the layout's panes pass the same).
struct CamSplineView;

struct CamViewCreate {
  SceneDoc* doc;
  int32_t instance;
};

// The services a camera view uses, bound when it is made.
struct CamViewForms {
  ViewHooks& view;
  ScrubHooks& scrub;
  CamViewAppHooks& app;
  ControlHooks& control;
  DocHooks& doc;
  CamPickHooks& pick;
  CursorWrapHooks& wrap;
  TrkCmdHooks& trkCmd;
  // The installed forms.
  static CamViewForms Installed();
};

// Time scrubbing is a member: its fields share the link's names.
class CamView final : public CamViewLink {
 public:
  CamView(HWND window, SceneDoc* doc, int32_t instance, const CamViewForms& forms);
  // With the installed forms.
  CamView(HWND window, SceneDoc* doc, int32_t instance);
  ~CamView() override;
  CamView(const CamView&) = delete;
  CamView& operator=(const CamView&) = delete;

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);

  // The object shown and its shot.
  void SetShot(int32_t o);
  // The active object, or for instances 1-3 of a stereo pair the partner,
  // the left or the right eye; fit and pan start afresh.
  void ChooseInitialObject();
  // Keeps the object while its identity holds, else finds it again by
  // identity, else chooses the initial object.
  void RevalidateObject();
  int32_t DefaultObject(const SceneDoc& d) const override;
  bool HasFocus() const override { return GetFocus() == hwnd; }
  void GatherShownSelection();
  bool ViewFlag(uint32_t bit) const;
  bool ViewFlag2(uint32_t bit) const;

  // Fits the image: width 0 takes the shot's image size.
  int32_t FitImage(int32_t width = 0, int32_t height = 0);
  void PaintGDI();
  void BlitImage(HDC dc);
  void PanToFollow();
  void RedrawNow();

  // The mapper's view of the geometry, kept in step by FitImage.
  const CamViewState& MapState() const { return mapState; }
  const CamGeom& Geometry() const { return geom; }

  SceneDoc* doc;
  HWND hwnd;
  const CamViewForms forms;
  void* drawDib = nullptr;
  OffscreenDC* offscreen = nullptr;
  DibBuffer dispBits;
  int32_t highDpi = 0;
  int32_t floating = 0;
  CamGeom geom;
  CamViewState mapState;
  double gamma = 1.0;
  double exposure = 0.0;
  uint32_t channel = 0;
  int32_t rotoView = 0;
  double rotoAlpha = 0.5;
  std::string barSettings;
  OGLMovableBars* bars = nullptr;  // the movable toolbars, owned
  int32_t tipTopic = 0;
  int32_t partnerObj = -1;
  std::vector<int32_t> shownSel;
  std::vector<uint8_t> selFlags;
  TimeScrub scrub;
  // The mouse state of this view's drag.
  CamDrag drag;

  // Overlays (camdraw.cpp).
  CamTrkView TrackerView() const;
  void DrawTracker(HDC dc, int32_t t, int32_t frame, Map3DCamView& mapper, const CamTrkView& view);
  void DrawExtraPoint(HDC dc, int32_t e, Map3DCamView& mapper);
  void DrawSafeAreas(HDC dc);
  void DrawNotes(HDC dc, int32_t frame);
  void DrawTrackers(HDC dc, Map3DCamView& mapper);
  // Tracker under a client point at the frame, or -1.
  int32_t PickTracker(int32_t x, int32_t y, int32_t frame);
  // Note row under a client point, or -1 (later rows first).
  int32_t PickNote(int32_t x, int32_t y, int32_t frame);

  // Lens and feature overlays in GDI and their picks (camlens.cpp).
  void DrawCheckLines(HDC dc, int32_t obj);
  // True with the code (4 line, + 1 first end, + 2 second end) when a checkline part is under the point.
  bool PickCheckLine(int32_t x, int32_t y, int32_t obj, int32_t& code);
  void DrawLensGrid(HDC dc);
  void DrawBlips(HDC dc, int32_t blipShot, int32_t frame);
  // Blip index under the point in the frame's list, or -1.
  int32_t PickBlip(int32_t x, int32_t y, int32_t blipShot, int32_t frame);
  int32_t BlipTrailLength(int32_t blipShot, int32_t frame, int32_t blip, int32_t minimum);
  // Roto splines and 2-D curves in GDI and their picks (camlens.cpp).
  void DrawSplines(HDC dc, int32_t splineShot);
  // The splines' view of this view: frame, object, switches, DPI and whether
  // names are drawn (the roto panel open).
  CamSplineView SplineView() const;
  // The spline under the point (also in spline) with its track or outline
  // fraction (either out may be null), -1 for none.
  int32_t PickSpline(int32_t& spline, int32_t x, int32_t y, int32_t splineShot, int32_t frame, int32_t* track,
                     double* frac);
  void DrawCurves(HDC dc, int32_t root, Map3D& map);
  // A new curve item under the point, or null; param receives the curve's parameter there.
  Thing* PickCurve(int32_t x, int32_t y, int32_t root, Map3D& map, double* param = nullptr);
  // The same overlays in OpenGL (glcamlens.cpp).
  void DrawLensGridGL();
  void DrawChecklinesGL(int32_t obj);
  void DrawBlipsGL(int32_t blipShot, int32_t frame);
  // Four vertices into the GL_LINES batch the caller opened.
  void DrawExtraPointGL(int32_t e, Map3D& map);
  void DrawSafeAreasGL();
  // The overlays of the lens and feature panels, extra points, lights and
  // safe areas in the OpenGL frame's order.
  void DrawPanelOverlaysGL(Map3D& map);

  // Picking, hover read-out, command states, toolbars and zoom (campick.cpp).
  // The item under a client point (x low, y high) at the frame, or null; the
  // caller deletes it.
  Thing* Pick(int32_t frame, LPARAM point);
  bool TipText(int32_t x, int32_t y, std::string& out);
  // 1 with the state written when the command is the view's, else 0.
  int32_t CommandState(int32_t id, uint32_t& state);
  void RefreshBars();
  // The movable toolbars from camtool14.xml (the user folder's first).
  void CreateBars();
  double NearClip() const;
  // Zoom presets: 0 reset (Ctrl fit, Shift 1:1), 1 plain reset, 2 fit, 3-5
  // one image pixel to 1, 0.5 or 2 client pixels.
  void Zoom(int32_t mode);
  // The view's own commands of this file (checkline types, zoom presets);
  // false for the others.
  bool PickCommand(int32_t id);

  // The lasso (camlasso.cpp): the trackers of the view's object inside the
  // document's closed lasso polygon get selected in the caller's undo
  // group; the spline lasso the same for the selected roto spline's points.
  void LassoTrackers(Map3DCamView& mapper);
  void LassoSplinePoints();
  // The lasso drag: a press on nothing starts it (Ctrl: mode 88, else 8),
  // moves add points and select again, the release accepts, the right
  // button or a lost capture abandons. Each answers whether it acted.
  bool LassoBegin(int32_t x, int32_t y, WPARAM keys);
  bool LassoMove(int32_t x, int32_t y, WPARAM keys);
  bool LassoEnd();
  bool LassoCancel();
  void DrawLasso(HDC dc);

  // OpenGL painting (glcam.cpp): the context on a surface of the view's own
  // (null while the view paints with GDI).
  void CreateGLContext();
  BOOL ReleaseGL();
  void PaintGL();
  // Its suspended form, and the layers over the image (meshes to the lasso).
  void PaintSuspendedGL();
  void DrawSceneGL(int32_t frame);
  void DrawTrackerLayersGL(int32_t frame, Map3DCamView& mapper);
  void DrawLassoGL();
  void DrawTitleGL();
  void DrawImageGL(int32_t frame);
  void DrawTrackerOverlayGL(int32_t t, int32_t frame, Map3DCamView& mapper, const CamTrkView& view);
  // Draws the overlay batches gathered since the last call, then their names.
  void FlushTrackersGL();
  void DrawDotGL(const Point& n, bool big);
  void DrawMeshesGL(int32_t frame);
  void DrawSolidMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper);
  void DrawWireMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper);
  void DrawCartoonMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper);
  void AaLinesOn();
  void AaLinesOff();
  void EndGLText();
  // Notes, roto splines and 2-D curves (glcamnotes.cpp); the note boxes on
  // the OpenGL font.
  bool NoteBoxGL(int32_t row, CamNoteBox& box, FontBox& ext);
  void DrawNotesGL(int32_t frame);
  int32_t HitTestNote(int32_t x, int32_t y, int32_t frame);
  void DrawSplinesGL(int32_t shotRow, int32_t frame);
  void DrawCurvesGL(int32_t objectRow, int32_t frame);
  // The time burn-in of the view's shot in the lower right corner
  // (camburn.cpp): OpenGL from the glyph sheet, GDI from the strip bitmap.
  void DrawBurnIn(int32_t frame);
  void DrawBurnInGDI(HDC dc, int32_t frame);
  GLSurface* gl = nullptr;
  GLFont* glFont = nullptr;
  GLIconSheet* burnSheet = nullptr;  // the burn-in glyphs, made on first use with the context
  float aaWidth = 0.0f;
  float lineScale = 1.0f;
  int32_t vpW = 0, vpH = 0;
  std::vector<uint8_t> rgbaRows;    // RGBA copy of the bitmap without the BGR orders
  // The display bitmap as a texture, kept while its key says it still shows
  // the paint's bitmap; the frame buffer it came from is held meanwhile.
  uint32_t imgTex = 0;
  int32_t imgTexW = 0, imgTexH = 0;
  int32_t imgTexUsable = -1;  // -1 not yet asked, 0 bitmaps drawn as pixels, 1 textures
  CamImageKey imgKey;
  ImgBuffer* imgHeld = nullptr;
  int32_t imgUploads = 0;     // uploads of the texture (the test door reads it)
  void DropImageTexture();
  bool DrawImageTextureGL(const CamFrameDib& dib, const CamImageKey& key, const CamPixelRect& pr);
  void DrawImagePixelsGL(const CamFrameDib& dib, const CamPixelRect& pr);
  // Tracker overlay batches of one layer of the paint, and their names.
  struct GLName {
    std::string text;
    int32_t x, y, entry, colour;
  };
  std::vector<CamGLBatch> glBatches;
  std::vector<GLName> glNames;
  std::vector<float> nameXy, nameUv, nameRgb;  // the names' quads
  GLNameAtlas* nameAtlas = nullptr;  // owned; freed with the context

  OGLTip* tip = nullptr;                       // the hover tooltip, owned
  OGLMovableBarsOwner* barOwner = nullptr;     // owned

  // Mouse and keyboard editing (camedit.cpp): the input messages; true with
  // the result when the message was the view's.
  bool InputMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // Its handlers: a double click, the right release (the menu), the wheel
  // (false when the view does not zoom by it) and a key.
  void LeftDoubleClick(WPARAM wparam, LPARAM lparam);
  void RightRelease(LPARAM lparam);
  bool WheelMessage(WPARAM wparam);
  void KeyDown(WPARAM wparam, LPARAM lparam);
  // Ends the running mode as the right button does; false when none ran.
  bool CancelMode();
  // Wheel zoom about a client point, with the zoom read-out.
  void ZoomBy(int32_t units, int32_t x, int32_t y);
  // Pans by fractions of the client size.
  void PanBy(double fx, double fy);
  // A tracker of the view's object at the normalised point from the tracker
  // panel's settings; its row.
  int32_t CreateTrackerAt(const Point& at);
  // Makes the view's object active (the play range kept for the same shot).
  void ActivateShot();
  // The status line for a client point.
  void StatusReadout(int32_t x, int32_t y, WPARAM keys);
  // The tracker pop-up.
  void OpenTrackerView(bool drag);
  void PlaceTrackerView();
  void CloseTrackerView();
  HWND trkPopup = nullptr;

  // Commands and the context menu (camcmd.cpp).
  void Command(int32_t id, int32_t code);
  // Its groups, each true when it took the id: panning and zooming, the
  // tracker items, the toolbar items.
  bool ViewCommand(int32_t id);
  bool TrackerCommand(int32_t id);
  bool BarCommand(int32_t id);
  void PanToSelected();
  int32_t SelTrkValue(int32_t id, int32_t frame);
  void SetMenuState(int32_t state, int32_t id);
  // WM_REBUILD_MENUS: every item's state; answers the popup.
  HMENU RebuildMenus();
  void UpdateCoordMenu();
  void UpdateObjectMenu();
  void ShowContextMenu(int32_t x, int32_t y);
  void RecreateOffscreen();
  bool ShowsActiveObject() const;
  HMENU menuBar = nullptr;   // the context-menu bar, owned
  HMENU menu = nullptr;      // its "CamView" popup

 private:
  bool NoteBox(HDC dc, int32_t row, CamNoteBox& box);
  void OnCreate();
  void OnSize();
  void OnDestroy();
  void SaveState();
  void FillClient(HDC dc, int32_t colour);
  void DrawLabel(HDC dc);
  // The layers drawn over the frame, in their order.
  void DrawOverlays(HDC dc, Map3DCamView& mapper);
};

// A light and its rays through any projection (camera view or viewport), in
// GDI and OpenGL; the pick answers 0xFFFF for the light, a ray, or -1.
void DrawLight(HDC dc, SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi);
int32_t PickLight(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi, int32_t x, int32_t y);
void DrawLightGL(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi);
// The flexes through any projection, in GDI; the pick gives a new flex item or null.
void DrawFlex(SceneDoc& doc, HDC dc, int32_t frame, Map3D& map, int32_t highDpi);
Thing* PickFlex(SceneDoc& doc, int32_t x, int32_t y, int32_t frame, Map3D& map, int32_t highDpi);

// True when the window's class is exactly "CamVu"; view (optional) receives
// its object, or null.
bool IsCamViewWindow(HWND window, CamView** view = nullptr);
LRESULT CALLBACK CamViewClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The "Floating Camera" command: opens a floating view (the lowest free
// instance; nothing when all eight are open), or with only1CamPer closes the
// open one instead.
void CreateCamViewWindow(SceneDoc& doc);
// Every camera view open now, layout and floating.
const std::vector<CamView*>& OpenCamViews();
// Refits and redraws every camera view of the document.
void RefitCamViews(SceneDoc& doc);
// The document's camera views: the view area's "CamVu" children in window
// order, then the floating views; answers the count.
int32_t ListCamViews(SceneDoc& doc, std::vector<CamView*>& out);
// CamView::Zoom (mode) on every camera view.
void ZoomCamViews(SceneDoc& doc, int32_t mode);
// CamView::PanToFollow on every camera view.
void PanCamViewsToFollow(SceneDoc& doc);
// Blinks the document's flash list in every view: phase 0 for 80 ms, 1 for
// 250 ms, 0 for 80 ms, then -1; blocks meanwhile.
void FlashViews(SceneDoc& doc);
// The trackers picked by clicks in the camera views, in picking order: a
// plain click starts the list again, a shift-click adds or drops one. The
// list answered holds only trackers still selected.
void CamNotePicked(SceneDoc& doc, int32_t t, bool restart);
std::vector<int32_t> CamPickedTrackers(SceneDoc& doc);
// The checkline-type command with its Yes/No/Cancel question.
void SetCheckLineTypeCommand(SceneDoc& doc, int32_t type);
// The hover tooltip of a view (campick.cpp).
OGLTip* MakeCamViewTip(CamView& view);
// The executor's and the menus' camera-view hooks, and "Flash selected".
ControlViewHooks& ProgramControlViewHooks();
void RegisterFlashCommand();

// What the view's editing needs of the panels and the menus of the program
// (installed by its hook table). The base class is the form without them:
// no tracker panel, no key texts.
class CamViewAppHooks {
 public:
  virtual ~CamViewAppHooks() = default;
  // The tracker panel's settings for a new tracker; false when it is closed.
  virtual bool TrackerPanelSettings(SceneDoc& doc, CamTrkCreate& out) { return (void)doc, (void)out, false; }
  virtual bool TrackerPanelOpen(SceneDoc& doc) { return (void)doc, false; }
  virtual void OpenTrackerPanel(SceneDoc& doc) { (void)doc; }
  // The key texts of a key-map context on the menu's items.
  virtual void ShowMenuKeys(HMENU menu, int32_t context) { (void)menu, (void)context; }
  // The finalize command of the tracker tools on the selection.
  virtual void FinalizeSelected(SceneDoc& doc) { (void)doc; }
  // The notes editor opened on a note row; an open one moved to it.
  virtual void OpenNoteSettings(SceneDoc& doc, int32_t row) { (void)doc, (void)row; }
  virtual void ShowNote(SceneDoc& doc, int32_t row) { (void)doc, (void)row; }
};
CamViewAppHooks* SetCamViewAppHooks(CamViewAppHooks* hooks);
CamViewAppHooks& CurrentCamViewAppHooks();
// The mouse overlay of a panel (roto, flex or planar editing): offered every
// button message, WM_MOUSEMOVE, WM_SETCURSOR, WM_CAPTURECHANGED and Escape's
// WM_KEYDOWN first; a non-zero answer takes the message (2 after a move: no
// status read-out either).
class CamMouseOverlay {
 public:
  virtual ~CamMouseOverlay() = default;
  virtual LRESULT Message(CamView& view, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
};
// A failure in a camera-view overlay's message, logged with its name.
void LogOverlayFailure(const char* name, const char* what);
// An overlay of a tool (Core) over its window side (Host, with the document
// and the tool's panel): its messages go to Handle, a failure is logged, and
// the cursor is shown again when it ends.
template <class Host, class Core>
class HostedOverlay : public CamMouseOverlay {
 public:
  HostedOverlay(const char* name, SceneDoc& doc, HWND panel) : ovl(doc, host), name_(name) {
    host.doc = &doc, host.panel = panel;
  }
  ~HostedOverlay() override { host.ShowCursor(true); }
  LRESULT Message(CamView& v, UINT msg, WPARAM wparam, LPARAM lparam) override {
    try {
      return Handle(v, msg, wparam, lparam);
    } catch (const std::exception& e) {
      LogOverlayFailure(name_, e.what());
    }
    return 0;
  }
  Host host;
  Core ovl;

 protected:
  virtual LRESULT Handle(CamView& v, UINT msg, WPARAM wparam, LPARAM lparam) = 0;

 private:
  const char* name_;
};
extern CamMouseOverlay* CamViewMouseOverlay;
// Where a new note goes: the first camera view showing its shot.
NoteHooks& ProgramNoteHooks();
// The flexes through a projection, in the camera view and the viewports
// (glcamnotes.cpp).
void DrawFlexesGL(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift);
