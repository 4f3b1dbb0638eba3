// The stabiliser's reference track, auto-scaling and centre point.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/errlog.h"
#include "foundation/tab.h"
#include "scene/doc.h"
#include "scene/shotfield.h"
#include "scene/shotpre.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepwarp.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest integer (halves to even) with bit 0 set.
int32_t OddRound(double x) {
  // Rounding comes before the bit is set, so an even result moves up by one: 2 * 24 / 1 = 48 gives
  // 49. An odd length gives the window a centre sample.
  const double r = std::nearbyint(x);
  const double lim = 1 << 30;
  return static_cast<int32_t>(std::clamp(r, -lim, lim)) | 1;
}

// The largest odd number not above n for n of 1 or more: 10 gives 9, and 9 stays 9.
int32_t OddLimit(int32_t n) { return (n - 1) | 1; }

// o is the distance from the centre, 0 to h. The weight is 1 at o = 0 and 0.08 at o = h. L must
// exceed 1, or the division is by zero; WindowAt returns before that case.
double Hamming(int32_t o, int32_t h, int32_t L) { return 0.54 - 0.46 * std::cos(2 * kPi * (h - o) / (L - 1)); }
// Falls from 1 at the centre to about 0 at o = h, so the outermost samples hardly count.
double Blackman(int32_t o, int32_t h, int32_t L) {
  const double t = static_cast<double>(h - o) / (L - 1);
  return 0.42 - 0.5 * std::cos(2 * kPi * t) + 0.08 * std::cos(4 * kPi * t);
}

// The truncated, renormalised window average at sample i.
template <class W>
double WindowAt(const std::vector<double>& x, size_t i, int32_t L, W w) {
  if (L <= 1) return x[i];
  const int32_t h = (L - 1) / 2;
  const int64_t n = static_cast<int64_t>(x.size());
  double sum = 0, wsum = 0;
  for (int32_t o = -h; o <= h; ++o) {
    const int64_t k = static_cast<int64_t>(i) + o;
    // Samples beyond the ends are left out rather than repeated. With L = 5 at sample 0, offsets
    // -2 and -1 drop out, and dividing by the weights actually used keeps a constant series
    // constant.
    if (k < 0 || k >= n) continue;
    const double wt = w(std::abs(o), h, L);
    sum += wt * x[static_cast<size_t>(k)];
    wsum += wt;
  }
  return wsum > 0 ? sum / wsum : x[i];
}

double RateOf(const SceneDb& db, int32_t shot) {
  // The rate ends up in window lengths, so a zero, negative or non-finite one is replaced by 24.
  const double r = ShotRow(db, shot).Rate();
  return r > 0 && std::isfinite(r) ? r : 24.0;
}

bool InterlaceKnown(int32_t mode) { return mode >= 0 && mode <= 4; }

// Frame f of the stabiliser's path k (0 actual, 1 reference); zero outside it.
Vector TrackElement(const SceneDb& db, int32_t shot, int32_t k, int32_t f) {
  // Only the upper end is tested; f must not be negative. LoadActual meets this by checking first
  // beforehand.
  return f < ShotRow(db, shot).GyroPathCount(k) ? ShotRow(db, shot).GyroPath(k, f) : Vector();
}

// The warp plan of a frame, as the fetcher would build it.
std::unique_ptr<PrepWarpPlan> FramePlan(SceneDoc& doc, int32_t shot, int32_t frame, FetchRequest* keep = nullptr) {
  FetchRequest r;
  BuildFetchRequest(r, doc, shot, frame, BOTH_STAGES);
  ShotCacheTable& shots = DocShotCacheTable(doc);
  std::unique_ptr<PrepWarpPlan> plan(MakePrepWarpPlan(r, FieldOfFrame(doc, shot, frame), ShotReaderWidth(shots, shot),
                                                      ShotReaderHeight(shots, shot), 0));
  if (keep) CopyFetchRequest(*keep, r);
  return plan;
}

}  // namespace

// The window spans about two periods of the frequency. The floor of 0.01 keeps a zero frequency
// from dividing by zero: at rate 24 it asks for 4801 taps, which the series length then cuts down.
int32_t HammingTaps(double rate, double freq, int32_t n) {
  return std::min(OddRound(2 * rate / std::max(freq, 0.01)), OddLimit(n));
}

int32_t BlackmanTaps(double rate, double freq, int32_t n) {
  const int32_t B = OddRound(3 * rate / std::max(freq, 0.01));
  // The longer window is taken only when the series is over four times its length. At rate 24 and
  // frequency 1, B is 73, so it needs at least 293 samples. The product is 64-bit because B can
  // reach about 2^30.
  if (static_cast<int64_t>(4) * B < n) return std::min(B, OddLimit(n));
  return 0;
}

StabFilter::StabFilter(SceneDoc& d, int32_t s) : doc(d), shot(s) {
  mode = GetShotGyroMode(doc, shot);
  first = ShotRow(doc, shot).Start();
  last = ShotRow(doc, shot).End();
  interlace = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  rate = RateOf(doc, shot);
  // In modes 1 and 2 the two fields are filtered as separate series, each with half the samples
  // per second.
  if (interlace == 1 || interlace == 2) rate /= 2;
  freqKeys = ShotRow(doc, shot).ListCount(SHOT_GYRO_FREQ);
  // An unusable frame range leaves the vectors empty. LoadActual makes the same test and returns
  // false, so they are not indexed then.
  if (first < 0 || last < first) return;
  // Indexed by absolute frame, so entries below first exist but stay zero. Without frequency keys
  // all of it stays zero and the filters fall back on their 0.01 floor.
  freq.assign(static_cast<size_t>(last) + 1, 0.0f);
  if (freqKeys > 0) {
    GenKeyCurve curve(&doc, 1, A_SHOT, shot, SHOT_GYRO_FREQ);
    for (int32_t f = first; f <= last; ++f) freq[f] = static_cast<float>(curve.Eval1(f));
  }
  actual.assign(static_cast<size_t>(last) + 1, Vector());
  reference.assign(static_cast<size_t>(last) + 1, Vector());
}

bool StabFilter::LoadActual() {
  if (ShotRow(doc, shot).GyroPathCount(0) <= 0 || first < 0 || last < first) return false;
  // Both bits are needed: 0x01 switches pan and tilt on, 0x20 pegs them. Pegged values stay as
  // stored; otherwise the inverse rotation is used.
  const bool pegged = (mode & 0x21) == 0x21;
  for (int32_t f = first; f <= last; ++f) {
    actual[f] = TrackElement(doc, shot, 0, f);
    if (!pegged) actual[f] = AnglesZXYNormalized(Transform::Inverse(TrackRotation(actual[f])));
  }
  // Averaging needs continuous angles: 3.1 and -3.1 are close as directions but average to 0.
  // Unwrapped, the second becomes about 3.183.
  if (!pegged) UnwrapPanRoll(actual, first, last);
  return true;
}

void StabFilter::MakeReference() {
  std::fill(reference.begin(), reference.end(), Vector());
  const bool fields = (interlace == 1 || interlace == 2) && last > first;
  auto peg = [&](int k) {
    for (int32_t f = first; f <= last; ++f) {
      // Each field is pegged to its own first frame: with first = 10, frames 12 and 14 take frame
      // 10, and 11 and 13 take frame 11.
      const int32_t from = fields && ((f - first) & 1) ? first + 1 : first;
      const Vector& a = actual[from];
      double* dst = &reference[f].x;
      // Components are reached by index from x (0 pan, 1 tilt, 2 roll), so Vector must keep its
      // three doubles adjacent and in that order.
      dst[k] = (&a.x)[k];
    }
  };
  auto copy = [&](int k) {
    for (int32_t f = first; f <= last; ++f) (&reference[f].x)[k] = (&actual[f].x)[k];
  };
  // Pan and tilt share bits 0x01 and 0x20, while roll has its own pair, 0x02 and 0x40. A component
  // that is switched off copies the actual track.
  if (!(mode & 0x01)) {
    copy(0), copy(1);
  } else if (mode & 0x20) {
    peg(0), peg(1);
  } else {
    FilterComponent(0), FilterComponent(1);
  }
  if (!(mode & 0x02))
    copy(2);
  else if (mode & 0x40)
    peg(2);
  else
    FilterComponent(2);
}

void StabFilter::FilterComponent(int k) {
  const bool fields = interlace == 1 || interlace == 2;
  for (int series = 0; series < (fields ? 2 : 1); ++series) {
    std::vector<int32_t> frames;
    // Field series take every second frame; a one-frame shot leaves the second series empty.
    for (int32_t f = first + series; f <= last; f += fields ? 2 : 1) frames.push_back(f);
    if (frames.empty()) continue;
    std::vector<double> x, fr, out;
    for (int32_t f : frames) {
      x.push_back((&actual[f].x)[k]);
      fr.push_back(freq[f]);
    }
    // With one key or none the frequency is the same throughout, so the first sample's value
    // serves the whole series.
    if (freqKeys > 1)
      FilterVarying(x, fr, out);
    else
      FilterSteady(x, fr[0], out);
    for (size_t i = 0; i < frames.size(); ++i) (&reference[frames[i]].x)[k] = out[i];
  }
}

void StabFilter::FilterVarying(const std::vector<double>& x, const std::vector<double>& f,
                               std::vector<double>& out) const {
  const int32_t n = static_cast<int32_t>(x.size());
  out.resize(x.size());
  // The length is worked out afresh from each sample's own frequency, always with the Hamming
  // window.
  for (int32_t i = 0; i < n; ++i) out[i] = WindowAt(x, i, HammingTaps(rate, f[i], n), Hamming);
}

void StabFilter::FilterSteady(const std::vector<double>& x, double f, std::vector<double>& out) const {
  const int32_t n = static_cast<int32_t>(x.size());
  out.resize(x.size());
  const int32_t B = BlackmanTaps(rate, f, n);
  const int32_t H = HammingTaps(rate, f, n);
  for (int32_t i = 0; i < n; ++i) out[i] = B ? WindowAt(x, i, B, Blackman) : WindowAt(x, i, H, Hamming);
}

void RefilterShotGyro(SceneDoc& doc, int32_t shot) {
  StabFilter s(doc, shot);
  // Tested before anything is computed, since the mode decides whether frames form one series or
  // two.
  if (!InterlaceKnown(s.interlace)) {
    char line[160];
    std::snprintf(line, sizeof line, "Stabilizer: shot %d has an unknown interlace mode %d; its reference track is left as it was.",
                  static_cast<int>(shot), static_cast<int>(s.interlace));
    LogAndShowError(line);
    return;
  }
  if (!s.LoadActual()) return;
  s.MakeReference();
  Tab<Vector> path;
  // The path starts at frame 0, so the entries before first go in as zeros and the index stays the
  // frame number.
  for (const Vector& v : s.reference) path.Append(v);
  SetShotGyroPath(doc, 1, shot, path, s.first, s.last);
}

double StabFrameExcess(SceneDoc& doc, int32_t shot, int32_t frame, double B[4]) {
  const std::unique_ptr<PrepWarpPlan> plan = FramePlan(doc, shot, frame);
  plan->SourceBounds(B);
  const double zero[2] = {0, 0};
  double c[2] = {0, 0};
  plan->OutputToSource(zero, c);
  auto ratio = [](double edge, double centre, double side) {
    const double d = side - centre;
    return d != 0 ? (edge - centre) / d : 0.0;
  };
  // Reach is measured from where the output centre lands, not from the source centre. With the
  // centre at 0.2 and the right edge at 1.16, 0.96 / 0.8 = 1.2, and zooming by 1.2 about that
  // centre puts the edge back on 1.
  return std::max({0.0, ratio(B[0], c[0], -1), ratio(B[1], c[1], -1), ratio(B[2], c[0], 1), ratio(B[3], c[1], 1)});
}

void AutoScaleShotStab(SceneDoc& doc, int32_t shot) {
  const int32_t mode = GetShotGyroMode(doc, shot);
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  if (first < 0 || last < first) return;
  UnkeyShotGyroFixScl(doc, shot, 0, 8);
  // Measuring starts from scale 1, so an earlier result does not feed into this one.
  KeyShotGyroFixScl(doc, shot, 0, 1.0);
  if (mode & 0x08) UnkeyShotGyroFixMot(doc, shot, 0, 8);
  const double maxScale = ShotRow(doc, shot).Dbl(SHOT_GYRO_MAXSCL, 0.0);
  const double aspect = ShotRow(doc, shot).SrcAspect() > 0 ? ShotRow(doc, shot).SrcAspect() : 1.0;
  // Counts how often each frame was the worst. A frame that reaches 16 is skipped, which
  // guarantees that the outer loop ends.
  std::vector<int32_t> tries(static_cast<size_t>(last) + 1, 0);
  double box[4];
  for (;;) {
    int32_t worst = -1;
    double excess = 0;
    for (int32_t f = first; f <= last; ++f) {
      if (tries[f] >= 16) continue;
      const double e = StabFrameExcess(doc, shot, f, box);
      if (worst < 0 || e > excess) worst = f, excess = e;
    }
    if (worst < 0 || excess <= 1) return;
    ++tries[worst];
    // Bit 0x04 gives the worst frame its own scale key; otherwise a single key at frame 0 serves
    // the shot. Either way other frames may change, so each pass measures them all again.
    const int32_t g = (mode & 0x04) ? worst : 0;
    const double s0 = GetShotGyroFixScl(doc, shot, g);
    double a = excess;
    for (int i = 0; i < 10; ++i) {
      // The extra 0.1 percent aims just inside the edge: an excess of 1.2 at scale 1 keys 1.2012,
      // which should measure about 0.999 and end the loop. Otherwise a is corrected by the new
      // excess, up to ten times.
      KeyShotGyroFixScl(doc, shot, g, s0 * a * 1.001);
      const double e = StabFrameExcess(doc, shot, worst, box);
      if (e >= 0.995 && e < 1) break;
      a *= e;
    }
    if (GetShotGyroFixScl(doc, shot, g) <= maxScale) continue;
    KeyShotGyroFixScl(doc, shot, g, maxScale);
    if (!(mode & 0x08)) {
      // At the largest scale and with no offset allowed nothing more can be done, so the frame is
      // taken out of the search.
      tries[worst] = 16;
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      StabFrameExcess(doc, shot, worst, box);
      // When both opposite sides stick out, a shift would only trade one for the other.
      if ((box[0] < -1 && box[2] > 1) || (box[1] < -1 && box[3] > 1)) break;
      GenKeyCurve mot(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
      double pt[2] = {0, 0};
      mot.Eval2(worst, pt);
      const double ph = GetShotGyroFixFov(doc, shot, worst) / 2;
      const double pv = std::atan(std::tan(ph) / aspect);
      bool moved = false;
      // The overshoot, in half image widths, is turned into an angle in proportion to the half
      // field of view: 0.1 over at ph = 0.4 shifts pan by 0.04. This is approximate, hence the
      // repeated measuring.
      if (box[2] > 1) pt[0] -= (box[2] - 1) * ph, moved = true;
      if (box[0] < -1) pt[0] += (-1 - box[0]) * ph, moved = true;
      if (box[3] > 1) pt[1] -= (box[3] - 1) * pv, moved = true;
      if (box[1] < -1) pt[1] += (-1 - box[1]) * pv, moved = true;
      if (!moved) break;
      mot.SetKey2(worst, pt[0], pt[1]);
    }
  }
}

Point StabCenterPoint(SceneDoc& doc, int32_t shot, int32_t frame) {
  FetchRequest r;
  const std::unique_ptr<PrepWarpPlan> plan = FramePlan(doc, shot, frame, &r);
  const StabFrame& s = FieldOfFrame(doc, shot, frame) == 1 ? r.stabB : r.stabA;
  Transform M1;
  M1.RotFromAnglesZXY(Vector(0, 0, s.fixRotation));
  // Only rows 0 and 1 are scaled; row 2, which carries the view axis, keeps its length.
  if (s.fixScale != 1)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) M1.m[i][j] *= s.fixScale;
  const bool pegged = (GetShotGyroMode(doc, shot) & 0x21) == 0x21;
  const Transform M2 = pegged ? RotProduct(M1, TrackRotation(Vector(s.ref[0], s.ref[1], s.ref[2]))) : M1;
  const Transform M3 = RotProduct(M2, TrackRotation(Vector(s.fixMotion[0], s.fixMotion[1], 0)));
  // Dividing by g puts the image sides at -1 and 1: with a 90 degree field of view g is 1, and an
  // axis panned by 45 degrees lands on a side. The second entry uses the vertical tangent g / a
  // and flips the sign.
  const double g = std::tan(s.fixFov / 2), a = r.srcAspect;
  Transform P;
  P.m[0][0] = 1 / g;
  P.m[1][1] = -a / g;
  P.m[2][2] = -1;
  const Transform M4 = RotProduct(M3, P);
  // An axis parallel to the image plane meets it nowhere, so a default point is returned.
  if (M4.m[2][2] == 0) return Point();
  return Point(M4.m[2][0] / M4.m[2][2], M4.m[2][1] / M4.m[2][2]);
}
