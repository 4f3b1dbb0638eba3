/*
 * Carries a phase's answers into its scene document: the phase and the scene are asked the same
 * question, and a value is written where the two answers differ. In Committer, ph gives the new
 * value, scene the present one, and w or the typed edit helpers store it. Floating-point values
 * must differ and then be finite to be written; integers and flags are just compared. Run takes
 * shots, then objects, then trackers, and applies the tracker selection last, from rows gathered
 * on the way. A fill from keys follows once an object's changed path or field-of-view frames have
 * been written.
 */
#include "phases/commit.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "foundation/errlog.h"
#include "lens/lensparms.h"
#include "phases/passthru.h"
#include "phases/phleaf.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// Doubles differ when not equal, so a NaN differs from everything.
bool Differs(double a, double b) { return !(a == b); }
// The comparison is exact, with no tolerance: 1.0 against 1.0000001 is a change, while 0.0 and
// -0.0 are equal. When both sides hold NaN they still differ, so the value goes on to the
// finiteness test and is logged.
bool Differs(const Vector& a, const Vector& b) { return Differs(a.x, b.x) || Differs(a.y, b.y) || Differs(a.z, b.z); }
bool Differs(const Point& a, const Point& b) { return Differs(a.x, b.x) || Differs(a.y, b.y); }
// The valid word and key types count as part of the sample, so a frame whose type changed is
// written again even when its six channels agree.
bool Differs(const HexKey& a, const HexKey& b) {
  if (a.valid != b.valid || a.keytypes != b.keytypes) return true;
  for (int c = 0; c < 6; ++c)
    if (Differs(a.Channel(c), b.Channel(c))) return true;
  return false;
}

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Finite(const HexKey& k) {
  for (int c = 0; c < 6; ++c)
    if (!std::isfinite(k.Channel(c))) return false;
  return true;
}

class Committer {
 public:
  // ph.doc is dereferenced here, so the caller must have ruled out null, as CommitPhase does.
  explicit Committer(PhaseNode& ph) : ph(ph), doc(*ph.doc), scene(doc), w(doc) {}

  void Run() {
    for (int32_t s = 0, n = TableRows(doc, A_SHOT); s < n; ++s)
      if (RowExists(doc, A_SHOT, s)) Shot(s);
    for (int32_t o = 0, n = TableRows(doc, A_OBJECT); o < n; ++o)
      if (RowExists(doc, A_OBJECT, o)) Object(o);
    for (int32_t t = 0, n = TableRows(doc, A_TRACKER); t < n; ++t)
      if (TrackerRow(doc, t).Valid()) Tracker(t);
    // The selection is replaced as a whole, and just when some tracker's state differs. Clearing
    // has to come before the sets, or it would drop them again.
    if (selectionChanged) {
      TrkAxs& axs = Trk(doc);
      axs.ClearTrkSelection();
      for (int32_t t : selected) axs.SetTrkSelected(t, true);
    }
  }

 private:
  // Logs a value that cannot be written; answers whether v may be written.
  bool Writable(bool finite, const char* what, int32_t index) {
    // Returning here keeps the name lookup and formatting to the failing case. The finished line
    // is cut at 255 characters if the phase's name is long.
    if (finite) return true;
    std::string name;
    ph.GetName(name);
    char line[256];
    std::snprintf(line, sizeof line, "Committing %s: %s of row %d is not a number; the scene keeps its value.",
                  name.c_str(), what, index);
    doc.SolverLogAppend(line);
    LogAndShowError(line);
    return false;
  }
  bool WritableD(double v, const char* what, int32_t index) { return Writable(std::isfinite(v), what, index); }

  void Shot(int32_t s) {
    double v = ph.GetShotRate(s);
    if (Differs(v, scene.GetShotRate(s)) && WritableD(v, "the frame rate of shot", s)) w.SetShotRate(s, v);
    v = ph.GetShotBias(s);
    if (Differs(v, scene.GetShotBias(s)) && WritableD(v, "the time bias of shot", s)) w.SetShotBias(s, v);
    // The frame range is the phase's own and includes both ends; with last below first the loop
    // and the final key are both skipped.
    const int32_t first = ph.GetShotStart(s), last = ph.GetShotEnd(s);
    for (int32_t ch = 0; ch < 6; ++ch) {
      if (!ShotRow(doc, s).HasStereoKeys(ch)) continue;
      auto keyAt = [&](int32_t f) {
        const double pv = ph.StereoValueAt(ch, s, f);
        if (Differs(pv, ::StereoValueAt(doc, ch, s, f)) && WritableD(pv, "a stereo value of shot", s))
          KeyStereoValue(doc, ch, s, f, pv);
      };
      for (int32_t f = first; f <= last; ++f) {
        // A frame the phase has no key at loses the scene's key; a frame it has a key at is
        // compared by value.
        if (ph.StereoKeyIndex(ch, s, f) < 0) {
          if (::StereoKeyIndex(doc, ch, s, f) >= 0) UnkeyStereoValue(doc, ch, s, f, 0);
        } else {
          keyAt(f);
        }
      }
      // The first frame is compared again even if the phase has no key there. Keys removed in the
      // loop may have changed what the scene answers at this frame, and a key made here holds the
      // phase's value.
      if (first <= last) keyAt(first);
    }
  }

  void Object(int32_t o) {
    const int32_t shot = scene.ObjShot(o);
    const int32_t first = ph.GetShotStart(shot), last = ph.GetShotEnd(shot);
    int32_t i = ph.GetObjStartFrame(o);
    if (i != scene.GetObjStartFrame(o)) w.SetObjStartFrame(o, i);
    i = ph.GetObjEndFrame(o);
    if (i != scene.GetObjEndFrame(o)) w.SetObjEndFrame(o, i);
    double v = ph.GetObjScnErr(o);
    if (Differs(v, scene.GetObjScnErr(o)) && WritableD(v, "the solve error of object", o)) w.SetObjScnErr(o, v);
    i = ph.GetObjLensMode(o);
    if (i != scene.GetObjLensMode(o)) ObjectEdit(doc, o).SetLensMode(i);
    Lens(o);
    v = ph.GetObjLensAux(o);
    if (Differs(v, scene.GetObjLensAux(o)) && WritableD(v, "a lens value of object", o)) w.SetObjLensAux(o, v);

    bool pathChanged = false;
    for (int32_t f = first; f <= last; ++f) {
      HexKey a, b;
      ph.GetObjPathKey(o, f, a, HEX_SOLVE);
      scene.GetObjPathKey(o, f, b, HEX_SOLVE);
      // A sample that is equal or not finite leaves pathChanged alone, so an object without a
      // written sample is not refilled.
      if (!Differs(a, b) || !Writable(Finite(a), "a path sample of object", o)) continue;
      w.SetObjPathKey(o, f, a, HEX_SOLVE);
      pathChanged = true;
    }
    if (pathChanged) w.FillObjPathFromKeys(o, 0, 1);

    // Field-of-view data is handled on the object that is its own parent; other objects stop here.
    if (scene.ObjParent(o) != o) return;
    bool fovChanged = false;
    for (int32_t f = first; f <= last; ++f) {
      // Both start at 0.0, so a query that leaves its output untouched on both sides compares
      // equal.
      double a = 0.0, b = 0.0;
      const int32_t va = ph.GetObjFovHist(o, f, a), vb = scene.GetObjFovHist(o, f, b);
      if ((va != vb || Differs(a, b)) && WritableD(a, "a field of view of object", o)) {
        w.SetObjFovHist(o, f, a, va);
        fovChanged = true;
      }
      const int32_t ka = ph.GetObjFovHistKeyType(o, f);
      if (ka != scene.GetObjFovHistKeyType(o, f)) {
        w.SetObjFovHistKeyType(o, f, ka);
        fovChanged = true;
      }
    }
    if (fovChanged) w.FillObjFovFromKeys(o, 0, 1);
  }

  void Lens(int32_t o) {
    const int32_t m = ph.GetObjAdvLensType(o);
    if (m == 1) {
      const int32_t calc = GetObjCalcFlags(doc, o);
      // Bit 0x100 alone comes from the phase; the scene keeps its other bits. With calc 0x103 and
      // a phase answer of 0, want is 0x003 and is written.
      const int32_t want = (calc & ~0x100) | (ph.GetObjCalcLD(o) & 0x100);
      if (want != calc) SetObjCalcFlags(doc, o, want);
      // Pairs one comparison with the setter for the same value, passed as a member pointer and
      // called on w.
      auto one = [&](double a, double b, void (PassThruPhase::*set)(int32_t, double)) {
        if (Differs(a, b) && WritableD(a, "a lens value of object", o)) (w.*set)(o, a);
      };
      one(ph.GetObjDistort(o), scene.GetObjDistort(o), &PassThruPhase::SetObjDistort);
      one(ph.GetObjCubic(o), scene.GetObjCubic(o), &PassThruPhase::SetObjCubic);
      one(ph.GetObjQuartic(o), scene.GetObjQuartic(o), &PassThruPhase::SetObjQuartic);
      const Point c = ph.GetObjLensCenter(o);
      if (Differs(c, scene.GetObjLensCenter(o)) && Writable(Finite(c), "the lens centre of object", o))
        w.SetObjLensCenter(o, c);
      one(ph.GetObjSquash(o), scene.GetObjSquash(o), &PassThruPhase::SetObjSquash);
      one(ph.GetObjLensFov(o), scene.GetObjLensFov(o), &PassThruPhase::SetObjLensFov);
      one(ph.GetObjLensScale(o), scene.GetObjLensScale(o), &PassThruPhase::SetObjLensScale);
      return;
    }
    if (m < LENS_TYPE_MIN || m > LENS_TYPE_MAX) return;
    for (int32_t i = 0, n = ObjLensParmCount(m); i < n; ++i) {
      const int32_t mode = ph.GetObjAdvParmMode(i, o);
      if (mode < 1 || mode > 3) continue;
      // The phase's keys; the scene's list is rebuilt only when they differ.
      std::vector<std::pair<int32_t, double>> keys;
      bool finite = true;
      // The keys are copied out before the scene's list is touched, so rebuilding that list cannot
      // affect the values still to be written.
      for (int32_t k = 0, nk = ph.NumObjAdvParmKeys(i, o); k < nk; ++k) {
        const int32_t f = ph.GetObjAdvParmKeyFrame(i, o, k);
        keys.emplace_back(f, ph.GetObjAdvParm(i, o, f));
        finite = finite && std::isfinite(keys.back().second);
      }
      // Lists match when count, frames and values agree in order. Phase keys at frames 0 and 10
      // against scene keys at 0 and 12 fail at k = 1, and the whole list is rebuilt.
      bool same = scene.NumObjAdvParmKeys(i, o) == static_cast<int32_t>(keys.size());
      for (int32_t k = 0; same && k < static_cast<int32_t>(keys.size()); ++k)
        same = scene.GetObjAdvParmKeyFrame(i, o, k) == keys[k].first &&
               !Differs(scene.GetObjAdvParm(i, o, keys[k].first), keys[k].second);
      if (same) continue;
      // One value that is not finite holds back the entire list, so the scene never gets part of a
      // parameter's curve.
      if (!Writable(finite, "a lens parameter of object", o)) continue;
      InitObjAdvParmKeys(doc, i, o);
      for (const auto& [f, v] : keys) KeyObjAdvParm(doc, i, o, f, v);
    }
  }

  void Tracker(int32_t t) {
    TrkAxs& axs = Trk(doc);
    const int32_t o = scene.TrkObj(t);
    // Selection counts for trackers of the active object alone. A tracker of another object that
    // is selected in the scene therefore sets selectionChanged and is deselected at the end of
    // Run.
    const bool sel = o == doc.activeObject && ph.IsTrackerSel(t);
    const bool sceneSel = scene.IsTrackerSel(t);
    if (sel) {
      selected.push_back(t);
      if (!sceneSel) selectionChanged = true;
    } else if (sceneSel) {
      selectionChanged = true;
    }
    int32_t i = ph.GetTrkAxLock(t);
    if (i != scene.GetTrkAxLock(t)) w.SetTrkAxLock(t, i);
    Vector a, b;
    ph.GetTrkSeed(a, t);
    scene.GetTrkSeed(b, t);
    if (Differs(a, b) && Writable(Finite(a), "the seed position of tracker", t)) w.SetTrkSeed(t, a);
    int32_t la = -1, lb = -1;
    ph.GetTrkLink(la, t);
    scene.GetTrkLink(lb, t);
    if (la != lb) w.SetTrkLink(t, la);
    double v = ph.GetTrkDist(t);
    if (Differs(v, scene.GetTrkDist(t)) && WritableD(v, "the distance of tracker", t))
      TrackerEdit(doc, t).SetLinkDistance(v);
    ph.GetTrkSolved(a, t);
    scene.GetTrkSolved(b, t);
    const int32_t sa = ph.GetTrkIsSolved(t);
    // Position and solved flag are stored by one call, so a change of the flag alone writes the
    // position too, and a position that is not finite holds back both.
    if ((Differs(a, b) || sa != scene.GetTrkIsSolved(t)) && Writable(Finite(a), "the solved position of tracker", t))
      w.SetTrkSolved(t, a, sa);
    v = ph.GetTrkErr(t);
    if (Differs(v, scene.GetTrkErr(t)) && WritableD(v, "the error of tracker", t)) w.SetTrkErr(t, v);
    i = ph.IsTrkSeed(t);
    if (i != scene.IsTrkSeed(t)) TrackerEdit(doc, t).SetIsSeed(i != 0);
    i = ph.IsTrkPegged(t);
    // Pegged is compared as a truth value: answers of 1 and 2 count as the same.
    if ((i != 0) != (scene.IsTrkPegged(t) != 0)) axs.SetTrkPegged(t, i != 0);
    i = ph.GetTrkPolar(t);
    if (i != scene.GetTrkPolar(t)) TrackerEdit(doc, t).SetPolar(i);
    i = ph.GetTrkIsZWT(t);
    if (i != scene.GetTrkIsZWT(t)) w.SetTrkIsZWT(t, i);
    i = ph.GetTrkWantFar(t);
    if (i != scene.GetTrkWantFar(t)) w.SetTrkWantFar(t, i);
    i = ph.GetTrkGotFar(t);
    if (i != scene.GetTrkGotFar(t)) w.SetTrkGotFar(t, i);

    // Weight keys inside the shot range, then the first frame.
    const int32_t shot = scene.ObjShot(o);
    const int32_t first = ph.GetShotStart(shot), last = ph.GetShotEnd(shot);
    if (TrackerRow(doc, t).Type(TRACKER_WEIGHT) == DT_LIS && first <= last) {
      auto weightAt = [&](int32_t f) {
        const double pw = ph.GetTrkWeight(t, f);
        if (Differs(pw, axs.GetTrkWeight(t, f)) && WritableD(pw, "the weight of tracker", t)) axs.SetTrkWeight(t, f, pw);
      };
      // Weights are compared at frames the scene already has keys for, so no new key appears in
      // this loop.
      for (int32_t f = first; f <= last; ++f)
        if (axs.FindTrkWeightKey(t, f) != -1) weightAt(f);
      weightAt(first);
    }

    // The per-frame path.
    const int32_t n = ph.NumTrkIndPathKeys(t);
    const int32_t have = TrackerRow(doc, t).PathCount();
    if (n == 0) {
      if (have > 0) axs.ClearTrkIndPath(t);
      return;
    }
    std::vector<std::pair<int32_t, Vector>> entries(static_cast<size_t>(n));
    // The path is read in full before the clear below, so a phase that answers from the scene's
    // path still gives its old entries.
    for (int32_t k = 0; k < n; ++k) entries[k].first = ph.GetTrkIndPathKey(t, k, entries[k].second);
    int32_t count = have;
    // Overwriting cannot shorten a path, so a longer one is cleared and written anew. With have
    // 120 and n 100, count becomes 0 and the 100 entries are written without comparison; with have
    // 80, the first 80 are compared and the last 20 written.
    if (have > n) {
      axs.ClearTrkIndPath(t);
      count = 0;
    }
    for (int32_t k = 0; k < n; ++k) {
      const auto& [flag, p] = entries[static_cast<size_t>(k)];
      if (k < count) {
        Vector q;
        const int32_t fq = scene.GetTrkIndPathKey(t, k, q);
        // Positions are compared in single precision, so a difference that vanishes when rounded
        // to float does not cause a write.
        if (fq == flag && float(p.x) == float(q.x) && float(p.y) == float(q.y) && float(p.z) == float(q.z)) continue;
      }
      if (Writable(Finite(p), "a per-frame position of tracker", t)) axs.SetTrkIndPath(t, k, p, flag);
    }
  }

  PhaseNode& ph;
  // Members are initialised in this order: doc comes from ph, and scene and w are built from doc,
  // so doc must stay ahead of them.
  SceneDoc& doc;
  LeafPhase scene;
  PassThruPhase w;
  // Rows the phase has selected, in ascending order, held until Run has visited the last tracker.
  std::vector<int32_t> selected;
  bool selectionChanged = false;
};

}  // namespace

void CommitPhase(PhaseNode& phase) {
  if (!phase.doc) return;
  Committer(phase).Run();
}
