// Shot images in the perspective view: the projection screens (a grid in
// front of a camera, bent by its lens, or the sphere of a 360-degree shot)
// with their per-draw texture. The grids and the pass rule come from the
// view's portable half.
#include "views/perspect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/persp/pertex.h"
#include "viewmodel/base/sceneface.h"

namespace {

void MultXformGL(const Transform& t) {
  GLfloat m[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * r + c] = static_cast<GLfloat>(t.m[r][c]);
    m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  glMultMatrixf(m);
}

}  // namespace

// One screen's texture, made and deleted within its draw.
struct ScreenTexture {
  GLuint name = 0;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t frame = 0;
  bool blended = false;
};

bool PerspectWindow::LoadImageCardTexture(int32_t camera, int32_t frame, ScreenTexture& t) {
  glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  t.frame = frame;
  SceneDoc& d = *doc;
  const int32_t shot = GetObjShot(d, camera);
  DibHeader h{};
  if (!ShotHasReader(d, shot)) return false;
  {
    // A frame that cannot be read gives a blank stand-in, which is not shown.
    CamFrameDib probe;
    const bool have = GetCamFrameDib(d, shot, frame, screenBits, probe);
    ReleaseCamFrameDib(probe);
    if (!have) return false;
  }
  // Keyed by the installed keyer; without one a keyed shot shows the frame
  // with its own alpha.
  if (!GetScreenFrameDib32(d, shot, frame, screenBits, h, t.blended)) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const int32_t W = h.width, H = std::abs(h.height);
  const int32_t w = std::min(W, static_cast<int32_t>(maxSize)), hh = std::min(H, static_cast<int32_t>(maxSize));
  const bool npot = npotTextures != 0;
  const int32_t tw = TexSideFor(w, maxSize, npot), th = TexSideFor(hh, maxSize, npot);
  glTexImage2D(GL_TEXTURE_2D, 0, t.blended ? GL_RGBA : GL_RGB, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glPixelZoom(1, 1);
  // Rows of the image's own length: an oversized image gives its bottom-left part.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, W);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, hh, GL_RGBA, GL_UNSIGNED_BYTE, screenBits.bits);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  t.matrix[0] = static_cast<float>(w) / tw;
  t.matrix[5] = static_cast<float>(hh) / th;
  return true;
}

int32_t PerspectWindow::DrawImageCard(int32_t frame, int32_t object, int32_t pass) {
  if (!showImage || select_mode || !doc || object < 0) return 0;
  SceneDoc& d = *doc;
  if (!SceneHasObject(d, object)) return 0;
  const int32_t K = RootCamera(object);
  if (K < 0) return 0;
  const int32_t shot = GetObjShot(d, K);
  if (shot < 0 || shot >= SceneShotCount(d)) return 0;
  const bool sphere = ShotIs360(d, shot);  // a 360 shot's screen is a sphere around the camera
  const int32_t mode = ObjectScreenMode(d, K);
  const bool blended = ShotScreenBlended(d, shot);
  const bool locked = lockObj >= 0 && RootCamera(lockObj) == K;
  const bool distorts = !sphere && CameraLensDistorts(d, K, frame);
  const int32_t r = ImageCardPass(mode, locked, blended, distorts, sphere, pass);
  if (r != 1) return r;
  if (sphere) {
    int32_t across = 0, down = 0;
    ObjectScreenGrid(d, K, across, down);
    const ScreenMesh m = MakeScreenSphere(across, down, GetObjPscnDistance(d, K, frame));
    return DrawScreenMesh(frame, K, m) ? 1 : 0;
  }
  const double a = ShotAspectOr(d, shot, 1.0);
  double fov = 0;
  ObjFovAt(object, frame, fov);
  const ScreenMesh m = MakeCameraScreen(d, K, frame, fov, a);
  return DrawScreenMesh(frame, K, m) ? 1 : 0;
}

bool PerspectWindow::DrawScreenMesh(int32_t frame, int32_t camera, const ScreenMesh& m) {
  ScreenTexture tex;
  // A frame that cannot be had gives no screen: a blank card would hide the
  // scene behind it.
  if (!LoadImageCardTexture(camera, frame, tex)) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex.name);
    return false;
  }
  Transform X;
  ObjXformAt(camera, frame, X);
  glPushMatrix();
  MultXformGL(X);
  if (tex.blended) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glColor4f(1, 1, 1, 1);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(tex.matrix);
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, tex.name);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glDisable(GL_COLOR_MATERIAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, m.xyz.data());
  glTexCoordPointer(2, GL_FLOAT, 0, m.st.data());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.tris.size()), GL_UNSIGNED_INT, m.tris.data());
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_COLOR_MATERIAL);
  if (tex.blended) glDisable(GL_BLEND);
  glPopMatrix();
  glDeleteTextures(1, &tex.name);
  ++screensDrawn;
  return true;
}
