// Phases that combine and set solves: splicing further solves into a main one
// at a join frame, blending two solves by an animated factor, taking each
// object (or a camera's field of view and distortion) from a chosen input,
// setting an object's pose on one frame, and moving a whole solve by given
// values. Splice, blend, set-path and transform store their results as the
// phase's outputs; multiplex and grab only pick the input each query asks.
#pragma once

#include <memory>

#include "phases/phbase.h"

// p0 direction (0 at end, 1 to front), p1 FOV also.
class SpliceObjPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 17; }
  void KindName(std::string& out) override { out = "Splice Path"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Splice together several solves of one object"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
  int32_t GetShotStart(int32_t s) const override;
  int32_t GetShotEnd(int32_t s) const override;
  int32_t GetObjLensMode(int32_t o) const override;

  bool SpliceInput(int32_t o, int32_t i);
  // The geometric mean over the shared solved trackers of the main solve's
  // camera distance over input i's at frame d; 1 when none is shared.
  double InputScale(int32_t o, int32_t i, int32_t d);
};

// p0 the factor (animated), p1 FOV also, p2 solve to seed, p3 trackers also.
class BlendPathPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 25; }
  void KindName(std::string& out) override { out = "Blend Path"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override {
    out =
        "Blend together two solves of one object. Does NOT do the other half of any stereo pair by design, use "
        "another Blender";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void InputLabel(int32_t i, std::string& out) override;
  bool Run() override;
  int32_t GetShotStart(int32_t s) const override;
  int32_t GetShotEnd(int32_t s) const override;
  int32_t GetObjLensMode(int32_t o) const override;
  int32_t GetObjFovSeed(int32_t o, int32_t f, double& out) const override;
  int32_t GetObjFovSeedKeyType(int32_t o, int32_t f) const override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;

  bool BlendInput(int32_t o, int32_t i);
};

// p0 object 1, p1 its input, p2 object 2, p3 its input.
class MultiplexPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 26; }
  void KindName(std::string& out) override { out = "Multiplex"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override {
    out = "Pull each object from the specified one of the inputs. Leave unused objects and inputs alone!";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void InputLabel(int32_t i, std::string& out) override;

  // The input pin whose phase answers for the object, tracker or shot.
  int32_t SourceIndexForObject(int32_t o) const;
  int32_t SourceIndexForTracker(int32_t t) const;
  int32_t SourceIndexForShot(int32_t s) const;
  std::unique_ptr<PhaseNode> SourceForObject(int32_t o) const { return Input(SourceIndexForObject(o)); }
  std::unique_ptr<PhaseNode> SourceForTracker(int32_t t) const { return Input(SourceIndexForTracker(t)); }
  std::unique_ptr<PhaseNode> SourceForShot(int32_t s) const { return Input(SourceIndexForShot(s)); }

 protected:
  SceneSource Source(int32_t by, int32_t key) const override;

 public:

  // Every forwarded query, also those the base stores, goes to the input Source picks.
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) \
  ZV_FORWARDED_##by(ret name params override { return ForwardScene::name args; })
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE
};

// Input 0 gives the camera's field of view and distortion, input 1 the rest.
// p0 grab FOV, p1 grab distortion.
class GrabFOVPhase : public BasePhase {
 public:
  GrabFOVPhase(SceneDoc* doc, int32_t row);
  int32_t Kind() override { return 35; }
  void KindName(std::string& out) override { out = "Grab FOV/Distort"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override {
    out =
        "Replace the field of view and/or distortion value (only!) of the specified object from those the FIRST "
        "input. Everything else flows through from the SECOND input.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void InputLabel(int32_t i, std::string& out) override;

  int32_t GetObjLensMode(int32_t o) const override;
  bool HasObjFov(int32_t o) const override;
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const override;
  int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) const override;
  int32_t GetObjFovSeed(int32_t o, int32_t f, double& out) const override;
  int32_t GetObjFovSeedKeyType(int32_t o, int32_t f) const override;
  int32_t GetObjCalcLD(int32_t o) const override;
  int32_t GetObjAdvLensType(int32_t o) const override;
  int32_t GetObjAdvParmMode(int32_t i, int32_t o) const override;
  int32_t NumObjAdvParmKeys(int32_t i, int32_t o) const override;
  int32_t FindObjAdvParmKey(int32_t i, int32_t o, int32_t f) const override;
  int32_t GetObjAdvParmKeyFrame(int32_t i, int32_t o, int32_t k) const override;
  int32_t GetObjAnaDistMode(int32_t o) const override;
  int32_t NumObjAnaDistKeys(int32_t o) const override;
  int32_t FindObjAnaDistKey(int32_t o, int32_t f) const override;
  int32_t GetObjAnaDistKeyFrame(int32_t o, int32_t k) const override;
  double GetObjDistort(int32_t o) const override;
  double GetObjCubic(int32_t o) const override;
  double GetObjQuartic(int32_t o) const override;
  Point GetObjLensCenter(int32_t o) const override;
  double GetObjSquash(int32_t o) const override;
  double GetObjLensFov(int32_t o) const override;
  double GetObjLensScale(int32_t o) const override;
  double GetObjLensAux(int32_t o) const override;
  double GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const override;
  double GetObjAnaDist(int32_t o, int32_t frame) const override;

 private:
  bool Grabs(int32_t o, int32_t p) const;
  // f clamped to input 0's range of the object's shot.
  int32_t Clamp(const ShotScene& src, int32_t o, int32_t f) const;
};

// p0 frame, p1..p3 position, p4..p6 the angles about X, Y, Z, p7..p12 their
// enables, p13 carry the scene, p14 linear keys.
class SetPathPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 46; }
  void KindName(std::string& out) override { out = "Set Path 1f"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Set the solved path on one frame for a camera or object"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void OnButton(int32_t button) override;
  bool Run() override;
};

// p1..p3 position, p4..p6 the angles about X, Z, Y (tilt, pan, roll), p7
// scale, p8 rotate around the position.
class TransformScenePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 50; }
  void KindName(std::string& out) override { out = "Transform Scene"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override {
    out = "Transform the camera/object by given values. Doesn't affect meshes or tracker distance constraint values.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
};

// The scene's sample of object o at frame f: the solved path when it has
// solved samples, else the seed, at f clamped to the last sample, the seed
// where the solved sample is not valid. Answers its valid word.
int32_t SceneObjSample(SceneDoc& doc, int32_t o, int32_t f, HexKey& out);
// The pose of a sample: its angles turned as the scene turns a camera's or
// another object's, its position as origin.
Transform SamplePose(const SceneDb& db, const HexKey& k, bool camera);
