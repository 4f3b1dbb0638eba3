// The perspective view's shadows: for each catcher and light the catcher and
// the casters drawn from the light into an off-screen framebuffer as grey
// levels, the red channel read back and projected onto the catcher as an
// alpha texture over the scene's shadow colour; without catchers or
// framebuffers, casters flattened onto z = 0. The matrices come from
// viewmodel/pershado.
#include "views/perspect.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "controls/testdoors.h"
#include "foundation/crash.h"
#include "mesh/gmcache.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/persp/pershado.h"
#include "viewmodel/base/sceneface.h"
#include "viewports/glerror.h"
#include "viewports/glprocs.h"

namespace {

// Draws shadows in one of two ways, chosen by DrawShadows from the shown catchers and casters. For
// each catcher and light, RenderShadowMap fills shadowBuf, SetupView brings the view back, and
// ProjectShadow lays the map over the catcher. One framebuffer and one buffer serve these pairs in
// turn, so a map must be projected before the next is rendered. Both are kept between frames until
// the resolution changes or EndShadowOGL runs. savedFbo carries the caller's binding from
// BindShadowOGL to UnbindShadowOGL, which matters when a movie is itself drawing into a
// framebuffer.
std::string At(const char* step, int line) {
  return std::string(step ? "on " : "at ") + (step ? std::string(step) + " at " : std::string()) + __FILE__ +
         " line " + std::to_string(line);
}

void ShadowColor(const SceneDoc& d, float out[3]) {
  const int32_t c = SceneShadowColor(d);
  out[0] = (c & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = ((c >> 16) & 0xFF) / 255.0f;
}

// Leaves culling off for a mesh that shows its back faces. With normals pointing inwards the front
// faces are dropped instead of the back ones. Callers turn GL_CULL_FACE off again after drawing.
void CullFor(const SceneDoc& d, int32_t mesh) {
  if (MeshBackFaces(d, mesh)) return;
  glEnable(GL_CULL_FACE);
  glCullFace(MeshNormalsInward(d, mesh) ? GL_FRONT : GL_BACK);
}

}  // namespace

// Sends vertices only: the matrices, colour and culling are the caller's. Returns false, with
// nothing drawn, when the mesh has no usable cache. The buffer table is made at first use.
bool PerspectWindow::DrawShadowMesh(int32_t mesh, int32_t frame) {
  GMCache* c = GetMeshCache(*doc, mesh, frame);
  if (!c || !c->Usable() || !c->Update(false)) return false;
  if (!meshVbos) meshVbos = new MeshVBOTable(*doc);
  meshVbos->BindMeshVBO(c);
  c->Bind(GMC_BIND_VTX);
  c->Draw();
  // The vertex buffer too: later client-memory arrays must not read it.
  c->Unbind(0xFFFFFFFFu);
  return true;
}

void PerspectWindow::DrawShadows(int32_t frame) {
  // Zeroed ahead of the early returns, so a frame without shadows reports 0 and not the counts of
  // the frame before.
  shadowMapsDrawn = groundShadowsDrawn = 0;
  if (select_mode || !doc) return;
  SceneDoc& d = *doc;
  const int32_t nmesh = SceneMeshCount(d);
  if (nmesh == 0) return;
  std::vector<int32_t> catchers, casters;
  for (int32_t m = 0; m < nmesh; ++m) {
    if (!MeshShown(d, m)) continue;
    // A mesh can land in both lists; RenderShadowMap then leaves it out as a caster on itself.
    if (MeshCatchesShadows(d, m)) catchers.push_back(m);
    if (MeshCastsShadows(d, m)) casters.push_back(m);
  }
  if (catchers.empty() && casters.empty()) return;
  const std::vector<int32_t> lights = ChooseShadowLights(d);
  // Grey levels and the shadow colour go in unlit.
  glDisable(GL_LIGHTING);
  LoadFramebufferProcs();
  if (catchers.empty() || !FramebufferProcsPresent()) {
    for (int32_t m : casters)
      for (int32_t l : lights) DrawGroundShadow(l, m, frame);
    return;
  }
  GLint maxTex = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  // A preference of 4096 on a driver limited to 2048 gives 2048.
  const int32_t res = std::min<int32_t>(maxTex, PrefInt(PREF_shadowRes, 1024));
  // No map of no size: a resolution of 0 or less gives no shadow-map shadows.
  if (res <= 0) return;
  // The framebuffer has the old size, so it is deleted here and StartShadowOGL makes a new one.
  if (res != shadowRes || shadowBuf.empty()) {
    EndShadowOGL();
    CheckGLError(At("EndShadowOGL()", 105).c_str());
    try {
      // Gives the old memory back before asking for the new, so the two never exist together. A
      // map holds one byte a texel: 1024 by 1024 takes 1048576 bytes.
      std::vector<uint8_t>().swap(shadowBuf);
      shadowBuf.resize(static_cast<size_t>(res) * static_cast<size_t>(res));
    } catch (const std::bad_alloc&) {
      // A size of 0 differs from any usable resolution, so the next frame tries the allocation
      // again.
      shadowRes = 0;
      return;
    }
    shadowRes = res;
  }
  if (!StartShadowOGL()) return;
  for (int32_t c : catchers)
    for (int32_t l : lights) {
      RenderShadowMap(l, c, frame);
      // CastShadowMap has replaced the viewport, projection and modelview, and the projection
      // needs the view's own.
      SetupView(frame);
      ProjectShadow(l, c, frame);
      ++shadowMapsDrawn;
    }
  SetupView(frame);
}

// Makes the framebuffer once and returns true at once while it exists. The earlier binding is put
// back after creation, or the rest of the frame would go into the shadow map.
bool PerspectWindow::StartShadowOGL() {
  if (shadoFBO != 0) return true;
  GLint saved = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  savedFbo = static_cast<uint32_t>(saved);
  const GLenum status = MakeColorDepthFramebuffer(shadowRes, shadowRes, shadoFBO, shadowColorRb, shadowDepthRb);
  pglBindFramebuffer(GL_FRAMEBUFFER, savedFbo);
  savedFbo = 0;
  CheckGLError(At("StartShadowOGL()", 117).c_str());
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    EndShadowOGL();
    return false;
  }
  return true;
}

void PerspectWindow::BindShadowOGL() {
  GLint saved = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  savedFbo = static_cast<uint32_t>(saved);
  pglBindFramebuffer(GL_FRAMEBUFFER, shadoFBO);
  // Black means no shadow, so texels that no caster covers stay clear.
  glClearColor(0, 0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void PerspectWindow::UnbindShadowOGL() {
  // Rows in shadowBuf have no padding. With an alignment of 4, a resolution of 1022 would be
  // written as rows of 1024 bytes and run past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, shadowRes, shadowRes, GL_RED, GL_UNSIGNED_BYTE, shadowBuf.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  pglBindFramebuffer(GL_FRAMEBUFFER, savedFbo);
  savedFbo = 0;
  // The view's colour material again.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

// Returns early when no framebuffer exists, so it can be called freely; otherwise its context must
// be current.
void PerspectWindow::EndShadowOGL() {
  if (shadoFBO == 0) return;
  GLint saved = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  savedFbo = static_cast<uint32_t>(saved);
  pglBindFramebuffer(GL_FRAMEBUFFER, shadoFBO);
  if (shadowColorRb) {
    pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    GLuint rb = shadowColorRb;
    pglDeleteRenderbuffers(1, &rb);
    shadowColorRb = 0;
  }
  if (shadowDepthRb) {
    pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    GLuint rb = shadowDepthRb;
    pglDeleteRenderbuffers(1, &rb);
    shadowDepthRb = 0;
  }
  // If the framebuffer being deleted was itself bound, the binding goes to 0 instead of back to
  // it.
  pglBindFramebuffer(GL_FRAMEBUFFER, savedFbo == shadoFBO ? 0 : savedFbo);
  savedFbo = 0;
  GLuint fbo = shadoFBO;
  pglDeleteFramebuffers(1, &fbo);
  shadoFBO = 0;
}

// Leaves in shadowBuf the grey levels that the light throws on this catcher.
int32_t PerspectWindow::RenderShadowMap(int32_t light, int32_t catcher, int32_t frame) {
  SceneDoc& d = *doc;
  BindShadowOGL();
  CheckGLError(At("BindShadowOGL()", 184).c_str());
  glDisable(GL_LIGHTING);
  // The catcher is drawn at level 0. Its depth hides casters that lie behind it as seen from the
  // light, so they don't shade it.
  CastShadowMap(light, catcher, catcher, frame);
  CheckGLError(At("CastShadowMap(lno, m_recv, m_recv, frm)", 190).c_str());
  const int32_t n = SceneMeshCount(d);
  for (int32_t m = 0; m < n; ++m)
    if (m != catcher && MeshShown(d, m) && MeshCastsShadows(d, m)) CastShadowMap(light, catcher, m, frame);
  UnbindShadowOGL();
  CheckGLError(At("UnbindShadowOGL()", 203).c_str());
  return 1;
}

int32_t PerspectWindow::CastShadowMap(int32_t light, int32_t catcher, int32_t mesh, int32_t frame) {
  float mv[16], proj[16];
  // Without matrices for this light and mesh, nothing is drawn and the map stays as it is.
  if (!ShadowMatrices(*this, light, mesh, catcher, frame, mv, proj)) return 1;
  glViewport(0, 0, shadowRes, shadowRes);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(proj);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(mv);
  // The level becomes the alpha of the projected shadow: 0.6 is stored as 153 of 255.
  const float level = mesh == catcher ? 0.0f : static_cast<float>(MeshShadowLevel(*doc, mesh));
  glColor3f(level, level, level);
  CullFor(*doc, mesh);
  DrawShadowMesh(mesh, frame);
  glDisable(GL_CULL_FACE);
  return 1;
}

// Draws the catcher a second time over itself, with texture coordinates generated from its own
// vertices. The call relies on shadowBuf still holding the map for this light and catcher.
int32_t PerspectWindow::ProjectShadow(int32_t light, int32_t catcher, int32_t frame) {
  SceneDoc& d = *doc;
  float M[16];
  if (!ShadowMatrices(*this, light, catcher, catcher, frame, M, nullptr)) return 1;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An alpha-only texture under GL_REPLACE keeps the colour set by glColor4f and supplies just the
  // alpha.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, shadowRes, shadowRes, 0, GL_ALPHA, GL_UNSIGNED_BYTE, shadowBuf.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const GLenum coords[3] = {GL_S, GL_T, GL_Q};
  const GLenum gens[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q};
  // M is stored by columns, so each plane gathers one row of it: for row 3, elements 3, 7, 11 and
  // 15. Rows 0, 1 and 3 give s, t and q. The divide by q makes the perspective, and row 2 is not
  // needed for a flat texture.
  const int rows[3] = {0, 1, 3};
  for (int k = 0; k < 3; ++k) {
    const GLfloat plane[4] = {M[rows[k]], M[4 + rows[k]], M[8 + rows[k]], M[12 + rows[k]]};
    glTexGeni(coords[k], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(coords[k], GL_OBJECT_PLANE, plane);
    glEnable(gens[k]);
  }
  float rgb[3];
  ShadowColor(d, rgb);
  glColor4f(rgb[0], rgb[1], rgb[2], 1.0f);
  PushMeshXform(catcher, frame);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pulls the second drawing towards the eye, so that with GL_LEQUAL it is not lost against the
  // same surface already in the depth buffer.
  glPolygonOffset(-1, -1);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  // An alpha of 0.6 with a black shadow colour leaves 0.4 of what is there; an alpha of 0 changes
  // nothing.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  CullFor(d, catcher);
  DrawShadowMesh(catcher, frame);
  glDisable(GL_CULL_FACE);
  // From here the blend, depth, offset and texture state is put back for the drawing that follows.
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
  glPopMatrix();
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0, 0);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &tex);
  for (GLenum g : gens) glDisable(g);
  return 1;
}

// Flattens the caster itself, with no map. S is multiplied in before the mesh's own matrix, so
// vertices are first placed in the scene and then flattened. If GroundShadowMatrix gives nothing,
// the return comes before the push and the matrix stack stays balanced.
void PerspectWindow::DrawGroundShadow(int32_t light, int32_t caster, int32_t frame) {
  SceneDoc& d = *doc;
  float S[16];
  if (!GroundShadowMatrix(d, light, frame, S)) return;
  glPushMatrix();
  glMultMatrixf(S);
  Transform M;
  MeshXformAt(caster, frame, M);
  float m[16];
  XformToMatrix4f(M, m);
  glMultMatrixf(m);
  float rgb[3];
  ShadowColor(d, rgb);
  glColor4f(rgb[0], rgb[1], rgb[2], static_cast<float>(MeshShadowLevel(d, caster)));
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  CullFor(d, caster);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (DrawShadowMesh(caster, frame)) ++groundShadowsDrawn;
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDepthFunc(GL_LESS);
  glPopMatrix();
}

// Test door: the shadow pass of the last frame to perspshadow.txt as
// "res fbo maps ground shaded-texels largest-level"; answers 1.
LRESULT PerspectWindow::ShadowDoor() {
  // Draws first, so the figures belong to the present state of the scene.
  RedrawNow();
  int64_t shaded = 0;
  int32_t most = 0;
  // Looks at the last map read back, not at the sum of the maps: bytes 0, 0, 153 and 204 give 2
  // shaded texels and a largest level of 204.
  for (uint8_t b : shadowBuf) shaded += b != 0, most = std::max<int32_t>(most, b);
  if (FILE* f = std::fopen(TestDoorFile("perspshadow.txt").c_str(), "wb")) {
    std::fprintf(f, "%d %d %d %d %lld %d\n", shadowRes, shadoFBO ? 1 : 0, shadowMapsDrawn, groundShadowsDrawn,
                 static_cast<long long>(shaded), most);
    std::fclose(f);
  }
  return 1;
}
