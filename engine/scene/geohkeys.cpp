/*
 * Answers key, lock and enable queries on hierarchy objects and holds the hooks through which
 * joints are evaluated. Much of it forwards to the channel, lock and key-frame functions behind
 * geohobj.h. What it adds is a bool result that separates a refused edit from an edit with nothing
 * to do. Setters that touch rows directly go through MayChange first, and the forwarded ones leave
 * the parameter and object-lock checks to the function they call. The hook pointer is shared by
 * the whole program and is never null.
 */
#include "scene/geohkeys.h"

#include "scene/doc.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/geohslots.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// Stands in while no hooks are installed, so CurrentGeoHJointHooks can dereference gHooks without
// a test.
GeoHJointHooks gHeadless;
GeoHJointHooks* gHooks = &gHeadless;

bool HasRow(const SceneDoc& doc, int32_t o) { return o >= 0 && o < TableRows(doc, A_OBJECT); }

// Refuses a locked object; true when the change may go ahead.
bool MayChange(const SceneDoc& doc, int32_t o) {
  if (!HasRow(doc, o)) return false;
  if (!IsGeoHObjectLocked(doc, o)) return true;
  ComplainLocked();
  return false;
}

// The affects-parent transitions of a row that holds them.
BinKeys AffectsKeys(const SceneDoc& doc, int32_t o) {
  // BinKeys takes a mutable document, hence the cast; callers check GeoHListed first because the
  // row must already hold the list.
  return BinKeys(const_cast<SceneDoc&>(doc), A_OBJECT, o, GeoHListOf(GeoHList::Affects).attr);
}

bool ValidParam(int32_t p) { return p >= 0 && p < kGeoHParams; }

}  // namespace

bool IsGeoHObject(const SceneDoc& doc, int32_t o) {
  return HasRow(doc, o) && ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK;
}

bool IsGeoHObjectLocked(const SceneDoc& doc, int32_t o) {
  return HasRow(doc, o) && ObjectRow(doc, o).GeoHLock() != 0;
}

bool GeoHBackward(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_GEOHBWD, 0) != 0; }

// ---------------------------------------------------------------- affect parent

bool IsGeoHEnabled(const SceneDoc& doc, int32_t o, int32_t frame) { return GeoHAffectsParent(doc, o, frame); }
bool IsGeoHEnabledKeyed(const SceneDoc& doc, int32_t o, int32_t frame) {
  return HasRow(doc, o) && ObjectRow(doc, o).GeoHListed(GeoHList::Affects) && AffectsKeys(doc, o).Find(frame) >= 0;
}

bool SetGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, bool on) { return SetGeoHAffectsParent(doc, o, frame, on); }

bool UnkeyGeoHEnabled(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  if (!MayChange(doc, o)) return false;
  // No list means no transition to remove. That counts as success, since false is kept for a
  // refusal.
  if (!ObjectRow(doc, o).GeoHListed(GeoHList::Affects)) return true;
  AffectsKeys(doc, o).RemoveKey(frame, flags, GeoHBackward(doc));
  return true;
}

// ---------------------------------------------------------------- key frames

bool UnkeyGeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t frame, int32_t flags) {
  // Only the from-frame flag is looked at; without it just the one frame is cleared.
  return ClearGeoHKeyFrames(doc, o, frame, (flags & kDelKeysFromFrame) ? kGeoHFromFrame : kGeoHAtFrame) != 0;
}

// ---------------------------------------------------------------- parameter locks

bool IsGeoHLocked(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  return IsGeoHChannelLocked(doc, o, p, frame);
}

bool IsGeoHLockKeyed(const SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  return FindGeoHLockKey(doc, o, p, frame) >= 0;
}

bool SetGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, bool locked) {
  return SetGeoHChannelLocked(doc, o, p, frame, locked);
}

bool UnkeyGeoHLocked(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t flags) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  // The count is dropped on purpose: it can be 0 merely because no list exists, which is not a
  // refusal.
  RemoveGeoHLockKeys(doc, o, p, frame, flags);
  return true;
}

bool SetGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, double value) {
  return KeyGeoHChannel(doc, o, p, frame, value);
}

bool UnkeyGeoHLockValue(SceneDoc& doc, int32_t o, int32_t p, int32_t frame) {
  return UnkeyGeoHChannel(doc, o, p, frame, kGeoHAtFrame);
}

bool SetGeoHLockValueKeyType(SceneDoc& doc, int32_t o, int32_t p, int32_t frame, int32_t type) {
  if (!ValidParam(p) || !MayChange(doc, o)) return false;
  const ObjectRow r(doc, o);
  const int32_t n = r.GeoHCount(GeoHList::ChannelKeys, p);
  // Keys are in frame order, so the scan stops at the first later one: with keys at 0, 10 and 20,
  // frame 5 ends at 10 and nothing is written. The key is copied whole and only its type replaced,
  // which keeps its value.
  for (int32_t i = 0; i < n; ++i) {
    GenKey k = r.GeoHChannelKey(p, i);
    if (k.frame == frame) {
      k.keytype = type;
      return ObjectEdit(doc, o).SetGeoHChannelKey(p, i, k);
    }
    if (k.frame > frame) break;
  }
  return true;
}

// ---------------------------------------------------------------- hooks

bool GeoHJointHooks::EvalGeoHJoint(SceneDoc& doc, int32_t o, int32_t frame, GeoHJointPose& out) {
  (void)doc;
  (void)o;
  (void)frame;
  (void)out;
  return false;
}

int32_t GeoHJointHooks::SetGeoHChannelValue(SceneDoc& doc, int32_t o, int32_t mode, int32_t i, int32_t frame,
                                            double value, int32_t flags) {
  (void)doc;
  (void)o;
  (void)mode;
  (void)i;
  (void)frame;
  (void)value;
  (void)flags;
  return 0;
}

GeoHJointHooks* SetGeoHJointHooks(GeoHJointHooks* hooks) {
  // The headless form is reported as null, so handing the answer back to this function restores
  // exactly what was there before. Only the pointer is stored: the hooks object must outlive its
  // installation.
  GeoHJointHooks* prev = gHooks == &gHeadless ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return prev;
}

GeoHJointHooks& CurrentGeoHJointHooks() { return *gHooks; }
