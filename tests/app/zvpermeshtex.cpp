// Native helper of the mesh-texture test, built against the engine library:
//   zvpermeshtex scene IN OUT MODE
// adds to the scene IN (a camera on a plate) a solved pose for the camera on
// every frame (at the origin looking along +Y, Z up) and a plane 30 units in
// front of it from (-8, 30, -4.5) to (8, 30, 4.5), two-sided, texture
// coordinates (0, 0) at the lower left to (1, 1) at the upper right. MODE:
//   own     an 8 x 6 RGBA texture of its own, opaque, texel (i, j) (j from
//           the bottom) = (37 i + 20, 29 j + 60, 11 (i + j) + 90) as bytes
//   alpha   the same with alpha 30 (i + j) + 15 (a byte), shown as its alpha only
//   shot C  the camera's shot with texture frame code C, the texture
//           coordinates and UV rectangle (0.25, 0.25)-(0.75, 0.75)
//   edit    the plane as the edit mesh, split into a 4 x 3 grid of quads,
//           face 0 and 1 and vertex 6 selected
//   lens K  no plane: the camera gets a Classic lens of distortion K and
//           its projection screen always (32 x 18 grid)
//   keyed   the plane of "own" behind the camera's projection screen: the
//           shot keyed by green screen, its screen when needed (so after
//           the meshes, blended), 10 units in front of the camera (32 x 18)
// and prints "colour INDEX VALUE" lines (21 the selection, 325 the background).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "viewmodel/base/uistate.h"

namespace {

Transform LookingAlongY() {
  Transform t;
  t.SetRow(0, Vector(1, 0, 0));
  t.SetRow(1, Vector(0, 0, 1));
  t.SetRow(2, Vector(0, -1, 0));
  t.SetRow(3, Vector(0, 0, 0));
  return t;
}

int Scene(const char* in, const char* out, const char* mode, int code, double kLens) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  const int32_t cam = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(0, A_SHOT, shot, SHOT_START);
  for (int32_t f = 0; f < 4; ++f) SetObjSolvedTransform(doc, cam, f, LookingAlongY(), 1, 0);
  doc.SetInt(0xFFFFFF, A_SCENE, SCENE_AMBIENTCOLOR);
  if (std::strcmp(mode, "lens") == 0) {
    SetObjAdvLensType(doc, cam, 1);
    doc.SetDouble(kLens, A_OBJECT, cam, OBJ_DISTORT);
    doc.SetInt(3, A_OBJECT, cam, OBJ_PSCNMODE);
    doc.SetInt(32, A_OBJECT, cam, OBJ_PSCNHGRID);
    doc.SetInt(18, A_OBJECT, cam, OBJ_PSCNVGRID);
    std::printf("colour 325 %d\n", PrefColor(325) & 0xFFFFFF);
    doc.AcceptUndo("setup");
    doc.file_name.Assign(out);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
  }
  const bool edit = std::strcmp(mode, "edit") == 0;
  const int32_t nx = edit ? 4 : 1, nz = edit ? 3 : 1;
  const int32_t r = zv::NewMesh(doc);
  doc.SetString("Plane", A_MESH, r, MESH_NAME);
  const bool shotTex = std::strcmp(mode, "shot") == 0;
  const double lo = shotTex ? 0.25 : 0.0, span = shotTex ? 0.5 : 1.0;
  for (int32_t j = 0; j <= nz; ++j)
    for (int32_t i = 0; i <= nx; ++i) {
      const int32_t v = j * (nx + 1) + i;
      zv::SetMeshVtx(doc, r, v, Vector(-8 + 16.0 * i / nx, 30, -4.5 + 9.0 * j / nz));
      zv::SetMeshTexCo(doc, r, v, Point(lo + span * i / nx, lo + span * j / nz));
    }
  int32_t f = 0;
  for (int32_t j = 0; j < nz; ++j)
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t a = j * (nx + 1) + i, b = a + 1, c = a + nx + 2, d = a + nx + 1;
      MeshFace f0{}, f1{};
      f0.v[0] = a, f0.v[1] = b, f0.v[2] = c, f0.flg = 3;  // the diagonal c-a is no edge
      f1.v[0] = a, f1.v[1] = c, f1.v[2] = d, f1.flg = 6;
      zv::SetMeshFace(doc, r, f++, f0);
      zv::SetMeshFace(doc, r, f++, f1);
    }
  doc.SetInt(-1, A_MESH, r, MESH_PARENT);
  doc.SetInt(1, A_MESH, r, MESH_BACKF);
  doc.SetInt(0x00808080, A_MESH, r, MESH_COLOR);
  doc.SetInt(0, A_MESH, r, MESH_TXTR_ISLIT);
  zv::SetMeshShown(doc, r, true);
  const Point uvlo(lo, lo), uvhi(lo + span, lo + span);
  doc.SetValue(DT_POINT, &uvlo, sizeof uvlo, A_MESH, r, MESH_UVLO);
  doc.SetValue(DT_POINT, &uvhi, sizeof uvhi, A_MESH, r, MESH_UVHI);
  const bool keyed = std::strcmp(mode, "keyed") == 0;
  if (keyed) {
    doc.SetInt(1, A_SHOT, shot, SHOT_SCNENA);
    doc.SetInt(1, A_OBJECT, cam, OBJ_PSCNMODE);
    doc.SetInt(32, A_OBJECT, cam, OBJ_PSCNHGRID);
    doc.SetInt(18, A_OBJECT, cam, OBJ_PSCNVGRID);
    doc.SetDouble(10, A_OBJECT, cam, OBJ_PSCNDIST);
  }
  if (std::strcmp(mode, "own") == 0 || std::strcmp(mode, "alpha") == 0 || keyed) {
    const bool alpha = mode[0] == 'a';
    const int32_t w = 8, h = 6;
    std::vector<uint8_t> px(4 * w * h);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        uint8_t* p = &px[4 * (j * w + i)];
        p[0] = static_cast<uint8_t>(37 * i + 20), p[1] = static_cast<uint8_t>(29 * j + 60);
        p[2] = static_cast<uint8_t>(11 * (i + j) + 90), p[3] = alpha ? static_cast<uint8_t>(30 * (i + j) + 15) : 255;
      }
    doc.SetInt(w, A_MESH, r, MESH_TXTR_XRES);
    doc.SetInt(h, A_MESH, r, MESH_TXTR_YRES);
    doc.SetValue(DT_TEXTURE, px.data(), static_cast<int32_t>(px.size()), A_MESH, r, MESH_TXTR_COMPACT);
    if (alpha) UiState(doc).SetViewFlag(0x40000, true);
  } else if (shotTex) {
    doc.SetInt(cam, A_MESH, r, MESH_TXOBJ);
    doc.SetInt(code, A_MESH, r, MESH_TXFRM);
  } else if (edit) {
    doc.SetInt(r, A_SCENE, SCENE_MEDIT);
    for (int32_t k = 0; k < f; ++k) doc.SetInt(k < 2 ? 1 : 0, A_MESH, r, MESH_FACEFLG, k);
    for (int32_t v = 0; v < (nx + 1) * (nz + 1); ++v) doc.SetInt(v == 6 ? 1 : 0, A_MESH, r, MESH_VTXFLG, v);
    doc.SetDouble(9, A_SCENE, SCENE_BIGVTXSIZ);
  }
  // The selection colour and the mesh colour (0x00BBGGRR in decimal) for the check.
  std::printf("colour 21 %d\ncolour 325 %d\n", PrefColor(21) & 0xFFFFFF, PrefColor(325) & 0xFFFFFF);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "scene") == 0)
    return Scene(argv[2], argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : -2, argc > 5 ? std::atof(argv[5]) : 0);
  std::fprintf(stderr, "usage: zvpermeshtex scene IN OUT MODE [CODE]\n");
  return 2;
}
