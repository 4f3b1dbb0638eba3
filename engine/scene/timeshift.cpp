/*
 * Moves the data tied to a shot's frames by d frames: a positive d opens frames at the start, a
 * negative d cuts them away. TimeShiftShot drives it, shifting the shot's own lists first, then
 * its trackers, objects, splines, meshes, lights, preprocessing, curves, phases and notes.
 * Per-frame lists gain or lose entries at the front, key lists have their frame numbers rewritten,
 * and single frame numbers are clamped. Where a cut removes the keys that shaped the start,
 * several helpers save the value due at the new frame 0 and write it back as a key. Derived data
 * is refilled after its list has moved.
 */
#include "scene/timeshift.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scene/keysel.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "foundation/hookslot.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

TimeShiftHooks gHeadless;
// Points at a built-in object from the start, so the shift can call hooks before SetTimeShiftHooks
// has run.
TimeShiftHooks* gHooks = &gHeadless;

// An enable key packs its state into the top bit and its frame into the lower 31 bits.
constexpr uint32_t kEnableBit = 0x80000000u;
constexpr int32_t kLockBits = 0xfff000;

// A list at a path of three or four indexes.
struct ListAt {
  SceneDb& db;
  int32_t p[4];
  int32_t n;

  ListAt(SceneDb& db, const int32_t* path, int32_t n) : db(db), n(n) {
    for (int32_t i = 0; i < 4; ++i) p[i] = i < n ? path[i] : -1;
  }
  // Looked up afresh at each call, so Count() is right after an Insert or Delete. It is null when
  // the path holds no list, and Len, Type, Get and Set do not check for that: callers test Hdr()
  // or Is() first.
  const ListHdr* Hdr() const {
    if (db.GetSafeType(p[0], p[1], p[2], p[3]) != DT_LIS) return nullptr;
    return static_cast<const ListHdr*>(db.GetNode(p[0], p[1], p[2], p[3]));
  }
  bool Is(int32_t ty) const {
    const ListHdr* l = Hdr();
    return l && l->Elem_Type() == ty;
  }
  int32_t Count() const {
    const ListHdr* l = Hdr();
    return l ? l->Count() : 0;
  }
  int32_t Len() const { return Hdr()->Elem_Len(); }
  int32_t Type() const { return Hdr()->Elem_Type(); }
  void Get(int32_t e, void* dst) const {
    const ListHdr* l = Hdr();
    if (n == 3)
      db.GetValue(l->Elem_Type(), dst, l->Elem_Len(), p[0], p[1], p[2], e);
    else
      db.GetValue5(l->Elem_Type(), dst, l->Elem_Len(), p[0], p[1], p[2], p[3], e);
  }
  void Set(int32_t e, const void* src) {
    const ListHdr* l = Hdr();
    if (n == 3)
      db.SetValue(l->Elem_Type(), src, l->Elem_Len(), p[0], p[1], p[2], e);
    else
      db.SetValue5(l->Elem_Type(), src, l->Elem_Len(), p[0], p[1], p[2], p[3], e);
  }
  void Insert(int32_t cnt, int32_t at) {
    if (cnt <= 0) return;
    if (n == 3)
      db.InsertItems(cnt, p[0], p[1], p[2], at);
    else
      for (int32_t i = 0; i < cnt; ++i) db.InsertItem5(p[0], p[1], p[2], p[3], at);
  }
  void Delete(int32_t cnt, int32_t at) {
    if (cnt <= 0) return;
    if (n == 3)
      db.DeleteItems(cnt, p[0], p[1], p[2], at);
    else
      db.DeleteItems5(cnt, p[0], p[1], p[2], p[3], at);
  }
};

int32_t IntAt(const SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t dflt) {
  return DatumValueOr<int32_t>(SafeNodeAt(db, t, r, a), DT_INT, dflt);
}

int64_t LongAt(const SceneDb& db, int32_t t, int32_t r, int32_t a) {
  return DatumValueOr<int64_t>(SafeNodeAt(db, t, r, a), DT_LONGID, 0);
}

int32_t Clamp(int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : x > hi ? hi : x; }

// The frame-list rule on any list.
void ShiftFrameList(SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t d) {
  const int32_t path[3] = {t, r, a};
  ListAt l(db, path, 3);
  if (!l.Hdr()) return;
  // One entry per frame: with ten entries, d = -3 deletes the first three and d = -15 all ten,
  // while d = 3 puts three new ones in front. An empty list stays empty.
  const int32_t n = l.Count();
  if (d < 0)
    l.Delete(std::min(-d, n), 0);
  else if (n > 0)
    l.Insert(d, 0);
}

void KeyList(SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t d) {
  const int32_t path[3] = {t, r, a};
  ShiftKeyList(db, path, d);
}

void EnableKeys(SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t d, bool backward) {
  const int32_t path[3] = {t, r, a};
  ShiftEnableKeys(db, path, d, backward);
}

// Frame-number rule on an int attribute; values below 0 mean "none" and stay.
void FrameNumber(SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t d, int32_t frames) {
  if (db.GetSafeType(t, r, a) != DT_INT) return;
  const int32_t x = db.GetInt(t, r, a);
  if (x < 0) return;
  // With 100 frames, 90 moved by 20 stops at 99, and 5 moved by -10 stops at 0.
  const int32_t y = Clamp(x + d, 0, frames - 1 < 0 ? 0 : frames - 1);
  if (y != x) db.SetInt(y, t, r, a);
}

// The key-list rule for a list at a path of n indexes.
void ShiftKeys(SceneDb& db, const int32_t* path, int32_t n, int32_t d) {
  ListAt l(db, path, n);
  if (d == 0 || !l.Is(DT_GENKEY) || l.Len() != static_cast<int32_t>(sizeof(GenKey))) return;
  const int32_t count = l.Count();
  std::vector<GenKey> keys(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) l.Get(j, &keys[static_cast<size_t>(j)]);
  double v[3] = {0.0, 0.0, 0.0};
  // Frame -d becomes frame 0, so the curve is evaluated there before any key changes; afterwards
  // the old shape is gone.
  if (d < 0 && count > 0) {
    if (n == 3) {
      GenKeyCurve c(&db, 3, path[0], path[1], path[2]);
      c.Eval3(-d, v);
    } else {
      GenKeyCurveSub c(&db, 3, path[0], path[1], path[2], path[3]);
      c.Eval3(-d, v);
    }
  }
  std::vector<GenKey> out;
  out.reserve(keys.size() + 1);
  int32_t e = 0;
  for (size_t j = 0; j < keys.size(); ++j) {
    GenKey k = keys[j];
    // Keys at 0 and 20 moved by 5 become 0, 5 and 25, so the start still has a key with the old
    // first value.
    if (d > 0 && k.frame == 0) {
      ZV_ASSERT_TEXT(j == 0, "i == 0");
      if (j == 0) out.push_back(k);  // the first key stays at frame 0; its copy moves
    }
    // e ends just past the last key that falls below 0. Keys at 0, 8, 10 and 30 moved by -10 give
    // e = 2, leaving 0 and 20, since the key landing exactly on 0 is kept.
    if (d < 0 && k.frame + d < 0) e = static_cast<int32_t>(out.size()) + 1;
    k.frame = std::max(k.frame + d, 0);
    out.push_back(k);
  }
  if (d < 0) out.erase(out.begin(), out.begin() + e);
  const int32_t m = static_cast<int32_t>(out.size());
  if (m > count) l.Insert(m - count, count);
  if (m < count) l.Delete(count - m, m);
  for (int32_t j = 0; j < m; ++j) {
    const GenKey& k = out[static_cast<size_t>(j)];
    if (j < count && j < static_cast<int32_t>(keys.size()) && !std::memcmp(&k, &keys[static_cast<size_t>(j)], sizeof k))
      continue;
    l.Set(j, &k);
  }
  // Without a key on 0, the saved value is set there: keys at 0, 8 and 30 moved by -10 leave just
  // 20, and this adds the one at 0.
  if (d < 0 && count > 0 && (out.empty() || out[0].frame != 0)) {
    if (n == 3) {
      GenKeyCurve c(&db, 3, path[0], path[1], path[2]);
      c.SetKey3(0, v[0], v[1], v[2]);
    } else {
      GenKeyCurveSub c(&db, 3, path[0], path[1], path[2], path[3]);
      c.SetKey3(0, v[0], v[1], v[2]);
    }
  }
}

// Every key list among the attributes first .. last of a row.
void KeyListsIn(SceneDb& db, int32_t t, int32_t r, int32_t first, int32_t last, int32_t d) {
  // A row may hold fewer attributes than the range names; those that are not key lists are passed
  // over by ShiftKeys.
  const int32_t n = db.GetSafeCount(t, r);
  for (int32_t a = first; a <= last && a < n; ++a) KeyList(db, t, r, a, d);
}

// The rows of a table whose int attribute equals v.
std::vector<int32_t> RowsWhere(const SceneDb& db, int32_t t, int32_t a, int32_t v) {
  std::vector<int32_t> out;
  for (int32_t r = 0; r < TableRows(db, t); ++r)
    if (IntAt(db, t, r, a, -1) == v) out.push_back(r);
  return out;
}

}  // namespace

TimeShiftHooks* SetTimeShiftHooks(TimeShiftHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

TimeShiftHooks& CurrentTimeShiftHooks() { return *gHooks; }

void ShiftKeyList(SceneDb& db, const int32_t* path, int32_t d) { ShiftKeys(db, path, 3, d); }

void ShiftKeyListSub(SceneDb& db, const int32_t* path, int32_t d) { ShiftKeys(db, path, 4, d); }

// Rewrites the frame part of each key and keeps its state bit. Forward, the last key at or below 0
// is kept at 0 because its state still holds there: 0, 5 and 30 moved by -10 become 0 and 20.
// Backward, keys below 0 are dropped and one landing on 0 stays: 5, 10 and 30 also become 0 and
// 20. Both rely on ascending frame order.
void ShiftEnableKeys(SceneDb& db, const int32_t* path, int32_t d, bool backward) {
  ListAt l(db, path, 3);
  if (d == 0 || !l.Is(DT_ENAKEY) || l.Len() != 4) return;
  const int32_t n = l.Count();
  int32_t e = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t k;
    l.Get(i, &k);
    int32_t h = static_cast<int32_t>(k & ~kEnableBit) + d;
    if (h <= 0) {
      if (!backward) {
        h = 0;
        e = i;
      } else if (h < 0) {
        e = i + 1;
      }
    }
    const uint32_t nk = (k & kEnableBit) | (static_cast<uint32_t>(h < 0 ? 0 : h) & ~kEnableBit);
    if (nk != k) l.Set(i, &nk);
  }
  if (d < 0) l.Delete(e, 0);
}

void ShiftLockList(SceneDb& db, const int32_t* path, int32_t d) {
  ListAt l(db, path, 3);
  if (d == 0 || !l.Is(DT_INT) || l.Count() < 1) return;
  const int32_t n = l.Count();
  if (d < 0) {
    l.Delete(std::min(-d, n), 0);
    if (l.Count() > 0) {
      int32_t w;
      l.Get(0, &w);
      // The new first frame has no frame before it to inherit from, so its locks are all marked as
      // keyed: 0x01 becomes 0xfff001.
      w |= kLockBits;
      l.Set(0, &w);
    }
  } else {
    int32_t w;
    l.Get(0, &w);
    // Frame 0 keeps its keys; the d copies behind it carry the same state unkeyed, so they inherit
    // from it.
    w &= ~kLockBits;
    l.Insert(d, 1);
    for (int32_t i = 1; i <= d; ++i) l.Set(i, &w);
  }
}

// Entries are per frame and each also begins with a frame number of its own, so both the position
// and the number move. With 100 frames and d = 20, a stored 90 would become 110 and is set to -1;
// negative numbers are left as they are.
void ShiftArealMaps(SceneDb& db, int32_t shot, int32_t attr, int32_t d, int32_t frames) {
  const int32_t path[3] = {A_SHOT, shot, attr};
  ListAt l(db, path, 3);
  if (d == 0 || !l.Is(DT_AREALMAP)) return;
  ShiftFrameList(db, A_SHOT, shot, attr, d);
  std::vector<unsigned char> buf(static_cast<size_t>(l.Len()));
  for (int32_t i = 0; i < l.Count(); ++i) {
    l.Get(i, buf.data());
    int32_t f;
    std::memcpy(&f, buf.data(), 4);
    if (f < 0) continue;
    f += d;
    if (f < 0 || f >= frames) f = -1;
    std::memcpy(buf.data(), &f, 4);
    l.Set(i, buf.data());
  }
}

void ShiftTracker(SceneDb& db, int32_t t, int32_t d, int32_t frames) {
  const bool bwd = TrackerRow(db, t).Backward();
  for (int32_t a : std::initializer_list<int32_t>{TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM})
    EnableKeys(db, A_TRACKER, t, a, d, bwd);
  for (int32_t a : {TRACKER_SIZE, TRACKER_XSRCH, TRACKER_WEIGHT, TRACKER_OFFSET}) KeyList(db, A_TRACKER, t, a, d);
  KeyListsIn(db, A_TRACKER, t, TRACKER_PLNKEY, TRACKER_PLNSRCH + 3, d);
  KeyListsIn(db, A_TRACKER, t, TRACKER_XHAIR, TRACKER_ILLUM + 2, d);
  const int32_t kp[3] = {A_TRACKER, t, TRACKER_KEY};
  ListAt keys(db, kp, 3);
  if (keys.Is(DT_TRKKEY)) {
    std::vector<unsigned char> k(static_cast<size_t>(keys.Len()));
    int32_t gone = 0;
    for (int32_t i = 0; i < keys.Count(); ++i) {
      keys.Get(i, k.data());
      int32_t f;
      std::memcpy(&f, k.data(), 4);
      // Frames 3, 10 and 40 moved by -10 count one gone and end as 0 and 30. No key is made up at
      // 0 here, unlike in ShiftKeys.
      if (f + d < 0) ++gone;
      f = std::max(f + d, 0);
      std::memcpy(k.data(), &f, 4);
      keys.Set(i, k.data());
    }
    // Keys are in frame order: those that fell below 0 lead the list.
    keys.Delete(gone, 0);
  }
  for (int32_t a : std::initializer_list<int32_t>{TRACKER_HIST, TRACKER_INDPATH, TRACKER_PLNTRACK, TRACKER_PLNTRACK + 1,
                                                  TRACKER_PLNTRACK + 2, TRACKER_PLNTRACK + 3})
    ShiftFrameList(db, A_TRACKER, t, a, d);
  FrameNumber(db, A_TRACKER, t, TRACKER_PLNREFFRM, d, frames);
  FrameNumber(db, A_TRACKER, t, TRACKER_BLFRM, d, frames);
}

void ShiftObject(SceneDoc& doc, int32_t o, int32_t d) {
  const int32_t frames = ObjShotFrames(doc, o);
  const int32_t pathHist[3] = {A_OBJECT, o, OBJ_PATHHIST};
  if (ListAt(doc, pathHist, 3).Count() > 0) {
    ShiftFrameList(doc, A_OBJECT, o, OBJ_PATHHIST, d);
    FillObjPathFromKeys(doc, o, false, true);
  }
  const int32_t pathSeed[3] = {A_OBJECT, o, OBJ_PATHSEED};
  ListAt seed(doc, pathSeed, 3);
  if (seed.Is(DT_HEXKEY)) {
    const int32_t n = seed.Count();
    // The sample due at the new frame 0 is saved before the cut, or the last one when the list is
    // too short; with d = -4 it is entry 4. It goes back as a key so that the refill below can
    // start from it.
    if (d < 0 && n > 0) {
      HexKey k;
      seed.Get(std::min(-d, n - 1), &k);
      seed.Delete(std::min(-d, n), 0);
      k.valid = SAMPLE_KEY;
      k.keytypes &= ~PATH_KEY_SKIP_ALL;
      seed.Set(0, &k);
    } else if (d > 0) {
      ShiftFrameList(doc, A_OBJECT, o, OBJ_PATHSEED, d);
    }
    FillObjPathFromKeys(doc, o, true, true);
  }
  const int32_t fovHist[3] = {A_OBJECT, o, OBJ_FOVHIST};
  if (ListAt(doc, fovHist, 3).Count() > 0) {
    ShiftFrameList(doc, A_OBJECT, o, OBJ_FOVHIST, d);
    FillObjFovFromKeys(doc, o, false, true);
  }
  const int32_t fovSeed[3] = {A_OBJECT, o, OBJ_FOVSEED};
  ListAt fs(doc, fovSeed, 3);
  if (fs.Is(DT_FOVKEY)) {
    const int32_t n = fs.Count();
    if (d < 0 && n > 0) {
      FOVKey k;
      fs.Get(std::min(-d, n - 1), &k);
      double v = 0.0;
      // The value is asked for at frame -d while the old frames still exist, and the saved key
      // type is put back after the key itself is set.
      GetObjFovSeedKey(doc, o, -d, v);
      fs.Delete(std::min(-d, n), 0);
      SetObjFovSeed(doc, o, 0, v, SAMPLE_KEY);
      SetObjFovSeedKeyType(doc, o, 0, k.keytype);
    } else if (d > 0) {
      ShiftFrameList(doc, A_OBJECT, o, OBJ_FOVSEED, d);
    }
    FillObjFovFromKeys(doc, o, true, true);
  }
  FrameNumber(doc, A_OBJECT, o, OBJ_STARTF, d, frames);
  FrameNumber(doc, A_OBJECT, o, OBJ_ENDF, d, frames);
  ShiftFrameList(doc, A_OBJECT, o, OBJ_MOTEST, d);
  FrameNumber(doc, A_OBJECT, o, OBJ_CKLFRM, d, frames);
  const int32_t lock[3] = {A_OBJECT, o, OBJ_AXIS_LOCK};
  ShiftLockList(doc, lock, d);
  KeyListsIn(doc, A_OBJECT, o, OBJ_SOFT_XWEI, OBJ_SOFT_FWEI, d);
  for (int32_t a : {OBJ_SOFT_DWEI, OBJ_DISTCNS, OBJ_FILTFRQ, OBJ_FILTSTR}) KeyList(doc, A_OBJECT, o, a, d);
  const bool bwd = IntAt(doc, A_SCENE, SCENE_GEOHBWD, -1, 0) != 0;
  for (int32_t k = 0; k < 6; ++k) {
    KeyList(doc, A_OBJECT, o, OBJ_GEOHCHAN + k, d);
    EnableKeys(doc, A_OBJECT, o, OBJ_GEOHLOCKS + k, d, bwd);
  }
  KeyList(doc, A_OBJECT, o, OBJ_GEOHCHAN + 6, d);
  EnableKeys(doc, A_OBJECT, o, OBJ_GEOHLOCKS + 6, d, bwd);
  EnableKeys(doc, A_OBJECT, o, OBJ_GEOHENA, d, bwd);
  ShiftFrameList(doc, A_OBJECT, o, OBJ_GEOHERR, d);
  const int32_t gk[3] = {A_OBJECT, o, OBJ_GEOHKEYS};
  ListAt frameNos(doc, gk, 3);
  if (frameNos.Is(DT_INT)) {
    // Goes from the end so that a deletion does not move entries still to be visited. 2, 5 and 9
    // moved by -5 become 0 and 4.
    for (int32_t i = frameNos.Count() - 1; i >= 0; --i) {
      int32_t f;
      frameNos.Get(i, &f);
      if (f + d < 0) {
        frameNos.Delete(1, i);
      } else {
        f += d;
        frameNos.Set(i, &f);
      }
    }
  }
  // Advanced parameter lists move just for an object that is its own parent.
  if (IntAt(doc, A_OBJECT, o, OBJ_PARENT, -1) == o)
    KeyListsIn(doc, A_OBJECT, o, OBJ_ADVPARM0, OBJ_ADVPARM0 + OBJ_ADVPARM_MAX - 1, d);
  KeyList(doc, A_OBJECT, o, OBJ_ANADIST, d);
  KeyList(doc, A_OBJECT, o, OBJ_FOCUS, d);
}

void ShiftSpline(SceneDoc& doc, int32_t p, int32_t d) {
  // Saved so that the edits and refills below leave SCENE_SPLCHG as it was.
  const int32_t splchg = IntAt(doc, A_SCENE, SCENE_SPLCHG, -1, 0);
  const bool locked = IntAt(doc, A_SPLINE, p, SPLINE_LOCK, 0) != 0;
  bool complained = false;
  if (doc.GetSafeType(A_SPLINK, p) == DT_NOD) {
    for (int32_t j = 0; j < doc.GetCount(A_SPLINK, p); ++j) {
      const int32_t path[3] = {A_SPLINK, p, j};
      ListAt tr(doc, path, 3);
      if (!tr.Is(DT_ROTOKEY)) continue;
      const int32_t n = tr.Count();
      if (d < 0 && n > 0) {
        unsigned char k[12];
        // Read before the cut, then written back as entry 0 with its leading int set to 1, unless
        // the spline is locked; the refill comes after.
        tr.Get(std::min(-d, n - 1), k);
        tr.Delete(std::min(-d, n), 0);
        if (locked) {
          // One complaint per spline, however many tracks it has.
          if (!complained) ComplainLocked();
          complained = true;
        } else {
          const int32_t flag = 1;
          std::memcpy(k, &flag, 4);
          tr.Set(0, k);
        }
      } else if (d > 0) {
        ShiftFrameList(doc, A_SPLINK, p, j, d);
      }
      gHooks->RefillSplineTrack(doc, p, j);
    }
  }
  if (IntAt(doc, A_SCENE, SCENE_SPLCHG, -1, 0) != splchg) doc.SetInt(splchg, A_SCENE, SCENE_SPLCHG);
  EnableKeys(doc, A_SPLINE, p, SPLINE_ENA, d, false);
  const int32_t ep[3] = {A_SPLINE, p, SPLINE_ENA};
  ListAt ena(doc, ep, 3);
  if (d > 0 && ena.Is(DT_ENAKEY) && ena.Count() > 0) {
    uint32_t k;
    ena.Get(0, &k);
    // A first key that is on and now lies at d was at 0 before. It goes back to 0, so with d = 5
    // the spline is also on over the new frames 0 to 4.
    if (k == (kEnableBit | static_cast<uint32_t>(d))) {
      k = kEnableBit;
      ena.Set(0, &k);
    }
  }
}

void ShiftMesh(SceneDb& db, int32_t m, int32_t d) {
  EnableKeys(db, A_MESH, m, MESH_TXTR_ENA, d, false);
  const int32_t fr = IntAt(db, A_MESH, m, MESH_TXFRM, -1);
  if (fr >= 0 && std::max(fr + d, 0) != fr) MeshEdit(db, m).SetTextureFrame(std::max(fr + d, 0));
  const int32_t x = IntAt(db, A_MESH, m, MESH_PINFRAME, -1);
  // A pin frame that would fall below 0 becomes -1, which reads as none, whereas the texture frame
  // above stops at 0.
  if (x >= 0) MeshEdit(db, m).SetPinFrame(x + d < 0 ? -1 : x + d);
  // The offset runs against the shift: with d = 10 an offset of 0 becomes -10.
  if (MeshRow(db, m).Type(MESH_VCFILE) == DT_STR && MeshRow(db, m).Len(MESH_VCFILE) > 1 &&
      MeshRow(db, m).Type(MESH_VCFRAMEOFFSET) == DT_INT)
    MeshEdit(db, m).SetVertexCacheOffset(MeshRow(db, m).VertexCacheOffset() - d);
}

void ShiftPreprocessor(SceneDb& db, int32_t table, int32_t row, int32_t d, int32_t interlace) {
  // These keys count whole frames while d counts fields on an interlaced shot. Division drops the
  // remainder: 5 gives 2, -5 gives -2, and 1 gives 0, which moves nothing.
  const int32_t sd = interlace == 2 ? d / 2 : d;
  if (sd == 0) return;
  for (int32_t a : std::initializer_list<int32_t>{SHOT_PREBLUR, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREHIPASS,
                    SHOT_PREDENOISE, SHOT_PRELEVTRK, SHOT_PREROICTR, SHOT_PREROISIZ,
                    SHOT_PRECOLOR, SHOT_PREHUE, SHOT_PREDISTORT, SHOT_PRECUBIC, SHOT_PREQUARTIC, SHOT_PREVSCALE,
                    SHOT_PREECCENTRIC, SHOT_PRESCALE, SHOT_PREEXPOSE, SHOT_GYRO_FREQ, SHOT_GYRO_FIXMOT,
                    SHOT_GYRO_FIXSCL, SHOT_GYRO_FIXROT, SHOT_GYRO_FIXFOV})
    KeyList(db, table, row, a, sd);
  for (int32_t a = SHOT_CURVE0; a < SHOT_CURVE0 + SHOT_CURVE_CHANNELS; ++a) {
    if (db.GetSafeType(table, row, a) != DT_NOD) continue;
    for (int32_t k = 0; k < db.GetCount(table, row, a); ++k) {
      const int32_t path[4] = {table, row, a, k};
      ShiftKeyListSub(db, path, sd);
    }
  }
  KeyListsIn(db, table, row, SHOT_ADVPARM0, SHOT_ADVPARM_LAST, sd);
}

// Clears the solved mark of the phase even when none of its objects is in shot s. Object slots are
// matched by position: slot i of the id attribute goes with slot i of each parameter attribute.
void ShiftPhase(SceneDb& db, int32_t c, int32_t s, int32_t d) {
  if (IntAt(db, A_PHASE, c, PHASE_SOLVED, 0) != 0) db.SetInt(0, A_PHASE, c, PHASE_SOLVED);
  gHooks->ShiftPhaseParms(db, c, s, d);
  const int32_t slots = db.GetSafeCount(A_PHASE, c, A_PHASE_OBJ_RUID);
  for (int32_t i = 0; i < slots; ++i) {
    int64_t id = 0;
    if (db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_RUID) == DT_NOD) {
      if (db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_RUID, i) != DT_LONGID) continue;
      id = db.GetLongId(A_PHASE, c, A_PHASE_OBJ_RUID, i);
    } else {
      const int32_t path[3] = {A_PHASE, c, A_PHASE_OBJ_RUID};
      ListAt l(db, path, 3);
      if (!l.Is(DT_LONGID)) continue;
      l.Get(i, &id);
    }
    // A slot with no list at the first advanced parameter is skipped whole, its
    // A_PHASE_OBJ_ANADIST list included.
    if (db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_ADVPARM0) != DT_NOD ||
        db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_ADVPARM0, i) != DT_LIS)
      continue;
    // The id is turned into a current row; slots whose object is not found or is in another shot
    // are left alone.
    const int32_t o = FindRowByRuid(db, id, A_OBJECT, OBJ_RUID);
    if (o < 0 || IntAt(db, A_OBJECT, o, OBJ_SHOT, -1) != s) continue;
    const int32_t n = db.GetSafeCount(A_PHASE, c);
    for (int32_t a = A_PHASE_OBJ_ADVPARM0; a <= A_PHASE_OBJ_ADVPARM_LAST && a < n; ++a) {
      if (db.GetSafeType(A_PHASE, c, a) != DT_NOD || db.GetSafeType(A_PHASE, c, a, i) != DT_LIS) continue;
      const int32_t path[4] = {A_PHASE, c, a, i};
      ShiftKeyListSub(db, path, d);
    }
    if (db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_ANADIST) == DT_NOD &&
        db.GetSafeType(A_PHASE, c, A_PHASE_OBJ_ANADIST, i) == DT_LIS) {
      const int32_t path[4] = {A_PHASE, c, A_PHASE_OBJ_ANADIST, i};
      ShiftKeyListSub(db, path, d);
    }
  }
}

int32_t TimeShiftShot(SceneDoc& doc, int32_t s, int32_t d) {
  if (d == 0) return 0;
  ZV_ASSERT_TEXT(s >= 0 && s < TableRows(doc, A_SHOT), "s >= 0 && s < TableRows(A_SHOT)");
  if (s < 0 || s >= TableRows(doc, A_SHOT)) return 0;
  const int32_t intlc = IntAt(doc, A_SHOT, s, SHOT_INTLC, 0);
  const int32_t factor = intlc == 1 || intlc == 2 ? 2 : 1;
  // The clamp limits use SHOT_FRAMECNT as it is at the call, doubled for interlaced shots, and no
  // statement here updates it.
  const int32_t frames = IntAt(doc, A_SHOT, s, SHOT_FRAMECNT, 0) * factor;
  const int64_t shotId = LongAt(doc, A_SHOT, s, SHOT_RUID);

  // For a positive d the start stays put, so the range grows at its end. With 100 frames, start 10
  // and end 60, d = 20 gives 10 to 80 and d = -20 gives 0 to 40.
  if (d < 0) FrameNumber(doc, A_SHOT, s, SHOT_START, d, frames);
  FrameNumber(doc, A_SHOT, s, SHOT_END, d, frames);

  // From the last row down, as a selection left without frames is deleted on the way.
  for (int32_t r = doc.GetSafeCount(A_SCENE, SCENE_KEYSEL) - 1; r >= 0; --r) {
    int32_t key[kKeySelKeyLen];
    Tab<int32_t> frameList, moved;
    DecodeKeySelection(doc, r, key, frameList);
    for (int32_t i = 0; i < frameList.Count(); ++i)
      if (frameList[i] + d >= 0) moved.Append(frameList[i] + d);
    if (moved.Count() == 0)
      doc.DeleteItems(1, A_SCENE, SCENE_KEYSEL, r);
    else
      StoreKeySelection(doc, r, key, moved);
  }

  ShiftFrameList(doc, A_SHOT, s, SHOT_SKIPFRAME, d);
  if (doc.GetSafeType(A_BLIP, s) == DT_NOD) {
    if (d < 0) {
      const int32_t n = doc.GetCount(A_BLIP, s);
      if (n > 0) doc.DeleteItems(std::min(-d, n), A_BLIP, s, 0);
      gHooks->UnlinkFirstBlips(doc, s);
    } else {
      doc.InsertItems(d, A_BLIP, s, 0);
    }
  }
  ShiftFrameList(doc, A_SHOT, s, SHOT_XBINDEX, d);
  ShiftArealMaps(doc, s, SHOT_AREALMAP, d, frames);
  ShiftArealMaps(doc, s, SHOT_CROSSMAP, d, frames);
  ShiftFrameList(doc, A_SHOT, s, SHOT_AVGVEL, d);
  for (int32_t k = 0; k < 6; ++k) {
    KeyList(doc, A_SHOT, s, SHOT_STGEOM0 + k, d);
    KeyList(doc, A_SHOT, s, SHOT_STWEIGHT0 + k, d);
  }
  const int32_t lock[3] = {A_SHOT, s, SHOT_STAXIS_LOCK};
  ShiftLockList(doc, lock, d);

  // Trackers name an object, not a shot, so the shot's objects are collected first.
  const std::vector<int32_t> objs = RowsWhere(doc, A_OBJECT, OBJ_SHOT, s);
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    const int32_t o = TrackerRow(doc, t).Obj();
    if (std::find(objs.begin(), objs.end(), o) != objs.end()) ShiftTracker(doc, t, d, frames);
  }
  for (int32_t o : objs) ShiftObject(doc, o, d);
  for (int32_t p : RowsWhere(doc, A_SPLINE, SPLINE_SHOT, s)) ShiftSpline(doc, p, d);
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m) {
    if (IntAt(doc, A_MESH, m, MESH_TXTR_SHOT, -1) == s) ShiftMesh(doc, m, d);
    // Without the test for 0, a shot with no id would match every mesh that has none.
    if (shotId && LongAt(doc, A_MESH, m, MESH_ILLUMSHOT) == shotId)
      for (int32_t a : {69, 70, 71}) KeyList(doc, A_MESH, m, a, d);
  }
  for (int32_t l = 0; l < TableRows(doc, A_LITE); ++l)
    if (shotId && LongAt(doc, A_LITE, l, LITE_ILLUMSHOT) == shotId)
      for (int32_t a : {12, 13, 14}) KeyList(doc, A_LITE, l, a, d);
  ShiftPreprocessor(doc, A_SHOT, s, d, factor);
  // Stored settings of this shot move by the same rule, since both tables are read with the same
  // attribute numbers.
  for (int32_t p : RowsWhere(doc, A_PREPSET, PREPSET_SHOT, s)) ShiftPreprocessor(doc, A_PREPSET, p, d, factor);
  for (int32_t c = 0; c < TableRows(doc, A_CURVE); ++c) {
    const int32_t cam = IntAt(doc, A_CURVE, c, CURVE_CAMERA, -1);
    if (cam < 0 || IntAt(doc, A_OBJECT, cam, OBJ_SHOT, -1) != s) continue;
    if (doc.GetSafeType(A_CURVEAUX, c) == DT_NOD) {
      for (int32_t j = 0; j < doc.GetCount(A_CURVEAUX, c); ++j) {
        ShiftFrameList(doc, A_CURVEAUX, c, j, d);
        gHooks->RefillCurvePoint(doc, c, j);
      }
    }
    EnableKeys(doc, A_CURVE, c, CURVE_ENA, d, false);
  }
  for (int32_t c = 0; c < TableRows(doc, A_PHASE); ++c) ShiftPhase(doc, c, s, d);
  for (int32_t n = 0; n < TableRows(doc, A_NOTE); ++n) {
    if (!shotId || LongAt(doc, A_NOTE, n, NOTE_SHOT) != shotId) continue;
    // Both ends stop at 0 without an upper limit: 3 to 8 moved by -10 becomes 0 to 0 and the note
    // stays.
    for (int32_t a : {NOTE_BEGIN, NOTE_END}) {
      const int32_t x = IntAt(doc, A_NOTE, n, a, 0);
      if (std::max(x + d, 0) != x) doc.SetInt(std::max(x + d, 0), A_NOTE, n, a);
    }
  }
  return 0;
}
