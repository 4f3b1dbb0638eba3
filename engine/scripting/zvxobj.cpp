/*
 * Gives scripts named access to one scene object, reading and writing at the interpreter's current
 * script frame. ReadAttr offers the name to a chain of group readers, where null means "try the
 * next", and ends with user attributes and the plain table. WriteAttr runs a similar chain of
 * writers, which claim a name by setting a handled flag. Names carry their own parameters: a
 * "seed" or "solve" prefix picks the stored path, and a trailing digit picks a hierarchy channel
 * or lens parameter. Scripts see degrees where the scene keeps radians. World pivots and channel
 * values pass through a replaceable hooks object.
 */
#include "scripting/zvxobj.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include <strings.h>

#include "lens/lensparms.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/kdvckline.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxblip.h"
#include "scripting/zvxtrk.h"
#include "scripting/zvxwrap.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thing.h"

// Attributes that need no computing, tried after the special readers and writers, so a name those
// answer does not get this far. Two names may share one attribute: "distortion" and "quadratic"
// both address OBJ_DISTORT, so a write to one shows in the other. The three OBJ_LINKPAR rows
// differ in their element index, 0 to 2. The row with the null name ends the table and has to stay
// last.
const AttrDesc kObjAttrs[] = {
    // identity and display
    {"nm", 0, OBJ_NAME, -1, -1},
    {"uniqueID", ATTR_READONLY, OBJ_RUID, -1, -1},
    {"color", 0, OBJ_COLOR, -1, -1},
    {"worldSize", 0, OBJ_WLDSZ, -1, -1},
    {"show", 0, OBJ_SHOW, -1, -1},
    {"isExported", 0, OBJ_EXPORTABLE, -1, -1},
    {"isIndependent", 0, OBJ_INDEPENDENT, -1, -1},
    // solver settings
    {"weight", 0, OBJ_WEIGHT, -1, -1},
    {"rmserr", 0, OBJ_SCNERR, -1, -1},
    {"slowSure", 0, OBJ_EFFORT, -1, -1},
    {"transitionFrames", 0, OBJ_TRANSIT, -1, -1},
    {"solveDirection", 0, OBJ_AUTOMD, -1, -1},
    {"solveBeginAuto", 0, OBJ_AUTOBEG, -1, -1},
    {"solveEndAuto", 0, OBJ_AUTOEND, -1, -1},
    {"solveBegin", 0, OBJ_STARTF, -1, -1},
    {"solveEnd", 0, OBJ_ENDF, -1, -1},
    {"solveFilter", 0, OBJ_FILTER, -1, -1},
    {"noFarConvert", 0, OBJ_NO_FAR_CONVERT, -1, -1},
    {"solveWorkflow", 0, OBJ_LENSAUX, -1, -1},
    {"startingNormalThres", 0, OBJ_STARTNORMAL, -1, -1},
    {"startingTripodThres", 0, OBJ_STARTTRIPOD, -1, -1},
    {"starting360VRThres", 0, OBJ_START360VR, -1, -1},
    {"maxifrm", 0, OBJ_MAXIFRM, -1, -1},
    {"maxipnt", 0, OBJ_MAXIPNT, -1, -1},
    {"pntJiggle", 0, OBJ_PNTJIGGLE, -1, -1},
    {"fpathJiggle", 0, OBJ_FPATHJIGGLE, -1, -1},
    {"rpathJiggle", 0, OBJ_RPATHJIGGLE, -1, -1},
    {"pntpathJiggle", 0, OBJ_PNTPATHJIGGLE, -1, -1},
    {"refineJiggle", 0, OBJ_REFINEJIGGLE, -1, -1},
    {"glitchMode", 0, OBJ_GLITCHMODE, -1, -1},
    {"tripodJiggle", 0, OBJ_TRIPODJIGGLE, -1, -1},
    // lens
    {"distortion", 0, OBJ_DISTORT, -1, -1},
    {"quadratic", 0, OBJ_DISTORT, -1, -1},
    {"cubic", 0, OBJ_CUBIC, -1, -1},
    {"quartic", 0, OBJ_QUARTIC, -1, -1},
    {"lensCenter", 0, OBJ_LENSCENTER, -1, -1},
    {"eccentricity", 0, OBJ_ECCENTRIC, -1, -1},
    {"zoomSquashFOV", ATTR_ANGLE, OBJ_SQUASHFOV, -1, -1},
    {"zoomSquashSlope", 0, OBJ_SQUASHSLOPE, -1, -1},
    {"solvedRolling", 0, OBJ_ROLLSHUTTER, -1, -1},
    {"lensMode", 0, OBJ_LENSMODE, -1, -1},
    {"anamorphicDistance", 0, OBJ_ANADIST, -1, -1},
    {"anamorphicDistanceMode", 0, OBJ_ANADISTMODE, -1, -1},
    {"focus", 0, OBJ_FOCUS, -1, -1},
    {"calcBits", 0, OBJ_CALCLD, -1, -1},
    // finalising and automatic tracking
    {"finalizeGap", 0, OBJ_TKGAP, -1, -1},
    {"finalizeFilter", 0, OBJ_TKFLT, -1, -1},
    {"finalizeWindow", 0, OBJ_TKWIN, -1, -1},
    {"finalizeStrength", 0, OBJ_TKSTR, -1, -1},
    {"rotoAlpha", 0, OBJ_ALFVAL, -1, -1},
    {"minTrackLength", 0, OBJ_LINKPAR, 0, -1},
    {"maxTrackerCount", 0, OBJ_LINKPAR, 1, -1},
    {"minTrackersPerFrame", 0, OBJ_LINKPAR, 2, -1},
    // checklines and the perspective-view screen
    {"checkFrame", 0, OBJ_CKLFRM, -1, -1},
    {"checkLength", 0, OBJ_CKLLENGTH, -1, -1},
    {"pscnMode", 0, OBJ_PSCNMODE, -1, -1},
    {"pscnHGrid", 0, OBJ_PSCNHGRID, -1, -1},
    {"pscnVGrid", 0, OBJ_PSCNVGRID, -1, -1},
    {"pscnSDist", 0, OBJ_PSCNDIST, -1, -1},
    {"pscnTarget", 0, OBJ_PSCNTARGET, -1, -1},
    // soft constraints and filtering
    {"softXweight", 0, OBJ_SOFT_XWEI, -1, -1},
    {"softYweight", 0, OBJ_SOFT_YWEI, -1, -1},
    {"softZweight", 0, OBJ_SOFT_ZWEI, -1, -1},
    {"softTweight", 0, OBJ_SOFT_TWEI, -1, -1},
    {"softPweight", 0, OBJ_SOFT_PWEI, -1, -1},
    {"softRweight", 0, OBJ_SOFT_RWEI, -1, -1},
    {"softFOVweight", 0, OBJ_SOFT_FWEI, -1, -1},
    {"distanceConstraint", 0, OBJ_DISTCNS, -1, -1},
    {"identiFOVWeight", 0, OBJ_IDENTIWEI, -1, -1},
    {"filterMode", 0, OBJ_FILTCTL, -1, -1},
    {"filterFrequency", 0, OBJ_FILTFRQ, -1, -1},
    {"filterStrength", 0, OBJ_FILTSTR, -1, -1},
    // hierarchy settings
    {"geoDone", 0, OBJ_GEOHLOCK, -1, -1},
    {"geoVertexWeightFile", 0, OBJ_GEOHMAPFILE, -1, -1},
    {"geoVertexWeightStamp", 0, OBJ_GEOHMAPTIME, -1, -1},
    {"geoVertexWeightChannel", 0, 96, -1, -1},
    {"geoFrameError", 0, OBJ_GEOHERR, kAttrFrame, -1},
    {"geoIsFine", 0, 107, -1, -1},
    {"geoKeyEvery", 0, 108, -1, -1},
    {"geoUnbound", 0, 109, -1, -1},
    {"geoOverscan", 0, 110, -1, -1},
    {"geoCareful", 0, 111, -1, -1},
    {"geoCareFilter", 0, 112, -1, -1},
    {"geoSpinny", 0, 113, -1, -1},
    {"geoFancyBones", 0, OBJ_GEOHDEFORM, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

namespace {

// The pointer below starts at this object and SetZvxGeoHHooks puts it back for a null argument, so
// it is never null and the code here calls through it unchecked.
ZvxGeoHHooks g_geohDefault;
ZvxGeoHHooks* g_geoh = &g_geohDefault;

// Serves both directions: LensRead looks up the stored value to get the name, and WriteAttr looks
// up the name, ignoring case, to get the value.
struct SolveModeName {
  SolveMode value;
  const char* name;
};
// In the order they are searched.
constexpr SolveModeName kSolveModes[] = {
    {SOLVE_DISABLED, "Disabled"},   {SOLVE_AUTO, "Automatic"},       {SOLVE_REFINE, "Refine"},
    {SOLVE_TRIPOD, "Tripod"},       {SOLVE_REFINE_TRIPOD, "Refine Tripod"}, {SOLVE_INDIRECT, "Indirectly"},
    {SOLVE_GEOHTRACK, "GeoHTrack"}, {SOLVE_MOCAP, "Individual mocap"}, {SOLVE_STEREO, "Stereo"},
    {SOLVE_SEED_POINTS, "From Seed Points"}, {SOLVE_FROM_PATH, "From Path"}};

// The camera's fixed rotations: applied before a stored pose when reading it
// in internal axes, and its inverse when writing.
Transform CamRows(double b) {
  // Overwrites just the lower-right 2x2 block and leaves the rest as a new Transform has it. The
  // blocks for b = 1 and b = -1 multiply to the identity, so writing back a pose that was read in
  // internal axes restores the stored one.
  Transform t;
  t.m[1][1] = 0, t.m[1][2] = -b, t.m[2][1] = b, t.m[2][2] = 0;
  return t;
}
const Transform kCamRead = CamRows(1);    // (1,0,0) (0,0,-1) (0,1,0)
const Transform kCamWrite = CamRows(-1);  // (1,0,0) (0,0,1) (0,-1,0)

using zvxargs::Is;
using zvxargs::StartsWith;
using zvxargs::RoundInt;
using zvxargs::Num;
using zvxargs::VectorOf;
using zvxargs::TransformOf;

KdvRef* Vec(KdvInterp* in, const Vector& v, int32_t ln) { return new VectorThing(in, v, ln); }

Vector Deg(const Vector& v) { return Vector(v.x * kDegPerRad, v.y * kDegPerRad, v.z * kDegPerRad); }

// Which path a name's prefix picks: the "seed" and "solve" forms, else whichever.
int32_t PathChoice(const char*& name) {
  // On a match the caller's pointer is moved past the prefix, so "seedpan" becomes HEX_SEED with
  // "pan" left to compare, while a bare "pan" stays as it is.
  if (StartsWith(name, "seed", &name)) return HEX_SEED;
  if (StartsWith(name, "solve", &name)) return HEX_SOLVE;
  return HEX_SOLVE_ELSE_SEED;
}

// The sample a path read starts from: whichever path with the seed sample for
// an invalid solved one; a named path as it stands.
HexKey Sample(const SceneDoc& doc, int32_t o, int32_t f, int32_t choice) {
  HexKey k;
  GetObjPathKey(doc, o, f, k, choice);
  return k;
}

// The decimal number after a prefix; false outside 1 to 128 or with no digits.
bool ParamNumber(const char* text, int32_t& n, const char** rest) {
  // The first-digit test turns away signs and leading spaces, which strtol would accept. With
  // digits present, rest is set even when the number is out of range: "200IsKeyed" returns false
  // but leaves rest at "IsKeyed", so a caller can still tell which form was meant. Without digits,
  // n and rest keep their old values. The range test uses the long, before narrowing, so a huge
  // number that strtol clamps is refused too.
  char* end = nullptr;
  if (!text || *text < '0' || *text > '9') return false;
  const long v = std::strtol(text, &end, 10);
  if (rest) *rest = end;
  n = static_cast<int32_t>(v);
  return v >= 1 && v <= 128;
}

// The lens models' tables refuse model numbers outside 1 to 12.
int32_t ParmCount(int32_t type) { return type >= LENS_TYPE_MIN && type <= LENS_TYPE_MAX ? ObjLensParmCount(type) : 0; }
// The -1 for an unknown model becomes 0 in "lensUCenterChan", which adds one to get a 1-based
// number.
int32_t CenterIndex(int32_t type) {
  return type >= LENS_TYPE_MIN && type <= LENS_TYPE_MAX ? LensModelCenterIndex(type) : -1;
}

// Advanced parameter i has its key list (models without it never made one).
bool HasParm(const SceneDoc& doc, int32_t o, int32_t i) {
  return ObjectRow(doc, o).HasParmKeys(i);
}
// Falls back in steps: the stored key list, then the model's default, then 0 for a model the
// tables do not know. Reading creates no key list; the write side does that through EnsureParm.
double ParmValue(const SceneDoc& doc, int32_t o, int32_t i, int32_t f) {
  if (HasParm(doc, o, i)) return GetObjAdvParm(doc, i, o, f);
  const int32_t type = GetObjAdvLensType(doc, o);
  return type >= LENS_TYPE_MIN && type <= LENS_TYPE_MAX ? LensParmDefault(type, i) : 0.0;
}
// The mode list can be shorter than the parameter list, so an index past its end reads as manual
// instead of being looked up.
int32_t ParmMode(const SceneDoc& doc, int32_t o, int32_t i) {
  if (i < ObjectRow(doc, o).ParmModeCount())
    return GetObjAdvParmMode(doc, i, o);
  return ADVPARM_MANUAL;
}
// Makes the key list of parameter i when it is missing; false when the
// object's model is not one the lens tables know.
bool EnsureParm(SceneDoc& doc, int32_t o, int32_t i) {
  if (HasParm(doc, o, i)) return true;
  const int32_t type = GetObjAdvLensType(doc, o);
  if (type < LENS_TYPE_MIN || type > LENS_TYPE_MAX) return false;
  // Reached for a missing list alone, so a later write to the same parameter does not initialise
  // it a second time.
  InitObjAdvParmKeys(doc, i, o);
  return true;
}

// Strict about kind: a string holding digits is refused, not converted. On failure out is
// untouched, which is why callers start their number at 0.
bool NumberOf(KdvRef* v, double& out) {
  if (!v || v->Kind() != VK_NUMBER) return false;
  out = v->ToDouble();
  return true;
}

// The stored path list of a choice as the object has it now.
bool UsesSolved(const SceneDoc& doc, int32_t o) { return ObjHasPath(doc, o, false); }

}  // namespace

// The transform passed to Value doubles as the default for an object with no stored pivot. The
// pivot stands on the left, so it is applied first and the object's solved pose after it.
Transform ZvxGeoHHooks::PivotWorld(SceneDoc& doc, int32_t o, int32_t frame) {
  Transform pivot, pose;
  pivot = ObjectRow(doc, o).Value<Transform>(OBJ_PIVOT, DT_XFORM, pivot);
  GetObjSolvedTransform(doc, o, frame, pose);
  return pivot * pose;
}

namespace {

// Hierarchy channel k's key curve and lock list (both absent until the object
// is set up for hierarchy tracking).
bool HasChannel(const SceneDoc& doc, int32_t o, int32_t k) { return ObjectRow(doc, o).GeoHListed(GeoHList::ChannelKeys, k); }
// Each lock entry packs a transition into one word: this top bit is the flag and the lower 31 bits
// are the frame. 0x8000000A is frame 10 with the flag on, 0x0000000A is frame 10 with it off.
constexpr uint32_t kEnableFlag = 0x80000000u;
// The lock list's transitions: frame, flag.
std::vector<std::pair<int32_t, bool>> LockKeys(const SceneDoc& doc, int32_t o, int32_t k) {
  std::vector<std::pair<int32_t, bool>> out;
  const ObjectRow r(doc, o);
  const int32_t n = r.GeoHCount(GeoHList::ChannelLocks, k);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t w = static_cast<uint32_t>(r.GeoHInt(GeoHList::ChannelLocks, i, k));
    out.emplace_back(static_cast<int32_t>(w & ~kEnableFlag), (w & kEnableFlag) != 0);
  }
  return out;
}
// The lock list's flag in force at frame f: the last transition at or before
// it, in the scene's hierarchy direction (the first at or after it when
// tracking runs backwards); without one, no flag.
bool LockFlagAt(const SceneDoc& doc, int32_t o, int32_t k, int32_t f) {
  // The type is checked before GetInt, so a scene where the setting is absent or not an integer
  // counts as tracking forwards.
  const bool backward = doc.GetSafeType(A_SCENE, SCENE_GEOHBWD) == DT_INT && doc.GetInt(A_SCENE, SCENE_GEOHBWD) != 0;
  bool flag = false, found = false;
  // Relies on the list being in ascending frame order. Forwards, each match overwrites the one
  // before, leaving the last; backwards, found keeps the first. With transitions 10 on and 20 off,
  // frame 15 gives on forwards and off backwards, and frame 5 gives no flag forwards but on
  // backwards.
  for (const auto& [frame, on] : LockKeys(doc, o, k)) {
    if (!backward && frame <= f) flag = on, found = true;
    if (backward && frame >= f && !found) flag = on, found = true;
  }
  return flag;
}
bool GeoHLocked(const SceneDoc& doc, int32_t o) {
  return ObjectRow(doc, o).GeoHLock() != 0;
}
// The channel digit at the end of a name: k = digit - 1 (0 to 6), and the
// scale of its values (degrees for the three angles); false without one.
bool ChannelOf(const char* name, size_t& stem, int32_t& k) {
  // "geoLock4" gives stem 7 and k 3. On failure stem and k are left alone, and ChannelWrite
  // depends on that for the defaults it sets beforehand.
  const size_t n = std::strlen(name);
  if (n < 2 || name[n - 1] < '1' || name[n - 1] > '7') return false;
  stem = n - 1;
  k = name[n - 1] - '1';
  return true;
}
// Compares the length as well as the letters, so the stem of "geoLocked2" does not match "geoLock"
// and the order of the tests in the callers does not matter.
bool StemIs(const char* name, size_t stem, const char* want) {
  return std::strlen(want) == stem && std::strncmp(name, want, stem) == 0;
}

}  // namespace

// The built-in hooks answer kind 0, the channel's own curve, and return false for the other kinds.
// ChannelRead then yields null for those names unless other hooks are installed. The curve's value
// goes out unscaled; the caller converts angles.
bool ZvxGeoHHooks::ChannelValue(SceneDoc& doc, int32_t o, int32_t kind, int32_t k, int32_t frame, double& out) {
  if (kind != 0 || !HasChannel(doc, o, k)) return false;
  GenKeyCurve c(&doc, 1, A_OBJECT, o, GeoHListOf(GeoHList::ChannelKeys, k).attr);
  out = c.Eval1(frame);
  return true;
}

// Keeps the bare pointer, so the hooks object has to outlive its installation. The previous
// pointer is returned so that a caller can put it back afterwards; null brings back the built-in
// hooks.
ZvxGeoHHooks* SetZvxGeoHHooks(ZvxGeoHHooks* hooks) {
  ZvxGeoHHooks* prev = g_geoh;
  g_geoh = hooks ? hooks : &g_geohDefault;
  return prev;
}

ZvxGeoHHooks& CurrentZvxGeoHHooks() { return *g_geoh; }

ZvxObjThing::ZvxObjThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Obj, 1, row) {}

// ---- reading

KdvRef* ZvxObjThing::Related(const char* name, int32_t ln) {
  // Null means either that the name is not one of these or that the related item does not exist.
  // ReadAttr cannot tell the two apart and goes on searching, so a missing "parent" is next looked
  // for by the other readers, the user attributes and the table.
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  // Checks the row against the current table size, so both the -1 for "none" and a stored row past
  // the end come out as null.
  auto obj = [&](int32_t r) -> KdvRef* {
    if (r < 0 || r >= TableRows(doc, A_OBJECT)) return nullptr;
    return ZvxMakeItem(interp, A_OBJECT, r, ln);
  };
  if (Is(name, "shot")) {
    const int32_t s = GetObjShot(doc, o);
    return s >= 0 && s < TableRows(doc, A_SHOT) ? ZvxMakeItem(interp, A_SHOT, s, ln) : nullptr;
  }
  if (Is(name, "parent")) return obj(GetObjParent(doc, o));
  if (Is(name, "trk")) return new ZvxObjTrkListThing(interp, ln, o);
  if (Is(name, "line")) return new ZvxChecklineListThing(interp, ln, o);
  if (Is(name, "cam")) return obj(GetObjRoot(doc, o));
  if (Is(name, "other")) return obj(ObjectRow(doc, o).Int(OBJ_OTHER, -1));
  if (Is(name, "opposite")) return obj(StereoPartnerObject(doc, o));
  if (Is(name, "geoParent")) {
    // The parent is held by unique id, with 0 for none, and the row is looked up on each read.
    const int64_t id = ObjectRow(doc, o).ParentRuid();
    return id ? obj(FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID)) : nullptr;
  }
  if (Is(name, "geoMesh")) {
    // Answers for exactly one mesh. With none or with several there is no single mesh to return,
    // so the result is null, not the first of them.
    if (ObjectRow(doc, o).GeoHCount(GeoHList::Meshes) != 1) return nullptr;
    const int64_t id = ObjectRow(doc, o).GeoHRuid(GeoHList::Meshes, 0);
    const int32_t m = FindRowByRuid(doc, id, A_MESH, MESH_RUID);
    return m >= 0 ? ZvxMakeItem(interp, A_MESH, m, ln) : nullptr;
  }
  if (Is(name, "geoConfirmMesh")) {
    if (!ObjectRow(doc, o).HasGeoHMesh()) return nullptr;
    const int64_t id = ObjectRow(doc, o).GeoHMesh();
    const int32_t m = id ? FindRowByRuid(doc, id, A_MESH, MESH_RUID) : -1;
    // Finding the mesh row is not enough: it must also pass the validity check for this object,
    // otherwise the read gives null even though an id is stored.
    if (m < 0 || !IsGeoHMeshValid(doc, o, m)) return nullptr;
    return ZvxMakeItem(interp, A_MESH, m, ln);
  }
  if (Is(name, "isSelected")) {
    // The unique_ptr deletes the wrapper that CurrentThing returns. With nothing current, row
    // stays -1, which matches no object, and the answer is 0.
    std::unique_ptr<Thing> t(CurrentThing(doc));
    int32_t row = -1;
    if (t) t->ObjectIndex(&row);
    return Num(interp, row == o ? 1 : 0, ln);
  }
  return nullptr;
}

// Recognises the name before asking for a sample, so a name that belongs to another reader costs
// no path lookup. Positions go out as stored and angles in degrees.
KdvRef* ZvxObjThing::PathRead(const char* name, int32_t f, int32_t ln) {
  const SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const char* n = name;
  const int32_t choice = PathChoice(n);
  if (Is(n, "pos")) {
    const HexKey k = Sample(doc, o, f, choice);
    return Vec(interp, Vector(k.x, k.y, k.z), ln);
  }
  if (Is(n, "orient")) {
    const HexKey k = Sample(doc, o, f, choice);
    // The vector runs pan, tilt, roll, whereas the key's channel numbers put tilt (3) before pan
    // (4). Both orders are visible to scripts, so they must not be unified.
    return Vec(interp, Deg(Vector(k.pan, k.tilt, k.roll)), ln);
  }
  // The position in this list is the HexKey channel number, and PathWrite has the same list.
  // Channels 0 to 2 are lengths and 3 to 5 are angles.
  static const char* const kChannels[] = {"X", "Y", "Z", "tilt", "pan", "roll"};
  for (int c = 0; c < 6; ++c)
    if (Is(n, kChannels[c])) {
      const HexKey k = Sample(doc, o, f, choice);
      return Num(interp, c < 3 ? k.Channel(c) : k.Channel(c) * kDegPerRad, ln);
    }
  return nullptr;
}

KdvRef* ZvxObjThing::PoseRead(const char* name, int32_t f, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const bool camera = IsCamera(doc, o);
  const uint32_t flags = camera ? 6 : 2;
  // For a negative frame no sample is requested, and the caller works with a freshly constructed
  // KeyedTransform.
  auto pose = [&](int32_t choice) {
    KeyedTransform kt;
    if (f >= 0) GetObjTransform(doc, o, f, kt, choice);
    return kt;
  };
  // Internal axes, the camera's fixed rotation first.
  const char* z = nullptr;
  if (StartsWith(name, "zup", &z)) {
    // Starting rest at z lets the form without a path prefix match too: "zuptrans" reads whichever
    // path applies, "zupseedtrans" the seed path. Anything but "trans" after the prefix falls
    // through to the tests below.
    const char* rest = z;
    int32_t choice = HEX_SOLVE_ELSE_SEED;
    if (StartsWith(z, "seed", &rest)) choice = HEX_SEED;
    else if (StartsWith(z, "solve", &rest)) choice = HEX_SOLVE;
    if (Is(rest, "trans")) {
      KeyedTransform kt = pose(choice);
      // The fixed rotation goes on the left so that it acts before the stored pose. The result is
      // wrapped directly, without the axis flags that the other pose names hand to TransformAttr.
      if (camera) kt.xf = kCamRead * kt.xf;
      return new TransformThing(interp, kt.xf, ln);
    }
  }
  // Names without a prefix are answered from this pose, the solved one where available and the
  // seed otherwise. The loop below repeats the lookup for one named path.
  const KeyedTransform best = pose(HEX_SOLVE_ELSE_SEED);
  if (Is(name, "valid")) return Num(interp, best.valid, ln);
  if (KdvRef* r = TransformAttr(interp, best.xf, name, flags, nullptr, ln)) return r;
  for (int32_t side = 0; side < 2; ++side) {
    const char* prefix = side == 0 ? "seed" : "solve";
    const char* rest = nullptr;
    if (!StartsWith(name, prefix, &rest)) continue;
    const KeyedTransform kt = pose(side == 0 ? HEX_SEED : HEX_SOLVE);
    // "Keyed" asks for SAMPLE_KEY exactly, while "valid" accepts any non-zero state, so a
    // filled-in frame between keys reads 0 for the first and 1 for the second.
    if (Is(rest, "transIsKeyed")) return Num(interp, kt.valid == SAMPLE_KEY ? 1 : 0, ln);
    if (Is(rest, "transIsValid")) return Num(interp, kt.valid != 0 ? 1 : 0, ln);
    if (Is(rest, "KeyType")) return Num(interp, kt.keytypes, ln);
    if (KdvRef* r = TransformAttr(interp, kt.xf, name, flags, prefix, ln)) return r;
    double fov = 0;
    const int32_t valid = side == 0 ? GetObjFovSeedKey(doc, o, f, fov) : GetObjFovHistKey(doc, o, f, fov);
    if (Is(rest, "FOV")) return Num(interp, fov * kDegPerRad, ln);
    if (Is(rest, "FOVIsKeyed")) return Num(interp, valid == SAMPLE_KEY ? 1 : 0, ln);
    if (Is(rest, "FOVIsValid")) return Num(interp, valid != 0 ? 1 : 0, ln);
    if (Is(rest, "FOVKeyType"))
      return Num(interp, side == 0 ? GetObjFovSeedKeyType(doc, o, f) : GetObjFovHistKeyType(doc, o, f), ln);
  }
  if (Is(name, "geoPivotW")) return TransformAttr(interp, g_geoh->PivotWorld(doc, o, f), "trans", flags, nullptr, ln);
  if (Is(name, "geoPivot")) {
    Transform pivot;
    pivot = ObjectRow(doc, o).Value<Transform>(OBJ_PIVOT, DT_XFORM, pivot);
    return TransformAttr(interp, pivot, "trans", flags, nullptr, ln);
  }
  // Builds the pose from the object's own channel curves: channels 0 to 2 are the position and 3
  // to 5 the angles, in radians as stored. A channel with no curve counts as 0, so an object that
  // was not set up for hierarchy tracking still gives a transform. The seventh channel has no part
  // in it.
  if (Is(name, "geoPartial") || Is(name, "geoActual")) {
    double c[6];
    for (int32_t k = 0; k < 6; ++k) {
      c[k] = 0;
      if (!HasChannel(doc, o, k)) continue;
      GenKeyCurve curve(&doc, 1, A_OBJECT, o, GeoHListOf(GeoHList::ChannelKeys, k).attr);
      c[k] = curve.Eval1(f);
    }
    Transform t;
    t.RotFromAnglesYXZ(Vector(c[3], c[4], c[5]));
    t.SetRow(3, Vector(c[0], c[1], c[2]));
    return TransformAttr(interp, t, "trans", flags, nullptr, ln);
  }
  // Asks for the solved path by name, so the seed path does not stand in here as it does for the
  // unprefixed pose names.
  if (Is(name, "geoPartialW") || Is(name, "geoActualW")) {
    return TransformAttr(interp, pose(HEX_SOLVE).xf, "trans", flags, nullptr, ln);
  }
  if (Is(name, "isGeo")) return Num(interp, ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK ? 1 : 0, ln);
  return nullptr;
}

KdvRef* ZvxObjThing::ChannelRead(const char* name, int32_t f, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  size_t stem = 0;
  int32_t k = 0;
  if (!ChannelOf(name, stem, k)) return nullptr;
  // k is the digit minus one, so digits 4 to 6 are the angles and read in degrees. Digit 7 is
  // outside that range and is not scaled.
  const double scale = (k >= 3 && k <= 5) ? kDegPerRad : 1.0;
  if (StemIs(name, stem, "geoLockedIsKeyed")) {
    // Reports a transition exactly at this frame, whichever way it switches; "geoLocked" below
    // gives the state in force.
    for (const auto& key : LockKeys(doc, o, k))
      if (key.first == f) return Num(interp, 1, ln);
    return Num(interp, 0, ln);
  }
  // The two names share one search for a key at the exact frame. Both read 0 when there is no
  // curve or no key there.
  const bool keyed = StemIs(name, stem, "geoLockIsKeyed"), type = StemIs(name, stem, "geoLockKeyType");
  if (keyed || type) {
    if (!HasChannel(doc, o, k)) return Num(interp, 0, ln);
    GenKeyCurve c(&doc, 1, A_OBJECT, o, GeoHListOf(GeoHList::ChannelKeys, k).attr);
    for (int32_t i = 0; i < c.nkeys; ++i)
      if (c.keys[i].frame == f) return Num(interp, keyed ? 1 : c.keys[i].keytype, ln);
    return Num(interp, 0, ln);
  }
  if (StemIs(name, stem, "geoLocked")) {
    const bool flag = LockFlagAt(doc, o, k, f);
    // The stored flag has the opposite sense for the first six channels. With no transition in
    // force the flag is false, so "geoLocked1" to "geoLocked6" read 1 and "geoLocked7" reads 0.
    return Num(interp, (k == 6 ? flag : !flag) ? 1 : 0, ln);
  }
  if (StemIs(name, stem, "geoLock")) {
    if (!HasChannel(doc, o, k)) return nullptr;
    GenKeyCurve c(&doc, 1, A_OBJECT, o, GeoHListOf(GeoHList::ChannelKeys, k).attr);
    return Num(interp, c.Eval1(f) * scale, ln);
  }
  // Runs parallel to the table below, which gives the kind number passed to the hooks: 0 and 1 for
  // the actual value and its W form, 2 and 3 for the pivot and its W form. Change the two
  // together.
  static const char* const kKinds[] = {"geoActualW", "geoActual", "geoPivotW", "geoPivot"};
  static const int32_t kKindOf[] = {1, 0, 3, 2};
  for (int32_t i = 0; i < 4; ++i)
    if (StemIs(name, stem, kKinds[i])) {
      double v = 0;
      if (!g_geoh->ChannelValue(doc, o, kKindOf[i], k, f, v)) return nullptr;
      return Num(interp, v * scale, ln);
    }
  const bool min = StemIs(name, stem, "geoMin"), max = StemIs(name, stem, "geoMax");
  // Bounds exist for the first six channels. An unset bound reads as null, not 0, so a script can
  // tell it from a real bound at zero.
  if ((min || max) && k < 6) {
    const GeoHBound b = min ? GeoHBound::Min : GeoHBound::Max;
    if (!ObjectRow(doc, o).HasGeoHBound(b, k)) return nullptr;
    return Num(interp, ObjectRow(doc, o).GeoHBoundOr(b, k, 0.0) * scale, ln);
  }
  return nullptr;
}

KdvRef* ZvxObjThing::LensRead(const char* name, int32_t f, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  // A negative frame keeps this starting angle and a valid of 0, so "fov" then reads 45 degrees
  // and "fovIsKeyed" reads 0.
  double d = M_PI / 4;
  int32_t valid = 0;
  if (f >= 0) valid = GetObjFov(doc, o, f, d);
  const int32_t shot = GetObjShot(doc, o);
  // Without a shot the aspect is taken as 1, which makes the vertical field of view equal to the
  // horizontal one.
  const double aspect = shot >= 0 ? ShotRow(doc, shot).Aspect(1.0) : 1.0;
  const int32_t lensType = GetObjAdvLensType(doc, o);
  const int32_t calc = GetObjCalcFlags(doc, o);
  if (Is(name, "fov")) return Num(interp, d * kDegPerRad, ln);
  if (Is(name, "fovIsKeyed")) return Num(interp, valid == SAMPLE_KEY ? 1 : 0, ln);
  // The aspect divides the tangent of the half angle, not the angle itself. At 90 degrees and
  // aspect 2 the half-angle tangent 1 becomes 0.5, giving about 53.13 degrees. LensWrite
  // multiplies by the aspect to invert this.
  if (Is(name, "vfov")) return Num(interp, 2 * std::atan(std::tan(d / 2) / aspect) * kDegPerRad, ln);
  if (Is(name, "fl")) {
    // For models 9 to 12 the focal length comes from the parameter at index 4 and not from the
    // field of view. With a padded width of 36 and a parameter of 0.5, model 10 gives 36 * 0.5 /
    // 0.5 = 36 and model 9 gives 36 * 0.25 / 0.5 = 18. The "fl" branch of LensWrite solves the
    // same relation for the parameter, so the factors must agree.
    if (lensType >= 9 && lensType <= 12) {
      const double w = CurrentObjHooks().ShotPaddedPlateWidth(doc, shot) * ((lensType == 9 || lensType == 11) ? 0.25 : 0.5);
      return Num(interp, w / ParmValue(doc, o, 4, f), ln);
    }
    return Num(interp, FovToFocal(doc, o, d), ln);
  }
  if (Is(name, "pscnDistance")) return Num(interp, GetObjPscnDistance(doc, o, f), ln);
  if (Is(name, "lensUCenterChan")) return Num(interp, CenterIndex(lensType) + 1, ln);
  if (Is(name, "isCamera")) return Num(interp, IsCamera(doc, o) ? 1 : 0, ln);
  if (Is(name, "isRenderCamera")) return Num(interp, IsRenderCamera(doc, o) ? 1 : 0, ln);
  if (Is(name, "isSolved")) return Num(interp, ObjectRow(doc, o).PathCount() > 0 ? 1 : 0, ln);
  if (Is(name, "isFOVSolved")) return Num(interp, ObjectRow(doc, o).FovCount() > 0 ? 1 : 0, ln);
  if (Is(name, "mode")) {
    // A stored mode that is not in the list produces no string, and the name falls through to the
    // later tests.
    const int32_t m = ObjectRow(doc, o).SolveMode();
    for (const SolveModeName& s : kSolveModes)
      if (s.value == m) return NewStringThing(interp, s.name, ln);
  }
  if (Is(name, "softAnyLock")) return Num(interp, ObjAxisLockSummary(doc, o), ln);
  // One word holds both answers: bits 0 to 11 are the locks in force and bits 12 to 23 those keyed
  // at this frame. 0x3001 reads as locked 1 and keyed 3.
  if (Is(name, "softLocked")) return Num(interp, f >= 0 ? GetObjAxisLockAt(doc, o, f) & 0xFFF : 0, ln);
  if (Is(name, "softKeyed")) return Num(interp, f >= 0 ? (GetObjAxisLockAt(doc, o, f) >> 12) & 0xFFF : 0, ln);
  if (Is(name, "geoKeyFrame")) {
    const ObjectRow r(doc, o);
    for (int32_t i = 0, n = r.GeoHKeyCount(); i < n; ++i)
      if (r.GeoHKey(i) == f) return Num(interp, 1, ln);
    return Num(interp, 0, ln);
  }
  if (Is(name, "geoVertexWeightCount")) return Num(interp, ObjectRow(doc, o).GeoHWeightCount(), ln);
  if (Is(name, "geoDontTrackCount")) return Num(interp, ObjectRow(doc, o).DontTrackCount(), ln);
  if (Is(name, "vertScale")) {
    // Here b and e are the half-angle tangents of the squash field of view and the current one.
    // The result is 1 when they are equal, for any slope. With b = 0.5 and e = 1, slope 0 gives 1
    // / 2 = 0.5 and slope 0.5 gives (0.5 + 1) / 2 = 0.75.
    const double b = std::tan(ObjectRow(doc, o).Dbl(OBJ_SQUASHFOV, 0.0) / 2);
    const double e = std::tan(d / 2);
    const double s = ObjectRow(doc, o).Dbl(OBJ_SQUASHSLOPE, 0.0);
    return Num(interp, ((1 / b - 1 / e) * s + 1 / e) / (1 / b), ln);
  }
  static const char* const kZoom[] = {"zoomQuadratic", "zoomCubic", "zoomQuartic"};
  for (int32_t i = 0; i < 3; ++i)
    if (Is(name, kZoom[i])) {
      // Bit 256 is the "zoomAffectsDistortion" setting. Without it k is 1 and the stored
      // coefficient comes back unchanged. With it the power follows the term: 2 for quadratic, 3
      // for cubic, 4 for quartic. At a half-angle tangent of 0.5, k is 2 and a quadratic of 0.4
      // reads as 0.1.
      const double k = (calc & 256) ? 1 / std::tan(d / 2) : 1;
      const double v = i == 0 ? GetObjDistort(doc, o) : i == 1 ? GetObjCubic(doc, o) : GetObjQuartic(doc, o);
      return Num(interp, v / std::pow(k, i + 2), ln);
    }
  // These are shift counts, while the table of the same names in LensWrite holds masks:
  // "calcCenter" is 3 here and 8 there. A new flag needs an entry in both.
  static const struct {
    const char* name;
    int32_t bit;
  } kCalc[] = {{"calcDistortion", 0}, {"calcQuadratic", 0}, {"calcCubic", 1},         {"calcQuartic", 2},
               {"calcCenter", 3},     {"calcEccentricity", 4}, {"calcZoomSquashSlope", 5}, {"calcZoomSquashFOV", 6},
               {"calcRolling", 7},    {"zoomAffectsDistortion", 8}};
  for (const auto& c : kCalc)
    if (Is(name, c.name)) return Num(interp, (calc >> c.bit) & 1, ln);
  // Models 9 to 12 report distortion whatever their parameter values, so for them this is not
  // simply the opposite of "lensAtDefaults".
  if (Is(name, "lensHasDistortion"))
    return Num(interp, (lensType >= 9 && lensType <= 12) || !ObjLensIsPlain(doc, o) ? 1 : 0, ln);
  if (Is(name, "lensAtDefaults")) return Num(interp, ObjLensIsPlain(doc, o) ? 1 : 0, ln);
  if (Is(name, "lensAnyAnimated")) return Num(interp, ObjLensVaries(doc, o), ln);
  if (Is(name, "lenstype") || Is(name, "lensType")) return Num(interp, lensType, ln);
  const char* rest = nullptr;
  int32_t n = 0;
  // Script numbering starts at 1 and the stored index at 0, so "lensmode5" reads index 4. Text
  // after the number makes the name unknown.
  if (StartsWith(name, "lensmode", &rest)) {
    if (!ParamNumber(rest, n, &rest) || *rest) return nullptr;
    return Num(interp, ParmMode(doc, o, n - 1), ln);
  }
  if (StartsWith(name, "lensparam", &rest)) {
    if (!ParamNumber(rest, n, &rest)) return nullptr;
    // The key functions below are asked about lists that exist and no others; a parameter without
    // one reads as not keyed and not animated, while its plain value still comes from the
    // defaults.
    const bool has = HasParm(doc, o, n - 1);
    if (Is(rest, "IsKeyed")) return Num(interp, has && f >= 0 && FindObjAdvParmKey(doc, n - 1, o, f) >= 0 ? 1 : 0, ln);
    if (Is(rest, "Animated")) return Num(interp, has && ObjAdvParmIsAnimated(doc, n - 1, o) ? 1 : 0, ln);
    if (*rest) return nullptr;
    return Num(interp, ParmValue(doc, o, n - 1, f), ln);
  }
  if (Is(name, "hasAnamorphicDistance")) return Num(interp, ObjAnaDistState(doc, o), ln);
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  return nullptr;
}

// The first non-null answer wins, so the order of these calls is the precedence between names.
// User attributes come after the computed names but before the table: one can hide a table entry,
// but not a computed name that yields a value.
KdvRef* ZvxObjThing::ReadAttr(const char* name, int32_t ln) {
  const int32_t f = interp->ScriptFrame();
  if (KdvRef* r = Related(name, ln)) return r;
  if (KdvRef* r = PathRead(name, f, ln)) return r;
  if (KdvRef* r = PoseRead(name, f, ln)) return r;
  if (KdvRef* r = LensRead(name, f, ln)) return r;
  if (KdvRef* r = ChannelRead(name, f, ln)) return r;
  if (Is(name, "geoChildren")) return new ZvxGeoHChildrenListThing(interp, Row(), ln);
  KdvHold user;
  if (KdvGetUserAttr(*interp, name, A_OBJECT, Row(), OBJ_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kObjAttrs, ln, A_OBJECT, Row());
}

// ---- writing

int32_t ZvxObjThing::PathWrite(const char* name, KdvRef* value, int32_t f, int32_t ln, bool& handled) {
  // A return of 0 has two meanings, told apart by handled. While it is false the name is still
  // open to the next writer; once it is true, 0 is a refusal and the search stops. A "pos" or
  // "orient" whose value is no vector stays unclaimed, whereas a single channel given a non-number
  // is claimed and refused.
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const char* n = name;
  const int32_t choice = PathChoice(n);
  static const char* const kChannels[] = {"X", "Y", "Z", "tilt", "pan", "roll"};
  int32_t channel = -1;
  for (int c = 0; c < 6; ++c)
    if (Is(n, kChannels[c])) channel = c;
  const bool pos = Is(n, "pos"), orient = Is(n, "orient");
  if (channel < 0 && !pos && !orient) return 0;
  Vector v;
  double num = 0;
  if ((pos || orient) && !VectorOf(value, v)) return 0;
  handled = true;
  if (channel >= 0 && !NumberOf(value, num)) return 0;
  if (f < 0) return 0;
  // Starts from the current sample, so channels that are not written keep their values. A frame
  // that is not yet a key becomes one with all its channels marked as skipped, and set() then
  // clears the mark for each channel it writes. Writing "pan" there thus keys channel 4 alone,
  // while an existing key keeps the marks it had.
  HexKey k = Sample(doc, o, f, choice);
  if (k.valid != SAMPLE_KEY) {
    k.keytypes = DefaultPathKeyTypes() | PATH_KEY_SKIP_ALL;
    k.valid = SAMPLE_KEY;
  }
  auto set = [&](int c, double x) {
    k.Channel(c) = x;
    k.keytypes &= ~(1 << (PATH_KEY_SKIP_SHIFT + c));
  };
  if (pos) {
    set(0, v.x), set(1, v.y), set(2, v.z);
  } else if (orient) {
    set(4, v.x * kRadPerDeg), set(3, v.y * kRadPerDeg), set(5, v.z * kRadPerDeg);
  } else {
    set(channel, channel < 3 ? num : num * kRadPerDeg);
  }
  // The store choice: the seed forms store into the seed path, the others
  // into the path they read (the solved path when it has samples).
  const int32_t store = choice == HEX_SOLVE_ELSE_SEED ? (UsesSolved(doc, o) ? HEX_SOLVE : HEX_SEED) : choice;
  SetObjPathKey(doc, o, f, k, store);
  // With recalc off the key is stored but the frames between keys are not refilled here. The flag
  // passed on selects the seed path, so it has to follow the path the key was stored in.
  if (interp->recalc) FillObjPathFromKeys(doc, o, store == HEX_SEED, true);
  (void)ln;
  return 1;
}

int32_t ZvxObjThing::PoseWrite(const char* name, KdvRef* value, int32_t f, int32_t ln, bool& handled) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const bool camera = IsCamera(doc, o);
  const uint32_t flags = camera ? 4 : 0;
  // Storing needs a definite path, so "whichever" is settled once here: the solved path if the
  // object has one, the seed path otherwise.
  const int32_t whichever = UsesSolved(doc, o) ? HEX_SOLVE : HEX_SEED;
  Transform t;
  // Writes a whole pose with the default key types and adds no skip marks, in contrast to the
  // single-channel writes in PathWrite.
  auto store = [&](const Transform& xf, int32_t choice, int32_t valid) {
    KeyedTransform kt;
    kt.xf = xf;
    kt.valid = valid;
    kt.keytypes = DefaultPathKeyTypes();
    SetObjTransform(doc, o, f, kt, choice);
  };
  const char* z = nullptr;
  if (StartsWith(name, "zup", &z)) {
    const char* rest = z;
    int32_t choice = whichever;
    if (StartsWith(z, "seed", &rest)) choice = HEX_SEED;
    else if (StartsWith(z, "solve", &rest)) choice = HEX_SOLVE;
    // If the value is no transform the name is not claimed, and the later writers get to see it.
    // The same holds for the other transform names in this method.
    if (Is(rest, "trans") && TransformOf(value, t)) {
      handled = true;
      if (f < 0) return 0;
      // The inverse of the rotation used on reading, so assigning "zuptrans" to itself leaves the
      // pose unchanged. The value is already in internal axes and therefore skips
      // TransformFromUser.
      if (camera) t = kCamWrite * t;
      store(t, choice, SAMPLE_KEY);
      if (interp->recalc) FillObjPathFromKeys(doc, o, choice == HEX_SEED, true);
      return 1;
    }
  }
  if (Is(name, "trans") && TransformOf(value, t)) {
    handled = true;
    if (f < 0) return 0;
    interp->TransformFromUser(t, flags);
    store(t, whichever, SAMPLE_KEY);
    if (interp->recalc) FillObjPathFromKeys(doc, o, whichever == HEX_SEED, true);
    return 1;
  }
  double num = 0;
  if (Is(name, "valid") && NumberOf(value, num)) {
    handled = true;
    if (f < 0) return 0;
    KeyedTransform kt;
    // Changing the state alone still stores a complete sample, so the present pose is fetched
    // first and put back with the new state. The key types return to the default, because store()
    // sets them.
    GetObjTransform(doc, o, f, kt, HEX_SOLVE_ELSE_SEED);
    store(kt.xf, whichever, RoundInt(num));
    if (interp->recalc) FillObjPathFromKeys(doc, o, whichever == HEX_SEED, true);
    return 1;
  }
  for (int32_t side = 0; side < 2; ++side) {
    const char* prefix = side == 0 ? "seed" : "solve";
    const int32_t choice = side == 0 ? HEX_SEED : HEX_SOLVE;
    const char* rest = nullptr;
    if (!StartsWith(name, prefix, &rest)) continue;
    if (Is(rest, "trans") && TransformOf(value, t)) {
      handled = true;
      if (f < 0) return 0;
      interp->TransformFromUser(t, flags);
      store(t, choice, SAMPLE_KEY);
      // A seed pose refills the path even when recalc is off; a solved pose waits for recalc.
      if (side == 0 || interp->recalc) FillObjPathFromKeys(doc, o, side == 0, true);
      return 1;
    }
    const bool isKeyed = Is(rest, "transIsKeyed"), isValid = Is(rest, "transIsValid"), keyType = Is(rest, "KeyType");
    if (isKeyed || isValid || keyType) {
      handled = true;
      if (!NumberOf(value, num) || f < 0) return 0;
      const int32_t v = RoundInt(num);
      HexKey k = Sample(doc, o, f, choice);
      // An invalid sample cannot be turned into a key this way: it stays at 0 whatever number is
      // written. Otherwise 0 demotes a key to merely valid and any other number makes it a key.
      if (isKeyed) k.valid = k.valid == 0 ? 0 : v ? SAMPLE_KEY : SAMPLE_VALID;
      // Marking a sample valid leaves an existing key as a key; only a sample at 0 is raised to
      // SAMPLE_VALID.
      if (isValid) k.valid = v == 0 ? 0 : k.valid == 0 ? SAMPLE_VALID : k.valid;
      if (keyType) k.keytypes = v;
      SetObjPathKey(doc, o, f, k, choice);
      if (interp->recalc) FillObjPathFromKeys(doc, o, side == 0, true);
      return 1;
    }
    const bool fov = Is(rest, "FOV"), fovKeyed = Is(rest, "FOVIsKeyed"), fovValid = Is(rest, "FOVIsValid"),
               fovType = Is(rest, "FOVKeyType");
    if (fov || fovKeyed || fovValid || fovType) {
      handled = true;
      if (!NumberOf(value, num) || f < 0) return 0;
      const int32_t v = RoundInt(num);
      double cur = 0;
      // The current angle is fetched so that a change of state can store it back unaltered. The
      // state rules are those of the pose above: an invalid sample cannot be keyed, and marking
      // one valid does not demote a key.
      const int32_t was = side == 0 ? GetObjFovSeedKey(doc, o, f, cur) : GetObjFovHistKey(doc, o, f, cur);
      auto put = [&](double x, int32_t valid) {
        if (side == 0) SetObjFovSeed(doc, o, f, x, valid);
        else SetObjFovHist(doc, o, f, x, valid);
      };
      if (fov) put(num * kRadPerDeg, SAMPLE_KEY);
      if (fovKeyed) put(cur, was == 0 ? 0 : v ? SAMPLE_KEY : SAMPLE_VALID);
      if (fovValid) put(cur, v == 0 ? 0 : was == 0 ? SAMPLE_VALID : was);
      if (fovType) {
        if (side == 0) SetObjFovSeedKeyType(doc, o, f, v);
        else SetObjFovHistKeyType(doc, o, f, v);
      }
      if (interp->recalc) FillObjFovFromKeys(doc, o, side == 0, true);
      return 1;
    }
  }
  if (Is(name, "geoPivotW") && TransformOf(value, t)) {
    handled = true;
    if (f < 0) return 0;
    interp->TransformFromUser(t, flags);
    g_geoh->MovePivot(doc, o, f, t);
    return 1;
  }
  if (Is(name, "geoPivot") && TransformOf(value, t)) {
    handled = true;
    interp->TransformFromUser(t, flags);
    // On a locked object the write counts as done but changes nothing.
    if (ObjectRow(doc, o).GeoHLock() != 0) return 1;
    ObjectEdit(doc, o).SetPivot(t);
    return 1;
  }
  (void)ln;
  return 0;
}

int32_t ZvxObjThing::LensWrite(const char* name, KdvRef* value, int32_t f, int32_t ln, bool& handled) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  double num = 0;
  // Worked out once, and each branch that uses the value checks isNum for itself. For a non-number
  // v is 0, so it must not be used before that check.
  const bool isNum = NumberOf(value, num);
  const int32_t v = RoundInt(num);
  const int32_t shot = GetObjShot(doc, o);
  const double aspect = shot >= 0 ? ShotRow(doc, shot).Aspect(1.0) : 1.0;
  const int32_t lensType = GetObjAdvLensType(doc, o);
  auto fovKey = [&](double rad, int32_t valid) {
    SetObjFov(doc, o, f, rad, valid);
    // Refills the solved list if the object has a solved field of view and the seed list if not.
    if (interp->recalc) FillObjFovFromKeys(doc, o, !ObjHasSolvedFov(doc, o), true);
  };
  if (Is(name, "fov") || Is(name, "vfov") || Is(name, "fovIsKeyed") || Is(name, "fl")) {
    handled = true;
    if (!isNum || f < 0) return 0;
    if (Is(name, "fov")) {
      fovKey(num * kRadPerDeg, SAMPLE_KEY);
    } else if (Is(name, "vfov")) {
      // Inverts the "vfov" read: about 53.13 degrees at aspect 2 has a half-angle tangent of 0.5,
      // which doubles to 1 and is keyed as 90 degrees.
      fovKey(2 * std::atan(std::tan(num * kRadPerDeg / 2) * aspect), SAMPLE_KEY);
    } else if (Is(name, "fovIsKeyed")) {
      double cur = 0;
      const int32_t was = GetObjFov(doc, o, f, cur);
      fovKey(cur, was == 0 ? 0 : v ? SAMPLE_KEY : SAMPLE_VALID);
    } else if (lensType >= 9 && lensType <= 12) {
      const double w =
          CurrentObjHooks().ShotPaddedPlateWidth(doc, shot) * ((lensType == 9 || lensType == 11) ? 0.25 : 0.5);
      // Parameter 4 is keyed instead of the field of view. EnsureParm goes first because a key
      // needs an existing list.
      if (EnsureParm(doc, o, 4)) KeyObjAdvParm(doc, 4, o, f, w / num);
    } else {
      fovKey(FocalToFov(doc, o, num), SAMPLE_KEY);
    }
    return 1;
  }
  // Masks, not shift counts, so they can be set and cleared directly. The first two names share
  // bit 1.
  static const struct {
    const char* name;
    int32_t bit;
  } kCalc[] = {{"calcDistortion", 1},      {"calcQuadratic", 1},      {"calcCubic", 2},   {"calcQuartic", 4},
               {"calcCenter", 8},          {"calcEccentricity", 16},  {"calcZoomSquashSlope", 32},
               {"calcZoomSquashFOV", 64},  {"calcRolling", 128},      {"zoomAffectsDistortion", 256}};
  for (const auto& c : kCalc)
    if (Is(name, c.name)) {
      handled = true;
      if (!isNum) return 0;
      const int32_t bits = GetObjCalcFlags(doc, o);
      SetObjCalcFlags(doc, o, v ? bits | c.bit : bits & ~c.bit);
      return 1;
    }
  if (Is(name, "lenstype") || Is(name, "lensType")) {
    handled = true;
    // A model number the lens tables do not know is refused, not asserted.
    if (!isNum || v < LENS_TYPE_MIN || v > LENS_TYPE_MAX) return 0;
    // Assigning the model the object already has makes no edit but still reports success.
    if (v != lensType) SetObjAdvLensType(doc, o, v);
    return 1;
  }
  const char* rest = nullptr;
  int32_t n = 0;
  if (StartsWith(name, "lensmode", &rest)) {
    handled = true;
    if (!isNum) return 0;
    // ParmCount is 0 for a model the tables do not know, so every number is refused there. Reading
    // is looser and accepts 1 to 128 for any model.
    const bool ok = ParamNumber(rest, n, &rest) && !*rest && n <= ParmCount(lensType);
    if (!ok) {
      KdvRuntimeError(interp, ln, "Bad parameter number");
      return 0;
    }
    // Returns the text of the objection, or null if this mode is allowed for the parameter, so the
    // edit below runs on accepted modes alone.
    if (const char* why = ObjectEdit::ParmModeRefusal(n - 1, v)) {
      KdvRuntimeError(interp, ln, why);
      return 0;
    }
    ObjectEdit(doc, o).SetParmMode(n - 1, v);
    return 1;
  }
  if (StartsWith(name, "lensparam", &rest)) {
    handled = true;
    if (!isNum || f < 0) return 0;
    // Tail starts at rest because ParamNumber leaves it alone when there are no digits.
    // "lensparamIsKeyed" therefore still reaches the parameter-number error below.
    const char* tail = rest;
    const bool inRange = ParamNumber(rest, n, &tail);
    if (Is(tail, "IsKeyed")) {
      if (!inRange || n > ParmCount(lensType)) {
        KdvRuntimeError(interp, ln, "Bad parameter number");
        return 0;
      }
      // Zero or less removes keys, with a different option for negative numbers, and a parameter
      // without a list has nothing to remove. One or more sets a key at the value the parameter
      // already has at this frame, so the list must be ensured before that value is read.
      if (v < 1) {
        if (HasParm(doc, o, n - 1)) UnkeyObjAdvParm(doc, n - 1, o, f, v < 0 ? 4 : 0);
      } else if (EnsureParm(doc, o, n - 1)) {
        KeyObjAdvParm(doc, n - 1, o, f, GetObjAdvParm(doc, n - 1, o, f));
      }
      return 1;
    }
    if (inRange && !*tail && EnsureParm(doc, o, n - 1)) KeyObjAdvParm(doc, n - 1, o, f, num);
    return 1;
  }
  return 0;
}

int32_t ZvxObjThing::ChannelWrite(const char* name, KdvRef* value, int32_t f, bool& handled) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  double num = 0;
  if (Is(name, "geoKeyFrame")) {
    handled = true;
    if (!NumberOf(value, num) || f < 0) return 0;
    if (GeoHLocked(doc, o)) {
      // The complaint is the whole report: returning 1 keeps the assignment from adding its own
      // "Can't assign" message.
      ComplainLocked();
      return 1;
    }
    ObjectEdit(doc, o).SetGeoHKey(f, RoundInt(num) != 0);
    return 1;
  }
  // Without a channel digit a write addresses channel 1.
  size_t stem = std::strlen(name);
  // These starting values, the full name length and channel 0, remain when ChannelOf finds no
  // digit. "geoMin" therefore acts as "geoMin1", though ChannelRead does not accept the short
  // form.
  int32_t k = 0;
  ChannelOf(name, stem, k);
  const bool keyed = StemIs(name, stem, "geoLockIsKeyed"), type = StemIs(name, stem, "geoLockKeyType"),
             lock = StemIs(name, stem, "geoLock"), min = StemIs(name, stem, "geoMin"),
             max = StemIs(name, stem, "geoMax");
  if (!keyed && !type && !lock && !min && !max) return 0;
  handled = true;
  if (!NumberOf(value, num) || f < 0) return 0;
  const double scale = (k >= 3 && k <= 5) ? kRadPerDeg : 1.0;
  if (GeoHLocked(doc, o)) {
    ComplainLocked();
    return 1;
  }
  if (min || max) {
    // Infinities and NaN are refused before they can be stored as limits. Angles are kept in
    // radians: "geoMax4" set to 90 stores pi / 2 for k = 3.
    if (k >= 6 || !std::isfinite(num * scale)) return 0;
    ObjectEdit(doc, o).SetGeoHBound(min ? GeoHBound::Min : GeoHBound::Max, k, num * scale);
    return 1;
  }
  // Channels that were never set up for hierarchy tracking take nothing.
  if (!HasChannel(doc, o, k)) return 1;
  GenKeyCurve c(&doc, 1, A_OBJECT, o, GeoHListOf(GeoHList::ChannelKeys, k).attr);
  if (keyed) {
    const int32_t v = RoundInt(num);
    // Zero removes the key at this frame, a negative number passes kDelKeysFromFrame, and one or
    // more adds a key at the value the curve already has here.
    if (v < 1)
      c.DeleteKeys(f, v < 0 ? kDelKeysFromFrame : 0, false);
    else
      c.SetKey1(f, c.Eval1(f));
  } else if (type) {
    for (int32_t i = 0; i < c.nkeys; ++i)
      if (c.keys[i].frame == f) {
        // Copies the key and changes only its type, so its value and frame survive the write back.
        // Without a key at this frame nothing changes.
        GenKey key = c.keys[i];
        key.keytype = RoundInt(num);
        ObjectEdit(doc, o).SetGeoHChannelKey(k, i, key);
        break;
      }
  } else {
    c.SetKey1(f, num * scale);
  }
  return 1;
}

// Returns non-zero once the write has been dealt with, including cases that raised their own
// error. Zero leaves it to the assignment to report the failure.
int32_t ZvxObjThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const int32_t ln = target ? target->Line() : line;
  const int32_t f = interp->ScriptFrame();
  if (!value) return 0;  // the assignment reports "Can't assign to this object"
  double num = 0;
  if (Is(name, "mode")) {
    Str text;
    value->GetText(text);
    for (const SolveModeName& s : kSolveModes)
      if (strcasecmp(text.Text(), s.name) == 0) {
        SetObjSolveMode(doc, o, s.value);
        return 1;
      }
    return 0;
  }
  // The type name is checked before the row is used, because a wrapped item of another kind also
  // has a row number, but in a different table. A value that is not a shot goes on to the later
  // writers.
  if (Is(name, "shot") && std::strcmp(value->TypeName(), "ZvxShot") == 0) {
    if (IsCamera(doc, o)) {
      KdvRuntimeError(interp, ln, "can't change shot of a camera");
      return 1;
    }
    auto* w = dynamic_cast<ZvxThing*>(value);
    if (w) MoveObjectToShot(doc, o, w->Row());
    return 1;
  }
  if (Is(name, "geoParent")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    // Any value other than an object clears the link through row -1, so assigning 0 detaches the
    // parent. "other" below follows the same rule.
    SetGeoHParent(doc, o, w && std::strcmp(value->TypeName(), "ZvxObj") == 0 ? w->Row() : -1);
    return 1;
  }
  if (Is(name, "other")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    SetObjOther(doc, o, w && std::strcmp(value->TypeName(), "ZvxObj") == 0 ? w->Row() : -1);
    return 1;
  }
  if (Is(name, "willDelete")) {
    if (!NumberOf(value, num)) return 0;
    // Sets or clears the mark that "willDelete" reads back; the object's row is still there after
    // this call.
    Queue(RoundInt(num) != 0);
    return 1;
  }
  if (Is(name, "isSelected") && NumberOf(value, num)) {
    if (RoundInt(num) != 0) {
      ObjThing t(doc, o);
      SetCurrentThing(doc, &t);
      return 1;
    }
    std::unique_ptr<Thing> cur(CurrentThing(doc));
    int32_t row = -1;
    if (cur) cur->ObjectIndex(&row);
    // Clears the selection only if this object is the current one, so writing 0 to an unselected
    // object leaves another selection in place.
    if (row == o) ZvxClearSelection(doc);
    return 1;
  }
  // The first writer to claim the name ends the search even if it refused the value. A string
  // assigned to "fov" therefore fails here and does not end up in a user attribute or the table.
  bool handled = false;
  int32_t r = PoseWrite(name, value, f, ln, handled);
  if (handled) return r;
  r = PathWrite(name, value, f, ln, handled);
  if (handled) return r;
  r = LensWrite(name, value, f, ln, handled);
  if (handled) return r;
  r = ChannelWrite(name, value, f, handled);
  if (handled) return r;
  // A user attribute is written if this object already has it or a definition for the name exists.
  // Any other name goes on to the table, so a misspelled one does not become a new attribute here.
  if (KdvFindUserAttr(*interp, A_OBJECT, o, OBJ_UATTR, name) >= 0 || KdvFindUserAttrDef(*interp, A_OBJECT, name) >= 0)
    if (KdvSetUserAttr(*interp, name, value, A_OBJECT, o, OBJ_UATTR)) return 1;
  if (KdvSetTableAttr(*interp, value, name, kObjAttrs, A_OBJECT, o)) return 1;
  return ZvxThing::WriteAttr(name, value, target);
}
