// Phases that act on one object's path over a frame range for a downstream
// solve: add, clear or restore path locks, make locks hard or restore their
// soft weights, add or clear holds, filter the path, distance or field of
// view, and align the object to its constraints with a restricted solve.
// Queries about other objects, and outside the range, go to the input.
#pragma once

#include "phases/phbase.h"

// p0 mode (0 clear, 1 add, 2 restore), p1..p8 the lock switches (X, Y, Z,
// tilt, pan, roll, FOV, distance), p9..p10 the frames, p11 solve to seed.
class ChgPathLockPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 9; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void OnButton(int32_t button) override;
  int32_t ObjAxisLockSummary(int32_t o) const override;
  int32_t GetObjAxisLock(int32_t o, int32_t frame) const override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;

 private:
  bool InRange(int32_t o, int32_t frame) const;
};

// p0 mode (0 make hard locks, 1 restore the scene's weights), p1..p8 the
// switches, p9..p10 the frames.
class PathLockTypePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 30; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  double GetObjSoftWeight(int32_t i, int32_t o, int32_t frame) const override;
  // The weights above as the solve reads them.
  int32_t GetObjSoftWeightSeries(int32_t i, int32_t o, const int32_t* frames, int32_t n, double* out) const override;
};

// p0..p7 the switches (X, Y, Z, tilt, pan, roll, distance, FOV), p8 use the
// range p9..p10, p11 and p13 the frequency and strength curves, p12 and p14
// whether they replace the incoming ones.
class FilterPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 16; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Filters an object's path, distance from camera, or FOV"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  bool Run() override;
  int32_t GetObjFiltCtl(int32_t o) const override;
  double GetObjFiltFrq(int32_t o, int32_t frame) const override;
  double GetObjFiltStr(int32_t o, int32_t frame) const override;
};

// p0 mode (0 clear, 1 add, 2 restore) of the hold bit over frames p1..p2 of
// the main camera.
class HoldAdjPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 18; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  int32_t ObjAxisLockSummary(int32_t o) const override;
  int32_t GetObjAxisLock(int32_t o, int32_t frame) const override;
};

// A solve of only the alignment to constraints of the main object (and its
// stereo partner), which then reads as refined; p0 enforce is kept only.
class AlignPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  ~AlignPhase() override = default;
  int32_t Kind() override { return 21; }
  void KindName(std::string& out) override { out = "Align"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  int32_t WantsPostStep(int32_t step) const override;
  int32_t GetConstrain() const override { return 1; }
  int32_t GetObjSolveMode(int32_t o) const override;

 private:
  int32_t running = 0;
};

// The frames first..last of the object's shot that a range phase works on:
// the parameters kept inside the shot as the phase reports it; false when
// the range is empty.
bool PhaseWorkRange(PhaseNode& ph, int32_t o, int32_t pa, int32_t pb, int32_t& first, int32_t& last);
// Copies the input's track of o (solved, else seed; FOV when it has one) into
// the phase's outputs, sample for sample, so that a run that rewrites part
// of the shot leaves the other frames as they came in.
void CopyInputPath(BasePhase& ph, int32_t o);
void CopyInputFov(BasePhase& ph, int32_t o);
