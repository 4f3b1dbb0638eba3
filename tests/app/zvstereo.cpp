// Native helper of the stereo geometry window's test, built against the
// engine library:
//   zvstereo make PATH FRAMES   a stereo pair (left camera on the first shot, the
//                               right 0.065 away with 2 degrees of vergence and
//                               half a degree of tilt)
//                               with solved paths, the distance channel Known
//                               (one key, 0.065) and dominance Left, and a
//                               third, plain shot with its own camera
//   zvstereo read PATH FRAME    prints the stored settings and the pair's
//                               measured geometry at the frame, one "key value" a line
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bundle/stereogeom.h"
#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/shotprep.h"
#include "scene/shotstereo.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/stereogeom.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

// Rows 0 to 2 of the pose are the camera's axes in the scene and row 3 is its position. The base
// turns the local Y axis to scene Z, and the turn, which changes with the frame, multiplies it
// from the left.
Transform Left(int32_t f) {
  Transform base;
  base.SetRow(0, Vector(1, 0, 0));
  base.SetRow(1, Vector(0, 0, 1));
  base.SetRow(2, Vector(0, -1, 0));
  Transform turn;
  turn.RotFromAnglesZXY(Vector(0.02 * f, 0.01 * std::sin(0.1 * f), 0.0));
  Transform pose = turn * base;
  // Set after the product, so the rotation leaves the position alone: frame 20 gives exactly (1,
  // -10, 1.5).
  pose.SetRow(3, Vector(0.05 * f, -10.0, 1.5));
  return pose;
}

int Make(const char* path, int32_t frames) {
  // Static, because the hooks are installed by address and must outlive this call.
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingForms();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(frames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  // The end frame is inclusive: 10 frames run from 0 to 9.
  doc.SetInt(frames - 1, A_SHOT, s, SHOT_END);
  int32_t shots[3] = {s, -1, -1};
  for (int32_t i = 1; i < 3; ++i) {
    // The current count is the index of the next free row, so each pass appends one shot. Copying
    // after the range is set gives both copies the same frames.
    shots[i] = doc.GetCount(A_SHOT);
    doc.CopyNodesFrom(1, doc, A_SHOT, shots[i], -1, A_SHOT, s, -1);
    // Each copy gets an id of its own, so that it does not share the first shot's.
    doc.SetLongId(NewRuid(), A_SHOT, shots[i], SHOT_RUID);
  }
  // Marked only after the copying, so the third shot does not inherit the stereo value and stays
  // plain.
  doc.SetInt(1, A_SHOT, s, SHOT_STEREO);
  doc.SetInt(2, A_SHOT, shots[1], SHOT_STEREO);
  int32_t cams[3] = {cam, NewCamera(doc), NewCamera(doc)};
  doc.SetInt(shots[1], A_OBJECT, cams[1], OBJ_SHOT);
  doc.SetInt(shots[2], A_OBJECT, cams[2], OBJ_SHOT);
  StereoGeometry g;
  g.iod = 0.065;
  g.vergence = 2.0 * M_PI / 180.0;
  g.tilt = 0.5 * M_PI / 180.0;
  Transform rel;
  // One relative transform serves all frames: the left camera moves, but the pair's geometry stays
  // constant. Angles are in radians, so 2 degrees of vergence is about 0.0349.
  StereoRelXform(0, g, rel);
  for (int32_t f = 0; f < frames; ++f) {
    const Transform l = Left(f);
    const Transform r = rel * l;
    // Only index 1 takes the right pose; the third camera repeats the left path.
    for (int32_t i = 0; i < 3; ++i) {
      SetObjSolvedTransform(doc, cams[i], f, i == 1 ? r : l, 1, 0);
      SetObjFovHist(doc, cams[i], f, 50.0 * M_PI / 180.0, 1);
    }
  }
  // The dominance and mode are written after the reset, so they hold whatever it does to them.
  ResetStereoGeometry(doc, s);
  doc.SetInt(0, A_SHOT, s, SHOT_STDOMIN);
  doc.SetInt(1, A_SHOT, s, SHOT_STMODE0);
  doc.AcceptUndo("set-up");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// Expects the shot order that Make writes: left is shot 0, right is shot 1.
int Read(const char* path, int32_t frame) {
  SceneDoc doc;
  if (ReadScene(doc, path) != 1) {
    std::fprintf(stderr, "zvstereo: cannot read %s\n", path);
    return 2;
  }
  const int32_t L = 0;
  std::printf("dominance %d\n", ShotRow(doc, L).Int(SHOT_STDOMIN, -1));
  // Mode and geometry attributes are consecutive, so k offsets both; channel 0 is the distance.
  // With 17 significant digits a double reads back exactly.
  for (int32_t k = 0; k < 6; ++k) {
    std::printf("mode%d %d\n", k, ShotRow(doc, L).Int(SHOT_STMODE0 + k, -1));
    std::printf("value%d %.17g\n", k, StereoValueAt(doc, k, L, frame));
    std::printf("keys%d %d\n", k, doc.GetSafeCount(A_SHOT, L, SHOT_STGEOM0 + k));
  }
  const int32_t cam = ShotCameraObject(doc, L);
  StereoGeometry g;
  // The values below are printed whatever this result is, so check "posed" before using them.
  std::printf("posed %d\n", StereoGeometryAt(doc, cam, frame, g));
  std::printf("iod %.17g\ndirection %.17g\nelevation %.17g\nvergence %.17g\ntilt %.17g\nroll %.17g\n", g.iod,
              g.direction, g.elevation, g.vergence, g.tilt, g.roll);
  // The number in the "origin" key is the camera's object index, not its shot.
  for (int32_t o : {cam, ShotCameraObject(doc, 1)}) {
    KeyedTransform k;
    GetObjTransform(doc, o, frame, k, HEX_SOLVE);
    std::printf("origin%d %.17g %.17g %.17g\n", o, k.xf.m[3][0], k.xf.m[3][1], k.xf.m[3][2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "make") return Make(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::string_view(argv[1]) == "read") return Read(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: zvstereo make PATH FRAMES | read PATH FRAME\n");
  return 2;
}
