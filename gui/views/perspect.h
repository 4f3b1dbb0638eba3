// The perspective window: class "Perspect", its record (the portable
// Perspect plus the window's OpenGL surface, tooltip holder and menu), the
// window procedure and the "Floating Perspective" command.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "commands/ctlcmd.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/persp/pertex.h"
#include "viewports/gmcachegl.h"
#include "viewports/glfont.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"
#include "views/viewmenus.h"

#include <atomic>
#include <memory>

class SceneDoc;
// Test door: preview movies refuse framebuffer objects and render into a bitmap.
void RefuseMovieFramebuffers(bool refuse);

class PerspectWindow;
class PreviewMovieWriter;
class ThreadHandle;
struct PreviewOptions;
class GLIconSheet;
class OGLMovableBars;
class OGLMovableBarsOwner;
struct ScreenMesh;
struct ScreenTexture;
struct EditMeshDraw;

// Creation data of a perspective window: {document, instance + 13} (the
// layout's panes pass the same).
struct PerspectCreate {
  SceneDoc* doc;
  int32_t param;
};

class PerttipHolder final : public OGLTip {
 public:
  explicit PerttipHolder(PerspectWindow& view) : view_(view) {}
  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;

 private:
  PerspectWindow& view_;
};

class PerspectWindow final : public Perspect {
 public:
  PerspectWindow(HWND window, SceneDoc* doc, int32_t param);
  ~PerspectWindow() override;

  HWND Wnd() const { return static_cast<HWND>(hwnd); }
  // What the view asks of the main window, bound when it is made.
  ViewMenuHooks& menus = CurrentViewMenuHooks();
  ControlHooks& control = CurrentControlHooks();
  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT StateDoor(WPARAM wparam, LPARAM lparam);
  void RedrawNow();

  // Renders one frame into the view's surface: mono, or two eyes combined.
  void GrittyDraw(int32_t preview, int32_t frame);
  // One pass of scene content after the set-up.
  void DrawScene(int32_t preview, int32_t frame);
  // The layer sequence of the view.
  void DrawContent(int32_t frame, int32_t preview);
  // Its passes: screens to flexes (1-8), points to the image border (9-16),
  // the triad to the view label (17-27); root: the locked camera's root.
  void DrawBackLayers(int32_t frame, int32_t preview, int32_t root);
  void DrawMiddleLayers(int32_t frame, int32_t preview, int32_t root);
  void DrawFrontLayers(int32_t frame, int32_t preview, int32_t root);
  // The reduced sequence of a preview movie without all viewport items.
  void DrawPreviewContent(int32_t frame);
  // Makes the context current and loads viewport, matrices and lights of a
  // render at frame; false when there is nothing to draw into.
  bool SetupView(int32_t frame, const Point* pickPoint = nullptr);
  void RefreshClientSize() override;
  // Painters of the marks layers (the lists come from the portable half).
  void DrawGrid();
  void DrawTrackers(int32_t frame);
  void DrawObjectPath(int32_t object, int32_t frame);
  void DrawCameraWedge(int32_t camera, int32_t frame);
  void DrawImageBorder(int32_t camera, int32_t frame);
  // Overlays and the locked camera's image-plane marks (perlabel.cpp).
  void DrawFlashRings(int32_t frame);
  void DrawTrackerNames(int32_t frame);
  void DrawNotes(int32_t frame);
  void DrawViewLabel();
  // The value a field-of-view, scrub or 2-D zoom drag changes, beside the press point.
  void DrawDragOverlay();
  // The time burn-in in the lower right corner (movie: a preview movie's frame).
  void DrawBurnIn(int32_t frame, int32_t movie);
  void DrawTrackerExtras(int32_t frame, const std::vector<uint8_t>& linked);
  // Draws count vertices of verts (x y z floats) with each vertex in the
  // 0xBBGGRR colour of its item, in one call; the current colour is the
  // last item's afterwards.
  void DrawColoredList(const float* verts, const int32_t* items, size_t count, GLenum prim);
  std::vector<uint8_t> markRgba;  // the colour array of DrawColoredList
  // Painters of the meshes layer.
  void DrawMeshes(int32_t frame);
  void DrawSolidMesh(int32_t frame, int32_t mesh, bool depthOnly);
  void DrawWireMesh(int32_t frame, int32_t mesh);
  void DrawToonMesh(int32_t frame, int32_t mesh);
  // A mesh a GeoH tree drives, in its joints' colours or one joint's weights
  // (root: the mesh's parent object); the bones and pivot axes of an object.
  void DrawGeoHMesh(int32_t frame, int32_t mesh, int32_t root);
  void DrawGeoHBones(int32_t frame, int32_t object);
  void DrawGeoHPivot(int32_t frame, int32_t object);
  // The mesh is drawn by DrawGeoHMesh: the panel is open and its parent is a
  // GeoH object; answers the parent, else -1.
  int32_t GeoHMeshRoot(int32_t mesh) const;
  // The visible edges as lines; eye in the mesh's own (scaled) coordinates.
  void DrawMeshEdges(int32_t frame, int32_t mesh, bool frontOnly, const FVector& eye);
  int32_t MeshPassFlags(int32_t mesh) const { return PerspMeshPassFlags(*this, mesh); }
  // The view's vertex buffers, one a mesh (made at the first mesh drawn).
  MeshVBOTable* meshVbos = nullptr;
  // Painters of the items (perdrawitems.cpp).
  void DrawSelectionHandles(int32_t frame, const Thing* item);
  void DrawHandleArrow(const PerspHandleArrow& arrow);
  void DrawObjectGlyph(int32_t frame, int32_t object);
  void DrawExtraPoints();
  void DrawLight(int32_t light, int32_t frame);
  void DrawFlexes(int32_t frame);
  void DrawAxisTriad();
  void DrawLassoOutline();
  void DrawPlaceFlag();
  void DrawPins(int32_t frame);
  void DrawBackdrop(int32_t frame);
  // The handles of the selected meshes, or of the current item.
  void DrawHandlesOfSelection(int32_t frame);
  // The pixels of the last backdrop frame, reused by the next.
  DibBuffer backdropBits;
  // Projection screens (pertex.cpp): 0 none, 1 drawn, 2 left for pass 1.
  int32_t DrawImageCard(int32_t frame, int32_t object, int32_t pass);
  // False when the frame cannot be had (then nothing is drawn).
  bool LoadImageCardTexture(int32_t camera, int32_t frame, ScreenTexture& out);
  bool DrawScreenMesh(int32_t frame, int32_t camera, const ScreenMesh& mesh);
  DibBuffer screenBits;
  int32_t screensDrawn = 0;
  // Mesh textures and the edit mesh (permeshtex.cpp): one record a mesh,
  // owned by the view and its context.
  std::vector<MeshTexRec*> meshTex;
  void MakeMeshTexture(int32_t mesh, MeshTexRec& rec);
  void MakeProjectedTexture(int32_t mesh, int32_t frame, MeshTexRec& rec);
  // The mesh's record by the reuse rule, made when needed; kind 0 untextured.
  MeshTexUse PrepareMeshTexture(int32_t frame, int32_t mesh, bool selected);
  void ApplyMeshTexture(const MeshTexUse& use, uint32_t env, bool nearest);
  void EndMeshTexture(const MeshTexUse& use);
  uint32_t SolidMeshTexEnv(int32_t mesh, bool selected, bool translucent) const;
  int32_t MeshTexKind(int32_t mesh) const;
  MeshTexRec& FreshMeshTex(int32_t mesh, bool selected);
  void DeleteMeshTex(int32_t mesh);
  void DropMeshTextures();
  void DrawEditMesh(int32_t frame, int32_t mesh);
  // The edit mesh's passes: set-up, faces, outline and vertex dots.
  void BeginEditMesh(EditMeshDraw& e);
  void DrawEditMeshFaces(EditMeshDraw& e);
  void DrawEditMeshDots(EditMeshDraw& e);
  DibBuffer meshTexBits;
  ProjTexRect lastProjRect;
  int32_t meshTexturesMade = 0, editMeshDraws = 0, editDotCalls = 0;
  // Test door of the mesh textures (IDT_PERSP_TEX_FIRST..IDT_PERSP_TEX_LAST).
  LRESULT MeshTexDoor(int32_t code);
  // Test door of the items (IDT_PERSP_ITEMS_FIRST..IDT_PERSP_ITEMS_LAST).
  LRESULT ItemsDoor(int32_t code);

  // ---- shadows (pershado.cpp) ----
  // The shadow pass of one frame (the view flag is tested by the caller).
  void DrawShadows(int32_t frame);
  // Makes the shadow framebuffer when there is none; false when it is not complete.
  bool StartShadowOGL();
  void BindShadowOGL();
  void UnbindShadowOGL();
  // Deletes the shadow framebuffer and its renderbuffers (shadowBuf stays).
  void EndShadowOGL();
  int32_t RenderShadowMap(int32_t light, int32_t catcher, int32_t frame);
  int32_t CastShadowMap(int32_t light, int32_t catcher, int32_t mesh, int32_t frame);
  int32_t ProjectShadow(int32_t light, int32_t catcher, int32_t frame);
  void DrawGroundShadow(int32_t light, int32_t caster, int32_t frame);
  // The mesh's vertices alone, drawn; false when its cache cannot be had.
  bool DrawShadowMesh(int32_t mesh, int32_t frame);
  // Test door IDT_PERSP_SHADOW_STATE.
  LRESULT ShadowDoor();
  std::vector<uint8_t> shadowBuf;  // the red channel of the map, shadowRes x shadowRes
  int32_t shadowRes = 0;
  uint32_t savedFbo = 0, shadowColorRb = 0, shadowDepthRb = 0;
  int32_t shadowMapsDrawn = 0, groundShadowsDrawn = 0;  // in the last frame

  HMENU menu = nullptr;
  GLSurface surface;
  bool glContext = false;
  PerttipHolder* tipHolder = nullptr;
  GLFont* glFont = nullptr;
  GLIconSheet* burnSheet = nullptr;  // the burn-in glyphs, made on first use
  using BlendColorFn = void(WINAPI*)(GLfloat, GLfloat, GLfloat, GLfloat);
  BlendColorFn glBlendColorFn = nullptr;
  // Preview settings of an off-screen render (the preview movie's).
  int32_t previewShowAll = 1, previewShowGrid = 0;
  // ---- preview movies (permovie.cpp) ----
  // The off-screen copy of src that renders a preview movie: no window of
  // its own, src's settings and camera, drawing in src's context.
  static PerspectWindow* MakePreviewCopy(PerspectWindow& src);
  // Releases a copy made by MakePreviewCopy (its movie ended first).
  static void DiscardPreviewCopy(PerspectWindow* copy);
  // Size, range, passes, writer and framebuffer of the movie of o, then the
  // pacing thread that sends WM_PLAYBACK to dlg; false (with why) when
  // nothing started.
  bool StartPreviewMovie(const PreviewOptions& o, HWND dlg, std::string& why);
  // One slice of about 1/12 s of frames, on the user-interface thread; true
  // when the progress is due for showing (at the end, else once a second).
  bool PreviewMovieStep();
  // Every pass of one frame averaged into frameRgba.
  void RenderMovieFrame(int32_t frame);
  bool StartMovieOGL(double pixasp);
  void EndMovieOGL();
  void DeleteMovieFbo();
  // Closes the writer and releases everything of the movie.
  void EndPreviewMovie();
  // Waits for the pacing thread after it closed the dialog.
  void JoinPreviewThread();
  // Makes the movie's context current with its framebuffer bound.
  bool BeginMovieTarget();
  PreviewMovieWriter* movieOut = nullptr;  // the open writer of the running movie
  HWND previewDlg = nullptr;
  HANDLE previewEvent = nullptr;
  std::unique_ptr<ThreadHandle> previewThread;
  std::atomic<int32_t> previewNextFrame{-1};
  std::atomic<int32_t> previewRunning{0};  // cleared by the pacing thread at the end
  std::atomic<int32_t> outCancel{0};
  int64_t previewLastShown = 0;
  int32_t movieRgb = 0, movieDepth = 0, movieSingleFile = 0;
  uint32_t fboid = 0, movieColorRb = 0, movieDepthRb = 0;
  // Without a framebuffer object: an off-screen bitmap context of the movie's size.
  bool StartBitmapContext();
  void EndBitmapContext();
  HDC movieDc = nullptr;
  HBITMAP dibBitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  HGLRC movieRc = nullptr;
  size_t frameBytes = 0;
  std::vector<uint8_t> frameRgba, outRgba;
  std::vector<uint16_t> frameAccum;
  std::vector<float> outDepth;
  std::vector<double> sampleOffsets;
  std::vector<int32_t> sampleTimes;
  int32_t sampleCount = 1;
  double shutterAngle = 0, shutterPhase = 0;
  int32_t firstFrame = 0, lastFrame = -1;
  int32_t outFrame = 0, outFrameBase = 0, framesWritten = 0;
  double outPercent = 0;
  std::string movieError;  // why the movie ended early, empty when it did not
  std::string finishedMovie;  // the single movie file closed by EndPreviewMovie
  // Test door: the OpenGL state of every set-up of the next frame goes to this file.
  std::string glDumpPath;

  // ---- movable toolbars and commands (percmd.cpp) ----
  OGLMovableBars* bars = nullptr;
  OGLMovableBarsOwner* barOwner = nullptr;
  // The bars from the personal file, else the factory file, with the modes
  // bound to their buttons; laid out for the window.
  void CreateToolbars();
  void DestroyToolbars();
  // Non-zero when the personal file was written.
  int32_t SaveToolbarDefaults();
  // Deletes the personal file; the bars from the factory file. False (bars
  // as they were) when the file stays.
  bool RestoreFactoryToolbars();
  // The toolbar entries of the command table; true when the id was one.
  bool ToolbarCommand(int32_t id);
  // Flips the shown state of the bar of that name and lays the bars out; a
  // bar hidden by this returns the view to navigation. False without one.
  bool ToggleMovableToolbar(const char* name);
  void UpdateToolbarStates();
  void SetNavButton(uint32_t state, int32_t command, uint32_t colour);
  // Rebuilds the camera list at the end of the menu.
  void FillLockMenu(HMENU m);
  // The bars over the picture, in window pixels.
  void DrawToolbars();
  // The brush buttons' read-out texts, when a shown bar holds the size button.
  void UpdateToolbarTexts();

 private:
  void OnCreate();
  void OnDestroy();
  void OnSize();
  void OnTimer(UINT_PTR id);
  void Paint();
  void SaveState();
  HMENU RebuildMenus();
  void Command(int32_t id, int32_t source);
  void CreateGLContext();
  void ReleaseGL();
  void DropAllMeshGL();
  LRESULT Mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  void ApplyLights(int32_t frame);
  void DumpGLState();
  void SmoothLines(bool on);
  void ClearFrame(int32_t colorIndex);
  void BlitEyes();
  void DrawHorizon();
  void DrawZoomFrame();
  void DrawTestPoints();
  void EndDrag(bool cancel);
  // Pushes the mesh's transform and answers the eye in its coordinates.
  FVector PushMeshXform(int32_t mesh, int32_t frame);
  void DrawVertexDots(GMCache* cache, int32_t mesh, bool useColors, uint32_t rgb, float alpha);
  LRESULT MeshDoor(int32_t code, LPARAM lparam);
};

// ToggleMovableToolbar on every perspective window of the document, then
// the views redrawn and the panels refreshed.
void ToggleViewToolbars(SceneDoc& doc, const char* name);

// 1 when the current context's extension string holds name as a whole word.
int32_t HasGLExtension(const char* name);
// Whether the driver offers "GL_EXT_bgra": -1 until the first context, then 0 or 1.
extern int32_t bgraSupported;

// Test door of the navigation: IDT_PERSP_NAV_STATE writes the view's saved
// entry and the numbers navigation uses to perspnav.txt, IDT_PERSP_NAV_FRAME
// answers the current frame, IDT_PERSP_NAV_MODE + row makes a mode active.
LRESULT PerspectNavDoor(PerspectWindow& v, int32_t k);
// Test door of framing and handle drags (IDT_PERSP_DRAG_FIRST..IDT_PERSP_DRAG_LAST).
LRESULT PerspectDragDoor(PerspectWindow& v, int32_t k);
// Test door of screen keying (IDT_PERSP_KEY_ON, IDT_PERSP_KEY_OFF: a stand-in keyer on and off).
LRESULT PerspectKeyDoor(PerspectWindow& v, int32_t k);
// Test door of the toolbars: IDT_PERSP_TOOLS_STATE writes the mode, lock,
// 2-D view, camera and bars to persptools.txt, IDT_PERSP_MENU_ITEMS the
// context menu's items to perspmenu.txt, IDT_PERSP_BARS_HIDE hides every bar
// and IDT_PERSP_BARS_SHOW shows them again, IDT_PERSP_TOOLS_SCENE writes the newest undo step, the selection, the seed trackers' world seeds
// and the pins' image positions to perspsel.txt and the scene to perspdb.zvj.
LRESULT PerspectToolsDoor(PerspectWindow& v, int32_t k);

// Every perspective window of the program, for the commands that re-lock them.
void RegisterPerspectView(PerspectWindow& v);
void UnregisterPerspectView(PerspectWindow& v);
// Views locked to object from are locked to object to.
void RelockPerspectiveViews(SceneDoc& doc, int32_t from, int32_t to);

LRESULT CALLBACK PerspectClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The main-menu command "Floating Perspective".
void OpenFloatingPerspective(SceneDoc& doc);
