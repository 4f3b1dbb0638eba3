// Native helper of the perspective camera test, built against the engine library:
//   zvperspcam scene PATH POSES LIGHTS
// writes a new scene whose camera has a 200-frame solved path and field of
// view, world size 40 and ambient colour 0x203040, with LIGHTS one of
// "none", "onehidden", "twohidden" or "dirpoint" (a shown directional light
// towards (0, 3, 4) coloured 0x00FF8040, a hidden point light and a shown
// point light at (-1, 5, 2) coloured 0x0080FF00), and the poses it stored to
// POSES (interocular 0.3, vergence 12), one line a frame: frame, field of view, then the twelve numbers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scene/shotprep.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

#include "app/perspose.h"

namespace {

constexpr int32_t kFrames = 200;

// The shared path.
Transform Pose(int32_t f) { return PerspScenePose(f); }
double Fov(int32_t f) { return (40 + 10.0 * f / (kFrames - 1)) * M_PI / 180; }

void Light(SceneDoc& doc, int32_t kind, const Vector& p, int32_t color, int32_t shown) {
  if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
  const int32_t i = doc.GetCount(A_LITE);
  doc.MakeNode(A_LITE, i);
  doc.SetInt(kind, A_LITE, i, LITE_KIND);
  doc.SetVector(p, A_LITE, i, LITE_POS);
  doc.SetInt(color, A_LITE, i, LITE_COLOR);
  doc.SetInt(shown, A_LITE, i, LITE_SHOWN);
  // A whole row: the scene upgrade leaves complete rows as they are.
  doc.SetInt(1, A_LITE, i, LITE_EXPORTABLE);
  for (int32_t a = LITE_ILLUMR; a <= LITE_ILLUMB; ++a) doc.SetInt(0, A_LITE, i, a);
  doc.SetLongId(0, A_LITE, i, LITE_ILLUMSHOT);
  doc.SetInt(1, A_LITE, i, LITE_SHADOWS);
}

int Scene(const char* path, const char* poses, const std::string& lights) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  FILE* out = std::fopen(poses, "wb");
  if (!out) return 1;
  for (int32_t f = 0; f < kFrames; ++f) {
    SetObjSolvedTransform(doc, cam, f, Pose(f), 1, 0);
    SetObjFovHist(doc, cam, f, Fov(f), 1);
    KeyedTransform k;
    GetObjTransform(doc, cam, f, k, 2);
    double fov = 0;
    GetObjFov(doc, cam, f, fov);
    std::fprintf(out, "%d %.17g", f, fov);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) std::fprintf(out, " %.17g", k.xf.m[r][c]);
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  doc.SetDouble(40.0, A_OBJECT, cam, OBJ_WLDSZ);
  doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
  doc.SetDouble(0.0, A_SCENE, SCENE_PFAR);
  // Camera and object glyphs below a pixel: the test points near the camera stay clear.
  doc.SetDouble(1e-5, A_SCENE, SCENE_PCAMSIZ);
  doc.SetDouble(1e-5, A_SCENE, SCENE_POBJSIZ);
  SetAmbientColor(doc, 0x203040);
  doc.SetDouble(0.3, A_SCENE, SCENE_INTER_OCULAR);
  doc.SetDouble(12.0, A_SCENE, SCENE_VERGE_DIST);
  if (lights == "onehidden") Light(doc, 0, Vector(1, 2, 3), 0x0000FF, 0);
  if (lights == "twohidden") Light(doc, 0, Vector(1, 2, 3), 0x0000FF, 0), Light(doc, 1, Vector(0, 0, 1), 0xFFFFFF, 0);
  if (lights == "dirpoint") {
    Light(doc, 1, Vector(0, 3, 4), 0x00FF8040, 1);
    Light(doc, 0, Vector(10, -2, 7), 0x000000FF, 0);
    Light(doc, 0, Vector(-1, 5, 2), 0x0080FF00, 1);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvperspcam scene PATH POSES none|onehidden|twohidden|dirpoint\n");
  return 2;
}
