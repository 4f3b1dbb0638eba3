/*
 * Smooths an object's path channels, its distance from its camera and its field of view with a
 * low-pass filter whose frequency and strength are read per frame. The public functions wrap the
 * document or a phase in a Source and hand it to the shared PathFilter, DistanceFilter or
 * FovFilter. Each of these copies the frame range into arrays, runs LowPassSeries on the copies,
 * writes the results back and ends with a fill call for the track it wrote. PathFilter also starts
 * the distance pass, after its own channel results are stored.
 */
#include "tracking/pathfilter.h"

#include <algorithm>
#include <cmath>

#include "bundle/solvescene.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// Goes with the filtered samples: as the valid value of a path key and as the last argument of the
// field-of-view setters.
constexpr int32_t kSampleKey = 2;

// Folds NaN, infinity, zero and negative values into 0, so LowPassSeries needs only an equality
// test to skip a sample.
double Usable(double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; }

Vector Pos(const HexKey& k) { return Vector(k.x, k.y, k.z); }
void SetPos(HexKey& k, const Vector& p) { k.x = p.x, k.y = p.y, k.z = p.z; }

// What the two versions read and write.
class Source {
 public:
  virtual ~Source() = default;
  virtual int32_t Ctl(int32_t o) = 0;
  virtual int32_t Shot(int32_t o) = 0;
  virtual int32_t Parent(int32_t o) = 0;
  virtual double Rate(int32_t shot) = 0;
  virtual int32_t Start(int32_t shot) = 0;
  virtual int32_t End(int32_t shot) = 0;
  virtual double Freq(int32_t o, int32_t f) = 0;
  virtual double Strength(int32_t o, int32_t f) = 0;
  virtual bool HasSolved(int32_t o) = 0;
  virtual int32_t Path(int32_t o, int32_t f, HexKey& k, int32_t choice) = 0;
  virtual void SetPath(int32_t o, int32_t f, const HexKey& k, int32_t choice) = 0;
  virtual void FillPath(int32_t o, int32_t choice) = 0;
  virtual void KeyDistance(int32_t o, int32_t f, double d) = 0;
  virtual double Fov(int32_t o, int32_t f) = 0;
  virtual void SetFov(int32_t o, int32_t f, double v, int32_t choice) = 0;
  virtual void FillFov(int32_t o, int32_t choice) = 0;
};

class DocSource : public Source {
 public:
  explicit DocSource(SceneDoc& d) : doc(d) {}
  int32_t Ctl(int32_t o) override { return ObjectRow(doc, o).Int(OBJ_FILTCTL, 0); }
  int32_t Shot(int32_t o) override { return ObjectRow(doc, o).Int(OBJ_SHOT, 0); }
  // The object itself is the default parent, which ends the camera walk in DistanceFilter.
  int32_t Parent(int32_t o) override { return ObjectRow(doc, o).Int(OBJ_PARENT, o); }
  double Rate(int32_t s) override {
    return ShotRow(doc, s).Rate();
  }
  int32_t Start(int32_t s) override { return ShotRow(doc, s).Start(); }
  int32_t End(int32_t s) override { return ShotRow(doc, s).Int(SHOT_END, -1); }
  double Freq(int32_t o, int32_t f) override { return GetObjFiltFrq(doc, o, f); }
  double Strength(int32_t o, int32_t f) override { return GetObjFiltStr(doc, o, f); }
  bool HasSolved(int32_t o) override { return ObjectRow(doc, o).PathCount() > 0; }
  int32_t Path(int32_t o, int32_t f, HexKey& k, int32_t c) override { return GetObjPathKey(doc, o, f, k, c); }
  void SetPath(int32_t o, int32_t f, const HexKey& k, int32_t c) override { SetObjPathKey(doc, o, f, k, c); }
  void FillPath(int32_t o, int32_t c) override { FillObjPathFromKeys(doc, o, c != 0, true); }
  void KeyDistance(int32_t o, int32_t f, double d) override { KeyObjDistCns(doc, o, f, d); }
  // Reads the history track once it holds any sample, else the seed track, whichever track the
  // caller is going to write.
  double Fov(int32_t o, int32_t f) override {
    double v = 0.0;
    if (ObjectRow(doc, o).FovCount() > 0)
      GetObjFovHistKey(doc, o, f, v);
    else
      GetObjFovSeedKey(doc, o, f, v);
    return v;
  }
  void SetFov(int32_t o, int32_t f, double v, int32_t c) override {
    if (c != 0)
      SetObjFovSeed(doc, o, f, v, kSampleKey);
    else
      SetObjFovHist(doc, o, f, v, kSampleKey);
  }
  void FillFov(int32_t o, int32_t c) override { FillObjFovFromKeys(doc, o, c != 0, true); }
  SceneDoc& doc;
};

// Has one track to write: the choice passed to the setters and fills is ignored and 0 is used, and
// distance keys are dropped. Reads of the path still honour their choice.
class PhaseSource : public Source {
 public:
  explicit PhaseSource(PathFilterScene p) : sh(p.shots), ob(p.objects), pa(p.paths) {}
  int32_t Ctl(int32_t o) override { return ob.GetObjFiltCtl(o); }
  int32_t Shot(int32_t o) override { return ob.ObjShot(o); }
  int32_t Parent(int32_t o) override { return ob.ObjParent(o); }
  double Rate(int32_t s) override { return sh.GetShotRate(s); }
  int32_t Start(int32_t s) override { return sh.GetShotStart(s); }
  int32_t End(int32_t s) override { return sh.GetShotEnd(s); }
  double Freq(int32_t o, int32_t f) override { return ob.GetObjFiltFrq(o, f); }
  double Strength(int32_t o, int32_t f) override { return ob.GetObjFiltStr(o, f); }
  bool HasSolved(int32_t o) override { return pa.HasObjPath(o, false); }
  int32_t Path(int32_t o, int32_t f, HexKey& k, int32_t c) override { return pa.GetObjPathKey(o, f, k, c); }
  void SetPath(int32_t o, int32_t f, const HexKey& k, int32_t) override { pa.SetObjPathKey(o, f, k, 0); }
  void FillPath(int32_t o, int32_t) override { pa.FillObjPathFromKeys(o, 0, 1); }
  void KeyDistance(int32_t, int32_t, double) override {}
  double Fov(int32_t o, int32_t f) override {
    double v = 0.0;
    pa.GetObjFov(o, f, v);
    return v;
  }
  void SetFov(int32_t o, int32_t f, double v, int32_t) override { pa.SetObjFovHist(o, f, v, kSampleKey); }
  void FillFov(int32_t o, int32_t) override { pa.FillObjFovFromKeys(o, 0, 1); }
  const ShotScene& sh;
  const ObjectScene& ob;
  PathScene& pa;
};

struct Range {
  int32_t first = 0, last = -1;
  double rate = 0.0;
  // Both ends are included, so 10..14 gives 5; a last frame before the first gives 0 or less,
  // which callers test before sizing arrays.
  int32_t Count() const { return last - first + 1; }
};

Range RangeOf(Source& s, int32_t o, int32_t first, int32_t last) {
  const int32_t shot = s.Shot(o);
  Range r;
  r.rate = s.Rate(shot);
  r.first = first < 0 ? s.Start(shot) : first;
  r.last = last < 0 ? s.End(shot) : last;
  return r;
}

// Entry i belongs to frame r.first + i, the same indexing as the sample arrays, so LowPassSeries
// can pair them by position.
void Settings(Source& s, int32_t o, const Range& r, Tab<double>& freq, Tab<double>& str) {
  const int32_t n = r.Count();
  freq.SetCount(n);
  str.SetCount(n);
  for (int32_t i = 0; i < n; ++i) {
    freq[i] = s.Freq(o, r.first + i);
    str[i] = s.Strength(o, r.first + i);
  }
}

// Moves each sample along the line from the camera to the object so that its length becomes the
// filtered distance; the direction is kept. An object that is its own root is measured from the
// origin. Without the FILT_DIST bit nothing is written or filled.
void DistanceFilter(Source& s, int32_t o, int32_t readChoice, int32_t writeChoice, bool keyDistance, int32_t first,
                    int32_t last) {
  if (!(s.Ctl(o) & FILT_DIST)) return;
  int32_t cam = o;
  // Climbs to the topmost parent, which serves as the camera; the step limit ends the walk if the
  // parent links form a loop.
  for (int32_t step = 0; step < 1000; ++step) {
    const int32_t p = s.Parent(cam);
    if (p == cam || p < 0) break;
    cam = p;
  }
  const Range r = RangeOf(s, o, first, last);
  const int32_t n = r.Count();
  if (n > 0) {
    Tab<double> freq, str, dist, out;
    Settings(s, o, r, freq, str);
    Tab<HexKey> own;
    Tab<Vector> centre;
    own.SetCount(n);
    centre.SetCount(n);
    dist.SetCount(n);
    for (int32_t i = 0; i < n; ++i) {
      s.Path(o, r.first + i, own[i], readChoice);
      centre[i] = Vector();
      if (cam != o) {
        HexKey c;
        s.Path(cam, r.first + i, c, readChoice);
        centre[i] = Pos(c);
      }
      dist[i] = (Pos(own[i]) - centre[i]).Length();
    }
    LowPassSeries(dist, out, r.rate, freq, str);
    for (int32_t i = 0; i < n; ++i) {
      HexKey k = own[i];
      // A distance of 10 filtered to 9 gives 0.9, so the offset from the centre shrinks by a
      // tenth. At distance 0 there is no direction to scale, and the factor 0 avoids the division.
      const double factor = dist[i] != 0.0 ? out[i] / dist[i] : 0.0;
      SetPos(k, centre[i] + (Pos(k) - centre[i]) * factor);
      k.valid = kSampleKey;
      k.keytypes = (k.keytypes & ~PATH_KEY_SKIP_POSITION) | PATH_KEY_POSITION;
      if (keyDistance) s.KeyDistance(o, r.first + i, out[i]);
      s.SetPath(o, r.first + i, k, writeChoice);
    }
  }
  s.FillPath(o, writeChoice);
}

// Filters the channels whose bits are set in the control value, then the distance if its bit is
// set too. Samples come from track 0 when the object has a solved path, else from track 1.
void PathFilter(Source& s, int32_t o, int32_t choice, int32_t first, int32_t last, bool phase) {
  const bool solved = s.HasSolved(o);
  const int32_t readChoice = solved ? 0 : 1;
  // An unsolved object in the document is written to track 1 even if the caller asked for 0; a
  // phase writes 0 in either case.
  const int32_t writeChoice = phase ? 0 : solved ? choice : 1;
  const int32_t ctl = s.Ctl(o);
  if (ctl & FILT_PATH) {
    const Range r = RangeOf(s, o, first, last);
    const int32_t n = r.Count();
    if (n > 0) {
      Tab<double> freq, str, series[6], out;
      Settings(s, o, r, freq, str);
      Tab<int32_t> valid, keytypes;
      valid.SetCount(n);
      keytypes.SetCount(n);
      for (auto& c : series) c.SetCount(n);
      // Hides the frame parameter of the same name inside this block; the range is already taken,
      // and the distance pass below sees the parameter again.
      HexKey last{};
      for (int32_t i = 0; i < n; ++i) {
        HexKey k;
        s.Path(o, r.first + i, k, readChoice);
        valid[i] = k.valid;
        keytypes[i] = k.keytypes;
        // An invalid sample repeats the last valid one: the series has no holes.
        if (k.valid != 0) last = k;
        for (int c = 0; c < 6; ++c) series[c][i] = last.Channel(c);
      }
      Tab<double> filtered[6];
      // Bit c of the control value selects channel c; an unselected channel is copied unchanged,
      // because the key written below carries all six.
      for (int c = 0; c < 6; ++c) {
        if (ctl & (1 << c))
          LowPassSeries(series[c], filtered[c], r.rate, freq, str);
        else
          for (int32_t i = 0; i < n; ++i) filtered[c].Append(series[c][i]);
      }
      for (int32_t i = 0; i < n; ++i) {
        // Invalid frames only lent a repeated value to the series; they get no key of their own.
        if (valid[i] == 0) continue;
        HexKey k;
        for (int c = 0; c < 6; ++c) k.Channel(c) = filtered[c][i];
        k.valid = kSampleKey;
        int32_t kt = keytypes[i];
        // A filtered channel c gets bit c set and bit 8 + c cleared: for channel 2, 0x4 is set and
        // 0x400 cleared. Bits of unfiltered channels stay as read.
        for (int c = 0; c < 6; ++c)
          if (ctl & (1 << c)) kt = (kt & ~(1 << (8 + c))) | (1 << c);
        k.keytypes = kt;
        s.SetPath(o, r.first + i, k, writeChoice);
      }
    }
    // Runs even for an empty range, as in the other two filters.
    s.FillPath(o, writeChoice);
  }
  // Distances are keyed only in the document and only when the write goes to a nonzero track.
  if (ctl & FILT_DIST) DistanceFilter(s, o, 2, writeChoice, !phase && writeChoice != 0, first, last);
}

void FovFilter(Source& s, int32_t o, int32_t choice, int32_t first, int32_t last) {
  if (!(s.Ctl(o) & FILT_FOV)) return;
  const Range r = RangeOf(s, o, first, last);
  const int32_t n = r.Count();
  if (n > 0) {
    Tab<double> freq, str, fov, out;
    Settings(s, o, r, freq, str);
    fov.SetCount(n);
    // All values are read before any is stored, since the document's choice of track to read
    // depends on its history count, which storing could change.
    for (int32_t i = 0; i < n; ++i) fov[i] = s.Fov(o, r.first + i);
    LowPassSeries(fov, out, r.rate, freq, str);
    for (int32_t i = 0; i < n; ++i) s.SetFov(o, r.first + i, out[i], choice);
  }
  s.FillFov(o, choice);
}

}  // namespace

// The output must be a different array from the input: the window reaches back to samples whose
// results are already written. Settings arrays shorter than the series leave the remaining samples
// unchanged.
void LowPassSeries(const Tab<double>& in, Tab<double>& out, double rate, const Tab<double>& frequency,
                   const Tab<double>& strength) {
  const int32_t n = in.Count();
  out.SetCount(n);
  rate = Usable(rate);
  for (int32_t i = 0; i < n; ++i) {
    const double f = i < frequency.Count() ? Usable(frequency[i]) : 0.0;
    const double s = i < strength.Count() ? Usable(strength[i]) : 0.0;
    out[i] = in[i];
    if (f == 0.0 || s == 0.0 || rate == 0.0) continue;
    const double half = std::nearbyint(rate / f + 0.4);
    // Compared as a double before the cast, because a tiny frequency can make the half-width too
    // large for an int32_t.
    int32_t e = half > n ? n : static_cast<int32_t>(half);
    // The window shrinks evenly on both sides near the ends, so it stays centred and the first and
    // last samples keep their values.
    e = std::min({e, i, n - 1 - i});
    if (e <= 0) continue;
    double sum = in[i], wsum = 1.0;
    for (int32_t k = 1; k <= e; ++k) {
      // The weight falls from 1 at the centre to 0.08 at k = e. At rate 24 and frequency 6, 4.4
      // rounds to e = 4, the weights are about 0.87, 0.54, 0.21 and 0.08, and wsum comes to 4.4.
      const double w = 0.54 - 0.46 * std::cos(M_PI * (k + e) / e);
      sum += w * (in[i - k] + in[i + k]);
      wsum += 2.0 * w;
    }
    out[i] = (1.0 - s) * in[i] + s * (sum / wsum);
  }
}

void FilterObjPath(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last) {
  DocSource s(doc);
  PathFilter(s, o, choice, first, last, false);
}

// Runs the distance pass alone. Unlike FilterObjPath it writes to the track asked for, solved or
// not.
void ApplyObjPathFilter(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last) {
  DocSource s(doc);
  DistanceFilter(s, o, 2, choice, choice != 0, first, last);
}

void FilterObjFov(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last) {
  DocSource s(doc);
  FovFilter(s, o, choice, first, last);
}

void PhaseFilterObjPath(PathFilterScene phase, int32_t o, int32_t first, int32_t last) {
  PhaseSource s(phase);
  PathFilter(s, o, 0, first, last, true);
}

void PhaseApplyObjPathFilter(PathFilterScene phase, int32_t o, int32_t first, int32_t last) {
  PhaseSource s(phase);
  DistanceFilter(s, o, 2, 0, false, first, last);
}

void PhaseFilterObjFov(PathFilterScene phase, int32_t o, int32_t first, int32_t last) {
  PhaseSource s(phase);
  FovFilter(s, o, 0, first, last);
}
