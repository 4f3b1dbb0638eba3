// An in-memory scene for the solve-record tests: shots, objects and trackers as
// plain tables. Paths hold position and angles; poses convert with the solve's
// own pose forms (cameras by rows, objects by columns). Queries answer from the
// tables where they hold the value, else with the list's neutral answer; the
// setters write the tables (the others write nothing).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bundle/solvescene.h"
#include "bundle/poseform.h"
#include "scenedb/objattr.h"

// One path key. The angles have no fixed convention of their own: they are read as camera or
// object angles depending on the object that holds the sample.
struct MemSample {
  Vector pos, ang;
  // A sample left at valid 0 still occupies its frame in the table, but GetObjTransform reports it
  // as no pose.
  int32_t valid = 0, keytypes = 0;
};

// One shot, addressed by its index in MemPhase::shots. The defaults make a usable shot without any
// setup.
struct MemShot {
  int32_t start = 0, end = 9, step = 1;
  // Searched from front to back, so order and duplicates do not matter.
  std::vector<int32_t> skip;
  int32_t stereo = 0, dominance = 0, survey = 0, vr = 0;
  double aspect = 1.5, squeeze = 1.0;
  int32_t width = 1920, height = 1080;
  // The flag and the value are served by separate queries; setting rs alone does not raise
  // rsKnown.
  int32_t rsKnown = 0;
  double rs = 0.0;
  int32_t firstNumber = 0;
  // Stereo settings of a left-eye shot: per channel the mode, the value asked
  // for and the weight in dB (the same on every frame), and per-frame lock bits.
  int32_t stMode[6] = {};
  double stVal[6] = {}, stWeiDb[6] = {};
  std::map<int32_t, int32_t> stLock;
};

// One camera or object, addressed by its index in MemPhase::objs. An object whose parent is its
// own index counts as a camera, and that choice decides how its angles are turned into a pose.
// With the default parent 0, an entry placed at index 0 is a camera and one placed later is a
// child of object 0.
struct MemObj {
  int32_t parent = 0, shot = 0;
  std::string name = "Camera01";
  int32_t mode = 0;
  double wldSize = 10.0, weight = 1.0;
  int32_t farMode = 0, transit = 0, independent = 0, glitch = 0;
  ObjGrowth growth;
  // Indices into MemPhase::trks. The link is stored on both sides, here and in MemTrk::obj, so
  // code that fills the tables by hand must keep the two in step.
  std::vector<int32_t> trackers;
  int32_t partner = -1, dominant = -1;
  // Stored on its own and not derived from the lock table, so a test that fills lock has to set
  // this too if the summary matters.
  int32_t lockSummary = 0;
  std::map<int32_t, int32_t> lock;                          // frame -> lock word
  std::map<int32_t, double> softDb[8], distCns;             // frame (-1: all) -> soft weight in dB, distance
  int32_t lensMode = 1, lensFlags = 0, lensModel = 1;
  std::map<int32_t, int32_t> parmMode;                      // parameter (-1 main) -> mode
  // Each list must be sorted by frame with no frame twice, because ParmAt walks it in order and
  // divides by the gap between neighbours. SetKey keeps this; a list filled directly must arrive
  // that way.
  std::map<int32_t, std::vector<std::pair<int32_t, double>>> parmKeys;
  // The slots are 0 distortion, 1 cubic, 2 quartic, 3 and 4 the lens centre, 5 squash, 6 lens
  // field of view and 7 lens scale. Getters, setters and GetObjLensModel all rely on this order.
  double plain[8] = {};
  // Here rs is the value behind GetObjLensAux; the shot has a separate rs for its own query.
  double rs = 0.0, identi = 0.0;
  // The fov table answers both GetObjFov and GetObjFovHist, so a history write is visible through
  // either. Seeds stay apart in fovSeed.
  std::map<int32_t, double> fov, fovSeed;
  std::map<int32_t, MemSample> seed, solved;
  std::map<int32_t, int32_t> fovKeyType;
  // The end lies before the start until the setters or a test fill in a range.
  int32_t startF = 0, endF = -1;
  int32_t effort = 0, autoBegin = 0, autoEnd = 0;
  double scnErr = 0.0;
};

// One tracker, addressed by its index in MemPhase::trks. Some fields are served under another
// name: blip answers IsTrkSupervised and lockEnabled answers IsTrkPegged.
struct MemTrk {
  std::string name = "Tracker";
  int32_t obj = 0;
  bool zwt = false, blip = false, wantFar = false, isFar = false, isSeed = false, late = false;
  int32_t polar = 0;
  Vector seed, solvedPos;
  bool isSolved = false;
  // Only the low four bits pass through the query and the setter; higher bits stay as a test
  // stored them.
  int32_t axlock = 0;
  bool lockEnabled = false;
  int32_t link = -1;
  double dist = 0.0;
  std::map<int32_t, double> weight;                         // frame -> weight; none: 1
  std::map<int32_t, std::pair<double, double>> keys;        // frame -> (u, v)
  double err = 0.0;
  bool selected = false;
  std::map<int32_t, std::pair<int32_t, Vector>> indPath;    // frame -> (flag, position)
};

// Every query of the list with its neutral answer, every setter writing nothing.
class NeutralScene : public SolveScene {
 public:
// Here args is a macro parameter, so the first body line pastes the entry's own argument text
// after SceneArgsUnused and does not declare a variable called args. The entry's params must bring
// their own parentheses and any const, or the override would not match.
#define ZV_NEUTRAL_Q(ret, name, params, args, neutral) \
  ret name params override {                            \
    SceneArgsUnused args;                               \
    return neutral;                                     \
  }
// No return statement is produced, so this form suits entries that return void; the neutral value
// is dropped.
#define ZV_NEUTRAL_S(ret, name, params, args, neutral) \
  ret name params override { SceneArgsUnused args; }
// Entries of these two kinds expand to nothing, so this class adds no override and whatever
// SolveScene declares for them stays in force.
#define ZV_NEUTRAL_B(ret, name, params, args, neutral)
#define ZV_NEUTRAL_H(ret, name, params, args, neutral)
// The kind given in how is pasted onto the macro name, so an entry marked Q goes to ZV_NEUTRAL_Q.
// A new kind in the list needs a matching macro here before the include.
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) ZV_NEUTRAL_##how(ret, name, params, args, neutral)
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE
#undef ZV_NEUTRAL_Q
#undef ZV_NEUTRAL_S
#undef ZV_NEUTRAL_B
#undef ZV_NEUTRAL_H
};

// The scene that tests fill and the solve code queries. Ids are plain vector indices, used without
// a range check unless a method says otherwise, so callers must pass existing ones. Nothing here
// removes shots, objects or trackers, which keeps ids stable. A query not overridden below falls
// back to NeutralScene.
class MemPhase : public NeutralScene {
 public:
  // One default shot exists from the start, so AddObject's default shot 0 is valid at once.
  std::vector<MemShot> shots{MemShot()};
  std::vector<MemObj> objs;
  std::vector<MemTrk> trks;
  int32_t constrain = 0;

  // Adds a tracker of object o seen at frames [f0, f1] moving slowly across the image.
  int32_t AddTracker(int32_t o, int32_t f0, int32_t f1, const Vector& seedPos = Vector(0, 0, -5)) {
    MemTrk t;
    // Names count from one while ids count from zero: the first tracker is "Tracker1" with id 0.
    t.name = "Tracker" + std::to_string(trks.size() + 1);
    t.obj = o;
    t.seed = seedPos;
    // Both ends are included. Frame 0 lands at (-0.3, 0.2) and frame 5 at (-0.25, 0.1). If f1 is
    // below f0 the tracker gets no keys.
    for (int32_t f = f0; f <= f1; ++f) t.keys[f] = {0.01 * f - 0.3, 0.2 - 0.02 * f};
    trks.push_back(t);
    // The object must already exist. The tracker was pushed just before, so size minus one is its
    // id.
    objs[o].trackers.push_back(static_cast<int32_t>(trks.size()) - 1);
    return static_cast<int32_t>(trks.size()) - 1;
  }
  int32_t AddObject(int32_t parent, const std::string& name, int32_t shot = 0) {
    MemObj o;
    // A negative parent makes the new object its own parent, hence a camera. The size is read
    // before the push, so it equals the index the object is about to get: a first call with -1
    // stores parent 0 and returns 0.
    o.parent = parent < 0 ? static_cast<int32_t>(objs.size()) : parent;
    o.name = name;
    o.shot = shot;
    objs.push_back(o);
    return static_cast<int32_t>(objs.size()) - 1;
  }

  // ---- structure ----
  int32_t ObjCount() const override { return static_cast<int32_t>(objs.size()); }
  int32_t TrkCount() const override { return static_cast<int32_t>(trks.size()); }
  int32_t ShotFrameStep(int32_t s) const override { return shots[s].step; }
  int32_t ShotSurvey(int32_t s) const override { return shots[s].survey; }
  int32_t ShotVRFlags(int32_t s) const override { return shots[s].vr; }
  double ShotAspect(int32_t s) const override { return shots[s].aspect; }
  double ShotSqueeze(int32_t s) const override { return shots[s].squeeze; }
  int32_t ShotWidth(int32_t s) const override { return shots[s].width; }
  int32_t ShotHeight(int32_t s) const override { return shots[s].height; }
  int32_t ObjParent(int32_t o) const override { return objs[o].parent; }
  int32_t ObjShot(int32_t o) const override { return objs[o].shot; }
  std::string ObjName(int32_t o) const override { return objs[o].name; }
  int32_t ObjIndependent(int32_t o) const override { return objs[o].independent; }
  int32_t ObjGlitchMode(int32_t o) const override { return objs[o].glitch; }
  ObjGrowth GetObjGrowth(int32_t o) const override { return objs[o].growth; }
  int32_t ShotFirstNumber(int32_t s) const override { return shots[s].firstNumber; }
  std::vector<int32_t> ObjTrackers(int32_t o) const override { return objs[o].trackers; }
  std::string TrkName(int32_t t) const override { return trks[t].name; }
  int32_t TrkObj(int32_t t) const override { return trks[t].obj; }

  // ---- shots and stereo ----
  int32_t GetConstrain() const override { return constrain; }
  int32_t GetShotStart(int32_t s) const override { return shots[s].start; }
  int32_t GetShotEnd(int32_t s) const override { return shots[s].end; }
  int32_t IsFrameSkipped(int32_t s, int32_t f) const override {
    for (int32_t k : shots[s].skip)
      if (k == f) return 1;
    return 0;
  }
  int32_t GetRollShutter(int32_t s) const override { return shots[s].rsKnown; }
  double GetRollShutterValue(int32_t s) const override { return shots[s].rs; }
  int32_t GetShotStereo(int32_t s) const override { return shots[s].stereo; }
  int32_t GetStereoDominance(int32_t s) const override { return shots[s].dominance; }
  // The partner index goes both into out and into the return value; -1 means none. The other
  // queries with an out reference as first parameter follow the same pattern.
  int32_t StereoPartnerObject(int32_t& out, int32_t o) const override { return out = objs[o].partner; }
  bool HasStereoPartner(int32_t o) const override { return objs[o].partner >= 0; }
  int32_t StereoDominantObject(int32_t& out, int32_t o) const override { return out = objs[o].dominant; }
  // The object itself is the answer when its shot has stereo 1, otherwise its partner is. With
  // object 0 in such a shot and partner 1, this gives 0 and RightEyeObject, asked about object 1
  // in a shot with stereo 2 and partner 0, gives 1.
  int32_t LeftEyeObject(int32_t& out, int32_t o) const override {
    const int32_t p = objs[o].partner;
    return out = p < 0 ? -1 : (shots[objs[o].shot].stereo == 1 ? o : p);
  }
  int32_t RightEyeObject(int32_t& out, int32_t o) const override {
    const int32_t p = objs[o].partner;
    return out = p < 0 ? -1 : (shots[objs[o].shot].stereo == 2 ? o : p);
  }
  int32_t GetStereoMode(int32_t ch, int32_t s) const override { return ch >= 0 && ch < 6 ? shots[s].stMode[ch] : 0; }
  // The weight is handed out in dB as stored, unlike object soft weights, which are converted. The
  // frame is ignored because the value holds for the whole shot.
  double StereoWeightAt(int32_t ch, int32_t s, int32_t) const override {
    return ch >= 0 && ch < 6 ? shots[s].stWeiDb[ch] : 0.0;
  }
  int32_t GetStereoAxisLock(int32_t s, int32_t f) const override {
    auto it = shots[s].stLock.find(f);
    return it == shots[s].stLock.end() ? 0 : it->second;
  }
  double StereoValueAt(int32_t ch, int32_t s, int32_t) const override { return ch >= 0 && ch < 6 ? shots[s].stVal[ch] : 0.0; }
  double GetShotRate(int32_t) const override { return 24.0; }

  // ---- object solve settings and locks ----
  int32_t GetObjSolveMode(int32_t o) const override { return objs[o].mode; }
  int32_t GetObjEffort(int32_t o) const override { return objs[o].effort; }
  int32_t GetObjAutoBegin(int32_t o) const override { return objs[o].autoBegin; }
  int32_t GetObjAutoEnd(int32_t o) const override { return objs[o].autoEnd; }
  double GetObjWorldSize(int32_t o) const override { return objs[o].wldSize; }
  double GetObjWeight(int32_t o) const override { return objs[o].weight; }
  int32_t GetObjNoFarConvert(int32_t o) const override { return objs[o].farMode; }
  int32_t GetObjTransit(int32_t o) const override { return objs[o].transit; }
  int32_t ObjAxisLockSummary(int32_t o) const override { return objs[o].lockSummary; }
  int32_t GetObjAxisLock(int32_t o, int32_t f) const override {
    auto it = objs[o].lock.find(f);
    // The mask applies only to a found word, since & binds tighter than the conditional. A stored
    // 0x1003 reads as 0x003.
    return it == objs[o].lock.end() ? 0 : it->second & 0xfff;
  }
  // Asks the series query for a single frame, so both share the same lookup and conversion; only
  // this form then clamps at zero.
  double GetObjSoftWeight(int32_t i, int32_t o, int32_t f) const override {
    double v = 0.0;
    GetObjSoftWeightSeries(i, o, &f, 1, &v);
    return std::max(0.0, v);
  }
  // A stored -2 reads as 0 here, while the series query returns -2 unchanged.
  double GetObjDistCns(int32_t o, int32_t f) const override {
    double v = 0.0;
    GetObjDistCnsSeries(o, &f, 1, &v);
    return std::max(0.0, v);
  }
  int32_t GetObjSoftWeightSeries(int32_t i, int32_t o, const int32_t* frames, int32_t n, double* out) const override {
    // An index outside 0 to 7 reads an empty channel, so each frame starts from 0 dB instead of
    // indexing past the array.
    Series(i >= 0 && i < 8 ? objs[o].softDb[i] : std::map<int32_t, double>(), frames, n, out);
    // Conversion comes after the lookup, so a frame with no key yields DecibelWeight(0.0), not a
    // weight of zero.
    for (int32_t j = 0; j < n; ++j) out[j] = DecibelWeight(out[j]);
    return n;
  }
  int32_t GetObjDistCnsSeries(int32_t o, const int32_t* frames, int32_t n, double* out) const override {
    Series(objs[o].distCns, frames, n, out);
    return n;
  }
  // A channel's value at each frame: its own key, else the all-frames one, else 0.
  static void Series(const std::map<int32_t, double>& ch, const int32_t* frames, int32_t n, double* out) {
    for (int32_t i = 0; i < n; ++i) {
      auto it = ch.find(frames[i]);
      // Frame -1 is reserved for the all-frames value. With {-1: 3, 7: 5}, frame 6 gives 3 and
      // frame 7 gives 5.
      if (it == ch.end()) it = ch.find(-1);
      out[i] = it == ch.end() ? 0.0 : it->second;
    }
  }
  int32_t GetObjStartFrame(int32_t o) const override { return objs[o].startF; }
  int32_t GetObjEndFrame(int32_t o) const override { return objs[o].endF; }
  double GetObjScnErr(int32_t o) const override { return objs[o].scnErr; }

  // ---- lens ----
  int32_t GetObjLensMode(int32_t o) const override { return objs[o].lensMode; }
  int32_t GetObjCalcLD(int32_t o) const override { return objs[o].lensFlags; }
  int32_t GetObjAdvLensType(int32_t o) const override { return objs[o].lensModel; }
  // The query takes the parameter first and the object second, while the private helpers take the
  // object first. Both are int32_t, so the compiler will not catch a swap.
  int32_t GetObjAdvParmMode(int32_t i, int32_t o) const override { return ParmModeOf(o, i); }
  int32_t NumObjAdvParmKeys(int32_t i, int32_t o) const override { return static_cast<int32_t>(KeysOf(o, i).size()); }
  int32_t FindObjAdvParmKey(int32_t i, int32_t o, int32_t f) const override { return FindKey(KeysOf(o, i), f); }
  int32_t GetObjAdvParmKeyFrame(int32_t i, int32_t o, int32_t k) const override { return KeyFrame(KeysOf(o, i), k); }
  double GetObjAdvParm(int32_t i, int32_t o, int32_t f) const override { return ParmAt(KeysOf(o, i), f); }
  // The anamorphic distortion lives in the same tables as the advanced parameters, under index -1,
  // and so shares their key search and interpolation.
  int32_t GetObjAnaDistMode(int32_t o) const override { return ParmModeOf(o, -1); }
  int32_t NumObjAnaDistKeys(int32_t o) const override { return static_cast<int32_t>(KeysOf(o, -1).size()); }
  int32_t FindObjAnaDistKey(int32_t o, int32_t f) const override { return FindKey(KeysOf(o, -1), f); }
  int32_t GetObjAnaDistKeyFrame(int32_t o, int32_t k) const override { return KeyFrame(KeysOf(o, -1), k); }
  double GetObjAnaDist(int32_t o, int32_t f) const override { return ParmAt(KeysOf(o, -1), f); }
  double GetObjIdentiWeight(int32_t o) const override { return objs[o].identi; }
  double GetObjDistort(int32_t o) const override { return objs[o].plain[0]; }
  double GetObjCubic(int32_t o) const override { return objs[o].plain[1]; }
  double GetObjQuartic(int32_t o) const override { return objs[o].plain[2]; }
  Point GetObjLensCenter(int32_t o) const override { return Point(objs[o].plain[3], objs[o].plain[4]); }
  double GetObjSquash(int32_t o) const override { return objs[o].plain[5]; }
  double GetObjLensFov(int32_t o) const override { return objs[o].plain[6]; }
  double GetObjLensScale(int32_t o) const override { return objs[o].plain[7]; }
  double GetObjLensAux(int32_t o) const override { return objs[o].rs; }
  // Starts from a fresh record, so fields that the chosen model does not use keep their defaults.
  // Model 1 takes the fixed coefficients in plain; other models take the keyed parameters,
  // evaluated at frame f.
  void GetObjLensModel(int32_t o, int32_t f, SolverLensParms& out) const override {
    out = SolverLensParms();
    out.model = objs[o].lensModel;
    out.squeeze = shots[objs[o].shot].squeeze;
    if (out.model == 1) {
      out.quadratic = objs[o].plain[0], out.cubic = objs[o].plain[1], out.quartic = objs[o].plain[2];
      out.centerU = objs[o].plain[3], out.centerV = objs[o].plain[4];
      // A square that keeps its sign: a stored -0.2 becomes -0.04 and 0.2 becomes 0.04.
      out.squash = objs[o].plain[5] * std::fabs(objs[o].plain[5]);
      return;
    }
    for (int32_t i = 0; i < LENS_PARM_MAX; ++i) out.adv[i] = GetObjAdvParm(i, o, f);
  }

  // ---- fields of view and paths ----
  int32_t GetObjFov(int32_t o, int32_t f, double& out) const override { return Find(objs[o].fov, f, out); }
  int32_t GetObjFovSeed(int32_t o, int32_t f, double& out) const override { return Find(objs[o].fovSeed, f, out); }
  int32_t GetObjFovHist(int32_t o, int32_t f, double& out) const override { return Find(objs[o].fov, f, out); }
  int32_t GetObjFovHistKeyType(int32_t o, int32_t f) const override {
    auto it = objs[o].fovKeyType.find(f);
    return it == objs[o].fovKeyType.end() ? 0 : it->second;
  }
  bool HasObjFov(int32_t o) const override { return !objs[o].fov.empty(); }
  // Counts stored samples whether or not they are valid, so true does not promise that
  // GetObjTransform will find a pose.
  bool HasObjPath(int32_t o, bool withSeed) const override {
    return !objs[o].solved.empty() || (withSeed && !objs[o].seed.empty());
  }
  int32_t GetObjPathKey(int32_t o, int32_t f, HexKey& out, int32_t choice) const override {
    const MemSample* s = Sample(o, f, choice);
    // The key is built even from an invalid sample, keeping its position, angles and key types
    // readable; the return value carries the validity. With no sample, out is reset to a default
    // key.
    out = s ? MakeHexKey(s->pos, s->ang, s->valid, s->keytypes) : HexKey();
    return out.valid;
  }
  int32_t GetObjTransform(int32_t o, int32_t f, Transform& pose, int32_t choice) const override {
    const MemSample* s = Sample(o, f, choice);
    // Resetting first means a failed lookup leaves a default pose, not the caller's previous one.
    pose = Transform();
    if (!s || !s->valid) return 0;
    double R[3][3];
    // The same test and the same pair of forms appear in SetObjTransform. They must change
    // together, or a pose written and read back would come out different.
    const bool cam = objs[o].parent == o;
    RotFromAngles(s->ang, cam ? POSE_CAMERA : OBJ_IN_WLD, R);
    pose = cam ? PoseFromRows(R, s->pos) : PoseFromColumns(R, s->pos);
    return s->valid;
  }
  // The reverse of GetObjTransform: takes the rotation out of the pose in the object's own form
  // and stores it as angles. It writes the solved table only, replacing any sample at that frame.
  void SetObjTransform(int32_t o, int32_t f, const Transform& pose, int32_t valid, int32_t kt) override {
    double R[3][3];
    const bool cam = objs[o].parent == o;
    if (cam)
      RowsFromPose(pose, R);
    else
      ColumnsFromPose(pose, R);
    objs[o].solved[f] = MemSample{pose.Origin(), AnglesFromRot(R, cam ? POSE_CAMERA : OBJ_IN_WLD), valid, kt};
  }
  void SetObjTransformIn(int32_t o, int32_t f, const Transform& pose, int32_t) override {
    // The sample is marked valid with key types 0, so key types stored earlier at this frame are
    // lost.
    SetObjTransform(o, f, pose, SAMPLE_VALID, 0);
  }

  // ---- trackers ----
  int32_t IsTrkSeed(int32_t t) const override { return trks[t].isSeed; }
  int32_t IsTrkSupervised(int32_t t) const override { return trks[t].blip; }
  int32_t IsTrkLate(int32_t t) const override { return trks[t].late; }
  double GetTrkDist(int32_t t) const override { return trks[t].dist; }
  int32_t IsTrkPegged(int32_t t) const override { return trks[t].lockEnabled; }
  int32_t GetTrkFrame(int32_t t, int32_t f, TrkFrameRec& out) const override {
    // A frame without a key gives a fresh record and 0. A frame with one sets only the valid flag
    // and the position; everything else stays at its default.
    out = TrkFrameRec();
    auto it = trks[t].keys.find(f);
    if (it == trks[t].keys.end()) return 0;
    out.flags = TRKREC_VALID;
    out.pos = Point(it->second.first, it->second.second);
    return static_cast<int32_t>(out.flags);
  }
  int32_t GetTrkPolar(int32_t t) const override { return trks[t].polar; }
  int32_t GetTrkSolvedWorld(int32_t t, int32_t, Vector& out) const override {
    // The position is copied out even for an unsolved tracker, so the return value has to be
    // checked. The frame plays no part.
    out = trks[t].solvedPos;
    return trks[t].isSolved;
  }
  int32_t NumSelTrackers() const override {
    int32_t n = 0;
    for (const MemTrk& t : trks) n += t.selected;
    return n;
  }
  // Finds the i-th selected tracker, counting from zero in id order. The countdown runs only on
  // selected ones, since && stops early: with 1 and 4 selected, i = 1 skips tracker 1 and returns
  // 4. An index beyond the selection gives -1.
  int32_t SelTracker(int32_t& out, int32_t i) const override {
    out = -1;
    for (int32_t t = 0; t < TrkCount(); ++t)
      if (trks[t].selected && i-- == 0) return out = t;
    return out;
  }
  bool IsTrackerSel(int32_t t) const override { return trks[t].selected; }
  int32_t GetTrkAxLock(int32_t t) const override { return trks[t].axlock & 0xf; }
  Vector GetTrkSeed(Vector& out, int32_t t) const override { return out = trks[t].seed; }
  int32_t GetTrkLink(int32_t& out, int32_t t) const override { return out = trks[t].link; }
  Vector GetTrkSolved(Vector& out, int32_t t) const override { return out = trks[t].solvedPos; }
  int32_t GetTrkIndPathKey(int32_t t, int32_t f, Vector& out) const override {
    auto it = trks[t].indPath.find(f);
    out = it == trks[t].indPath.end() ? Vector() : it->second.second;
    return it == trks[t].indPath.end() ? 0 : it->second.first;
  }
  int32_t NumTrkIndPathKeys(int32_t t) const override { return static_cast<int32_t>(trks[t].indPath.size()); }
  double GetTrkErr(int32_t t) const override { return trks[t].err; }
  int32_t GetTrkIsSolved(int32_t t) const override { return trks[t].isSolved; }
  int32_t GetTrkWantFar(int32_t t) const override { return trks[t].wantFar; }
  int32_t GetTrkGotFar(int32_t t) const override { return trks[t].isFar; }
  int32_t GetTrkIsZWT(int32_t t) const override { return trks[t].zwt; }
  // A single stored weight is a constant for all frames, so it does not count as keyed.
  bool IsTrkWeightKeyed(int32_t t) const override { return trks[t].weight.size() > 1; }
  double GetTrkWeight(int32_t t, int32_t f) const override {
    const auto& w = trks[t].weight;
    if (w.empty()) return 1.0;
    // A lone entry holds for every frame whatever its key: {3: 0.5} gives 0.5 at frame 8. With {3:
    // 0.5, 6: 0.2} frame 8 has no entry and gives 1.0, as there is no interpolation.
    if (w.size() == 1) return w.begin()->second;
    auto it = w.find(f);
    return it == w.end() ? 1.0 : it->second;
  }

  // ---- setters ----
  void SetObjStartFrame(int32_t o, int32_t v) override { objs[o].startF = v; }
  void SetObjEndFrame(int32_t o, int32_t v) override { objs[o].endF = v; }
  void SetObjScnErr(int32_t o, double v) override { objs[o].scnErr = v; }
  void SetObjWorldSize(int32_t o, double v) override { objs[o].wldSize = v; }
  void SetObjPathKey(int32_t o, int32_t f, const HexKey& k, int32_t wh) override {
    (wh == PATH_SEED ? objs[o].seed : objs[o].solved)[f] =
        MemSample{HexKeyPos(k), HexKeyAngles(k), k.valid, k.keytypes};
  }
  void SetObjFovHist(int32_t o, int32_t f, double fov, int32_t valid) override {
    // An invalid value removes the frame, so erasing the last one makes HasObjFov false. The key
    // type of the frame is kept separately and is not touched.
    if (valid)
      objs[o].fov[f] = fov;
    else
      objs[o].fov.erase(f);
  }
  void SetObjFovHistKeyType(int32_t o, int32_t f, int32_t type) override { objs[o].fovKeyType[f] = type; }
  // Only solved samples go; the seed path remains, so HasObjPath with seeds allowed can still be
  // true.
  void ClearObjPathHist(int32_t o) override { objs[o].solved.clear(); }
  void ClearObjFovHist(int32_t o) override { objs[o].fov.clear(); }
  void SetObjDistort(int32_t o, double v) override { objs[o].plain[0] = v; }
  void SetObjCubic(int32_t o, double v) override { objs[o].plain[1] = v; }
  void SetObjQuartic(int32_t o, double v) override { objs[o].plain[2] = v; }
  void SetObjLensCenter(int32_t o, const Point& v) override { objs[o].plain[3] = v.x, objs[o].plain[4] = v.y; }
  void SetObjSquash(int32_t o, double v) override { objs[o].plain[5] = v; }
  void SetObjLensFov(int32_t o, double v) override { objs[o].plain[6] = v; }
  void SetObjLensScale(int32_t o, double v) override { objs[o].plain[7] = v; }
  void SetObjLensAux(int32_t o, double v) override { objs[o].rs = v; }
  // Leaves an empty key list, which evaluates to 0.0 at every frame. The parameter's mode is
  // untouched.
  void InitObjAdvParm(int32_t i, int32_t o) override { objs[o].parmKeys[i].clear(); }
  void SetObjAdvParmKey(int32_t i, int32_t o, int32_t f, double v) override { SetKey(objs[o].parmKeys[i], f, v); }
  void InitObjAnaDist(int32_t o) override { objs[o].parmKeys[-1].clear(); }
  void SetObjAnaDistKey(int32_t o, int32_t f, double v) override { SetKey(objs[o].parmKeys[-1], f, v); }
  void SetTrackerSel(int32_t t, bool on) override { trks[t].selected = on; }
  void ClearTrackerSel() override {
    for (MemTrk& t : trks) t.selected = false;
  }
  // Replaces the low four bits and keeps the rest: 0x35 with bits 0x1A becomes 0x3A.
  void SetTrkAxLock(int32_t t, int32_t bits) override { trks[t].axlock = (trks[t].axlock & ~0xf) | (bits & 0xf); }
  void SetTrkSeed(int32_t t, const Vector& v) override { trks[t].seed = v; }
  void SetTrkLink(int32_t t, int32_t other) override { trks[t].link = other; }
  void SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) override {
    trks[t].solvedPos = v;
    trks[t].isSolved = isSolved != 0;
  }
  void SetTrkIndPathKey(int32_t t, int32_t f, const Vector& v, int32_t flag) override { trks[t].indPath[f] = {flag, v}; }
  void ClearTrkIndPath(int32_t t) override { trks[t].indPath.clear(); }
  void SetTrkErr(int32_t t, double v) override { trks[t].err = v; }
  void SetTrkWantFar(int32_t t, int32_t v) override { trks[t].wantFar = v != 0; }
  void SetTrkGotFar(int32_t t, int32_t v) override { trks[t].isFar = v != 0; }
  void SetTrkIsZWT(int32_t t, int32_t v) override { trks[t].zwt = v != 0; }
  void SetTrkWeightScale(int32_t t, double factor) override {
    // Only stored entries are multiplied, in place, so repeated calls accumulate.
    for (auto& kv : trks[t].weight) kv.second *= factor;
  }

 private:
  using Keys = std::vector<std::pair<int32_t, double>>;
  static int32_t Find(const std::map<int32_t, double>& m, int32_t f, double& out) {
    auto it = m.find(f);
    if (it == m.end()) return 0;
    out = it->second;
    return 1;
  }
  int32_t ParmModeOf(int32_t o, int32_t a) const {
    auto it = objs[o].parmMode.find(a);
    return it == objs[o].parmMode.end() ? 0 : it->second;
  }
  // Parameter a's keys (-1 the anamorphic distortion); none when never set.
  const Keys& KeysOf(int32_t o, int32_t a) const {
    // Static because a reference to it is returned and must outlive the call. Looking up with find
    // also keeps a read from inserting an empty list.
    static const Keys none;
    auto it = objs[o].parmKeys.find(a);
    return it == objs[o].parmKeys.end() ? none : it->second;
  }
  // Returns the position in the list, which KeyFrame accepts, not a frame number; -1 when no key
  // sits exactly on f.
  static int32_t FindKey(const Keys& k, int32_t f) {
    for (size_t j = 0; j < k.size(); ++j)
      if (k[j].first == f) return static_cast<int32_t>(j);
    return -1;
  }
  static int32_t KeyFrame(const Keys& k, int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(k.size()) ? k[static_cast<size_t>(i)].first : -1;
  }
  // Overwrites a key already on the frame, so no frame appears twice; ParmAt depends on that to
  // avoid dividing by zero.
  static void SetKey(Keys& k, int32_t f, double v) {
    for (auto& kv : k)
      if (kv.first == f) {
        kv.second = v;
        return;
      }
    k.emplace_back(f, v);
    // Pairs compare by frame first, so this restores frame order after the append.
    std::sort(k.begin(), k.end());
  }
  // Linear between keys, constant outside.
  static double ParmAt(const Keys& k, int32_t f) {
    if (k.empty()) return 0.0;
    // Past this check f lies beyond the first key, so the first key found at or after f always has
    // a predecessor before f.
    if (f <= k.front().first) return k.front().second;
    // With keys (0, 1.0) and (10, 3.0), frame 4 gives 1.0 + 2.0 * 4 / 10 = 1.8, and frame 12 runs
    // out of the loop to the last value, 3.0.
    for (size_t j = 1; j < k.size(); ++j)
      if (f <= k[j].first)
        return k[j - 1].second +
               (k[j].second - k[j - 1].second) * (f - k[j - 1].first) / double(k[j].first - k[j - 1].first);
    return k.back().second;
  }
  // Choice 0 solved, 1 seed, 2 solved when there is a valid one, else seed.
  const MemSample* Sample(int32_t o, int32_t f, int32_t choice) const {
    const MemObj& ob = objs[o];
    if (choice != PATH_SEED) {
      auto it = ob.solved.find(f);
      // An explicit request for the solved path returns the sample even when it is invalid, and
      // callers check valid themselves. Under choice 2 an invalid solved sample is passed over and
      // the seed at the same frame is tried.
      if (it != ob.solved.end() && (choice == PATH_SOLVED || it->second.valid)) return &it->second;
      // Without this stop, a request for the solved path would fall through and answer with a
      // seed.
      if (choice == PATH_SOLVED) return nullptr;
    }
    auto it = ob.seed.find(f);
    return it == ob.seed.end() ? nullptr : &it->second;
  }
};
