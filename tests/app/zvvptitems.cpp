// Native helper of the viewport items test, built against the engine library:
//   zvvptitems scene PATH ITEMS   writes a 10-frame scene: a camera, a moving
//       object, three solved trackers of their own colours and an extra
//       point, and writes ITEMS, one line an item: kind x y z colour
//       (0x00BBGGRR in decimal);
//   zvvptitems pose PATH OBJECT   prints the object's origin and X axis at frame 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

constexpr int32_t kFrames = 10;

int Scene(const char* path, const char* items) {
  InstallTrackingForms();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  FILE* out = std::fopen(items, "wb");
  if (!out) return 1;
  Transform pose;
  pose.SetRow(3, Vector(4, 3, 10));
  for (int32_t f = 0; f < kFrames; ++f) SetObjSolvedTransform(doc, cam, f, pose, 1, 0);
  doc.SetInt(0xFFFF00, A_OBJECT, cam, OBJ_COLOR);
  std::fprintf(out, "camera 4 3 10 %d\n", 0xFFFF00);
  // A moving object on a keyed seed path (keys at frames 0, 5 and 9), and a
  // child of it 4 units along +Y: a bone from the object to the child.
  const int32_t obj = NewObject(doc, true);
  const int32_t kid = NewObject(doc, true);
  for (int32_t o : {obj, kid}) {
    doc.SetInt(cam, A_OBJECT, o, OBJ_PARENT);
    doc.SetInt(s, A_OBJECT, o, OBJ_SHOT);
    doc.SetInt(0x00FF00, A_OBJECT, o, OBJ_COLOR);
    doc.SetInt(1, A_OBJECT, o, OBJ_SHOW);
  }
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey k{};
    k.x = -7 + 0.3 * f, k.y = -5, k.z = 0;
    k.valid = f == 0 || f == 5 || f == kFrames - 1 ? SAMPLE_KEY : SAMPLE_VALID;
    doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, obj, OBJ_PATHSEED, f);
    HexKey c{};
    c.x = -7, c.y = -1, c.z = 0;
    c.valid = SAMPLE_VALID;
    doc.SetValue(DT_HEXKEY, &c, 56, A_OBJECT, kid, OBJ_PATHSEED, f);
  }
  const int64_t zero = 0;
  doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, obj, OBJ_CHILDREN);
  doc.SetLongId(doc.GetLongId(A_OBJECT, kid, OBJ_RUID), A_OBJECT, obj, OBJ_CHILDREN, 0);
  doc.SetLongId(doc.GetLongId(A_OBJECT, obj, OBJ_RUID), A_OBJECT, kid, OBJ_PARENTRUID);
  KeyedTransform kp;
  GetObjTransform(doc, obj, 0, kp, 3);
  std::fprintf(out, "bone %.17g %.17g %.17g %d %.17g %.17g %.17g %.17g %.17g %.17g\n", kp.xf.m[3][0], kp.xf.m[3][1],
               kp.xf.m[3][2], 0x00FF00, kp.xf.m[0][0], kp.xf.m[0][1], kp.xf.m[0][2], kp.xf.m[1][0], kp.xf.m[1][1],
               kp.xf.m[1][2]);
  std::fprintf(out, "child -7 -1 0 %d\n", 0x00FF00);
  for (int32_t f = 0; f < kFrames; ++f) {
    GetObjTransform(doc, obj, f, kp, 3);
    std::fprintf(out, "path%s %.17g %.17g %.17g 0\n", kp.valid == SAMPLE_KEY ? "key" : "", kp.xf.m[3][0],
                 kp.xf.m[3][1], kp.xf.m[3][2]);
  }
  SetActiveObject(doc, cam);
  TrkAxs& axs = Trk(doc);
  const struct {
    Vector p;
    int32_t colour;
  } trackers[3] = {{{-6, 6, 0}, 0x0000FF}, {{6, -4, 1}, 0xFF00FF}, {{0, -6, 2}, 0x00FFFF}};
  for (const auto& k : trackers) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    doc.SetInt(k.colour, A_TRACKER, t, TRACKER_COLOR);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    axs.SetTrkSolved(t, k.p, 1);
    std::fprintf(out, "tracker %.17g %.17g %.17g %d\n", k.p.x, k.p.y, k.p.z, k.colour);
  }
  const int32_t e = NewExtraPoint(doc);
  const Vector xp(2, 6, 0);
  doc.SetString("Extra", A_EXTRA, e, EXTRA_NAME);
  doc.SetVector(xp, A_EXTRA, e, EXTRA_POS);
  doc.SetInt(0xFF0000, A_EXTRA, e, EXTRA_COLOR);
  doc.SetInt(1, A_EXTRA, e, EXTRA_SHOW);
  std::fprintf(out, "extra 2 6 0 %d\n", 0xFF0000);
  std::fclose(out);
  doc.AcceptUndo("Make");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Pose(const char* path, int32_t o) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 1;
  KeyedTransform k;
  GetObjTransform(doc, o, 0, k, 3);
  std::printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", k.xf.m[3][0], k.xf.m[3][1], k.xf.m[3][2], k.xf.m[0][0],
              k.xf.m[0][1], k.xf.m[0][2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "pose") == 0) return Pose(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: zvvptitems scene PATH ITEMS | pose PATH OBJECT\n");
  return 2;
}
