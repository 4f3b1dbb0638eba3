/*
 * Runs a whole solve as one phase and steers it through ten stored switches. InitNew fills the
 * switches from the scene, a preference and constants, and the panel table edits the same
 * parameters. Run hands the phase to RunPhaseSolve; the other methods answer queries about it:
 * which post-solve steps to take, how much effort to spend on an object and which field of view to
 * report for a camera.
 */
#include "phases/phsolve.h"

#include "phases/passthru.h"
#include "phases/phaserows.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// Binds a checkbox to phase parameter p. The rows below stand in panel order, so p has to match
// the P_ numbers, not the row's position: the first row edits parameter 9, P_SURE.
#define ZV_SOLVER_SWITCH(p, key, label, tip) \
  { 0, DC_CHECK, A_PHASE, {-2, PHASE_PARAM0 + (p), -1}, key, label, "", "0", tip, "Solver Phase" }

const SettingDef kSolverTable[SolverPhase::P_COUNT] = {
    ZV_SOLVER_SWITCH(9, "sure", "Slow/Sure", "Slow but sure --- more effort finding an initial seed"),
    ZV_SOLVER_SWITCH(0, "autoplace", "Autoplace", "Run autoplace after completing solve"),
    ZV_SOLVER_SWITCH(7, "wantcns", "Constrain", "Apply constraints to scene, see Solver panel"),
    ZV_SOLVER_SWITCH(8, "postalign", "Post-align",
                     "Run alignment to constraints after solve. Relevant only if 'constrain' is off."),
    ZV_SOLVER_SWITCH(1, "filter", "Filter", "Filter path, distance, and/or FOV, see Solver panel"),
    ZV_SOLVER_SWITCH(2, "zwt", "Run ZWTs", "Run ZWTs after completing solve"),
    ZV_SOLVER_SWITCH(6, "texture", "Run textures", "Run textures after completing solve"),
    ZV_SOLVER_SWITCH(3, "mo-cap", "Run motion-capture", "Run motion-capture solve for tracker paths after completing solve"),
    ZV_SOLVER_SWITCH(4, "light", "Run lights", "Run light calculations after completing solve"),
    ZV_SOLVER_SWITCH(5, "flex", "Run flexes", "Run flexes after completing solve"),
};
#undef ZV_SOLVER_SWITCH

SettingDefTable gSolverTable{"Solver Phase", kSolverTable, SolverPhase::P_COUNT, nullptr};
struct RegisterSolverTable {
  RegisterSolverTable() { RegisterSettingDefTable(gSolverTable); }
} gRegisterSolverTable;

}  // namespace

int32_t SolverPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  (void)axisMode;
  if (table) *table = kSolverTable;
  return P_COUNT;
}

void SolverPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // Indexed by parameter number, so the entries must keep the order of the P_ enum, which differs
  // from the order of the panel rows.
  const int32_t values[P_COUNT] = {
      PrefInt(PREF_AUTOPLACE, 0) != 0 ? 1 : 0,  // autoplace
      1,                                        // filter
      1,                                        // zwt
      1,                                        // mo-cap
      1,                                        // light
      1,                                        // flex
      SceneRow(*doc).Int(SCENE_RUNTEXTURE, 0),         // texture
      SceneRow(*doc).Int(SCENE_CONSTRAIN, 0),          // wantcns
      1,                                        // postalign
      0,                                        // sure
  };
  for (int32_t p = 0; p < P_COUNT; ++p) SetParamInt(p, values[p]);
}

bool SolverPhase::Run() { return RunPhaseSolve(*this); }

// A step with a switch of its own follows that switch, and growing is answered with 1. A step not
// named here depends on its number: 99 would run, 100 would not.
int32_t SolverPhase::WantsPostStep(int32_t step) const {
  switch (step) {
    case POSTSTEP_ZWT:
      return GetParamInt(P_ZWT);
    case POSTSTEP_MOCAP:
      return GetParamInt(P_MOCAP);
    case POSTSTEP_LIGHTS:
      return GetParamInt(P_LIGHT);
    case POSTSTEP_FLEXES:
      return GetParamInt(P_FLEX);
    case POSTSTEP_TEXTURES:
      return GetParamInt(P_TEXTURE);
    case POSTSTEP_AUTOPLACE:
      return GetParamInt(P_AUTOPLACE);
    case POSTSTEP_FILTER:
      return GetParamInt(P_FILTER);
    case POSTSTEP_GROW:
      return 1;
    case POSTSTEP_POSTALIGN:
      return GetParamInt(P_POSTALIGN);
    default:
      return step < 100 ? 1 : 0;
  }
}

int32_t SolverPhase::GetObjEffort(int32_t o) const {
  // A set switch replaces the effort for every object; at 0 the base class decides object by
  // object.
  const int32_t sure = GetParamInt(P_SURE);
  return sure != 0 ? sure : BasePhase::GetObjEffort(o);
}

// Climbs the parent links to the root, a row that is its own parent, and tests the lens mode
// there, so a moving object takes the answer of its camera.
bool SolverPhase::KnownLens(int32_t o) const {
  if (!doc) return false;
  const int32_t n = TableRows(*doc, A_OBJECT);
  auto parent = [&](int32_t r) {
    return ObjectRow(*doc, r).Int(OBJ_PARENT, r);
  };
  if (o < 0 || o >= n) return false;
  int32_t c = o;
  // A chain without a loop reaches its root in fewer than n steps. If rows 3 and 4 name each other
  // as parent, the guard runs out and the test after the loop returns false.
  for (int32_t guard = 0; parent(c) != c && guard < n; ++guard) {
    const int32_t p = parent(c);
    if (p < 0 || p >= n) return false;
    c = p;
  }
  if (parent(c) != c) return false;
  return ObjectRow(*doc, c).LensMode(-1) == 0;
}

int32_t SolverPhase::GetObjFovHist(int32_t o, int32_t frame, double& out) const {
  if (KnownLens(o)) return GetObjFovSeed(o, frame, out);
  return BasePhase::GetObjFovHist(o, frame, out);
}

int32_t SolverPhase::GetObjFovHistKeyType(int32_t o, int32_t frame) const {
  // Makes the same test as GetObjFovHist, so a value and its key type come from the same source.
  if (KnownLens(o)) return GetObjFovSeedKeyType(o, frame);
  return BasePhase::GetObjFovHistKeyType(o, frame);
}
