// An in-memory phase for the solve-record tests: shots, objects and trackers as
// plain tables. Paths hold position and angles; poses convert with the solve's
// own pose forms (cameras by rows, objects by columns).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bundle/phase.h"
#include "bundle/poseform.h"

struct MemSample {
  Vector pos, ang;
  int32_t valid = 0, keytypes = 0;
};

struct MemShot {
  int32_t start = 0, end = 9, step = 1;
  std::vector<int32_t> skip;
  int32_t stereo = 0, dominance = 0, flags106 = 0, vr = 0;
  double aspect = 1.5, squeeze = 1.0;
  int32_t width = 1920, height = 1080;
  int32_t rsKnown = 0;
  double rs = 0.0;
};

struct MemObj {
  int32_t parent = 0, shot = 0;
  std::string name = "Camera01";
  int32_t mode = 0;
  double wldSize = 10.0, weight = 1.0;
  int32_t farMode = 0, transit = 0, independent = 0, glitch = 0;
  std::vector<int32_t> trackers;
  int32_t partner = -1, dominant = -1;
  int32_t lockSummary = 0;
  std::map<int32_t, int32_t> lock;                          // frame -> lock word
  std::map<int32_t, std::map<int32_t, double>> channels;    // attr -> frame (-1: all) -> value
  int32_t lensMode = 1, lensFlags = 0, lensModel = 1;
  std::map<int32_t, int32_t> parmMode;                      // parameter (-1 main) -> mode
  std::map<int32_t, std::vector<std::pair<int32_t, double>>> parmKeys;
  double plain[8] = {};
  double rs = 0.0, identi = 0.0;
  std::map<int32_t, double> fov, fovSeed;
  std::map<int32_t, MemSample> seed, solved;
};

struct MemTrk {
  std::string name = "Tracker";
  int32_t obj = 0;
  bool zwt = false, blip = false, wantFar = false, isFar = false, isSeed = false;
  int32_t polar = 0;
  Vector seed, solvedPos;
  bool isSolved = false;
  int32_t axlock = 0;
  bool lockEnabled = false;
  int32_t link = -1;
  double dist = 0.0;
  std::map<int32_t, double> weight;                         // frame -> weight; none: 1
  std::map<int32_t, std::pair<double, double>> keys;        // frame -> (u, v)
};

class MemPhase : public Phase {
 public:
  std::vector<MemShot> shots{MemShot()};
  std::vector<MemObj> objs;
  std::vector<MemTrk> trks;
  int32_t constrain = 0;
  std::map<int32_t, double> settings{{SCENE_SET_MAXITERS, 200}, {SCENE_SET_STOPONHPIX, 15}};

  // Adds a tracker of object o seen at frames [f0, f1] moving slowly across the image.
  int32_t AddTracker(int32_t o, int32_t f0, int32_t f1, const Vector& seedPos = Vector(0, 0, -5)) {
    MemTrk t;
    t.name = "Tracker" + std::to_string(trks.size() + 1);
    t.obj = o;
    t.seed = seedPos;
    for (int32_t f = f0; f <= f1; ++f) t.keys[f] = {0.01 * f - 0.3, 0.2 - 0.02 * f};
    trks.push_back(t);
    objs[o].trackers.push_back(static_cast<int32_t>(trks.size()) - 1);
    return static_cast<int32_t>(trks.size()) - 1;
  }
  int32_t AddObject(int32_t parent, const std::string& name, int32_t shot = 0) {
    MemObj o;
    o.parent = parent < 0 ? static_cast<int32_t>(objs.size()) : parent;
    o.name = name;
    o.shot = shot;
    objs.push_back(o);
    return static_cast<int32_t>(objs.size()) - 1;
  }

  int32_t ObjCount() override { return static_cast<int32_t>(objs.size()); }
  int32_t TrkCount() override { return static_cast<int32_t>(trks.size()); }
  int32_t SceneConstrain() override { return constrain; }
  double SceneSetting(int32_t attr) override { return settings.count(attr) ? settings[attr] : 0.0; }

  int32_t ShotStart(int32_t s) override { return shots[s].start; }
  int32_t ShotEnd(int32_t s) override { return shots[s].end; }
  int32_t ShotFrameStep(int32_t s) override { return shots[s].step; }
  bool ShotSkipFrame(int32_t s, int32_t f) override {
    for (int32_t k : shots[s].skip)
      if (k == f) return true;
    return false;
  }
  int32_t ShotStereo(int32_t s) override { return shots[s].stereo; }
  int32_t ShotStereoDominance(int32_t s) override { return shots[s].dominance; }
  int32_t ShotFlags106(int32_t s) override { return shots[s].flags106; }
  int32_t ShotVRFlags(int32_t s) override { return shots[s].vr; }
  double ShotAspect(int32_t s) override { return shots[s].aspect; }
  double ShotSqueeze(int32_t s) override { return shots[s].squeeze; }
  int32_t ShotWidth(int32_t s) override { return shots[s].width; }
  int32_t ShotHeight(int32_t s) override { return shots[s].height; }
  int32_t ShotRollingShutterKnown(int32_t s) override { return shots[s].rsKnown; }
  double ShotRollingShutter(int32_t s) override { return shots[s].rs; }

  int32_t ObjParent(int32_t o) override { return objs[o].parent; }
  int32_t ObjShot(int32_t o) override { return objs[o].shot; }
  std::string ObjName(int32_t o) override { return objs[o].name; }
  int32_t ObjSolveMode(int32_t o) override { return objs[o].mode; }
  double ObjWorldSize(int32_t o) override { return objs[o].wldSize; }
  double ObjWeight(int32_t o) override { return objs[o].weight; }
  int32_t ObjFarMode(int32_t o) override { return objs[o].farMode; }
  int32_t ObjTransit(int32_t o) override { return objs[o].transit; }
  int32_t ObjIndependent(int32_t o) override { return objs[o].independent; }
  int32_t ObjGlitchMode(int32_t o) override { return objs[o].glitch; }
  std::vector<int32_t> ObjTrackers(int32_t o) override { return objs[o].trackers; }
  int32_t StereoPartner(int32_t o) override { return objs[o].partner; }
  int32_t StereoDominantObject(int32_t o) override { return objs[o].dominant; }
  int32_t ObjAxisLockSummary(int32_t o) override { return objs[o].lockSummary; }
  int32_t ObjAxisLock(int32_t o, int32_t f) override {
    auto it = objs[o].lock.find(f);
    return it == objs[o].lock.end() ? 0 : it->second & 0xfff;
  }
  void SampleObjChannel(int32_t o, int32_t attr, const int32_t* frames, int32_t n, bool decibels,
                        double* out) override {
    const auto& ch = objs[o].channels[attr];
    for (int32_t i = 0; i < n; ++i) {
      auto it = ch.find(frames[i]);
      if (it == ch.end()) it = ch.find(-1);
      const double v = it == ch.end() ? 0.0 : it->second;
      out[i] = decibels ? DecibelWeight(v) : v;
    }
  }

  int32_t ObjLensMode(int32_t o) override { return objs[o].lensMode; }
  int32_t ObjLensFlags(int32_t o) override { return objs[o].lensFlags; }
  int32_t ObjLensModel(int32_t o) override { return objs[o].lensModel; }
  int32_t ObjLensParmMode(int32_t o, int32_t a) override {
    return objs[o].parmMode.count(a) ? objs[o].parmMode[a] : 0;
  }
  int32_t ObjLensParmKeyCount(int32_t o, int32_t a) override {
    return static_cast<int32_t>(objs[o].parmKeys[a].size());
  }
  int32_t ObjLensParmKeyFrame(int32_t o, int32_t a, int32_t i) override { return objs[o].parmKeys[a][i].first; }
  double ObjLensParmKeyValue(int32_t o, int32_t a, int32_t i) override { return objs[o].parmKeys[a][i].second; }
  // Linear between keys, constant outside.
  double ObjLensParmAt(int32_t o, int32_t a, int32_t f) override {
    const auto& k = objs[o].parmKeys[a];
    if (k.empty()) return 0.0;
    if (f <= k.front().first) return k.front().second;
    for (size_t j = 1; j < k.size(); ++j)
      if (f <= k[j].first)
        return k[j - 1].second +
               (k[j].second - k[j - 1].second) * (f - k[j - 1].first) / double(k[j].first - k[j - 1].first);
    return k.back().second;
  }
  double ObjPlainLens(int32_t o, int32_t i) override { return objs[o].plain[i]; }
  double ObjRollingShutter(int32_t o) override { return objs[o].rs; }
  double ObjIdentiWeight(int32_t o) override { return objs[o].identi; }
  bool ObjFov(int32_t o, int32_t f, double* fov) override { return Find(objs[o].fov, f, fov); }
  bool ObjFovSeed(int32_t o, int32_t f, double* fov) override { return Find(objs[o].fovSeed, f, fov); }

  int32_t ObjPathKey(int32_t o, int32_t f, int32_t choice, Vector* pos, Vector* ang, int32_t* kt) override {
    const MemSample* s = Sample(o, f, choice);
    if (!s) return 0;
    *pos = s->pos;
    *ang = s->ang;
    *kt = s->keytypes;
    return s->valid;
  }
  void SetObjPathKey(int32_t o, int32_t f, const Vector& pos, const Vector& ang, int32_t valid,
                     int32_t kt) override {
    objs[o].solved[f] = MemSample{pos, ang, valid, kt};
  }
  int32_t ObjPoseAt(int32_t o, int32_t f, int32_t choice, Transform* pose) override {
    const MemSample* s = Sample(o, f, choice);
    if (!s || !s->valid) return 0;
    double R[3][3];
    const bool cam = objs[o].parent == o;
    RotFromAngles(s->ang, cam ? POSE_CAMERA : OBJ_IN_WLD, R);
    *pose = cam ? PoseFromRows(R, s->pos) : PoseFromColumns(R, s->pos);
    return s->valid;
  }
  void SetObjSolvedPose(int32_t o, int32_t f, const Transform& pose, int32_t valid, int32_t kt) override {
    double R[3][3];
    const bool cam = objs[o].parent == o;
    if (cam)
      RowsFromPose(pose, R);
    else
      ColumnsFromPose(pose, R);
    objs[o].solved[f] = MemSample{pose.Origin(), AnglesFromRot(R, cam ? POSE_CAMERA : OBJ_IN_WLD), valid, kt};
  }

  std::string TrkName(int32_t t) override { return trks[t].name; }
  int32_t TrkObj(int32_t t) override { return trks[t].obj; }
  bool TrkIsZwt(int32_t t) override { return trks[t].zwt; }
  bool TrkBlipTop(int32_t t) override { return trks[t].blip; }
  bool TrkWantFar(int32_t t) override { return trks[t].wantFar; }
  bool TrkIsFar(int32_t t) override { return trks[t].isFar; }
  bool TrkIsSeed(int32_t t) override { return trks[t].isSeed; }
  int32_t TrkPolar(int32_t t) override { return trks[t].polar; }
  Vector TrkSeed(int32_t t) override { return trks[t].seed; }
  bool TrkIsSolved(int32_t t) override { return trks[t].isSolved; }
  Vector TrkSolved(int32_t t) override { return trks[t].solvedPos; }
  int32_t TrkAxisLocks(int32_t t) override { return trks[t].axlock & 0xf; }
  bool TrkLockEnabled(int32_t t) override { return trks[t].lockEnabled; }
  int32_t TrkLink(int32_t t) override { return trks[t].link; }
  double TrkDistance(int32_t t) override { return trks[t].dist; }
  bool TrkWeightAnimated(int32_t t) override { return trks[t].weight.size() > 1; }
  double TrkWeightAt(int32_t t, int32_t f) override {
    const auto& w = trks[t].weight;
    if (w.empty()) return 1.0;
    if (w.size() == 1) return w.begin()->second;
    auto it = w.find(f);
    return it == w.end() ? 1.0 : it->second;
  }
  int32_t TrkKeyAt(int32_t t, int32_t f, double* u, double* v) override {
    auto it = trks[t].keys.find(f);
    if (it == trks[t].keys.end()) return 0;
    *u = it->second.first;
    *v = it->second.second;
    return 4;
  }

 private:
  static bool Find(const std::map<int32_t, double>& m, int32_t f, double* out) {
    auto it = m.find(f);
    if (it == m.end()) return false;
    *out = it->second;
    return true;
  }
  const MemSample* Sample(int32_t o, int32_t f, int32_t choice) {
    const MemObj& ob = objs[o];
    if (choice != PATH_SEED) {
      auto it = ob.solved.find(f);
      if (it != ob.solved.end()) return &it->second;
      if (choice == PATH_SOLVED) return nullptr;
    }
    auto it = ob.seed.find(f);
    return it == ob.seed.end() ? nullptr : &it->second;
  }
};
