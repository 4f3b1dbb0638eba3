// Mesh textures in the perspective view: each mesh's texture record (its own
// texture image, or a frame of its texture camera's shot mapped by texture
// coordinates or projected live), the texture state of a solid mesh, and the
// edit mesh with its selected faces and vertex dots.
#include "views/perspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "controls/testdoors.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/persp/meshlists.h"
#include "viewmodel/persp/pertex.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr uint32_t kHideMeshSelFlag = 0x80000;   // view flag "Hide mesh selection"
constexpr uint32_t kTexAlphaOnlyFlag = 0x40000;  // view flag "Show only texture alpha"

void Rgba(uint32_t rgb, float alpha) {
  glColor4f((rgb & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, ((rgb >> 16) & 0xFF) / 255.0f, alpha);
}
// A transform as an OpenGL column-major matrix.
void XformToGL(const Transform& t, float m[16]) {
  // The transform keeps its translation in row 3, so t.m[3][0] lands in m[12], where OpenGL looks
  // for the x translation. The fourth element of each row is filled in as 0, 0, 0, 1.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[4 * r + c] = static_cast<float>(t.m[r][c]);
    m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
}
// Needs a current context. The floor of 1 keeps later size limits positive if the query leaves n
// at 0.
GLint MaxTextureSize() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
  return std::max<GLint>(n, 1);
}
// Puts back OpenGL's default unpack state. It belongs to the context and not to the texture, so a
// row length left behind would skew the next upload by any painter.
void ResetUnpack() {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}  // namespace

// Frees the texture name and the record, then clears the slot, so a second call does nothing. An
// index out of range or an empty slot is accepted. The view's context must be current for the name
// to be released.
void PerspectWindow::DeleteMeshTex(int32_t mesh) {
  if (mesh < 0 || static_cast<size_t>(mesh) >= meshTex.size() || !meshTex[mesh]) return;
  if (meshTex[mesh]->texture) glDeleteTextures(1, &meshTex[mesh]->texture);
  delete meshTex[mesh];
  meshTex[mesh] = nullptr;
}

void PerspectWindow::DropMeshTextures() {
  for (size_t m = 0; m < meshTex.size(); ++m) DeleteMeshTex(static_cast<int32_t>(m));
  meshTex.clear();
}

// Replaces the mesh's record with an empty one, growing the table when needed; mesh must not be
// negative. The table holds pointers, so growing it leaves other records in place, and the
// returned reference is good until DeleteMeshTex or DropMeshTextures frees this one.
MeshTexRec& PerspectWindow::FreshMeshTex(int32_t mesh, bool selected) {
  if (meshTex.size() <= static_cast<size_t>(mesh)) meshTex.resize(static_cast<size_t>(mesh) + 1, nullptr);
  DeleteMeshTex(mesh);
  meshTex[mesh] = new MeshTexRec();
  meshTex[mesh]->selState = selected ? 1 : 0;
  return *meshTex[mesh];
}

// Returns 3 for a mesh with its own image, 1 for one with a texture camera and 0 for neither; its
// own image wins when both exist. Kind 2, live projection, can't be told here: the callers derive
// it from projFrame once the record is filled.
int32_t PerspectWindow::MeshTexKind(int32_t mesh) const {
  if (zv::MeshHasTexture(*doc, mesh)) return 3;
  return MeshTextureObject(*doc, mesh) >= 0 ? 1 : 0;
}

// Fills rec from the mesh's own image. On a failed read the record keeps a texture name without an
// image, so PrepareMeshTexture still finds a record and need not read again at every paint.
void PerspectWindow::MakeMeshTexture(int32_t mesh, MeshTexRec& rec) {
  glGenTextures(1, &rec.texture);
  glBindTexture(GL_TEXTURE_2D, rec.texture);
  MeshOwnImage img;
  if (!ReadMeshOwnImage(*doc, mesh, img)) return;  // an unexpected length or no memory: no image
  const OwnTexFormat fmt = img.format;
  const int32_t w = img.width, h = img.height;
  const size_t bytes = img.bytes.size();
  const std::vector<uint8_t>& data = img.bytes;
  const GLint maxSize = MaxTextureSize();
  // Cuts the image to the largest texture size while the row length below keeps the full width:
  // with a limit of 4096, a 5000-wide image uploads 4096 pixels per row and skips the other 904.
  const int32_t cw = std::min<int32_t>(w, maxSize), ch = std::min<int32_t>(h, maxSize);
  const bool npot = npotTextures != 0;
  // The texture sides may exceed the copied part when power-of-two sizes are needed; the texture
  // matrix set at the end makes up for the difference.
  const int32_t tw = TexSideFor(cw, maxSize, npot), th = TexSideFor(ch, maxSize, npot);
  // The padded RGB form has no alpha channel, so the alpha-only view leaves it as it is.
  const bool alphaOnly = UiState(*doc).TestViewFlag(kTexAlphaOnlyFlag) && fmt != OwnTexFormat::Rgb8Padded;
  // Rows of the image's own length: a clamped texture holds the bottom-left part.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  std::vector<uint8_t> alpha8;
  std::vector<float> alphaF;
  switch (fmt) {
    case OwnTexFormat::Rgb8Padded:
      // Rows are padded to 4 bytes: 5 pixels take 15 bytes and the next row starts at byte 16.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // Allocating with no data first lets the image fill just a corner of a larger texture.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_RGB, GL_UNSIGNED_BYTE, data.data());
      break;
    case OwnTexFormat::Rgba8:
      if (alphaOnly) {
        alpha8.resize(bytes / 4);
        for (size_t i = 0; i < alpha8.size(); ++i) alpha8[i] = data[4 * i + 3];
        // The extracted alpha is one byte per pixel with no row padding, so an alignment of 4
        // would slant any width that is not a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, tw, th, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_LUMINANCE, GL_UNSIGNED_BYTE, alpha8.data());
      } else {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
      }
      break;
    case OwnTexFormat::Float4:
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      if (alphaOnly) {
        alphaF.resize(bytes / 16);
        // Alpha is the fourth float of each 16-byte pixel, at offset 12. Copying the bytes avoids
        // reading a float through a byte pointer.
        for (size_t i = 0; i < alphaF.size(); ++i) std::memcpy(&alphaF[i], &data[16 * i + 12], 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, tw, th, 0, GL_LUMINANCE, GL_FLOAT, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_LUMINANCE, GL_FLOAT, alphaF.data());
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_RGBA, GL_FLOAT, data.data());
      }
      break;
    case OwnTexFormat::None: break;
  }
  ResetUnpack();
  std::fill(rec.texMatrix, rec.texMatrix + 16, 0.0f);
  // Scales coordinates 0 to 1 onto the filled part: 300 pixels in a 512-wide texture give 300/512,
  // about 0.586, so the unfilled rest is not sampled across the mesh.
  rec.texMatrix[0] = static_cast<float>(cw) / static_cast<float>(tw);
  rec.texMatrix[5] = static_cast<float>(ch) / static_cast<float>(th);
  rec.texMatrix[10] = rec.texMatrix[15] = 1.0f;
  ++meshTexturesMade;
}

// Fills rec from a frame of the texture camera's shot. The frame fields are set before the first
// early return, so even a record that ends without an image tells which frame it was made for.
void PerspectWindow::MakeProjectedTexture(int32_t mesh, int32_t frame, MeshTexRec& rec) {
  glGenTextures(1, &rec.texture);
  glBindTexture(GL_TEXTURE_2D, rec.texture);
  SceneDoc& d = *doc;
  // Reduces the texture object to its root camera, whose shot, field of view and path are used
  // from here on.
  const int32_t K = RootCamera(MeshTextureObject(d, mesh));
  const ShotTexSource src = MeshTexSourceFor(MeshTextureFrame(d, mesh), frame);
  rec.projFrame = src.projFrame;
  rec.imageFrame = src.imageFrame;
  rec.hasAlpha = src.alpha ? 1 : 0;
  if (K < 0) return;
  const int32_t shot = GetObjShot(d, K);
  if (shot < 0 || shot >= SceneShotCount(d)) return;
  // A matte comes from the installed keyer; without one it has no image.
  DibHeader h{};
  // The matte, the frame with alpha and the plain frame all arrive in meshTexBits as four bytes
  // per pixel, which is why one upload serves the three.
  const bool have = src.image == ShotTexImage::Matte
                        ? GetMeshTexMatte(d, shot, src.frame, meshTexBits, h)
                        : GetMeshTexFrame(d, shot, src.frame, src.image == ShotTexImage::FrameAlpha, meshTexBits, h);
  if (!have) return;
  // The height may be negative in a bitmap header, where the sign gives the row order, so its size
  // is taken.
  const int32_t W = h.width, H = std::abs(h.height);
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  // A projection frame of 0 or more means live projection: the planes come from the camera at the
  // current frame, and the plate area from where the mesh's vertices fall. Otherwise the mesh's
  // own texture coordinates give the area.
  if (src.projFrame >= 0) {
    double fov = 0;
    ObjFovAt(K, frame, fov);
    Transform M, C;
    MeshXformAt(mesh, frame, M);
    ObjXformAt(K, frame, C);
    float meshToCam[16];
    // Transforms apply left to right: mesh to world by M, then world to camera by the inverse of
    // C. Swapping them would project from the wrong place.
    XformToGL(M * Transform::Inverse(C), meshToCam);
    const double a = ShotAspectOr(d, shot, 1.0);
    MeshProjectionPlanes(fov, a, nearClip, farClip, meshToCam, rec.projPlanes);
    GMCache* c = GetMeshCache(d, mesh, frame);
    std::vector<float> xyz;
    // A cache that can't be used or updated leaves xyz empty, and the bounds function gets no
    // points.
    if (c && c->Usable() && c->Update(false)) {
      xyz.reserve(3 * static_cast<size_t>(c->vertexCount));
      for (int32_t v = 0; v < c->vertexCount; ++v) {
        const Vector p = c->GetVertex(v);
        xyz.insert(xyz.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
      }
    }
    if (!MeshProjectedUVBounds(rec.projPlanes, xyz, lo, hi)) return;  // the mesh is behind the camera
  } else {
    Point plo, phi;
    MeshTextureRange(d, mesh, plo, phi);
    lo[0] = plo.x, lo[1] = plo.y, hi[0] = phi.x, hi[1] = phi.y;
  }
  const GLint maxSize = MaxTextureSize();
  // Picks the part of the plate that the bounds cover, so a small mesh need not upload the whole
  // frame, and the matrix that maps coordinates into that part.
  ProjTexRect r = MakeProjTexRect(W, H, lo[0], lo[1], hi[0], hi[1], maxSize, npotTextures != 0);
  // A whole-plate texture larger than the largest one: the power-of-two sizes instead.
  if (r.ok && (r.texW > maxSize || r.texH > maxSize)) r = MakeProjTexRect(W, H, lo[0], lo[1], hi[0], hi[1], maxSize, false);
  if (!r.ok) return;
  // The source has four channels in both cases; with GL_RGB storage its alpha is dropped and the
  // mesh draws opaque.
  glTexImage2D(GL_TEXTURE_2D, 0, rec.hasAlpha ? GL_RGBA : GL_RGB, r.texW, r.texH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  // The covered rectangle straight from the plate's rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, W);
  // The skips move the start of the read to the rectangle: with x0 = 100, y0 = 50 and W = 1920, it
  // begins 50 * 1920 + 100 = 96100 pixels into the buffer.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, meshTexBits.bits);
  ResetUnpack();
  std::copy(r.matrix, r.matrix + 16, rec.texMatrix);
  // Kept for MeshTexDoor, which reports the last rectangle.
  lastProjRect = r;
  ++meshTexturesMade;
}

// Returns what ApplyMeshTexture and EndMeshTexture need, making the texture again when there is no
// record or the old one no longer suits the selection or frame. The result points into the table,
// so it must not be used after the record is dropped. Kind 0 means an untextured mesh, for which
// both calls do nothing.
MeshTexUse PerspectWindow::PrepareMeshTexture(int32_t frame, int32_t mesh, bool selected) {
  MeshTexUse u;
  const int32_t kind = MeshTexKind(mesh);
  if (kind == 0 || !doc) return u;
  MeshTexRec* r = static_cast<size_t>(mesh) < meshTex.size() ? meshTex[mesh] : nullptr;
  if (r && MeshTexNeedsRebuild(*r, selected, frame)) r = nullptr;
  if (!r) {
    r = &FreshMeshTex(mesh, selected);
    if (kind == 3)
      MakeMeshTexture(mesh, *r);
    else
      MakeProjectedTexture(mesh, frame, *r);
  }
  u.rec = r;
  // A texture camera's record with a projection frame becomes kind 2, whose coordinates are
  // generated and not read from the mesh.
  u.kind = kind == 1 && r->projFrame >= 0 ? 2 : kind;
  u.alpha = r->hasAlpha != 0;
  return u;
}

// Sets the texture state for one mesh; pair it with EndMeshTexture, given the same u. It replaces
// the texture matrix without a push, so textured draws can't be nested.
void PerspectWindow::ApplyMeshTexture(const MeshTexUse& u, uint32_t env, bool nearest) {
  if (u.kind == 0 || !u.rec) return;
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(u.rec->texMatrix);
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, u.rec->texture);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(env));
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  // The textures have no mipmaps, and OpenGL's default minifying filter wants them: without this
  // setting the texture would be incomplete and not show.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // Clamping keeps filtering at the border from wrapping round to the opposite side.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // With color material off, glColor no longer changes the lit material; EndMeshTexture turns it
  // back on.
  if (nearest) glDisable(GL_COLOR_MATERIAL);
  if (u.kind == 2) {
    // Rows 0, 1 and 3 of the projection planes generate s, t and q.
    const float* P = u.rec->projPlanes;
    const GLenum coord[3] = {GL_S, GL_T, GL_Q};
    const GLenum gen[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q};
    const int rows[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
      // The matrix is stored by columns, so one row is picked with a stride of 4: row 3 is P[3],
      // P[7], P[11], P[15]. It feeds q, by which s and t are divided to give the perspective; row
      // 2, the depth, is not needed.
      const float plane[4] = {P[rows[i]], P[4 + rows[i]], P[8 + rows[i]], P[12 + rows[i]]};
      glTexGeni(coord[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      glTexGenfv(coord[i], GL_OBJECT_PLANE, plane);
      glEnable(gen[i]);
    }
  }
}

// Undoes ApplyMeshTexture. Coordinate generation must go off too, or the next textured mesh would
// ignore its own coordinates.
void PerspectWindow::EndMeshTexture(const MeshTexUse& u) {
  if (u.kind == 0) return;
  glDisable(GL_TEXTURE_2D);
  if (u.kind == 2) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_Q);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_COLOR_MATERIAL);
}

uint32_t PerspectWindow::SolidMeshTexEnv(int32_t mesh, bool selected, bool translucent) const {
  return MeshTexEnv(selected, translucent, MeshTextureLit(*doc, mesh));
}

// One draw of the edit mesh: its values and what its passes share.
struct EditMeshDraw {
  // The cache is borrowed from GetMeshCache and stays bound from BeginEditMesh to the end of
  // DrawEditMesh.
  GMCache* c = nullptr;
  int32_t frame = 0, mesh = -1;
  bool solid = false, hideSel = false, translucent = false, backFaces = false, vtxColors = false;
  bool texBlend = false, culled = false, haveNormals = false;
  uint32_t own = 0, sel = 0;
  float opacity = 1.0f;
  MeshTexUse tex;
  // In wireframe each face is a loop of its three edges; BeginEditMesh switches to filled
  // triangles for a solid view.
  GLenum prim = GL_LINE_LOOP;
  FVector eye;
  MeshListView<MeshFace> faces;
  MeshListView<int32_t> faceFlags;
  int32_t nf = 0;
  std::vector<int32_t> vflags;
  EditMeshStates st;
  float Alpha() const { return translucent ? opacity : 1.0f; }
};

namespace {

// Which faces and vertices of the edit mesh are drawn.
void EditMeshShown(const SceneDoc& d, EditMeshDraw& e) {
  GMCache* c = e.c;
  // Facing is worked out for this eye, so e.eye must already be set by BeginEditMesh. Without
  // facing bits no face counts as front.
  const bool haveBits = c->CheckFaces(Vector(e.eye.x, e.eye.y, e.eye.z));
  e.faces = MeshFaceList(d, e.mesh);
  e.faceFlags = MeshFaceFlagList(d, e.mesh);
  e.vflags = MeshVertexFlagList(d, e.mesh).Copy();
  // The scene's face list and the cache may differ in length, and the shorter one bounds the loops
  // here and in DrawEditFaces.
  e.nf = std::min(e.faces.count, c->faceCount);
  const int32_t nf = e.nf;
  std::vector<int32_t> faceIdx(3 * static_cast<size_t>(std::max(nf, 0)));
  std::vector<uint8_t> front(static_cast<size_t>(std::max(nf, 0)));
  for (int32_t f = 0; f < nf; ++f) {
    const bool usable = c->FaceUsable(f);
    // Index -1 marks the corners of a face that can't be used, which keeps the face's slot so that
    // face numbers still match the flags.
    for (int k = 0; k < 3; ++k) faceIdx[3 * size_t(f) + k] = usable ? e.faces.data[f].v[k] : -1;
    front[f] = usable && haveBits && c->FrontFacing(f) ? 1 : 0;
  }
  e.st = EditMeshVisibility(static_cast<size_t>(c->vertexCount), faceIdx, front, e.faceFlags.Copy(), e.vflags,
                            e.backFaces, MeshShowsVertices(d, e.mesh));
}

// The unselected or the selected shown faces.
void DrawEditFaces(const EditMeshDraw& e, bool selected) {
  const MeshFace* faces = e.faces.data;
  const int32_t nFf = e.faceFlags.data ? e.faceFlags.count : 0;
  for (int32_t f = 0; f < e.nf; ++f) {
    if (!e.st.face[f] || (f < nFf && e.faceFlags.data[f] != 0) != selected) continue;
    // The normal is set per face, which gives flat shading and is one reason why each face has its
    // own draw call.
    if (e.haveNormals) glNormal3fv(&e.c->faceNormals[3 * int64_t(f)]);
    const GLuint idx[3] = {static_cast<GLuint>(faces[f].v[0]), static_cast<GLuint>(faces[f].v[1]),
                           static_cast<GLuint>(faces[f].v[2])};
    glDrawElements(e.prim, 3, GL_UNSIGNED_INT, idx);
  }
}

}  // namespace

// Reads the mesh's settings and sets the state the later passes share. It leaves a pushed
// modelview matrix, possibly blending and a closed depth mask, and a bound vertex array, which
// DrawEditMesh undoes at its end.
void PerspectWindow::BeginEditMesh(EditMeshDraw& e) {
  SceneDoc& d = *doc;
  e.solid = showSolid != 0;
  e.hideSel = UiState(d).TestViewFlag(kHideMeshSelFlag);
  e.own = static_cast<uint32_t>(zv::GetMeshColorRGB(d, e.mesh, e.frame));
  e.sel = static_cast<uint32_t>(PrefColor(PREFCOLOR_SELECTED_MESH));
  e.opacity = static_cast<float>(MeshOpacityOf(d, e.mesh));
  e.translucent = e.opacity < 1.0f;
  e.backFaces = MeshBackFaces(d, e.mesh);
  e.vtxColors = MeshHasVertexColors(d, e.mesh);
  // The edit mesh's texture lives only during this draw.
  MeshTexRec& rec = FreshMeshTex(e.mesh, false);
  if (e.solid) {
    glEnable(GL_LIGHTING);
    const int32_t kind = MeshTexKind(e.mesh);
    if (kind == 3) MakeMeshTexture(e.mesh, rec);
    else if (kind == 1) MakeProjectedTexture(e.mesh, e.frame, rec);
    e.tex.rec = &rec;
    e.tex.kind = kind == 1 && rec.projFrame >= 0 ? 2 : kind;
    e.tex.alpha = rec.hasAlpha != 0;
    e.prim = GL_TRIANGLES;
  }
  e.eye = PushMeshXform(e.mesh, e.frame);
  e.texBlend = e.tex.kind == 3 || e.tex.alpha;
  if (e.texBlend || e.translucent) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Depth writes stop just for a mesh that is translucent by opacity alone, so its faces don't
    // hide one another. DrawEditMesh reopens the mask under the same condition.
    if (!e.texBlend) glDepthMask(GL_FALSE);
  }
  e.c->Bind(GMC_BIND_VTX);
  e.haveNormals = e.c->ComputeFaceNormals();
}

// Draws the unselected faces first and the selected ones over them. EditMeshShown must have run,
// since it fills the face list and the visibility used here.
void PerspectWindow::DrawEditMeshFaces(EditMeshDraw& e) {
  GMCache* c = e.c;
  if (e.tex.kind != 0) {
    // Kind 2 generates its coordinates, so the mesh's own are bound for the other kinds alone.
    if (e.tex.kind != 2) c->Bind(GMC_BIND_TEXC);
    ApplyMeshTexture(e.tex, EditMeshTexEnv(e.hideSel, e.translucent), false);
    glEnable(GL_COLOR_MATERIAL);
  }
  e.culled = !e.backFaces && e.solid;
  if (e.culled) {
    glEnable(GL_CULL_FACE);
    // Inward normals mean the visible side counts as back, so the culled side is swapped.
    glCullFace(MeshNormalsInward(*doc, e.mesh) ? GL_FRONT : GL_BACK);
  }
  // Unselected faces.
  if (!e.translucent) {
    // A bound colour array overrides the current colour, so the colour set below matters for
    // meshes without vertex colours.
    if (e.vtxColors) c->Bind(GMC_BIND_COLOR);
    Rgba(e.own, 1.0f);
  } else {
    Rgba(e.hideSel ? 0xFFFFFFu : e.own, e.opacity);
  }
  DrawEditFaces(e, false);
  // The array goes before the selected faces, which would otherwise show vertex colours and not
  // the selection colour. The current colour is undefined after an array draw, hence the new Rgba
  // below.
  if (e.vtxColors) c->Unbind(GMC_BIND_COLOR);
  // Lets selected faces pass at equal depth. In wireframe, two triangles that share an edge draw
  // it twice; with GL_LESS the unselected colour drawn first would stay.
  glDepthFunc(GL_LEQUAL);
  if (e.tex.kind != 0 && e.hideSel) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  // Selected faces.
  Rgba(e.sel, e.Alpha());
  DrawEditFaces(e, true);
  if (e.solid) glDisable(GL_LIGHTING);
  if (e.culled) {
    glDisable(GL_CULL_FACE);
    // GL_BACK is OpenGL's default, restored for painters that enable culling without choosing a
    // side.
    glCullFace(GL_BACK);
  }
  if (e.tex.kind != 0) {
    if (e.tex.kind != 2) c->Unbind(GMC_BIND_TEXC);
    EndMeshTexture(e.tex);
  }
}

// Draws the outline of a solid mesh, then a dot for each shown vertex, selected ones last so that
// they lie on top. It runs after the faces so that their depth hides dots behind them.
void PerspectWindow::DrawEditMeshDots(EditMeshDraw& e) {
  GMCache* c = e.c;
  if (e.solid && outlineSolid) {
    Rgba(e.own, e.Alpha());
    glLineWidth(2 * dpiScale);
    glDepthFunc(GL_LEQUAL);
    DrawMeshEdges(e.frame, e.mesh, !e.backFaces, e.eye);
    glDepthFunc(GL_LESS);
    glLineWidth(dpiScale);
  }
  // Vertex dots: at the faces' own depth they pass (the outline left GL_LESS).
  glDepthFunc(GL_LEQUAL);
  const bool blendWas = e.texBlend || e.translucent;
  // Smoothed dots need blending for their rims. It is turned on here when the mesh itself did not
  // need it, and off again at the end under the same test.
  if (!blendWas) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  double big = SceneBigVertexSize(*doc);
  // A zero, negative or non-finite size from the scene becomes 5, since glPointSize rejects sizes
  // of 0 or less.
  if (big <= 0 || !std::isfinite(big)) big = 5;
  glPointSize(static_cast<float>(big) * dpiScale);
  glEnable(GL_POINT_SMOOTH);
  if (e.vtxColors) c->Bind(GMC_BIND_COLOR);
  Rgba(e.own, e.Alpha());
  // Restarted at each draw, so the count MeshTexDoor writes is that of the latest edit draw.
  editDotCalls = 0;
  // Neighbouring vertices of the same state share one call: shown, unselected vertices 4, 5 and 6
  // make a single run with first 4 and count 3.
  for (const VertexRun& r : EditMeshVertexRuns(e.st.vertex, e.vflags, false)) {
    glDrawArrays(GL_POINTS, r.first, r.count);
    ++editDotCalls;
  }
  if (e.vtxColors) c->Unbind(GMC_BIND_COLOR);
  Rgba(e.sel, e.Alpha());
  for (const VertexRun& r : EditMeshVertexRuns(e.st.vertex, e.vflags, true)) {
    glDrawArrays(GL_POINTS, r.first, r.count);
    ++editDotCalls;
  }
  glDisable(GL_POINT_SMOOTH);
  glPointSize(dpiScale);
  if (!blendWas) glDisable(GL_BLEND);
}

// Runs the passes in a fixed order: BeginEditMesh finds the eye, EditMeshShown uses it to choose
// faces and vertices, and the two painters read that choice. The return above them comes before
// any state is changed, so an unusable cache needs no cleanup.
void PerspectWindow::DrawEditMesh(int32_t frame, int32_t mesh) {
  EditMeshDraw e;
  e.frame = frame;
  e.mesh = mesh;
  e.c = GetMeshCache(*doc, mesh, frame);
  if (!e.c || !e.c->Usable() || !e.c->Update(false)) return;
  meshVbos->BindMeshVBO(e.c);
  BeginEditMesh(e);
  EditMeshShown(*doc, e);
  DrawEditMeshFaces(e);
  DrawEditMeshDots(e);
  e.c->Unbind(0xFFFFFFFFu);
  // Mirrors BeginEditMesh: with texture blending the depth mask was left open, so there is just
  // the blending to end.
  if (e.texBlend) {
    glDisable(GL_BLEND);
  } else if (e.translucent) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  // Matches the push made by PushMeshXform in BeginEditMesh.
  glPopMatrix();
  glDepthFunc(GL_LESS);
  // The edit texture is made again at each draw, so edits to the mesh show at once.
  DeleteMeshTex(mesh);
  ++editMeshDraws;
}

// Test door of the mesh textures: IDT_PERSP_TEX_STATE writes "textures-made edit-draws
// dot-calls x0 y0 width height texW texH" (the last projected rectangle) to
// permeshtex.txt in the user folder and clears the counts; IDT_PERSP_TEX_NPOT
// + off or on non-power-of-two textures, IDT_PERSP_TEX_ALPHA_ONLY + off or on the view flag
// "Show only texture alpha" (every record is made again).
LRESULT PerspectWindow::MeshTexDoor(int32_t k) {
  if (k == IDT_PERSP_TEX_STATE) {
    if (FILE* o = std::fopen(TestDoorFile("permeshtex.txt").c_str(), "wb")) {
      const ProjTexRect& r = lastProjRect;
      std::fprintf(o, "%d %d %d %d %d %d %d %d %d\n", meshTexturesMade, editMeshDraws, editDotCalls, r.x0, r.y0,
                   r.width, r.height, r.texW, r.texH);
      std::fclose(o);
    }
    meshTexturesMade = editMeshDraws = 0;
    return 1;
  }
  if (k >= IDT_PERSP_TEX_NPOT && k <= IDT_PERSP_TEX_ALPHA_ONLY + 1) {
    // Both settings are read while a texture is being made, so kept records would go on showing
    // the old form. Deleting them needs the view's context current, hence the Begin.
    if (glContext && surface.Begin()) DropMeshTextures();
    // The distance from the base id is the value: the id itself gives 0 and the next one gives 1.
    if (k < IDT_PERSP_TEX_ALPHA_ONLY) npotTextures = k - IDT_PERSP_TEX_NPOT;
    else if (doc) UiState(*doc).SetViewFlag(kTexAlphaOnlyFlag, k == IDT_PERSP_TEX_ALPHA_ONLY + 1);
    RedrawNow();
    return 1;
  }
  return 0;
}
