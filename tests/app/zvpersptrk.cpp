// Native helper of the tracker benchmark of the perspective view, built
// against the engine library:
//   zvpersptrk PATH ARRAYS WIDTH HEIGHT FRAME
// writes a solved scene of 20 000 solved trackers in front of a camera with a
// 2000-frame solved path and field of view, and a moving object with a
// 2000-frame solved path in view of it, then writes to ARRAYS what the view
// locked to the camera at FRAME on a WIDTH x HEIGHT client draws, in world
// coordinates: "PZTK" then three lists, each an int32 vertex count, the
// vertices (three floats) and for the first two an RGB byte triple a vertex:
// the tracker marks (triangles), the grid lines with the axes (segments) and
// the object's path (a line strip).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scene/shotprep.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "viewmodel/perspmarks.h"
#include "viewmodel/perspview.h"

#include "app/perspose.h"

namespace {

constexpr int32_t kFrames = 2000;
constexpr int32_t kTrackers = 20000;

// The shared path slowed ten times.
Transform Pose(int32_t f) { return PerspScenePose(f / 10.0); }

void Rgb(uint32_t c, std::vector<uint8_t>& out) {
  out.push_back(uint8_t(c & 0xFF));
  out.push_back(uint8_t((c >> 8) & 0xFF));
  out.push_back(uint8_t((c >> 16) & 0xFF));
}

bool WriteList(FILE* f, const std::vector<float>& v, const std::vector<uint8_t>* rgb) {
  const int32_t n = static_cast<int32_t>(v.size() / 3);
  if (std::fwrite(&n, 4, 1, f) != 1 || std::fwrite(v.data(), 4, v.size(), f) != v.size()) return false;
  return !rgb || std::fwrite(rgb->data(), 1, rgb->size(), f) == rgb->size();
}

int Run(const char* path, const char* arrays, int32_t w, int32_t h, int32_t frame) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingHooks();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  for (int32_t f = 0; f < kFrames; ++f) {
    SetObjSolvedTransform(doc, cam, f, Pose(f), 1, 0);
    SetObjFovHist(doc, cam, f, (40 + 10.0 * f / (kFrames - 1)) * M_PI / 180, 1);
  }
  doc.SetDouble(40.0, A_OBJECT, cam, OBJ_WLDSZ);
  doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
  doc.SetDouble(0.0, A_SCENE, SCENE_PFAR);
  doc.SetDouble(0.6, A_SCENE, SCENE_PTRKSIZ);

  // Solved trackers in a box in front of the camera: automatic trackers in
  // the common colour, the first 400 supervised ones in four own colours.
  TrkAxs& axs = Trk(doc);
  std::mt19937 rng(112);
  std::uniform_real_distribution<double> ux(-20, 20), uy(-5, 40), uz(0, 8);
  const int32_t own[4] = {0x2040E0, 0x30C0F0, 0xE040A0, 0x10A010};
  // One tracker made in full, the others as copies of its row (making each in
  // full rebuilds the access layer's cache every time), then one rebuild.
  int32_t first = -1;
  axs.CreateTrk(first, cam);
  for (int32_t i = 0; i < kTrackers; ++i) {
    int32_t t = first;
    if (i > 0) {
      t = doc.GetCount(A_TRACKER);
      const NodeHdr* src = doc.GetNode(A_TRACKER, first);
      doc.PutNode(src ? src->Clone() : nullptr, A_TRACKER, t);
      const int64_t ruid = NewRuid();
      doc.SetLongId(ruid, A_TRACKER, t, TRACKER_RUID);
      doc.SetLongId(ruid, A_TRACKER, t, TRACKER_PLNSTACK);
      doc.SetInt(t, A_OBJECT, cam, OBJ_TRACKERS, doc.GetCount(A_OBJECT, cam, OBJ_TRACKERS));
    }
    doc.SetString(("Tracker" + std::to_string(i + 1)).c_str(), A_TRACKER, t, TRACKER_NAME);
    const bool supervised = i < 400;
    doc.SetInt(supervised ? own[i / 100] : 0x818283, A_TRACKER, t, TRACKER_COLOR);
    doc.SetInt(supervised ? -1 : 3, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(1, A_TRACKER, t, TRACKER_EXPORTABLE);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    axs.SetTrkSolved(t, Vector(ux(rng), uy(rng), uz(rng)), 1);
  }
  axs.RebuildTrkCache();

  // A moving object wandering in front of the camera over the whole shot.
  const int32_t o = NewObject(doc, true);
  doc.SetInt(cam, A_OBJECT, o, OBJ_PARENT);
  doc.SetInt(s, A_OBJECT, o, OBJ_SHOT);
  for (int32_t f = 0; f < kFrames; ++f) {
    Transform t;
    t.SetRow(3, Vector(15 * std::sin(f / 150.0), 10 + 12 * std::cos(f / 110.0), 2 + 1.5 * std::sin(f / 70.0)));
    SetObjSolvedTransform(doc, o, f, t, 1, 0);
  }
  SetActiveObject(doc, cam);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;

  // What the locked view draws.
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = w, v.height = h;
  v.lockObj = cam;
  v.lockFrame = frame;
  const PerspSetup setup = v.PrepareView(frame);
  if (!setup.drawable) return 1;
  v.BuildTrackerMarks(frame);
  std::vector<float> trk = v.markVerts;
  std::vector<uint8_t> trkRgb;
  for (int32_t c : v.markItems) Rgb(uint32_t(c), trkRgb);

  Transform g;
  v.GridXform(g);
  std::vector<float> lines, axes, grid;
  std::vector<uint8_t> gridRgb;
  PerspGridLines(v.worldSize, lines, axes);
  auto put = [&](const std::vector<float>& l, int32_t colour) {
    for (size_t i = 0; i + 2 < l.size(); i += 3) {
      const Vector p = Vector(l[i], l[i + 1], l[i + 2]) * g;
      grid.insert(grid.end(), {float(p.x), float(p.y), float(p.z)});
      Rgb(uint32_t(PrefColor(colour)), gridRgb);
    }
  };
  put(lines, PERSP_GRID_COLOR);
  put(axes, PERSP_AXES_COLOR);

  std::vector<Vector> pv, keys;
  std::vector<float> pathv;
  if (PerspObjectPath(doc, o, 1, -1, pv, keys))
    for (const Vector& p : pv) pathv.insert(pathv.end(), {float(p.x), float(p.y), float(p.z)});

  FILE* f = std::fopen(arrays, "wb");
  if (!f) return 1;
  const bool ok = std::fwrite("PZTK", 1, 4, f) == 4 && WriteList(f, trk, &trkRgb) && WriteList(f, grid, &gridRgb) &&
                  WriteList(f, pathv, nullptr);
  std::fclose(f);
  std::printf("trackers %zu vertices, grid %zu, path %zu, world size %g\n", trk.size() / 3, grid.size() / 3,
              pathv.size() / 3, v.worldSize);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6) return Run(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr, "usage: zvpersptrk PATH ARRAYS WIDTH HEIGHT FRAME\n");
  return 2;
}
