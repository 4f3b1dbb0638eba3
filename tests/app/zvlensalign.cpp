// Native helper of the Align! test, built against the engine library:
//   zvlensalign make PATH    a 10-frame scene whose camera (pose unknown: a seed
//                            key of identity at frame 3, field of view known)
//                            carries the checklines of a box seen by a generated
//                            camera, with 0.2 px of noise, drawn on frame 3
//   zvlensalign check PATH   prints the camera's rotation error (degrees) and
//                            position error (relative) at frame 3 against the
//                            generated camera; exit 0 within 0.1 degree and 0.5 %
#include <cstdio>
#include <cstring>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/lineupbox.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

using namespace lineuptest;

namespace {

constexpr int32_t kFrames = 10, kFrame = 3;

TrueCam Truth() {
  std::mt19937 rng(11);
  return RandomCamera(rng);
}

int Make(const char* path) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingForms();
  SceneDoc doc;
  int32_t c = 0;
  NewScene(doc, &c);
  doc.BeginUndo();
  SetActiveObject(doc, c);
  const int32_t s = doc.GetInt(A_OBJECT, c, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  doc.SetDouble(kAspect, A_SHOT, s, SHOT_ASPECT);
  doc.SetInt(kWidth, A_SHOT, s, SHOT_IMGWIDTH);
  const TrueCam cam = Truth();
  std::mt19937 rng(12);
  std::normal_distribution<double> nx(0.0, 0.2 / (kWidth / 2.0)), ny(0.0, 0.2 / (kWidth / kAspect / 2.0));
  doc.SetInt(0, A_OBJECT, c, OBJ_LENSMODE);
  doc.SetDouble(10.0, A_OBJECT, c, OBJ_WLDSZ);
  for (int32_t f = 0; f < kFrames; ++f) SetObjFovSeed(doc, c, f, cam.fov, SAMPLE_KEY);
  KeyedTransform k;
  k.valid = SAMPLE_KEY;
  k.keytypes = 63;
  SetObjTransform(doc, c, kFrame, k, HEX_SEED);
  for (const Edge& e : kEdges) {
    const int32_t j = AddObjCheckline(doc, c);
    const Point p = Project(cam, e.a), q = Project(cam, e.b);
    SetObjCkline(doc, c, j, 0, Point(p.x + nx(rng), p.y + ny(rng)));
    SetObjCkline(doc, c, j, 1, Point(q.x + nx(rng), q.y + ny(rng)));
    doc.SetInt(e.flags, A_OBJECT, c, OBJ_CKLTYPE, j);
  }
  doc.SetDouble(1.0, A_OBJECT, c, OBJ_CKLLENGTH);
  SetObjCklFrm(doc, c, kFrame);
  doc.AcceptUndo("set-up");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Check(const char* path) {
  SceneDoc doc;
  if (ReadScene(doc, path) != 1) {
    std::fprintf(stderr, "zvlensalign: cannot read %s\n", path);
    return 2;
  }
  KeyedTransform k;
  GetObjTransform(doc, 0, kFrame, k, HEX_SOLVE_ELSE_SEED);
  const TrueCam cam = Truth();
  const double rot = RotationDeg(k.xf, cam.pose);
  const double pos = (k.xf.Origin() - cam.pose.Origin()).Length() / cam.pose.Origin().Length();
  std::printf("rotation %.6f degrees, position %.6f\n", rot, pos);
  return rot < 0.1 && pos < 0.005 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) return Make(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
  std::fprintf(stderr, "usage: zvlensalign make PATH | check PATH\n");
  return 2;
}
