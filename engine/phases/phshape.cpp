#include "phases/phshape.h"

#include <cmath>
#include <iterator>
#include <string>

#include "bundle/crank.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phlocks.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "solver/autoplace.h"

using phkit::Int;
using phkit::Answer;
using phkit::MainOf;
using phkit::ActiveMain;
using phkit::ActiveShotInt;

namespace {

// ---------------------------------------------------------------- setting tables

#define CAT "Autoplace Phase"
const SettingDef kAutoplaceTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Autoplace this camera and attached objects", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(0), "onlysel", "Only selected", "", "0",
     "Autoplace using only the selected trackers as a guide", CAT},
};
#undef CAT

#define CAT "RunZWT Phase"
const SettingDef kZwtTable[] = {
    {0, DC_CHECK, ZV_PH_PARAM(0), "allobj", "All objects", "", "0",
     "Run ZWTs on ALL objects, or just the select one? If it is a camera, ZWTs will be recalculated for all attached "
     "moving objects.",
     CAT},
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Run ZWT on this camera and attached objects", CAT},
};
#undef CAT

#define RANGE                                                                                                        \
  {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",    \
   CAT},                                                                                                             \
      {0, DC_FRAME, ZV_PH_PARAM(0), "start", "Start Frame", "0 2000000000", "0",                                     \
       "Starting frame of the region to be set or added", CAT},                                                      \
      {0, DC_FRAME, ZV_PH_PARAM(1), "stop", "End Frame", "0 2000000000", "0",                                        \
       "Ending frame of the region to be set or added", CAT},                                                        \
      {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame", \
       CAT}
#define BLENDS                                                                                                       \
  {0, DC_INT, ZV_PH_PARAM(2), "blendIn", "Blend at In", "0 100", "0",                                                \
   "Number of blending transition frames at the 'in' point. Set to zero for no blend.", CAT},                        \
      {0, DC_INT, ZV_PH_PARAM(3), "blendOut", "Blend at Out", "0 100", "0",                                          \
       "Number of blending transition frames at the 'out' point. Set to zero for no blend.", CAT}

#define CAT "Flatten FOV Phase"
const SettingDef kFlatFovTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the FOV of this object", CAT},
    RANGE,
    BLENDS,
    {0, DC_CHECK, ZV_PH_PARAM(4), "auto", "Automatic", "", "1",
     "Flatten to the average FOV of the range of frames, otherwise, the the FOV to the value given next.", CAT},
    {0, DC_ANGLE, ZV_PH_PARAM(5), "fov", "Manual FOV", "0 200 0.05", "45", "Field of view used if 'auto' is turned OFF",
     CAT},
};
#undef CAT

#define CAT "Flatten Path Phase"
#define MANUAL(p, key, label, choices, tip) {0, DC_DISTANCE, ZV_PH_PARAM(p), key, label, choices, "0", tip, CAT}
#define FLATPATH(yp, ykey, zp, zkey, zchoices)                                                                       \
  {{0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change the path of this object", CAT},         \
   RANGE,                                                                                                            \
   {0, DC_CHOICE, ZV_PH_PARAM(8), "mode", "Solver Locks?", "-1=Unchanged|0=Add|1=Entire", "0",                       \
    "Add a, or set up a, solver lock in the XYZ positions for this range of frames.", CAT},                          \
   BLENDS,                                                                                                           \
   {0, DC_CHECK, ZV_PH_PARAM(4), "auto", "Automatic", "", "1",                                                       \
    "Flatten to the average path of the range of frames, otherwise, the the path to the value given next.", CAT},    \
   MANUAL(5, "xpos", "Manual X", "-1.0e10 1.0e10 0.1", "X coordinate used if 'auto' is turned OFF"),                 \
   MANUAL(yp, ykey, "Manual Y", "-1.0e10 1.0e10 0.1", "Y coordinate used if 'auto' is turned OFF"),                  \
   MANUAL(zp, zkey, "Manual Z", zchoices, "Z coordinate used if 'auto' is turned OFF")}
// By axis mode: Z up; Y up (internal Y shown negated as Z); Y up, left-handed.
const SettingDef kFlatPathTables[3][12] = {
    FLATPATH(6, "ypos", 7, "zpos", "-1.0e10 1.0e10 0.1 1.0"),
    FLATPATH(7, "zpos", 6, "ypos", "-1.0e10 1.0e10 0.1 -1.0"),
    FLATPATH(7, "zpos", 6, "ypos", "-1.0e10 1.0e10 0.1 1.0"),
};
#undef FLATPATH
#undef MANUAL
#undef CAT

#define CAT "Linear Path Phase"
const SettingDef kLinPathTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change the path of this object", CAT},
    RANGE,
    BLENDS,
};
#undef CAT
#undef BLENDS
#undef RANGE

SettingDefTable gTables[] = {
    {"Autoplace Phase", kAutoplaceTable, static_cast<int32_t>(std::size(kAutoplaceTable)), nullptr},
    {"RunZWT Phase", kZwtTable, static_cast<int32_t>(std::size(kZwtTable)), nullptr},
    {"Flatten FOV Phase", kFlatFovTable, static_cast<int32_t>(std::size(kFlatFovTable)), nullptr},
    {"Flatten Path Phase", kFlatPathTables[0], 12, nullptr},
    {"Linear Path Phase", kLinPathTable, static_cast<int32_t>(std::size(kLinPathTable)), nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

void InitRange(PhaseNode& ph) {
  ph.SetParamInt(0, ActiveShotInt(*ph.doc, SHOT_START));
  ph.SetParamInt(1, ActiveShotInt(*ph.doc, SHOT_END));
  ph.SetParamInt(2, 3);
  ph.SetParamInt(3, 3);
}

void Log(PhaseNode& ph, const char* line) {
  if (ph.doc) ph.doc->SolverLogAppend(line);
}

// A path sample written by the shaping kinds: a key on the solved path with
// the position channels keyed.
void PutShaped(PhaseNode& ph, int32_t o, int32_t f, HexKey k, const Vector& pos) {
  k.x = pos.x, k.y = pos.y, k.z = pos.z;
  k.valid = SAMPLE_KEY;
  k.keytypes = (k.keytypes | PATH_KEY_POSITION) & ~PATH_KEY_SKIP_POSITION;
  ph.SetObjPathKey(o, f, k, HEX_SOLVE);
}

Vector PosOf(const HexKey& k) { return Vector(k.x, k.y, k.z); }

}  // namespace

double PhaseBlendWeight(int32_t f, int32_t first, int32_t last, int32_t blendIn, int32_t blendOut) {
  const int32_t k = f - first, r = last - f;
  if (k < blendIn) return (k + 1.0) / (blendIn + 1.0);
  if (r < blendOut) return (r + 1.0) / (blendOut + 1.0);
  return 1.0;
}

Vector LineFitStep(const std::vector<Vector>& p, const Vector& c, const Vector& d) {
  const double n = static_cast<double>(p.size());
  double ss = 0.0, s2 = 0.0;
  double sy[3] = {0, 0, 0}, sys[3] = {0, 0, 0};
  for (const Vector& q : p) {
    const Vector y = q - c;
    const double s = Dot(y, d);
    ss += s, s2 += s * s;
    const double ya[3] = {y.x, y.y, y.z};
    for (int a = 0; a < 3; ++a) sy[a] += ya[a], sys[a] += s * ya[a];
  }
  const double den = n * s2 - ss * ss;
  double slope[3] = {0, 0, 0};
  if (den != 0.0)
    for (int a = 0; a < 3; ++a) slope[a] = (n * sys[a] - sy[a] * ss) / den;
  const Vector v(slope[0], slope[1], slope[2]);
  const double len = v.Length();
  return len > 0.0 ? v / len : Vector(0.0, 0.0, 0.0);
}

// ---------------------------------------------------------------- AutoplacePhase

int32_t AutoplacePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kAutoplaceTable, table); }
void AutoplacePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  SetParamInt(0, 0);
}
bool AutoplacePhase::Run() {
  int32_t o = MainOf(*this);
  if (o < 0) {
    Log(*this, "*** Autoplace phase with no camera to place.");
    return false;
  }
  AutoPlaceState st;
  const SceneGroups groups(*this);
  st.scene = &groups;
  st.camera = st.requested = -1;
  const std::string name = ObjName(o);
  if (!AutoPlaceCoordSys(st, o, GetParamInt(0))) {
    // No half-placed result reaches a commit.
    ClearOutputs();
    Log(*this, (name + ": *** Autoplace failed: " + (st.failure.empty() ? std::string("no placement") : st.failure))
                   .c_str());
    return false;
  }
  if (!st.status.empty()) Log(*this, (name + ": " + st.status).c_str());
  return true;
}

// ---------------------------------------------------------------- RunZWTPhase

int32_t RunZWTPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kZwtTable, table); }
void RunZWTPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
}
bool RunZWTPhase::Run() {
  if (GetParamInt(0) != 0) {
    for (int32_t o = 0, n = ObjCount(); o < n; ++o)
      if (ObjParent(o) == o) UpdateZWTrackers(o);
  } else if (const int32_t m = MainOf(*this); m >= 0) {
    UpdateZWTrackers(m);
  }
  return true;
}

// ---------------------------------------------------------------- FlattenFOVPhase

int32_t FlattenFOVPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kFlatFovTable, table); }
void FlattenFOVPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  InitRange(*this);
  SetParamInt(4, 1);
  SetParamDouble(5, M_PI / 4.0);
}
void FlattenFOVPhase::ParamsChanged() { ClampPhaseFrameParams(*this, 0, 1); }
void FlattenFOVPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 0 : 1); }
int32_t FlattenFOVPhase::GetObjLensMode(int32_t o) const {
  const int32_t m = MainOf(*this);
  int32_t p = -1;
  if (m >= 0 && HasStereoPartner(m)) StereoPartnerObject(p, m);
  if (o >= 0 && (o == m || o == p)) return FOV_ZOOM;
  return In().GetObjLensMode(o);
}
bool FlattenFOVPhase::Run() {
  const int32_t m = MainOf(*this);
  int32_t first = 0, last = -1;
  const bool any = PhaseWorkRange(*this, m, 0, 1, first, last);
  double target = GetParamDouble(5);
  if (GetParamInt(4) != 0) {
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t f = first; any && f <= last; ++f) {
      double v = 0.0;
      if (In().GetObjFov(m, f, v) != SAMPLE_INVALID) sum += v, ++count;
    }
    if (count == 0) {
      Log(*this, "Flatten FOV with no valid FOVs");
      return false;
    }
    target = sum / count;
    SetParamDouble(5, target);
  }
  if (!any) return true;
  CopyInputFov(*this, m);
  const int32_t bi = GetParamInt(2), bo = GetParamInt(3);
  for (int32_t f = first; f <= last; ++f) {
    double old = 0.0;
    if (In().GetObjFov(m, f, old) == SAMPLE_INVALID) old = target;
    SetObjFovHist(m, f, old + (target - old) * PhaseBlendWeight(f, first, last, bi, bo), SAMPLE_KEY);
  }
  FillObjFovFromKeys(m, 0, 1);
  return true;
}

// ---------------------------------------------------------------- FlattenPathPhase

int32_t FlattenPathPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  const int32_t a = axisMode >= 0 && axisMode <= 2 ? axisMode : 0;
  if (table) *table = kFlatPathTables[a];
  return 12;
}
void FlattenPathPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  InitRange(*this);
  SetParamInt(4, 1);
  for (int32_t p = 5; p <= 7; ++p) SetParamDouble(p, 0.0);
  SetParamInt(8, -1);
}
void FlattenPathPhase::ParamsChanged() { ClampPhaseFrameParams(*this, 0, 1); }
void FlattenPathPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 0 : 1); }
int32_t FlattenPathPhase::GetObjAxisLock(int32_t o, int32_t frame) const {
  const int32_t w = In().GetObjAxisLock(o, frame);
  if (o < 0 || o != MainOf(*this)) return w;
  switch (GetParamInt(8)) {
    case 0:
      return frame >= GetParamInt(0) && frame <= GetParamInt(1) ? w | 0x7 : w;
    case 1:
      return w | 0x7;
    default:
      return w;
  }
}
int32_t FlattenPathPhase::ObjAxisLockSummary(int32_t o) const {
  if (o >= 0 && o == MainOf(*this)) return PhaseObjAxisLockSummary(*this, *this, o);
  return In().ObjAxisLockSummary(o);
}
bool FlattenPathPhase::Run() {
  const int32_t m = MainOf(*this);
  int32_t first = 0, last = -1;
  const bool any = PhaseWorkRange(*this, m, 0, 1, first, last);
  Vector target(GetParamDouble(5), GetParamDouble(6), GetParamDouble(7));
  if (GetParamInt(4) != 0) {
    Vector sum;
    int32_t count = 0;
    for (int32_t f = first; any && f <= last; ++f) {
      HexKey k;
      if (In().GetObjPathKey(m, f, k, HEX_SOLVE_ELSE_SEED) != SAMPLE_INVALID) sum = sum + PosOf(k), ++count;
    }
    if (count == 0) {
      Log(*this, "Flatten Path with no valid positions");
      return false;
    }
    target = sum / count;
    SetParamDouble(5, target.x);
    SetParamDouble(6, target.y);
    SetParamDouble(7, target.z);
  } else if (!any) {
    FillObjPathFromKeys(m, 0, 1);
    return true;
  }
  CopyInputPath(*this, m);
  const int32_t bi = GetParamInt(2), bo = GetParamInt(3);
  for (int32_t f = first; f <= last; ++f) {
    HexKey k;
    if (In().GetObjPathKey(m, f, k, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID) continue;
    const Vector p = PosOf(k);
    PutShaped(*this, m, f, k, p + (target - p) * PhaseBlendWeight(f, first, last, bi, bo));
  }
  FillObjPathFromKeys(m, 0, 1);
  return true;
}

// ---------------------------------------------------------------- LinearPathPhase

int32_t LinearPathPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kLinPathTable, table); }
void LinearPathPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  InitRange(*this);
}
void LinearPathPhase::ParamsChanged() { ClampPhaseFrameParams(*this, 0, 1); }
void LinearPathPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 0 : 1); }
bool LinearPathPhase::Run() {
  const int32_t m = MainOf(*this);
  int32_t first = 0, last = -1;
  std::vector<Vector> pts;
  Vector lo(HUGE_VAL, HUGE_VAL, HUGE_VAL), hi(-HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
  if (PhaseWorkRange(*this, m, 0, 1, first, last))
    for (int32_t f = first; f <= last; ++f) {
      HexKey k;
      if (In().GetObjPathKey(m, f, k, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID) continue;
      const Vector p = PosOf(k);
      pts.push_back(p);
      lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  if (pts.empty()) {
    Log(*this, "Linearize Path with no valid positions");
    return false;
  }
  Vector c;
  for (const Vector& p : pts) c = c + p;
  c = c / static_cast<double>(pts.size());
  const Vector ext = hi - lo;
  Vector d = ext.x >= std::max(ext.y, ext.z) ? Vector(1, 0, 0) : ext.y >= ext.z ? Vector(0, 1, 0) : Vector(0, 0, 1);
  for (int step = 0; step < 4; ++step) d = LineFitStep(pts, c, d);
  // One point, or all at one place, has no direction: the samples stay.
  if (d.Length() == 0.0) return true;
  CopyInputPath(*this, m);
  const int32_t bi = GetParamInt(2), bo = GetParamInt(3);
  for (int32_t f = first; f <= last; ++f) {
    HexKey k;
    if (In().GetObjPathKey(m, f, k, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID) continue;
    const Vector p = PosOf(k);
    const Vector q = c + d * Dot(p - c, d);
    PutShaped(*this, m, f, k, p + (q - p) * PhaseBlendWeight(f, first, last, bi, bo));
  }
  FillObjPathFromKeys(m, 0, 1);
  return true;
}
