// Phases that fix the scale of a moving object's solve about its camera (how
// far it is from the camera, and so how large it is) from what the user
// knows of its motion over a range of frames: that it stands still or moves
// on a straight line at constant speed, or that some of its trackers sit on
// a camera tracker or a fixed position. Each minimises a one-parameter cost
// over the scale and applies the best scale to the object's solve.
#pragma once

#include <string>
#include <vector>

#include "numeric/varmet.h"
#include "numeric/xform.h"
#include "phases/phbase.h"

// What both scale searches read of an object over a frame range: the solved
// points of the stored trackers (object coordinates) and, on every frame
// where camera and object both have a pose, the camera's pose and the
// object's pose relative to it.
struct MovingObjSamples {
  int32_t object = -1;  // the stored trackers' object; -1 until one is seen
  int32_t camera = -1;  // its root camera
  bool severalObjects = false;
  std::vector<Vector> points;
  std::vector<Transform> cameraPoses, robjpath;
  int32_t nf = 0;  // usable frames: the count of both pose lists

  // Fills the samples from the phase's tracker set over frames a..b.
  void Build(PhaseNode& ph, int32_t a, int32_t b);
  // Point i on usable frame k in world coordinates, its distance from the
  // camera scaled by s.
  Vector WorldPos(int32_t i, int32_t k, double s) const;
};

// The scale search shared settings: s in [0.1, 10] from 1, central
// differences, 120 iterations, 5 passes; a cost that is not finite counts
// as worse than any other.
class ObjMotAnlVarMet : public VarMet {
 public:
  int32_t motion = 0;  // 0 stationary, 1 linear
  MovingObjSamples data;

  double LowerBound(int) override { return 0.1; }
  double UpperBound(int) override { return 10.0; }
  int DerivKind(int) override { return 2; }
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }
  bool ClampToBox() override { return true; }
  double Evaluate() override;
  // The cost at scale s: the length of each point's world path (stationary)
  // or its deviation from uniform straight-line motion (linear), over s.
  double CostAt(double s) const;
  Vector WorldPos(int32_t i, int32_t k) const { return data.WorldPos(i, k, p ? p[0] : 1.0); }
};

class MObjMatchVarMet : public VarMet {
 public:
  int32_t axes = 7;  // bit 1 x, 2 y, 4 z: the axes matched
  Vector target;
  bool targetUnsolved = false;
  MovingObjSamples data;

  double LowerBound(int) override { return 0.1; }
  double UpperBound(int) override { return 10.0; }
  int DerivKind(int) override { return 2; }
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }
  bool ClampToBox() override { return true; }
  double Evaluate() override;
  // The sum of squared distances from the target on the matched axes at scale s.
  double CostAt(double s) const;
};

// p0 motion (0 stationary, 1 linear), p1..p2 the frames.
class ObjMotAnlPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 27; }
  void KindName(std::string& out) override { out = "Moving-Obj Path"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Moving-object scaling based on stationary or linear motion";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
  // The search over the stored trackers and frames, ready to minimise.
  void BuildOptimizer(ObjMotAnlVarMet& vm);
};

// p0..p1 the frames, p2 the axes, p3 the target tracker, p4..p6 the target
// position without one (internal axes), p7 the status text.
class MObjMatchPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 28; }
  void KindName(std::string& out) override { out = "Moving-Obj Position"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Scale a moving object so some of its trackers match a world-coordinate tracker or position in one or "
          "all axes";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
  void BuildOptimizer(MObjMatchVarMet& vm);
  // p7: the stored count and the target's name.
  void UpdateStatus();
};
