/*
 * Reads, interpolates and edits a list of keys sorted by frame. Load takes the key count and the
 * address of the first key from the database; searches use that pointer, while edits go through
 * the database by path and end in another Load. Evaluation answers straight from a key when it
 * can, and otherwise builds a spline cache that serves later calls until Load or Free drops it.
 * The subclass changes only Path, so the same code works on lists one level deeper.
 */
#include "scenedb/genkey.h"

#include <cstring>
#include <vector>

#include "foundation/crash.h"
#include "numeric/natspline.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"

// ---- GenKeyCurve ----

GenKeyCurve::GenKeyCurve(SceneDb* db, int32_t nc, int32_t tab, int32_t row, int32_t attr) {
  Init();
  this->db = db;
  this->nc = nc;
  this->tab = tab;
  this->row = row;
  this->attr = attr;
  Load();
}

void GenKeyCurve::Init() {
  db = nullptr;
  nc = 0;
  tab = row = attr = -1;
  nkeys = 0;
  keys = nullptr;
  Free();
}

void GenKeyCurve::Free() {
  // Capacity is zeroed along with the block so that BuildSplines allocates again. The pointers
  // into the block are left dangling, and nknots = 0 is what keeps Eval from using them.
  cache.reset();
  capdoubles = 0;
  nknots = 0;
}

// Fills five path entries, with -1 in the unused last one, and answers the position of elem among
// them. An elem of -1 names the list itself, as Load does for the count.
int32_t GenKeyCurve::Path(int32_t* p, int32_t elem) const {
  p[0] = tab;
  p[1] = row;
  p[2] = attr;
  p[3] = elem;
  p[4] = -1;
  return 3;
}

void GenKeyCurve::Load() {
  int32_t p[5];
  Path(p, -1);
  nkeys = db->GetCount(p[0], p[1], p[2], p[3]);
  Path(p, 0);
  keys = nkeys > 0 ? static_cast<const GenKey*>(db->GetElemAddr(DT_GENKEY, 32, p[0], p[1], p[2], p[3], p[4]))
                   : nullptr;
  if (!keys) nkeys = 0;
  // The cached knots were copied from the old keys, so they must not outlive a reload. The block
  // itself stays allocated for reuse.
  DropCache();
}

void GenKeyCurve::GetElem(int32_t elem, GenKey& k) const {
  int32_t p[5];
  Path(p, elem);
  db->GetValue5(DT_GENKEY, &k, 32, p[0], p[1], p[2], p[3], p[4]);
}

void GenKeyCurve::SetElem(int32_t elem, const GenKey& k) {
  int32_t p[5];
  Path(p, elem);
  db->SetValue5(DT_GENKEY, &k, 32, p[0], p[1], p[2], p[3], p[4]);
}

int32_t GenKeyCurve::FindKey(int32_t frame) const {
  int32_t lo = 0, hi = nkeys - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t f = keys[mid].frame;
    if (f == frame) return mid;
    if (f < frame) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

// Binary search for an insertion point. With keys at 10, 20 and 30, frame 20 gives 2, or 1 with
// orAt; frame 40 gives 3, which is nkeys.
int32_t GenKeyCurve::FirstAfter(int32_t frame, bool orAt) const {
  int32_t lo = 0, hi = nkeys;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (keys[mid].frame > frame || (orAt && keys[mid].frame == frame)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

void GenKeyCurve::BuildSplines() {
  const int32_t n = nkeys > 0 ? nkeys : 1;
  // frames, nc values and nc second derivatives, then two int32 per knot
  const int64_t need = static_cast<int64_t>(n) * (2 * nc + 2);
  // For 4 keys of 3 components need is 4 * 8 = 32 doubles: 4 frames, 12 values, 12 second
  // derivatives, and 4 doubles that hold the 8 integers. A block that is already big enough is
  // reused.
  if (need > capdoubles || !cache) {
    cache.reset(new double[static_cast<size_t>(need)]);
    capdoubles = need;
  }
  double* b = cache.get();
  kx = b;
  for (int32_t c = 0; c < nc; ++c) {
    ky[c] = b + static_cast<size_t>(n) * (1 + 2 * c);
    ky2[c] = ky[c] + n;
  }
  kbreak = reinterpret_cast<int32_t*>(b + static_cast<size_t>(n) * (1 + 2 * nc));
  kseg = kbreak + n;

  // Knots: the keys, or the default element when there are none. A damaged
  // list whose frames do not increase keeps only the keys that do, so every
  // spline piece has distinct, increasing knots.
  int32_t m = 0;
  auto addKnot = [&](const GenKey& k) {
    if (m > 0 && !(k.frame > kx[m - 1])) return;
    kx[m] = k.frame;
    for (int32_t c = 0; c < nc; ++c) ky[c][m] = k.val[c];
    kbreak[m] = k.keytype == kBreakKey;
    ++m;
  };
  if (nkeys > 0) {
    for (int32_t i = 0; i < nkeys; ++i) addKnot(keys[i]);
  } else {
    GenKey d;
    GetElem(0, d);
    addKnot(d);
  }
  // Both end knots count as breaks whatever their key type, so each knot between them has a break
  // on either side.
  kbreak[0] = 1;
  kbreak[m - 1] = 1;

  // Each break knot names the next break knot (the last itself); every other
  // knot names the break knot before it.
  int32_t prev = 0;
  // With five knots and breaks at 0, 2 and 4, kseg becomes 2, 0, 4, 2, 4.
  for (int32_t i = 1; i < m; ++i) {
    if (kbreak[i]) {
      kseg[prev] = i;
      prev = i;
    } else {
      kseg[i] = prev;
    }
  }
  kseg[prev] = prev;

  std::vector<double> u(static_cast<size_t>(m));
  // Hops from break to break and stops at the last knot, which names itself. Neighbouring pieces
  // share a break knot and both write its second derivative; a natural spline has 0 at its ends,
  // so they agree.
  for (int32_t s = 0; s < m - 1; s = kseg[s]) {
    const int32_t e = kseg[s];
    for (int32_t c = 0; c < nc; ++c) NatSplineSetup(kx + s, ky[c] + s, e - s + 1, ky2[c] + s, u.data());
  }
  // A single knot forms no piece, so the loop above never set its second derivative.
  if (m == 1)
    for (int32_t c = 0; c < nc; ++c) ky2[c][0] = 0.0;
  nknots = m;
}

void GenKeyCurve::Eval(int32_t frame, double* out, int32_t n) {
  ZV_ASSERT_TEXT(n <= nc, "n <= nc");
  // Components the curve lacks come out as 0, and the rest are evaluated as usual.
  if (n > nc) {
    for (int32_t c = 0; c < n; ++c) out[c] = 0.0;
    n = nc;
  }
  // With no cache yet, a frame that has a key is answered from it, which spares building the
  // splines.
  if (!CacheBuilt()) {
    const int32_t k = FindKey(frame);
    if (k >= 0) {
      for (int32_t c = 0; c < n; ++c) out[c] = keys[k].val[c];
      return;
    }
    BuildSplines();
  }
  const int32_t m = nknots;
  const double f = frame;
  // Outside the keys the curve stays level at its first or last value; nothing is extrapolated.
  if (m == 1 || f <= kx[0]) {
    for (int32_t c = 0; c < n; ++c) out[c] = ky[c][0];
    return;
  }
  if (f >= kx[m - 1]) {
    for (int32_t c = 0; c < n; ++c) out[c] = ky[c][m - 1];
    return;
  }
  int32_t lo = 0, hi = m - 1;  // kx[lo] <= f < kx[hi]
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) >> 1;
    if (kx[mid] > f) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  // Finds the piece around the frame. In the five-knot example, a frame between knots 3 and 4 has
  // lo = 3, so s = 2 and cnt = 4 - 2 + 1 = 3 knots.
  const int32_t s = kbreak[lo] ? lo : kseg[lo];
  const int32_t cnt = kseg[s] - s + 1;
  for (int32_t c = 0; c < n; ++c) out[c] = NatSplineEval(kx + s, ky[c] + s, ky2[c] + s, cnt, f);
}

double GenKeyCurve::Eval1(int32_t frame) {
  double v = 0.0;
  Eval(frame, &v, 1);
  return v;
}

void GenKeyCurve::Eval2(int32_t frame, double* out2) { Eval(frame, out2, 2); }

void GenKeyCurve::Eval3(int32_t frame, double* out3) { Eval(frame, out3, 3); }

int32_t GenKeyCurve::SetKey(int32_t frame, const double* v) {
  int32_t target = FindKey(frame);
  GenKey k;
  if (target >= 0) {
    GetElem(target, k);
  } else {
    // No key has this frame, so the new one goes before the first later key: frame 20 between keys
    // at 10 and 30 gets index 1 and takes its key type from index 0.
    target = FirstAfter(frame, false);
    int32_t p[5];
    Path(p, target);
    db->InsertItem5(p[0], p[1], p[2], p[3], p[4]);
    GetElem(target > 0 ? target - 1 : target, k);
  }
  // Copies all three values whatever nc is, so v must point to three doubles; the SetKey1 and
  // SetKey2 wrappers pad with 0.
  for (int32_t c = 0; c < 3; ++c) k.val[c] = v[c];
  k.frame = frame;
  SetElem(target, k);
  Load();
  return target;
}

int32_t GenKeyCurve::SetKey1(int32_t frame, double v0) {
  const double v[3] = {v0, 0.0, 0.0};
  return SetKey(frame, v);
}

int32_t GenKeyCurve::SetKey2(int32_t frame, double v0, double v1) {
  const double v[3] = {v0, v1, 0.0};
  return SetKey(frame, v);
}

int32_t GenKeyCurve::SetKey3(int32_t frame, double v0, double v1, double v2) {
  const double v[3] = {v0, v1, v2};
  return SetKey(frame, v);
}

int32_t GenKeyCurve::DeleteKeys(int32_t frame, int32_t flags, bool keepOne) {
  int32_t from = -1, count = 0;
  // The all flag wins when both flags are given, and frame is then ignored.
  if (flags & kDelKeysAll) {
    from = 0;
    count = nkeys;
  } else if (flags & kDelKeysFromFrame) {
    from = FirstAfter(frame, true);
    count = nkeys - from;
  } else {
    from = FindKey(frame);
    count = from >= 0 ? 1 : 0;
  }
  if (count > 0) {
    int32_t p[5];
    Path(p, from);
    db->DeleteItems5(count, p[0], p[1], p[2], p[3], p[4]);
  }
  Load();
  // Tested on the reloaded count, so a list that was empty before the call also gets its key.
  if (nkeys == 0 && keepOne) {
    GenKey d;
    GetElem(0, d);  // the default element
    // The default element may carry another frame, so it is set to 0 here while its values and key
    // type stay.
    d.frame = 0;
    SetElem(0, d);
    Load();
    return 1;
  }
  return 0;
}

// ---- GenKeyCurveSub ----

GenKeyCurveSub::GenKeyCurveSub(SceneDb* db, int32_t nc, int32_t tab, int32_t row, int32_t attr, int32_t sub)
    : sub(sub) {
  this->db = db;
  this->nc = nc;
  this->tab = tab;
  this->row = row;
  this->attr = attr;
  // Load runs here, not in a base constructor, because a virtual call made during base
  // construction would use the base Path and miss sub.
  Load();
}

int32_t GenKeyCurveSub::Path(int32_t* p, int32_t elem) const {
  p[0] = tab;
  p[1] = row;
  p[2] = attr;
  p[3] = sub;
  p[4] = elem;
  return 4;
}
