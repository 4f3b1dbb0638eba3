/*
 * Estimates how an object's image moved between two frames and applies such a model to points.
 * Estimate first tries FromTrackers, which fits a shift or a shift with rotation to the trackers
 * valid at both frames. Failing that, it ranks the blips of each frame, proposes a shift from each
 * plausible pair of blips, checks it against their neighbours, and then scores it by how many
 * strong blips match in both directions. The shift with the smallest mean distance wins; when
 * nothing qualifies the identity is returned.
 */
#include "features/coarse.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "features/blipgrid.h"
#include "features/blipparm.h"
#include "foundation/config.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

// The factors in modes 2 and 3 are complete, not offsets from the identity, so c[1] and c[8] must
// be 1 for a pure shift. Mode 1 ignores them.
void CoarseCoef::Map(float x, float y, float& ox, float& oy) const {
  const double X = x, Y = y;
  switch (mode) {
    case 1:
      ox = static_cast<float>(X + c[0]);
      oy = static_cast<float>(Y + c[6]);
      return;
    case 2:
      ox = static_cast<float>(c[0] + c[1] * X + c[2] * Y);
      oy = static_cast<float>(c[6] + c[7] * X + c[8] * Y);
      return;
    case 3:
      ox = static_cast<float>(c[0] + c[1] * X + c[2] * Y + c[3] * X * X + c[4] * X * Y + c[5] * Y * Y);
      oy = static_cast<float>(c[6] + c[7] * X + c[8] * Y + c[9] * X * X + c[10] * X * Y + c[11] * Y * Y);
      return;
    default:
      ox = x, oy = y;
  }
}

// Both sizes are above 0 on return, which Estimate relies on when it divides by them.
void AutoTrackImageSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) {
  if (CurrentDocHooks().ShotImageSize(doc, shot, 0, w, h) && w > 0 && h > 0) return;
  w = ShotRow(doc, shot).Int(SHOT_IMGWIDTH, 0);
  h = ShotRow(doc, shot).Int(SHOT_IMGHEIGHT, 0);
  if (w <= 0 || h <= 0) w = 1920, h = 1080;
}

namespace {

struct Profile {
  // m1st is the least support a shift needs, n1st and n2nd set the sizes of the strong group and
  // its extension, mmat limits the candidates kept, and enac 0 turns blip matching off.
  int32_t m1st, n1st, n2nd, mmat, mxad, enac;
  // adjd is the neighbour search radius, cdis the neighbour tolerance in big-blip sizes, mpan the
  // largest shift per axis, and rctr how far from the centre a later-frame blip may lie to propose
  // a shift.
  double adjd, cdis, mpan, rctr;
};

Profile ReadProfile(const SceneDoc& doc, int32_t object) {
  const uint32_t sec = static_cast<uint32_t>(ObjectRow(doc, object).CocoConfig());
  const auto I = [&](const char* k) { return ConfigGetInt(AppConfig, sec, ConfigTag(k)); };
  const auto D = [&](const char* k) { return ConfigGetDouble(AppConfig, sec, ConfigTag(k)); };
  Profile p{};
  p.m1st = I("m1st"), p.n1st = I("n1st"), p.n2nd = I("n2nd"), p.mmat = I("mmat");
  // The neighbour lists hold at most MAX_ADJACENT entries.
  p.mxad = std::clamp(I("mxad"), 0, MAX_ADJACENT);
  p.enac = I("enac");
  p.adjd = D("adjd"), p.cdis = D("cdis"), p.mpan = D("mpan"), p.rctr = D("rctr");
  return p;
}

// Needs the entries sorted by amplitude. Blips tied with the last one taken are kept too, so
// amplitudes 9, 7, 7, 5 with n = 2 give 3; n = 0 stays 0.
int32_t GrowRun(const CoarseBlipSet& s, int32_t n) {
  const int32_t count = static_cast<int32_t>(s.e.size());
  n = std::clamp(n, 0, count);
  while (n > 0 && n < count && s.e[static_cast<size_t>(n)].blip.amplitude == s.e[static_cast<size_t>(n - 1)].blip.amplitude)
    ++n;
  return n;
}

void BuildSet(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t object, const Profile& p, bool later,
              int32_t w, int32_t h, double aspect, CoarseBlipSet& s, BlipGridStore& store,
              std::unique_ptr<BlipGrid>& grid) {
  const int32_t n = BlipCount(doc, shot, frame);
  const Blip* b = BlipData(doc, shot, frame);
  // Only the leading run of blips with the first one's size is used, so the list's order matters.
  // An empty frame never reads b[0].
  for (int32_t i = 0; i < n && b[i].size == b[0].size; ++i)
    if (b[i].obj == object) s.e.push_back({i, b[i]});
  std::stable_sort(s.e.begin(), s.e.end(),
                   [](const CoarseBlipSet::Entry& a, const CoarseBlipSet::Entry& c) {
                     return a.blip.amplitude > c.blip.amplitude;
                   });
  s.g1 = GrowRun(s, p.n1st);
  s.g = GrowRun(s, s.g1 + std::max(p.n2nd, 0));
  grid = std::make_unique<BlipGrid>(s.g, w, h, aspect, &store);
  // Added in entry order, so an index answered by the grid is also an index into s.e; the matching
  // in Estimate depends on this.
  for (int32_t i = 0; i < s.g; ++i) grid->Add(s.e[static_cast<size_t>(i)].blip.type, 0, s.e[static_cast<size_t>(i)].blip.u, s.e[static_cast<size_t>(i)].blip.v);
  s.adj.assign(static_cast<size_t>(s.g), {});
  int32_t idx[MAX_ADJACENT];
  double dist[MAX_ADJACENT];
  for (int32_t i = 0; i < s.g; ++i) {
    const Blip& bl = s.e[static_cast<size_t>(i)].blip;
    const int32_t k = grid->Nearest(p.adjd, -1, 0, bl.u, bl.v, p.mxad, idx, dist);
    for (int32_t m = 0; m < k; ++m) {
      if (idx[m] == i) continue;
      // Each later-frame neighbour must be found again in the earlier frame, so only the strong
      // group counts here. The earlier frame keeps its extended group, where a blip that was
      // weaker then can still be found.
      if (later && idx[m] >= s.g1) continue;
      s.adj[static_cast<size_t>(i)].push_back(idx[m]);
    }
  }
}

struct Cand {
  int32_t bi, aj;
  double du, dv;
  int32_t support;
  double mean;
};

// Nearest unambiguous point of the grid; -1 when none or ambiguous.
int32_t Unambiguous(const BlipGrid& g, double r, double margin, int32_t type, double u, double v, double& d) {
  int32_t idx[2];
  double dist[2];
  const int32_t k = g.Nearest(r, type, 0, u, v, 2, idx, dist);
  // Two points almost equally near could swap, so neither is taken: distances 0.010 and 0.012
  // differ by 0.002, less than a margin of 1/360. On -1, d is left unset.
  if (k == 0 || (k == 2 && dist[1] - dist[0] < margin)) return -1;
  d = dist[0];
  return idx[0];
}

}  // namespace

// On false, out is untouched. One tracker gives a shift; two or more give a rotation about the
// centroids, with no change of scale.
bool CoarseEstimator::FromTrackers(SceneDoc& doc, int32_t object, int32_t fa, int32_t fb, CoarseCoef& out) {
  TrkAxs& axs = Trk(doc);
  std::vector<Point> pa, pb;
  const int32_t n = axs.NTrkInObj(object);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (t < 0 || !axs.IsTrkShown(t)) continue;
    Point a, b;
    double fom = 0;
    if (!(axs.GetTrkFrame(t, fa, a, fom, false) & 4) || !(axs.GetTrkFrame(t, fb, b, fom, false) & 4)) continue;
    pa.push_back(a), pb.push_back(b);
  }
  if (pa.empty()) return false;
  out.Clear();
  Point ma, mb;
  for (size_t i = 0; i < pa.size(); ++i) ma = ma + pa[i], mb = mb + pb[i];
  ma = ma * (1.0 / pa.size()), mb = mb * (1.0 / pb.size());
  out.mode = 1;
  out.c[0] = mb.x - ma.x;
  out.c[6] = mb.y - ma.y;
  if (pa.size() >= 2) {
    // The angle of the last tracker off the centroids (earlier ones are formed
    // and replaced).
    double theta = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
      const Point a = pa[i] - ma, b = pb[i] - mb;
      if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) continue;
      const double t = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
      theta = t - 2 * std::numbers::pi * std::round(t / (2 * std::numbers::pi));
    }
    const double c = std::cos(theta), s = std::sin(theta);
    out.mode = 2;
    out.c[1] = c, out.c[2] = -s, out.c[7] = s, out.c[8] = c;
    // Chosen so that centroid ma lands on mb. For 90 degrees, ma (0.1, 0.2) and mb (0.3, 0.2),
    // c[0] is 0.5 and c[6] is 0.1, and Map gives 0.5 - 0.2 = 0.3 and 0.1 + 0.1 = 0.2.
    out.c[0] = mb.x - c * ma.x + s * ma.y;
    out.c[6] = mb.y - s * ma.x - c * ma.y;
  }
  return true;
}

CoarseCoef CoarseEstimator::Estimate(SceneDoc& doc, int32_t shot, int32_t object, int32_t fa, int32_t fb,
                                     BlipGridStore* storeA, BlipGridStore* storeB) {
  CoarseCoef out;
  int32_t w = 0, h = 0;
  AutoTrackImageSize(doc, shot, w, h);
  const double aspect = ShotRow(doc, shot).Aspect(static_cast<double>(w) / h);
  // Big-blip size in u units, where the image width spans 2: size 7 at 1920 pixels gives about
  // 0.0073.
  const double s = 2.0 * BlipParmInt(doc, shot, SHOT_BLIPAR_BIGSIZE, 7) / w;
  const Profile p = ReadProfile(doc, object);
  if (FromTrackers(doc, object, fa, fb, out)) return out;
  if (p.enac == 0) return out;

  CoarseBlipSet A, B;
  BlipGridStore sa, sb;
  std::unique_ptr<BlipGrid> ga, gb;
  BuildSet(doc, shot, fb, object, p, true, w, h, aspect, B, storeB ? *storeB : sb, gb);
  BuildSet(doc, shot, fa, object, p, false, w, h, aspect, A, storeA ? *storeA : sa, ga);
  const double r = BlipParmDouble(doc, shot, SHOT_BLIPAR_BIGMATCH, 1.0 / 36);
  const double margin = BlipParmDouble(doc, shot, SHOT_BLIPAR_BIGMARG, 1.0 / 360);
  const double tol = p.cdis * s;
  const double ia = 1.0 / aspect;

  std::vector<Cand> cands;
  for (int32_t i = 0; i < B.g1; ++i) {
    const Blip& bi = B.e[static_cast<size_t>(i)].blip;
    if (!(std::fabs(bi.u) <= p.rctr && std::fabs(bi.v) <= p.rctr)) continue;
    const auto& nb = B.adj[static_cast<size_t>(i)];
    for (int32_t j = 0; j < A.g; ++j) {
      const Blip& aj = A.e[static_cast<size_t>(j)].blip;
      const double du = static_cast<double>(bi.u) - aj.u, dv = static_cast<double>(bi.v) - aj.v;
      if (std::fabs(du) > p.mpan || std::fabs(dv) > p.mpan) continue;
      const auto& na = A.adj[static_cast<size_t>(j)];
      if (!nb.empty() && na.empty()) continue;
      bool ok = true;
      // Every neighbour of bi needs a compatible one at the same offset from aj, within tol; v
      // offsets are divided by the aspect to match the scale of u. A blip without neighbours
      // passes and is judged by support alone.
      for (int32_t n : nb) {
        const Blip& bn = B.e[static_cast<size_t>(n)].blip;
        const double nu = bn.u - bi.u, nv = bn.v - bi.v;
        bool found = false;
        for (int32_t m : na) {
          const Blip& am = A.e[static_cast<size_t>(m)].blip;
          if (!BlipTypesCompatible(bn.type, am.type)) continue;
          const double eu = nu - (am.u - aj.u), ev = (nv - (am.v - aj.v)) * ia;
          if (std::sqrt(eu * eu + ev * ev) < tol) {
            found = true;
            break;
          }
        }
        if (!found) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      int32_t support = 0;
      double sum = 0;
      for (int32_t q = 0; q < B.g1; ++q) {
        const Blip& bq = B.e[static_cast<size_t>(q)].blip;
        double d1 = 0, d2 = 0;
        // Blip q is moved back into the earlier frame and its match moved forward again; it counts
        // only if that leads back to q. This keeps several blips from claiming the same partner.
        const int32_t m = Unambiguous(*ga, r, margin, bq.type, bq.u - du, bq.v - dv, d1);
        if (m < 0) continue;
        const Blip& am = A.e[static_cast<size_t>(m)].blip;
        const int32_t back = Unambiguous(*gb, r, margin, am.type, am.u + du, am.v + dv, d2);
        if (back != q) continue;
        ++support;
        sum += d1 + d2;
      }
      // The test for 0 guards the division below when m1st is 0 or less.
      if (support < p.m1st || support == 0) continue;
      const Cand c{i, j, du, dv, support, sum / support};
      // Sorted by mean distance, not by support, with the earlier candidate first on a tie. An
      // mmat of 0 keeps the list empty and so yields the identity.
      auto at = std::upper_bound(cands.begin(), cands.end(), c.mean,
                                 [](double m, const Cand& x) { return m < x.mean; });
      if (static_cast<int32_t>(at - cands.begin()) >= p.mmat) continue;
      cands.insert(at, c);
      if (static_cast<int32_t>(cands.size()) > p.mmat) cands.resize(static_cast<size_t>(p.mmat));
    }
  }
  if (!cands.empty()) {
    out.mode = 1;
    out.c[0] = cands[0].du;
    out.c[6] = cands[0].dv;
  }
  return out;
}
