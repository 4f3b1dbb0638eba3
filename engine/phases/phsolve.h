// The solver phase: one whole solve inside the phase graph. The solve reads
// the scene through the phase's queries (its input chain) and writes its
// results through the phase's setters into the phase's own row; ten switches
// choose the post-solve steps, whether the constraints apply and whether
// seeding takes more effort.
#pragma once

#include "phases/phbase.h"

class SolverPhase : public BasePhase {
 public:
  SolverPhase(SceneDoc* doc, int32_t row) : BasePhase(doc, row) {}

  // Parameter numbers.
  enum : int32_t {
    P_AUTOPLACE = 0,
    P_FILTER = 1,
    P_ZWT = 2,
    P_MOCAP = 3,
    P_LIGHT = 4,
    P_FLEX = 5,
    P_TEXTURE = 6,
    P_WANTCNS = 7,
    P_POSTALIGN = 8,
    P_SURE = 9,
    P_COUNT = 10
  };

  int32_t Kind() override { return 1; }
  void KindName(std::string& out) override { out = "Solve"; }
  void Category(std::string& out) override { out = "Solver"; }
  void Describe(std::string& out) override { out = "Full Solve, subject to enables for various portions"; }
  // Ten switches; the axis mode changes nothing.
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  // One unconnected input; the switches from the scene and preferences.
  void InitNew() override;
  // One solve over this phase.
  bool Run() override;
  int32_t WantsPostStep(int32_t step) const override;
  int32_t GetConstrain() const override { return GetParamInt(P_WANTCNS); }
  int32_t GetObjEffort(int32_t o) const override;
  // A camera of known lens (in the regular scene) reports its seed field of view.
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const override;
  int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) const override;

 private:
  bool KnownLens(int32_t o) const;
};
