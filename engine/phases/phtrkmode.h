// Phases that change what a downstream solve reads of one object's seeding
// options and of the selected trackers' modes, coordinate constraints and
// solve state. They write no outputs; a query about another object, or an
// unselected tracker, goes to the input.
#pragma once

#include "phases/phbase.h"

// Seeding options of the main object: p0 direction hint, p10 effort, p1/p3
// start seed frame, p2/p4 end seed frame, p5/p6 weight, p7/p8 transition, p9
// far conversion; -1 (or 0 for the frame sources) leaves the input's.
class SolverOptPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 12; }
  void KindName(std::string& out) override { out = "Solver Seeding"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Set solving seeding options for an object"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  int32_t GetObjAutoMode(int32_t o) const override;
  int32_t GetObjEffort(int32_t o) const override;
  int32_t GetObjAutoBegin(int32_t o) const override;
  int32_t GetObjAutoEnd(int32_t o) const override;
  int32_t GetObjStartFrame(int32_t o) const override;
  int32_t GetObjEndFrame(int32_t o) const override;
  double GetObjWeight(int32_t o) const override;
  int32_t GetObjTransit(int32_t o) const override;
  int32_t GetObjNoFarConvert(int32_t o) const override;

 private:
  bool Mine(int32_t o) const;
  int32_t Frame(int32_t p) const;
};

// The tracker kinds' shared "Is Seed?" (p0): -1 the input's, 0 or 1, 2 the scene's.
class TrkSeedModePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t IsTrkSeed(int32_t t) const override;

 protected:
  // A -1/0/1/2 setting p: 0 or 1 itself, 2 the scene's value, anything else
  // the input's.
  int32_t Tri(int32_t p, int32_t input, int32_t scene) const;
};

// Modes of the selected trackers: p0 seed, p1 golden (supervised), p2
// zero-weighted, p3 pegged, p4 far, p5/p6 weight (p6 animated).
class TrkModePhase : public TrkSeedModePhase {
 public:
  using TrkSeedModePhase::TrkSeedModePhase;
  int32_t Kind() override { return 13; }
  void KindName(std::string& out) override { out = "Tracker Modes"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Change the modes of selected trackers"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  int32_t IsTrkSupervised(int32_t t) const override;
  int32_t IsTrkPegged(int32_t t) const override;
  int32_t GetTrkWantFar(int32_t t) const override;
  int32_t GetTrkIsZWT(int32_t t) const override;
  double GetTrkWeight(int32_t t, int32_t frame) const override;
  bool IsTrkWeightKeyed(int32_t t) const override;
};

// Coordinate constraints of the selected trackers: p0 seed, p1 pegged, p2
// axis locks, p3 which seed coordinates become p4..p6, p7 links, p8..p10
// polarity; values in the internal axes.
class TrkConstrainPhase : public TrkSeedModePhase {
 public:
  using TrkSeedModePhase::TrkSeedModePhase;
  int32_t Kind() override { return 14; }
  void KindName(std::string& out) override { out = "Tracker Constraints"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Change the coordinate system setup of selected trackers"; }
  // For the Z-up axis modes 1 and 2 the Y and Z rows show the other axis.
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t IsTrkPegged(int32_t t) const override;
  int32_t GetTrkPolar(int32_t t) const override;
  int32_t GetTrkAxLock(int32_t t) const override;
  Vector GetTrkSeed(Vector& out, int32_t t) const override;
  int32_t GetTrkLink(int32_t& out, int32_t t) const override;
};

// p0 for the selected trackers: -1 unchanged, 0 un-solve, 1 solve, 2 solve at
// the seed, 3 seed at the solved position.
class TrkSolvePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 15; }
  void KindName(std::string& out) override { out = "Tracker Solve Status"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Change the solve mode of selected trackers"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t IsTrkSeed(int32_t t) const override;
  Vector GetTrkSeed(Vector& out, int32_t t) const override;
  Vector GetTrkSolved(Vector& out, int32_t t) const override;
  int32_t NumTrkIndPathKeys(int32_t t) const override;
  int32_t GetTrkIsSolved(int32_t t) const override;

 private:
  // The action for tracker t: -1 when it is not selected here.
  int32_t Action(int32_t t) const;
};
