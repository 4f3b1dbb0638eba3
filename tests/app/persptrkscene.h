// The tracker benchmark's scene of the perspective view: a camera with a
// 2000-frame solved path and field of view, 20 000 solved trackers in front of
// it (automatic ones in the common colour, the first 400 supervised ones in
// four own colours) and a moving object with a 2000-frame solved path in view.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/newscene.h"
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
#include "../support/trkforms.h"

#include "app/perspose.h"

constexpr int32_t kPerspTrkFrames = 2000;
constexpr int32_t kPerspTrkTrackers = 20000;

// Fills an empty document; cam and o receive the camera and the moving object.
inline void BuildPerspTrkScene(SceneDoc& doc, int32_t& cam, int32_t& o) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingForms();
  constexpr int32_t kFrames = kPerspTrkFrames, kTrackers = kPerspTrkTrackers;
  // The shared path slowed ten times.
  auto Pose = [](int32_t f) { return PerspScenePose(f / 10.0); };
  cam = 0;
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
  o = NewObject(doc, true);
  doc.SetInt(cam, A_OBJECT, o, OBJ_PARENT);
  doc.SetInt(s, A_OBJECT, o, OBJ_SHOT);
  for (int32_t f = 0; f < kFrames; ++f) {
    Transform t;
    t.SetRow(3, Vector(15 * std::sin(f / 150.0), 10 + 12 * std::cos(f / 110.0), 2 + 1.5 * std::sin(f / 70.0)));
    SetObjSolvedTransform(doc, o, f, t, 1, 0);
  }
  SetActiveObject(doc, cam);
  doc.AcceptUndo("setup");
}
