/*
 * Implements a phase as a layer over its main input: a getter answers from the phase's own row
 * when a value of the right type is stored there, and otherwise passes the question to the input,
 * down to a leaf over the document. Setters write to the row only, after binding the element to
 * the RUID of the scene row it describes. Solving works through the inputs first, clears the row's
 * old outputs, runs the phase and sets its solved flag. The later parts recompute zero-weighted
 * trackers, place stereo pairs and drop stored outputs whose scene row has changed.
 */
#include "phases/phbase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bundle/stereogeom.h"
#include "foundation/crash.h"
#include "foundation/errlog.h"
#include "foundation/parallel.h"
#include "lens/lensparms.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "tracking/trktask.h"
#include "tracking/zwt.h"

namespace {

// Rows whose phase objects are being built on this thread: the path from the
// phase asked down its main inputs. A pin back to one of them closes a cycle.
thread_local std::vector<int32_t> tBuilding;

// Ties an entry of the build path to a scope, so it is popped on every way out, exceptions
// included. The path is a stack: instances have to end in reverse order, which block scope
// ensures.
struct Building {
  explicit Building(int32_t row) { tBuilding.push_back(row); }
  ~Building() { tBuilding.pop_back(); }
};

bool OnBuildPath(int32_t row) { return std::find(tBuilding.begin(), tBuilding.end(), row) != tBuilding.end(); }

const SettingDef kBaseTable[] = {
    {0, DC_HEADING, -1, {-1, -1, -1}, "", "(no parameters)", "", "", "", "Base Phase"},
};

// Attribute ranges of the per-shot, per-object and per-tracker outputs, with
// the RUID attribute first.
struct OutputKind {
  int32_t ruidAttr, table, sceneRuid;
  // Both ends are included. {0, -1} is an empty range, as a loop from 0 up to -1 does not run.
  int32_t ranges[2][2];
};
// AlignPhaseRowOutputs clears exactly these attributes, so a new output kept per shot, object or
// tracker needs a place in the ranges; outside them its element would outlive the scene row it
// belongs to.
const OutputKind kOutputs[] = {
    {A_PHASE_SHOT_RUID, A_SHOT, SHOT_RUID, {{32, 34}, {42, 47}}},
    {A_PHASE_OBJ_RUID, A_OBJECT, OBJ_RUID, {{64, 78}, {128, 255}}},
    {A_PHASE_TRK_RUID, A_TRACKER, TRACKER_RUID, {{96, 107}, {0, -1}}},
};

void PhaseLog(SceneDoc& doc, const char* text) {
  doc.SolverLogAppend(text);
  LogAndShowError(text);
}

}  // namespace

// ---------------------------------------------------------------- construction

BasePhase::BasePhase(SceneDoc* d, int32_t r) : ForwardScene(d, r) {
  // A prototype, without document or row, keeps main null; anything that falls through to In()
  // needs a phase built on a row.
  if (row < 0 || !doc) return;
  // Building one phase builds the whole chain of main inputs below it, since making the input runs
  // this constructor for its row. A phase without pins reads from a leaf.
  main = PhasePinCount(*doc, row) > 0 ? Input(0) : std::make_unique<LeafPhase>(*doc);
}

BasePhase::~BasePhase() = default;

PhaseNode& BasePhase::In() const {
  ZV_ASSERT_TEXT(main != nullptr, "main");
  return *main;
}

SceneSource BasePhase::Source(int32_t, int32_t) const {
  SceneSource s;
  s.scene = &In();
  return s;
}

// Builds a new object on each call, owned by the caller. An open pin, a pin to the row itself, a
// pin back onto the build path and a kind without a class all give a leaf; null comes back only
// for a prototype.
std::unique_ptr<PhaseNode> BasePhase::Input(int32_t i) const {
  if (!doc || row < 0) return nullptr;
  const int32_t in = PhasePinRow(*doc, row, i);
  if (in >= 0 && in != row && !OnBuildPath(in)) {
    // Has to be in force while MakePhase runs. If A takes B and B takes A, building A pushes A,
    // and B then finds A on the path and gets a leaf, which ends the recursion.
    Building on(row);
    if (std::unique_ptr<PhaseNode> ph = MakePhase(*doc, in)) return ph;
  }
  return std::make_unique<LeafPhase>(*doc);
}

// ---------------------------------------------------------------- identity and solving

int32_t BasePhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  (void)axisMode;
  if (table) *table = kBaseTable;
  return 1;
}

void BasePhase::GetName(std::string& out) {
  out.clear();
  if (!doc || row < 0 || doc->GetSafeType(A_PHASE, row, PHASE_NAME) != DT_STR) return;
  Str s;
  doc->GetString(s, A_PHASE, row, PHASE_NAME);
  out = s.Text();
}

RUID BasePhase::Ruid() { return doc && row >= 0 ? PhaseRowRuid(*doc, row) : 0; }
bool BasePhase::IsRoot() { return doc && row >= 0 && IsRootPhase(*doc, row); }
int32_t BasePhase::NumInputs() const { return doc && row >= 0 ? PhasePinCount(*doc, row) : 0; }
bool BasePhase::IsSolved() { return doc && row >= 0 && IsPhaseSolved(*doc, row); }

// Depth first: inputs, then this phase. Results travel through the rows of the document and not
// through the objects, so what a temporary input object solves is visible to main, which reads the
// same row.
bool BasePhase::Solve() {
  if (row >= 0 && IsSolved()) return true;
  if (doc && row >= 0) {
    std::vector<uint8_t> marks(static_cast<size_t>(doc->GetSafeCount(A_PHASE)), 0);
    // Input() hands out a leaf where a cycle closes, so without this test the phase would be run
    // on a leaf in place of the phase connected there. The walk needs one zero mark per row.
    if (PhaseCycleFrom(*doc, row, marks)) {
      std::string name;
      GetName(name);
      doc->SolverLogAppend(("*** " + name + ": its inputs form a cycle; it cannot be solved.").c_str());
      return false;
    }
  }
  // An input shared by two branches is solved once: when D takes B and C, and both take A, the
  // second request finds A solved and returns at once. The first failure stops the whole solve.
  for (int32_t i = 0, n = NumInputs(); i < n; ++i) {
    std::unique_ptr<PhaseNode> in = Input(i);
    if (in && !in->Solve()) return false;
  }
  std::string name;
  GetName(name);
  if (doc) doc->SolverLogAppend(("Working on " + name).c_str());
  // Comes after the inputs and before Run: with the old outputs gone, getters called during Run
  // fall through to the fresh input instead of answering with this phase's earlier results.
  ClearOutputs();
  // The solved flag was cleared with the outputs, so a failed run leaves the phase unsolved and
  // the next Solve tries again.
  if (!Run()) return false;
  // When Run has already set the flag, another write is spared, as writes are recorded for undo.
  if (doc && row >= 0 && doc->GetSafeType(A_PHASE, row, PHASE_SOLVED) == DT_INT &&
      doc->GetInt(A_PHASE, row, PHASE_SOLVED) != 0)
    return true;
  if (doc && row >= 0) doc->SetInt(1, A_PHASE, row, PHASE_SOLVED);
  return true;
}

void BasePhase::ClearOutputs() {
  if (doc && row >= 0) ClearPhaseRowOutputs(*doc, row);
}

// ---------------------------------------------------------------- row access

int32_t BasePhase::TypeAt(int32_t attr, int32_t k) const {
  // DT_NUL also for a prototype or a negative index, which makes the getters treat those as
  // "nothing stored" and ask the input.
  if (!doc || row < 0 || k < 0) return DT_NUL;
  return doc->GetSafeType(A_PHASE, row, attr, k);
}

bool BasePhase::ShotOk(int32_t s) const {
  return doc && RowExists(*doc, A_SHOT, s);
}
bool BasePhase::ObjOk(int32_t o) const {
  return doc && RowExists(*doc, A_OBJECT, o);
}
bool BasePhase::TrkOk(int32_t t) const {
  return doc && RowExists(*doc, A_TRACKER, t);
}

// Makes the attribute a node before elements are put under it. It uses doc and row unchecked; the
// setters call it after Bind has tested both.
void BasePhase::NodeAt(int32_t attr) {
  if (doc->GetSafeType(A_PHASE, row, attr) != DT_NOD) doc->MakeNode(A_PHASE, row, attr);
}

RUID BasePhase::SceneRuid(int32_t table, int32_t k, int32_t attr) const {
  return doc->GetSafeType(table, k, attr) == DT_LONGID ? doc->GetLongId(table, k, attr) : 0;
}

// Records beside the values which scene row element k belongs to. An element without an id takes
// the scene row's; one with an id must match it. If element 3 carries id 50 while scene row 3 now
// has id 60, the write is refused, so results of two different rows never mix under one index.
bool BasePhase::Bind(int32_t ruidAttr, int32_t table, int32_t k, int32_t sceneRuidAttr) {
  if (!doc || row < 0) return false;
  const RUID nid = SceneRuid(table, k, sceneRuidAttr);
  NodeAt(ruidAttr);
  if (TypeAt(ruidAttr, k) == DT_LONGID) {
    const RUID oid = doc->GetLongId(A_PHASE, row, ruidAttr, k);
    ZV_ASSERT_TEXT(nid == oid, "nid == oid");
    // The mismatch is also answered as false, and the setters then write nothing.
    return nid == oid;
  }
  doc->SetLongId(nid, A_PHASE, row, ruidAttr, k);
  return true;
}

bool BasePhase::BindShot(int32_t s) { return ShotOk(s) && Bind(A_PHASE_SHOT_RUID, A_SHOT, s, SHOT_RUID); }
bool BasePhase::BindObj(int32_t o) { return ObjOk(o) && Bind(A_PHASE_OBJ_RUID, A_OBJECT, o, OBJ_RUID); }
bool BasePhase::BindTrk(int32_t t) { return TrkOk(t) && Bind(A_PHASE_TRK_RUID, A_TRACKER, t, TRACKER_RUID); }

void BasePhase::PutDouble(int32_t attr, int32_t k, double v) {
  NodeAt(attr);
  doc->SetDouble(v, A_PHASE, row, attr, k);
}
void BasePhase::PutInt(int32_t attr, int32_t k, int32_t v) {
  NodeAt(attr);
  doc->SetInt(v, A_PHASE, row, attr, k);
}

// present tells a stored 0.0 from no value. The type must match exactly: an integer at this
// attribute counts as absent.
double BasePhase::StoredDouble(int32_t attr, int32_t k, bool& present) const {
  present = TypeAt(attr, k) == DT_DBL;
  return present ? doc->GetDouble(A_PHASE, row, attr, k) : 0.0;
}
int32_t BasePhase::StoredInt(int32_t attr, int32_t k, bool& present) const {
  present = TypeAt(attr, k) == DT_INT;
  return present ? doc->GetInt(A_PHASE, row, attr, k) : 0;
}

// Puts an empty element in place of the value and does not delete the slot, since deleting would
// move later elements off their scene rows. The getters then fall through to the input again.
void BasePhase::EmptySlot(int32_t attr, int32_t k) {
  if (TypeAt(attr, k) != DT_NUL) doc->PutNode(nullptr, A_PHASE, row, attr, k);
}

// ---------------------------------------------------------------- shots

double BasePhase::GetShotRate(int32_t s) const {
  // The pattern of most getters below: the row's own value, else the main input's, which does the
  // same in turn. A value set far down a chain therefore shows through until a phase nearer the
  // top stores its own.
  bool have;
  const double v = StoredDouble(A_PHASE_SHOT_RATE, s, have);
  return have ? v : In().GetShotRate(s);
}
double BasePhase::GetShotBias(int32_t s) const {
  bool have;
  const double v = StoredDouble(A_PHASE_SHOT_BIAS, s, have);
  return have ? v : In().GetShotBias(s);
}
void BasePhase::SetShotRate(int32_t s, double v) {
  if (BindShot(s)) PutDouble(A_PHASE_SHOT_RATE, s, v);
}
void BasePhase::SetShotBias(int32_t s, double v) {
  if (BindShot(s)) PutDouble(A_PHASE_SHOT_BIAS, s, v);
}

// A phase stores one constant per channel, so the frame matters only when the question goes on to
// the input. Channels outside 0..5 have no attribute and go there directly.
double BasePhase::StereoValueAt(int32_t ch, int32_t s, int32_t frame) const {
  if (ch >= 0 && ch < 6) {
    bool have;
    const double v = StoredDouble(A_PHASE_SHOT_STEREO0 + ch, s, have);
    if (have) return v;
  }
  return In().StereoValueAt(ch, s, frame);
}
int32_t BasePhase::StereoKeyIndex(int32_t ch, int32_t s, int32_t frame) const {
  // A stored constant answers like a single key at frame 0: 1 there and 0 at any other frame.
  if (ch >= 0 && ch < 6 && TypeAt(A_PHASE_SHOT_STEREO0 + ch, s) == DT_DBL) return frame == 0 ? 1 : 0;
  return In().StereoKeyIndex(ch, s, frame);
}
void BasePhase::SetStereoValue(int32_t ch, int32_t s, double v) {
  if (ch >= 0 && ch < 6 && BindShot(s)) PutDouble(A_PHASE_SHOT_STEREO0 + ch, s, v);
}

// ---------------------------------------------------------------- objects: frames and errors

int32_t BasePhase::GetObjStartFrame(int32_t o) const {
  bool have;
  const int32_t v = StoredInt(A_PHASE_OBJ_START, o, have);
  return have ? v : In().GetObjStartFrame(o);
}
int32_t BasePhase::GetObjEndFrame(int32_t o) const {
  bool have;
  const int32_t v = StoredInt(A_PHASE_OBJ_END, o, have);
  return have ? v : In().GetObjEndFrame(o);
}
double BasePhase::GetObjScnErr(int32_t o) const {
  bool have;
  const double v = StoredDouble(A_PHASE_OBJ_SCNERR, o, have);
  return have ? v : In().GetObjScnErr(o);
}
void BasePhase::SetObjStartFrame(int32_t o, int32_t v) {
  if (BindObj(o)) PutInt(A_PHASE_OBJ_START, o, v);
}
void BasePhase::SetObjEndFrame(int32_t o, int32_t v) {
  if (BindObj(o)) PutInt(A_PHASE_OBJ_END, o, v);
}
void BasePhase::SetObjScnErr(int32_t o, double v) {
  if (BindObj(o)) PutDouble(A_PHASE_OBJ_SCNERR, o, v);
}
// Unlike the setters above, this changes the scene's own object row. The phase row keeps no copy,
// so clearing the phase's outputs does not undo it.
void BasePhase::SetObjWorldSize(int32_t o, double v) {
  if (doc && o >= 0 && o < TableRows(*doc, A_OBJECT)) ObjectEdit(*doc, o).SetWorldSize(v);
}

// ---------------------------------------------------------------- paths

bool BasePhase::HasObjPath(int32_t o, bool withSeed) const {
  if (TypeAt(A_PHASE_OBJ_PATH, o) == DT_LIS) return true;
  return In().HasObjPath(o, withSeed);
}

int32_t BasePhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const {
  // Phases store no seed path, so seed requests go to the input, as does HEX_SOLVE_ELSE_SEED when
  // no solved path exists at all.
  if (choice == HEX_SEED || (choice == HEX_SOLVE_ELSE_SEED && !HasObjPath(o, false)))
    return In().GetObjPathKey(o, frame, out, HEX_SEED);
  const int32_t c = choice == HEX_SOLVE_ELSE_SEED ? HEX_SOLVE_ELSE_SEED : HEX_SOLVE;
  // Inside the stored list the sample hides the input's even when it is invalid; past its end the
  // input answers. With 10 stored samples, frame 9 is read here and frame 10 from the input.
  if (frame >= 0 && TypeAt(A_PHASE_OBJ_PATH, o) == DT_LIS && frame < doc->GetCount(A_PHASE, row, A_PHASE_OBJ_PATH, o))
    doc->GetValue5(DT_HEXKEY, &out, sizeof out, A_PHASE, row, A_PHASE_OBJ_PATH, o, frame);
  else
    In().GetObjPathKey(o, frame, out, c);
  // Falls back to the seed for this one frame. The repeated call asks for HEX_SEED, which returns
  // in the first branch, so it goes one level deep.
  if (choice == HEX_SOLVE_ELSE_SEED && out.valid == SAMPLE_INVALID) return GetObjPathKey(o, frame, out, HEX_SEED);
  return out.valid;
}

void BasePhase::SetObjPathKey(int32_t o, int32_t frame, const HexKey& k, int32_t wh) {
  ZV_ASSERT_TEXT(wh == HEX_SOLVE, "wh == HEX_SOLVE");
  if (wh != HEX_SOLVE || frame < 0 || !BindObj(o)) return;
  NodeAt(A_PHASE_OBJ_PATH);
  if (TypeAt(A_PHASE_OBJ_PATH, o) != DT_LIS) {
    const HexKey none;
    doc->MakeList(DT_HEXKEY, &none, sizeof none, A_PHASE, row, A_PHASE_OBJ_PATH, o);
  }
  doc->SetValue5(DT_HEXKEY, &k, sizeof k, A_PHASE, row, A_PHASE_OBJ_PATH, o, frame);
}

// Once the slot is empty, GetObjPathKey and HasObjPath answer with the input's path again.
void BasePhase::ClearObjPathHist(int32_t o) {
  if (ObjOk(o)) EmptySlot(A_PHASE_OBJ_PATH, o);
}

int32_t BasePhase::GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) const {
  HexKey k;
  GetObjPathKey(o, frame, k, choice);
  // Without a valid sample the caller gets the identity and 0, so it must look at the result
  // before using the pose.
  if (k.valid == SAMPLE_INVALID) {
    out.SetIdentity();
    return 0;
  }
  // An object that is its own parent is treated as a camera, and the conversion has to use the
  // same flag here as in SetObjTransform.
  HexKeyToTransform(k, ObjParent(o) == o, out);
  return k.valid;
}

void BasePhase::SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) {
  if (!ObjOk(o) || frame < 0) return;
  HexKey k;
  k.valid = valid;
  k.keytypes = keyType;
  // An invalid sample stores only its valid word and key types; the pose is not looked at.
  if (valid != SAMPLE_INVALID) {
    const bool camera = ObjParent(o) == o;
    TransformToHexKey(pose, camera, k);
    // Angles taken from a pose are ambiguous by whole turns, so they are carried on from the
    // nearest earlier valid sample; 181 degrees after 179 could otherwise come out as -179.
    // Writing frames in ascending order lets each one continue from the one just written. The
    // earlier sample may also come from the input.
    for (int32_t g = frame - 1; g >= 0; --g) {
      HexKey prev;
      if (GetObjPathKey(o, g, prev, HEX_SOLVE) != SAMPLE_INVALID) {
        UnwrapHexKeyAngles(k, prev, camera);
        break;
      }
    }
  }
  SetObjPathKey(o, frame, k, HEX_SOLVE);
}

void BasePhase::SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) {
  ZV_ASSERT_TEXT(wh == HEX_SOLVE, "wh == HEX_SOLVE");
  if (wh != HEX_SOLVE) return;
  // The sample keeps its valid word and key types; a frame without a valid
  // sample gets a key.
  HexKey old;
  GetObjPathKey(o, frame, old, HEX_SOLVE);
  SetObjTransform(o, frame, pose, old.valid != SAMPLE_INVALID ? old.valid : SAMPLE_KEY, old.keytypes);
}

// The row's stored path and FOV as the shared re-interpolation sees them.
class BasePhasePathStore final : public PhasePathStore {
 public:
  explicit BasePhasePathStore(BasePhase& ph) : ph_(ph) { row = ph.row; }
  // Reads the row's own list only and never the input's path; a frame past its end gives a
  // default-built key. FovSample, in contrast, does fall through to the input.
  int32_t PathSample(int32_t o, int32_t f, HexKey& out) override {
    out = HexKey();
    if (f < ph_.doc->GetSafeCount(A_PHASE, row, A_PHASE_OBJ_PATH, o))
      ph_.doc->GetValue5(DT_HEXKEY, &out, sizeof out, A_PHASE, row, A_PHASE_OBJ_PATH, o, f);
    return out.valid;
  }
  int32_t FovSample(int32_t o, int32_t f, double& out) override { return ph_.StoredFovHist(o, f, out, nullptr); }
  int32_t FovKeyType(int32_t o, int32_t f) override {
    double v;
    int32_t kt = 1;
    ph_.StoredFovHist(o, f, v, &kt);
    return kt;
  }
  void SetFovSample(int32_t o, int32_t f, double value, int32_t valid) override {
    // The qualified name calls this class's version directly, so an override in a derived phase is
    // not entered from the interpolation.
    ph_.BasePhase::SetObjFovHist(o, f, value, valid);
  }
  // Zero-weighted trackers are computed from the path and the field of view, so they are solved
  // again after either is refilled.
  void PostUpdate(int32_t o) override { ph_.UpdateZWTrackers(o); }

 private:
  BasePhase& ph_;
};

void BasePhase::FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) {
  if (!ObjOk(o)) return;
  BasePhasePathStore store(*this);
  store.FillObjPathFromKeys(*doc, o, doSeed != 0, flags != 0);
}

// ---------------------------------------------------------------- fields of view

bool BasePhase::HasObjFov(int32_t o) const {
  if (TypeAt(A_PHASE_OBJ_FOV, o) == DT_LIS) return true;
  return In().HasObjFov(o);
}

// Gives value, valid word and key type of one frame from the same source, either the row's list or
// the input. keyType may be null when the caller has no use for it.
int32_t BasePhase::StoredFovHist(int32_t o, int32_t frame, double& out, int32_t* keyType) const {
  if (frame >= 0 && TypeAt(A_PHASE_OBJ_FOV, o) == DT_LIS && frame < doc->GetCount(A_PHASE, row, A_PHASE_OBJ_FOV, o)) {
    FOVKey k;
    doc->GetValue5(DT_FOVKEY, &k, sizeof k, A_PHASE, row, A_PHASE_OBJ_FOV, o, frame);
    out = k.fov;
    if (keyType) *keyType = k.keytype;
    return k.valid;
  }
  const int32_t v = In().GetObjFovHist(o, frame, out);
  if (keyType) *keyType = In().GetObjFovHistKeyType(o, frame);
  return v;
}

int32_t BasePhase::GetObjFovHist(int32_t o, int32_t frame, double& out) const { return StoredFovHist(o, frame, out, nullptr); }

int32_t BasePhase::GetObjFovHistKeyType(int32_t o, int32_t frame) const {
  if (frame >= 0 && TypeAt(A_PHASE_OBJ_FOV, o) == DT_LIS && frame < doc->GetCount(A_PHASE, row, A_PHASE_OBJ_FOV, o)) {
    FOVKey k;
    doc->GetValue5(DT_FOVKEY, &k, sizeof k, A_PHASE, row, A_PHASE_OBJ_FOV, o, frame);
    return k.keytype;
  }
  return In().GetObjFovHistKeyType(o, frame);
}

int32_t BasePhase::GetObjFov(int32_t o, int32_t frame, double& out) const {
  // The choice is made once per object and not per frame: as soon as any solved history exists, an
  // invalid frame in it stays invalid and does not fall back to the seed, unlike the path under
  // HEX_SOLVE_ELSE_SEED.
  return HasObjFov(o) ? GetObjFovHist(o, frame, out) : GetObjFovSeed(o, frame, out);
}

namespace {
void PutFovKey(SceneDoc& doc, int32_t row, int32_t o, int32_t frame, const FOVKey& k) {
  if (doc.GetSafeType(A_PHASE, row, A_PHASE_OBJ_FOV) != DT_NOD) doc.MakeNode(A_PHASE, row, A_PHASE_OBJ_FOV);
  if (doc.GetSafeType(A_PHASE, row, A_PHASE_OBJ_FOV, o) != DT_LIS) {
    // The list's default element is invalid, so a frame holding only the default does not pass for
    // a solved one.
    const FOVKey none{0.0, SAMPLE_INVALID, kBreakKey};
    doc.MakeList(DT_FOVKEY, &none, sizeof none, A_PHASE, row, A_PHASE_OBJ_FOV, o);
  }
  doc.SetValue5(DT_FOVKEY, &k, sizeof k, A_PHASE, row, A_PHASE_OBJ_FOV, o, frame);
}
}  // namespace

void BasePhase::SetObjFovHist(int32_t o, int32_t frame, double fov, int32_t valid) {
  if (frame < 0 || !ObjOk(o)) return;
  int32_t kt = 1;
  double old;
  // A key is stored whole, so the part not being set is read first, from the input if the row has
  // none. Setting 0.8 on a frame whose input key has type 3 stores 0.8 with type 3.
  StoredFovHist(o, frame, old, &kt);
  if (!BindObj(o)) return;
  PutFovKey(*doc, row, o, frame, FOVKey{fov, valid, kt});
}

void BasePhase::SetObjFovHistKeyType(int32_t o, int32_t frame, int32_t type) {
  if (frame < 0 || !ObjOk(o)) return;
  double fov = 0.0;
  // The counterpart of SetObjFovHist: changing the type of a frame known only to the input copies
  // that frame's value and valid word into this row.
  const int32_t valid = StoredFovHist(o, frame, fov, nullptr);
  if (!BindObj(o)) return;
  PutFovKey(*doc, row, o, frame, FOVKey{fov, valid, type});
}

void BasePhase::ClearObjFovHist(int32_t o) {
  if (ObjOk(o)) EmptySlot(A_PHASE_OBJ_FOV, o);
}

void BasePhase::FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) {
  (void)doSeed, (void)flags;
  if (!ObjOk(o)) return;
  BasePhasePathStore store(*this);
  store.FillObjFovFromKeys(*doc, o);
}

// ---------------------------------------------------------------- lens

void BasePhase::GetObjLensModel(int32_t o, int32_t frame, SolverLensParms& out) const {
  out = SolverLensParms();
  out.model = GetObjAdvLensType(o);
  const int32_t s = ObjShot(o);
  // The squeeze comes straight from the scene's shot row and is not looked up through the phases;
  // 1.0 stands in when the object has no valid shot.
  out.squeeze = ShotOk(s) ? ShotRow(*doc, s).Dbl(SHOT_SQEZ, 1.0) : 1.0;
  if (out.model == 1) {
    out.zoomDistortion = (GetObjCalcLD(o) & 0x100) ? 1 : 0;
    out.quadratic = GetObjDistort(o);
    out.cubic = GetObjCubic(o);
    out.quartic = GetObjQuartic(o);
    const Point c = GetObjLensCenter(o);
    out.centerU = c.x;
    out.centerV = c.y;
    const double e = GetObjSquash(o);
    // Squares the value but keeps its sign: 0.5 gives 0.25 and -0.5 gives -0.25.
    out.squash = e * std::fabs(e);
    // Focal length for an image half-extent of 1, with the angle in radians: a field of view of
    // pi/2 gives 1 / tan(pi/4) = 1.
    out.refFocal = 1.0 / std::tan(GetObjLensFov(o) / 2.0);
    out.squashSlope = GetObjLensScale(o);
    return;
  }
  // For a type outside the known range only the model number and the squeeze are filled in. The
  // frame argument matters only past this point, where the parameters may vary over time.
  if (out.model < LENS_TYPE_MIN || out.model > LENS_TYPE_MAX) return;
  for (int32_t i = 0, n = ObjLensParmCount(out.model); i < n && i < LENS_PARM_MAX; ++i)
    out.adv[i] = GetObjAdvParm(i, o, frame);
}

// Defines the getter and setter of one double per object, with the same fallback and binding as
// the written-out ones. Name is pasted into the call on the input as well, so it has to be a
// getter there too.
#define ZV_STORED_DOUBLE(Name, attr)                    \
  double BasePhase::Get##Name(int32_t o) const {        \
    bool have;                                          \
    const double v = StoredDouble(attr, o, have);       \
    return have ? v : In().Get##Name(o);                \
  }                                                     \
  void BasePhase::Set##Name(int32_t o, double v) {      \
    if (BindObj(o)) PutDouble(attr, o, v);              \
  }
ZV_STORED_DOUBLE(ObjDistort, A_PHASE_OBJ_DISTORT)
ZV_STORED_DOUBLE(ObjCubic, A_PHASE_OBJ_CUBIC)
ZV_STORED_DOUBLE(ObjQuartic, A_PHASE_OBJ_QUARTIC)
ZV_STORED_DOUBLE(ObjSquash, A_PHASE_OBJ_SQUASH)
ZV_STORED_DOUBLE(ObjLensFov, A_PHASE_OBJ_LENSFOV)
ZV_STORED_DOUBLE(ObjLensScale, A_PHASE_OBJ_LENSSCALE)
ZV_STORED_DOUBLE(ObjLensAux, A_PHASE_OBJ_LENSAUX)
#undef ZV_STORED_DOUBLE

Point BasePhase::GetObjLensCenter(int32_t o) const {
  if (TypeAt(A_PHASE_OBJ_LENSCTR, o) == DT_POINT) {
    Point p;
    doc->GetValue(DT_POINT, &p, sizeof p, A_PHASE, row, A_PHASE_OBJ_LENSCTR, o);
    return p;
  }
  return In().GetObjLensCenter(o);
}
void BasePhase::SetObjLensCenter(int32_t o, const Point& v) {
  if (!BindObj(o)) return;
  NodeAt(A_PHASE_OBJ_LENSCTR);
  doc->SetValue(DT_POINT, &v, sizeof v, A_PHASE, row, A_PHASE_OBJ_LENSCTR, o);
}

double BasePhase::GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const {
  // Parameter numbers 0..127 have one attribute each, and the bound keeps the sum inside that
  // block. Only a key list counts as stored.
  if (i >= 0 && i < 128 && TypeAt(A_PHASE_OBJ_ADVPARM0 + i, o) == DT_LIS) {
    GenKeyCurveSub c(doc, 1, A_PHASE, row, A_PHASE_OBJ_ADVPARM0 + i, o);
    return c.Eval1(frame);
  }
  return In().GetObjAdvParm(i, o, frame);
}
double BasePhase::GetObjAnaDist(int32_t o, int32_t frame) const {
  if (TypeAt(A_PHASE_OBJ_ANADIST, o) == DT_LIS) {
    GenKeyCurveSub c(doc, 1, A_PHASE, row, A_PHASE_OBJ_ANADIST, o);
    return c.Eval1(frame);
  }
  return In().GetObjAnaDist(o, frame);
}

namespace {
// Makes a list whose default element carries dflt, and does so even when a list is already there.
// The callers have checked the object beforehand.
void StartKeyList(SceneDoc& doc, int32_t row, int32_t attr, int32_t o, double dflt) {
  if (doc.GetSafeType(A_PHASE, row, attr) != DT_NOD) doc.MakeNode(A_PHASE, row, attr);
  const GenKey d{{dflt, 0.0, 0.0}, -1, kBreakKey};
  doc.MakeList(DT_GENKEY, &d, sizeof d, A_PHASE, row, attr, o);
}
}  // namespace

void BasePhase::InitObjAdvParm(int32_t i, int32_t o) {
  if (i < 0 || i >= 128 || !ObjOk(o)) return;
  // The default depends on the object's lens type, so the type has to be settled before this call,
  // and this call has to come before the first SetObjAdvParmKey.
  StartKeyList(*doc, row, A_PHASE_OBJ_ADVPARM0 + i, o, LensParmDefault(GetObjAdvLensType(o), i));
  BindObj(o);
}
void BasePhase::SetObjAdvParmKey(int32_t i, int32_t o, int32_t frame, double v) {
  // Keys go only into a list started by InitObjAdvParm. None is created here, because the right
  // default value is chosen there.
  const bool started = i >= 0 && i < 128 && TypeAt(A_PHASE_OBJ_ADVPARM0 + i, o) == DT_LIS;
  ZV_ASSERT_TEXT(started, "A_PHASE_OBJ_ADVPARM0+parno is a list");
  if (!started) return;
  GenKeyCurveSub c(doc, 1, A_PHASE, row, A_PHASE_OBJ_ADVPARM0 + i, o);
  c.SetKey1(frame, v);
}
void BasePhase::InitObjAnaDist(int32_t o) {
  if (!ObjOk(o)) return;
  StartKeyList(*doc, row, A_PHASE_OBJ_ANADIST, o, 0.0);
  BindObj(o);
}
void BasePhase::SetObjAnaDistKey(int32_t o, int32_t frame, double v) {
  const bool started = TypeAt(A_PHASE_OBJ_ANADIST, o) == DT_LIS;
  ZV_ASSERT_TEXT(started, "A_PHASE_OBJ_ANADIST is a list");
  if (!started) return;
  GenKeyCurveSub c(doc, 1, A_PHASE, row, A_PHASE_OBJ_ANADIST, o);
  c.SetKey1(frame, v);
}

// ---------------------------------------------------------------- trackers

int32_t BasePhase::NumSelTrackers() const {
  // A stored list replaces the input's selection altogether, even when it is empty: an empty list
  // means no trackers, a missing one means the same trackers as the input.
  if (doc && row >= 0 && doc->GetSafeType(A_PHASE, row, A_PHASE_TRKSEL) == DT_LIS)
    return doc->GetCount(A_PHASE, row, A_PHASE_TRKSEL);
  return In().NumSelTrackers();
}
int32_t BasePhase::SelTracker(int32_t& out, int32_t i) const {
  if (doc && row >= 0 && doc->GetSafeType(A_PHASE, row, A_PHASE_TRKSEL) == DT_LIS) {
    // Stays -1 for an index outside the list, so the caller never keeps a tracker from an earlier
    // call.
    out = -1;
    if (i >= 0 && i < doc->GetCount(A_PHASE, row, A_PHASE_TRKSEL))
      out = FindRowByRuid(*doc, doc->GetLongId(A_PHASE, row, A_PHASE_TRKSEL, i), A_TRACKER, TRACKER_RUID);
    return out;
  }
  return In().SelTracker(out, i);
}
bool BasePhase::IsTrackerSel(int32_t t) const {
  if (doc && row >= 0 && doc->GetSafeType(A_PHASE, row, A_PHASE_TRKSEL) == DT_LIS) {
    const RUID id = TrkOk(t) ? SceneRuid(A_TRACKER, t, TRACKER_RUID) : 0;
    return id != 0 && HasSortedRuid(*doc, id, A_PHASE, row, A_PHASE_TRKSEL);
  }
  return In().IsTrackerSel(t);
}
void BasePhase::SetTrackerSel(int32_t t, bool on) {
  if (!TrkOk(t) || row < 0) return;
  // The list must exist before IsTrackerSel is asked: without one that answers for the input, and
  // a tracker selected there would be taken as already on. The new list does not copy the input's
  // selection, so the first tracker switched on becomes the only one.
  if (doc->GetSafeType(A_PHASE, row, A_PHASE_TRKSEL) != DT_LIS) {
    const RUID none = 0;
    doc->MakeList(DT_LONGID, &none, 8, A_PHASE, row, A_PHASE_TRKSEL);
  }
  if (IsTrackerSel(t) == on) return;
  const RUID id = SceneRuid(A_TRACKER, t, TRACKER_RUID);
  // Selection is by RUID, and a tracker without one cannot be listed.
  if (id == 0) return;
  if (on)
    InsertSortedRuid(*doc, id, A_PHASE, row, A_PHASE_TRKSEL);
  else
    RemoveSortedRuid(*doc, id, A_PHASE, row, A_PHASE_TRKSEL);
}
void BasePhase::ClearTrackerSel() {
  if (!doc || row < 0) return;
  // Creating an empty list is what clears the selection here; leaving the attribute unset would
  // let the input's selection show through.
  if (doc->GetSafeType(A_PHASE, row, A_PHASE_TRKSEL) != DT_LIS) {
    const RUID none = 0;
    doc->MakeList(DT_LONGID, &none, 8, A_PHASE, row, A_PHASE_TRKSEL);
    return;
  }
  const int32_t n = doc->GetCount(A_PHASE, row, A_PHASE_TRKSEL);
  if (n > 0) doc->DeleteItems(n, A_PHASE, row, A_PHASE_TRKSEL, 0);
}

int32_t BasePhase::GetTrkAxLock(int32_t t) const {
  bool have;
  const int32_t v = StoredInt(A_PHASE_TRK_AXLOCK, t, have);
  return have ? v : In().GetTrkAxLock(t);
}
void BasePhase::SetTrkAxLock(int32_t t, int32_t bits) {
  if (BindTrk(t)) PutInt(A_PHASE_TRK_AXLOCK, t, bits);
}

Vector BasePhase::GetTrkSeed(Vector& out, int32_t t) const {
  if (TypeAt(A_PHASE_TRK_SEED, t) == DT_VEC) {
    doc->GetValue(DT_VEC, &out, sizeof out, A_PHASE, row, A_PHASE_TRK_SEED, t);
    return out;
  }
  return In().GetTrkSeed(out, t);
}
void BasePhase::SetTrkSeed(int32_t t, const Vector& v) {
  if (!BindTrk(t)) return;
  NodeAt(A_PHASE_TRK_SEED);
  doc->SetVector(v, A_PHASE, row, A_PHASE_TRK_SEED, t);
}

int32_t BasePhase::GetTrkLink(int32_t& out, int32_t t) const {
  if (TypeAt(A_PHASE_TRK_LINK, t) == DT_LONGID) {
    const RUID id = doc->GetLongId(A_PHASE, row, A_PHASE_TRK_LINK, t);
    // A stored 0 is an explicit "no link" and hides a link of the input; only a missing value asks
    // the input.
    return out = id == 0 ? -1 : FindRowByRuid(*doc, id, A_TRACKER, TRACKER_RUID);
  }
  return In().GetTrkLink(out, t);
}
void BasePhase::SetTrkLink(int32_t t, int32_t other) {
  if (!BindTrk(t)) return;
  NodeAt(A_PHASE_TRK_LINK);
  // The link is kept as a RUID, so it still names the same tracker after row numbers shift. An
  // invalid other, such as -1, stores 0 and thereby cuts the link.
  doc->SetLongId(TrkOk(other) ? SceneRuid(A_TRACKER, other, TRACKER_RUID) : 0, A_PHASE, row, A_PHASE_TRK_LINK, t);
}

Vector BasePhase::GetTrkSolved(Vector& out, int32_t t) const {
  if (TypeAt(A_PHASE_TRK_SOLVE, t) == DT_VEC) {
    doc->GetValue(DT_VEC, &out, sizeof out, A_PHASE, row, A_PHASE_TRK_SOLVE, t);
    return out;
  }
  return In().GetTrkSolved(out, t);
}
int32_t BasePhase::GetTrkIsSolved(int32_t t) const {
  bool have;
  const int32_t v = StoredInt(A_PHASE_TRK_ISSOLVED, t, have);
  return have ? v : In().GetTrkIsSolved(t);
}
// Writes the position and its state together. GetTrkSolvedWorld takes state 0 as unsolved, 2 as a
// path with one position per frame, and other values as a single point.
void BasePhase::SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) {
  if (!BindTrk(t)) return;
  NodeAt(A_PHASE_TRK_SOLVE);
  doc->SetVector(v, A_PHASE, row, A_PHASE_TRK_SOLVE, t);
  PutInt(A_PHASE_TRK_ISSOLVED, t, isSolved);
}

#define ZV_STORED_TRK(Type, Name, attr, Stored, Put)  \
  Type BasePhase::Get##Name(int32_t t) const {        \
    bool have;                                        \
    const Type v = Stored(attr, t, have);             \
    return have ? v : In().Get##Name(t);              \
  }                                                   \
  void BasePhase::Set##Name(int32_t t, Type v) {      \
    if (BindTrk(t)) Put(attr, t, v);                  \
  }
ZV_STORED_TRK(double, TrkErr, A_PHASE_TRK_ERR, StoredDouble, PutDouble)
ZV_STORED_TRK(int32_t, TrkWantFar, A_PHASE_TRK_WANTFAR, StoredInt, PutInt)
ZV_STORED_TRK(int32_t, TrkGotFar, A_PHASE_TRK_GOTFAR, StoredInt, PutInt)
ZV_STORED_TRK(int32_t, TrkIsZWT, A_PHASE_TRK_ISZWT, StoredInt, PutInt)
#undef ZV_STORED_TRK

double BasePhase::GetTrkWeight(int32_t t, int32_t frame) const {
  bool have;
  const double f = StoredDouble(A_PHASE_TRK_WEIGHT, t, have);
  // Unlike other tracker values, the stored one does not hide the input's but scales it, and the
  // factors multiply along the chain: a weight of 1.0 under phases with factors 0.5 and 0.2 comes
  // out as 0.1.
  return In().GetTrkWeight(t, frame) * (have ? f : 1.0);
}
void BasePhase::SetTrkWeightScale(int32_t t, double factor) {
  if (BindTrk(t)) PutDouble(A_PHASE_TRK_WEIGHT, t, factor);
}

int32_t BasePhase::NumTrkIndPathKeys(int32_t t) const {
  if (TypeAt(A_PHASE_TRK_INDPATH, t) == DT_LIS) return doc->GetCount(A_PHASE, row, A_PHASE_TRK_INDPATH, t);
  return In().NumTrkIndPathKeys(t);
}
int32_t BasePhase::GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const {
  if (frame >= 0 && TypeAt(A_PHASE_TRK_INDPATH, t) == DT_LIS && frame < doc->GetCount(A_PHASE, row, A_PHASE_TRK_INDPATH, t)) {
    IndividKey k;
    doc->GetValue5(DT_INDIVKEY, &k, sizeof k, A_PHASE, row, A_PHASE_TRK_INDPATH, t, frame);
    out = Vector(k.x, k.y, k.z);
    return k.flag;
  }
  return In().GetTrkIndPathKey(t, frame, out);
}
namespace {
void IndPathList(SceneDoc& doc, int32_t row, int32_t t) {
  if (doc.GetSafeType(A_PHASE, row, A_PHASE_TRK_INDPATH) != DT_NOD) doc.MakeNode(A_PHASE, row, A_PHASE_TRK_INDPATH);
  if (doc.GetSafeType(A_PHASE, row, A_PHASE_TRK_INDPATH, t) != DT_LIS) {
    // The default element has flag 0, which GetTrkSolvedWorld reads as no position at that frame.
    const IndividKey none{0, 0.f, 0.f, 0.f};
    doc.MakeList(DT_INDIVKEY, &none, sizeof none, A_PHASE, row, A_PHASE_TRK_INDPATH, t);
  }
}
}  // namespace
void BasePhase::SetTrkIndPathKey(int32_t t, int32_t frame, const Vector& v, int32_t flag) {
  if (frame < 0 || !BindTrk(t)) return;
  IndPathList(*doc, row, t);
  // Coordinates are kept in single precision, so they read back rounded.
  const IndividKey k{flag, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
  doc->SetValue5(DT_INDIVKEY, &k, sizeof k, A_PHASE, row, A_PHASE_TRK_INDPATH, t, frame);
}
// Leaves an empty list behind and not an empty slot, so NumTrkIndPathKeys answers 0 instead of the
// input's count.
void BasePhase::ClearTrkIndPath(int32_t t) {
  if (!BindTrk(t)) return;
  IndPathList(*doc, row, t);
  const int32_t n = doc->GetCount(A_PHASE, row, A_PHASE_TRK_INDPATH, t);
  if (n > 0) doc->DeleteItems5(n, A_PHASE, row, A_PHASE_TRK_INDPATH, t, 0);
}

int32_t BasePhase::GetTrkSolvedWorld(int32_t t, int32_t frame, Vector& out) const {
  const int32_t s = GetTrkIsSolved(t);
  if (s == 0) return 0;
  // For a per-frame path the flag of the key decides whether there is a position at this frame.
  if (s == 2) return GetTrkIndPathKey(t, frame, out) != 0 ? 1 : 0;
  GetTrkSolved(out, t);
  const int32_t o = TrkObj(t);
  // A far tracker's vector is an offset from the object's position, so it moves along with it:
  // offset (0, 100, 0) at position (1, 2, 3) gives (1, 102, 3). The rotation is not applied.
  if (GetTrkGotFar(t)) {
    HexKey k;
    GetObjPathKey(o, frame, k, HEX_SOLVE_ELSE_SEED);
    out = out + Vector(k.x, k.y, k.z);
    return 1;
  }
  // For an object that is its own parent the solved point is already in world coordinates; for
  // others it is relative to the object and goes through the object's pose at this frame.
  if (o >= 0 && ObjParent(o) == o) return 1;
  Transform pose;
  ObjPoseAt(pose, o, frame);
  out = out * pose;
  return 1;
}

// ---------------------------------------------------------------- zero-weighted trackers

namespace {

// The lock of the zero-weighted solves' writes: the tracker layer's of the node's document.
std::mutex* ZwtLock(PhaseNode& ph) { return ph.doc ? &Trk(*ph.doc).Lock() : nullptr; }

// Holds the phase and the list by reference, so both must outlive the pool's run. Workers get
// separate index ranges of the list.
class PhaseZwtTask : public ParallelTask {
 public:
  PhaseZwtTask(PhaseNode& ph, const std::vector<int32_t>& list) : ph_(ph), list_(list) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) SolveZWTracker(ph_, list_[static_cast<size_t>(i)], ZwtLock(ph_));
  }

 private:
  PhaseNode& ph_;
  const std::vector<int32_t>& list_;
};

}  // namespace

// Solves the object's zero-weighted trackers again, in parallel where they do not read one
// another, and then those of the objects hanging from it.
void BasePhase::UpdateZWTrackers(int32_t o) {
  if (!ObjOk(o) || row < 0) return;
  std::vector<int32_t> list;
  for (int32_t t : ObjTrackers(o))
    if (TrkOk(t) && GetTrkIsZWT(t)) list.push_back(t);
  // A tracker whose solve reads another one of the list (a link or a stereo
  // partner) is solved afterwards in list order, so no worker reads what
  // another writes and the results do not depend on the worker count.
  std::vector<uint8_t> inList(static_cast<size_t>(TrkCount()), 0);
  for (int32_t t : list) inList[static_cast<size_t>(t)] = 1;
  std::vector<int32_t> independent, dependent;
  int32_t top = -1;
  for (int32_t t : list) {
    int32_t link = -1;
    GetTrkLink(link, t);
    // A link counts only when its target is solved in this call, while a stereo partner counts
    // whether listed or not. If 5 links to 7 and both are listed, 7 goes into the first group and
    // 5 is solved after it.
    const bool reads = (link >= 0 && link < TrkCount() && inList[static_cast<size_t>(link)]) ||
                       PhaseTrkOpposite(*this, *this, *this, t) >= 0;
    (reads ? dependent : independent).push_back(t);
    // The highest index over both groups sets the size the row's tables need below.
    top = std::max(top, t);
  }
  ParallelTaskPool* pool = TrackingPool();
  if (pool && pool->Workers() > 0 && independent.size() > 1) {
    // The workers' writes replace slots that already exist, so no table of
    // the row grows while another worker reads it.
    for (int32_t a : {A_PHASE_TRK_RUID, A_PHASE_TRK_SOLVE, A_PHASE_TRK_ISSOLVED, A_PHASE_TRK_ERR, A_PHASE_TRK_GOTFAR}) {
      NodeAt(a);
      const int32_t n = doc->GetCount(A_PHASE, row, a);
      // With top 9 and 4 elements present, 6 are inserted at the end, so indices 0..9 exist before
      // a worker starts.
      if (n <= top) doc->InsertItems(top + 1 - n, A_PHASE, row, a, n);
    }
    // Binding beforehand stores the ids here, so BindTrk called from a worker only compares them
    // and writes nothing.
    for (int32_t t : independent) BindTrk(t);
    PhaseZwtTask task(*this, independent);
    pool->Run(task, 0, static_cast<int>(independent.size()), 1);
  } else {
    for (int32_t t : independent) SolveZWTracker(*this, t, ZwtLock(*this));
  }
  for (int32_t t : dependent) SolveZWTracker(*this, t, ZwtLock(*this));
  // Only an object that is its own parent passes the update on. The recursive calls below are for
  // objects that are not, so they return here and the recursion is one level deep.
  if (ObjParent(o) != o) return;
  const int32_t no = ObjCount();
  for (int32_t p = 0; p < no; ++p) {
    if (p == o || !ObjOk(p) || ObjParent(p) == p) continue;
    // Climbs to the top of p's parent chain. The guard allows at most as many steps as there are
    // objects, so parents that form a loop cannot hold it up.
    int32_t r = p, guard = 0;
    while (ObjParent(r) != r && guard++ < no) r = ObjParent(r);
    if (r == o) UpdateZWTrackers(p);
  }
}

// Measures the pair from the two solved poses. Without a partner, or when either eye has no valid
// solved pose at this frame, the answer is 0 and out keeps its default values.
int32_t BasePhase::StereoGeometryAt(int32_t o, int32_t f, StereoGeometry& out) const {
  out = StereoGeometry();
  int32_t partner = -1, left = -1, right = -1;
  StereoPartnerObject(partner, o);
  if (partner < 0) return 0;
  LeftEyeObject(left, o);
  RightEyeObject(right, o);
  if (left < 0 || right < 0) return 0;
  const int32_t dominance = GetStereoDominance(ObjShot(left));
  Transform L, R;
  if (!GetObjTransform(left, f, L, HEX_SOLVE) || !GetObjTransform(right, f, R, HEX_SOLVE)) return 0;
  StereoFromPoses(dominance, L, R, out);
  return 1;
}

// Moves one or both eyes over the frames first..last so that the pair takes on the chosen channel
// values. A negative direction moves the left eye, a positive one the right, 0 both.
void BasePhase::SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store,
                                  int32_t channels) {
  // Phases have no seed paths: that bit is dropped with a note.
  if (store & 1) LogTimestamped("Stereo placement in a phase: seed paths are not written");
  store &= 2;
  if (!doc || store == 0) return;
  const int32_t cam = ShotCameraObject(*doc, shot);
  if (cam < 0 || !HasStereoPartner(cam)) return;
  int32_t left = -1, right = -1;
  LeftEyeObject(left, cam);
  RightEyeObject(right, cam);
  if (left < 0 || right < 0) return;
  const int32_t dominance = GetStereoDominance(shot);
  const bool leftDominant = StereoSideSign(dominance) < 0;
  const bool moveLeft = direction <= 0, moveRight = direction >= 0;
  for (int32_t f = first; f <= last; ++f) {
    Transform L, R;
    // Both poses are needed to place the pair, so a frame lacking either is left as it is. Here
    // seed poses will do, unlike in StereoGeometryAt.
    if (!GetObjTransform(left, f, L, HEX_SOLVE_ELSE_SEED) || !GetObjTransform(right, f, R, HEX_SOLVE_ELSE_SEED))
      continue;
    StereoGeometry g;
    // The present geometry is measured first, so channels that are not taken below keep their
    // measured value when the pair is placed.
    StereoGeometryAt(left, f, g);
    // The order must match the channel numbers used by StereoValueAt and GetStereoMode: 0 is iod,
    // 5 is roll.
    double* v[6] = {&g.iod, &g.direction, &g.elevation, &g.vergence, &g.tilt, &g.roll};
    for (int32_t ch = 0; ch < 6; ++ch) {
      const int32_t mode = channels < 0 ? 1 : GetStereoMode(ch, shot);
      // Negative channels take all six, 0 takes those with a nonzero mode, and positive takes only
      // mode 1. With modes {1, 2, 0, 0, 0, 0}, channels 0 sets iod and direction, and channels 1
      // sets iod alone.
      const bool take = channels < 0 || (channels == 0 ? mode != 0 : mode == 1);
      if (take) *v[ch] = StereoValueAt(ch, shot, f);
    }
    Transform newL, newR;
    StereoPlacePair(dominance, leftDominant, direction, g, L, R, newL, newR);
    if (store == 2) {
      if (moveLeft) SetObjTransform(left, f, newL, SAMPLE_KEY, 0);
      if (moveRight) SetObjTransform(right, f, newR, SAMPLE_KEY, 0);
    }
  }
  // The refill works from the keys, so it waits until the loop has written them for the whole
  // range, and it runs only for an eye that was moved.
  if (store == 2) {
    if (moveLeft) FillObjPathFromKeys(left, 0, 0);
    if (moveRight) FillObjPathFromKeys(right, 0, 0);
  }
}

// ---------------------------------------------------------------- outputs out of line

int32_t AlignPhaseRowOutputs(SceneDoc& doc, int32_t row) {
  // Compares the id stored with each output element against the id of the scene row now at that
  // index, and empties the elements that differ. The answer counts shots, objects and trackers
  // dropped, not single attributes.
  if (row < 0 || row >= doc.GetSafeCount(A_PHASE) || doc.GetSafeType(A_PHASE, row) != DT_NOD) return 0;
  int32_t dropped = 0;
  for (const OutputKind& kind : kOutputs) {
    if (doc.GetSafeType(A_PHASE, row, kind.ruidAttr) != DT_NOD) continue;
    const int32_t n = doc.GetCount(A_PHASE, row, kind.ruidAttr);
    const int32_t rows = doc.GetSafeCount(kind.table);
    for (int32_t k = 0; k < n; ++k) {
      // An element that was never bound has no id to compare and is passed over.
      if (doc.GetSafeType(A_PHASE, row, kind.ruidAttr, k) != DT_LONGID) continue;
      const RUID have = doc.GetLongId(A_PHASE, row, kind.ruidAttr, k);
      // Stays 0 when the scene has no row k, so results stored past the end of the table count as
      // foreign too.
      const RUID want = k < rows && doc.GetSafeType(kind.table, k, kind.sceneRuid) == DT_LONGID
                            ? doc.GetLongId(kind.table, k, kind.sceneRuid)
                            : 0;
      if (have == want) continue;
      for (const auto& r : kind.ranges)
        for (int32_t a = r[0]; a <= r[1]; ++a)
          if (doc.GetSafeType(A_PHASE, row, a) == DT_NOD && doc.GetSafeType(A_PHASE, row, a, k) != DT_NUL)
            doc.PutNode(nullptr, A_PHASE, row, a, k);
      ++dropped;
      Str name;
      if (doc.GetSafeType(A_PHASE, row, PHASE_NAME) == DT_STR) doc.GetString(name, A_PHASE, row, PHASE_NAME);
      char line[256];
      std::snprintf(line, sizeof line, "Phase %s: stored results of %s %d belong to another row; dropped.",
                    name.Text(), kind.table == A_SHOT ? "shot" : kind.table == A_OBJECT ? "object" : "tracker", k);
      PhaseLog(doc, line);
    }
  }
  return dropped;
}

// Sums up the axis locks over the object's shot: the low bits hold locks set on at least one
// frame, and the same bits shifted up by 12 mark locks that are not the same on all frames. Locks
// 3 and 1 on two frames give a = 1, c = 3 and the result 3 | (2 << 12) = 0x2003. Lock bits must
// stay below bit 12 for the halves not to overlap.
int32_t PhaseObjAxisLockSummary(const ShotScene& shots, const ObjectScene& objects, int32_t o) {
  const int32_t s = objects.ObjShot(o);
  int32_t a = ~0, c = 0;
  bool any = false;
  for (int32_t f = shots.GetShotStart(s); f <= shots.GetShotEnd(s); ++f) {
    const int32_t v = objects.GetObjAxisLock(o, f);
    a &= v;
    c |= v;
    any = true;
  }
  // With no frames a is still all ones, and the formula below would report every lock as varying.
  if (!any) return 0;
  return c | ((a ^ c) << 12);
}
