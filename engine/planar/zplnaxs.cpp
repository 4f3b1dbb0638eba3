#include "planar/zplnaxs.h"

#include <cmath>

#include "planar/zcornerpin.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

namespace {

constexpr int32_t kPlanarType = 4;

// Refuses (with the complaint) a change to a locked tracker.
bool Refused(TrkAxs& axs, int32_t t) {
  if (!axs.IsTrkLocked(t)) return false;
  ComplainLocked();
  return true;
}

int32_t KeyCount(const SceneDoc& d, int32_t t, int32_t attr) {
  return d.GetSafeType(A_TRACKER, t, attr) == DT_LIS ? d.GetCount(A_TRACKER, t, attr) : 0;
}

GenKey KeyAt(const SceneDoc& d, int32_t t, int32_t attr, int32_t i) {
  GenKey k;
  d.GetValue(DT_GENKEY, &k, 32, A_TRACKER, t, attr, i);
  return k;
}

// Index of the key at exactly n, or -1.
int32_t FindKey(const SceneDoc& d, int32_t t, int32_t attr, int32_t n) {
  int32_t lo = 0, hi = KeyCount(d, t, attr) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t f = KeyAt(d, t, attr, mid).frame;
    if (f == n) return mid;
    if (f < n)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

Point KeyPoint(TrkAxs& axs, int32_t t, int32_t attr, int32_t n) {
  const SceneDoc& d = axs.doc;
  const int32_t i = FindKey(d, t, attr, n);
  if (i >= 0) {
    const GenKey k = KeyAt(d, t, attr, i);
    return Point(k.val[0], k.val[1]);
  }
  if (d.GetSafeType(A_TRACKER, t, attr) != DT_LIS) return Point();
  GenKey k;
  d.GetListDefault(DT_GENKEY, &k, 32, A_TRACKER, t, attr);
  return Point(k.val[0], k.val[1]);
}

void DeleteCornerKeys(TrkAxs& axs, int32_t t, int32_t base, int32_t n, int32_t flags) {
  for (int32_t c = 0; c < 4; ++c) GenKeyCurve(&axs.doc, 2, A_TRACKER, t, base + c).DeleteKeys(n, flags, false);
}

template <class F>
void SetIfFree(TrkAxs& axs, int32_t t, F set) {
  if (!Refused(axs, t)) set(axs.doc);
}

}  // namespace

bool IsPlanarTrk(TrkAxs& axs, int32_t t) { return axs.GetTrkType(t) == kPlanarType; }

void SetPlnFlags(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetInt(v, A_TRACKER, t, TRACKER_PLNFLAGS); });
}
void SetPlnDetail(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetInt(v, A_TRACKER, t, TRACKER_PLNMODEA); });
}
void SetPlnLighting(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetInt(v, A_TRACKER, t, TRACKER_PLNMODEB); });
}
void SetPlnCenter(TrkAxs& axs, int32_t t, const Point& st) {
  SetIfFree(axs, t, [&](SceneDoc& d) {
    const double v[2] = {st.x, st.y};
    d.SetValue(DT_POINT, v, 16, A_TRACKER, t, TRACKER_PLNCENTER);
  });
}
void SetPlnRotSearch(TrkAxs& axs, int32_t t, double v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetDouble(v, A_TRACKER, t, TRACKER_PLNROTMAX); });
}
void SetPlnSclSearch(TrkAxs& axs, int32_t t, double v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetDouble(v, A_TRACKER, t, TRACKER_PLNSCLMAX); });
}
void SetPlnRefFrame(TrkAxs& axs, int32_t t, int32_t frame) {
  SetIfFree(axs, t, [&](SceneDoc& d) { d.SetInt(frame, A_TRACKER, t, TRACKER_PLNREFFRM); });
}

int32_t GetTrkChannel(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return d.GetSafeType(A_TRACKER, t, TRACKER_CHANNEL) == DT_INT ? d.GetInt(A_TRACKER, t, TRACKER_CHANNEL) : 0;
}

Point GetPlnCenter(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  if (d.GetSafeType(A_TRACKER, t, TRACKER_PLNCENTER) != DT_POINT) return Point(0.5, 0.5);
  double v[2];
  d.GetValue(DT_POINT, v, 16, A_TRACKER, t, TRACKER_PLNCENTER);
  return Point(v[0], v[1]);
}

int32_t GetPlnRefFrame(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return d.GetSafeType(A_TRACKER, t, TRACKER_PLNREFFRM) == DT_INT ? d.GetInt(A_TRACKER, t, TRACKER_PLNREFFRM) : 0;
}

bool IsPlnKeyed(TrkAxs& axs, int32_t t, int32_t n) { return FindKey(axs.doc, t, TRACKER_PLNKEY, n) >= 0; }

Point GetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n) {
  if (corner < 0 || corner > 3) return Point();
  return KeyPoint(axs, t, TRACKER_PLNKEY + corner, n);
}

void SetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p) {
  if (corner < 0 || corner > 3 || Refused(axs, t)) return;
  GenKeyCurve(&axs.doc, 2, A_TRACKER, t, TRACKER_PLNKEY + corner).SetKey2(n, p.x, p.y);
}

int32_t UnkeyPln(TrkAxs& axs, int32_t t, int32_t f, int32_t flags) {
  if (Refused(axs, t)) return 0;
  const SceneDoc& d = axs.doc;
  const int32_t m = GetPlnRefFrame(axs, t);
  const int32_t n = KeyCount(d, t, TRACKER_PLNKEY);
  if (n == 0) return 0;
  if (n == 1 && ((flags & kDelKeysAll) || f == m)) return 0;
  if (!(flags & (kDelKeysAll | kDelKeysFromFrame))) {
    if (!IsPlnKeyed(axs, t, f)) return 0;
    DeleteCornerKeys(axs, t, TRACKER_PLNKEY, f, 0);
    ClearTrkFrame(axs, t, f);
    if (f != m) return 1;
  } else {
    bool deleted = false;
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t k = KeyAt(d, t, TRACKER_PLNKEY, i).frame;
      if ((flags & kDelKeysAll) && k == m) continue;
      if ((flags & kDelKeysFromFrame) && k < f) break;
      if (i == 0 && KeyCount(d, t, TRACKER_PLNKEY) == 1) break;  // never the last key
      DeleteCornerKeys(axs, t, TRACKER_PLNKEY, k, 0);
      ClearTrkFrame(axs, t, k);
      deleted = true;
    }
    if (!deleted) return 0;
    if (!(flags & kDelKeysFromFrame)) return 1;
  }
  const int32_t m2 = PlnRefKeyFrame(axs, t, m);
  if (m2 >= 0 && m2 != m) {
    axs.doc.SetInt(m2, A_TRACKER, t, TRACKER_PLNREFFRM);
    return 2;
  }
  return 1;
}

bool FindPlnKeyBracket(TrkAxs& axs, int32_t t, int32_t n, int32_t* before, int32_t* after) {
  const SceneDoc& d = axs.doc;
  int32_t lo = 0, hi = KeyCount(d, t, TRACKER_PLNKEY) - 1;
  int32_t b = -1, a = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t k = KeyAt(d, t, TRACKER_PLNKEY, mid).frame;
    if (k == n) {
      b = a = k;
      break;
    }
    if (k < n) {
      b = k;
      lo = mid + 1;
    } else {
      a = k;
      hi = mid - 1;
    }
  }
  if (before) *before = b;
  if (after) *after = a;
  return a >= 0;
}

int32_t PlnRefKeyFrame(TrkAxs& axs, int32_t t, int32_t n) {
  int32_t before = -1, after = -1;
  FindPlnKeyBracket(axs, t, n, &before, &after);
  if (axs.IsTrkBackward(t)) return after >= 0 ? after : before;
  return before >= 0 ? before : after;
}

bool IsPlnSearchKeyed(TrkAxs& axs, int32_t t, int32_t n) { return FindKey(axs.doc, t, TRACKER_PLNSRCH, n) >= 0; }

Point GetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n) {
  if (corner < 0 || corner > 3) return Point();
  return KeyPoint(axs, t, TRACKER_PLNSRCH + corner, n);
}

void SetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p) {
  if (corner < 0 || corner > 3 || Refused(axs, t)) return;
  GenKeyCurve(&axs.doc, 2, A_TRACKER, t, TRACKER_PLNSRCH + corner).SetKey2(n, p.x, p.y);
}

void UnkeyPlnSearch(TrkAxs& axs, int32_t t, int32_t n, int32_t flags) {
  if (Refused(axs, t)) return;
  DeleteCornerKeys(axs, t, TRACKER_PLNSRCH, n, flags);
}

void GetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, Vector* corners, bool* is3D, Point* pos) {
  const SceneDoc& d = axs.doc;
  const bool h = d.GetSafeType(A_TRACKER, t, TRACKER_PLNFLAGS) == DT_INT &&
                 (d.GetInt(A_TRACKER, t, TRACKER_PLNFLAGS) & PLN_3D) != 0;
  if (is3D) *is3D = h;
  for (int32_t c = 0; c < 4; ++c) {
    double v[3] = {0, 0, 0};
    if (n >= 0 && d.GetSafeType(A_TRACKER, t, TRACKER_PLNTRACK + c) == DT_LIS)
      d.GetValue(DT_VEC, v, 24, A_TRACKER, t, TRACKER_PLNTRACK + c, n);
    if (corners) corners[c] = Vector(v[0], v[1], v[2]);
    if (pos) pos[c] = h && v[2] != 0.0 ? Point(v[0] / v[2], v[1] / v[2]) : Point(v[0], v[1]);
  }
}

void SetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, const Vector* corners) {
  for (int32_t c = 0; c < 4; ++c) {
    const double v[3] = {corners[c].x, corners[c].y, corners[c].z};
    axs.doc.SetValue(DT_VEC, v, 24, A_TRACKER, t, TRACKER_PLNTRACK + c, n);
  }
}

void ClearPlnTrack(TrkAxs& axs, int32_t t) {
  if (Refused(axs, t)) return;
  for (int32_t c = 0; c < 4; ++c) {
    const int32_t cnt = KeyCount(axs.doc, t, TRACKER_PLNTRACK + c);
    if (cnt > 0) axs.doc.DeleteItems(cnt, A_TRACKER, t, TRACKER_PLNTRACK + c, 0);
  }
}

Point PlnPlanePoint(const Vector* corners, bool is3D, const Point& st) {
  double c[12];
  for (int k = 0; k < 4; ++k) {
    c[3 * k] = corners[k].x;
    c[3 * k + 1] = corners[k].y;
    c[3 * k + 2] = corners[k].z;
  }
  const double uv[2] = {st.x, st.y};
  double p[2];
  PlnPinPoint(p, uv, c, is3D ? 1 : 0);
  return Point(p[0], p[1]);
}

void RecenterPlnHist(TrkAxs& axs, int32_t t) {
  if (Refused(axs, t)) return;
  SceneDoc& d = axs.doc;
  const Point st = GetPlnCenter(axs, t);
  const int32_t cnt = KeyCount(d, t, TRACKER_HIST);
  for (int32_t n = 0; n < cnt; ++n) {
    TrackerHist h = axs.GetTrkHist(t, n);
    if (!(h.flags & TRK_VALID)) continue;
    Vector c[4];
    bool is3D = false;
    GetPlnCorners(axs, t, n, c, &is3D, nullptr);
    const Point p = PlnPlanePoint(c, is3D, st);
    h.u = static_cast<float>(p.x);
    h.v = static_cast<float>(p.y);
    d.SetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, n);
  }
}

bool SpinPlanar(TrkAxs& axs, int32_t t, int32_t mode) {
  // Adjacent exchanges (slot i with i + 1) that give each relabelling.
  static const int32_t kSwaps[3][3] = {{1, 0, 2}, {0, 2, 1}, {0, 2, -1}};
  if (mode < 0 || mode > 2) return false;
  for (int32_t base : {TRACKER_PLNKEY, TRACKER_PLNSRCH, TRACKER_PLNTRACK})
    for (int32_t s : kSwaps[mode])
      if (s >= 0) axs.doc.SwapItems(A_TRACKER, t, base + s);
  return true;
}
