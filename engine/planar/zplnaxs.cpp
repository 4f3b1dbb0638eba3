/*
 * Reads and edits planar trackers in the scene document, and renders the weight images and patches
 * made from them. Corner keys, search keys and tracked corners each fill four neighbouring
 * channels, base + 0 to base + 3, where 0-1 and 2-3 are the edges along the width and 0-2 and 1-3
 * those along the height. The setters for single values, keys and in-plane masks ask for the
 * tracker's lock first and change nothing when it is locked. For a patch, control runs from the
 * tracked corners to a cut of the frame, whose weights take in the alpha plane, the planes stacked
 * higher and the roto splines, and from there through the warp to a rectangle. Images are handed
 * on as raw pointers that the receiver must delete, and a null one means either nothing to draw or
 * a failure.
 */
#include "planar/zplnaxs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "planar/zcornerpin.h"
#include "planar/zfilter.h"
#include "planar/zmaskgen.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/outline.h"
#include "roto/splinerows.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

namespace {

// Refuses (with the complaint) a change to a locked tracker.
bool Refused(TrkAxs& axs, int32_t t) {
  if (!axs.IsTrkLocked(t)) return false;
  ComplainLocked();
  return true;
}

GenKey KeyAt(const SceneDoc& d, int32_t t, int32_t attr, int32_t i) { return TrackerRow(d, t).ChannelKey(attr, i); }

// Index of the key at exactly n, or -1.
int32_t FindKey(const SceneDoc& d, int32_t t, int32_t attr, int32_t n) {
  // Binary search, so the keys must be in ascending frame order. An empty list starts with hi = -1
  // and falls straight through to -1.
  int32_t lo = 0, hi = TrackerRow(d, t).ListCount(attr) - 1;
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

// Nothing is interpolated: a frame that has no key of its own gives the channel's default, not a
// value between its neighbours.
Point KeyPoint(TrkAxs& axs, int32_t t, int32_t attr, int32_t n) {
  const SceneDoc& d = axs.doc;
  const int32_t i = FindKey(d, t, attr, n);
  if (i >= 0) {
    const GenKey k = KeyAt(d, t, attr, i);
    return Point(k.val[0], k.val[1]);
  }
  const GenKey k = TrackerRow(d, t).ChannelDefault(attr);
  return Point(k.val[0], k.val[1]);
}

// The four corners lose their keys together, because IsPlnKeyed and the bracket search look at
// corner 0's channel alone and take it to speak for the other three.
void DeleteCornerKeys(TrkAxs& axs, int32_t t, int32_t base, int32_t n, int32_t flags) {
  for (int32_t c = 0; c < 4; ++c) GenKeyCurve(&axs.doc, 2, A_TRACKER, t, base + c).DeleteKeys(n, flags, false);
}

Point CornerKey(TrkAxs& axs, int32_t t, int32_t base, int32_t corner, int32_t n) {
  // Without this test base + corner would reach into the attribute next to the four corner
  // channels.
  if (corner < 0 || corner > 3) return Point();
  return KeyPoint(axs, t, base + corner, n);
}

void SetCornerKey(TrkAxs& axs, int32_t t, int32_t base, int32_t corner, int32_t n, const Point& p) {
  // The corner is tested before the lock, so a bad index brings up no complaint.
  if (corner < 0 || corner > 3 || Refused(axs, t)) return;
  GenKeyCurve(&axs.doc, 2, A_TRACKER, t, base + corner).SetKey2(n, p.x, p.y);
}

// Runs the edit on an unlocked tracker; on a locked one the complaint is shown and set is not
// called.
template <class F>
void SetIfFree(TrkAxs& axs, int32_t t, F set) {
  if (!Refused(axs, t)) set(axs.doc);
}

}  // namespace

bool IsPlanarTrk(TrkAxs& axs, int32_t t) { return axs.GetTrkType(t) == TRK_TYPE_PLANAR; }

void SetPlnFlags(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarFlags(v); });
}
void SetPlnDetail(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarDetail(v); });
}
void SetPlnLighting(TrkAxs& axs, int32_t t, int32_t v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarLighting(v); });
}
void SetPlnCenter(TrkAxs& axs, int32_t t, const Point& st) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarCenter(st); });
}
void SetPlnRotSearch(TrkAxs& axs, int32_t t, double v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarRotSearch(v); });
}
void SetPlnSclSearch(TrkAxs& axs, int32_t t, double v) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarScaleSearch(v); });
}
void SetPlnRefFrame(TrkAxs& axs, int32_t t, int32_t frame) {
  SetIfFree(axs, t, [&](SceneDoc& d) { TrackerEdit(d, t).SetPlanarRefFrame(frame); });
}

int32_t GetTrkChannel(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return TrackerRow(d, t).Channel();
}

Point GetPlnCenter(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return TrackerRow(d, t).PlanarCenter();
}

int32_t GetPlnRefFrame(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return TrackerRow(d, t).PlanarRefFrame();
}

bool IsPlnKeyed(TrkAxs& axs, int32_t t, int32_t n) { return FindKey(axs.doc, t, TRACKER_PLNKEY, n) >= 0; }

Point GetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n) {
  return CornerKey(axs, t, TRACKER_PLNKEY, corner, n);
}

void SetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p) {
  SetCornerKey(axs, t, TRACKER_PLNKEY, corner, n, p);
}

// Deletes corner keys together with the tracked frames they sit on. The result is 0 when nothing
// was deleted, 1 when keys went and the reference frame stayed, and 2 when the reference frame
// moved to another key.
int32_t UnkeyPln(TrkAxs& axs, int32_t t, int32_t f, int32_t flags) {
  if (Refused(axs, t)) return 0;
  const SceneDoc& d = axs.doc;
  const int32_t m = GetPlnRefFrame(axs, t);
  const int32_t n = TrackerRow(d, t).ListCount(TRACKER_PLNKEY);
  if (n == 0) return 0;
  // A sole key survives a delete-all, and also any request made at the reference frame.
  if (n == 1 && ((flags & kDelKeysAll) || f == m)) return 0;
  if (!(flags & (kDelKeysAll | kDelKeysFromFrame))) {
    if (!IsPlnKeyed(axs, t, f)) return 0;
    DeleteCornerKeys(axs, t, TRACKER_PLNKEY, f, 0);
    ClearTrkFrame(axs, t, f);
    // The reference frame was not the one deleted, so it can stay where it is.
    if (f != m) return 1;
  } else {
    bool deleted = false;
    // Going from the last key down keeps the indices still to be visited valid while keys vanish.
    // With keys at 10, 20 and 30 and f = 20 in the from-frame mode, 30 and 20 go and the loop
    // stops at 10.
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t k = KeyAt(d, t, TRACKER_PLNKEY, i).frame;
      // Delete-all spares the reference key, which is why that mode can return 1 below without
      // looking for a new reference.
      if ((flags & kDelKeysAll) && k == m) continue;
      // Keys ascend, so once one lies before f the rest do too.
      if ((flags & kDelKeysFromFrame) && k < f) break;
      if (i == 0 && TrackerRow(d, t).ListCount(TRACKER_PLNKEY) == 1) break;  // never the last key
      DeleteCornerKeys(axs, t, TRACKER_PLNKEY, k, 0);
      ClearTrkFrame(axs, t, k);
      deleted = true;
    }
    if (!deleted) return 0;
    if (!(flags & kDelKeysFromFrame)) return 1;
  }
  // If the key at m is still there, the search finds m itself and the answer is 1. If it went, the
  // neighbouring key on the side tracking comes from takes over: with 10 and 30 left around m =
  // 20, a forward tracker gets 10 and a backward one 30.
  const int32_t m2 = PlnRefKeyFrame(axs, t, m);
  if (m2 >= 0 && m2 != m) {
    TrackerEdit(axs.doc, t).SetPlanarRefFrame(m2);
    return 2;
  }
  return 1;
}

// Finds the nearest key frames on both sides of n in one binary search. Keys at 10 and 20 give 10
// and 20 for n = 14, and 20 twice for n = 20. A side that has no key gives -1. The result tells
// whether a key lies at or after n, so it is false past the last key even though before is set.
bool FindPlnKeyBracket(TrkAxs& axs, int32_t t, int32_t n, int32_t* before, int32_t* after) {
  const SceneDoc& d = axs.doc;
  int32_t lo = 0, hi = TrackerRow(d, t).ListCount(TRACKER_PLNKEY) - 1;
  int32_t b = -1, a = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t k = KeyAt(d, t, TRACKER_PLNKEY, mid).frame;
    if (k == n) {
      b = a = k;
      break;
    }
    if (k < n) {
      // Each probe is closer to n than the one before it on the same side, so the last value
      // stored is the nearest key.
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

// The key that governs frame n: the one at or before it for a forward tracker, at or after it for
// a backward one. Where that side is empty the other side is used, so -1 means there are no keys.
int32_t PlnRefKeyFrame(TrkAxs& axs, int32_t t, int32_t n) {
  int32_t before = -1, after = -1;
  FindPlnKeyBracket(axs, t, n, &before, &after);
  if (axs.IsTrkBackward(t)) return after >= 0 ? after : before;
  return before >= 0 ? before : after;
}

bool IsPlnSearchKeyed(TrkAxs& axs, int32_t t, int32_t n) { return FindKey(axs.doc, t, TRACKER_PLNSRCH, n) >= 0; }

Point GetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n) {
  return CornerKey(axs, t, TRACKER_PLNSRCH, corner, n);
}

void SetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p) {
  SetCornerKey(axs, t, TRACKER_PLNSRCH, corner, n, p);
}

// Unlike UnkeyPln this may remove the last key, and the flags go straight to the curve's own
// deletion.
void UnkeyPlnSearch(TrkAxs& axs, int32_t t, int32_t n, int32_t flags) {
  if (Refused(axs, t)) return;
  DeleteCornerKeys(axs, t, TRACKER_PLNSRCH, n, flags);
}

// Gives the stored corners in two forms: corners as they are kept, x and y still multiplied by w
// when the tracker is 3-D, and pos as plain image points. A 3-D corner (1, 0.5, 2) has pos (0.5,
// 0.25). Each output may be null.
void GetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, Vector* corners, bool* is3D, Point* pos) {
  const SceneDoc& d = axs.doc;
  const bool h = (TrackerRow(d, t).PlanarFlags() & PLN_3D) != 0;
  if (is3D) *is3D = h;
  const TrackerRow r(d, t);
  for (int32_t c = 0; c < 4; ++c) {
    // A negative frame reads as zero corners instead of being looked up.
    const Vector v = n >= 0 ? r.PlanarTrack(c, n) : Vector();
    if (corners) corners[c] = v;
    // A corner with w = 0 cannot be divided, so its x and y are passed on unchanged.
    if (pos) pos[c] = h && v.z != 0.0 ? Point(v.x / v.z, v.y / v.z) : Point(v.x, v.y);
  }
}

void SetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, const Vector* corners) {
  TrackerEdit(axs.doc, t).SetPlanarCorners(n, corners);
}

void ClearPlnTrack(TrkAxs& axs, int32_t t) {
  if (Refused(axs, t)) return;
  TrackerEdit(axs.doc, t).ClearPlanarTrack();
}

// Carries the plane point st (0 to 1 across the plane) to the image through the four corners. The
// corners must be in the stored form, not already divided, when is3D is set.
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

// Rewrites the tracked position of each valid frame as the image of the present plane centre,
// needed once the centre has moved because the history holds image points and not plane points.
void RecenterPlnHist(TrkAxs& axs, int32_t t) {
  if (Refused(axs, t)) return;
  SceneDoc& d = axs.doc;
  const Point st = GetPlnCenter(axs, t);
  const int32_t cnt = TrackerRow(d, t).ListCount(TRACKER_HIST);
  for (int32_t n = 0; n < cnt; ++n) {
    // The whole record is read, changed and written back, so its flags and other values survive.
    TrackerHist h = axs.GetTrkHist(t, n);
    if (!(h.flags & TRK_VALID)) continue;
    Vector c[4];
    bool is3D = false;
    GetPlnCorners(axs, t, n, c, &is3D, nullptr);
    const Point p = PlnPlanePoint(c, is3D, st);
    h.u = static_cast<float>(p.x);
    h.v = static_cast<float>(p.y);
    TrackerEdit(d, t).SetHistory(n, h);
  }
}

// Relabels the corners by exchanging whole channels. Starting from A B C D, mode 0 gives C A D B
// (a quarter turn), mode 1 gives B D A C (the turn the other way) and mode 2 gives B A D C (a
// mirror along the width). An entry of -1 is no exchange.
bool SpinPlanar(TrkAxs& axs, int32_t t, int32_t mode) {
  // Adjacent exchanges (slot i with i + 1) that give each relabelling.
  static const int32_t kSwaps[3][3] = {{1, 0, 2}, {0, 2, 1}, {0, 2, -1}};
  if (mode < 0 || mode > 2) return false;
  // Keys, search keys and track must all get the same relabelling, or a key would pull the tracked
  // corners to the wrong places.
  for (int32_t base : {TRACKER_PLNKEY, TRACKER_PLNSRCH, TRACKER_PLNTRACK})
    for (int32_t s : kSwaps[mode])
      if (s >= 0) axs.doc.SwapItems(A_TRACKER, t, base + s);  // Raw: whole corner channels change places.
  return true;
}

// ---------------------------------------------------------------- in-plane masks

int32_t PlnMaskCount(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  // Points and flags are two lists. Taking the shorter length means that an index below the count
  // exists in both.
  const int32_t a = TrackerRow(d, t).PlanarMaskCount(), b = TrackerRow(d, t).ListCount(TRACKER_PLNMASKFLG);
  return a < b ? a : b;
}

Point GetPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i) {
  return i < PlnMaskCount(axs, t) ? TrackerRow(axs.doc, t).PlanarMaskPoint(i) : Point();
}

int32_t GetPlnMaskFlags(TrkAxs& axs, int32_t t, int32_t i) {
  return i < PlnMaskCount(axs, t) ? TrackerRow(axs.doc, t).PlanarMaskFlags(i) : 0;
}

// Masks lie end to end in one list and a mask runs until the next point flagged as a first one, or
// to the end. With firsts at 0 and 3 in a list of 5, the lengths are 3 and 2. A start outside the
// list has length 0.
int32_t PlnMaskLength(TrkAxs& axs, int32_t t, int32_t first) {
  const int32_t n = PlnMaskCount(axs, t);
  if (first < 0 || first >= n) return 0;
  int32_t j = first + 1;
  while (j < n && !(GetPlnMaskFlags(axs, t, j) & PLNMASK_FIRST)) ++j;
  return j - first;
}

// Counts the first-point flags up to and including i, less one. With firsts at 0 and 3, points 0
// to 2 belong to mask 0 and point 4 to mask 1.
int32_t PlnMaskOrdinal(TrkAxs& axs, int32_t t, int32_t i) {
  const int32_t n = PlnMaskCount(axs, t);
  int32_t firsts = 0;
  for (int32_t j = 0; j <= i && j < n; ++j) firsts += (GetPlnMaskFlags(axs, t, j) & PLNMASK_FIRST) ? 1 : 0;
  return firsts - 1;
}

namespace {

void PutMaskPoint(SceneDoc& d, int32_t t, int32_t i, const Point& st) { TrackerEdit(d, t).SetPlanarMaskPoint(i, st); }

void PutMaskFlags(SceneDoc& d, int32_t t, int32_t i, int32_t flags) {
  // Flags are cut to one byte before they are stored.
  TrackerEdit(d, t).SetPlanarMaskFlags(i, flags & 0xFF);
}

void DeleteMaskItems(SceneDoc& d, int32_t t, int32_t first, int32_t count) {
  TrackerEdit(d, t).RemovePlanarMask(first, count);
}

// A mask held outside the document while it is moved; both lists have the same length.
struct MaskCopy {
  std::vector<Point> pts;
  std::vector<int32_t> flags;
};

MaskCopy CopyMask(TrkAxs& axs, int32_t t, int32_t first) {
  MaskCopy m;
  const int32_t len = PlnMaskLength(axs, t, first);
  for (int32_t i = first; i < first + len; ++i) {
    m.pts.push_back(GetPlnMaskPoint(axs, t, i));
    m.flags.push_back(GetPlnMaskFlags(axs, t, i));
  }
  return m;
}

// Room for the whole mask is opened first and then filled, so points that followed at end up len
// places later.
void InsertMask(SceneDoc& d, int32_t t, int32_t at, const MaskCopy& m) {
  const int32_t len = static_cast<int32_t>(m.pts.size());
  TrackerEdit(d, t).InsertPlanarMask(at, len);
  for (int32_t i = 0; i < len; ++i) {
    PutMaskPoint(d, t, at + i, m.pts[static_cast<size_t>(i)]);
    PutMaskFlags(d, t, at + i, m.flags[static_cast<size_t>(i)]);
  }
}

}  // namespace

void SetPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i, const Point& st) {
  if (i < 0 || Refused(axs, t)) return;
  PutMaskPoint(axs.doc, t, i, st);
}

void SetPlnMaskFlags(TrkAxs& axs, int32_t t, int32_t i, int32_t flags) {
  if (i < 0 || Refused(axs, t)) return;
  PutMaskFlags(axs.doc, t, i, flags);
}

bool InsertPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i, const Point& st, int32_t flags) {
  // An i equal to the count is allowed and appends.
  if (i < 0 || i > PlnMaskCount(axs, t) || Refused(axs, t)) return false;
  MaskCopy m;
  m.pts.push_back(st);
  m.flags.push_back(flags);
  InsertMask(axs.doc, t, i, m);
  return true;
}

// Returns the number of points left, which is the old count when the index is bad or the tracker
// is locked.
int32_t DeletePlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i) {
  const int32_t n = PlnMaskCount(axs, t);
  if (i < 0 || i >= n || Refused(axs, t)) return n;
  // The flags must be read before the deletion, as afterwards index i names the following point.
  const int32_t gone = GetPlnMaskFlags(axs, t, i);
  DeleteMaskItems(axs.doc, t, i, 1);
  if (i < n - 1) {
    const int32_t next = GetPlnMaskFlags(axs, t, i);
    // A follower that starts its own mask is left alone. Otherwise it takes over the first and
    // exclude bits of the deleted point and keeps its own corner bit, so a mask that loses its
    // first point still has a start and does not run into the mask before it.
    if (!(next & PLNMASK_FIRST))
      PutMaskFlags(axs.doc, t, i, (next & PLNMASK_SHARP) | (gone & (PLNMASK_FIRST | PLNMASK_EXCLUDE)));
  }
  return n - 1;
}

void DeletePlnMask(TrkAxs& axs, int32_t t, int32_t first) {
  if (first < 0 || Refused(axs, t)) return;
  const int32_t len = PlnMaskLength(axs, t, first);
  if (len > 0) DeleteMaskItems(axs.doc, t, first, len);
}

// Exchanges the mask with the one before it and returns its new start. With masks starting at 0
// and 3 and lengths 3 and 2, moving the second returns 0, and the other then starts at 2.
int32_t MovePlnMaskEarlier(TrkAxs& axs, int32_t t, int32_t first) {
  if (Refused(axs, t)) return first;
  if (first <= 0 || first >= PlnMaskCount(axs, t)) return first;
  // The copy has to be taken before the deletion, which removes the points it reads.
  const MaskCopy m = CopyMask(axs, t, first);
  DeleteMaskItems(axs.doc, t, first, static_cast<int32_t>(m.pts.size()));
  // This is the last point of the preceding mask; the loop walks back from it to that mask's
  // start.
  int32_t at = first - 1;
  while (at > 0 && !(GetPlnMaskFlags(axs, t, at) & PLNMASK_FIRST)) --at;
  InsertMask(axs.doc, t, at, m);
  return at;
}

int32_t MovePlnMaskLater(TrkAxs& axs, int32_t t, int32_t first) {
  if (Refused(axs, t)) return first;
  const int32_t n = PlnMaskCount(axs, t);
  if (first < 0 || first >= n) return first;
  const MaskCopy m = CopyMask(axs, t, first);
  const int32_t len = static_cast<int32_t>(m.pts.size());
  // Nothing has been changed yet at this point, so the early return leaves the list as it was.
  if (first + len >= n) return first;  // already the last mask
  DeleteMaskItems(axs.doc, t, first, len);
  // With the mask lifted out, its follower now starts at first, so the search for the follower's
  // end begins one point later and stops at the shortened length n - len. Lengths 3, 2 and 4 with
  // first = 0 give at = 2.
  int32_t at = first + 1;
  while (at < n - len && !(GetPlnMaskFlags(axs, t, at) & PLNMASK_FIRST)) ++at;
  InsertMask(axs.doc, t, at, m);
  return at;
}

void SetCurPlnMask(TrkAxs& axs, int32_t t, int32_t first) {
  // The tracker is stored by its id and not its index, and a negative t stores 0 for no tracker.
  axs.doc.SetLongId(t >= 0 ? axs.GetTrkRuid(t) : 0, A_SCENE, SCENE_PLANAR_TRACKER);
  axs.doc.SetInt(first, A_SCENE, SCENE_PLANAR_VALUE);
}

int32_t GetCurPlnMask(TrkAxs& axs, int32_t* t) {
  if (t) *t = -1;
  const SceneDoc& d = axs.doc;
  // The stored mask counts only while exactly one tracker is selected and, as tested below, it is
  // the one stored. The type tests cover a scene in which these values have not been set.
  if (axs.NSelected() != 1 || d.GetSafeType(A_SCENE, SCENE_PLANAR_TRACKER) != DT_LONGID ||
      d.GetSafeType(A_SCENE, SCENE_PLANAR_VALUE) != DT_INT)
    return -1;
  const int32_t sel = axs.NthSelected(0);
  if (axs.GetTrkRuid(sel) != d.GetLongId(A_SCENE, SCENE_PLANAR_TRACKER)) return -1;
  if (t) *t = sel;
  return d.GetInt(A_SCENE, SCENE_PLANAR_VALUE);
}

// ---------------------------------------------------------------- stacking

void ListPlnStack(TrkAxs& axs, int32_t o, std::vector<PlnStackEntry>& out) {
  out.clear();
  const SceneDoc& d = axs.doc;
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if (!IsPlanarTrk(axs, t)) continue;
    const int64_t order =
        TrackerRow(d, t).LongId(TRACKER_PLNSTACK);
    out.push_back({order, t});
  }
  // The largest order comes first, and that plane covers the ones after it in AddPlnOcclusion. The
  // stable sort keeps trackers of equal order as they stand in the object.
  std::stable_sort(out.begin(), out.end(),
                   [](const PlnStackEntry& a, const PlnStackEntry& b) { return a.order > b.order; });
}

// ---------------------------------------------------------------- grid lines, moves, aspect

void CalculatePlanarGridCounts(TrkAxs& axs, int32_t t, int32_t n) {
  if (!IsPlanarTrk(axs, t)) return;
  int32_t W = 0, H = 0;
  ShotImageSizeAt(DocShotCacheTable(axs.doc), axs.GetTrkShot(t), W, H);
  Point pos[4];
  GetPlnCorners(axs, t, n, nullptr, nullptr, pos);
  double px[4][2];
  bool finite = true;
  for (int k = 0; k < 4; ++k) {
    // Image coordinates run from -1 to 1 and pixel centres lie at whole numbers: with W = 1920, x
    // = 0 falls on 959.5 before rounding, between the two middle pixels.
    px[k][0] = std::nearbyint((pos[k].x + 1.0) * W / 2 - 0.5);
    px[k][1] = std::nearbyint((pos[k].y + 1.0) * H / 2 - 0.5);
    finite = finite && std::isfinite(px[k][0]) && std::isfinite(px[k][1]);
  }
  auto len = [&](int a, int b) { return std::hypot(px[a][0] - px[b][0], px[a][1] - px[b][1]); };
  const double maxLines = static_cast<double>(PrefInt(PREF_plnmaxlines));
  const double space = static_cast<double>(PrefInt(PREF_plnminlinespace));
  // Counts the lines strictly between two opposite edges: a mean length of 100 pixels at a spacing
  // of 30 holds 3 whole spaces, hence 2 lines. Corners that are not finite or a spacing that is
  // not positive give 0.
  auto count = [&](double l0, double l1) -> int32_t {
    if (!finite || !(space > 0.0)) return 0;
    // A collapsed second edge takes the length of the first instead of halving the mean.
    if (l1 == 0.0) l1 = l0;
    const double c = std::trunc((l0 + l1) / 2 / space) - 1.0;
    // The clamp works on the double, so a huge quotient is brought into range before it becomes an
    // integer.
    return static_cast<int32_t>(std::clamp(c, 0.0, std::max(maxLines, 0.0)));
  };
  TrackerEdit(axs.doc, t).SetPlanarLines(count(len(0, 1), len(2, 3)), count(len(0, 2), len(1, 3)));
}

// Shifts the plane so that its centre lands on target, and keys the four shifted corners at n, or
// with search a box around them. It returns false, with no key written, when the tracker is
// locked, no source frame is found or no pose fits.
bool SetPlanarKey(TrkAxs& axs, int32_t t, int32_t n, const Point& target, bool search) {
  if (Refused(axs, t)) return false;
  // The frame itself when it holds corner keys, else the nearest valid one.
  const int32_t src = IsPlnKeyed(axs, t, n) ? n : FindNearestValidFrame(axs, t, n);
  if (src < 0) return false;
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, src, hom, &is3D, pos);
  const Point r = PlnPlanePoint(hom, is3D, GetPlnCenter(axs, t));
  // The shift is measured from where the centre point lies now, not from the mean of the corners.
  const Point off = target - r;
  Point moved[4];
  for (int k = 0; k < 4; ++k) moved[k] = pos[k] + off;
  if (search) {
    const Point size = axs.GetTrkSearch(t, n);
    double x0 = moved[0].x, x1 = x0, y0 = moved[0].y, y1 = y0;
    for (const Point& p : moved) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The search size is added to the full extent, half on each side: corners 0.4 apart with a
    // size of 0.2 give a half width of 0.3.
    const double hx = (x1 - x0 + size.x) / 2, hy = (y1 - y0 + size.y) / 2;
    const Point box[4] = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx - hx, cy + hy}, {cx + hx, cy + hy}};
    for (int k = 0; k < 4; ++k) SetPlnSearchKey(axs, t, k, n, box[k]);
    return true;
  }
  if (is3D) {
    // Shifting the corners of a perspective view directly would in general not leave the view of a
    // rectangle. The shift goes into the pose instead, and the corners are rebuilt from it.
    const double a = axs.GetTrkShotAspect(t);
    PlnPose pose;
    if (PlnPoseFromCorners(pos, a, &pose) == 0) return false;
    pose.v[PLNPOSE_CX] += off.x;
    // The pose keeps its y centre divided by the image aspect, so the shift is added in image
    // units and divided back: a = 2, centre 0.1 and shift 0.2 give (0.2 + 0.2) / 2 = 0.2.
    pose.v[PLNPOSE_CY] = (a * pose.v[PLNPOSE_CY] + off.y) / a;
    Vector h2[4];
    PlnCornersFromPose(pose, a, h2, moved);
  }
  for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, n, moved[k]);
  return true;
}

// Mean width over mean height of the quad in square units. Image y spans -1 to 1 over the shorter
// or longer height just as x does over the width, so y differences are divided by the aspect: a
// quad 0.4 by 0.4 in an image of aspect 2 gives 0.4 / 0.2 = 2. A collapsed quad gives 1.
double PlnQuadAspect(const Point* p, double aspect) {
  auto len = [&](int a, int b) { return std::hypot(p[a].x - p[b].x, (p[a].y - p[b].y) / aspect); };
  const double w = (len(0, 1) + len(2, 3)) / 2, h = (len(0, 2) + len(1, 3)) / 2;
  return w == 0.0 || h == 0.0 ? 1.0 : w / h;
}

// The aspect at the reference frame. A 3-D tracker with a known aspect uses that value, else the
// pose fitted to its corners; the plain edge ratio is the last resort.
double GetPlnMainAspect(TrkAxs& axs, int32_t t) {
  if (!IsPlanarTrk(axs, t)) return axs.GetTrkAspect(t, 0);
  const int32_t m = GetPlnRefFrame(axs, t);
  bool is3D = false;
  Point pos[4];
  GetPlnCorners(axs, t, m, nullptr, &is3D, pos);
  const int32_t flags = TrackerRow(axs.doc, t).PlanarFlags();
  if (is3D && (flags & PLN_KNOWNASPECT)) return axs.GetTrkAspect(t, m);
  const double a = axs.GetTrkShotAspect(t);
  PlnPose pose;
  if (is3D && PlnPoseFromCorners(pos, a, &pose) != 0) return pose.v[PLNPOSE_ASPECT];
  return PlnQuadAspect(pos, a);
}

// Here the pose fitted at frame n comes first and the known aspect is the fallback, the reverse of
// GetPlnMainAspect.
double GetPlnAspectAt(TrkAxs& axs, int32_t t, int32_t n) {
  if (!IsPlanarTrk(axs, t)) return axs.GetTrkAspect(t, 0);
  bool is3D = false;
  Point pos[4];
  GetPlnCorners(axs, t, n, nullptr, &is3D, pos);
  const double a = axs.GetTrkShotAspect(t);
  if (is3D) {
    PlnPose pose;
    if (PlnPoseFromCorners(pos, a, &pose) != 0 && std::isfinite(pose.v[PLNPOSE_ASPECT])) return pose.v[PLNPOSE_ASPECT];
    const int32_t flags = TrackerRow(axs.doc, t).PlanarFlags();
    if (flags & PLN_KNOWNASPECT) return axs.GetTrkAspect(t, n);
  }
  return PlnQuadAspect(pos, a);
}

// ---------------------------------------------------------------- field of view and 3-D pose

namespace {

int32_t PlnFlags(TrkAxs& axs, int32_t t) {
  const SceneDoc& d = axs.doc;
  return TrackerRow(d, t).PlanarFlags();
}

// The camera of the tracker's object (a camera is its own parent).
int32_t TrkCamera(TrkAxs& axs, int32_t t) {
  const int32_t o = axs.GetTrkObj(t);
  return o >= 0 ? ObjAttrInt(axs.doc, o, OBJ_PARENT, o) : -1;
}

// The camera's known field of view at n for a "known" tracker, else 0.
double KnownFov(TrkAxs& axs, int32_t t, int32_t n) {
  double f = 0.0;
  const int32_t cam = TrkCamera(axs, t);
  // A failed lookup sets f back to 0, the value callers read as not known.
  if ((PlnFlags(axs, t) & PLN_KNOWNFOV) && cam >= 0 && GetObjFovSeedKey(axs.doc, cam, n, f) == 0) f = 0.0;
  return f;
}

// The pose of the corners at n, at the known field of view there; 0 when none.
int32_t PoseAt(TrkAxs& axs, int32_t t, int32_t n, double aspect, PlnPose* pose) {
  Point pos[4];
  GetPlnCorners(axs, t, n, nullptr, nullptr, pos);
  return PlnPoseFromCornersAtFov(pos, aspect, KnownFov(axs, t, n), pose);
}

Transform ObjPose(TrkAxs& axs, int32_t o, int32_t n) {
  KeyedTransform k;
  GetObjTransform(axs.doc, o, n, k, 2);
  return k.xf;
}

}  // namespace

// Collects what is known of the field of view and the plane's aspect at n, and fills the gaps from
// the pose at the reference frame. A value of 0 means unknown, and the result is false when both
// are.
bool GetPlnFovAspect(TrkAxs& axs, int32_t t, int32_t n, double aspect, double* fov, double* rectAspect) {
  const int32_t flags = PlnFlags(axs, t);
  double f = KnownFov(axs, t, n), a = 0.0;
  if (flags & PLN_KNOWNASPECT) a = axs.GetTrkAspect(t, n);
  const int32_t m = GetPlnRefFrame(axs, t);
  // At the reference frame itself nothing is filled in, so its own fit is not held to values
  // derived from it.
  if (n != m && (f == 0.0 || a == 0.0)) {
    PlnPose pose;
    const int32_t r = PoseAt(axs, t, m, aspect, &pose);
    if (r != 0) {
      // The field of view is taken from the pose only when the fit returned 1, while the aspect is
      // accepted from any successful fit. The pose holds the tangent of half the angle: 0.5 gives
      // about 0.927 radians.
      if (f == 0.0 && r == 1) f = 2.0 * std::atan(pose.v[PLNPOSE_TANFOV]);
      if (a == 0.0) a = pose.v[PLNPOSE_ASPECT];
    }
  }
  if (fov) *fov = f;
  if (rectAspect) *rectAspect = a;
  return f != 0.0 || a != 0.0;
}

// Places the plane in space. The fitted pose has no absolute size, so the plane's height h is
// settled at the reference frame first and then sets the scale of the pose at n. It returns false,
// leaving the outputs alone, when the tracker is not a valid 3-D planar one at n, or has no
// camera, no usable height or no fit.
bool GetPln3DPose(TrkAxs& axs, int32_t t, int32_t n, int32_t mode, Transform* out, double* fov, double* width,
                  double* height) {
  const SceneDoc& d = axs.doc;
  const bool far = TrackerRow(d, t).GotFar();
  if (!IsPlanarTrk(axs, t) || !(PlnFlags(axs, t) & PLN_3D) || !(axs.GetTrkFlags(t, n) & TRK_VALID) || far)
    return false;
  const int32_t o = axs.GetTrkObj(t), cam = TrkCamera(axs, t);
  if (o < 0 || cam < 0) return false;
  const double a = axs.GetTrkShotAspect(t);
  // A positive stored size is the height, a negative one is minus the width, and 0 asks for the
  // size to be derived.
  double h = TrackerRow(d, t).PlanarWidth();
  if (!std::isfinite(h)) return false;
  const int32_t m = GetPlnRefFrame(axs, t);
  PlnPose pm;
  const bool mainPose = PoseAt(axs, t, m, a, &pm) != 0;
  // A width needs the fitted aspect and a derived size needs the fitted distance, so without a
  // reference pose a positive height alone will do.
  if (!mainPose && h <= 0.0) return false;
  if (mainPose) {
    const double* v = pm.v;
    // Distance from the camera to the plane centre in the pose's own units, where the depth is 1
    // over the tangent.
    const double ray = Vector(v[PLNPOSE_CX], v[PLNPOSE_CY], 1.0 / v[PLNPOSE_TANFOV]).Length();
    if (h < 0.0) h = -h / v[PLNPOSE_ASPECT];
    Vector solved;
    const bool isSolved = TrackerRow(d, t).SolvedState() != 0;
    if (isSolved && axs.GetTrkSolvedWorld(t, m, solved)) {
      // A solved position overrides any stored size: the real distance over the ray gives the
      // world units per pose unit. A distance of 10, a ray of 2 and a pose size of 0.5 make h =
      // 2.5.
      h = (solved - ObjPose(axs, cam, m).Origin()).Length() / ray * v[PLNPOSE_SIZE];
    } else if (h == 0.0) {
      // With neither a size nor a solved point, the object's world size stands in for the distance
      // to the plane.
      const double wsz = ObjectRow(d, o).Dbl(OBJ_WLDSZ, 0);
      h = wsz / ray * v[PLNPOSE_SIZE];
    }
  }
  PlnPose p;
  if (PoseAt(axs, t, n, a, &p) == 0) return false;
  const double* v = p.v;
  // World units per pose unit at this frame, chosen so that the plane keeps the height h found at
  // the reference frame.
  const double k = h / v[PLNPOSE_SIZE];
  Transform fit;
  fit.RotFromAnglesXYZ(Vector(v[PLNPOSE_RX], v[PLNPOSE_RY], v[PLNPOSE_RZ]));
  fit.SetRow(3, Vector(v[PLNPOSE_CX], v[PLNPOSE_CY], 1.0 / v[PLNPOSE_TANFOV]) * k);
  // The fit's camera looks along +z with y down; the program's along -z with y up.
  Transform flip;
  flip.RotFromAnglesXYZ(Vector(std::numbers::pi, 0, 0));
  // The half turn about x goes on both sides, so the plane's own axes and the camera's are both
  // changed over.
  const Transform tcam = (flip * fit) * flip;
  const Transform tworld = tcam * ObjPose(axs, cam, n);
  if (out) {
    // Mode 1 is relative to the camera, mode 2 relative to the tracker's object at n, and any
    // other value gives world space.
    if (mode == 1)
      *out = tcam;
    else if (mode == 2)
      *out = tworld * Transform::Inverse(ObjPose(axs, o, n));
    else
      *out = tworld;
  }
  if (fov) *fov = 2.0 * std::atan(v[PLNPOSE_TANFOV]);
  if (height) *height = h;
  if (width) *width = h * v[PLNPOSE_ASPECT];
  return true;
}

// ---------------------------------------------------------------- occlusion masks and the patch

namespace {

// One in-plane mask: its points, their corner bytes and whether it excludes.
struct PlnMask {
  std::vector<Point> pts;
  std::vector<uint8_t> flags;
  bool exclude = false;
};

std::vector<PlnMask> ReadPlnMasks(TrkAxs& axs, int32_t t) {
  std::vector<PlnMask> out;
  const int32_t n = PlnMaskCount(axs, t);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t f = GetPlnMaskFlags(axs, t, i);
    // The first point opens a mask even when its first flag is missing, so back() below has an
    // element. The exclude bit counts just on the point that opens the mask.
    if (out.empty() || (f & PLNMASK_FIRST)) {
      out.emplace_back();
      out.back().exclude = (f & PLNMASK_EXCLUDE) != 0;
    }
    out.back().pts.push_back(GetPlnMaskPoint(axs, t, i));
    out.back().flags.push_back(static_cast<uint8_t>(f & PLNMASK_SHARP));
  }
  return out;
}

// The whole plane: the unit square, four sharp corners.
const Point kPlaneSquare[4] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
// The points above go round the outline, with (1, 1) third, whereas a tracker's corners are
// numbered edge by edge and have the opposite corner last.
const uint8_t kPlaneSharp[4] = {1, 1, 1, 1};

bool EmptyRegion(const PlnRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// A mask over the region, every sample counting, placed in a W x H frame.
ZPImage* RegionMask(const PlnRect& r, int32_t W, int32_t H) {
  ZPImage* m = NewZPMask(r.x1 - r.x0, r.y1 - r.y0);
  if (!m) return nullptr;
  // The placement tells the outline renderers which part of the frame the mask covers.
  m->x0 = r.x0, m->y0 = r.y0;
  m->fullwid = W, m->fullhei = H;
  return m;
}

// Puts the mask on the image (consumed): a 1- or 3-plane image is replaced by one
// with the mask in front, a weighted one has it multiplied in. The image stays as it
// was when memory runs out.
ZPImage* PutMask(ZPImage* img, ZPImage* mask) {
  if (!mask) return img;
  if (img && (img->nchan == 1 || img->nchan == 3)) {
    if (ZPImage* merged = img->AddMaskChannel(mask)) {
      delete img;
      img = merged;
    }
  } else if (img) {
    ZApplyMask(img, mask);
  }
  // The mask is freed whichever way it was used: AddMaskChannel copies it and ZApplyMask
  // multiplies it in, so neither needs it afterwards.
  delete mask;
  return img;
}

int32_t ShotOfTrk(TrkAxs& axs, int32_t t) { return axs.GetTrkShot(t); }

void ShotSize(SceneDoc& doc, int32_t shot, int32_t* W, int32_t* H) {
  *W = 0, *H = 0;
  if (shot >= 0) ShotImageSizeAt(DocShotCacheTable(doc), shot, *W, *H);
}

double ShotAspect(const SceneDoc& doc, int32_t shot) {
  const double a = shot >= 0 ? ShotRow(doc, shot).Aspect(1.0) : 1.0;
  // Callers divide by this, so a zero, negative or non-finite aspect becomes 1.
  return a > 0.0 && std::isfinite(a) ? a : 1.0;
}

int64_t PlnOrder(const SceneDoc& d, int32_t t) {
  return TrackerRow(d, t).LongId(TRACKER_PLNSTACK);
}

}  // namespace

// Lays the corners out as x, y, w three by three, the form the warp and the outline renderer take.
void CornerArray(const Vector* c, double* out) {
  for (int k = 0; k < 4; ++k) {
    out[3 * k] = c[k].x;
    out[3 * k + 1] = c[k].y;
    out[3 * k + 2] = c[k].z;
  }
}

// The box has inclusive bounds. On false it may already hold some of the corners and must not be
// used.
bool CornerPixelBox(const Point* pos, int32_t W, int32_t H, PlnBBox* box) {
  // This is 2 to the power 30, which leaves room in 32 bits for the margin BuildPlnPatch adds.
  constexpr double kLimit = 1073741824.0;
  *box = PlnBBox();
  for (int k = 0; k < 4; ++k) {
    const double x = std::nearbyint((pos[k].x + 1.0) * W / 2 - 0.5);
    const double y = std::nearbyint((pos[k].y + 1.0) * H / 2 - 0.5);
    // Must come before the clamp, which would let a NaN through to the integer conversion.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const int32_t ix = static_cast<int32_t>(std::clamp(x, -kLimit, kLimit));
    const int32_t iy = static_cast<int32_t>(std::clamp(y, -kLimit, kLimit));
    box->x0 = std::min(box->x0, ix), box->x1 = std::max(box->x1, ix);
    box->y0 = std::min(box->y0, iy), box->y1 = std::max(box->y1, iy);
  }
  return true;
}

// Draws the in-plane masks over a w x h patch. Null with a full box means there are no masks and
// the whole patch counts; null also comes back when memory runs out, and box is then left
// untouched.
ZPImage* RenderPlnMasks(TrkAxs& axs, int32_t t, int32_t w, int32_t h, PlnBBox* box) {
  const std::vector<PlnMask> masks = ReadPlnMasks(axs, t);
  PlnBBox full;
  full.x0 = 0, full.y0 = 0, full.x1 = w - 1, full.y1 = h - 1;
  if (masks.empty()) {
    if (box) *box = full;
    return nullptr;
  }
  // The first mask decides the ground: an excluding one cuts from a plane that counts everywhere,
  // an including one adds to a plane that counts nowhere. Later masks are applied in list order,
  // so a later one wins where they overlap.
  ZPImage* m = masks.front().exclude ? NewZPMask(w, h) : NewZPImage(w, h, 1);
  if (!m) return nullptr;
  // The box grows by raised pixels and excluding masks do not shrink it, so it may be larger than
  // what is left.
  PlnBBox b = masks.front().exclude ? full : PlnBBox();
  const double a = GetPlnMainAspect(axs, t);
  for (const PlnMask& k : masks)
    RenderPlaneOutline(static_cast<int32_t>(k.pts.size()), k.pts.data(), k.flags.data(), a, k.exclude ? -1.0f : 1.0f,
                       m, &b);
  if (box) *box = b;
  return m;
}

// Renders how much of the region stays visible behind this plane: 1 where it does not reach, 0
// where it covers. Null means it covers nothing here, or that no mask could be made.
ZPImage* RenderPlnCoverage(TrkAxs& axs, int32_t t, int32_t n, const PlnRect& region) {
  if (EmptyRegion(region)) return nullptr;
  int32_t W = 0, H = 0;
  ShotSize(axs.doc, ShotOfTrk(axs, t), &W, &H);
  Vector corners[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, n, corners, &is3D, pos);
  PlnBBox cb;
  if (!CornerPixelBox(pos, W, H, &cb)) return nullptr;
  // Drops planes that miss the region before an image is made. The corner box is inclusive and the
  // region's x1 and y1 are exclusive, hence < on one side and >= on the other.
  if (cb.x1 < region.x0 || cb.x0 >= region.x1 || cb.y1 < region.y0 || cb.y0 >= region.y1) return nullptr;
  ZPImage* m = RegionMask(region, W, H);
  if (!m) return nullptr;
  double c[12];
  CornerArray(corners, c);
  const int32_t homog = is3D ? 1 : 0;
  const double a = GetPlnMainAspect(axs, t);
  const std::vector<PlnMask> masks = ReadPlnMasks(axs, t);
  // The plane hides what is behind it unless only included areas belong to it.
  if (masks.empty() || masks.front().exclude)
    RenderPlaneOutlineInFrame(a, 4, kPlaneSquare, kPlaneSharp, -1.0f, c, homog, m);
  // The signs are opposite to those in RenderPlnMasks, because an included area of this plane
  // hides what lies behind it and an excluded one uncovers it again.
  for (const PlnMask& k : masks)
    RenderPlaneOutlineInFrame(a, static_cast<int32_t>(k.pts.size()), k.pts.data(), k.flags.data(),
                              k.exclude ? 1.0f : -1.0f, c, homog, m);
  return m;
}

// Lowers the weights of img where planes of the same object with a higher stack order cover it at
// frame n. Planes of equal order do not hide each other.
ZPImage* AddPlnOcclusion(TrkAxs& axs, int32_t t, ZPImage* img, int32_t n, const PlnRect& region) {
  const int64_t own = PlnOrder(axs.doc, t);
  const int32_t o = axs.GetTrkObj(t);
  ZPImage* combined = nullptr;
  const int32_t count = o >= 0 ? axs.NTrkInObj(o) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = axs.NthObjTrk(o, i);
    if (k < 0 || k == t || !IsPlanarTrk(axs, k) || PlnOrder(axs.doc, k) <= own) continue;
    if (!(axs.GetTrkFlags(k, n) & TRK_VALID)) continue;
    ZPImage* m = RenderPlnCoverage(axs, k, n, region);
    if (!m) continue;
    if (!combined) {
      // The first coverage is kept as the accumulator and the later ones are multiplied into it,
      // so two planes that each leave 0.5 of a pixel visible leave 0.25.
      combined = m;
    } else {
      ZApplyMask(combined, m);
      delete m;
    }
  }
  // Without an image the bare mask goes to the caller, who then owns it, and null means nothing
  // covers the region.
  if (!img) return combined;
  return PutMask(img, combined);
}

// Carves out the shot's roto splines that belong to no object, are not ignored and are enabled at
// n. The mask is made when the first spline reaches the region, so null means either that none did
// or that memory ran out.
ZPImage* RenderRotoOcclusion(SceneDoc& doc, int32_t shot, int32_t n, const PlnRect& region) {
  if (EmptyRegion(region) || shot < 0) return nullptr;
  int32_t W = 0, H = 0;
  ShotSize(doc, shot, &W, &H);
  const double aspect = ShotAspect(doc, shot);
  ZPImage* m = nullptr;
  const int32_t count = doc.GetSafeCount(A_SPLINE);
  // A spline whose value is missing or not an integer gets the default, so one without a shot
  // matches no shot.
  auto intOr = [&](int32_t s, int32_t attr, int32_t dflt) {
    return doc.GetSafeType(A_SPLINE, s, attr) == DT_INT ? doc.GetInt(A_SPLINE, s, attr) : dflt;
  };
  for (int32_t s = 0; s < count; ++s) {
    if (intOr(s, SPLINE_SHOT, -1) != shot || intOr(s, SPLINE_OBJ, -1) >= 0 || intOr(s, SPLINE_IGNORE, 0) != 0) continue;
    if (!IsSplineEnabled(doc, s, n)) continue;
    SplineOutline outline;
    EvalSplineOutline(outline, doc, s, n, kSplineOutlineTolerance);
    // Fewer than three points enclose no area.
    if (outline.points.size() < 3) continue;
    // Splines that miss the region are skipped before any image is made.
    const double px0 = 0.5 * W * (1.0 + outline.minX / aspect) - 0.5, px1 = 0.5 * W * (1.0 + outline.maxX / aspect) - 0.5;
    const double py0 = 0.5 * H * (1.0 + outline.minY) - 0.5, py1 = 0.5 * H * (1.0 + outline.maxY) - 0.5;
    // Written as a negated test so that bounds that are NaN are skipped as well. The limits leave
    // about a pixel to spare for partly covered edge pixels.
    if (!(px1 >= region.x0 - 1 && px0 <= region.x1 && py1 >= region.y0 - 1 && py0 <= region.y1)) continue;
    if (!m && !(m = RegionMask(region, W, H))) return nullptr;
    CarveImageOutline(outline, aspect, m);
  }
  return m;
}

// Cuts the region out of the shot's frame and gathers its weights: alpha first, then the planes
// above, then roto. The caller owns the result.
ZPImage* CutPlnFrame(TrkAxs& axs, int32_t t, int32_t n, PlnRect* region, int32_t mode) {
  SceneDoc& doc = axs.doc;
  const int32_t shot = ShotOfTrk(axs, t);
  if (shot < 0) return nullptr;
  ImgBuffer* frame = FetchShotFrameAt(DocShotCacheTable(doc), shot, n);
  if (!frame) return nullptr;
  // The region goes in by pointer, and the masks below use it as it stands after this call so that
  // they match the image.
  ZPImage* img = ZSampleImage(frame, mode, region);
  const int32_t alpha = TrackerRow(doc, t).Int(TRACKER_PLNALPHACH, PLNALPHA_IGNORE);
  // The alpha is read from the frame itself, so this has to happen before the release.
  if (img && (alpha == PLNALPHA_INCLUDE || alpha == PLNALPHA_EXCLUDE)) img = ZAlphaMask(img, frame, *region, alpha);
  frame->Release();
  if (!img) return nullptr;
  img = AddPlnOcclusion(axs, t, img, n, *region);
  return PutMask(img, RenderRotoOcclusion(doc, shot, n, *region));
}

// Fills c with the 12 corner numbers and returns 1 when they still have to be divided by w, as the
// homog argument of the warp and outline calls expects.
int32_t PlnCornerArray(TrkAxs& axs, int32_t t, int32_t n, double* c, Point* pos) {
  Vector corners[4];
  bool homog = false;
  GetPlnCorners(axs, t, n, corners, &homog, pos);
  CornerArray(corners, c);
  return homog ? 1 : 0;
}

ZPImage* WarpPlnPatch(const ZPImage* img, const double* corners, int32_t homog, int32_t w, int32_t h,
                      const PlnBBox& box) {
  // The box is inclusive, so x0 equal to x1 is still one column and not empty.
  if (!img || box.x0 > box.x1 || box.y0 > box.y1) return nullptr;
  std::unique_ptr<ZSampSource> src(MakeSampSource(img));
  src->SelectKernel(SAMPK_BILINEAR);
  // The patch has a weight plane whether or not the image has one: 1 or 2 planes give 2, and 3 or
  // 4 give 4.
  ZPImage* patch = NewZPImage(w, h, img->nchan <= 2 ? 2 : 4);
  const ZPWarpRect r{box.x0, box.y0, box.x1, box.y1};
  if (patch && !ZPWarpImage(patch, src.get(), corners, homog, w, h, &r)) {
    delete patch;
    return nullptr;
  }
  return patch;
}

// Straightens the plane at frame n into a w x h patch with weights, in RGB or in the tracker's own
// channel. The in-plane masks are not applied here; AvgPlnColor does that itself.
ZPImage* BuildPlnPatch(TrkAxs& axs, int32_t t, int32_t n, int32_t w, int32_t h, bool colour) {
  SceneDoc& doc = axs.doc;
  const int32_t shot = ShotOfTrk(axs, t);
  if (shot < 0) return nullptr;
  int32_t W = 0, H = 0;
  ShotSize(doc, shot, &W, &H);
  const double aspect = ShotAspect(doc, shot);
  double c[12];
  Point pos[4];
  const int32_t homog = PlnCornerArray(axs, t, n, c, pos);
  // If either size is not positive both are chosen from the corners, overwriting the one that was
  // given.
  if (w <= 0 || h <= 0) PlnRectSize(W, H, aspect, c, homog, 1.0, &w, &h);
  PlnBBox cb;
  if (w <= 0 || h <= 0 || !CornerPixelBox(pos, W, H, &cb)) return nullptr;
  PlnRect region;
  // A margin round the corners gives the sampler neighbours at the plane's edge. As x1 is
  // exclusive, a box of 10 to 20 becomes 6 to 24, whose last column is 23.
  region.x0 = cb.x0 - 4, region.y0 = cb.y0 - 4, region.x1 = cb.x1 + 4, region.y1 = cb.y1 + 4;
  ZPImage* img = CutPlnFrame(axs, t, n, &region, colour ? ZMODE_RGB : TrackerRow(doc, t).Channel());
  if (!img) return nullptr;
  PlnBBox box;
  box.x0 = 0, box.y0 = 0, box.x1 = w - 1, box.y1 = h - 1;
  ZPImage* patch = WarpPlnPatch(img, c, homog, w, h, box);
  delete img;
  if (patch && TrackerRow(doc, t).PlanarAutoMask() != 0) {
    PlnSampler sampler(doc, t);
    std::unique_ptr<ZPImage> m(sampler.AutoMask(n, w, h));
    // A null auto mask leaves the patch as it is.
    ZApplyMask(patch, m.get());
  }
  return patch;
}

// The weighted mean colour of the plane, with full white as 1. True means a patch could be built;
// if every weight is 0 the result is still true and the colour stays black.
bool AvgPlnColor(TrkAxs& axs, int32_t t, int32_t n, Vector* rgb) {
  if (rgb) *rgb = Vector(0, 0, 0);
  std::unique_ptr<ZPImage> patch(BuildPlnPatch(axs, t, n, 0, 0, true));
  if (!patch) return false;
  ZV_ASSERT_TEXT(patch->nchan == 2 || patch->nchan == 4, "0");
  if (patch->nchan != 2 && patch->nchan != 4) return false;
  std::unique_ptr<ZPImage> mask(RenderPlnMasks(axs, t, patch->wid, patch->hei, nullptr));
  // With no in-plane masks this is null and the whole patch counts by the weights it already has.
  ZApplyMask(patch.get(), mask.get());
  double g = 0.0, sum[3] = {0, 0, 0};
  for (int32_t r = 0; r < patch->hei; ++r) {
    const float* wt = patch->Line(r, 0);
    const float* p[3];
    // A patch with a single image plane supplies that plane for all three sums and so gives a
    // grey.
    for (int k = 0; k < 3; ++k) p[k] = patch->Line(r, patch->nchan == 4 ? k + 1 : 1);
    for (int32_t x = 0; x < patch->wid; ++x) {
      g += wt[x];
      for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>(wt[x]) * p[k][x];
    }
  }
  if (g != 0.0 && rgb) {
    // Dividing by the weight sum and white together gives the mean in one step: values 100 and 40
    // with weights 1 and 0.5 sum to 120, and a white of 200 makes it 120 / 300 = 0.4.
    const double white = patch->whiteval * g;
    *rgb = Vector(sum[0] / white, sum[1] / white, sum[2] / white);
  }
  return true;
}
