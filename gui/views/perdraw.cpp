// The perspective view's frame: the set-up loaded into OpenGL, the scene
// lights, mono and stereo renders, the layer sequence with the state around
// each layer, the horizon and the 2-D zoom frame. The numbers come from the
// view's portable half; this file only loads and draws them.
#include "views/perspect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "viewmodel/perstereo.h"
#include "viewports/glerror.h"

namespace {

constexpr int32_t kBackground = 325;          // "Persp Background"
constexpr int32_t kAnaglyphBackground = 211;  // "Persp Anaglyph Background"
constexpr int32_t kHorizonColor = 237;        // "Persp Horizon Line"
constexpr uint32_t kTaffyDotsInPersp = 0x80;  // trackers "Show as Dots in Perspective"
constexpr uint32_t kViewShadows = 0x800, kViewNotes = 0x400000;

void Color3(int32_t index, float alpha) {
  const int32_t c = PrefColor(index);
  glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, alpha);
}

bool DoorsOn() {
  const char* doors = std::getenv("ZENTROVUE_TEST_DOORS");
  return doors && std::strcmp(doors, "1") == 0;
}

int32_t ObjInt(const SceneDoc& doc, int32_t o, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(A_OBJECT, o, attr) == DT_INT ? doc.GetInt(A_OBJECT, o, attr) : dflt;
}

}  // namespace

// ---------------------------------------------------------------- set-up

bool PerspectWindow::SetupView(int32_t frame, const Point* pickPoint) {
  if (!glContext || !surface.Begin()) return false;
  RefreshClientSize();
  const PerspSetup s = PrepareView(frame, pickPoint);
  if (!s.drawable) return false;
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(s.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(s.modelview);
  ApplyLights(frame);
  if (!glDumpPath.empty()) DumpGLState();
  return true;
}

void PerspectWindow::ApplyLights(int32_t frame) {
  GLint m = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &m);
  const PerspLighting l = doc ? PerspLightsOf(*doc, frame, m) : PerspLighting();
  int32_t used = 0;
  for (const PerspGLLight& g : l.lights) {
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(used++);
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
  for (int32_t i = used; i < m; ++i) glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
}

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
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void PerspectWindow::GrittyDraw(int32_t preview, int32_t frame) {
  const bool stereo = showStereo && (lockObj < 0 || (doc && StereoPartnerObject(*doc, lockObj) >= 0));
  auto mono = [&] {
    if (!SetupView(frame)) return;  // a zero-sized client: nothing to draw
    if (!preview) ClearFrame(kBackground);
    glLineWidth(dpiScale);
    glPointSize(dpiScale);
    DrawScene(preview, frame);
  };
  if (!stereo) {
    mono();
    return;
  }
  const int32_t mode = PrefInt(PREF_perStereoMode, 49);
  const int32_t savedLock = lockObj;
  const Transform savedXform = viewXform;
  int32_t rightEye = -1;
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
  if (!EnsureEyeBuffers()) {
    // No room for the eye buffers: the mono picture.
    restore();
    mono();
    return;
  }
  ClearFrame(kAnaglyphBackground);
  glLineWidth(dpiScale);
  glPointSize(dpiScale);
  DrawScene(preview, frame);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufL.data());
  lockObj = rightEye;
  stereoEye = 2;
  viewXform = savedXform;
  if (SetupView(frame)) {
    ClearFrame(kAnaglyphBackground);
    glLineWidth(dpiScale);
    glPointSize(dpiScale);
    DrawScene(preview, frame);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufR.data());
  }
  restore();
  CombineEyes(eyeBufL.data(), eyeBufR.data(), width, height, mode);
  BlitEyes();
}

void PerspectWindow::BlitEyes() {
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, width, 0, height, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelZoom(1, 1);
  glRasterPos2i(0, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, eyeBufR.data());
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
}

void PerspectWindow::DrawScene(int32_t preview, int32_t frame) {
  if (!preview || previewShowAll) {
    DrawContent(frame, preview);
    return;
  }
  // The plain picture of a preview: projection screens, backdrop, grid when
  // asked, meshes, shadows, projection screens over them and the burn-in.
  // Their painters come with the projection screens, backdrop, grid, mesh,
  // shadow and burn-in drawing; until then the steps draw nothing.
}

// ---------------------------------------------------------------- layers

void PerspectWindow::SmoothLines(bool on) {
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
  PerspectWindow& v;
  int32_t frame;
  void ProjectionScreens(int32_t object, int32_t pass) { (void)object, (void)pass; }
  bool RootProjectionScreen(int32_t root, int32_t pass) { return (void)root, (void)pass, false; }
  void Backdrop() {}
  void Grid() { v.DrawGrid(); }
  void Trackers() { v.DrawTrackers(frame); }
  void ObjectGlyph(int32_t object) { (void)object; }
  void GeoHObject(int32_t object) { (void)object; }
  void Paths(int32_t object) { v.DrawObjectPath(object, frame); }
  void Flexes() {}
  void ExtraPoints() {}
  void Meshes() {}
  void Pins() {}
  void Light(int32_t light) { (void)light; }
  void Wedge(int32_t camera) { v.DrawCameraWedge(camera, frame); }
  void ImageBorder(int32_t root) { v.DrawImageBorder(root, frame); }
  void AxisTriad() {}
  void PlaceFlag() {}
  void FlashRings() {}
  void TrackerNames() {}
  void BurnIn() {}
  void Notes() {}
  void LassoOutline() {}
  void Shadows() {}
  void Toolbars() {}
  void Label() {}
};

}  // namespace

void PerspectWindow::DrawContent(int32_t frame, int32_t preview) {
  (void)preview;
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t nobj = d.GetSafeType(A_OBJECT) == DT_NOD ? d.GetCount(A_OBJECT) : 0;
  if (lockObj >= nobj) lockObj = -1;
  const int32_t root = lockObj >= 0 ? RootCamera(lockObj) : -1;
  auto isRow = [&](int32_t o) { return d.GetSafeType(A_OBJECT, o) == DT_NOD; };
  auto shown = [&](int32_t o) { return isRow(o) && ObjInt(d, o, OBJ_SHOW, 1) != 0; };
  auto camera = [&](int32_t o) { return isRow(o) && ObjInt(d, o, OBJ_PARENT, -1) == o; };
  const int32_t nlite = d.GetSafeType(A_LITE) == DT_NOD ? d.GetCount(A_LITE) : 0;
  const bool dots = d.TestTaffyFlag(kTaffyDotsInPersp);
  Layers L{*this, frame};
  // 1, 2: projection screens of the other cameras, then the root camera's or the backdrop.
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && camera(o) && ObjInt(d, o, OBJ_PSCNMODE, 0) == 3) L.ProjectionScreens(o, 0);
  if (!L.RootProjectionScreen(root, 0)) L.Backdrop();
  // 3: ground grid.
  if (showGrid) {
    SmoothLines(true);
    L.Grid();
    SmoothLines(false);
  }
  // 4: trackers, unless drawn as dots after the meshes.
  if (!dots) L.Trackers();
  // 5: object and camera glyphs, lit.
  glEnable(GL_LIGHTING);
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && shown(o) && ObjInt(d, o, OBJ_SOLVEMD, 0) != 10) L.ObjectGlyph(o);
  glDisable(GL_LIGHTING);
  // 6, 7, 8: geometric hierarchies, paths and flexes, smooth.
  SmoothLines(true);
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && shown(o)) L.GeoHObject(o);
  for (int32_t o = 0; o < nobj; ++o)
    if (shown(o) && o != root) L.Paths(o);
  L.Flexes();
  SmoothLines(false);
  // 9, 10, 11: extra points, meshes, trackers as dots.
  L.ExtraPoints();
  L.Meshes();
  if (dots) L.Trackers();
  if (DoorsOn()) DrawTestPoints();
  // 12: mesh pins; 13: lights.
  SmoothLines(true);
  L.Pins();
  if (aaLineWidth != 0) glEnable(GL_POLYGON_SMOOTH);
  for (int32_t l = 0; l < nlite; ++l) L.Light(l);
  if (aaLineWidth != 0) glDisable(GL_POLYGON_SMOOTH);
  SmoothLines(false);
  // 14: projection screens over the scene.
  for (int32_t o = 0; o < nobj; ++o)
    if (o != root && camera(o) && ObjInt(d, o, OBJ_PSCNMODE, 0) == 3) L.ProjectionScreens(o, 1);
  L.RootProjectionScreen(root, 1);
  // 15: camera wedges.
  if (showWedge) {
    SmoothLines(true);
    for (int32_t o = 0; o < nobj; ++o)
      if (o != lockObj && camera(o) && shown(o)) L.Wedge(o);
    SmoothLines(false);
  }
  // 16: image border of a locked camera with an advanced or distorting lens.
  if (root >= 0) {
    const int32_t adv = ObjInt(d, root, OBJ_ADVLENSTYPE, 1);
    if ((adv >= 9 && adv <= 12) || !ObjLensIsPlain(d, root)) L.ImageBorder(root);
  }
  // 17: axis triad and place flag.
  SmoothLines(true);
  L.AxisTriad();
  if (placeValid) L.PlaceFlag();
  // 18: horizon.
  if (showHorizon) DrawHorizon();
  // 19 flash rings, 20 tracker names, 21 burn-in, 22 notes, 23 lasso outline.
  if (d.flash_phase >= 0) L.FlashRings();
  SmoothLines(false);
  L.TrackerNames();
  L.BurnIn();
  if (d.TestViewFlag(kViewNotes)) L.Notes();
  L.LassoOutline();
  // 24: the 2-D zoom frame.
  if (zoom != 1 || panOffset.x != 0 || panOffset.y != 0) DrawZoomFrame();
  // 25 shadows (mono or locked), 26 movable toolbars, 27 view label.
  if (d.TestViewFlag(kViewShadows) && (stereoEye == 0 || lockObj >= 0)) L.Shadows();
  L.Toolbars();
  L.Label();
}

void PerspectWindow::DrawHorizon() {
  glDisable(GL_DEPTH_TEST);
  const bool blend = stereoEye == 0 && aaLineWidth == 0;
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  Color3(kHorizonColor, 0.4f);
  const Vector c = viewXform.Origin();
  const double r = 3 * nearClip;
  glBegin(GL_LINE_LOOP);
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
  glLineWidth(8 * dpiScale);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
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
  const char* user = std::getenv("ZENTROVUE_USER_FOLDER");
  if (!user) return;
  FILE* f = std::fopen((std::string(user) + "/persppoints.txt").c_str(), "rb");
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
