/*
 * Reads and edits an on/off track by binary search over its sorted keys. The object holds a
 * pointer to the first key as the database gave it, so edits go through the database and are
 * followed by Reload before the keys are searched again. SetKey avoids keys that would change
 * nothing, and FlipDirection rewrites the keys in place and may then call SetKey to restore a
 * stretch that is open at one end.
 */
#include "scenedb/binkeys.h"

#include "foundation/crash.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"

BinKeys::BinKeys(SceneDb& scene, int32_t table, int32_t row, int32_t attribute)
    : scene(scene), table(table), row(row), attribute(attribute) {
  Reload();
}

void BinKeys::Reload() {
  count = 0;
  keys = nullptr;
  if (scene.GetSafeType(table, row, attribute) != DT_LIS) return;
  count = scene.GetCount(table, row, attribute);
  if (count > 0) keys = static_cast<const int32_t*>(scene.GetElemAddr(DT_ENAKEY, 4, table, row, attribute, 0));
  // Keeps count and keys in step: without an address the track reads as empty, and no index is
  // ever followed into null.
  if (!keys) count = 0;
}

void BinKeys::EnsureList() {
  if (scene.GetSafeType(table, row, attribute) == DT_LIS) return;
  const int32_t dflt = -1;
  scene.MakeList(DT_ENAKEY, &dflt, 4, table, row, attribute);
}

// Throughout the loop lo is -1 or a key at or before the frame, and hi is count or a key after it.
// With keys at 10, 20 and 30, frame 25 gives 1 and frame 5 gives -1.
int32_t BinKeys::AtOrBefore(int32_t frame) const {
  int32_t lo = -1, hi = count;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (Frame(mid) <= frame)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

int32_t BinKeys::AtOrAfter(int32_t frame) const {
  int32_t lo = -1, hi = count;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (Frame(mid) >= frame)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

int32_t BinKeys::Find(int32_t frame) const {
  const int32_t i = AtOrBefore(frame);
  return i >= 0 && Frame(i) == frame ? i : -1;
}

// Where no key governs the frame the state is off: before the first key of a forward track, after
// the last key of a backward one.
bool BinKeys::ValueAt(int32_t frame, bool backward) const {
  if (backward) {
    const int32_t i = AtOrAfter(frame);
    return i < count && Value(i);
  }
  const int32_t i = AtOrBefore(frame);
  return i >= 0 && Value(i);
}

void BinKeys::SetKey(int32_t frame, bool value, bool backward) {
  ZV_ASSERT_TEXT(frame >= 0, "frm >= 0");
  if (frame < 0) return;
  const int32_t k = backward ? AtOrAfter(frame) : AtOrBefore(frame);
  const bool inside = k >= 0 && k < count;
  const bool current = inside && Value(k);
  if (!inside || Frame(k) != frame) {
    // The state here already has this value, so a key would mark no change.
    if (value == current) return;
    EnsureList();
    // Keeps the list sorted: a forward key goes after the key before it (k of -1 gives 0), a
    // backward key goes in front of the later one (k equal to count appends).
    const int32_t at = backward ? k : k + 1;
    scene.InsertItems(1, table, row, attribute, at);
    const int32_t e = EnaKey(frame, value);
    scene.SetValue(DT_ENAKEY, &e, 4, table, row, attribute, at);
    Reload();
    return;
  }
  const int32_t nb = backward ? k + 1 : k - 1;
  const bool neighbour = nb >= 0 && nb < count && Value(nb);
  // A key equal to the one it takes over from is no transition and is deleted. With forward keys
  // on at 10 and off at 20, setting 20 to on removes the key at 20.
  if (value == neighbour) {
    scene.DeleteItems(1, table, row, attribute, k);
  } else if (value != current) {
    const int32_t e = EnaKey(frame, value);
    scene.SetValue(DT_ENAKEY, &e, 4, table, row, attribute, k);
  } else {
    return;
  }
  Reload();
}

int32_t BinKeys::RemoveKey(int32_t frame, int32_t how, bool backward) {
  if (how & kEnaRemoveAll) {
    if (count > 0) scene.DeleteItems(count, table, row, attribute, 0);
    Reload();
    return 1;
  }
  if (how & kEnaRemoveBeyond) {
    if (backward) {
      // Beyond means earlier on a backward track: with keys at 10, 20 and 30, frame 20 gives n = 2
      // and removes the first two.
      const int32_t n = AtOrBefore(frame) + 1;
      if (n > 0) scene.DeleteItems(n, table, row, attribute, 0);
    } else {
      const int32_t i = AtOrAfter(frame);
      if (i < count) scene.DeleteItems(count - i, table, row, attribute, i);
    }
    Reload();
    return 1;
  }
  const int32_t i = Find(frame);
  if (i < 0) return 0;
  scene.DeleteItems(1, table, row, attribute, i);
  Reload();
  return 1;
}

void BinKeys::FlipDirection(bool toBackward, int32_t endFrame, int32_t boundaryFrame) {
  if (count == 0) return;
  if (toBackward) {
    // Read before the deletion below, which may take the only key.
    const bool remembered = Value(count - 1);
    if (Frame(0) == 0 || (Value(0) && Frame(0) == boundaryFrame)) {
      scene.DeleteItems(1, table, row, attribute, 0);
      Reload();
    }
    for (int32_t i = 0; i < count; ++i) {
      // A forward key starts a state and a backward key ends one, so each moves a frame and
      // inverts. Forward on at 10, off at 20 becomes off at 9, on at 19: both are on for 10 to 19.
      const int32_t e = EnaKey(Frame(i) - 1, !Value(i));
      scene.SetValue(DT_ENAKEY, &e, 4, table, row, attribute, i);
    }
    Reload();
    // If the last forward key was on, the state had no end; a backward track needs an on key at
    // endFrame to show it.
    if (remembered && endFrame >= 0) SetKey(endFrame, true, true);
  } else {
    // An on value in the first backward key reaches back without limit, so the forward track needs
    // an on key at endFrame to start it.
    const bool remembered = Value(0);
    if (Value(count - 1) && Frame(count - 1) == boundaryFrame) {
      scene.DeleteItems(1, table, row, attribute, count - 1);
      Reload();
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t e = EnaKey(Frame(i) + 1, !Value(i));
      scene.SetValue(DT_ENAKEY, &e, 4, table, row, attribute, i);
    }
    Reload();
    if (remembered && endFrame >= 0) SetKey(endFrame, true, false);
  }
}
