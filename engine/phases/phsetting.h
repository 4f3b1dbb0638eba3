// Phases that change the settings a downstream solve sees without touching
// the regular scene: a clean start that hides the existing solve, the solver
// mode, the frame range, the lens mode, plain distortion, rolling shutter and
// anamorphic values. They write no outputs and answer from their parameters
// and their input; a query about another object goes to the input.
#pragma once

#include "phases/phbase.h"

// Hides the solve of every object that does not keep it (disabled,
// individual motion capture and geometric-hierarchy objects keep theirs);
// p0 set also unlocks the trackers that are not linked.
class CleanStart : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 2; }
  void KindName(std::string& out) override { out = "Clean Start"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  int32_t GetObjSolveMode(int32_t o) const override;
  double GetObjScnErr(int32_t o) const override;
  bool HasObjPath(int32_t o, bool withSeed) const override;
  bool HasObjFov(int32_t o) const override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const override;
  double GetObjDistort(int32_t o) const override;
  double GetObjCubic(int32_t o) const override;
  double GetObjQuartic(int32_t o) const override;
  Point GetObjLensCenter(int32_t o) const override;
  double GetObjSquash(int32_t o) const override;
  double GetObjLensFov(int32_t o) const override;
  double GetObjLensScale(int32_t o) const override;
  double GetObjLensAux(int32_t o) const override;
  double GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const override;
  int32_t GetTrkAxLock(int32_t t) const override;
  Vector GetTrkSolved(Vector& out, int32_t t) const override;
  int32_t GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const override;
  int32_t NumTrkIndPathKeys(int32_t t) const override;
  double GetTrkErr(int32_t t) const override;
  int32_t GetTrkIsSolved(int32_t t) const override;
  int32_t GetTrkGotFar(int32_t t) const override;

 private:
  bool Keeps(int32_t o) const;
  bool LensKeeps(int32_t o) const;
  bool TrkKeeps(int32_t t) const;
};

// p0 the solver mode of the main object (-1 unchanged, -2 the scene's), p1
// the others: 0 unchanged, 1 disabled, 2 every object back to the scene's.
class SolverModePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 3; }
  void KindName(std::string& out) override { out = "Set Solver Mode"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Sets an object's solver mode"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetObjSolveMode(int32_t o) const override;
};

// p0..p1 the frames solved of the main camera's shot (and its stereo partner's).
class FrameRangePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 4; }
  void KindName(std::string& out) override { out = "Set Frame Range"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Sets the object's frame range to be solved"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  int32_t GetShotStart(int32_t s) const override;
  int32_t GetShotEnd(int32_t s) const override;

 private:
  // The range for shot s, false when the input's applies.
  bool Range(int32_t s, int32_t& first, int32_t& last) const;
};

// p0: 0..3 a lens mode; -1 known at the incoming solved FOV, -2 known at the
// scene's seed FOV, -3 the scene's mode.
class LensModePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 7; }
  void KindName(std::string& out) override { out = "Set Lens Mode"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Sets a camera's lens mode"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetObjLensMode(int32_t o) const override;
  int32_t GetObjFovSeed(int32_t o, int32_t frame, double& out) const override;

 private:
  bool Mine(int32_t o) const;
};

// Term modes: 0 unchanged, 1 set, 2 refine, 3 seeded, 4 lock.
class SetDistortPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 10; }
  void KindName(std::string& out) override { out = "Set Distortion"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  int32_t GetObjCalcLD(int32_t o) const override;
  double GetObjDistort(int32_t o) const override;
  double GetObjCubic(int32_t o) const override;
  double GetObjQuartic(int32_t o) const override;
  Point GetObjLensCenter(int32_t o) const override;

 private:
  // Parameters p2..p8 from the active object.
  void ValuesFromActive(bool all);
};

// p0: 0 off, 1 on at p1, 2 on at the scene's value, for the main camera's shot.
class RollShutPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 43; }
  void KindName(std::string& out) override { out = "Rolling Shutter"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Sets a shot's rolling shutter controls"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetRollShutter(int32_t s) const override;
  double GetRollShutterValue(int32_t s) const override;

 private:
  bool Mine(int32_t s) const;
};

// Term modes as for the distortion phase; p6 1 turns zoom distortion on, 2 off.
class SetAnamorphPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 52; }
  void KindName(std::string& out) override { out = "Set Anamorphic"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetObjCalcLD(int32_t o) const override;
  double GetObjSquash(int32_t o) const override;
  double GetObjLensFov(int32_t o) const override;
  double GetObjLensScale(int32_t o) const override;
};
