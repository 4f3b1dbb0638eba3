// Every scene query of a phase over every shot, object, tracker and frame of
// a scene, as texts keyed by query and arguments, to compare two phases query
// by query.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "scene/doc.h"
#include "scenedb/schema.h"

namespace qdump {

using Dump = std::map<std::string, std::string>;

// Prints 17 significant digits, enough to tell any two different finite doubles apart, so
// comparing texts is an exact comparison with no tolerance: 0.1 gives 0.10000000000000001, and a
// result off in its last bit counts as different. Zero and negative zero, equal as numbers, give
// "0" and "-0".
inline std::string Num(double v) {
  // The longest finite result has 24 characters (sign, 17 digits, point, and an exponent such as
  // e-308), so nothing is cut off.
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
inline std::string Vec(const Vector& v) { return Num(v.x) + "," + Num(v.y) + "," + Num(v.z); }
// Writes the six channels whatever valid holds, so two keys that are both marked the same way
// still differ if their channel numbers do.
inline std::string Key(const HexKey& k) {
  std::string s;
  for (int c = 0; c < 6; ++c) s += Num(k.Channel(c)) + ",";
  return s + std::to_string(k.valid) + "," + std::to_string(k.keytypes);
}
// Row by row, twelve numbers; the last three, from row 3, are the position. A comma follows each
// number, the last one too.
inline std::string Xf(const Transform& t) {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) s += Num(t.m[r][c]) + ",";
  return s;
}

// The query name of a dump key: the text before "(".
inline std::string Name(const std::string& key) { return key.substr(0, key.find('(')); }

// Asks ph each query in a fixed order and stores one text per query and argument list. Frames run
// from 0 to frames - 1; with 0 the per-frame entries are left out. frames must not be negative,
// since it sizes the vectors made for each object.
inline Dump Queries(PhaseNode& ph, SceneDoc& doc, int32_t frames) {
  Dump d;
  // Builds keys such as "GetObjFov(2,15)". A second put with the same name and arguments replaces
  // the first, so args must hold everything that tells two calls apart.
  auto put = [&](const std::string& name, const std::string& args, const std::string& v) { d[name + "(" + args + ")"] = v; };
  // The row counts come from the document, not from the phase, so two phases dumped over the same
  // document and frame count get the same shot, object and tracker keys.
  const int32_t ns = doc.GetSafeCount(A_SHOT), no = doc.GetSafeCount(A_OBJECT), nt = doc.GetSafeCount(A_TRACKER);
  put("GetConstrain", "", std::to_string(ph.GetConstrain()));
  put("NumSelTrackers", "", std::to_string(ph.NumSelTrackers()));
  for (int32_t i = 0; i < ph.NumSelTrackers(); ++i) {
    int32_t t = -1;
    put("SelTracker", std::to_string(i), std::to_string(ph.SelTracker(t, i)));
  }
  for (int32_t s = 0; s < ns; ++s) {
    const std::string a = std::to_string(s);
    put("GetShotStart", a, std::to_string(ph.GetShotStart(s)));
    put("GetShotEnd", a, std::to_string(ph.GetShotEnd(s)));
    put("GetRollShutter", a, std::to_string(ph.GetRollShutter(s)));
    put("GetRollShutterValue", a, Num(ph.GetRollShutterValue(s)));
    put("GetShotStereo", a, std::to_string(ph.GetShotStereo(s)));
    put("GetStereoDominance", a, std::to_string(ph.GetStereoDominance(s)));
    put("GetShotRate", a, Num(ph.GetShotRate(s)));
    put("GetShotBias", a, Num(ph.GetShotBias(s)));
    // With 30 frames, each shot adds 12 * (1 + 3 * 30) = 1092 entries here, so this loop makes up
    // most of a shot's share of the dump.
    for (int32_t ch = 0; ch < 12; ++ch) {
      put("GetStereoMode", a + "," + std::to_string(ch), std::to_string(ph.GetStereoMode(ch, s)));
      for (int32_t f = 0; f < frames; ++f) {
        // The key reads shot, channel, frame, while the calls below take the channel first and
        // then the shot.
        const std::string b = a + "," + std::to_string(ch) + "," + std::to_string(f);
        put("StereoWeightAt", b, Num(ph.StereoWeightAt(ch, s, f)));
        put("StereoValueAt", b, Num(ph.StereoValueAt(ch, s, f)));
        put("StereoKeyIndex", b, std::to_string(ph.StereoKeyIndex(ch, s, f)));
      }
    }
    for (int32_t f = 0; f < frames; ++f) {
      const std::string b = a + "," + std::to_string(f);
      put("IsFrameSkipped", b, std::to_string(ph.IsFrameSkipped(s, f)));
      put("GetStereoAxisLock", b, std::to_string(ph.GetStereoAxisLock(s, f)));
    }
  }
  for (int32_t o = 0; o < no; ++o) {
    const std::string a = std::to_string(o);
    int32_t x = -1;
    put("StereoPartnerObject", a, std::to_string(ph.StereoPartnerObject(x, o)));
    put("HasStereoPartner", a, std::to_string(ph.HasStereoPartner(o)));
    put("StereoDominantObject", a, std::to_string(ph.StereoDominantObject(x, o)));
    put("LeftEyeObject", a, std::to_string(ph.LeftEyeObject(x, o)));
    put("RightEyeObject", a, std::to_string(ph.RightEyeObject(x, o)));
    put("GetObjLensMode", a, std::to_string(ph.GetObjLensMode(o)));
    put("GetObjCalcLD", a, std::to_string(ph.GetObjCalcLD(o)));
    put("GetObjAdvLensType", a, std::to_string(ph.GetObjAdvLensType(o)));
    put("GetObjAnaDistMode", a, std::to_string(ph.GetObjAnaDistMode(o)));
    put("NumObjAnaDistKeys", a, std::to_string(ph.NumObjAnaDistKeys(o)));
    put("GetObjIdentiWeight", a, Num(ph.GetObjIdentiWeight(o)));
    put("GetObjFiltCtl", a, std::to_string(ph.GetObjFiltCtl(o)));
    put("GetObjSolveMode", a, std::to_string(ph.GetObjSolveMode(o)));
    put("GetObjAutoMode", a, std::to_string(ph.GetObjAutoMode(o)));
    put("GetObjEffort", a, std::to_string(ph.GetObjEffort(o)));
    put("GetObjAutoBegin", a, std::to_string(ph.GetObjAutoBegin(o)));
    put("GetObjAutoEnd", a, std::to_string(ph.GetObjAutoEnd(o)));
    put("GetObjWorldSize", a, Num(ph.GetObjWorldSize(o)));
    put("GetObjWeight", a, Num(ph.GetObjWeight(o)));
    put("GetObjNoFarConvert", a, std::to_string(ph.GetObjNoFarConvert(o)));
    put("GetObjTransit", a, std::to_string(ph.GetObjTransit(o)));
    put("ObjAxisLockSummary", a, std::to_string(ph.ObjAxisLockSummary(o)));
    put("GetObjStartFrame", a, std::to_string(ph.GetObjStartFrame(o)));
    put("GetObjEndFrame", a, std::to_string(ph.GetObjEndFrame(o)));
    put("GetObjScnErr", a, Num(ph.GetObjScnErr(o)));
    // The flag becomes a second argument in the key, 0 or 1; without it the second answer would
    // overwrite the first.
    put("HasObjPath", a + ",0", std::to_string(ph.HasObjPath(o, false)));
    put("HasObjPath", a + ",1", std::to_string(ph.HasObjPath(o, true)));
    put("HasObjFov", a, std::to_string(ph.HasObjFov(o)));
    put("GetObjDistort", a, Num(ph.GetObjDistort(o)));
    put("GetObjCubic", a, Num(ph.GetObjCubic(o)));
    put("GetObjQuartic", a, Num(ph.GetObjQuartic(o)));
    const Point c = ph.GetObjLensCenter(o);
    put("GetObjLensCenter", a, Num(c.x) + "," + Num(c.y));
    put("GetObjSquash", a, Num(ph.GetObjSquash(o)));
    put("GetObjLensFov", a, Num(ph.GetObjLensFov(o)));
    put("GetObjLensScale", a, Num(ph.GetObjLensScale(o)));
    put("GetObjLensAux", a, Num(ph.GetObjLensAux(o)));
    // Here too the index comes first in the call but last in the key.
    for (int32_t i = 0; i < 3; ++i) {
      const std::string b = a + "," + std::to_string(i);
      put("GetObjAdvParmMode", b, std::to_string(ph.GetObjAdvParmMode(i, o)));
      put("NumObjAdvParmKeys", b, std::to_string(ph.NumObjAdvParmKeys(i, o)));
    }
    {
      // The series queries take a list of frame numbers. This one is simply 0, 1, 2 and so on, so
      // place f in the output array belongs to frame f.
      std::vector<int32_t> fs(frames);
      for (int32_t f = 0; f < frames; ++f) fs[f] = f;
      std::vector<double> v(frames);
      // Gives the returned count, then all the values: 2 with values 1 and 0.5 gives "2,1,0.5". It
      // reads v by reference, which works because the query is an argument of nums and so has
      // finished filling v before this body runs.
      auto nums = [&](int32_t n) {
        std::string t = std::to_string(n);
        for (double x : v) t += "," + Num(x);
        return t;
      };
      for (int32_t i = 0; i < 8; ++i)
        put("GetObjSoftWeightSeries", a + "," + std::to_string(i),
            nums(ph.GetObjSoftWeightSeries(i, o, fs.data(), frames, v.data())));
      put("GetObjDistCnsSeries", a, nums(ph.GetObjDistCnsSeries(o, fs.data(), frames, v.data())));
    }
    for (int32_t f = 0; f < frames; ++f) {
      const std::string b = a + "," + std::to_string(f);
      put("GetObjDistCns", b, Num(ph.GetObjDistCns(o, f)));
      put("GetObjFiltFrq", b, Num(ph.GetObjFiltFrq(o, f)));
      put("GetObjFiltStr", b, Num(ph.GetObjFiltStr(o, f)));
      put("GetObjAxisLock", b, std::to_string(ph.GetObjAxisLock(o, f)));
      for (int32_t i = 0; i < 8; ++i)
        put("GetObjSoftWeight", b + "," + std::to_string(i), Num(ph.GetObjSoftWeight(i, o, f)));
      // Starts at zero so that there is a defined number to print even if the first query writes
      // nothing.
      double v = 0.0;
      // The call stands apart from the put because the operands of + may be evaluated in either
      // order: inside one expression, Num(v) could print the value from before the call.
      int32_t k = ph.GetObjFov(o, f, v);
      put("GetObjFov", b, std::to_string(k) + "," + Num(v));
      k = ph.GetObjFovSeed(o, f, v);
      put("GetObjFovSeed", b, std::to_string(k) + "," + Num(v));
      put("GetObjFovSeedKeyType", b, std::to_string(ph.GetObjFovSeedKeyType(o, f)));
      k = ph.GetObjFovHist(o, f, v);
      put("GetObjFovHist", b, std::to_string(k) + "," + Num(v));
      put("GetObjFovHistKeyType", b, std::to_string(ph.GetObjFovHistKeyType(o, f)));
      put("GetObjAnaDist", b, Num(ph.GetObjAnaDist(o, f)));
      for (int32_t i = 0; i < 3; ++i) put("GetObjAdvParm", b + "," + std::to_string(i), Num(ph.GetObjAdvParm(i, o, f)));
      // The key and the transform are declared inside the loop, so no choice sees what the one
      // before it left behind.
      for (int32_t choice = 0; choice < 3; ++choice) {
        HexKey hk;
        k = ph.GetObjPathKey(o, f, hk, choice);
        put("GetObjPathKey", b + "," + std::to_string(choice), std::to_string(k) + "," + Key(hk));
        Transform T;
        k = ph.GetObjTransform(o, f, T, choice);
        put("GetObjTransform", b + "," + std::to_string(choice), std::to_string(k) + "," + Xf(T));
      }
    }
  }
  for (int32_t t = 0; t < nt; ++t) {
    const std::string a = std::to_string(t);
    put("IsTrkSeed", a, std::to_string(ph.IsTrkSeed(t)));
    put("IsTrkSupervised", a, std::to_string(ph.IsTrkSupervised(t)));
    put("GetTrkDist", a, Num(ph.GetTrkDist(t)));
    put("IsTrkPegged", a, std::to_string(ph.IsTrkPegged(t)));
    put("GetTrkPolar", a, std::to_string(ph.GetTrkPolar(t)));
    put("IsTrackerSel", a, std::to_string(ph.IsTrackerSel(t)));
    put("GetTrkAxLock", a, std::to_string(ph.GetTrkAxLock(t)));
    Vector v;
    ph.GetTrkSeed(v, t);
    put("GetTrkSeed", a, Vec(v));
    int32_t l = -1;
    put("GetTrkLink", a, std::to_string(ph.GetTrkLink(l, t)));
    ph.GetTrkSolved(v, t);
    put("GetTrkSolved", a, Vec(v));
    put("NumTrkIndPathKeys", a, std::to_string(ph.NumTrkIndPathKeys(t)));
    put("GetTrkErr", a, Num(ph.GetTrkErr(t)));
    put("GetTrkIsSolved", a, std::to_string(ph.GetTrkIsSolved(t)));
    put("GetTrkWantFar", a, std::to_string(ph.GetTrkWantFar(t)));
    put("GetTrkGotFar", a, std::to_string(ph.GetTrkGotFar(t)));
    put("GetTrkIsZWT", a, std::to_string(ph.GetTrkIsZWT(t)));
    put("IsTrkWeightKeyed", a, std::to_string(ph.IsTrkWeightKeyed(t)));
    for (int32_t f = 0; f < frames; ++f) {
      const std::string b = a + "," + std::to_string(f);
      // Each call before its outputs are read.
      TrkFrameRec r;
      int32_t k = ph.GetTrkFrame(t, f, r);
      put("GetTrkFrame", b, std::to_string(k) + "," + Num(r.pos.x) + "," + Num(r.pos.y));
      // Cleared before each query that fills it, so that a query which finds nothing and leaves v
      // alone prints zeros and not the previous query's answer.
      v = Vector();
      k = ph.GetTrkSolvedWorld(t, f, v);
      put("GetTrkSolvedWorld", b, std::to_string(k) + "," + Vec(v));
      v = Vector();
      k = ph.GetTrkIndPathKey(t, f, v);
      put("GetTrkIndPathKey", b, std::to_string(k) + "," + Vec(v));
      put("GetTrkWeight", b, Num(ph.GetTrkWeight(t, f)));
    }
  }
  // The map sorts keys as text, so frame 10 comes before frame 2 when the dump is walked.
  return d;
}

// The names of the queries whose answers differ, and the keys.
inline std::set<std::string> DifferingNames(const Dump& a, const Dump& b, std::set<std::string>* keys = nullptr) {
  std::set<std::string> out;
  // Walks the keys of a only: a key that b lacks counts as differing, while one that only b has is
  // not reported. Swap the arguments to find those.
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    // The test for a missing key must come first, as the end iterator may not be dereferenced.
    if (it == b.end() || it->second != v) {
      out.insert(Name(k));
      // Adds to the caller's set without clearing it, so one set can gather several comparisons.
      // If GetObjFov differs at frames 3 and 4 of object 0, out gains one name and keys gains two
      // entries.
      if (keys) keys->insert(k);
    }
  }
  return out;
}

// Names come out in alphabetical order, each followed by a space; an empty set gives an empty
// string.
inline std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += x + " ";
  return out;
}

}  // namespace qdump
