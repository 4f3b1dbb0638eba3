// Native helper of the perspective items test, built against the engine library:
//   zvpersitems scene IN OUT REFS
// adds to the scene IN (a camera on a plate): a solved pose for the camera
// (frame 0 looking along +Y, frame 1 looking back along -Y), a second camera
// with a shot of its own, a moving object with a child, three extra points,
// a directional and a point light with a ray between two solved trackers, a
// flex with its start point shown, the scene sizes and a white ambient
// colour; the first extra point is the current item. REFS gets what the check
// needs, one item a line:
//   glyph ROW KIND COLOUR SIZE X(12)    (pose rows, KIND 6 camera, 7 object)
//   extra ROW COLOUR X Y Z
//   light ROW KIND X Y Z                (stored position)
//   ray X Y Z X Y Z                     (source, target)
//   flex ROW X Y Z
//   sizes CAM OBJ TRK LIT KEY
//   colour INDEX VALUE                  (0x00BBGGRR in decimal)
#include <cmath>
#include <cstdio>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

Transform Looking(const Vector& pos, bool back) {
  // Along +Y with Z up (X right), or along -Y.
  Transform t;
  t.SetRow(0, back ? Vector(-1, 0, 0) : Vector(1, 0, 0));
  t.SetRow(1, Vector(0, 0, 1));
  t.SetRow(2, back ? Vector(0, 1, 0) : Vector(0, -1, 0));
  t.SetRow(3, pos);
  return t;
}

int32_t NewRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

void Glyph(FILE* f, SceneDoc& doc, int32_t o, double size) {
  KeyedTransform k;
  GetObjTransform(doc, o, 0, k, 3);
  std::fprintf(f, "glyph %d %d %d %.17g", o, GetObjParent(doc, o) == o ? 6 : 7, doc.GetInt(A_OBJECT, o, OBJ_COLOR),
               size);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) std::fprintf(f, " %.17g", k.xf.m[r][c]);
  std::fprintf(f, "\n");
}

int Scene(const char* in, const char* out, const char* refs) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  FILE* f = std::fopen(refs, "wb");
  if (!f) return 1;
  const double cam = 6, obj = 4, trk = 1, lit = 1.5, key = 0.5;
  doc.BeginUndo();
  doc.SetDouble(cam, A_SCENE, SCENE_PCAMSIZ);
  doc.SetDouble(obj, A_SCENE, SCENE_POBJSIZ);
  doc.SetDouble(trk, A_SCENE, SCENE_PTRKSIZ);
  doc.SetDouble(lit, A_SCENE, SCENE_PLITSIZ);
  doc.SetDouble(key, A_SCENE, SCENE_PKEYSIZ);
  doc.SetInt(0xFFFFFF, A_SCENE, SCENE_AMBIENTCOLOR);
  UiState(doc).SetViewFlag(0x2000, true);
  std::fprintf(f, "sizes %.17g %.17g %.17g %.17g %.17g\n", cam, obj, trk, lit, key);

  // Cameras: the plate's, and one with a shot of its own.
  const int32_t a = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, a, OBJ_SHOT);
  doc.SetInt(0, A_SHOT, shot, SHOT_START);
  SetObjSolvedTransform(doc, a, 0, Looking(Vector(-15, -40, 8), false), 1, 0);
  SetObjSolvedTransform(doc, a, 1, Looking(Vector(-15, -40, 8), true), 1, 0);
  doc.SetInt(0x0000FF, A_OBJECT, a, OBJ_COLOR);
  doc.SetInt(1, A_OBJECT, a, OBJ_SHOW);
  const int32_t b = NewCamera(doc);
  SetObjSolvedTransform(doc, b, 0, Looking(Vector(15, -40, 8), false), 1, 0);
  doc.SetInt(0xFF0000, A_OBJECT, b, OBJ_COLOR);
  doc.SetInt(1, A_OBJECT, b, OBJ_SHOW);
  // A moving object of the first camera with a child object.
  const int32_t m = NewObject(doc, true);
  doc.SetInt(a, A_OBJECT, m, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, m, OBJ_SHOT);
  Transform mp;
  mp.RotFromAnglesXYZ(Vector(0.4, 0.3, 0.2));
  mp.SetRow(3, Vector(0, -30, 20));
  SetObjSolvedTransform(doc, m, 0, mp, 1, 0);
  doc.SetInt(0x00FF00, A_OBJECT, m, OBJ_COLOR);
  doc.SetInt(1, A_OBJECT, m, OBJ_SHOW);
  const int32_t child = NewObject(doc, true);
  doc.SetInt(m, A_OBJECT, child, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, child, OBJ_SHOT);
  Transform cp;
  cp.RotFromAnglesXYZ(Vector(-0.3, 0.5, 0.1));
  cp.SetRow(3, Vector(-8, -25, 22));
  SetObjSolvedTransform(doc, child, 0, cp, 1, 0);
  doc.SetInt(0x00FFFF, A_OBJECT, child, OBJ_COLOR);
  doc.SetInt(1, A_OBJECT, child, OBJ_SHOW);
  for (int32_t o : {a, b, m, child}) Glyph(f, doc, o, GetObjParent(doc, o) == o ? cam : obj);

  // Extra points.
  const Vector ex[3] = {Vector(0, -35, 2), Vector(-20, -20, 15), Vector(22, -15, 20)};
  const int32_t ec[3] = {0xFF00FF, 0xFFFF00, 0x0080FF};
  for (int i = 0; i < 3; ++i) {
    const int32_t e = NewExtraPoint(doc);
    doc.SetVector(ex[i], A_EXTRA, e, EXTRA_POS);
    doc.SetInt(ec[i], A_EXTRA, e, EXTRA_COLOR);
    doc.SetInt(1, A_EXTRA, e, EXTRA_SHOW);
    std::fprintf(f, "extra %d %d %.17g %.17g %.17g\n", e, ec[i], ex[i].x, ex[i].y, ex[i].z);
  }
  // Two solved trackers for the point light's ray.
  TrkAxs& axs = Trk(doc);
  int32_t s = -1, t = -1;
  axs.CreateTrk(s, a);
  axs.CreateTrk(t, a);
  const Vector S(12, -10, 3), T(16, 0, 2);
  axs.SetTrkSolved(s, S, 1);
  axs.SetTrkSolved(t, T, 1);
  // Lights: directional (moves with the viewer) and point with one ray.
  const Vector lp[2] = {Vector(-6, 40, 6), Vector(10, -20, 5)};
  for (int k = 0; k < 2; ++k) {
    const int32_t l = NewRow(doc, A_LITE);
    doc.SetString(k == 0 ? "Sun" : "Lamp", A_LITE, l, LITE_NAME);
    doc.SetInt(k == 0 ? 1 : 0, A_LITE, l, LITE_KIND);
    doc.SetVector(lp[k], A_LITE, l, LITE_POS);
    doc.SetInt(2, A_LITE, l, LITE_TIMODE);
    doc.SetInt(0xFFFFFF, A_LITE, l, LITE_COLOR);
    doc.SetInt(1, A_LITE, l, LITE_SHOWN);
    doc.SetInt(1, A_LITE, l, LITE_EXPORTABLE);
    const int32_t none = -1;
    doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYSRC);
    doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYDST);
    if (k == 1) {
      doc.SetInt(s, A_LITE, l, LITE_RAYSRC, 0);
      doc.SetInt(t, A_LITE, l, LITE_RAYDST, 0);
    }
    std::fprintf(f, "light %d %d %.17g %.17g %.17g\n", l, k == 0 ? 1 : 0, lp[k].x, lp[k].y, lp[k].z);
  }
  std::fprintf(f, "ray %.17g %.17g %.17g %.17g %.17g %.17g\n", S.x, S.y, S.z, T.x, T.y, T.z);
  // A flex with its start point shown.
  const int32_t fl = NewRow(doc, A_FLEX);
  doc.SetString("Flex01", A_FLEX, fl, FLEX_NAME);
  doc.SetInt(1, A_FLEX, fl, 1);
  doc.SetInt(-1, A_FLEX, fl, FLEX_OBJ);
  const Vector fs(-10, -20, 4);
  doc.SetVector(fs, A_FLEX, fl, 8);
  doc.SetInt(1, A_FLEX, fl, FLEX_HASSTART);
  doc.SetInt(0, A_FLEX, fl, FLEX_HASEND);
  doc.SetInt(static_cast<int32_t>(kThingPrefColor), A_FLEX, fl, FLEX_COLOR);
  std::fprintf(f, "flex %d %.17g %.17g %.17g\n", fl, fs.x, fs.y, fs.z);
  // The first extra point is the current item.
  ExtraThing cur(doc, 0);
  SetCurrentThing(doc, &cur);
  for (int32_t idx : {17, 21, 44, 45, 105, 106, 325})
    std::fprintf(f, "colour %d %d\n", idx, PrefColor(idx) & 0xFFFFFF);
  std::fclose(f);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvpersitems scene IN OUT REFS\n");
  return 2;
}
