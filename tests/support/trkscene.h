// A scene builder for tracker tests: a new scene in a temporary user folder
// with factory preferences, the tracker layer's hooks installed (with locked-
// item complaints counted), one camera on a shot of a chosen length, and
// helpers for trackers, moving objects, poses, fields of view and the bytes of
// the scene as saved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "prefs/testkit.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "support/trkforms.h"

// Document hooks counting locked-item complaints (the tracker calls go to the
// tracker layer's own, which the scene installs).
class CountingTrkHooks : public DocHooks {
 public:
  void ComplainLocked() override { ++complaints; }
  int32_t complaints = 0;
};

class TrkScene {
 public:
  explicit TrkScene(int32_t frames = 100) {
    savedUser_ = UserFolder;
    UserFolder = dir.Path().c_str();
    ForgetMachineToken();
    InstallTrackingForms();
    prevDoc_ = SetDocHooks(&hooks);
    int32_t cam = -1;
    NewScene(doc, &cam);
    camera = cam;
    shot = ObjAttrInt(doc, camera, OBJ_SHOT, 0);
    Unrecorded(doc, [&] {
      doc.SetInt(frames, A_SHOT, shot, SHOT_FRAMECNT);
      doc.SetInt(0, A_SHOT, shot, SHOT_START);
      doc.SetInt(frames - 1, A_SHOT, shot, SHOT_END);
    });
    Trk(doc).ResetTrkCache();
  }
  ~TrkScene() {
    doc.trackerPart.reset();
    SetDocHooks(prevDoc_);
    UninstallTrackingForms();
    ForgetMachineToken();
    UserFolder = savedUser_;
  }
  TrkScene(const TrkScene&) = delete;
  TrkScene& operator=(const TrkScene&) = delete;

  TrkAxs& axs() { return Trk(doc); }

  // Runs f without recording undo.
  void Fill(const std::function<void()>& f) { Unrecorded(doc, f); }

  int32_t AddTracker(int32_t o = -1) {
    int32_t t = -1;
    Fill([&] { axs().CreateTrk(t, o < 0 ? camera : o); });
    return t;
  }
  int32_t AddMoving() {
    int32_t o = -1;
    Fill([&] { o = NewObject(doc, true); });
    Fill([&] {
      doc.SetInt(camera, A_OBJECT, o, OBJ_PARENT);
      doc.SetInt(shot, A_OBJECT, o, OBJ_SHOT);
    });
    return o;
  }
  // Seed pose of object o at frame f: position and tilt, pan, roll.
  void SetPose(int32_t o, int32_t f, const Vector& pos, const Vector& ang) {
    HexKey k{};
    k.x = pos.x, k.y = pos.y, k.z = pos.z;
    k.tilt = ang.x, k.pan = ang.y, k.roll = ang.z;
    k.valid = 1;
    Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHSEED, f); });
  }
  void SetFov(int32_t o, int32_t f, double fov) {
    const FOVKey k{fov, 1, 1};
    Fill([&] { doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, o, OBJ_FOVSEED, f); });
  }
  Transform Pose(int32_t o, int32_t f) {
    KeyedTransform k;
    GetObjTransform(doc, o, f, k, 2);
    return k.xf;
  }
  double Aspect() const { return doc.GetDouble(A_SHOT, shot, SHOT_ASPECT); }

  // The undo steps recorded, and the newest one's name ("" for none).
  int32_t Undos() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string NewestUndo() const {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }

  // The scene file's bytes as written now.
  std::string Bytes() {
    const std::string path = dir.File("bytes.zvj");
    WriteScene(doc, path.c_str());
    return ReadBytes(path);
  }

  TempDir dir;
  CountingTrkHooks hooks;
  SceneDoc doc;
  int32_t camera = 0, shot = 0;

 private:
  ScopedPrefs prefs_;
  const char* savedUser_;
  DocHooks* prevDoc_ = nullptr;
};
