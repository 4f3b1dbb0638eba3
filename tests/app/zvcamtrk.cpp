// Native helper of the camera overlay test, built against the engine library:
//   zvcamtrk add IN OUT [unsolved]
//                          reads the scene IN (a camera on a shot), adds the
//                          trackers below and saves it as OUT (unsolved: without
//                          the solved camera, Solv and Seed)
//   zvcamtrk sel PATH      prints the names of the selected trackers of a saved scene
//   zvcamtrk proj PATH F   prints "solved U V" and "seed U V": the normalised image
//                          points of the Solv tracker's solved position and the
//                          Seed tracker's seed position at frame F, from
//                          cv::projectPoints through the saved camera (its pose,
//                          field of view, aspect and quadratic lens as OpenCV's k1)
// The trackers, each valid on every frame and moving 0.02 right per frame from
// its start, with half size (0.05, 0.05):
//   Sup    supervised, preference colour, at (-0.5, -0.5)
//   Auto   automatic (made from blips), at (0.5, -0.5)
//   Lock   supervised and locked, at (-0.5, 0.5)
//   Sel    supervised and selected, at (0, 0)
//   Own    supervised, own colour 0xFF00FF, at (0.5, 0.5)
//   Short  supervised, at (0, -0.5), valid on frames 0-2 only
// A solved camera: a path over every frame (the solved and the seed path alike),
// field of view kFov, quadratic lens kLens, solve error kError pixels; and
//   Solv   supervised, solved on a point that projects near (-0.5, 0), tracked
//          kErrU to the right of that projection on every frame, half size 0.01
//   Seed   supervised, seeded on a point that projects near (0.5, 0.05), no
//          valid frame
// and three notes on every shot and frame: "Right" at (0.8, -0.85) in the
// preference colour, then "Under" and "Over" both at (-0.85, 0.2), in
// 0x0000FF and 0xFF0000 (0x00BBGGRR).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/notes.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"

namespace {

struct Row {
  const char* name;
  double u, v;
  int32_t blip, done, sel, colour, last;
};
const Row kRows[] = {
    {"Sup", -0.5, -0.5, -1, 0, 0, 0x818283, 99}, {"Auto", 0.5, -0.5, 0, 0, 0, 0x818283, 99},
    {"Lock", -0.5, 0.5, -1, 1, 0, 0x818283, 99}, {"Sel", 0.0, 0.0, -1, 0, 1, 0x818283, 99},
    {"Own", 0.5, 0.5, -1, 0, 0, 0xFF00FF, 99},   {"Short", 0.0, -0.5, -1, 0, 0, 0x818283, 2},
};

constexpr double kFov = 0.9, kLens = 0.03, kError = 4.0;
// The radar error: kError pixels of a 640-pixel-wide image, in normalised units.
constexpr double kErrU = kError / 320.0;

HexKey PoseKey(int32_t f) {
  HexKey k{};
  k.x = 0.05 * f, k.y = -0.3, k.z = 1.5;
  k.tilt = 1.45, k.pan = 0.12 - 0.01 * f, k.roll = 0.03;
  k.valid = 1;
  return k;
}

Transform Pose(const SceneDoc& doc, int32_t camera, int32_t f) {
  KeyedTransform k;
  GetObjTransform(doc, camera, f, k, 2);
  return k.xf;
}

// A world point at depth d in front of frame f's camera, a and b along its axes.
Vector InFront(const SceneDoc& doc, int32_t camera, int32_t f, double d, double a, double b) {
  const Transform P = Pose(doc, camera, f);
  return P.Origin() - P.Row(2) * d + P.Row(0) * a + P.Row(1) * b;
}

// cv::projectPoints of the points through the camera at f: normalised image points.
std::vector<cv::Point2d> Project(const SceneDoc& doc, int32_t camera, int32_t f, const std::vector<Vector>& X) {
  const Transform M = Transform::Inverse(Pose(doc, camera, f));
  cv::Matx33d R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
  cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
  cv::Rodrigues(R, rvec);
  double fov = 0;
  GetObjFov(doc, camera, f, fov);
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const double F = 1 / std::tan(fov / 2), A = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  const double q = doc.GetDouble(A_OBJECT, camera, OBJ_DISTORT);
  const cv::Matx33d K(-F, 0, 0, 0, F * A, 0, 0, 0, 1);
  std::vector<cv::Point3d> pts;
  for (const Vector& p : X) pts.emplace_back(p.x, p.y, p.z);
  std::vector<cv::Point2d> uv;
  cv::projectPoints(pts, rvec, tvec, K, cv::Vec4d(q * A * A * F * F, 0, 0, 0), uv);
  return uv;
}

int Add(const char* in, const char* out, bool solvedCamera) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (const Row& r : kRows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(r.blip, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(r.colour, A_TRACKER, t, TRACKER_COLOR);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f)
      axs.SetTrkFrame(t, f, f <= r.last ? (TRK_VALID | (f == 0 ? TRK_KEY : 0)) : 0u, Point(r.u + 0.02 * f, r.v), 1.0,
                      true);
    axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
    doc.SetInt(r.sel, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(r.done, A_TRACKER, t, TRACKER_DONE);
  }
  // The solved camera and the two 3-D trackers.
  if (solvedCamera) {
    doc.SetDouble(kLens, A_OBJECT, camera, OBJ_DISTORT);
    doc.SetDouble(kError, A_OBJECT, camera, OBJ_SCNERR);
    for (int32_t f = 0; f < frames; ++f) {
      const HexKey k = PoseKey(f);
      doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, camera, OBJ_PATHSEED, f);
      doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, camera, OBJ_PATHHIST, f);
      SetObjFovSeed(doc, camera, f, kFov, 1);
      SetObjFovHist(doc, camera, f, kFov, 1);
    }
    {
      const double F = 1 / std::tan(kFov / 2), A = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT), d = 6.0;
      const Vector solved = InFront(doc, camera, 0, d, -0.5 * d / F, 0.0);
      const Vector seed = InFront(doc, camera, 0, d, 0.5 * d / F, -0.05 * d / (F * A));
      int32_t t = -1;
      axs.CreateTrk(t, camera);
      doc.SetString("Solv", A_TRACKER, t, TRACKER_NAME);
      doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t f = 0; f < frames; ++f) {
        const cv::Point2d uv = Project(doc, camera, f, {solved})[0];
        axs.SetTrkFrame(t, f, TRK_VALID | (f == 0 ? TRK_KEY : 0u), Point(uv.x + kErrU, uv.y), 1.0, true);
      }
      axs.SetTrkSizeUV(t, 0, Point(0.01, 0.01));
      axs.SetTrkSolved(t, solved, 1);
      t = -1;
      axs.CreateTrk(t, camera);
      doc.SetString("Seed", A_TRACKER, t, TRACKER_NAME);
      doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t f = 0; f < frames; ++f) axs.SetTrkFrame(t, f, 0u, Point(0.5, 0.05), 1.0, true);
      axs.SetTrkSizeUV(t, 0, Point(0.01, 0.01));
      doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    }
  }
  struct NoteRow {
    const char* text;
    double u, v;
    int32_t colour;
  } notes[] = {{"Right", 0.8, -0.85, kNoteDefaultColor}, {"Under", -0.85, 0.2, 0x0000FF}, {"Over", -0.85, 0.2, 0xFF0000}};
  for (const NoteRow& n : notes) {
    const int32_t row = NewNote(doc);
    doc.SetString(n.text, A_NOTE, row, NOTE_TEXT);
    SetNotePoint(doc, row, Point(n.u, n.v));
    SetNoteShot(doc, row, -1);
    SetNoteBegin(doc, row, 0);
    SetNoteEnd(doc, row, frames - 1);
    doc.SetInt(1, A_NOTE, row, NOTE_SHOWN);
    doc.SetInt(n.colour, A_NOTE, row, NOTE_COLOR);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Sel(const char* path) {
  SceneDb db;
  if (!ReadScene(db, path)) return 2;
  const int32_t n = db.GetSafeType(A_TRACKER) == DT_NOD ? db.GetCount(A_TRACKER) : 0;
  for (int32_t t = 0; t < n; ++t) {
    if (db.GetSafeType(A_TRACKER, t, TRACKER_ISSEL) != DT_INT || !db.GetInt(A_TRACKER, t, TRACKER_ISSEL)) continue;
    Str name;
    db.GetString(name, A_TRACKER, t, TRACKER_NAME);
    std::printf("%s\n", name.Text());
  }
  return 0;
}

int Proj(const char* path, int32_t f) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t camera = 0;
  Vector solved, seed;
  bool haveSolved = false, haveSeed = false;
  const int32_t n = doc.GetCount(A_TRACKER);
  for (int32_t t = 0; t < n; ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    if (std::strcmp(name.Text(), "Solv") == 0 && doc.GetSafeType(A_TRACKER, t, TRACKER_SOLVE) == DT_VEC) {
      doc.GetValue(DT_VEC, &solved, 24, A_TRACKER, t, TRACKER_SOLVE);
      haveSolved = true;
    }
    if (std::strcmp(name.Text(), "Seed") == 0 && doc.GetSafeType(A_TRACKER, t, TRACKER_SEED) == DT_VEC) {
      doc.GetValue(DT_VEC, &seed, 24, A_TRACKER, t, TRACKER_SEED);
      haveSeed = true;
    }
  }
  if (!haveSolved || !haveSeed) return 3;
  const std::vector<cv::Point2d> uv = Project(doc, camera, f, {solved, seed});
  std::printf("solved %.12f %.12f\nseed %.12f %.12f\n", uv[0].x, uv[0].y, uv[1].x, uv[1].y);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3], true);
  if (argc == 5 && std::strcmp(argv[1], "add") == 0 && std::strcmp(argv[4], "unsolved") == 0)
    return Add(argv[2], argv[3], false);
  if (argc == 3 && std::strcmp(argv[1], "sel") == 0) return Sel(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "proj") == 0) return Proj(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: zvcamtrk add IN OUT | zvcamtrk sel PATH | zvcamtrk proj PATH FRAME\n");
  return 2;
}
