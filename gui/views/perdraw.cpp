// The perspective view's frame: the set-up loaded into OpenGL, the scene
// lights, mono and stereo renders, the layer sequence with the state around
// each layer, the horizon and the 2-D zoom frame. The numbers come from the
// view's portable half; this file only loads and draws them.
#include "views/perspect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "controls/testdoors.h"
#include "foundation/crash.h"
#include "foundation/tab.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/toon.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/objects.h"
#include "scene/geohobj.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/geohdraw.h"
#include "viewmodel/panels/geohpanel.h"
#include "viewmodel/persp/meshlists.h"
#include "viewmodel/persp/perstereo.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/thing.h"
#include "viewports/glerror.h"

namespace {

// Each render starts with SetupView, which loads the matrices and lights; nothing may be painted
// when it fails. GrittyDraw does this once, or once per eye with the pictures combined afterwards,
// and DrawScene then runs the layers from back to front. The painters share one OpenGL state and
// count on its resting values: depth test on with GL_LESS, depth writes on, blending and lighting
// off, line and point sizes at dpiScale, modelview matrix current. A painter that changes one of
// these puts it back. Mesh painters take their arrays from the mesh's GMCache and draw under a
// matrix pushed by PushMeshXform.
constexpr uint32_t kTaffyDotsInPersp = 0x80;  // trackers "Show as Dots in Perspective"
constexpr uint32_t kViewShadows = 0x800, kViewNotes = 0x400000;

// Preference colours keep red in the low byte: 0x0080FF gives red 1.0, green about 0.5 and blue 0.
void Color3(int32_t index, float alpha) {
  const int32_t c = PrefColor(index);
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, alpha);
}

}  // namespace

// ---------------------------------------------------------------- set-up

bool PerspectWindow::SetupView(int32_t frame, const Point* pickPoint) {
  // A source view draws into the movie target; any other needs its OpenGL context and a surface
  // that can begin. The client size is refreshed before PrepareView so that the set-up is worked
  // out for the current window.
  if (sourceView ? !BeginMovieTarget() : (!glContext || !surface.Begin())) return false;
  RefreshClientSize();
  const PerspSetup s = PrepareView(frame, pickPoint);
  if (!s.drawable) return false;
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(s.projection);
  // The modelview has to be loaded before ApplyLights, because OpenGL transforms a light's
  // position by the matrix current at the glLightfv call. It also stays the current matrix for the
  // painters, which push and multiply on it.
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(s.modelview);
  ApplyLights(frame);
  if (!glDumpPath.empty()) DumpGLState();
  return true;
}

void PerspectWindow::ApplyLights(int32_t frame) {
  // Eight is the least number of lights OpenGL guarantees, and it stands if the query writes
  // nothing.
  GLint m = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &m);
  const PerspLighting l = doc ? PerspLightsOf(*doc, frame, m) : PerspLighting();
  int32_t used = 0;
  for (const PerspGLLight& g : l.lights) {
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(used++);
    // Under the identity the position is taken as eye coordinates, so the light moves with the
    // camera. Other lights go through the view matrix and stay put in the world.
    if (g.viewerFixed) {
      // Fixed relative to the viewer: set under an identity modelview.
      glPushMatrix();
      glLoadIdentity();
      glLightfv(id, GL_POSITION, g.position);
      glPopMatrix();
    } else {
      glLightfv(id, GL_POSITION, g.position);
    }
    glLightfv(id, GL_DIFFUSE, g.diffuse);
    glLightfv(id, GL_AMBIENT, g.ambient);
    glEnable(id);
  }
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, l.modelAmbient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, l.twoSided ? 1 : 0);
  // Lights left enabled by an earlier frame with more of them would go on shining, so the unused
  // ones are turned off.
  for (int32_t i = used; i < m; ++i) glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
}

// Appends one record per SetupView, so a stereo frame adds two, told apart by the eye number.
// Matrices and lights are read back from OpenGL and show what was really loaded.
void PerspectWindow::DumpGLState() {
  FILE* f = std::fopen(glDumpPath.c_str(), "ab");
  if (!f) return;
  double p[16], mv[16];
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  std::fprintf(f, "setup eye %d lock %d size %d %d viewport %d %d %d %d near %.17g far %.17g fov %.17g\n", stereoEye,
               lockObj, width, height, vp[0], vp[1], vp[2], vp[3], nearClip, farClip, fov);
  std::fprintf(f, "P");
  for (double v : p) std::fprintf(f, " %.17g", v);
  std::fprintf(f, "\nM");
  for (double v : mv) std::fprintf(f, " %.17g", v);
  std::fprintf(f, "\n");
  GLint m = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &m);
  for (GLint i = 0; i < m; ++i) {
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
    GLfloat pos[4], dif[4], amb[4];
    // OpenGL returns the position in eye coordinates, after the modelview, so it differs from the
    // value passed in for a light fixed in the world.
    glGetLightfv(id, GL_POSITION, pos);
    glGetLightfv(id, GL_DIFFUSE, dif);
    glGetLightfv(id, GL_AMBIENT, amb);
    std::fprintf(f, "light %d %d pos %.9g %.9g %.9g %.9g diffuse %.9g %.9g %.9g %.9g ambient %.9g %.9g %.9g %.9g\n", i,
                 glIsEnabled(id) ? 1 : 0, pos[0], pos[1], pos[2], pos[3], dif[0], dif[1], dif[2], dif[3], amb[0],
                 amb[1], amb[2], amb[3]);
  }
  GLfloat am[4];
  GLint two = 0;
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, am);
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two);
  std::fprintf(f, "model ambient %.9g %.9g %.9g %.9g twoside %d\n", am[0], am[1], am[2], am[3], two);
  std::fclose(f);
}

// ---------------------------------------------------------------- frame

void PerspectWindow::ClearFrame(int32_t colorIndex) {
  const int32_t c = PrefColor(colorIndex);
  glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 0.0f);
  // The stencil shares its buffer with the depth: clearing both is one fill
  // instead of a masked pass over the depth words (no painter uses the stencil).
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void PerspectWindow::GrittyDraw(int32_t preview, int32_t frame) {
  // An unlocked view can always be shown in stereo; a view locked to an object only if that object
  // has a partner for the other eye.
  const bool stereo = showStereo && (lockObj < 0 || (doc && StereoPartnerObject(*doc, lockObj) >= 0));
  auto mono = [&] {
    if (!SetupView(frame)) return;  // a zero-sized client: nothing to draw
    if (!preview) ClearFrame(PREFCOLOR_PERSP_BACK);
    glLineWidth(dpiScale);
    glPointSize(dpiScale);
    DrawScene(preview, frame);
  };
  if (!stereo) {
    mono();
    return;
  }
  const int32_t mode = PrefInt(PREF_perStereoMode, 49);
  // Both eyes change lockObj and may move viewXform, so the originals are kept and put back on
  // every way out.
  const int32_t savedLock = lockObj;
  const Transform savedXform = viewXform;
  int32_t rightEye = -1;
  // Locked, each eye looks through its own object. Unlocked, lockObj and rightEye both stay
  // negative, and only stereoEye tells the two set-ups apart.
  if (lockObj >= 0 && doc) {
    lockObj = LeftEyeObject(*doc, savedLock);
    rightEye = RightEyeObject(*doc, savedLock);
  }
  auto restore = [&] {
    stereoEye = 0;
    lockObj = savedLock;
    viewXform = savedXform;
  };
  stereoEye = 1;
  if (!SetupView(frame)) {
    restore();
    return;
  }
  // Comes after SetupView, which refreshes the width and height that the read-back into these
  // buffers uses.
  if (!EnsureEyeBuffers()) {
    // No room for the eye buffers: the mono picture.
    restore();
    mono();
    return;
  }
  ClearFrame(PREFCOLOR_PERSP_ANAGLYPH_BACK);
  glLineWidth(dpiScale);
  glPointSize(dpiScale);
  DrawScene(preview, frame);
  // An RGBA row is 4 * width bytes, already a multiple of 4, so this alignment adds no padding and
  // the rows lie packed in the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufL.data());
  lockObj = rightEye;
  stereoEye = 2;
  // The right eye starts from the pose saved before the left one, not from whatever the left
  // set-up made of it.
  viewXform = savedXform;
  if (SetupView(frame)) {
    ClearFrame(PREFCOLOR_PERSP_ANAGLYPH_BACK);
    glLineWidth(dpiScale);
    glPointSize(dpiScale);
    DrawScene(preview, frame);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufR.data());
  }
  restore();
  // The combined picture has to end up in eyeBufR, since that is the buffer BlitEyes draws.
  CombineEyes(eyeBufL.data(), eyeBufR.data(), width, height, mode);
  BlitEyes();
}

void PerspectWindow::BlitEyes() {
  // The depth test is off because glDrawPixels makes fragments with a depth, which the eye just
  // drawn could otherwise reject.
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, width, 0, height, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelZoom(1, 1);
  // The raster position goes through the current matrices, so both are set first. With one unit
  // per pixel, (0, 0) is the lower left corner, where glReadPixels also began, so the picture
  // needs no flipping.
  glRasterPos2i(0, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufR.data());
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
}

// A preview with previewShowAll set runs the full layer sequence; without it only the reduced one.
void PerspectWindow::DrawScene(int32_t preview, int32_t frame) {
  if (!preview || previewShowAll)
    DrawContent(frame, preview);
  else
    DrawPreviewContent(frame);
}

// ---------------------------------------------------------------- layers

void PerspectWindow::SmoothLines(bool on) {
  // A width of 0 means no smoothing: neither call touches the state, so the callers need no test
  // of their own. Otherwise calls come in pairs, and the closing one also turns blending off. With
  // dpiScale 2 and aaLineWidth 1.5 the lines are 3 pixels wide.
  if (aaLineWidth == 0) return;
  if (on) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(dpiScale * aaLineWidth);
  } else {
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(dpiScale);
  }
}

namespace {

// The painters of the layers. Each arrives with its own drawing; until then
// it draws nothing and keeps its place in the sequence.
struct Layers {
  // Made anew by each group of layers; it only refers to the window and carries the arguments the
  // painters share.
  PerspectWindow& v;
  int32_t frame;
  int32_t preview;
  // Pass 0 comes behind the scene and pass 1 over it, so each screen gets both calls in a frame.
  void ProjectionScreens(int32_t object, int32_t pass) { v.DrawImageCard(frame, object, pass); }
  // Pass 0: false when the root camera gets no screen (the backdrop is drawn then).
  bool RootProjectionScreen(int32_t root, int32_t pass) { return root >= 0 && v.DrawImageCard(frame, root, pass) != 0; }
  void Backdrop() { v.DrawBackdrop(frame); }
  void Grid() { v.DrawGrid(); }
  void Trackers() { v.DrawTrackers(frame); }
  void ObjectGlyph(int32_t object) { v.DrawObjectGlyph(frame, object); }
  void GeoHObject(int32_t object) { v.DrawGeoHBones(frame, object); }
  void Paths(int32_t object) { v.DrawObjectPath(object, frame); }
  void Flexes() { v.DrawFlexes(frame); }
  void ExtraPoints() { v.DrawExtraPoints(); }
  void Meshes() { v.DrawMeshes(frame); }
  void Pins() { v.DrawPins(frame); }
  void Light(int32_t light) { v.DrawLight(light, frame); }
  void Wedge(int32_t camera) { v.DrawCameraWedge(camera, frame); }
  void ImageBorder(int32_t root) { v.DrawImageBorder(root, frame); }
  void AxisTriad() { v.DrawAxisTriad(); }
  void PlaceFlag() { v.DrawPlaceFlag(); }
  void FlashRings() { v.DrawFlashRings(frame); }
  void TrackerNames() { v.DrawTrackerNames(frame); }
  void BurnIn() { v.DrawBurnIn(frame, preview); }
  void Notes() { v.DrawNotes(frame); }
  void LassoOutline() { v.DrawLassoOutline(); }
  void Shadows() { v.DrawShadows(frame); }
  void Toolbars() {}
  void Label() { v.DrawViewLabel(); }
};

}  // namespace

namespace {

// Existence is tested first, so ObjectShown is asked only about objects the scene has.
bool ShownObject(const SceneDoc& d, int32_t o) { return SceneHasObject(d, o) && ObjectShown(d, o); }
bool ScreenOfCamera(const SceneDoc& d, int32_t o) { return ObjectRowIsCamera(d, o) && ObjectScreenMode(d, o) == 3; }

}  // namespace

void PerspectWindow::DrawContent(int32_t frame, int32_t preview) {
  if (!doc) return;
  // The locked object may have been deleted: with 4 objects left, a lock on row 4 becomes -1. This
  // changes the member, so the view stays unlocked after the frame.
  if (lockObj >= SceneObjectCount(*doc)) lockObj = -1;
  const int32_t root = lockObj >= 0 ? RootCamera(lockObj) : -1;
  DrawBackLayers(frame, preview, root);
  DrawMiddleLayers(frame, preview, root);
  DrawFrontLayers(frame, preview, root);
}

void PerspectWindow::DrawBackLayers(int32_t frame, int32_t preview, int32_t root) {
  SceneDoc& d = *doc;
  // The loops pass over root because the view looks through that camera: its glyph, bones and path
  // would sit at the eye, and its screen has its own call.
  const int32_t nobj = SceneObjectCount(d);
  Layers L{*this, frame, preview};
  // 1, 2: projection screens of the other cameras, then the root camera's or the backdrop.
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && ScreenOfCamera(d, o)) L.ProjectionScreens(o, 0);
  if (!L.RootProjectionScreen(root, 0)) L.Backdrop();
  // 3: ground grid.
  if (showGrid) {
    SmoothLines(true);
    L.Grid();
    SmoothLines(false);
  }
  // 4: trackers, unless drawn as dots after the meshes.
  if (!UiState(d).TestTaffyFlag(kTaffyDotsInPersp)) L.Trackers();
  // 5: object and camera glyphs, lit.
  glEnable(GL_LIGHTING);
  // A GeoH-tracked object gets no glyph here, but its bones are still drawn in the smooth part
  // below.
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && ShownObject(d, o) && !ObjectIsGeoHTracked(d, o)) L.ObjectGlyph(o);
  glDisable(GL_LIGHTING);
  // 6, 7, 8: geometric hierarchies, paths and flexes, smooth.
  SmoothLines(true);
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && ShownObject(d, o)) L.GeoHObject(o);
  for (int32_t o = 0; o < nobj; ++o)
    if (ShownObject(d, o) && o != root) L.Paths(o);
  L.Flexes();
  SmoothLines(false);
}

void PerspectWindow::DrawMiddleLayers(int32_t frame, int32_t preview, int32_t root) {
  SceneDoc& d = *doc;
  const int32_t nobj = SceneObjectCount(d);
  Layers L{*this, frame, preview};
  // 9, 10, 11: extra points, meshes, trackers as dots.
  L.ExtraPoints();
  L.Meshes();
  if (UiState(d).TestTaffyFlag(kTaffyDotsInPersp)) L.Trackers();
  if (TestDoorsOpen()) DrawTestPoints();
  // 12: mesh pins; 13: lights.
  SmoothLines(true);
  L.Pins();
  // Polygon smoothing needs blending, which SmoothLines(true) has turned on under the same
  // aaLineWidth test.
  if (aaLineWidth != 0) glEnable(GL_POLYGON_SMOOTH);
  const int32_t nlite = SceneLightCount(d);
  for (int32_t l = 0; l < nlite; ++l) L.Light(l);
  if (aaLineWidth != 0) glDisable(GL_POLYGON_SMOOTH);
  SmoothLines(false);
  // 14: projection screens over the scene.
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && ScreenOfCamera(d, o)) L.ProjectionScreens(o, 1);
  // The result is not needed this time; whether the backdrop stands in was settled by pass 0.
  L.RootProjectionScreen(root, 1);
  // 15: camera wedges.
  if (showWedge) {
    SmoothLines(true);
    // Leaves out lockObj, not root as the other loops do, so the root camera still gets a wedge
    // when the view is locked to another object.
    for (int32_t o = 0; o < nobj; ++o)
      if (o != lockObj && ObjectRowIsCamera(d, o) && ShownObject(d, o)) L.Wedge(o);
    SmoothLines(false);
  }
  // 16: image border of a locked camera with an advanced or distorting lens.
  if (root >= 0 && ObjectLensDrawsBorder(d, root)) L.ImageBorder(root);
}

void PerspectWindow::DrawFrontLayers(int32_t frame, int32_t preview, int32_t /*root*/) {
  SceneDoc& d = *doc;
  Layers L{*this, frame, preview};
  // 17: axis triad and place flag.
  SmoothLines(true);
  L.AxisTriad();
  if (placeValid) L.PlaceFlag();
  // 18: horizon.
  if (showHorizon) DrawHorizon();
  // 19 flash rings, 20 tracker names, 21 burn-in, 22 notes, 23 lasso outline.
  if (UiState(d).flash_phase >= 0) L.FlashRings();
  SmoothLines(false);
  L.TrackerNames();
  L.BurnIn();
  if (UiState(d).TestViewFlag(kViewNotes)) L.Notes();
  L.LassoOutline();
  // The field-of-view, scrub and 2-D zoom drags' read-out.
  DrawDragOverlay();
  // 24: the 2-D zoom frame.
  if (zoom != 1 || panOffset.x != 0 || panOffset.y != 0) DrawZoomFrame();
  // 25 shadows (mono or locked), 26 movable toolbars, 27 view label.
  shadowMapsDrawn = groundShadowsDrawn = 0;
  // In stereo without a lock the shadows are left out; in mono, or locked to an object, they are
  // drawn. Both counters are zeroed before the test, so a frame without shadows does not keep the
  // last one's numbers.
  if (UiState(d).TestViewFlag(kViewShadows) && (stereoEye == 0 || lockObj >= 0)) L.Shadows();
  L.Toolbars();
  L.Label();
}

void PerspectWindow::DrawPreviewContent(int32_t frame) {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t nobj = SceneObjectCount(d);
  // Repeats DrawContent's check, as this path does not go through it.
  if (lockObj >= nobj) lockObj = -1;
  const int32_t root = lockObj >= 0 ? RootCamera(lockObj) : -1;
  auto screen = [&](int32_t o) { return o != root && ScreenOfCamera(d, o); };
  Layers L{*this, frame, 1};
  // The plain picture: projection screens or the backdrop, the grid when
  // asked, meshes, projection screens over them, shadows and the burn-in.
  for (int32_t o = 0; o < nobj; ++o)
    if (screen(o)) L.ProjectionScreens(o, 0);
  if (!L.RootProjectionScreen(root, 0)) L.Backdrop();
  if (previewShowGrid) {
    SmoothLines(true);
    L.Grid();
    SmoothLines(false);
  }
  L.Meshes();
  for (int32_t o = 0; o < nobj; ++o)
    if (screen(o)) L.ProjectionScreens(o, 1);
  L.RootProjectionScreen(root, 1);
  shadowMapsDrawn = groundShadowsDrawn = 0;
  if (UiState(d).TestViewFlag(kViewShadows) && (stereoEye == 0 || lockObj >= 0)) L.Shadows();
  L.BurnIn();
}

void PerspectWindow::DrawHorizon() {
  // With the test off nothing is written to the depth buffer either. The circle lies very near the
  // eye and would otherwise hide whatever is painted after it.
  glDisable(GL_DEPTH_TEST);
  // With smoothing on, the caller has already enabled blending and later layers still need it, so
  // it is enabled and disabled here only when smoothing is off.
  const bool blend = stereoEye == 0 && aaLineWidth == 0;
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  Color3(PREFCOLOR_PERSP_HORIZON, 0.4f);
  // A level circle around the eye, at the eye's own height, is seen on the horizon whatever its
  // radius. Three times the near distance keeps it in front of the near plane up to about 70
  // degrees off the view axis, where cos is 1/3. Near 0.5 gives radius 1.5.
  const Vector c = viewXform.Origin();
  const double r = 3 * nearClip;
  glBegin(GL_LINE_LOOP);
  // Twenty steps of 18 degrees; the last point falls on the first again, which the line loop
  // tolerates.
  for (int32_t k = 0; k <= 20; ++k) {
    const double a = k * 18 * M_PI / 180;
    glVertex3d(c.x + r * std::cos(a), c.y + r * std::sin(a), c.z);
  }
  glEnd();
  if (blend) glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

void PerspectWindow::DrawZoomFrame() {
  glDisable(GL_DEPTH_TEST);
  // The line is centred on the edge of the viewport, so only its inner half shows: 4 of the 8
  // pixels at dpiScale 1.
  glLineWidth(8 * dpiScale);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Runs from -1 to 1 both ways, so the frame fits the viewport whatever the zoom and pan it
  // announces.
  glOrtho(-1, 1, -1, 1, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const bool blend = stereoEye == 0;
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glColor4f(1, 0.5f, 0.5f, 0.6f);
  glBegin(GL_LINE_STRIP);
  glVertex2d(-1, -1);
  glVertex2d(1, -1);
  glVertex2d(1, 1);
  glVertex2d(-1, 1);
  glVertex2d(-1, -1);
  glEnd();
  if (blend) glDisable(GL_BLEND);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glLineWidth(dpiScale);
  glEnable(GL_DEPTH_TEST);
}

// Test door: yellow one-pixel points at the world positions of
// persppoints.txt in the user folder, one "x y z" a line.
void PerspectWindow::DrawTestPoints() {
  // Read again on every frame, so a changed file shows at the next redraw; a missing one draws
  // nothing. Reading stops at the first line that does not give three numbers.
  FILE* f = std::fopen(TestDoorFile("persppoints.txt").c_str(), "rb");
  if (!f) return;
  std::vector<double> pts;
  double x, y, z;
  while (std::fscanf(f, "%lf %lf %lf", &x, &y, &z) == 3) pts.insert(pts.end(), {x, y, z});
  std::fclose(f);
  glDisable(GL_DEPTH_TEST);
  glPointSize(1);
  glColor4f(1, 1, 0, 1);
  glBegin(GL_POINTS);
  for (size_t i = 0; i + 2 < pts.size(); i += 3) glVertex3d(pts[i], pts[i + 1], pts[i + 2]);
  glEnd();
  glPointSize(dpiScale);
  glEnable(GL_DEPTH_TEST);
}

// ---------------------------------------------------------------- meshes

namespace {

constexpr uint32_t kHideMeshSelection = 0x80000;   // view flag "Hide mesh selection"

float MeshOpacity(const SceneDoc& d, int32_t m) { return static_cast<float>(MeshOpacityOf(d, m)); }
const MeshFace* MeshFaces(const SceneDoc& d, int32_t m) { return MeshFaceList(d, m).data; }
// Takes the colour itself, where Color3 takes a preference index; the byte order is the same. The
// factor is 1/255.
void SetColor(uint32_t rgb, float alpha) {
  glColor4f((rgb & 0xFF) * 0.003921569f, ((rgb >> 8) & 0xFF) * 0.003921569f, ((rgb >> 16) & 0xFF) * 0.003921569f,
            alpha);
}

}  // namespace

// Leaves the modelview pushed, so every caller must end with glPopMatrix. Returns the eye in the
// mesh's own coordinates, which lets the facing tests use untransformed vertices.
FVector PerspectWindow::PushMeshXform(int32_t mesh, int32_t frame) {
  Transform M;
  MeshXformAt(mesh, frame, M);
  GLfloat m[16];
  for (int r = 0; r < 4; ++r) {
    // Rows 0 to 2 of the Transform are the axes and row 3 the origin. Written row after row with a
    // fourth column of 0, 0, 0, 1, they give OpenGL's column order, with the origin in m[12] to
    // m[14].
    for (int c = 0; c < 3; ++c) m[4 * r + c] = static_cast<GLfloat>(M.m[r][c]);
    m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  glPushMatrix();
  glMultMatrixf(m);
  return FVector(viewXform.Origin() * Transform::Inverse(M));
}

// The caller must have bound the vertices and pushed the mesh's matrix. With useColors the mesh's
// own vertex colours win over rgb, if it has them.
void PerspectWindow::DrawVertexDots(GMCache* c, int32_t mesh, bool useColors, uint32_t rgb, float alpha) {
  SceneDoc& d = *doc;
  const bool colors = useColors && MeshHasVertexColors(d, mesh);
  if (colors) c->Bind(GMC_BIND_COLOR);
  // A translucent mesh arrives with blending on and still needs it afterwards, so it is turned off
  // only if it was turned on here.
  const bool blendWas = glIsEnabled(GL_BLEND);
  if (!blendWas) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  double size = SceneSmallVertexSize(d);
  // A size of 0, or one that is not finite, falls back to 1 before the scaling for the display.
  if (size == 0 || !std::isfinite(size)) size = 1;
  glPointSize(static_cast<float>(size) * dpiScale);
  glEnable(GL_POINT_SMOOTH);
  SetColor(rgb, alpha);
  for (const auto& [first, count] : PerspDotChunks(c->vertexCount)) glDrawArrays(GL_POINTS, first, count);
  glDisable(GL_POINT_SMOOTH);
  glPointSize(dpiScale);
  if (!blendWas) glDisable(GL_BLEND);
  if (colors) c->Unbind(GMC_BIND_COLOR);
}

// Draws with the vertex array and matrix its caller has set. All edges come from the cache's ready
// list; front edges are gathered anew, since they depend on where the eye is.
void PerspectWindow::DrawMeshEdges(int32_t frame, int32_t mesh, bool frontOnly, const FVector& eye) {
  GMCache* c = GetMeshCache(*doc, mesh, frame);
  if (!c || !c->Usable()) return;
  if (!frontOnly) {
    if (!c->EnsureEdges() || c->edgeCount == 0) return;
    // Each edge takes two indexes, and their type has to match the width the cache stored them in.
    glDrawElements(GL_LINES, 2 * c->edgeCount, c->WideIndexes() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, c->edges.get());
    return;
  }
  const MeshFace* faces = MeshFaces(*doc, mesh);
  // CheckFaces works out the facing for this eye, which the FrontFacing calls below then read, so
  // it must succeed first.
  if (!faces || !c->CheckFaces(Vector(eye.x, eye.y, eye.z))) return;
  // The pick buffer doubles as scratch space and only ever grows. PerspCollectEdges hands over the
  // indexes in batches, each drawn at once, so the buffer can be filled again.
  if (pickBuffer.size() < static_cast<size_t>(kPerspEdgeScratch)) pickBuffer.resize(kPerspEdgeScratch);
  PerspCollectEdges(
      faces, c->faceCount, c->vertexCount, [&](int32_t f) { return c->FrontFacing(f); }, pickBuffer.data(),
      [](const uint32_t* idx, int32_t n) { glDrawElements(GL_LINES, n, GL_UNSIGNED_INT, idx); });
}

namespace {

// Flat shading: each usable face with its own normal (culled: the front faces only).
void DrawFlatFaces(GMCache* c, const MeshFace* faces, bool culled, const FVector& eye) {
  // Facing is worked out only when culling, because without it FrontFacing is never asked.
  if (!faces || !c->ComputeFaceNormals() || (culled && !c->CheckFaces(Vector(eye.x, eye.y, eye.z)))) return;
  glBegin(GL_TRIANGLES);
  for (int32_t f = 0; f < c->faceCount; ++f) {
    if (!c->FaceUsable(f) || (culled && !c->FrontFacing(f))) continue;
    // The normal comes before the three vertices because OpenGL attaches the current normal to
    // each one. A face has three floats, so face 10 starts at index 30; the 64-bit product keeps
    // large face numbers from overflowing.
    glNormal3fv(&c->faceNormals[3 * int64_t(f)]);
    for (int k = 0; k < 3; ++k) glArrayElement(faces[f].v[k]);
  }
  glEnd();
}

}  // namespace

// Used for the shaded mesh and, with depthOnly, for filling the depth buffer before occluded
// wireframes; that pass skips the texture, outline and dots.
void PerspectWindow::DrawSolidMesh(int32_t frame, int32_t mesh, bool depthOnly) {
  SceneDoc& d = *doc;
  GMCache* c = GetMeshCache(d, mesh, frame);
  // The cache is brought up to date before its buffers are bound, so that they match this frame's
  // vertices.
  if (!c || !c->Usable() || !c->Update(false)) return;
  meshVbos->BindMeshVBO(c);
  // Either of two switches hides the selection: the document's view flag or this window's
  // hideSelection.
  const bool selected = zv::IsMeshSelected(d, mesh) && !UiState(d).TestViewFlag(kHideMeshSelection) && !hideSelection;
  const bool normals = MeshHasNormals(d, mesh);
  const bool vtxColors = MeshHasVertexColors(d, mesh);
  const uint32_t own = static_cast<uint32_t>(zv::GetMeshColorRGB(d, mesh, frame));
  const uint32_t base = selected ? static_cast<uint32_t>(PrefColor(PREFCOLOR_SELECTED_MESH)) : own;
  const float opacity = MeshOpacity(d, mesh);
  const bool translucent = opacity < 1.0f;
  const bool culled = !MeshBackFaces(d, mesh);
  glEnable(GL_LIGHTING);
  const MeshTexUse tex = depthOnly ? MeshTexUse() : PrepareMeshTexture(frame, mesh, selected);
  const bool texBlend = tex.kind == 3 || tex.alpha;
  const FVector eye = PushMeshXform(mesh, frame);
  // A blended texture takes precedence over plain translucency, and then the mesh still writes
  // depth. The closing branches at the end test in the same order, to undo just what was set here.
  if (texBlend) {
    SetColor(selected ? base : 0xFFFFFFu, opacity);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else if (translucent) {
    SetColor(base, opacity);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A translucent mesh leaves the depth buffer alone, so that something drawn later behind it
    // still shows through.
    glDepthMask(GL_FALSE);
  } else {
    SetColor(base, 1.0f);
  }
  uint32_t bind = GMC_BIND_VTX | (normals ? GMC_BIND_NORMAL : 0);
  if (vtxColors) bind |= GMC_BIND_COLOR;
  // Texture coordinates are bound for texture kinds 1 and 3 only.
  if (tex.kind == 1 || tex.kind == 3) bind |= GMC_BIND_TEXC;
  c->Bind(static_cast<int32_t>(bind));
  ApplyMeshTexture(tex, SolidMeshTexEnv(mesh, selected, translucent), true);
  if (culled) {
    glEnable(GL_CULL_FACE);
    // When the normals point inward, the sides trade places and the front faces are the ones to
    // drop.
    glCullFace(MeshNormalsInward(d, mesh) ? GL_FRONT : GL_BACK);
  }
  // With colour writes off the draw leaves only depth behind. They are turned on again right after
  // it, or everything that follows would be invisible.
  if (depthOnly) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  if (normals)
    c->Draw();
  else
    DrawFlatFaces(c, MeshFaces(d, mesh), culled, eye);
  if (depthOnly) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (vtxColors) {
    c->Unbind(GMC_BIND_COLOR);
    // Drawing with a colour array leaves OpenGL's current colour undefined, so it is set again for
    // whatever is painted next.
    SetColor(base, translucent ? opacity : 1.0f);
  }
  glDisable(GL_LIGHTING);
  if (culled) {
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  }
  EndMeshTexture(tex);
  if (outlineSolid && !depthOnly) {
    // The outline keeps the mesh's own colour even when a selected mesh is filled with the
    // selection colour.
    SetColor(own, translucent ? opacity : 1.0f);
    glLineWidth(2 * dpiScale);
    // The edges lie at the same depth as the faces just drawn, and GL_LESS would reject them.
    glDepthFunc(GL_LEQUAL);
    DrawMeshEdges(frame, mesh, culled, eye);
    glDepthFunc(GL_LESS);
    glLineWidth(dpiScale);
  }
  if (MeshShowsVertices(d, mesh) && !depthOnly)
    DrawVertexDots(c, mesh, !selected, base, translucent ? opacity : 1.0f);
  // Releases every array at once, so that none leaks into the next painter.
  c->Unbind(0xFFFFFFFFu);
  if (texBlend) {
    glDisable(GL_BLEND);
  } else if (translucent) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glPopMatrix();
  glLineWidth(dpiScale);
}

// Three cases: unlit wires and wires with vertex normals go through DrawMeshEdges, while lit wires
// of a mesh without normals are sent face by face, each with its face's normal.
void PerspectWindow::DrawWireMesh(int32_t frame, int32_t mesh) {
  SceneDoc& d = *doc;
  GMCache* c = GetMeshCache(d, mesh, frame);
  if (!c || !c->Usable() || !c->Update(false)) return;
  meshVbos->BindMeshVBO(c);
  const bool selected = zv::IsMeshSelected(d, mesh) && !UiState(d).TestViewFlag(kHideMeshSelection) && !hideSelection;
  const bool normals = MeshHasNormals(d, mesh);
  const uint32_t color =
      selected ? static_cast<uint32_t>(PrefColor(PREFCOLOR_SELECTED_MESH)) : static_cast<uint32_t>(zv::GetMeshColorRGB(d, mesh, frame));
  const float opacity = MeshOpacity(d, mesh);
  const bool translucent = opacity < 1.0f;
  const bool culled = !MeshBackFaces(d, mesh);
  const FVector eye = PushMeshXform(mesh, frame);
  if (translucent) {
    SetColor(color, opacity);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  } else {
    SetColor(color, 1.0f);
  }
  if (aaLineWidth != 0) {
    // Line smoothing needs blending; a translucent mesh has it on already.
    if (!translucent) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glEnable(GL_LINE_SMOOTH);
  }
  // Occluded wires are one step wider: with aaWireWidth 1 and dpiScale 2 they take 4 pixels, not
  // 2.
  glLineWidth((occludeWire ? aaWireWidth + 1 : aaWireWidth) * dpiScale);
  c->Bind(static_cast<int32_t>(GMC_BIND_VTX | (normals && lightWire ? GMC_BIND_NORMAL : 0)));
  if (lightWire) glEnable(GL_LIGHTING);
  // DrawMeshes has already laid down the depth of the opaque meshes, and the wires must pass at
  // equal depth to show on their own surfaces.
  if (occludeWire) glDepthFunc(GL_LEQUAL);
  if (normals || !lightWire) {
    DrawMeshEdges(frame, mesh, culled, eye);
  } else if (const MeshFace* faces = MeshFaces(d, mesh); faces && c->ComputeFaceNormals()) {
    const bool twoSided = PrefInt(PREF_enableTwoSided, 0) != 0;
    // If the facing is not needed or cannot be worked out, bits is false and each face counts as a
    // front face, so nothing is culled.
    const bool bits = (culled || twoSided) && c->CheckFaces(Vector(eye.x, eye.y, eye.z));
    static const int kEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    glBegin(GL_LINES);
    for (int32_t f = 0; f < c->faceCount; ++f) {
      if (!c->FaceUsable(f)) continue;
      const bool front = bits ? c->FrontFacing(f) : true;
      if (culled && !front) continue;
      const float* n = &c->faceNormals[3 * int64_t(f)];
      // With two-sided lighting a face turned away gets the opposite normal, so it is lit as if it
      // faced the eye.
      if (twoSided && bits && !front) glNormal3f(-n[0], -n[1], -n[2]);
      else glNormal3fv(n);
      // Bit k of flg marks edge k as shown: flg 5 has bits 0 and 2, so the edges 0-1 and 2-0 are
      // drawn and 1-2 is not. An edge shown by two drawn faces is drawn twice.
      for (int k = 0; k < 3; ++k)
        if (faces[f].flg & (1 << k)) {
          glArrayElement(faces[f].v[kEnds[k][0]]);
          glArrayElement(faces[f].v[kEnds[k][1]]);
        }
    }
    glEnd();
  }
  if (lightWire) glDisable(GL_LIGHTING);
  if (occludeWire) glDepthFunc(GL_LESS);
  if (MeshShowsVertices(d, mesh)) DrawVertexDots(c, mesh, !selected, color, translucent ? opacity : 1.0f);
  c->Unbind(0xFFFFFFFFu);
  if (translucent) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  if (aaLineWidth != 0) {
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
  }
  glLineWidth(dpiScale);
  glPopMatrix();
}

void PerspectWindow::DrawToonMesh(int32_t frame, int32_t mesh) {
  SceneDoc& d = *doc;
  const bool hide = UiState(d).TestViewFlag(kHideMeshSelection) || hideSelection;
  const bool selected = !hide && zv::IsMeshSelected(d, mesh);
  const uint32_t color =
      selected ? static_cast<uint32_t>(PrefColor(PREFCOLOR_SELECTED_MESH)) : static_cast<uint32_t>(zv::GetMeshColorRGB(d, mesh, frame));
  const float opacity = MeshOpacity(d, mesh);
  const bool translucent = opacity < 1.0f;
  // The cartoon outline in view space: silhouettes, borders and creases.
  Tab<FVector> points;
  Tab<int32_t> segments;
  // The points come in view space, because the inverse of the view's pose is passed in; that is
  // why they are drawn under an identity modelview.
  if (!BuildToonSegments(d, Transform::Inverse(viewXform), &mesh, frame, points, segments)) return;
  glPushMatrix();
  glLoadIdentity();
  SetColor(color, opacity);
  if (translucent) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  glLineWidth(aaWireWidth * dpiScale);
  if (segments.Count() > 0 && points.Count() > 0) {
    // OpenGL reads these client arrays during glDrawElements, so points and segments must stay
    // unchanged until then.
    glVertexPointer(3, GL_FLOAT, 0, points.Data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawElements(GL_LINES, segments.Count(), GL_UNSIGNED_INT, segments.Data());
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  glLineWidth(dpiScale);
  if (translucent) {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  glPopMatrix();
  // The dots need the mesh's real vertices, not the outline's points, so the cache and the mesh's
  // matrix come in only now.
  if (!MeshShowsVertices(d, mesh)) return;
  GMCache* c = GetMeshCache(d, mesh, frame);
  if (!c || !c->Usable() || !c->Update(false)) return;
  meshVbos->BindMeshVBO(c);
  PushMeshXform(mesh, frame);
  c->Bind(GMC_BIND_VTX);
  SetColor(color, opacity);
  DrawVertexDots(c, mesh, !selected, color, opacity);
  c->Unbind(0xFFFFFFFFu);
  glPopMatrix();
}

// Gives -1 unless the GeoH panel is open on this document, so without the panel DrawMeshes uses
// the ordinary styles.
int32_t PerspectWindow::GeoHMeshRoot(int32_t mesh) const {
  return doc && IsGeoHPanelOpen(doc) ? GeoHMeshRootOf(*doc, mesh) : -1;
}

namespace {

const int kEdgeEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};

// The GeoH mesh's shown vertices and faces, and the joint's own vertices:
// with back faces everything, else the front faces; the joint's vertices
// and faces always; every vertex with the show-vertices switch.
struct GeoHShown {
  // One byte per vertex in vertex and mine and one per face in face; mine marks the vertices of
  // the selected joint.
  std::vector<uint8_t> vertex, mine, face;
};
// Also leaves the cache's facing worked out for this eye when backf is false, which GeoHEdgeLines
// relies on later.
GeoHShown GeoHMeshShown(const SceneDoc& d, GMCache* c, const MeshFace* faces, int32_t mesh, int32_t joint,
                        bool backf, const FVector& eye) {
  const int32_t nv = c->vertexCount, nf = c->faceCount;
  GeoHShown s;
  s.vertex.assign(static_cast<size_t>(nv), backf ? 1 : 0);
  s.mine.assign(static_cast<size_t>(nv), 0);
  s.face.assign(static_cast<size_t>(nf), backf ? 1 : 0);
  // Guards the arrays: a joint's list or a face may name a vertex that the mesh does not have.
  auto inMesh = [&](int32_t v) { return v >= 0 && v < nv; };
  auto showFace = [&](int32_t f) {
    s.face[static_cast<size_t>(f)] = 1;
    for (int k = 0; k < 3; ++k)
      if (inMesh(faces[f].v[k])) s.vertex[static_cast<size_t>(faces[f].v[k])] = 1;
  };
  if (!backf && c->CheckFaces(Vector(eye.x, eye.y, eye.z)))
    for (int32_t f = 0; f < nf; ++f)
      if (c->FaceUsable(f) && c->FrontFacing(f)) showFace(f);
  // Added whichever way they face, so that the joint's part can be seen from behind as well.
  if (joint >= 0) {
    for (int32_t i = 0; i < GeoHVertexCount(d, joint); ++i)
      if (const int32_t v = GeoHVertexAt(d, joint, i); inMesh(v))
        s.vertex[static_cast<size_t>(v)] = s.mine[static_cast<size_t>(v)] = 1;
    for (const int32_t f : GeoHJointFaces(d, joint))
      if (f >= 0 && f < nf) showFace(f);
  }
  // Shows all the dots but adds no faces.
  if (MeshShowsVertices(d, mesh)) std::fill(s.vertex.begin(), s.vertex.end(), 1);
  return s;
}

// The drawn faces' shown edges as lines; frontOnly: of the front faces only.
void GeoHEdgeLines(GMCache* c, const MeshFace* faces, const GeoHShown& s, bool frontOnly) {
  // frontOnly may be set only after a CheckFaces for this eye; DrawGeoHMesh passes !backf, the
  // very case in which GeoHMeshShown makes that call.
  glBegin(GL_LINES);
  for (int32_t f = 0; f < c->faceCount; ++f) {
    if (!s.face[static_cast<size_t>(f)] || !c->FaceUsable(f) || (frontOnly && !c->FrontFacing(f))) continue;
    for (int e = 0; e < 3; ++e)
      if (faces[f].flg & (1 << e)) {
        glArrayElement(faces[f].v[kEdgeEnds[e][0]]);
        glArrayElement(faces[f].v[kEdgeEnds[e][1]]);
      }
  }
  glEnd();
}

// The drawn faces lit and flat, each with its own normal.
void GeoHSolidFaces(GMCache* c, const MeshFace* faces, const GeoHShown& s) {
  // Colour material makes the lighting use the colour array, which it would otherwise ignore. The
  // face normals must have been computed by the caller.
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glBegin(GL_TRIANGLES);
  for (int32_t f = 0; f < c->faceCount; ++f) {
    if (!s.face[static_cast<size_t>(f)] || !c->FaceUsable(f)) continue;
    glNormal3fv(&c->faceNormals[3 * int64_t(f)]);
    for (int e = 0; e < 3; ++e) glArrayElement(faces[f].v[e]);
  }
  glEnd();
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
}

// Vertex dots in runs: the others first, then the selected joint's.
void GeoHVertexDots(int32_t nv, const GeoHShown& s) {
  // With shown 1 1 0 1 1 and mine 0 0 0 1 0, the first pass draws vertices 0-1 and 4, the second
  // vertex 3. Coming last, the joint's dots land on top of others at the same depth.
  for (int pass = 0; pass < 2; ++pass) {
    int32_t v = 0;
    while (v < nv) {
      auto want = [&](int32_t i) {
        return s.vertex[static_cast<size_t>(i)] && (s.mine[static_cast<size_t>(i)] != 0) == (pass == 1);
      };
      if (!want(v)) {
        ++v;
        continue;
      }
      // Neighbouring vertices go out in one call, which saves a call per dot.
      const int32_t first = v;
      while (v < nv && want(v)) ++v;
      glDrawArrays(GL_POINTS, first, v - first);
    }
  }
}

}  // namespace

void PerspectWindow::DrawGeoHMesh(int32_t frame, int32_t mesh, int32_t root) {
  SceneDoc& d = *doc;
  GMCache* c = GetMeshCache(d, mesh, frame);
  const MeshFace* faces = MeshFaces(d, mesh);
  if (!c || !c->Usable() || !c->Update(false) || !faces) return;
  const int32_t nv = c->vertexCount;
  // The selected joint: the current object when it drives this mesh.
  int32_t joint = CurrentItemObject(d);
  if (!GeoHJointDrivesMesh(d, joint, mesh)) joint = -1;
  // While a buffer is bound, OpenGL takes an array pointer as an offset into it; the colours below
  // come from ordinary memory. The entry point is null where buffers are not supported.
  if (pglBindBuffer) pglBindBuffer(GL_ARRAY_BUFFER, 0);
  const FVector eye = PushMeshXform(mesh, frame);
  const bool backf = MeshBackFaces(d, mesh);
  const GeoHShown shown = GeoHMeshShown(d, c, faces, mesh, joint, backf, eye);
  std::vector<float> colors(3 * static_cast<size_t>(nv), 0.0f);
  // Isolated, only the selected joint's weights give the colours; otherwise those of the hierarchy
  // under root are accumulated and then dimmed where tracking is off.
  if (isolateLayer && joint >= 0) {
    GeoHWeightRamp(d, mesh, joint, isolateRgb != 0, colors);
  } else {
    AccumGeoHColors(d, mesh, root, joint, colors);
    DimGeoHDontTrack(d, root, colors);
  }
  std::vector<uint8_t> packed;
  // Answers the number of components per colour. Four means there is an alpha, so blending goes
  // on. packed must live until the last draw, because OpenGL reads it only then.
  const int32_t k = PackGeoHColors(colors, shown.vertex, MeshOpacity(d, mesh), packed);
  if (k == 4) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  c->Bind(GMC_BIND_VTX);
  glColorPointer(k, GL_UNSIGNED_BYTE, 0, packed.data());
  glEnableClientState(GL_COLOR_ARRAY);
  // Culling applies to polygons and not to lines, so in the edge style the joint's faces that look
  // away still show their edges.
  if (!backf) glEnable(GL_CULL_FACE);
  if (showSolid && c->ComputeFaceNormals())
    GeoHSolidFaces(c, faces, shown);
  else
    GeoHEdgeLines(c, faces, shown, false);
  glDisable(GL_CULL_FACE);
  if (showSolid && outlineSolid) {
    // The outline has a single colour, so the colour array is switched off for it and on again for
    // the dots.
    glDisableClientState(GL_COLOR_ARRAY);
    SetColor(static_cast<uint32_t>(zv::GetMeshColorRGB(d, mesh, frame)), 1.0f);
    glLineWidth(2 * dpiScale);
    glDepthFunc(GL_LEQUAL);
    GeoHEdgeLines(c, faces, shown, !backf);
    glLineWidth(dpiScale);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_POINT_SMOOTH);
  // The dots lie exactly on the drawn faces and edges, so equal depth has to pass.
  glDepthFunc(GL_LEQUAL);
  double size = SceneBigVertexSize(d);
  // Falls back to 5 where the plain dots use 1.
  if (size == 0 || !std::isfinite(size)) size = 5;
  glPointSize(static_cast<float>(size) * dpiScale);
  GeoHVertexDots(nv, shown);
  glDisableClientState(GL_COLOR_ARRAY);
  c->Unbind(0xFFFFFFFFu);
  glPopMatrix();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
  glPointSize(dpiScale);
  glDisable(GL_POINT_SMOOTH);
}

void PerspectWindow::DrawGeoHBones(int32_t frame, int32_t object) {
  std::vector<float> lines;
  uint32_t color = 0;
  if (!GeoHBoneItems(frame, object, lines, color)) return;
  SetColor(color, 1.0f);
  glVertexPointer(3, GL_FLOAT, 0, lines.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  // Three floats make a point and two points a line: 12 floats are 4 points, or 2 lines.
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size() / 3));
  glDisableClientState(GL_VERTEX_ARRAY);
  // The pivot axes of the current object.
  if (CurrentItemObject(*doc) == object) DrawGeoHPivot(frame, object);
}

void PerspectWindow::DrawGeoHPivot(int32_t frame, int32_t object) {
  Transform joint;
  Vector axes[3];
  if (!GeoHPivotItems(frame, object, joint, axes)) return;
  GLfloat m[16];
  for (int r = 0; r < 4; ++r) {
    // The same matrix layout as in PushMeshXform, so the axes can be given in the joint's own
    // coordinates.
    for (int c = 0; c < 3; ++c) m[4 * r + c] = static_cast<GLfloat>(joint.m[r][c]);
    m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  glPushMatrix();
  glMultMatrixf(m);
  // In a stereo render the second axis is light grey, 0.7 in each channel, and not green; the
  // other two keep their colours.
  const float rgb[3][3] = {{1, 0, 0}, {stereoEye != 0 ? 0.7f : 0.0f, stereoEye != 0 ? 0.7f : 1.0f, stereoEye != 0 ? 0.7f : 0.0f}, {0.2f, 0.2f, 1}};
  // The arrowheads spread along another axis, never along their own: the first takes the third,
  // the others the first.
  const Vector spread[3] = {axes[2], axes[0], axes[0]};
  for (int k = 0; k < 3; ++k) {
    glColor3fv(rgb[k]);
    glLineWidth(2 * dpiScale);
    glBegin(GL_LINES);
    // Each axis runs both ways through the pivot, with an arrowhead at either end.
    glVertex3d(-axes[k].x, -axes[k].y, -axes[k].z);
    glVertex3d(axes[k].x, axes[k].y, axes[k].z);
    glEnd();
    glLineWidth(dpiScale);
    std::vector<float> heads;
    DrawAxisArrowhead(axes[k], 1, spread[k], heads);
    DrawAxisArrowhead(axes[k], -1, spread[k], heads);
    glBegin(GL_LINES);
    for (size_t i = 0; i + 2 < heads.size(); i += 3) glVertex3fv(&heads[i]);
    glEnd();
  }
  glPopMatrix();
}

void PerspectWindow::DrawMeshes(int32_t frame) {
  ZV_ASSERT_TEXT(!select_mode, "!select_mode");
  if (!doc || select_mode) return;
  SceneDoc& d = *doc;
  std::vector<PerspMeshEntry> order;
  // Building the table or the order may run out of memory. Caught here, that costs one frame its
  // meshes, and the exception does not leave the drawing code.
  try {
    if (!meshVbos) meshVbos = new MeshVBOTable(d);
    order = PerspMeshOrder(*this, frame);
  } catch (const std::bad_alloc&) {
    return;  // out of memory: no meshes this frame
  }
  const int32_t edit = SceneEditMesh(d);
  const bool preview = false;  // preview movies come with their own drawing
  // The first match wins: the edit mesh has its own drawing whatever the switches say, then a GeoH
  // mesh, then solid, cartoon and wire.
  auto byStyle = [&](int32_t m) {
    if (m == edit && !preview) DrawEditMesh(frame, m);
    else if (const int32_t root = GeoHMeshRoot(m); root >= 0) DrawGeoHMesh(frame, m, root);
    else if (showSolid) DrawSolidMesh(frame, m, false);
    else if (toonView) DrawToonMesh(frame, m);
    else DrawWireMesh(frame, m);
  };
  // Occluded wireframes: the opaque meshes' depth first.
  if (!showSolid && occludeWire)
    for (const PerspMeshEntry& e : order)
      if (!(e.flags & 1) && (preview || e.mesh != edit)) DrawSolidMesh(frame, e.mesh, true);
  // Opaque, then the late pass (translucent meshes), far to near.
  for (const PerspMeshEntry& e : order)
    if (!(e.flags & 1)) byStyle(e.mesh);
  // Bit 0 of flags puts a mesh into just one of the two passes: flags 2 is drawn in the first,
  // flags 3 here. Translucent meshes come last because they test against the opaque depth but add
  // none.
  for (const PerspMeshEntry& e : order)
    if (e.flags & 1) byStyle(e.mesh);
  // Handles of the selected meshes, or of the current item.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(2 * dpiScale);
  // Painted after all the meshes, with the smooth, double-width lines set up above.
  DrawHandlesOfSelection(frame);
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(dpiScale);
}

// Test door of the mesh styles: solid, outlined, cartoon, occluded
// wireframes, lit wireframes and hide selection, each + off or on (answer 1
// and redraw); IDT_PERSP_MESH_PICK picks at the client point "x y" read from
// perspmeshpoint.txt in the user folder and writes "kind row elem depth" to
// perspmeshpick.txt there, answering the kind; IDT_PERSP_MESH_FPS repaints the view 20 times, or fewer within 2.5 s, and writes the
// frames per second and the count to perspmeshfps.txt there.
LRESULT PerspectWindow::MeshDoor(int32_t k, LPARAM lparam) {
  (void)lparam;
  if (k == IDT_PERSP_MESH_FPS) {
    // This redraw is not timed, so one-time work such as filling the caches stays out of the
    // figure.
    RedrawNow();
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    int32_t frames = 0;
    // The body runs at least once, so there is always a frame to count. At 0.3 s a frame it stops
    // after 9, at 2.7 s; 20 frames in 0.5 s make 40 per second.
    do {
      RedrawNow();
      ++frames;
      QueryPerformanceCounter(&t1);
    } while (frames < 20 && static_cast<double>(t1.QuadPart - t0.QuadPart) < 2.5 * static_cast<double>(f.QuadPart));
    const double fps = frames * static_cast<double>(f.QuadPart) / static_cast<double>(t1.QuadPart - t0.QuadPart);
    if (FILE* o = std::fopen(TestDoorFile("perspmeshfps.txt").c_str(), "wb")) {
      std::fprintf(o, "%.4f %d\n", fps, frames);
      std::fclose(o);
    }
    return 1;
  }
  if (k == IDT_PERSP_MESH_PICK) {
    // A missing or incomplete file leaves the point at -1, -1, and the pick still runs there.
    int32_t pt[2] = {-1, -1};
    if (FILE* f = std::fopen(TestDoorFile("perspmeshpoint.txt").c_str(), "rb")) {
      if (std::fscanf(f, "%d %d", &pt[0], &pt[1]) != 2) pt[0] = pt[1] = -1;
      std::fclose(f);
    }
    Thing* t = PickThing(ViewFrame(), pt, nullptr, 0);
    const bool hit = t != nullptr;
    // PickThing passes ownership to the caller. The object can go at once, since the row, element
    // and depth written below are members of the view.
    delete t;
    if (FILE* f = std::fopen(TestDoorFile("perspmeshpick.txt").c_str(), "wb")) {
      std::fprintf(f, "%d %d %d %.17g\n", hit ? hitKind : 0, hitRow, hitElem, hitDepth);
      std::fclose(f);
    }
    return hit ? hitKind : 0;
  }
  // The last digit is the switch and the rest names the style, so the style ids must be multiples
  // of ten: id + 1 turns a style on, id + 0 off, and any other digit is refused.
  const int32_t on = k % 10;
  if (on > 1) return 0;
  switch (k - on) {
    case IDT_PERSP_SOLID: showSolid = on; break;
    case IDT_PERSP_OUTLINED: outlineSolid = on; break;
    case IDT_PERSP_CARTOON: toonView = on; break;
    case IDT_PERSP_OCCLUDED_WIRE: occludeWire = on; break;
    case IDT_PERSP_LIT_WIRE: lightWire = on; break;
    case IDT_PERSP_HIDE_SELECTION: hideSelection = on; break;
    default: return 0;
  }
  RedrawNow();
  return 1;
}
