// Phases that do work of their own when the graph is solved: automatic
// coordinate placement, re-solving zero-weighted trackers, and reshaping a
// stretch of an object's path or of a camera's field of view (flat or
// straight, blended in and out). Results go through the phase's setters into
// its outputs; the regular scene is never written.
#pragma once

#include "phases/phbase.h"

class AutoplacePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 11; }
  void KindName(std::string& out) override { out = "Autoplace"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Run the autoplace algorithm to pick a coordinate system"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
};

class RunZWTPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 23; }
  void KindName(std::string& out) override { out = "Run ZWTs"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Update ZWT locations"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
};

// p0..p1 the frames, p2 and p3 the blends in and out, p4 automatic, p5 the FOV.
class FlattenFOVPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 19; }
  void KindName(std::string& out) override { out = "Flatten FOV"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Flatten a portion of the FOV channel of a camera"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  bool Run() override;
  int32_t GetObjLensMode(int32_t o) const override;
};

// p0..p1 the frames, p2 and p3 the blends, p4 automatic, p5..p7 the target,
// p8 the locks (-1 unchanged, 0 added over the range, 1 on every frame).
class FlattenPathPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 20; }
  void KindName(std::string& out) override { out = "Flatten Path"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Flatten a portion of the path of an object"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  bool Run() override;
  int32_t ObjAxisLockSummary(int32_t o) const override;
  int32_t GetObjAxisLock(int32_t o, int32_t frame) const override;
};

// p0..p1 the frames, p2 and p3 the blends.
class LinearPathPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 45; }
  void KindName(std::string& out) override { out = "Linearize Path"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override { out = "Linearize a portion of the path of an object"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void ParamsChanged() override;
  void OnButton(int32_t button) override;
  bool Run() override;
};

// The blend weight of frame f of first..last with blends in and out (the
// in-blend wins where they overlap).
double PhaseBlendWeight(int32_t f, int32_t first, int32_t last, int32_t blendIn, int32_t blendOut);
// One step of the line fit: the least-squares slopes of the points about c
// against their projections on d, normalised (a zero vector stays zero).
Vector LineFitStep(const std::vector<Vector>& p, const Vector& c, const Vector& d);
