/*
 * Carries out the method calls that scripts make on a camera or moving object. Invoke takes the
 * scene, the object's row and the script frame, then offers the call in turn to the lens group,
 * the path and FOV filters, its own list of names, the hierarchy group and the
 * distance-compensation group; a call that none of them takes goes to the base class. Script
 * numbers are rounded to integers on the way in, and parameter and vertex numbers change from
 * 1-based to 0-based. Work that depends on the host program goes through one replaceable hooks
 * object shared by all calls.
 */
#include "scripting/zvxobjcall.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "foundation/errlog.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objlenseng.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scenedb/typededit.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxobj.h"
#include "scripting/zvxwrap.h"
#include "mesh/meshalign.h"
#include "tracking/pathfilter.h"
#include "scripting/solverthing.h"
#include "scripting/stellarscene.h"
#include "scripting/straitscene.h"
#include "tracking/cleanup.h"
#include "tracking/erratic.h"
#include "tracking/trkaxs.h"
#include "tracking/unsolve.h"
#include "tracking/zwt.h"

namespace {

ZvxObjToolHooks gHeadlessTools;
// This pointer is never null: SetZvxObjToolHooks turns a null argument back into the headless
// object, so callers use it without a test.
ZvxObjToolHooks* gTools = &gHeadlessTools;

using zvxargs::Is;
using zvxargs::Num;

int32_t Round(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

// A null argument is simply not a number here, so callers need only make sure the index is below
// the argument count.
bool IsNum(KdvRef* v) { return v && v->Kind() == VK_NUMBER; }
bool IsType(KdvRef* v, const char* type) { return v && Is(v->TypeName(), type); }
// Has no null or kind test of its own; call it after IsNum has passed.
double NumArg(KdvRef* v) { return v->ToDouble(); }

// The buffer has twelve doubles because GetVector also serves whole transforms, as ApplyTransform
// shows. The kind is not checked here, so the caller must do it first.
Vector VectorArg(KdvRef* v) {
  double c[12];
  v->GetVector(c);
  return Vector::FromArray(c);
}
Point PointArg(KdvRef* v) {
  double c[12];
  v->GetVector(c);
  return Point(c[0], c[1]);
}

// The row a wrapper of a scene class holds (-1 for other values).
int32_t HeldRow(KdvRef* v) {
  // The cast gives null both for a null value and for a value of another class, and both end as
  // -1. The row is not compared with any table, so callers that index with it check the range
  // themselves.
  auto* z = dynamic_cast<ZvxThing*>(v);
  return z ? z->Row() : -1;
}

// The mesh vertices a joint moves, ascending.
std::vector<int32_t> GeoHVertices(const SceneDoc& doc, int32_t o) {
  // The entries are copied in stored order, not sorted here. The binary searches below depend on
  // that order, which SetGeoHVertexWeight keeps when it inserts.
  const ObjectRow r(doc, o);
  std::vector<int32_t> out(static_cast<size_t>(r.GeoHCount(GeoHList::Vertices)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = r.GeoHInt(GeoHList::Vertices, static_cast<int32_t>(i));
  return out;
}

// The pose of a moving object at f (solved when present), else identity.
Transform MovingPose(const SceneDoc& doc, int32_t o, int32_t f) {
  Transform t;
  t.SetIdentity();
  if (IsCamera(doc, o)) return t;
  KeyedTransform k;
  GetObjTransform(doc, o, f, k, HEX_SOLVE_ELSE_SEED);
  return k.xf;
}

// Filters: () the whole shot, (n, n) a frame range; kind 0 path, 1 distance, 2 FOV.
bool FilterCall(const char* name, Tab<KdvRef*>& a, SceneDoc& doc, int32_t o) {
  // Returns true once a filter has run. A known name with unsuitable arguments returns false, so
  // Invoke goes on and the call ends at the base class.
  struct F {
    const char* name;
    int32_t kind, choice;
  };
  static const F kFilters[] = {{"FilterSolvePath", 0, 0},     {"FilterSeedPath", 0, 1}, {"FilterSeedDistance", 1, 1},
                               {"FilterSolveDistance", 1, 0}, {"FilterSolveFOV", 2, 0}, {"FilterSeedFOV", 2, 1}};
  for (const F& f : kFilters) {
    if (!Is(name, f.name)) continue;
    // Without arguments both ends stay -1, which is what the filter functions receive for the
    // whole shot. A given range is passed on rounded, with no check of its order or limits.
    int32_t first = -1, last = -1;
    if (a.Count() == 2 && IsNum(a[0]) && IsNum(a[1])) {
      first = Round(NumArg(a[0]));
      last = Round(NumArg(a[1]));
    } else if (a.Count() != 0) {
      return false;
    }
    if (f.kind == 0) FilterObjPath(doc, o, f.choice, first, last);
    if (f.kind == 1) ApplyObjPathFilter(doc, o, f.choice, first, last);
    if (f.kind == 2) FilterObjFov(doc, o, f.choice, first, last);
    return true;
  }
  return false;
}

}  // namespace

// Returns the hooks that were in place so that a caller can put them back later. The object is
// stored by pointer and not deleted here, so it must outlive its use.
ZvxObjToolHooks* SetZvxObjToolHooks(ZvxObjToolHooks* hooks) {
  ZvxObjToolHooks* prev = gTools;
  gTools = hooks ? hooks : &gHeadlessTools;
  return prev;
}
ZvxObjToolHooks& CurrentZvxObjToolHooks() { return *gTools; }

// Stores the root mean square of the per-frame errors over the object's shot. Errors of 3, -1 and
// 4 give sqrt((9 + 16) / 2), about 3.54, since a negative entry means no error is known for that
// frame. With no usable frame the stored error is 0.
void UpdateGeoHTotalError(SceneDoc& doc, int32_t o) {
  const int32_t shot = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  const int32_t start = ShotRow(doc, shot).Start();
  const int32_t end = ShotRow(doc, shot).Int(SHOT_END, -1);
  const int32_t n = ObjectRow(doc, o).GeoHErrorCount();
  double sum = 0;
  int32_t count = 0;
  // The end frame is included, but the loop also stops at the length of the error list and never
  // starts below 0, so a shot longer than the list is fine.
  for (int32_t f = std::max(start, 0); f <= end && f < n; ++f) {
    // Older files hold the errors as doubles.
    const ObjectRow r(doc, o);
    // The list of doubles wins if the object has one, then the newer list; with neither, -1 makes
    // the test below skip the frame.
    const double e = r.List(OBJ_GEOHERR, DT_DBL, sizeof(double)) ? r.ListElem<double>(OBJ_GEOHERR, DT_DBL, f, -1.0)
                     : r.GeoHListed(GeoHList::Errors)              ? double{r.GeoHError(f)}
                                                                   : -1.0;
    if (e >= 0) sum += e * e, ++count;
  }
  ObjectEdit(doc, o).SetSceneError(count > 0 ? std::sqrt(sum / count) : 0.0);
}

// Here k counts from 0. An unlisted vertex weighs 0. If the weights do not match the vertices in
// number, a listed vertex weighs 1. With vertices 4, 9, 12 and weights 0.5, 0.25, 1, k = 9 is
// found at position 1 and gives 0.25; with no weights it gives 1.
double GeoHVertexWeight(const SceneDoc& doc, int32_t o, int32_t k) {
  const std::vector<int32_t> L = GeoHVertices(doc, o);
  const auto it = std::lower_bound(L.begin(), L.end(), k);
  if (it == L.end() || *it != k) return 0;
  if (ObjectRow(doc, o).GeoHWeightCount() != static_cast<int32_t>(L.size())) return 1;
  float w = 0;
  w = ObjectRow(doc, o).GeoHWeight(static_cast<int32_t>(it - L.begin()));
  return w;
}

// Keeps two parallel lists: a nonzero weight adds the vertex if needed, and a zero weight takes it
// out, so a vertex set to 0 does not stay listed.
void SetGeoHVertexWeight(SceneDoc& doc, int32_t o, int32_t k, double w, bool start) {
  if (!(w >= 0)) w = 0;  // NaN and below 0
  if (w > 1) w = 1;
  if (k < 0) return;  // a script's vertices are numbered from 1
  const std::vector<int32_t> L = GeoHVertices(doc, o);
  // This is the position of k, or the place where inserting it keeps the list ascending. For
  // vertices 4 and 9, k = 7 gives position 1 and is not listed.
  const int32_t at = static_cast<int32_t>(std::lower_bound(L.begin(), L.end(), k) - L.begin());
  const bool listed = at < static_cast<int32_t>(L.size()) && L[static_cast<size_t>(at)] == k;
  const bool weighted = ObjectRow(doc, o).GeoHWeightCount() > 0;
  ObjectEdit e(doc, o);
  if (w != 0) {
    if (!listed) {
      // The new slot is opened in both lists at the same position before it is filled, so the
      // weights after it stay lined up with their vertices.
      e.InsertGeoHElems(GeoHList::Vertices, at, 1);
      if (weighted) e.InsertGeoHElems(GeoHList::Weights, at, 1);
      e.SetGeoHInt(GeoHList::Vertices, at, k);
    }
    // When the object has no weights yet, one is written only for the first position and only if
    // start is set. Otherwise the vertex is listed without a weight, and GeoHVertexWeight reports
    // 1 for it.
    if (weighted || (at == 0 && start)) e.SetGeoHWeight(at, static_cast<float>(w));
  } else if (listed) {
    e.RemoveGeoHElems(GeoHList::Vertices, at, 1);
    if (weighted) e.RemoveGeoHElems(GeoHList::Weights, at, 1);
  }
}

// Branches match on name and, where they test it, on the number and kinds of arguments; a mismatch
// falls through to the base class. A null return can mean a method without a value as well as an
// error already reported.
KdvRef* ZvxObjThing::Invoke(const char* name, Tab<KdvRef*>& a, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const int32_t f = interp->ScriptFrame();
  const int32_t n = a.Count();
  const bool camera = IsCamera(doc, o);
  KdvRef* r = nullptr;
  if (KdvRef* l = LensCall(name, a, f, ln, r)) return l;
  // Methods that succeed without a value, such as LensSetParam, also end here. The pointer serves
  // as a flag and is not handed to the script, so testing it before going on keeps a finished call
  // from being tried again.
  if (r == this) return nullptr;  // a lens method that reported its error
  if (FilterCall(name, a, doc, o)) return nullptr;

  if (Is(name, "AutoPlace") && n == 1 && IsNum(a[0])) {
    AutoPlaceWork work;
    CurrentControlSolveHooks().AutoPlaceCoordSys(doc, work, o, Round(NumArg(a[0])) != 0);
    FreeAutoPlaceWork(work);
    return nullptr;
  }
  if (Is(name, "ApplyTransform") && n == 4 && IsNum(a[0]) && a[1] && a[1]->Kind() == VK_TRANSFORM && IsNum(a[2]) &&
      IsNum(a[3])) {
    double c[12];
    a[1]->GetVector(c);
    // The twelve doubles are copied straight into the matrix, still in the script's axes, so the
    // conversion has to come before the move.
    Transform t;
    std::memcpy(t.m, c, sizeof c);
    interp->TransformFromUser(t, 0);
    // The last two arguments change places: the script's fourth argument is passed before its
    // third.
    zv::CurrentMeshAlignHooks().MoveObjectScene(doc, o, f, NumArg(a[0]), t, Round(NumArg(a[3])), Round(NumArg(a[2])));
    return nullptr;
  }
  if (n == 0) {
    if (Is(name, "UpdateZWT")) {
      TrkAxs& axs = Trk(doc);
      // The guard needs a name so that it lives until the return; an unnamed temporary would be
      // gone before UpdateObjZWTs runs.
      const ZwtCalcOn on(axs);
      UpdateObjZWTs(axs, o);
      return nullptr;
    }
    if (Is(name, "ClearSelect")) {
      TrkAxs& trk = Trk(doc);
      trk.RebuildSelCache();
      trk.ClearTrkSelection();
      return nullptr;
    }
    struct Plain {
      const char* name;
      void (*run)(SceneDoc&, int32_t);
    };
    // Methods with no arguments and no result are rows of this table. In the Recalc rows the first
    // flag is false for the solved data and true for the seed.
    static const Plain kPlain[] = {
        {"ClearSeedTrans", [](SceneDoc& d, int32_t x) { UnkeyObjPathSeed(d, x); }},
        {"ClearSolveTrans", [](SceneDoc& d, int32_t x) { ClearObjPathHist(d, x); }},
        {"ClearSeedFOV", [](SceneDoc& d, int32_t x) { UnkeyObjFovSeed(d, x); }},
        {"ClearSolveFOV", [](SceneDoc& d, int32_t x) { ClearObjFovHist(d, x); }},
        {"RecalcSolvePath", [](SceneDoc& d, int32_t x) { FillObjPathFromKeys(d, x, false, true); }},
        {"RecalcSeedPath", [](SceneDoc& d, int32_t x) { FillObjPathFromKeys(d, x, true, true); }},
        {"RecalcSolveFOV", [](SceneDoc& d, int32_t x) { FillObjFovFromKeys(d, x, false, true); }},
        {"RecalcSeedFOV", [](SceneDoc& d, int32_t x) { FillObjFovFromKeys(d, x, true, true); }},
    };
    for (const Plain& p : kPlain)
      if (Is(name, p.name)) return p.run(doc, o), nullptr;
  }
  if ((Is(name, "Clone") || Is(name, "CloneAlone")) && !camera) {
    const int32_t row = CloneObject(doc, o, Is(name, "CloneAlone"));
    return row >= 0 ? new ZvxObjThing(interp, row, line) : nullptr;
  }
  if (Is(name, "insideSplines") && n == 1 && a[0] && a[0]->Kind() == VK_POINT)
    return Num(interp, gTools->PointInObjectMatte(doc, o, f, PointArg(a[0])) ? 1 : 0, ln);
  if (Is(name, "SoftSetWithKey") && n == 2 && IsNum(a[0]) && IsNum(a[1])) {
    SetObjAxisLockAt(doc, o, f, Round(NumArg(a[0])), Round(NumArg(a[1])));
    return nullptr;
  }
  if (Is(name, "SoftTruncate") && n == 1 && IsNum(a[0])) {
    PropagateObjAxisLocks(doc, o, f, Round(NumArg(a[0])));
    return nullptr;
  }
  if (Is(name, "TrackerCleanup")) {
    Str report;
    RunTrackerCleanup(doc, o, report);
    return NewStringThing(interp, report.Text(), ln);
  }
  if (Is(name, "Stellar")) return NewStellarThing(interp, doc, o, ln).Detach();
  if (Is(name, "Strait")) return NewStraitThing(interp, doc, o, ln).Detach();
  if (Is(name, "Groovy")) return NewGroovyThing(interp, doc, o, ln).Detach();
  if (Is(name, "FindErratic") && n == 1 && a[0]) {
    Str settings;
    a[0]->GetText(settings);
    std::vector<int32_t> erratic;
    std::string report;
    {
      // The inner block ends the detector's life before the tracker selection is changed.
      ErraticDetector det(doc, o);
      det.SetOptions(settings.Text());
      det.Run(erratic, report);
    }
    TrkAxs& axs = Trk(doc);
    axs.RebuildSelCache();
    // The erratic trackers replace the old selection. If none were found, nothing is left selected
    // and the script still gets the report.
    axs.ClearTrkSelection();
    for (int32_t t : erratic) axs.SetTrkSelected(t, true);
    return NewStringThing(interp, report.c_str(), ln);
  }
  if (Is(name, "Unsolve") && n == 5) {
    int32_t v[5];
    // All five values are read before the object is touched, so a null among them sends the call
    // to the base class with nothing changed.
    for (int32_t i = 0; i < 5; ++i) {
      if (!a[i]) return ZvxThing::Invoke(name, a, ln);
      v[i] = Round(a[i]->ToDouble());
    }
    const std::string report = UnsolveObject(doc, o, v[0], v[1], v[2], v[3], v[4]);
    return NewStringThing(interp, report.c_str(), ln);
  }
  if (KdvRef* g = GeoCall(name, a, f, ln, r)) return g;
  if (r == this) return nullptr;
  if (KdvRef* c = CompensateCall(name, a, f, ln, r)) return c;
  if (r == this) return nullptr;
  return ZvxThing::Invoke(name, a, ln);
}

// ---- advanced lens parameters

KdvRef* ZvxObjThing::LensCall(const char* name, Tab<KdvRef*>& a, int32_t f, int32_t ln, KdvRef*& done) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const int32_t n = a.Count();
  // An unknown lens type counts as having no parameters: LensNParam gives 0, LensRescale changes
  // nothing and every parameter number is refused.
  const int32_t type = GetObjAdvLensType(doc, o);
  const bool known = type >= LENS_TYPE_MIN && type <= LENS_TYPE_MAX;
  const int32_t count = known ? ObjLensParmCount(type) : 0;
  // Reports the error and marks the call as taken. It returns null so that a call site can leave
  // in one statement.
  auto bad = [&](const char* text) {
    KdvRuntimeError(interp, ln, text);
    done = this;
    return nullptr;
  };

  // A null argument counts as a missing one, and both pass 1 to the reset.
  if (Is(name, "LensResetParams") && n <= 1 && (n == 0 || !a[0] || IsNum(a[0]))) {
    ResetObjAdvParms(doc, o, n == 1 && a[0] ? Round(NumArg(a[0])) : 1);
    done = this;
    return nullptr;
  }
  if (Is(name, "LensResetPreservingKeys") && n == 0) {
    ResetObjAdvParmsKeepKeys(doc, o);
    done = this;
    return nullptr;
  }
  if (Is(name, "LensNParam") && n == 0) return Num(interp, count, ln);
  if (Is(name, "LensRescale") && n == 1 && IsNum(a[0])) {
    const double x = NumArg(a[0]);
    // Every rescaled key is checked before any is written.
    struct Rescaled {
      int32_t i, k;
      GenKey key;
    };
    std::vector<Rescaled> keys;
    const ObjectRow row(doc, o);
    for (int32_t i = 0; i < count; ++i) {
      const double g = LensParmRescaleFactor(type, i, x);
      // A factor of 1 leaves the parameter's keys out of the list, so they are neither checked nor
      // rewritten.
      if (g == 1) continue;
      for (int32_t k = 0; k < row.ParmKeyCount(i); ++k) {
        GenKey key = row.ParmKey(i, k);
        // Only the first value of the key is scaled; the rest of the copied key is written back as
        // it was. If the second of two keys is refused, the first keeps its old value as well.
        key.val[0] *= g;
        if (const char* why = ObjectEdit::ParmKeyRefusal(i, key)) return bad(why);
        keys.push_back({i, k, key});
      }
    }
    for (const Rescaled& r : keys) ObjectEdit(doc, o).SetParmKey(r.i, r.k, r.key);
    done = this;
    return nullptr;
  }

  // Methods on one parameter number p (1-based), checked before anything is read.
  struct One {
    const char* name;
    int32_t args;  // 1: (p), 2: (p, number)
  };
  static const One kOne[] = {{"LensParam", 1},        {"LensSetParam", 2},        {"LensParamMode", 1},
                             {"LensSetParamMode", 2}, {"LensParamIsAnimated", 1}, {"LensParamIsKeyed", 1},
                             {"LensSetKeyed", 2},     {"LensParamName", 1},       {"LensParamRescaleFactor", 2},
                             {"LensParamDefault", 1}};
  for (const One& m : kOne) {
    if (!Is(name, m.name)) continue;
    // This leaves done unset, so wrong arguments are not an error here: Invoke carries on and the
    // base class gets the call.
    if (n != m.args || !IsNum(a[0]) || (m.args == 2 && !IsNum(a[1]))) return nullptr;
    const int32_t p = Round(NumArg(a[0]));
    // Number 3 becomes index 2. NaN and huge values were rounded to 0, so they are refused here
    // too.
    if (p < 1 || p > count) return bad("Bad parameter number");
    const int32_t i = p - 1;
    const double v = m.args == 2 ? NumArg(a[1]) : 0;
    // Reads of a parameter without keys give the default of the lens type and create nothing.
    // Writes go through ensure, which sets up the keys first. This value is not refreshed
    // afterwards, so it describes the state before the call.
    const bool has = ObjectRow(doc, o).HasParmKeys(i);
    auto ensure = [&] {
      if (!has) InitObjAdvParmKeys(doc, i, o);
    };
    if (Is(name, "LensParam"))
      return Num(interp, has ? GetObjAdvParm(doc, i, o, f) : LensParmDefault(type, i), ln);
    if (Is(name, "LensSetParam")) {
      ensure();
      KeyObjAdvParm(doc, i, o, f, v);
      done = this;
      return nullptr;
    }
    if (Is(name, "LensParamMode")) {
      const bool listed = i < ObjectRow(doc, o).ParmModeCount();
      return Num(interp, listed ? GetObjAdvParmMode(doc, i, o) : ADVPARM_MANUAL, ln);
    }
    if (Is(name, "LensSetParamMode")) {
      const int32_t mode = Round(v);
      if (const char* why = ObjectEdit::ParmModeRefusal(i, mode)) return bad(why);
      ObjectEdit(doc, o).SetParmMode(i, mode);
      done = this;
      return nullptr;
    }
    if (Is(name, "LensParamIsAnimated")) return Num(interp, has && ObjAdvParmIsAnimated(doc, i, o) ? 1 : 0, ln);
    if (Is(name, "LensParamIsKeyed")) return Num(interp, has && FindObjAdvParmKey(doc, i, o, f) >= 0 ? 1 : 0, ln);
    if (Is(name, "LensSetKeyed")) {
      // A value of 1 or more keys the parameter at the script frame with its current value; 0 and
      // negative values remove the key, with mode 0 or 4. So 0.4 rounds to 0 and unkeys.
      const int32_t k = Round(v);
      if (k < 1) {
        if (has) UnkeyObjAdvParm(doc, i, o, f, k < 0 ? 4 : 0);
      } else {
        // The value is read before ensure creates keys, so a parameter that had none is keyed at
        // its default.
        const double cur = has ? GetObjAdvParm(doc, i, o, f) : LensParmDefault(type, i);
        ensure();
        KeyObjAdvParm(doc, i, o, f, cur);
      }
      done = this;
      return nullptr;
    }
    if (Is(name, "LensParamName")) return NewStringThing(interp, LensParmName(type, i), ln);
    if (Is(name, "LensParamRescaleFactor")) return Num(interp, LensParmRescaleFactor(type, i, v), ln);
    // A name added to the table without a branch of its own above would end here and answer with
    // the default.
    return Num(interp, LensParmDefault(type, i), ln);  // LensParamDefault
  }

  if (Is(name, "LensCopyShotDistortion") && n == 1) {
    // A shot can be given directly or through an object, whose shot is then used. Any other value
    // leaves -1, which fails the range test below.
    int32_t shot = -1;
    if (IsType(a[0], "ZvxShot")) shot = HeldRow(a[0]);
    if (IsType(a[0], "ZvxObj") && HeldRow(a[0]) >= 0 && HeldRow(a[0]) < TableRows(doc, A_OBJECT))
      shot = ObjectRow(doc, HeldRow(a[0])).Int(OBJ_SHOT, 0);
    if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return bad("Bad parameter type");
    const int32_t shotType =
        ShotRow(doc, shot).Int(SHOT_PRELENSTYPE, 0);
    if (shotType != type) return bad("Camera and shot must have same lens type!");
    CopyShotLensToObj(doc, o, shot);
    done = this;
    return nullptr;
  }

  const bool apply = Is(name, "LensApply"), remove = Is(name, "LensRemove");
  if ((apply || remove) && n == 1 && IsType(a[0], "Point")) {
    const Point p = PointArg(a[0]);
    const double aspect = ObjShotDouble(doc, o, SHOT_ASPECT, 1.0);
    // The solved field of view is used when the object has one, otherwise the seed.
    double fov = 0;
    if (ObjectRow(doc, o).FovCount() > 0)
      GetObjFovHistKey(doc, o, f, fov);
    else
      GetObjFovSeedKey(doc, o, f, fov);
    SolverLensParms parms;
    GetObjLensModel(doc, o, f, parms);
    SolverLensEng eng;
    eng.Setup(parms, aspect);
    if (eng.noDistortion) return new PointThing(interp, p, ln);
    // The focal factor comes from the field of view in radians: pi/2 gives 1, and a narrower
    // 0.9273 gives about 2.
    const double F = 1.0 / std::tan(fov / 2);
    int32_t valid = 0;
    const Point q = apply ? eng.Distort(p, F, &valid) : eng.Undistort(p, F, &valid);
    // A point that the lens model cannot map gives the script null, without an error.
    if (!valid || !std::isfinite(q.x) || !std::isfinite(q.y)) return done = this, nullptr;
    return new PointThing(interp, q, ln);
  }

  const bool domain = Is(name, "LensImageDomain"), range = Is(name, "LensImageRange");
  if ((domain || range) && n <= 2) {
    std::vector<int32_t> ignore;
    // The default box runs from -1 to 1 on both axes, stored as x and y of one corner, then x and
    // y of the other. Points (-0.5, -0.4) and (0.5, 0.4) replace it with -0.5, -0.4, 0.5, 0.4.
    double rect[4] = {-1, -1, 1, 1};
    if (n >= 1) {
      if (!IsType(a[0], "List")) return bad("arg must be a list of numbers");
      for (int32_t k = 0; k < a[0]->Count(); ++k) {
        KdvHold e(a[0]->GetElem(k + 1, ln));
        // Null elements and numbers below 1 are passed over, so the list 1, 3, 0 ignores the
        // parameters with indexes 0 and 2.
        if (!e) continue;
        const int32_t p = Round(e->ToDouble());
        if (p >= 1) ignore.push_back(p - 1);
      }
    }
    if (n == 2) {
      if (!IsType(a[1], "List")) return bad("bboxIn must be a list of points");
      if (a[1]->Count() != 2) return bad("bboxIn must be a list of two points");
      for (int32_t k = 0; k < 2; ++k) {
        KdvHold e(a[1]->GetElem(k + 1, ln));
        if (!IsType(e.Get(), "Point")) return bad("bboxIn must be a list of two points");
        const Point c = PointArg(e.Get());
        rect[2 * k] = c.x;
        rect[2 * k + 1] = c.y;
      }
    }
    double box[4];
    const int32_t* ig = ignore.empty() ? nullptr : ignore.data();
    if (domain)
      ObjLensImageDomain(doc, box, o, f, ig, static_cast<int32_t>(ignore.size()), rect);
    else
      ObjLensImageRange(doc, box, o, f, ig, static_cast<int32_t>(ignore.size()), rect);
    KdvHold list(NewListThing(interp, ln));
    ListAppend(list, nullptr, KdvHold(new PointThing(interp, Point(box[0], box[1]), ln)));
    ListAppend(list, nullptr, KdvHold(new PointThing(interp, Point(box[2], box[3]), ln)));
    return list.Detach();
  }
  return nullptr;
}

// ---- hierarchy weights and tools

KdvRef* ZvxObjThing::GeoCall(const char* name, Tab<KdvRef*>& a, int32_t f, int32_t ln, KdvRef*& done) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const int32_t n = a.Count();
  int32_t result = 0;
  if (Is(name, "GeoReadVertexWeights") && n == 0) {
    std::string reason;
    // A false answer gives the script null and drops the text; a true answer returns the text as
    // the result.
    if (!gTools->ReadGeoHWeightImage(doc, o, reason)) return done = this, nullptr;
    return NewStringThing(interp, reason.c_str(), ln);
  }
  if (Is(name, "GeoExpandWeights") && n == 1 && IsNum(a[0])) {
    gTools->ExpandGeoHWeights(doc, o, NumArg(a[0]));
    return done = this, nullptr;
  }
  if (Is(name, "GeoHTrack")) {
    if (!gTools->GeoHTrackFrame(doc, o, f, interp->recalc, result)) return done = this, nullptr;
    return Num(interp, result, ln);
  }
  if (Is(name, "GeoUpdateTotalError")) return UpdateGeoHTotalError(doc, o), done = this, nullptr;
  if (Is(name, "GeoVertexWeight") && n == 1 && IsNum(a[0]))
    return Num(interp, GeoHVertexWeight(doc, o, Round(NumArg(a[0])) - 1), ln);
  if (Is(name, "GeoSetVertexWeight") && n >= 2 && IsNum(a[0]) && IsNum(a[1])) {
    // The mere presence of a third argument sets start, whatever its value.
    SetGeoHVertexWeight(doc, o, Round(NumArg(a[0])) - 1, NumArg(a[1]), n >= 3);
    return done = this, nullptr;
  }
  if (Is(name, "GeoUpdatedVertices")) return gTools->InitGeoHWeights(doc, o), done = this, nullptr;
  if (Is(name, "GeoClearVertices")) {
    // Vertices, weights and faces are emptied together so that no list is left describing the
    // others' old contents. Each count is read just before its own removal.
    for (GeoHList l : {GeoHList::Vertices, GeoHList::Weights, GeoHList::Faces})
      ObjectEdit(doc, o).RemoveGeoHElems(l, 0, ObjectRow(doc, o).GeoHCount(l));
    return done = this, nullptr;
  }
  if (Is(name, "Unwrap") && n == 3 && a[0] && a[0]->Kind() == VK_STRING && IsNum(a[1]) && IsNum(a[2])) {
    Str path;
    a[0]->GetText(path);
    if (!gTools->WriteMeshUnwrapImage(doc, o, path.Text(), Round(NumArg(a[1])), Round(NumArg(a[2])), result))
      return done = this, nullptr;
    return Num(interp, result, ln);
  }
  if (Is(name, "GeoAutoWeight") && n == 1 && IsNum(a[0]))
    return gTools->ClosestBoneWeights(doc, o, Round(NumArg(a[0]))), done = this, nullptr;
  if (Is(name, "GeoMakeRoot")) {
    if (!gTools->RerootGeoH(doc, o, result)) return done = this, nullptr;
    return Num(interp, result, ln);
  }
  return nullptr;
}

// ---- anamorphic-distance compensation

KdvRef* ZvxObjThing::CompensateCall(const char* name, Tab<KdvRef*>& a, int32_t f, int32_t ln, KdvRef*& done) {
  SceneDoc& doc = *Doc();
  const int32_t o = Row();
  const int32_t n = a.Count();
  const bool on = Is(name, "ADCompensate"), off = Is(name, "ADDecompensate");
  if ((on || off) && n == 1 && a[0] && a[0]->Kind() == VK_VECTOR) {
    Transform toInternal, toUser;
    interp->UserAxes(&toInternal, &toUser);
    // The vector is taken from the script's axes to internal ones, changed there and taken back on
    // return. The unchanged p is passed along as well, while q receives the result.
    const Vector p = VectorArg(a[0]) * toInternal;
    Vector q = p;
    if (on)
      ApplyObjAnaDist(doc, q, o, f, p);
    else
      RemoveObjAnaDist(doc, q, o, f, p);
    return new VectorThing(interp, q * toUser, ln);
  }
  if (Is(name, "ADFrameCompensator") && n <= 2) {
    Transform A;
    interp->UserAxes(&A, nullptr);
    if (n == 0) {
      // Without arguments the compensator belongs to the object's root, and the object's own pose
      // at the script frame is included. A camera contributes no pose, so the axis change stands
      // alone.
      const int32_t root = GetObjRoot(doc, o);
      const Transform t = IsCamera(doc, o) ? A : A * MovingPose(doc, o, f);
      return new ZvxADCompensatorThing(interp, root, -1, 0, t, f, ln);
    }
    if (IsType(a[0], "ZvxMesh")) {
      // The scale is 1 when the second argument is missing or null. The forms without a mesh pass
      // -1 for its row and 0 for the scale.
      const int32_t scale = n == 2 && a[1] ? Round(a[1]->ToDouble()) : 1;
      return new ZvxADCompensatorThing(interp, o, HeldRow(a[0]), scale, A, f, ln);
    }
    if (n == 1 && IsType(a[0], "ZvxObj")) {
      const int32_t other = HeldRow(a[0]);
      // This form keeps the called object's own row and takes the pose from the other object. A
      // row outside the table falls through to the error below, as does an object given together
      // with a second argument.
      if (other >= 0 && other < TableRows(doc, A_OBJECT)) {
        const Transform t = IsCamera(doc, other) ? A : A * MovingPose(doc, other, f);
        return new ZvxADCompensatorThing(interp, o, -1, 0, t, f, ln);
      }
    }
    KdvRuntimeError(interp, ln, "optional arg must be a mesh or moving object");
    return done = this, nullptr;
  }
  return nullptr;
}
