/*
 * Keeps a shot's stereo geometry as keyed curves, one value list and one weight list per channel,
 * plus one axis-lock word per frame. Each curve call opens a short-lived GenKeyCurve on
 * SHOT_STGEOM0 + k or SHOT_STWEIGHT0 + k, so k must be 0 to 5; a value channel 6 would land on the
 * first weight list. Lock words hold resolved state: a reader needs just one word, but an edit has
 * to rewrite the frames after it.
 */
#include "scene/shotstereo.h"

#include <algorithm>

#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scenedb/typededit.h"

namespace {

SceneDb* Mut(const SceneDb& db) { return const_cast<SceneDb*>(&db); }  // read-only curve use

constexpr int32_t kKeyLen = static_cast<int32_t>(sizeof(GenKey));

// Binary search, which relies on the keys being in ascending frame order. An empty list starts
// with hi at -1, skips the loop and gives -1.
int32_t ExactKey(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  GenKeyCurve c(Mut(db), 1, A_SHOT, shot, attr);
  int32_t lo = 0, hi = c.nkeys - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (c.keys[mid].frame == frame) return mid;
    if (c.keys[mid].frame < frame) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

int32_t ShotFrames(const SceneDb& db, int32_t shot) {
  const ShotRow row(db, shot);
  return row.FrameCount() * (row.Interlaced() ? 2 : 1);
}

int32_t Mode(const SceneDb& db, int32_t shot, int32_t k) { return ShotRow(db, shot).Int(SHOT_STMODE0 + k, 0); }

void PutWord(SceneDb& db, int32_t shot, int32_t frame, int32_t w) { ShotEdit(db, shot).SetAxisLockWord(frame, w); }

}  // namespace

// A matched pair lies in adjacent rows, left eye first: for the pair 4 and 5, shot 4 gives 5 and
// shot 5 gives 4.
int32_t StereoOtherShot(const SceneDb& db, int32_t shot) {
  if (!IsMatchedStereoPair(db, shot)) return -1;
  const int32_t left = StereoLeftShot(db, shot);
  return shot == left ? left + 1 : left;
}

void SetShotStereo(SceneDb& db, int32_t shot, int32_t role) { ShotEdit(db, shot).SetStereoEye(role); }

double StereoValueAt(const SceneDb& db, int32_t k, int32_t shot, int32_t frame) {
  GenKeyCurve c(Mut(db), 1, A_SHOT, shot, SHOT_STGEOM0 + k);
  return c.Eval1(frame);
}

int32_t KeyStereoValue(SceneDb& db, int32_t k, int32_t shot, int32_t frame, double v) {
  GenKeyCurve c(&db, 1, A_SHOT, shot, SHOT_STGEOM0 + k);
  return c.SetKey1(frame, v);
}

void UnkeyStereoValue(SceneDb& db, int32_t k, int32_t shot, int32_t frame, int32_t flags) {
  GenKeyCurve c(&db, 1, A_SHOT, shot, SHOT_STGEOM0 + k);
  c.DeleteKeys(frame, flags, true);
}

int32_t StereoKeyIndex(const SceneDb& db, int32_t k, int32_t shot, int32_t frame) {
  return ExactKey(db, shot, SHOT_STGEOM0 + k, frame);
}

double StereoWeightAt(const SceneDb& db, int32_t k, int32_t shot, int32_t frame) {
  GenKeyCurve c(Mut(db), 1, A_SHOT, shot, SHOT_STWEIGHT0 + k);
  return c.Eval1(frame);
}

int32_t KeyStereoWeight(SceneDb& db, int32_t k, int32_t shot, int32_t frame, double v) {
  GenKeyCurve c(&db, 1, A_SHOT, shot, SHOT_STWEIGHT0 + k);
  return c.SetKey1(frame, v);
}

void UnkeyStereoWeight(SceneDb& db, int32_t k, int32_t shot, int32_t frame, int32_t flags) {
  GenKeyCurve c(&db, 1, A_SHOT, shot, SHOT_STWEIGHT0 + k);
  c.DeleteKeys(frame, flags, true);
}

int32_t StereoWeightKeyIndex(const SceneDb& db, int32_t k, int32_t shot, int32_t frame) {
  return ExactKey(db, shot, SHOT_STWEIGHT0 + k, frame);
}

void InstallStereoGeometry(SceneDb& db, int32_t shot) {
  for (int32_t k = 0; k < 6; ++k) {
    // Frame -1 makes this the list's default rather than a key on the timeline.
    const GenKey v{{k == 0 ? 0.065 : 0.0, 0.0, 0.0}, -1, kBreakKey};
    ShotEdit(db, shot).NewKeyList(SHOT_STGEOM0 + k, v);
    const GenKey w{{60.0, 0.0, 0.0}, -1, kBreakKey};
    ShotEdit(db, shot).NewKeyList(SHOT_STWEIGHT0 + k, w);
  }
  ShotEdit(db, shot).NewAxisLockList();
  ShotEdit(db, shot).SetStereoDominance(1);
  for (int32_t k = 0; k < 6; ++k) ShotEdit(db, shot).SetStereoMode(k, 0);
}

void ResetStereoGeometry(SceneDb& db, int32_t shot) {
  InstallStereoGeometry(db, shot);
  // The lists are still empty here; the delete calls are made because they leave one default key
  // at frame 0.
  for (int32_t k = 0; k < 6; ++k) {
    UnkeyStereoValue(db, k, shot, 0, kDelKeysAll);
    UnkeyStereoWeight(db, k, shot, 0, kDelKeysAll);
  }
  UnkeyStereoAxisLock(db, shot, 0, 0xFF);
}

// A value key counts in modes 1 and 3, a weight key in any mode but 0, a lock key in mode 3 alone.
// Direction and elevation share weight channel 1, tilt and roll share channel 4, so keys on weight
// channels 2 and 5 are not looked at.
bool StereoFrameHasKey(const SceneDb& db, int32_t shot, int32_t f) {
  int32_t m[6];
  for (int32_t k = 0; k < 6; ++k) m[k] = Mode(db, shot, k);
  const int32_t K = (StereoAxisLockWord(db, shot, f) >> 16) & 0xFF;
  auto val = [&](int32_t k) { return StereoKeyIndex(db, k, shot, f) >= 0; };
  auto wei = [&](int32_t k) { return StereoWeightKeyIndex(db, k, shot, f) >= 0; };
  auto known = [&](int32_t k) { return m[k] == 1 || m[k] == 3; };
  // Distance.
  if (known(0) && val(0)) return true;
  if (m[0] != 0 && wei(0)) return true;
  if (m[0] == 3 && (K & 0x41)) return true;
  // Direction and elevation.
  if (known(1) && val(1)) return true;
  if ((m[1] != 0 || m[2] != 0) && wei(1)) return true;
  if (m[1] == 3 && (K & 0x02)) return true;
  if (known(2) && val(2)) return true;
  if (m[2] == 3 && (K & 0x04)) return true;
  // Vergence.
  if (known(3) && val(3)) return true;
  if (m[3] != 0 && wei(3)) return true;
  if (m[3] == 3 && (K & 0x88)) return true;
  // Tilt and roll.
  if (known(4) && val(4)) return true;
  if ((m[4] != 0 || m[5] != 0) && wei(4)) return true;
  if (m[4] == 3 && (K & 0x10)) return true;
  if (known(5) && val(5)) return true;
  if (m[5] == 3 && (K & 0x20)) return true;
  return false;
}

int32_t StereoAxisLockWord(const SceneDb& db, int32_t shot, int32_t frame) {
  return ShotRow(db, shot).AxisLockWord(frame);
}

void SetStereoAxisLock(SceneDb& db, int32_t shot, int32_t f, int32_t bits, int32_t mask) {
  mask &= 0xFF;
  const int32_t old = StereoAxisLockWord(db, shot, f);
  const int32_t prev = f > 0 ? StereoAxisLockWord(db, shot, f - 1) : 0;
  // The word is rebuilt from the frame before, so just the mask bits stay keyed at f. With prev
  // 0x02, mask 0x01 and bits 0x01 it becomes 0x10003.
  int32_t last = (((prev & ~mask) | (bits & mask)) & 0xFF) | (mask << 16);
  PutWord(db, shot, f, last);
  // Bits that were keyed here until now inherit again, so later frames must be brought up to date
  // for them as well.
  int32_t carry = mask | ((old >> 16) & 0xFF);
  const int32_t n = ShotFrames(db, shot);
  for (int32_t g = f + 1; g < n && carry != 0; ++g) {
    const int32_t w = StereoAxisLockWord(db, shot, g);
    // A bit keyed at g has its own state from there on and leaves the carry; the loop ends once
    // none is left.
    carry &= ~((w >> 16) & 0xFF);
    last = (w & ~carry) | (last & carry);
    PutWord(db, shot, g, last);
  }
}

void UnkeyStereoAxisLock(SceneDb& db, int32_t shot, int32_t first, int32_t bits) {
  bits &= 0xFF;
  const int32_t e = first > 0 ? StereoAxisLockWord(db, shot, first - 1) : 0;
  const int32_t n = std::max(ShotFrames(db, shot), ShotRow(db, shot).ListCount(SHOT_STAXIS_LOCK));
  for (int32_t g = std::max(first, 0); g < n; ++g) {
    const int32_t w = StereoAxisLockWord(db, shot, g);
    // With bits 0x02, an earlier state of 0x02 and w 0x20000 (keyed, off), the result is 0x02:
    // unkeyed and on.
    const int32_t nw = (w & ~bits & ~(bits << 16)) | (e & bits);
    if (nw != w) PutWord(db, shot, g, nw);
  }
}

int32_t StereoAxisLockSummary(const SceneDb& db, int32_t shot) {
  if (ShotRow(db, shot).ListCount(SHOT_STAXIS_LOCK) == 0) return 0;
  const int32_t a = ShotRow(db, shot).Start(), b = ShotRow(db, shot).End();
  // An empty range starts all at 0; otherwise the untouched 0xFF would report every bit as mixed.
  int32_t any = 0, all = a <= b ? 0xFF : 0;
  for (int32_t g = a; g <= b; ++g) {
    const int32_t w = StereoAxisLockWord(db, shot, g) & 0xFF;
    any |= w;
    all &= w;
  }
  // States 0x01 and 0x03 give any 0x03 and all 0x01, hence 0x20003: bit 1 is set on some frames
  // only.
  return any | ((any ^ all) << 16);
}
